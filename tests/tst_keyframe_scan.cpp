// The whole file's keyframe reading on real files: it reads outward from the time it starts
// at, the stretch around that time first, until it knows every keyframe ffprobe decodes; and a
// stop ends it at once.
#include "logic/cut/cut_check.h"
#include "logic/cut/keyframe_scan.h"
#include "testkit_core.h"

#include <QElapsedTimer>

#include <cmath>
#include <mutex>

using namespace testkit;

namespace {

// What the index knew after each piece, and whether the end came, in order.
struct Progress {
    std::mutex mutex;
    QList<KeyframeSnapshot> known;
    int finished = 0;
    bool piece_after_finish = false;
};

} // namespace

class TestKeyframeScan : public QObject {
    Q_OBJECT

  private slots:
    void reads_outward_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("keyframe_seconds");
        QTest::addColumn<QString>("container");
        QTest::addColumn<qint64>("centre");
        QTest::newRow("30 minutes of mp4, from the middle")
            << 1800 << 2 << 1 << "mp4" << qint64(900000);
        QTest::newRow("MPEG-TS, from its end") << 30 << 25 << 2 << "ts" << qint64(29000);
        QTest::newRow("Matroska, from the start") << 600 << 10 << 1 << "mkv" << qint64(0);
    }
    void reads_outward() {
        QFETCH(int, seconds);
        QFETCH(int, fps);
        QFETCH(int, keyframe_seconds);
        QFETCH(QString, container);
        QFETCH(qint64, centre);
        VideoSpec wanted;
        wanted.seconds = seconds;
        wanted.fps = fps;
        wanted.keyframe_seconds = keyframe_seconds;
        wanted.container = container;
        if (seconds > 60) {
            wanted.audio = false;
            wanted.width = 160;
            wanted.height = 120;
        }
        const QString path = video(wanted);
        const QList<qint64> keys = keyframe_times(path);
        QVERIFY(keys.size() > 10);

        auto index = std::make_shared<KeyframeIndex>(ffprobe_program());
        auto progress = std::make_shared<Progress>();
        KeyframeScan scan(index);
        scan.start(path, centre, [index, progress, path](bool finished) {
            std::lock_guard<std::mutex> guard(progress->mutex);
            if (finished)
                ++progress->finished;
            else if (progress->finished)
                progress->piece_after_finish = true;
            else
                progress->known << index->snapshot(path);
        });
        QVERIFY(wait_until([&] { return scan.threads_running() == 0; }, 60000));
        QVERIFY(!scan.reading());
        std::lock_guard<std::mutex> guard(progress->mutex);
        QCOMPARE(progress->finished, 1);
        QVERIFY(!progress->piece_after_finish);
        QVERIFY(!progress->known.isEmpty());
        // From the first piece that reaches the start time on (in MPEG-TS a read from a time
        // starts at the keyframe after it, so the first may not), every piece grows the one
        // stretch around it.
        auto around = [centre](const KeyframeSnapshot& known) {
            return std::find_if(known.covered.begin(), known.covered.end(), [centre](auto s) {
                return s.first <= centre && centre <= s.second;
            });
        };
        int first_around = 0;
        while (first_around < progress->known.size() &&
               around(progress->known[first_around]) == progress->known[first_around].covered.end())
            ++first_around;
        QVERIFY(first_around < progress->known.size());
        std::pair<qint64, qint64> grown{centre, centre};
        for (int i = first_around; i < progress->known.size(); ++i) {
            const KeyframeSnapshot& known = progress->known[i];
            QCOMPARE(int(known.covered.size()), 1);
            QVERIFY(known.covered.front().first <= grown.first &&
                    known.covered.front().second >= grown.second);
            grown = known.covered.front();
        }
        // That piece already holds the keyframes on either side of the time.
        const KeyframeSnapshot& first = progress->known[first_around];
        const auto before = KeyframeIndex::answer(first, centre, KeyframeQuery::at_or_before);
        const auto after = KeyframeIndex::answer(first, centre, KeyframeQuery::after);
        QVERIFY(before && after);
        const auto next = std::upper_bound(keys.begin(), keys.end(), centre);
        const KeyframeAnswer keyframe_before{KeyframeAnswer::found, *std::prev(next)};
        const KeyframeAnswer keyframe_after = next == keys.end()
                                                  ? KeyframeAnswer{KeyframeAnswer::none, -1}
                                                  : KeyframeAnswer{KeyframeAnswer::found, *next};
        QVERIFY(*before == keyframe_before);
        QVERIFY(*after == keyframe_after);
        if (seconds > 60)
            QVERIFY2(progress->known.size() > 2 && first.keyframes.size() < size_t(keys.size()) / 4,
                     qPrintable(QString::number(first.keyframes.size())));
        const std::vector<qint64> all = index->snapshot(path).keyframes;
        QCOMPARE(QList<qint64>(all.begin(), all.end()), keys);
        QCOMPARE(index->snapshot(path).covered,
                 (std::vector<std::pair<qint64, qint64>>{{kTimelineStart, kTimelineEnd}}));
    }

    // A stop kills the running read: the scan ends in a moment, having told nothing more.
    void stop_ends_it() {
        VideoSpec wanted;
        wanted.seconds = 1800;
        wanted.fps = 2;
        wanted.audio = false;
        wanted.width = 160;
        wanted.height = 120;
        const QString path = video(wanted);
        auto index = std::make_shared<KeyframeIndex>(ffprobe_program());
        std::atomic<int> calls{0};
        KeyframeScan scan(index);
        scan.start(path, 900000, [&calls](bool) { ++calls; });
        QVERIFY(wait_until([&] { return calls > 0; }, 30000));
        scan.stop();
        QVERIFY(!scan.reading());
        QElapsedTimer clock;
        clock.start();
        const int told = calls;
        QVERIFY(wait_until([&] { return scan.threads_running() == 0; }, 5000));
        QVERIFY(calls <= told + 1);
        QVERIFY(index->snapshot(path).keyframes.size() < 1800);
    }
};

QTEST_MAIN(TestKeyframeScan)
#include "tst_keyframe_scan.moc"

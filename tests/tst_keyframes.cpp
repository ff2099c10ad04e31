// The keyframes of a source: ffprobe's arguments and their reading, the lookups against the
// keyframes the file really holds, the cache, the time limit and the asynchronous service.
#include "logic/cut/cut_check.h"
#include "logic/cut/keyframes.h"
#include "testkit_core.h"

#include <QElapsedTimer>
#include <QtTest>

#include <sys/stat.h>

Q_DECLARE_METATYPE(KeyframeQuery)
Q_DECLARE_METATYPE(std::vector<qint64>)

namespace {

// The keyframes of a file as its decoder shows them, in ms on the timeline (less the start).
std::vector<qint64> true_keyframes(const QString& path) {
    auto probe = [&](const QStringList& entries) {
        QProcess ffprobe;
        ffprobe.start(QStringLiteral("ffprobe"),
                      QStringList{QStringLiteral("-v"), QStringLiteral("error")} + entries +
                          QStringList{QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
        ffprobe.waitForFinished(60000);
        return ffprobe.readAllStandardOutput();
    };
    const double start =
        probe({QStringLiteral("-show_entries"), QStringLiteral("format=start_time")})
            .trimmed()
            .toDouble();
    std::vector<qint64> keys;
    const QByteArray frames = probe({QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                     QStringLiteral("-show_entries"),
                                     QStringLiteral("frame=key_frame,best_effort_timestamp_time")});
    for (const QByteArray& line : frames.split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() >= 2 && fields[0] == "1" && fields[1] != "N/A")
            keys.push_back(qRound64((fields[1].toDouble() - start) * 1e6) / 1000);
    }
    return keys;
}

testkit::VideoSpec gop_spec(const QString& container, const QString& codec) {
    testkit::VideoSpec spec;
    spec.seconds = 12;
    spec.keyframe_seconds = 3;
    spec.container = container;
    spec.video_codec = codec;
    const bool mpeg = codec.startsWith(QLatin1String("mpeg"));
    spec.audio_codec = mpeg ? QStringLiteral("mp2") : QStringLiteral("aac");
    // As on a DVD: the keyframes of MPEG-2 with B-frames often carry no time of their own.
    if (mpeg)
        spec.b_frames = 2;
    return spec;
}

} // namespace

class TestKeyframes : public QObject {
    Q_OBJECT
  private slots:
    void probe_arguments();
    void reads_data();
    void reads();
    void lookups_data();
    void lookups();
    void cache_and_changed_file();
    void unknown_without_a_readable_file();
    void time_limit();
    void service();
};

void TestKeyframes::probe_arguments() {
    const QStringList head{QStringLiteral("-v"),
                           QStringLiteral("error"),
                           QStringLiteral("-fflags"),
                           QStringLiteral("+genpts"),
                           QStringLiteral("-select_streams"),
                           QStringLiteral("v:0"),
                           QStringLiteral("-show_entries"),
                           QStringLiteral("packet=pts_time,dts_time,flags:format=start_time,"
                                          "duration"),
                           QStringLiteral("-of"),
                           QStringLiteral("csv")};
    const QString path = QStringLiteral("/v/a.ts");
    const QString interval = QStringLiteral("-read_intervals");
    QCOMPARE(keyframe_probe_arguments(path, 6140, 10005),
             head + QStringList({interval, QStringLiteral("+6.140%+10.005"), path}));
    QCOMPARE(keyframe_probe_arguments(path, 0, 8000),
             head + QStringList({interval, QStringLiteral("%+8.000"), path}));
    QCOMPARE(keyframe_probe_arguments(path, 0, -1), head + QStringList({path}));
}

void TestKeyframes::reads_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("span");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<std::vector<qint64>>("keyframes");
    QTest::addColumn<qint64>("covered_from");
    QTest::addColumn<qint64>("covered_to");

    // An MPEG-TS read that a seek began on a frame that is no keyframe; 11.4 s less the start
    // of 1.4 s is 10 s exactly, not a hair below.
    const QByteArray ts = "packet,7.640000,7.440000,__,side_data,\n\n"
                          "packet,11.400000,11.320000,K_,side_data,\n"
                          "packet,11.480000,11.360000,__\n"
                          "packet,11.440000,11.400000,__\n"
                          "format,1.400000,16.021333\n";
    QTest::newRow("mid-file") << ts << 0 << qint64(5000) << qint64(5000) << true
                              << std::vector<qint64>{10000} << qint64(10000) << qint64(10079);
    QTest::newRow("from the start")
        << ts << 0 << qint64(0) << qint64(5000) << true << std::vector<qint64>{10000}
        << kTimelineStart << qint64(10079);
    QTest::newRow("to the end") << ts << 0 << qint64(5000) << qint64(9800) << true
                                << std::vector<qint64>{10000} << qint64(10000) << kTimelineEnd;
    QTest::newRow("whole file") << ts << 0 << qint64(0) << qint64(-1) << true
                                << std::vector<qint64>{10000} << kTimelineStart << kTimelineEnd;
    // Matroska writes no decoding times; a keyframe 0.4 ms after a millisecond counts from it.
    QTest::newRow("no dts, no start") << QByteArray("packet,2.000400,N/A,K_\n"
                                                    "packet,2.080000,N/A,__\n"
                                                    "packet,2.040000,N/A,__\n"
                                                    "format,N/A,N/A\n")
                                      << 0 << qint64(1000) << qint64(4000) << true
                                      << std::vector<qint64>{2000} << qint64(2000) << qint64(2079);
    QTest::newRow("no keyframe read")
        << QByteArray("packet,3.0,2.9,__\nformat,0.0,10.0\n") << 0 << qint64(2000) << qint64(1000)
        << true << std::vector<qint64>{} << kTimelineEnd << qint64(2999);
    QTest::newRow("ffprobe failed") << ts << 1 << qint64(0) << qint64(-1) << false
                                    << std::vector<qint64>{} << qint64(0) << qint64(0);
    QTest::newRow("no video packets")
        << QByteArray("format,0.000000,10.000000\n") << 0 << qint64(0) << qint64(-1) << false
        << std::vector<qint64>{} << qint64(0) << qint64(0);
    // A keyframe whose time ffprobe could not work out: no guess.
    QTest::newRow("keyframe of no pts")
        << QByteArray("packet,N/A,0.000000,K_\n"
                      "packet,0.080000,0.080000,__\n"
                      "format,N/A,N/A\n")
        << 0 << qint64(0) << qint64(-1) << false << std::vector<qint64>{} << qint64(0) << qint64(0);
}

void TestKeyframes::reads() {
    QFETCH(QByteArray, csv);
    QFETCH(int, exit_code);
    QFETCH(qint64, from);
    QFETCH(qint64, span);
    QFETCH(bool, readable);
    const auto read = parse_keyframe_read(csv, exit_code, from, span);
    QCOMPARE(read.has_value(), readable);
    if (!read)
        return;
    QTEST(read->keyframes, "keyframes");
    QTEST(read->covered_from, "covered_from");
    QTEST(read->covered_to, "covered_to");
}

void TestKeyframes::lookups_data() {
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("codec");
    QTest::newRow("mp4") << "mp4"
                         << "libx264";
    QTest::newRow("ts (starts at 1.4 s)") << "ts"
                                          << "libx264";
    QTest::newRow("mkv") << "mkv"
                         << "libx264";
    QTest::newRow("vob") << "vob"
                         << "mpeg2video";
}

void TestKeyframes::lookups() {
    QFETCH(QString, container);
    QFETCH(QString, codec);
    const QString path = testkit::video(gop_spec(container, codec));
    const bool mpeg_end = codec == QLatin1String("mpeg2video");
    const std::vector<qint64> keys = true_keyframes(path);
    QVERIFY2(keys.size() >= 4, qPrintable(QString::number(keys.size())));
    KeyframeIndex index(ffprobe_program());
    auto found = [](const KeyframeAnswer& answer, qint64 wanted) {
        return answer.state == KeyframeAnswer::found && answer.time == wanted;
    };
    for (qint64 t :
         {qint64(0), qint64(1000), keys[1] - 1, keys[1], keys[1] + 1, keys[1] + 2999, qint64(7000),
          keys[3], qint64(11500), mpeg_end ? qint64(11500) : qint64(20000)}) {
        const QByteArray where = QByteArray::number(t);
        const auto at = std::upper_bound(keys.begin(), keys.end(), t);
        if (at == keys.begin())
            QCOMPARE(index.at_or_before(path, t).state, KeyframeAnswer::none);
        else
            QVERIFY2(found(index.at_or_before(path, t), *std::prev(at)), where);
        const auto before = std::lower_bound(keys.begin(), keys.end(), t);
        if (before == keys.begin())
            QCOMPARE(index.before(path, t).state, KeyframeAnswer::none);
        else
            QVERIFY2(found(index.before(path, t), *std::prev(before)), where);
        if (at == keys.end()) {
            // The MPEG-2 encoder ends on a keyframe whose time only the packets tell.
            if (!mpeg_end)
                QCOMPARE(index.after(path, t).state, KeyframeAnswer::none);
        } else
            QVERIFY2(found(index.after(path, t), *at), where);
    }
}

void TestKeyframes::cache_and_changed_file() {
    testkit::WorkDir dir;
    const QString path = dir.file(QStringLiteral("a.mp4"));
    testkit::place_video(path, gop_spec(QStringLiteral("mp4"), QStringLiteral("libx264")));
    KeyframeIndex index(ffprobe_program());
    QCOMPARE(index.at_or_before(path, 7000), (KeyframeAnswer{KeyframeAnswer::found, 6000}));
    const int runs = index.probe_runs();
    QVERIFY(runs >= 1);
    // Every keyframe near a time already read is known.
    QCOMPARE(index.before(path, 6000), (KeyframeAnswer{KeyframeAnswer::found, 3000}));
    QCOMPARE(index.after(path, 6000), (KeyframeAnswer{KeyframeAnswer::found, 9000}));
    QCOMPARE(index.at_or_before(path, 8999), (KeyframeAnswer{KeyframeAnswer::found, 6000}));
    QCOMPARE(index.probe_runs(), runs);
    // Another video in the file's place is read anew.
    testkit::VideoSpec other = gop_spec(QStringLiteral("mp4"), QStringLiteral("libx264"));
    other.keyframe_seconds = 2;
    testkit::place_video(path, other);
    QCOMPARE(index.at_or_before(path, 7000), (KeyframeAnswer{KeyframeAnswer::found, 6000}));
    QCOMPARE(index.before(path, 6000), (KeyframeAnswer{KeyframeAnswer::found, 4000}));
    QVERIFY(index.probe_runs() > runs);
}

void TestKeyframes::unknown_without_a_readable_file() {
    testkit::WorkDir dir;
    const QString video =
        testkit::video(gop_spec(QStringLiteral("mp4"), QStringLiteral("libx264")));
    QCOMPARE(KeyframeIndex(QString()).at_or_before(video, 7000).state, KeyframeAnswer::unknown);
    KeyframeIndex index(ffprobe_program());
    testkit::write_bytes(dir.file(QStringLiteral("text.mp4")), "not a video\n");
    QCOMPARE(index.at_or_before(dir.file(QStringLiteral("text.mp4")), 0).state,
             KeyframeAnswer::unknown);
    QCOMPARE(index.after(dir.file(QStringLiteral("gone.mp4")), 0).state, KeyframeAnswer::unknown);
    // A video of no video stream.
    testkit::VideoSpec sound;
    sound.container = QStringLiteral("m4a");
    const QString audio_only = dir.file(QStringLiteral("sound.m4a"));
    QProcess ffmpeg;
    ffmpeg.start(testkit::real_ffmpeg(),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=2"),
                  audio_only});
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    QCOMPARE(index.at_or_before(audio_only, 1000).state, KeyframeAnswer::unknown);
}

void TestKeyframes::time_limit() {
    // ffprobe waits for bytes from a named pipe that nobody writes: the run is killed at its
    // time limit, and the keyframes are unknown.
    testkit::WorkDir dir;
    const QByteArray fifo = dir.file(QStringLiteral("held.ts")).toLocal8Bit();
    QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
    KeyframeIndex index(ffprobe_program(), 300);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(index.at_or_before(QString::fromLocal8Bit(fifo), 5000).state, KeyframeAnswer::unknown);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(index.probe_runs(), 1);
}

void TestKeyframes::service() {
    const QString path = testkit::video(gop_spec(QStringLiteral("mp4"), QStringLiteral("libx264")));
    auto index = std::make_shared<KeyframeIndex>(ffprobe_program());
    std::mutex mutex;
    QList<KeyframeAnswer> answers;
    {
        KeyframeService service(index);
        for (qint64 t : {7000, 1000, 11000})
            service.request(path, t, KeyframeQuery::at_or_before, [&](const KeyframeAnswer& a) {
                std::lock_guard<std::mutex> guard(mutex);
                answers << a;
            });
        QVERIFY(testkit::wait_until(
            [&] {
                std::lock_guard<std::mutex> guard(mutex);
                return answers.size() == 3;
            },
            60000));
    }
    const QList<KeyframeAnswer> wanted{
        {KeyframeAnswer::found, 6000}, {KeyframeAnswer::found, 0}, {KeyframeAnswer::found, 9000}};
    QVERIFY(answers == wanted);
    // Destroyed while ffprobe waits on a pipe nobody writes: ffprobe is killed, no answer
    // comes, and the destructor does not wait for the time limit.
    testkit::WorkDir dir;
    const QByteArray fifo = dir.file(QStringLiteral("held.ts")).toLocal8Bit();
    QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
    std::atomic<bool> answered{false};
    QElapsedTimer clock;
    {
        KeyframeService service(std::make_shared<KeyframeIndex>(ffprobe_program(), 60000));
        service.request(QString::fromLocal8Bit(fifo), 0, KeyframeQuery::after,
                        [&](const KeyframeAnswer&) { answered = true; });
        QVERIFY(testkit::wait_until([&] { return service.index().probe_runs() == 1; }));
        clock.start();
    }
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!answered);
}

QTEST_GUILESS_MAIN(TestKeyframes)
#include "tst_keyframes.moc"

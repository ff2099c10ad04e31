// Files, names and output folders a user meets that are not the happy path: broken videos,
// awkward file names, and output folders that cannot take the cuts. Nothing may crash or
// freeze, a failed cut says so, and the source video is never touched.
#include "logic/cut/cut_check.h"
#include "testkit.h"
#include "testkit_system.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QStorageInfo>

using testkit::StatusLog;
using testkit::wait_until;

namespace {

const QString kError = QStringLiteral("ffmpeg 出错啦！");
const QString kDone = QStringLiteral("完成");
const QString kFirstFailed = QStringLiteral("完成，第1段出错");

// A batch whose every clip failed: each clip shows the error text, then the batch says done.
void expect_failed_batch(const StatusLog& log, int clips) {
    QCOMPARE(log.texts.count(kError), clips);
    QCOMPARE(log.texts.at(log.texts.size() - 2), kError);
}

// The in mark by its button, then, after span_ms of playback, the out mark.
void mark_while_playing(MainWindow& window, qint64 span_ms) {
    QVERIFY(wait_until([&] { return window.mPlayer->get_time() >= 0; }, 10000));
    QTest::mouseClick(window.btn_set_in, Qt::LeftButton);
    const qint64 in_mark = window.in_p;
    QVERIFY(wait_until([&] { return window.mPlayer->get_time() >= in_mark + span_ms; }, 20000));
    QTest::mouseClick(window.btn_set_out, Qt::LeftButton);
    QVERIFY(window.out_p > window.in_p);
}

// A tmpfs of our own over a folder, unmounted when the test ends, passed or not.
class TmpfsMount {
  public:
    TmpfsMount(const QString& folder, const QString& options) : folder(folder) {
        QDir().mkpath(folder);
        QProcess mount;
        mount.setProcessChannelMode(QProcess::MergedChannels);
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options,
                     QStringLiteral("tmpfs"), folder});
        mounted = mount.waitForFinished(30000) && mount.exitStatus() == QProcess::NormalExit &&
                  mount.exitCode() == 0;
        error = QString::fromLocal8Bit(mount.readAll()).trimmed();
        if (mount.error() == QProcess::FailedToStart)
            error = QStringLiteral("no mount program");
    }
    ~TmpfsMount() {
        if (!mounted)
            return;
        if (QProcess::execute(QStringLiteral("umount"), {folder}) != 0)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder});
    }
    bool mounted = false;
    QString error;

  private:
    QString folder;
};

const testkit::VideoSpec kShortVideo{4, 160, 120, 25, true};

} // namespace

class TestBadInput : public QObject {
    Q_OBJECT

  private slots:
    void broken_videos_data();
    void broken_videos();
    void awkward_names_data();
    void awkward_names();
    void output_folders_data();
    void output_folders();
    void broken_cuts_data();
    void broken_cuts();
    void failing_ffprobe_data();
    void failing_ffprobe();
    void ffprobe_never_answers_data();
    void ffprobe_never_answers();
};

void TestBadInput::broken_videos_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("exports");
    QTest::newRow("zero bytes") << QStringLiteral("empty") << false;
    QTest::newRow("text named .mp4") << QStringLiteral("text") << false;
    QTest::newRow("truncated mp4") << QStringLiteral("truncated") << false;
    QTest::newRow("deleted after listing") << QStringLiteral("deleted") << false;
    QTest::newRow("no audio stream") << QStringLiteral("no audio") << true;
    QTest::newRow("no video stream") << QStringLiteral("no video") << true;
}

// A clip of a broken video comes about as a user makes one: marks set on a good video stay
// when the next file is opened, and "添加" takes them with that file.
void TestBadInput::broken_videos() {
    QFETCH(QString, kind);
    QFETCH(bool, exports);
    testkit::WorkDir work;
    QVERIFY(QDir().mkdir(work.file(QStringLiteral("videos"))));
    const QString folder = work.file(QStringLiteral("videos"));
    const QString good = folder + QStringLiteral("/good.mp4");
    testkit::place_video(good, kShortVideo);
    const QString path = folder + QStringLiteral("/bad.mp4");
    bool playable = false;
    if (kind == QLatin1String("empty")) {
        testkit::write_bytes(path, QByteArray());
        QVERIFY(QFileInfo::exists(path));
    } else if (kind == QLatin1String("text")) {
        testkit::write_bytes(path, QByteArray("These are my notes, not a video.\n").repeated(40));
    } else if (kind == QLatin1String("truncated")) {
        const QByteArray whole = testkit::read_bytes(testkit::video());
        QVERIFY(whole.size() > 1000);
        testkit::write_bytes(path, whole.left(whole.size() / 2));
    } else if (kind == QLatin1String("deleted")) {
        testkit::place_video(path, kShortVideo);
        playable = true;
    } else if (kind == QLatin1String("no audio")) {
        testkit::place_video(path, {4, 160, 120, 25, false});
        playable = true;
    } else if (kind == QLatin1String("no video")) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                      QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("sine=frequency=440:sample_rate=48000:duration=4"),
                      QStringLiteral("-c:a"), QStringLiteral("aac"), path});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        QCOMPARE(testkit::probe_codec(path, QStringLiteral("v")), QString());
        playable = true;
    }
    const QByteArray bytes_before = testkit::hash_of(path);

    auto window = testkit::make_window();
    StatusLog log(*window);
    testkit::open_through_dialog(*window, {good});
    mark_while_playing(*window, 1200);
    testkit::open_through_dialog(*window, {path}, playable);
    QCOMPARE(window->vlistwidget->count(), 2);
    QCOMPARE(window->vlistwidget->item(1)->text(), QStringLiteral("bad.mp4"));
    QTest::mouseClick(window->btn_add_item, Qt::LeftButton);
    QCOMPARE(window->ilistwidget->count(), 1);
    const ClipItem clip = window->itemlist.first();
    QCOMPARE(clip.file, path);
    if (kind == QLatin1String("deleted"))
        QVERIFY(QFile::remove(path));

    // Playing and marking it the ways a user would.
    testkit::click_row(window->vlistwidget, 1);
    QTest::mouseClick(window->btn_play, Qt::LeftButton);
    QTest::keyClick(window.get(), Qt::Key_Space);
    QTest::keyClick(window.get(), Qt::Key_Space);
    QTest::keyClick(window.get(), Qt::Key_Right);
    QTest::keyClick(window.get(), Qt::Key_Down);
    testkit::click_row(window->ilistwidget, 0);
    QTest::mouseClick(window->btn_set_in, Qt::LeftButton);
    QTest::mouseClick(window->btn_set_out, Qt::LeftButton);
    QTest::keyClick(window.get(), Qt::Key_I);
    QTest::keyClick(window.get(), Qt::Key_O);

    testkit::export_batch(*window, log, exports ? kDone : kFirstFailed);
    const QString output =
        folder +
        QStringLiteral("/temp/bad-s%1-e%2.mp4").arg(clip.in_p / 1000).arg(clip.out_p / 1000);
    if (exports) {
        QCOMPARE(log.texts.count(kError), 0);
        const double duration = testkit::probe_duration(output);
        QVERIFY2(duration > 0.5 && duration < (clip.out_p - clip.in_p) / 1000.0 + 1.5,
                 qPrintable(QString::number(duration)));
        if (kind == QLatin1String("no video"))
            QCOMPARE(testkit::probe_codec(output, QStringLiteral("a")), QStringLiteral("aac"));
        else
            QCOMPARE(testkit::probe_codec(output, QStringLiteral("v")), QStringLiteral("h264"));
    } else {
        expect_failed_batch(log, 1);
        QVERIFY(testkit::probe_duration(output) < 0);
    }
    // The source is as it was; a deleted one is not brought back by the export.
    if (kind == QLatin1String("deleted"))
        QVERIFY(!QFileInfo::exists(path));
    else
        QCOMPARE(testkit::hash_of(path), bytes_before);

    // Nothing froze: the good video still plays when clicked.
    testkit::click_row(window->vlistwidget, 0);
    QVERIFY(wait_until([&] { return window->mPlayer->get_state() == 1; }, 10000));
    QCOMPARE(window->btn_play->text(), QStringLiteral("暂停"));
}

void TestBadInput::awkward_names_data() {
    QTest::addColumn<QString>("name");
    // An output name adds "-sN-eM" to the base name; one that passes the file system's limit
    // of 255 bytes cannot be written, and the cut fails with the error text.
    QTest::addColumn<bool>("exports");
    QTest::newRow("blanks") << QStringLiteral("my holiday  clip .mp4") << true;
    QTest::newRow("chinese") << QStringLiteral("假期 视频.mp4") << true;
    QTest::newRow("percent") << QStringLiteral("100% %d %s %n.mp4") << true;
    // Windows forbids a double quote in a name; there the characters of its shells instead.
    if (testkit::system::kWindows)
        QTest::newRow("shell characters") << QStringLiteral("a & b ^c^ (d).mp4") << true;
    else
        QTest::newRow("double quotes") << QStringLiteral("say \"hi\".mp4") << true;
    QTest::newRow("single quotes") << QStringLiteral("it's Bob's.mp4") << true;
    QTest::newRow("leading dash") << QStringLiteral("-y -i x.mp4") << true;
    QTest::newRow("long name that still fits")
        << QString(241, QLatin1Char('n')) + QStringLiteral(".mp4") << true;
    QTest::newRow("250 bytes") << QString(246, QLatin1Char('n')) + QStringLiteral(".mp4") << false;
}

void TestBadInput::awkward_names() {
    QFETCH(QString, name);
    QFETCH(bool, exports);
    testkit::WorkDir work;
    const QString folder = work.file(QStringLiteral("my 视频 %20"));
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + QLatin1Char('/') + name;
    testkit::place_video(path, kShortVideo);
    const QByteArray bytes_before = testkit::hash_of(path);

    auto window = testkit::make_window();
    StatusLog log(*window);
    testkit::open_by_clicking(*window, {path});
    QCOMPARE(window->vlistwidget->item(0)->text(), name);
    mark_while_playing(*window, 1200);
    QTest::mouseClick(window->btn_add_item, Qt::LeftButton);
    QCOMPARE(window->ilistwidget->count(), 1);
    const ClipItem clip = window->itemlist.first();
    testkit::export_batch(*window, log, exports ? kDone : kFirstFailed);

    const QString base = name.left(name.size() - 4);
    const QString output_name =
        base + QStringLiteral("-s%1-e%2.mp4").arg(clip.in_p / 1000).arg(clip.out_p / 1000);
    const QString output = folder + QStringLiteral("/temp/") + output_name;
    if (exports) {
        QCOMPARE(log.texts.count(kError), 0);
        QCOMPARE(testkit::entries(folder + QStringLiteral("/temp")), QStringList{output_name});
        const double duration = testkit::probe_duration(output);
        QVERIFY2(duration > 0.5 && duration < (clip.out_p - clip.in_p) / 1000.0 + 1.5,
                 qPrintable(QString::number(duration)));
    } else {
        QVERIFY(output_name.toUtf8().size() > 255);
        expect_failed_batch(log, 1);
        QCOMPARE(testkit::entries(folder + QStringLiteral("/temp")), QStringList());
    }
    QStringList expected{name, QStringLiteral("temp")};
    expected.sort();
    QCOMPARE(testkit::entries(folder), expected);
    QCOMPARE(testkit::hash_of(path), bytes_before);
}

enum class Place { Deleted, ReadOnly, FullFromStart, FillsAtTheEnd, TempCannotBeMade };
Q_DECLARE_METATYPE(Place)

void TestBadInput::output_folders_data() {
    QTest::addColumn<Place>("place");
    QTest::newRow("output folder deleted after it was chosen") << Place::Deleted;
    QTest::newRow("read-only output folder") << Place::ReadOnly;
    QTest::newRow("output folder full from the start") << Place::FullFromStart;
    QTest::newRow("temp folder fills up as the file is finished") << Place::FillsAtTheEnd;
    QTest::newRow("temp folder cannot be made") << Place::TempCannotBeMade;
}

// Two clips, the first of which cannot be written where it goes. Each failure shows the error
// text in its clip's turn and the batch goes on; nothing is deleted, no folder is made in place
// of the output folder, and the sources are never touched.
void TestBadInput::output_folders() {
    QFETCH(Place, place);
    testkit::WorkDir work;
    const QString out = work.file(QStringLiteral("out"));
    const QString first_folder = work.file(QStringLiteral("first"));
    const QString second_folder = work.file(QStringLiteral("second"));
    // The temp folder's end is hit only by a file big enough to fill ffmpeg's write buffer.
    testkit::VideoSpec big;
    big.width = 640;
    big.height = 360;
    const QString first = testkit::place_video(first_folder + QStringLiteral("/a.mp4"),
                                               place == Place::FillsAtTheEnd ? big : kShortVideo);
    const QString second =
        testkit::place_video(second_folder + QStringLiteral("/b.mp4"), kShortVideo);
    if (QTest::currentTestFailed())
        return;
    const QByteArray first_bytes = testkit::hash_of(first);
    const QByteArray second_bytes = testkit::hash_of(second);
    const bool to_out =
        place == Place::Deleted || place == Place::ReadOnly || place == Place::FullFromStart;
    std::unique_ptr<TmpfsMount> mount;
    auto mount_here = [&](const QString& folder, const QString& options) {
        mount = std::make_unique<TmpfsMount>(folder, options);
        return mount->mounted;
    };
    const char* const no_mount = "cannot mount a tmpfs here";
    const QString a_out =
        (to_out ? out : first_folder + QStringLiteral("/temp")) + QStringLiteral("/a-s1-e3.mp4");
    const QString reencoded = QStringLiteral("h264");
    // ffmpeg's own arguments for the first clip, so that it can be run on its own too.
    const QStringList a_arguments{"-i",      first,          "-ss",     "00:00:00.998",
                                  "-t",      "00:00:02.003", "-vcodec", reencoded,
                                  "-acodec", "aac",          "-y",      a_out};
    switch (place) {
    case Place::Deleted:
        QVERIFY(QDir().mkpath(out));
        break;
    case Place::ReadOnly:
        // root writes into any folder whatever its mode; a read-only mount stops it too.
        if (!mount_here(out, QStringLiteral("ro,size=1m")))
            QSKIP(no_mount);
        testkit::write_bytes(QStringLiteral("config.ini"), testkit::written_config(QString(), out));
        break;
    case Place::FullFromStart: {
        if (!mount_here(out, QStringLiteral("size=64k")))
            QSKIP(no_mount);
        QFile filler(out + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        QVERIFY(QStorageInfo(out).bytesAvailable() < 4096);
        testkit::write_bytes(QStringLiteral("config.ini"), testkit::written_config(QString(), out));
        break;
    }
    case Place::FillsAtTheEnd: {
        // ffmpeg exits with 0 when the disk fills while it writes the end of the file: find a
        // size of temp folder where it does, by running the first clip's arguments directly.
        const QString temp = first_folder + QStringLiteral("/temp");
        QVERIFY(QDir().mkpath(temp));
        QProcess whole;
        whole.start(testkit::real_ffmpeg(), QStringList{"-nostdin"} + a_arguments);
        QVERIFY(whole.waitForFinished(120000) && whole.exitCode() == 0);
        const qint64 size = QFileInfo(a_out).size();
        QVERIFY(QFile::remove(a_out));
        bool found = false;
        for (const qint64 short_by : {8 << 10, 16 << 10, 32 << 10, 64 << 10}) {
            const qint64 pages = (size - short_by) / 4096;
            if (!mount_here(temp, QStringLiteral("size=%1").arg(pages * 4096)))
                QSKIP(no_mount);
            QProcess alone;
            alone.setProcessChannelMode(QProcess::MergedChannels);
            alone.start(testkit::real_ffmpeg(), QStringList{"-nostdin"} + a_arguments);
            QVERIFY(alone.waitForFinished(120000));
            const QString output = QString::fromLocal8Bit(alone.readAll());
            QFile::remove(a_out);
            if (alone.exitStatus() == QProcess::NormalExit && alone.exitCode() == 0 &&
                output.contains(QLatin1String("Error writing trailer"))) {
                found = true;
                break;
            }
            mount.reset();
        }
        QVERIFY2(found, "no size of folder makes ffmpeg fail only at the end of the file");
        break;
    }
    case Place::TempCannotBeMade:
        // The first source's folder is read-only, so its temp folder cannot be made there.
        if (!mount_here(first_folder, QStringLiteral("size=8m")))
            QSKIP(no_mount);
        testkit::place_video(first, kShortVideo);
        QVERIFY(QProcess::execute(
                    QStringLiteral("mount"),
                    {QStringLiteral("-o"), QStringLiteral("remount,ro"), first_folder}) == 0);
        break;
    }
    if (QTest::currentTestFailed())
        return;

    testkit::FfmpegLog ffmpeg;
    auto window = testkit::make_window();
    StatusLog log(*window);
    if (place == Place::Deleted) {
        testkit::choose_output_folder(*window, out);
        QVERIFY(testkit::read_bytes(QStringLiteral("config.ini"))
                    .contains(QStringLiteral("savepath = %1").arg(out).toUtf8()));
        QVERIFY(QDir(out).removeRecursively());
    }
    QCOMPARE(window->savepath, to_out ? out : QString());
    testkit::choose_codec(*window, reencoded);
    testkit::open_by_clicking(*window, {first});
    testkit::add_clip(*window, 1000, 3000);
    testkit::open_by_clicking(*window, {second});
    testkit::add_clip(*window, 1000, 3000);
    if (QTest::currentTestFailed())
        return;
    testkit::export_batch(*window, log,
                          to_out ? QStringLiteral("完成，第1、2段出错") : kFirstFailed);
    const QString error = QLatin1String("\\n") + kError;
    const QString b_out =
        (to_out ? out : second_folder + QStringLiteral("/temp")) + QStringLiteral("/b-s1-e3.mp4");

    switch (place) {
    case Place::Deleted:
    case Place::ReadOnly:
    case Place::FullFromStart:
        // Both clips go to the same folder, and both fail there.
        testkit::verify_sequence(log, QStringLiteral("开始") + QStringLiteral("(\\n第1段:\\d+%)*") +
                                          error + QStringLiteral("(\\n第2段:\\d+%)*") + error +
                                          QStringLiteral("\\n完成，第1、2段出错"));
        QCOMPARE(ffmpeg.runs().size(), 2);
        QCOMPARE(ffmpeg.runs().value(0), a_arguments);
        if (place == Place::FullFromStart)
            QVERIFY(QFileInfo(out + QStringLiteral("/filler")).size() >= 60 << 10);
        else
            QCOMPARE(testkit::entries(out), QStringList());
        QCOMPARE(QFileInfo::exists(out), place != Place::Deleted);
        break;
    case Place::FillsAtTheEnd:
        // ffmpeg ends with 0 after it could not finish the file: the clip still shows the
        // error, the broken file stays, and the next clip is cut as usual.
        testkit::verify_sequence(log, QStringLiteral("开始") + testkit::progress_of(1) + error +
                                          testkit::progress_of(2) +
                                          QStringLiteral("\\n完成，第1段出错"));
        QCOMPARE(ffmpeg.runs(), (QList<QStringList>{a_arguments, ffmpeg.runs().value(1)}));
        QVERIFY(QFileInfo(a_out).size() > 0);
        QVERIFY(testkit::probe_duration(a_out) < 0);
        QVERIFY2(std::abs(testkit::probe_duration(b_out) - 2.0) < 0.1, qPrintable(b_out));
        break;
    case Place::TempCannotBeMade:
        // No run for the first clip at all.
        testkit::verify_sequence(log, QStringLiteral("开始") + error + testkit::progress_of(2) +
                                          QStringLiteral("\\n完成，第1段出错"));
        QCOMPARE(ffmpeg.runs().size(), 1);
        QCOMPARE(ffmpeg.runs().value(0).value(1), second);
        QVERIFY(!QFileInfo::exists(first_folder + QStringLiteral("/temp")));
        QVERIFY2(std::abs(testkit::probe_duration(b_out) - 2.0) < 0.1, qPrintable(b_out));
        break;
    }
    if (to_out) {
        QVERIFY(!QFileInfo::exists(first_folder + QStringLiteral("/temp")));
        QVERIFY(!QFileInfo::exists(second_folder + QStringLiteral("/temp")));
    }
    QCOMPARE(testkit::hash_of(first), first_bytes);
    QCOMPARE(testkit::hash_of(second), second_bytes);
}

void TestBadInput::broken_cuts_data() {
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("video_codec");
    QTest::addColumn<QString>("audio_codec");
    QTest::addColumn<bool>("ffprobe");
    // What the clip's row says, as a pattern; empty when the cut counts as written.
    QTest::addColumn<QString>("reason");
    // ffprobe guesses a raw stream's length from its first header and gives 0.01 s; the
    // length counted from its packets shows the cut whole.
    QTest::newRow("raw MPEG-1 video") << "m1v"
                                      << "mpeg1video"
                                      << "" << true << "";
    // The audio of an MPEG audio file is copied, not made AAC, which the file cannot hold: a
    // real cut, taken as written.
    QTest::newRow("MPEG audio") << "mp2"
                                << "mpeg1video"
                                << "mp2" << true << "";
    QTest::newRow("Dirac") << "drc"
                           << "vc2"
                           << "" << true << "输出文件是空的";
    QTest::newRow("RealMedia") << "rm"
                               << "rv10"
                               << "ac3" << true << "输出文件只有 0\\.\\d\\d 秒，应为 2\\.00 秒";
    // Without ffprobe a file that is there and not empty is taken for a cut.
    QTest::newRow("RealMedia, no ffprobe") << "rm"
                                           << "rv10"
                                           << "ac3" << false << "";
    QTest::newRow("Dirac, no ffprobe") << "drc"
                                       << "vc2"
                                       << "" << false << "输出文件是空的";
}

// Sources that ffmpeg itself made, whose stream copy ffmpeg ends with exit status 0 and yet
// leaves no real cut: the batch's end names the clip, its row says what the file holds, and
// the file stays for the user to look at. Beside them, cuts that look wrong to a plain probe
// and are whole.
void TestBadInput::broken_cuts() {
    QFETCH(QString, container);
    QFETCH(QString, video_codec);
    QFETCH(QString, audio_codec);
    QFETCH(bool, ffprobe);
    QFETCH(QString, reason);
    testkit::WorkDir work;
    testkit::VideoSpec source_video{4,         320,        240, 25, !audio_codec.isEmpty(),
                                    container, video_codec};
    if (source_video.audio)
        source_video.audio_codec = audio_codec;
    // The player only ever gets an empty file of the source's name, which it gives up on at
    // once: libVLC 3's Dirac decoder leaks and can break its heap, and only ffmpeg is looked
    // at here. The real source takes the file's place once the player has moved on.
    const QString source = work.file(QStringLiteral("videos/clip.") + container);
    const QString other = testkit::place_video(work.file(QStringLiteral("videos/other.mp4")));
    testkit::write_bytes(source, QByteArray());
    // A PATH on which ffmpeg is found and ffprobe is not.
    const QByteArray path = qgetenv("PATH");
    const auto restore_path = qScopeGuard([&] { qputenv("PATH", path); });
    const QString bin = work.file(QStringLiteral("bin"));
    if (!ffprobe) {
        QVERIFY(QDir().mkdir(bin));
        // A copy, with the libraries beside it where it has them (Windows' DLLs), and the
        // folders of PATH that hold no ffprobe (on Windows they hold the program's DLLs too).
        const QFileInfo ffmpeg(testkit::real_ffmpeg());
        QVERIFY(QFile::copy(ffmpeg.filePath(), bin + QLatin1Char('/') + ffmpeg.fileName()));
        for (const QString& library : ffmpeg.dir().entryList({QStringLiteral("*.dll")}))
            QVERIFY(QFile::copy(ffmpeg.dir().filePath(library), bin + QLatin1Char('/') + library));
        QStringList folders{QDir::toNativeSeparators(bin)};
        for (const QString& folder :
             QString::fromLocal8Bit(path).split(QDir::listSeparator(), Qt::SkipEmptyParts))
            if (QStandardPaths::findExecutable(QStringLiteral("ffprobe"), {folder}).isEmpty())
                folders << folder;
        qputenv("PATH", folders.join(QDir::listSeparator()).toLocal8Bit());
    }
    auto window = testkit::make_window();
    StatusLog log(*window);
    testkit::open_by_clicking(*window, {source, other}, false);
    testkit::add_clip(*window, 1000, 3000);
    testkit::click_row(window->vlistwidget, 1);
    QVERIFY(wait_until([&] { return window->mPlayer->get_state() == 1; }, 20000));
    testkit::place_video(source, source_video);
    if (QTest::currentTestFailed())
        return;
    const QByteArray source_bytes = testkit::hash_of(source);
    testkit::export_batch(*window, log, reason.isEmpty() ? kDone : kFirstFailed);
    // ffmpeg itself reported nothing wrong.
    QCOMPARE(log.texts.count(kError), 0);
    QListWidgetItem* row = window->ilistwidget->item(0);
    // A written clip's row goes on telling where its stream copy starts.
    const QString expected = reason.isEmpty()
                                 ? QRegularExpression::escape(row->data(kCopyStartRole).toString())
                                 : reason;
    QVERIFY2(QRegularExpression(QLatin1Char('^') + expected + QLatin1Char('$'))
                 .match(row->toolTip())
                 .hasMatch(),
             qPrintable(row->toolTip()));
    QCOMPARE(row->foreground().color() == QColor(Qt::red), !reason.isEmpty());
    QCOMPARE(row->text(), QStringLiteral("clip-1000-3000.") + container);
    QCOMPARE(testkit::files_in(work.file(QStringLiteral("videos/temp"))),
             QStringList{QStringLiteral("clip-s1-e3.") + container});
    QCOMPARE(testkit::hash_of(source), source_bytes);
}

void TestBadInput::failing_ffprobe_data() {
    if (testkit::system::kWindows)
        QSKIP("the failing ffprobes here are shell scripts");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("note");
    // The cuts ffprobe was run on: after one run that did not answer in time, no other (a
    // stream copy of an MP4 looks up its keyframe first, and that run stalls).
    QTest::addColumn<QStringList>("probed");
    const QStringList every{"clip-s1-e3.mp4", "clip-s2-e3.mp4", "clip-s4-e6.mp4"};
    const QString stalled =
        QStringLiteral("ffprobe 没有及时答复，未能检查这段：只确认了输出文件存在且不是空的");
    const QString failed =
        QStringLiteral("ffprobe 出错，未能检查这段：只确认了输出文件存在且不是空的");
    // One stuck on a stalled network mount, say.
    QTest::newRow("never returns")
        << QByteArray("exec sleep 1000000\n") << stalled << QStringList{};
    QTest::newRow("exits with an error") << QByteArray("exit 3\n") << failed << every;
    QTest::newRow("crashes") << QByteArray("kill -SEGV $$\n") << failed << every;
    QTest::newRow("answers with what is not JSON")
        << QByteArray("echo '{\"streams\": [{\"codec_type\": \"vid'\nexit 0\n") << failed << every;
    // No real answer comes near; kept whole, this one would fill the memory.
    QTest::newRow("prints without end") << QByteArray("exec cat /dev/zero\n") << failed << every;
}

// An ffprobe that fails the program is not a failed cut: the batch ends, the written cuts count
// as written, and their rows say that they could not be checked. A window closed while one
// that never returns is probing closes at once.
void TestBadInput::failing_ffprobe() {
    QFETCH(QByteArray, script);
    QFETCH(QString, note);
    QFETCH(QStringList, probed);
    testkit::WorkDir work;
    const QString source = testkit::place_video(work.file(QStringLiteral("videos/clip.mp4")));
    const QString bin = work.file(QStringLiteral("bin"));
    QVERIFY(QDir().mkdir(bin));
    const QString probes = bin + QStringLiteral("/probes");
    testkit::write_bytes(bin + QStringLiteral("/ffprobe"), "#!/bin/sh\necho \"$*\" >> '" +
                                                               QFile::encodeName(probes) + "'\n" +
                                                               script);
    QVERIFY(QFile::setPermissions(bin + QStringLiteral("/ffprobe"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    const auto restore_path = qScopeGuard([&] { qputenv("PATH", path); });
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);
    auto runs = [&] { return testkit::read_bytes(probes).count('\n'); };
    // The cuts it read, not the source the keyframe readouts read.
    auto cuts_probed = [&] {
        const QString temp = work.file(QStringLiteral("videos/temp/"));
        QSet<QString> names;
        for (const QString& line : QString::fromUtf8(testkit::read_bytes(probes)).split('\n'))
            if (line.contains(temp))
                names.insert(line.mid(line.lastIndexOf(temp) + temp.size()));
        QStringList sorted(names.begin(), names.end());
        sorted.sort();
        return sorted;
    };

    auto window = testkit::make_window();
    StatusLog log(*window);
    testkit::open_by_clicking(*window, {source});
    testkit::add_clip(*window, 1000, 3000);
    testkit::add_clip(*window, 2000, 3000);
    testkit::add_clip(*window, 4000, 6000);
    testkit::export_batch(*window, log, kDone);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(cuts_probed(), probed);
    for (int row = 0; row < 3; ++row) {
        QListWidgetItem* item = window->ilistwidget->item(row);
        QCOMPARE(item->toolTip(), note);
        QVERIFY(item->foreground().color() != QColor(Qt::red));
    }
    QCOMPARE(testkit::files_in(work.file(QStringLiteral("videos/temp"))),
             (QStringList{"clip-s1-e3.mp4", "clip-s2-e3.mp4", "clip-s4-e6.mp4"}));
    if (!note.startsWith(QStringLiteral("ffprobe 没有及时答复")))
        return;

    // The next batch probes again (a re-encode looks up no keyframe, whose stall the index
    // remembers); the window goes, as after its close, while it does.
    const int before = runs();
    log.texts.clear();
    testkit::choose_codec(*window, QStringLiteral("h264"));
    testkit::press_start(*window, log);
    QVERIFY(wait_until([&] { return runs() > before; }, 60000));
    QElapsedTimer closing;
    closing.start();
    window.reset();
    QVERIFY2(closing.elapsed() < kProbeLimitMs, qPrintable(QString::number(closing.elapsed())));
}

void TestBadInput::ffprobe_never_answers_data() {
    if (testkit::system::kWindows)
        QSKIP("the ffprobe that never answers here is a shell script");
    QTest::addColumn<QString>("then");
    QTest::newRow("the batch left to run") << QString();
    QTest::newRow("Esc pressed") << QStringLiteral("esc");
    QTest::newRow("the window closed") << QStringLiteral("close");
}

// Stream copies of MPEG-TS look up the keyframe before the in mark, and the checks probe each
// cut: with an ffprobe that never answers, one stall is waited for, not one per clip. Esc and
// the window's closing end whatever waits.
void TestBadInput::ffprobe_never_answers() {
    QFETCH(QString, then);
    testkit::WorkDir work;
    testkit::VideoSpec ts;
    ts.seconds = 14;
    ts.container = QStringLiteral("ts");
    const QString source = testkit::place_video(work.file(QStringLiteral("videos/clip.ts")), ts);
    testkit::StandIn ffprobe(QStringLiteral("ffprobe"), "exec sleep 1000000\n");
    auto window = testkit::make_window();
    StatusLog log(*window);
    testkit::open_by_clicking(*window, {source});
    QStringList names;
    for (int k = 0; k < 5; ++k) {
        testkit::add_clip(*window, k * 2500 + 250, k * 2500 + 2750);
        names << QStringLiteral("clip-s%1-e%2.ts").arg(k * 5 / 2).arg((k * 5 + 5) / 2);
    }
    names.sort();
    QElapsedTimer clock;
    clock.start();
    testkit::press_start(*window, log);
    const QString temp = work.file(QStringLiteral("videos/temp"));
    if (then.isEmpty()) {
        testkit::wait_batch_end(*window, log, kDone, 60000);
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(testkit::files_in(temp), names);
        for (int row = 0; row < 5; ++row)
            QCOMPARE(window->ilistwidget->item(row)->toolTip(),
                     QStringLiteral(
                         "ffprobe 没有及时答复，未能检查这段：只确认了输出文件存在且不是空的"));
        // One stall on the batch's worker, one at most each on the readout's and on the
        // sliders' reading of the keyframes.
        QVERIFY2(ffprobe.runs() <= 3, qPrintable(QString::number(ffprobe.runs())));
        return;
    }
    // Once ffprobe is waited on.
    QVERIFY(wait_until([&] { return ffprobe.runs() >= 1; }, 20000));
    clock.restart();
    if (then == QLatin1String("esc")) {
        QTest::keyClick(window.get(), Qt::Key_Escape);
        const QString end = QStringLiteral("已停止，没有写出任何段");
        QVERIFY(wait_until([&] { return window->label_state->text() == end; }, 20000));
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        testkit::wait_batch_end(*window, log, end, 20000);
        QCOMPARE(testkit::entries(temp), QStringList());
        return;
    }
    window.reset();
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
}

QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"

// Files, names and output folders a user meets that are not the happy path: broken videos,
// awkward file names, and output folders that cannot take the cuts. Nothing may crash or
// freeze, a failed cut says so, and the source video is never touched.
#include "testkit.h"

#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QListView>
#include <QPushButton>
#include <QStorageInfo>

using testkit::StatusLog;
using testkit::wait_until;

namespace {

const QString kError = QStringLiteral("ffmpeg 出错啦！");
const QString kDone = QStringLiteral("完成");

// A config.ini as the program writes it, so that the window starts with this output folder.
void write_config(const QString& savepath) {
    testkit::write_bytes(QStringLiteral("config.ini"), settings_bytes(QString(), savepath));
}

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
    void output_folder_deleted_after_choice();
    void read_only_output_folder();
    void full_output_folder();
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

    testkit::export_batch(*window, log);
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
    testkit::export_batch(*window, log);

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

void TestBadInput::output_folder_deleted_after_choice() {
    testkit::WorkDir work;
    const QString source = work.file(QStringLiteral("clip.mp4"));
    testkit::place_video(source, kShortVideo);
    const QByteArray bytes_before = testkit::hash_of(source);
    const QString out = work.file(QStringLiteral("cuts"));
    QVERIFY(QDir().mkdir(out));

    auto window = testkit::make_window();
    StatusLog log(*window);
    testkit::choose_output_folder(*window, out);
    QVERIFY(testkit::read_bytes(QStringLiteral("config.ini"))
                .contains(QStringLiteral("savepath = %1").arg(out).toUtf8()));
    QVERIFY(QDir(out).removeRecursively());

    testkit::open_through_dialog(*window, {source});
    mark_while_playing(*window, 1200);
    QTest::mouseClick(window->btn_add_item, Qt::LeftButton);
    testkit::export_batch(*window, log);
    expect_failed_batch(log, 1);
    // No folder is made in its place, and no temp folder either.
    QVERIFY(!QFileInfo::exists(out));
    QCOMPARE(testkit::entries(work.path()),
             (QStringList{QStringLiteral("clip.mp4"), QStringLiteral("config.ini")}));
    QCOMPARE(testkit::hash_of(source), bytes_before);
}

void TestBadInput::read_only_output_folder() {
    testkit::WorkDir work;
    const QString out = work.file(QStringLiteral("read-only"));
    // root writes into any folder whatever its mode; a read-only mount stops it too.
    TmpfsMount mount(out, QStringLiteral("ro,size=1m"));
    if (!mount.mounted)
        QSKIP(qPrintable(QStringLiteral("cannot mount a read-only tmpfs here: ") + mount.error));
    const QString source = work.file(QStringLiteral("clip.mp4"));
    testkit::place_video(source, kShortVideo);
    const QByteArray bytes_before = testkit::hash_of(source);
    write_config(out);

    auto window = testkit::make_window();
    QCOMPARE(window->savepath, out);
    StatusLog log(*window);
    testkit::open_through_dialog(*window, {source});
    window->set_in_p(500);
    window->set_out_p(1500);
    QTest::mouseClick(window->btn_add_item, Qt::LeftButton);
    window->set_in_p(2000);
    window->set_out_p(3000);
    QTest::mouseClick(window->btn_add_item, Qt::LeftButton);
    testkit::export_batch(*window, log);
    expect_failed_batch(log, 2);
    QCOMPARE(testkit::entries(out), QStringList());
    QVERIFY(!QFileInfo::exists(work.file(QStringLiteral("temp"))));
    QCOMPARE(testkit::hash_of(source), bytes_before);
}

void TestBadInput::full_output_folder() {
    testkit::WorkDir work;
    const QString out = work.file(QStringLiteral("full"));
    TmpfsMount mount(out, QStringLiteral("size=64k"));
    if (!mount.mounted)
        QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs here: ") + mount.error));
    // Use up its space, as a disk that is full already.
    {
        QFile filler(out + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    QVERIFY(QStorageInfo(out).bytesAvailable() < 4096);
    const QString source = work.file(QStringLiteral("clip.mp4"));
    testkit::place_video(source, kShortVideo);
    const QByteArray bytes_before = testkit::hash_of(source);
    write_config(out);

    auto window = testkit::make_window();
    StatusLog log(*window);
    testkit::open_through_dialog(*window, {source});
    window->set_in_p(0);
    window->set_out_p(3000);
    QTest::mouseClick(window->btn_add_item, Qt::LeftButton);
    window->set_in_p(1000);
    window->set_out_p(2000);
    QTest::mouseClick(window->btn_add_item, Qt::LeftButton);
    testkit::export_batch(*window, log);
    // The first failure does not end the batch: the second clip gets its own run.
    expect_failed_batch(log, 2);
    QCOMPARE(testkit::hash_of(source), bytes_before);
}

QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"

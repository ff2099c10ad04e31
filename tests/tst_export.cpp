// Exports through the window: real ffmpeg runs started with the start button, checked with
// ffprobe, the status texts in the order the label got them, and the files and folders made.
#include "testkit.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>

#include <atomic>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testkit;

namespace {

const QString kStart = QStringLiteral("开始");
const QString kDone = QStringLiteral("完成");
const QString kError = QStringLiteral("ffmpeg 出错啦！");

VideoSpec mkv_spec() {
    VideoSpec wanted;
    wanted.container = QStringLiteral("mkv");
    return wanted;
}

void verify_video(const QString& path, double seconds, double early, double late,
                  const QString& codec = QStringLiteral("h264")) {
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    const double duration = probe_duration(path);
    QVERIFY2(duration >= seconds - early && duration <= seconds + late,
             qPrintable(QStringLiteral("%1 lasts %2 s").arg(path).arg(duration)));
    QCOMPARE(probe_codec(path), codec);
    QCOMPARE(probe_codec(path, QStringLiteral("a")), QStringLiteral("aac"));
}

// A stream copy starts at the keyframe before the in mark (one every second); a re-encode
// is exact to a frame, give or take an audio frame.
void verify_copy(const QString& path, double seconds) {
    verify_video(path, seconds, 0.05, 1.05);
}
void verify_reencode(const QString& path, double seconds, const QString& codec) {
    verify_video(path, seconds, 0.07, 0.07, codec);
}

// Puts PATH back however the test ends.
struct PathGuard {
    QByteArray saved = qgetenv("PATH");
    ~PathGuard() { qputenv("PATH", saved); }
};

} // namespace

class TestExport : public QObject {
    Q_OBJECT
  private slots:
    void modes_data();
    void modes();
    void chosen_output_folder();
    void temp_folder_and_overwriting();
    void marks_only();
    void failures_data();
    void failures();
    void second_clip_fails();
    void changes_during_batch();
    void list_changed_during_batch_data();
    void list_changed_during_batch();
    void awkward_names();
};

void TestExport::modes_data() {
    QTest::addColumn<QString>("container");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("codec");
    const QStringList none;
    QTest::newRow("mp4, placeholder") << "mp4" << none << ".mp4"
                                      << "";
    QTest::newRow("mkv, None") << "mkv" << QStringList{"None"} << ".mkv"
                               << "";
    QTest::newRow("mkv, h264") << "mkv" << QStringList{"h264"} << ".mp4"
                               << "h264";
    QTest::newRow("mp4, hevc") << "mp4" << QStringList{"hevc"} << ".mp4"
                               << "hevc";
    QTest::newRow("mkv, h264 then placeholder")
        << "mkv" << QStringList{"h264", QStringLiteral("选择编码")} << ".mkv"
        << "";
}

void TestExport::modes() {
    QFETCH(QString, container);
    QFETCH(QStringList, entries);
    QFETCH(QString, extension);
    QFETCH(QString, codec);
    WorkDir dir;
    VideoSpec wanted;
    wanted.container = container;
    const QString source = place_video(dir.file(QStringLiteral("src/clip.") + container), wanted);
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {source});
    for (const QString& entry : entries)
        choose_codec(*window, entry);
    add_clip(*window, 2300, 6700);
    export_batch(*window, log);
    verify_sequence(log, kStart + progress_of(1) + QLatin1String("\\n") + kDone);
    const QString output = dir.file(QStringLiteral("src/temp/clip-s2-e6") + extension);
    QCOMPARE(files_in(dir.file(QStringLiteral("src/temp"))),
             QStringList{QFileInfo(output).fileName()});
    if (codec.isEmpty())
        verify_copy(output, 4.4);
    else
        verify_reencode(output, 4.4, codec);
}

void TestExport::chosen_output_folder() {
    WorkDir dir;
    const QString source = place_video(dir.file(QStringLiteral("src/clip.mp4")));
    const QString out = dir.file(QStringLiteral("cuts"));
    QDir().mkpath(out);
    write_bytes(dir.file(QStringLiteral("config.ini")),
                "[Setting]\nfilepath = \nsavepath = " + QFile::encodeName(out) + "\n");
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {source});
    add_clip(*window, 1000, 4000);
    export_batch(*window, log);
    verify_copy(out + QStringLiteral("/clip-s1-e4.mp4"), 3.0);
    QCOMPARE(files_in(out), QStringList{QStringLiteral("clip-s1-e4.mp4")});
    QVERIFY(!QFileInfo::exists(dir.file(QStringLiteral("src/temp"))));

    // The chosen folder is used as it is: gone, it is not made again and each clip fails.
    QVERIFY(QDir(out).removeRecursively());
    add_clip(*window, 5000, 7000);
    log.texts.clear();
    export_batch(*window, log);
    QCOMPARE(log.texts, (QStringList{kStart, kError, kError, kDone}));
    QVERIFY(!QFileInfo::exists(out));
    QVERIFY(!QFileInfo::exists(dir.file(QStringLiteral("src/temp"))));
}

void TestExport::temp_folder_and_overwriting() {
    WorkDir dir;
    const QString source = place_video(dir.file(QStringLiteral("src/clip.mp4")));
    const QString temp = dir.file(QStringLiteral("src/temp"));
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {source});
    add_clip(*window, 1999, 5000);
    QVERIFY(!QFileInfo::exists(temp));
    export_batch(*window, log);
    QVERIFY(QFileInfo(temp).isDir());
    const QString name = temp + QStringLiteral("/clip-s1-e5.mp4");
    verify_copy(name, 3.0);
    QVERIFY(probe_duration(name) < 4.1);

    // A second batch uses the same folder and overwrites the first batch's file. Its second clip
    // falls into the same whole seconds and gets a name of its own; an unreadable file at the
    // third clip's name is overwritten.
    write_bytes(temp + QStringLiteral("/keep.txt"), "mine");
    write_bytes(temp + QStringLiteral("/clip-s7-e9.mp4"), "not a video");
    add_clip(*window, 1000, 5999);
    add_clip(*window, 7000, 9000);
    log.texts.clear();
    export_batch(*window, log);
    verify_sequence(log, kStart + progress_of(1) + progress_of(2) + progress_of(3) +
                             QLatin1String("\\n") + kDone);
    QCOMPARE(read_bytes(temp + QStringLiteral("/keep.txt")), QByteArray("mine"));
    verify_copy(name, 3.0);
    QVERIFY(probe_duration(name) < 4.1);
    verify_copy(temp + QStringLiteral("/clip-s1-e5-2.mp4"), 5.0);
    verify_copy(temp + QStringLiteral("/clip-s7-e9.mp4"), 2.0);
    QCOMPARE(files_in(temp),
             (QStringList{"clip-s1-e5-2.mp4", "clip-s1-e5.mp4", "clip-s7-e9.mp4", "keep.txt"}));
}

void TestExport::marks_only() {
    WorkDir dir;
    const QString source = place_video(dir.file(QStringLiteral("src/clip.mp4")));
    auto window = make_window();
    StatusLog log(*window);

    // At start both marks are 0: nothing runs and nothing is made.
    export_batch(*window, log);
    QCOMPARE(log.texts, (QStringList{kStart, kDone}));
    open_by_clicking(*window, {source});
    window->set_in_p(3000);
    window->set_out_p(3000);
    log.texts.clear();
    export_batch(*window, log);
    QCOMPARE(log.texts, (QStringList{kStart, kDone}));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"config.ini", "src"}));
    QCOMPARE(files_in(dir.file(QStringLiteral("src"))), QStringList{"clip.mp4"});
    QVERIFY(!QFileInfo::exists(dir.file(QStringLiteral("src/temp"))));

    // An in mark after the out mark: the clip runs from the smaller to the larger.
    window->set_in_p(6000);
    window->set_out_p(2000);
    log.texts.clear();
    export_batch(*window, log);
    verify_sequence(log, kStart + progress_of(1) + QLatin1String("\\n") + kDone);
    verify_copy(dir.file(QStringLiteral("src/temp/clip-s2-e6.mp4")), 4.0);
    QCOMPARE(window->in_p.load(), qint64(6000));
    QCOMPARE(window->out_p.load(), qint64(2000));
    QCOMPARE(window->label_in_p->text(), QStringLiteral("00:00:06.000"));
    QCOMPARE(window->label_out_p->text(), QStringLiteral("00:00:02.000"));
    QCOMPARE(window->ilistwidget->count(), 0);
}

enum class Fault { ClipWithoutVideo, MarksWithoutVideo, NoFfmpeg, TempIsAFile };
Q_DECLARE_METATYPE(Fault)

void TestExport::failures_data() {
    QTest::addColumn<Fault>("fault");
    QTest::newRow("clip added before any video") << Fault::ClipWithoutVideo;
    QTest::newRow("marks before any video") << Fault::MarksWithoutVideo;
    QTest::newRow("ffmpeg not on PATH") << Fault::NoFfmpeg;
    QTest::newRow("a file named temp") << Fault::TempIsAFile;
}

void TestExport::failures() {
    QFETCH(Fault, fault);
    WorkDir dir;
    const QString source = place_video(dir.file(QStringLiteral("src/clip.mp4")));
    const QString temp = dir.file(QStringLiteral("src/temp"));
    const bool root_temp_before = QFileInfo::exists(QStringLiteral("/temp"));
    auto window = make_window();
    StatusLog log(*window);
    PathGuard path_guard;
    const QString empty_bin = dir.file(QStringLiteral("empty-bin"));
    QDir().mkpath(empty_bin);

    switch (fault) {
    case Fault::ClipWithoutVideo:
        add_clip(*window, 1000, 3000);
        QCOMPARE(window->ilistwidget->count(), 1);
        open_by_clicking(*window, {source});
        add_clip(*window, 4000, 6000);
        export_batch(*window, log);
        verify_sequence(log, kStart + QLatin1String("\\n") + kError + progress_of(2) +
                                 QLatin1String("\\n") + kDone);
        QCOMPARE(files_in(temp), QStringList{"clip-s4-e6.mp4"});
        break;
    case Fault::MarksWithoutVideo:
        window->set_in_p(1000);
        window->set_out_p(3000);
        export_batch(*window, log);
        QCOMPARE(log.texts, (QStringList{kStart, kError, kDone}));
        break;
    case Fault::NoFfmpeg:
        open_by_clicking(*window, {source});
        add_clip(*window, 1000, 3000);
        add_clip(*window, 4000, 6000);
        qputenv("PATH", QFile::encodeName(empty_bin));
        export_batch(*window, log);
        qputenv("PATH", path_guard.saved);
        QCOMPARE(log.texts, (QStringList{kStart, kError, kError, kDone}));
        QVERIFY(window->btn_start_edit->isEnabled());
        QCOMPARE(files_in(temp), QStringList());
        break;
    case Fault::TempIsAFile:
        write_bytes(temp, "a file");
        open_by_clicking(*window, {source});
        add_clip(*window, 1000, 3000);
        export_batch(*window, log);
        QCOMPARE(log.texts, (QStringList{kStart, kError, kDone}));
        QCOMPARE(read_bytes(temp), QByteArray("a file"));
        QCOMPARE(files_in(dir.file(QStringLiteral("src"))), (QStringList{"clip.mp4", "temp"}));
        break;
    }
    // A clip of no video never reaches the root of the drive.
    QCOMPARE(QFileInfo::exists(QStringLiteral("/temp")), root_temp_before);
}

void TestExport::second_clip_fails() {
    WorkDir dir;
    const QString a = place_video(dir.file(QStringLiteral("src/a.mkv")), mkv_spec());
    const QString b = place_video(dir.file(QStringLiteral("src/b.mp4")));
    const QString c = place_video(dir.file(QStringLiteral("src/c.mp4")));
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {a, b, c});
    add_clip(*window, 0, 3000);
    click_row(window->vlistwidget, 1);
    add_clip(*window, 1000, 4000);
    click_row(window->vlistwidget, 2);
    add_clip(*window, 2000, 5000);
    QCOMPARE(window->ilistwidget->count(), 3);

    HeldSource held(a);
    press_start(*window, log);
    // The first clip waits for its input: the button stays off and a press does nothing.
    QTest::qWait(300);
    QTest::mouseClick(window->btn_start_edit, Qt::LeftButton);
    QCOMPARE(log.texts, QStringList{kStart});
    QVERIFY(!window->btn_start_edit->isEnabled());
    QVERIFY(QFile::remove(b));
    held.release();
    wait_batch_end(*window, log);
    verify_sequence(log, kStart + progress_of(1) + QLatin1String("\\n") + kError + progress_of(3) +
                             QLatin1String("\\n") + kDone);
    const QString temp = dir.file(QStringLiteral("src/temp/"));
    QCOMPARE(files_in(temp), (QStringList{"a-s0-e3.mkv", "c-s2-e5.mp4"}));
    verify_copy(temp + QStringLiteral("c-s2-e5.mp4"), 3.0);
}

void TestExport::changes_during_batch() {
    WorkDir dir;
    const QString a = place_video(dir.file(QStringLiteral("src/a.mkv")), mkv_spec());
    const QString b = place_video(dir.file(QStringLiteral("other/b.mkv")), mkv_spec());
    const QString out = dir.file(QStringLiteral("cuts"));
    QDir().mkpath(out);
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {a});
    add_clip(*window, 0, 3000);
    open_by_clicking(*window, {b});
    add_clip(*window, 1000, 4000);
    add_clip(*window, 5000, 8000);

    HeldSource held(a);
    press_start(*window, log);
    QVERIFY2(wait_until([&] { return held.being_read(); }, 20000), "the first clip never began");
    choose_codec(*window, QStringLiteral("h264"));
    choose_output_folder(*window, out);
    QCOMPARE(log.texts, QStringList{kStart});
    held.release();
    wait_batch_end(*window, log);
    verify_sequence(log, kStart + progress_of(1) + progress_of(2) + progress_of(3) +
                             QLatin1String("\\n") + kDone);
    // The first clip had begun with a stream copy into the temp folder.
    QCOMPARE(files_in(dir.file(QStringLiteral("src/temp"))), QStringList{"a-s0-e3.mkv"});
    QCOMPARE(files_in(out), (QStringList{"b-s1-e4.mp4", "b-s5-e8.mp4"}));
    verify_reencode(out + QStringLiteral("/b-s1-e4.mp4"), 3.0, QStringLiteral("h264"));
    verify_reencode(out + QStringLiteral("/b-s5-e8.mp4"), 3.0, QStringLiteral("h264"));
    QVERIFY(!QFileInfo::exists(dir.file(QStringLiteral("other/temp"))));
}

void TestExport::list_changed_during_batch_data() {
    QTest::addColumn<bool>("clear");
    QTest::newRow("first clip removed") << false;
    QTest::newRow("list cleared") << true;
}

void TestExport::list_changed_during_batch() {
    QFETCH(bool, clear);
    WorkDir dir;
    const QString a = place_video(dir.file(QStringLiteral("src/a.mkv")), mkv_spec());
    const QString b = place_video(dir.file(QStringLiteral("src/b.mp4")));
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {a, b});
    add_clip(*window, 0, 3000);
    click_row(window->vlistwidget, 1);
    add_clip(*window, 1000, 4000);
    add_clip(*window, 5000, 8000);

    HeldSource held(a);
    press_start(*window, log);
    add_clip(*window, 2000, 6000);
    QCOMPARE(window->ilistwidget->count(), 4);
    QListWidget* list = window->ilistwidget;
    if (clear) {
        const QPoint below(10, list->visualItemRect(list->item(3)).bottom() + 20);
        when_menu_opens([](QMenu* menu) { choose_menu_entry(menu, QStringLiteral("清空")); });
        right_click(list, below);
        QVERIFY(wait_until([&] { return list->count() == 0; }));
    } else {
        const QPoint first = list->visualItemRect(list->item(0)).center();
        when_menu_opens(
            [](QMenu* menu) { choose_menu_entry(menu, QStringLiteral("删除当前文件")); });
        right_click(list, first);
        QVERIFY(wait_until([&] { return list->count() == 3; }));
        QCOMPARE(list->item(0)->text(), QStringLiteral("b-1000-4000.mp4"));
    }
    held.release();
    wait_batch_end(*window, log);
    verify_sequence(log, kStart + progress_of(1) + progress_of(2) + progress_of(3) +
                             QLatin1String("\\n") + kDone);
    const QString temp = dir.file(QStringLiteral("src/temp/"));
    QCOMPARE(files_in(temp), (QStringList{"a-s0-e3.mkv", "b-s1-e4.mp4", "b-s5-e8.mp4"}));
    verify_copy(temp + QStringLiteral("b-s5-e8.mp4"), 3.0);
}

void TestExport::awkward_names() {
    WorkDir dir;
    const QString folder = dir.file(QStringLiteral("我的 视频"));
    const QStringList names{"with blank.mp4", QStringLiteral("中文视频.mp4"), "100%.mp4",
                            "say \"hi\".mp4", "-dash.mp4"};
    auto window = make_window();
    StatusLog log(*window);
    for (const QString& name : names) {
        open_by_clicking(*window, {place_video(folder + QLatin1Char('/') + name)});
        add_clip(*window, 1000, 3000);
    }
    choose_codec(*window, QStringLiteral("h264"));
    export_batch(*window, log);
    QVERIFY2(!log.texts.contains(kError), qPrintable(log.joined()));
    QStringList expected;
    for (const QString& name : names) {
        const QString output = QFileInfo(name).completeBaseName() + QStringLiteral("-s1-e3.mp4");
        expected << output;
        verify_reencode(folder + QStringLiteral("/temp/") + output, 2.0, QStringLiteral("h264"));
    }
    expected.sort();
    QCOMPARE(files_in(folder + QStringLiteral("/temp")), expected);
}

QTEST_MAIN(TestExport)
#include "tst_export.moc"

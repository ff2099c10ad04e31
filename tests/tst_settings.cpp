// config.ini: what a window start reads from it, what the program writes into it, and the
// output-folder dialog, with a real file in a temporary working folder.
#include "testkit.h"
#include "testkit_system.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>

using namespace testkit;
using testkit::system::FileSizeLimit;
using testkit::system::WithoutFileOverride;

namespace {

struct FolderDialogSeen {
    QString title;
    QString folder;
    bool picks_folders = false;
    bool dirs_only = false;
    QWidget* parent = nullptr;
    bool done = false;
};

// Presses "输出目录" and, in the folder dialog that opens, chooses folder, or cancels when
// folder is empty. Returns what the dialog looked like; fails the test when the dialog stays.
FolderDialogSeen output_folder_dialog(MainWindow& window, const QString& folder) {
    auto seen = std::make_shared<FolderDialogSeen>();
    when_file_dialog_opens([seen, folder](QFileDialog* dialog) {
        seen->title = dialog->windowTitle();
        seen->folder = dialog->directory().absolutePath();
        const QFileDialog::FileMode mode = dialog->fileMode();
        seen->picks_folders = mode != QFileDialog::AnyFile && mode != QFileDialog::ExistingFile &&
                              mode != QFileDialog::ExistingFiles;
        seen->dirs_only = dialog->testOption(QFileDialog::ShowDirsOnly);
        seen->parent = dialog->parentWidget();
        if (folder.isEmpty())
            cancel_dialog(dialog);
        else
            choose_in_dialog_when_ready(dialog, folder);
        seen->done = true;
    });
    QTest::mouseClick(window.btn_output, Qt::LeftButton);
    if (!wait_until([&] { return seen->done && !QApplication::activeModalWidget(); }))
        QTest::qFail("the folder dialog did not close", __FILE__, __LINE__);
    return *seen;
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
  private slots:
    void start_reads_data();
    void start_reads();
    void first_start_writes_empty_file();
    void gone_savepath_is_dropped_but_stays_in_file();
    void gone_filepath_is_kept();
    void folders_round_trip_through_dialogs_and_restart_data();
    void folders_round_trip_through_dialogs_and_restart();
    void cancelled_folder_dialog_changes_nothing();
    void unusable_config_data();
    void unusable_config();
    void size_limit_keeps_old_file_data();
    void size_limit_keeps_old_file();
    void huge_config_does_not_stall_start_data();
    void huge_config_does_not_stall_start();
};

// "$D" stands for an existing folder (with a subfolder "100% done"), "$G" for one that
// does not exist.
void TestSettings::start_reads_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("filepath");
    QTest::addColumn<QString>("savepath");

    QTest::newRow("own file") << QByteArray("[Setting]\nfilepath = /v/a\nsavepath = $D\n\n")
                              << "/v/a"
                              << "$D";
    QTest::newRow("colon and mixed case")
        << QByteArray("[Setting]\nFilePath: D:/videos\nSAVEPATH : $D\n") << "D:/videos"
        << "$D";
    QTest::newRow("first separator wins")
        << QByteArray("[Setting]\nfilepath = D:/v:w\nsavepath: $D\n") << "D:/v:w"
        << "$D";
    QTest::newRow("colon before equals") << QByteArray("[Setting]\nfilepath: /a=b\n") << "/a=b"
                                         << "";
    QTest::newRow("section in small letters")
        << QByteArray("[setting]\nfilepath = /v/a\nsavepath = $D\n") << ""
        << "";
    QTest::newRow("comments") << QByteArray(
                                     "# filepath = /hash\n[Setting]\n; filepath = /semicolon\n"
                                     "   # savepath = $D\n\t; savepath = $D\nfilepath = /v/a\n")
                              << "/v/a"
                              << "";
    QTest::newRow("header with a comment after it")
        << QByteArray("[Setting] # mine\nfilepath = /v/a\nsavepath = $D\n") << "/v/a"
        << "$D";
    QTest::newRow("other header with a comment after it")
        << QByteArray("[Setting]\nfilepath = /v/a\n[Other] ; note\nsavepath = $D\n") << "/v/a"
        << "";
    QTest::newRow("blanks trimmed")
        << QByteArray("  [Setting]  \n\n   filepath   =   /v/a b   \n\tsavepath\t=\t$D\t \n")
        << "/v/a b"
        << "$D";
    QTest::newRow("values verbatim")
        << QByteArray("[Setting]\nfilepath = /a%20b/%HOME%/${HOME}/$HOME/\\x\"q\"\n"
                      "savepath = $D/100% done\n")
        << "/a%20b/%HOME%/${HOME}/$HOME/\\x\"q\""
        << "$D/100% done";
    QTest::newRow("empty values") << QByteArray("[Setting]\nfilepath = \nsavepath = \n\n") << ""
                                  << "";
    QTest::newRow("missing key keeps the other") << QByteArray("[Setting]\nsavepath = $D\n") << ""
                                                 << "$D";
    QTest::newRow("CR LF line ends")
        << QByteArray("[Setting]\r\nfilepath = /v/a\r\nsavepath = $D\r\n\r\n") << "/v/a"
        << "$D";
    QTest::newRow("key lines before the first section")
        << QByteArray("filepath = /early\nsavepath = $D\n[Setting]\nfilepath = /late\n") << "/late"
        << "";
    QTest::newRow("repeated section: the first counts")
        << QByteArray("[Setting]\nfilepath = /first\n[Other]\nfilepath = /other\n"
                      "[Setting]\nfilepath = /second\nsavepath = $D\n")
        << "/first"
        << "";
    QTest::newRow("repeated key: the first counts")
        << QByteArray("[Setting]\nfilepath = /first\nFILEPATH = /second\nsavepath = $D\n"
                      "savepath = /tmp\n")
        << "/first"
        << "$D";
    QTest::newRow("other sections and keys")
        << QByteArray("[Other]\nfilepath = /other\nsavepath = /tmp\n[Setting]\nname = x\n"
                      "filepathx = /no\nfile path = /no\nfilepath = /v/a\njust words\n"
                      "[Setting2]\nsavepath = /tmp\n")
        << "/v/a"
        << "";
    QTest::newRow("not valid UTF-8 in a comment")
        << QByteArray("# caf\xe9 \xff\xfe\x80\n[Setting]\nfilepath = /v/a\nsavepath = $D\n")
        << "/v/a"
        << "$D";
    QTest::newRow("not valid UTF-8 in a value")
        << QByteArray("[Setting]\nfilepath = /v/\xff\xc3(\x80z\nsavepath = $D\n")
        << QString::fromLocal8Bit("/v/\xff\xc3(\x80z") << "$D";
    QTest::newRow("savepath gone")
        << QByteArray("[Setting]\nfilepath = /v/a\nsavepath = $G\n") << "/v/a"
        << "";
    QTest::newRow("savepath names a file")
        << QByteArray("[Setting]\nsavepath = $D/file.txt\n") << ""
        << "$D/file.txt";
    QTest::newRow("empty file") << QByteArray() << ""
                                << "";
}

void TestSettings::start_reads() {
    QFETCH(QByteArray, content);
    QFETCH(QString, filepath);
    QFETCH(QString, savepath);
    WorkDir work;
    const QString existing = work.file(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(existing + QStringLiteral("/100% done")));
    write_bytes(existing + QStringLiteral("/file.txt"), "x");
    const QString gone = work.file(QStringLiteral("gone"));
    content.replace("$D", existing.toUtf8()).replace("$G", gone.toUtf8());
    filepath.replace(QLatin1String("$D"), existing);
    savepath.replace(QLatin1String("$D"), existing);
    write_bytes(QStringLiteral("config.ini"), content);

    auto window = make_window();
    QCOMPARE(window->filepath, filepath);
    QCOMPARE(window->savepath, savepath);
    // Loading never writes the file back.
    QCOMPARE(read_bytes(QStringLiteral("config.ini")), content);
}

void TestSettings::first_start_writes_empty_file() {
    WorkDir work;
    QVERIFY(!QFileInfo::exists(QStringLiteral("config.ini")));
    auto window = make_window();
    QCOMPARE(read_bytes(QStringLiteral("config.ini")), written_config(QString(), QString()));
    QCOMPARE(window->filepath, QString());
    QCOMPARE(window->savepath, QString());
    QCOMPARE(entries(work.path()), QStringList{QStringLiteral("config.ini")});
}

void TestSettings::gone_savepath_is_dropped_but_stays_in_file() {
    WorkDir work;
    const QString out = work.file(QStringLiteral("out"));
    const QString videos = work.file(QStringLiteral("videos"));
    const QString video = place_video(videos + QStringLiteral("/a.mp4"));
    QVERIFY(QDir().mkdir(out));
    const QByteArray content = written_config(videos, out);
    write_bytes(QStringLiteral("config.ini"), content);
    QVERIFY(QDir().rmdir(out));

    auto window = make_window();
    QCOMPARE(window->savepath, QString());
    QCOMPARE(window->filepath, videos);
    QCOMPARE(read_bytes(QStringLiteral("config.ini")), content);
    // The next write, here from opening a video, no longer names it.
    open_through_dialog(*window, {video});
    QCOMPARE(read_bytes(QStringLiteral("config.ini")), written_config(videos, QString()));
}

void TestSettings::gone_filepath_is_kept() {
    WorkDir work;
    const QString parent = work.file(QStringLiteral("parent"));
    QVERIFY(QDir().mkpath(parent));
    const QString gone = parent + QStringLiteral("/no such folder");
    const QByteArray content = written_config(gone, QString());
    write_bytes(QStringLiteral("config.ini"), content);
    auto window = make_window();
    QCOMPARE(window->filepath, gone);

    // The open dialog starts at its default place, with nothing typed in for the user, and
    // cancelling it keeps the path.
    auto folder = std::make_shared<QString>();
    auto typed = std::make_shared<QString>();
    when_file_dialog_opens([folder, typed](QFileDialog* dialog) {
        *folder = dialog->directory().absolutePath();
        if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            *typed = edit->text();
        cancel_dialog(dialog);
    });
    QTest::mouseClick(window->btn_open, Qt::LeftButton);
    QVERIFY(wait_until([&] { return !folder->isEmpty() && !QApplication::activeModalWidget(); }));
    QVERIFY(QFileInfo(*folder).isDir());
    QVERIFY2(*folder != parent, qPrintable(*folder));
    QCOMPARE(*typed, QString());
    QCOMPARE(window->filepath, gone);
    QCOMPARE(read_bytes(QStringLiteral("config.ini")), content);
}

void TestSettings::folders_round_trip_through_dialogs_and_restart_data() {
    QTest::addColumn<QString>("videos");
    QTest::addColumn<QString>("out");
    // The ANSI code page that holds the names (on Windows; UTF-8 holds both rows), and a name's
    // bytes in it as the file must hold them.
    QTest::addColumn<unsigned>("code_page");
    QTest::addColumn<QByteArray>("name_bytes");
    QTest::newRow("Chinese") << "视频 %20 源 %HOME%"
                             << "输出 目录 100%" << 936u
                             << QByteArray(system::ansi_code_page() ? "\xca\xd3\xc6\xb5"
                                                                    : "\xe8\xa7\x86\xe9\xa2\x91");
    // Letters GBK lacks (it has the accented ones of pinyin).
    QTest::newRow("Western") << "Straße %20 niño"
                             << "Ausgabe 100% ça" << 1252u
                             << QByteArray(system::ansi_code_page() ? "Stra\xdf" : "Stra\xc3\x9f");
}

// The folders chosen in the dialogs are written to config.ini and read back at the next start;
// on Windows where the ANSI code page holds their names, else they are left out of the file,
// which never names a look-alike folder.
void TestSettings::folders_round_trip_through_dialogs_and_restart() {
    QFETCH(QString, videos);
    QFETCH(QString, out);
    QFETCH(unsigned, code_page);
    QFETCH(QByteArray, name_bytes);
    const unsigned system_code_page = system::ansi_code_page();
    const bool held = system_code_page == 0 || system_code_page == code_page;
    WorkDir work;
    videos = work.file(videos);
    out = work.file(out);
    QVERIFY(QDir().mkpath(out));
    const QString video = place_video(videos + QStringLiteral("/clip.mp4"));
    {
        auto window = make_window();
        open_through_dialog(*window, {video});
        QCOMPARE(window->filepath, videos);

        FolderDialogSeen seen = output_folder_dialog(*window, out);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(seen.title, QStringLiteral("打开文件夹"));
        QVERIFY(seen.picks_folders);
        QVERIFY(seen.dirs_only);
        QCOMPARE(seen.parent, window.get());
        QCOMPARE(window->savepath, out);
        QCOMPARE(window->filepath, videos);
        // filepath first, then the new savepath, each exactly as it stands.
        const QByteArray written = read_bytes(QStringLiteral("config.ini"));
        QCOMPARE(written,
                 held ? written_config(videos, out) : written_config(QString(), QString()));
        QCOMPARE(written.contains(name_bytes), held);

        // The next dialog starts at the chosen folder.
        seen = output_folder_dialog(*window, QString());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(seen.folder, out);
    }
    auto window = make_window();
    QCOMPARE(window->filepath, held ? videos : QString());
    QCOMPARE(window->savepath, held ? out : QString());
}

void TestSettings::cancelled_folder_dialog_changes_nothing() {
    WorkDir work;
    const QString out = work.file(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    // Hand-edited, so that any rewrite would show.
    const QByteArray content = "; kept by hand\n" + written_config(QStringLiteral("/v"), out);
    write_bytes(QStringLiteral("config.ini"), content);
    auto window = make_window();
    QCOMPARE(window->savepath, out);

    const FolderDialogSeen seen = output_folder_dialog(*window, QString());
    if (QTest::currentTestFailed())
        return;
    QVERIFY(seen.done);
    QCOMPARE(seen.title, QStringLiteral("打开文件夹"));
    QCOMPARE(seen.folder, out);
    QCOMPARE(window->savepath, out);
    QCOMPARE(window->filepath, QStringLiteral("/v"));
    QCOMPARE(read_bytes(QStringLiteral("config.ini")), content);
}

void TestSettings::unusable_config_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("config.ini is a folder") << QStringLiteral("folder");
    if (system::has_owner_permission_modes()) {
        QTest::newRow("config.ini unreadable") << QStringLiteral("unreadable");
        QTest::newRow("read-only working folder, writable config.ini")
            << QStringLiteral("read-only");
        QTest::newRow("read-only working folder and config.ini")
            << QStringLiteral("read-only file");
        QTest::newRow("read-only working folder without config.ini")
            << QStringLiteral("read-only empty");
    }
    if (system::has_file_size_limits())
        QTest::newRow("writes cut short") << QStringLiteral("cut short");
    if (system::has_file_size_limits() && system::has_owner_permission_modes())
        QTest::newRow("read-only working folder, writes cut short")
            << QStringLiteral("read-only cut short");
}

// A config.ini that cannot be read or written, a working folder that cannot be written, or
// writes that fail: the window starts, the fields take the values the user gives them, no
// stray file is left behind, and config.ini is either written whole or left as it was. In a
// folder the user cannot write, a config.ini the user can write is updated in place.
void TestSettings::unusable_config() {
    QFETCH(QString, kind);
    WorkDir work;
    QTemporaryDir outside; // videos and the output folders, outside the working folder
    const QString out = outside.filePath(QStringLiteral("out"));
    const QString other_out = outside.filePath(QStringLiteral("other out"));
    QVERIFY(QDir().mkpath(out) && QDir().mkpath(other_out));
    const QString videos = outside.filePath(QStringLiteral("videos"));
    const QString video = place_video(videos + QStringLiteral("/a.mp4"));

    // The dialogs below start in existing folders, as in a real run. Hand-edited, so that any
    // rewrite shows; written in place, without the blanks around "=", so that the limit lets
    // the old content back in but cuts every rewrite short.
    const bool in_place_cut_short = kind == QLatin1String("read-only cut short");
    const QByteArray content =
        in_place_cut_short
            ? "[Setting]\nfilepath=" + videos.toUtf8() + "\nsavepath=" + out.toUtf8() + "\n"
            : "; kept by hand\n" + written_config(videos, out);
    const qint64 size_limit = kind == QLatin1String("cut short") ? 16
                              : in_place_cut_short               ? content.size()
                                                                 : -1;
    const bool has_file = kind == QLatin1String("unreadable") ||
                          kind == QLatin1String("read-only") ||
                          kind == QLatin1String("read-only file") ||
                          kind == QLatin1String("cut short") || in_place_cut_short;
    const bool updated = kind == QLatin1String("read-only");
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(QStringLiteral("config.ini")));
        write_bytes(QStringLiteral("config.ini/inside"), content);
    } else if (has_file) {
        write_bytes(QStringLiteral("config.ini"), content);
    }
    if (kind == QLatin1String("unreadable"))
        QVERIFY(QFile::setPermissions(QStringLiteral("config.ini"), QFileDevice::Permissions()));
    if (kind == QLatin1String("read-only file"))
        QVERIFY(QFile::setPermissions(QStringLiteral("config.ini"),
                                      QFileDevice::ReadOwner | QFileDevice::ReadOther));
    const bool readable = has_file && kind != QLatin1String("unreadable");
    const QStringList entries_before = entries(work.path());
    const QFile::Permissions folder_mode = QFile::permissions(work.path());
    if (kind.startsWith(QLatin1String("read-only")))
        QVERIFY(QFile::setPermissions(work.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                       QFileDevice::ReadOther |
                                                       QFileDevice::ExeOther));
    // config.ini after the user's changes: rewritten from the fields, or as it was.
    auto expected_file = [&](const QString& savepath) {
        return updated ? written_config(videos, savepath) : content;
    };
    {
        WithoutFileOverride as_a_user;
        if (!as_a_user.active()) {
            QFile::setPermissions(work.path(), folder_mode);
            QSKIP("running as root without the means to give up root's file access");
        }
        if (kind == QLatin1String("unreadable"))
            QVERIFY(!QFile(QStringLiteral("config.ini")).open(QIODevice::ReadOnly));
        if (kind.startsWith(QLatin1String("read-only")))
            QVERIFY(!QFile(QStringLiteral("probe")).open(QIODevice::WriteOnly));
        if (kind == QLatin1String("read-only file"))
            QVERIFY(!QFile(QStringLiteral("config.ini")).open(QIODevice::Append));

        auto window = make_window();
        QCOMPARE(window->filepath, readable ? videos : QString());
        QCOMPARE(window->savepath, readable ? out : QString());

        // Opening files and choosing an output folder: the fields the user set hold their
        // values whatever the writes do.
        {
            FileSizeLimit limit(size_limit);
            QVERIFY(size_limit < 0 || limit.set());
            open_through_dialog(*window, {video});
        }
        QCOMPARE(window->filepath, videos);
        QCOMPARE(window->play_file, video);
        if (readable)
            QCOMPARE(read_bytes(QStringLiteral("config.ini")), expected_file(out));
        {
            FileSizeLimit limit(size_limit);
            QVERIFY(size_limit < 0 || limit.set());
            output_folder_dialog(*window, other_out);
        }
        QCOMPARE(window->savepath, other_out);
        QCOMPARE(window->filepath, videos);
        if (readable)
            QCOMPARE(read_bytes(QStringLiteral("config.ini")), expected_file(other_out));
    }
    QVERIFY(QFile::setPermissions(work.path(), folder_mode));
    QCOMPARE(entries(work.path()), entries_before);
    if (kind == QLatin1String("folder")) {
        QVERIFY(QFileInfo(QStringLiteral("config.ini")).isDir());
        QCOMPARE(read_bytes(QStringLiteral("config.ini/inside")), content);
    }
    // The next start reads what was saved.
    if (readable) {
        auto next = make_window();
        QCOMPARE(next->filepath, videos);
        QCOMPARE(next->savepath, updated ? other_out : out);
    }
}

void TestSettings::size_limit_keeps_old_file_data() {
    if (!system::has_file_size_limits())
        QSKIP("the system sets no limit to the size of a process's files");
    QTest::addColumn<bool>("read_only_folder");
    QTest::addColumn<qint64>("limit");
    // What the old config.ini below takes.
    const qint64 old_size = written_config(QStringLiteral("/home/me/v")).size();
    QTest::newRow("new file takes the old one's place, ulimit -f 0") << false << qint64(0);
    QTest::newRow("new file takes the old one's place, limit between old and new content")
        << false << old_size;
    QTest::newRow("in place, ulimit -f 0") << true << qint64(0);
    QTest::newRow("in place, limit between old and new content") << true << old_size;
}

// Under a shell's file-size limit, where a write past it ends the program, the settings writer
// comes back and config.ini keeps its old bytes, nothing left beside it.
void TestSettings::size_limit_keeps_old_file() {
    QFETCH(bool, read_only_folder);
    QFETCH(qint64, limit);
    WorkDir work;
    const QByteArray old = written_config(QStringLiteral("/home/me/v"));
    const QByteArray wanted = written_config(QStringLiteral("/home/me/videos"), work.path());
    QVERIFY(wanted.size() > limit);
    write_bytes(QStringLiteral("config.ini"), old);
    const QFile::Permissions folder_mode = QFile::permissions(work.path());
    if (read_only_folder)
        QVERIFY(QFile::setPermissions(work.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    {
        WithoutFileOverride as_a_user;
        if (!as_a_user.active()) {
            QFile::setPermissions(work.path(), folder_mode);
            QSKIP("running as root without the means to give up root's file access");
        }
        {
            // Nothing may be reported in here: the test's own output may be a file too.
            FileSizeLimit size_limit(limit, true);
            if (!size_limit.set())
                QFAIL("cannot limit the file size");
            write_settings_file(QStringLiteral("config.ini"), wanted);
        }
        const QByteArray kept = read_bytes(QStringLiteral("config.ini"));
        const QStringList beside = entries(work.path());
        // Without the limit the same write goes through.
        write_settings_file(QStringLiteral("config.ini"), wanted);
        QFile::setPermissions(work.path(), folder_mode);
        QCOMPARE(kept, old);
        QCOMPARE(beside, QStringList{QStringLiteral("config.ini")});
        QCOMPARE(read_bytes(QStringLiteral("config.ini")), wanted);
    }
}

void TestSettings::huge_config_does_not_stall_start_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("tail");
    const int size = 30 * 1024 * 1024;
    QByteArray lines = "[Other]\n";
    lines.reserve(size + 64);
    for (int i = 0; lines.size() < size; ++i)
        lines += "key" + QByteArray::number(i) + " = some value that is not a path\n";
    QTest::newRow("many lines") << lines << QByteArray();
    QTest::newRow("one long line") << QByteArray() << "#" + QByteArray(size, 'x');
    QTest::newRow("only line ends") << QByteArray(size, '\n') << QByteArray();
}

void TestSettings::huge_config_does_not_stall_start() {
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);
    WorkDir work;
    write_bytes(QStringLiteral("config.ini"),
                head + written_config(QStringLiteral("/big"), work.path()) + tail);
    QElapsedTimer timer;
    timer.start();
    auto window = std::make_unique<MainWindow>();
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(window->filepath, QStringLiteral("/big"));
    QCOMPARE(window->savepath, work.path());
    qInfo("window start with a %lld MB config.ini: %lld ms",
          static_cast<long long>((head.size() + tail.size()) >> 20),
          static_cast<long long>(elapsed));
    QVERIFY2(elapsed < 5000, qPrintable(QStringLiteral("start took %1 ms").arg(elapsed)));
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"

// The desktop menu's launcher of an installed copy (cmake --install into a temporary prefix),
// started as the menu starts it, for a user whose home and config folders are temporary.
#include "testkit.h"

#include <QApplication>
#include <QDir>

using namespace testkit;

class TestLauncher : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void first_start_opens_in_the_videos_folder_data();
    void first_start_opens_in_the_videos_folder();

  private:
    QTemporaryDir prefix;
};

void TestLauncher::initTestCase() {
    QVERIFY(prefix.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(VIDEOTRIM_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(VIDEOTRIM_BUILD_DIR),
                   QStringLiteral("--prefix"), prefix.path()});
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    QVERIFY(QFileInfo(prefix.filePath(QStringLiteral("bin/videotrim-launcher"))).isExecutable());
}

void TestLauncher::first_start_opens_in_the_videos_folder_data() {
    // user-dirs.dirs as xdg-user-dirs writes it ($HOME stands for the home folder); the
    // folder made in the home folder, if any; a config.ini already there, if any; and the
    // folder, relative to the home folder, where the open dialog is to start.
    QTest::addColumn<QByteArray>("user_dirs");
    QTest::addColumn<QString>("made");
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QString>("start");
    QTest::newRow("videos folder")
        << QByteArray("XDG_VIDEOS_DIR=\"$HOME/Videos\"\n") << "Videos" << QByteArray() << "Videos";
    QTest::newRow("name with blanks, quotes, % and $")
        << QByteArray("XDG_VIDEOS_DIR=\"$HOME/我的 视频 50% \\$(x) 'q'\"\n")
        << "我的 视频 50% $(x) 'q'" << QByteArray() << "我的 视频 50% $(x) 'q'";
    QTest::newRow("videos folder gone")
        << QByteArray("XDG_VIDEOS_DIR=\"$HOME/Videos\"\n") << QString() << QByteArray() << "";
    QTest::newRow("no user folders") << QByteArray() << QString() << QByteArray() << "";
    QTest::newRow("config.ini there")
        << QByteArray("XDG_VIDEOS_DIR=\"$HOME/Videos\"\n") << "Videos"
        << QByteArray("[Setting]\nfilepath = $HOME/old\nsavepath = \n; mine\n") << "old";
}

void TestLauncher::first_start_opens_in_the_videos_folder() {
    QFETCH(QByteArray, user_dirs);
    QFETCH(QString, made);
    QFETCH(QByteArray, existing);
    QFETCH(QString, start);
    QTemporaryDir temp;
    const QString home = temp.filePath(QStringLiteral("home"));
    const QString config_folder = home + QStringLiteral("/.config/videotrim");
    const QString config = config_folder + QStringLiteral("/config.ini");
    QVERIFY(QDir().mkpath(home + QStringLiteral("/.config")));
    if (!user_dirs.isEmpty())
        write_bytes(home + QStringLiteral("/.config/user-dirs.dirs"), user_dirs);
    if (!made.isEmpty())
        QVERIFY(QDir().mkpath(home + QLatin1Char('/') + made));
    const QString wanted = start.isEmpty() ? home : home + QLatin1Char('/') + start;
    if (!existing.isEmpty()) {
        existing.replace("$HOME", home.toUtf8());
        QVERIFY(QDir().mkpath(wanted));
        QVERIFY(QDir().mkpath(config_folder));
        write_bytes(config, existing);
    }

    QProcess launcher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    launcher.setProcessEnvironment(environment);
    launcher.setWorkingDirectory(temp.path());
    launcher.start(prefix.filePath(QStringLiteral("bin/videotrim-launcher")), QStringList());
    QVERIFY(launcher.waitForStarted());
    // The launcher hands over to the program (same process): wait for its window.
    const QString pid = QString::number(launcher.processId());
    const bool window_shown = wait_until(
        [&] {
            if (launcher.state() != QProcess::Running)
                return false;
            QProcess search;
            search.start(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--pid"), pid});
            return search.waitForFinished() && search.exitStatus() == QProcess::NormalExit &&
                   search.exitCode() == 0;
        },
        30000);
    launcher.terminate();
    QVERIFY(launcher.waitForFinished(15000));
    QVERIFY2(window_shown, launcher.readAllStandardError().constData());

    QCOMPARE(read_bytes(config), existing.isEmpty() ? written_config(wanted) : existing);

    // The program started in that folder opens its dialog where the videos are.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(config_folder));
    auto window = make_window();
    QDir::setCurrent(previous);
    QCOMPARE(window->filepath, wanted);
    auto folder = std::make_shared<QString>();
    when_file_dialog_opens([folder](QFileDialog* dialog) {
        *folder = dialog->directory().absolutePath();
        cancel_dialog(dialog);
    });
    QTest::mouseClick(window->btn_open, Qt::LeftButton);
    QCOMPARE(*folder, wanted);
}

QTEST_MAIN(TestLauncher)
#include "tst_launcher.moc"

// What differs between platforms, checked for each on this one: the start-up choice of Qt's
// platform (on Wayland libVLC cannot draw into a native child window, so the program asks for
// XWayland unless the user picked a platform), config.ini in a local encoding that cannot hold
// every name, how the X server's density becomes Qt's scale factor, and the window's size on
// small screens. The player's side is tst_player_paths.
#include "logic/settings_file.h"
#include "logic/startup_rules.h"
#include "testkit_system.h"

#include <QTextCodec>
#include <QtTest>

Q_DECLARE_METATYPE(QMargins)

class TestPlatform : public QObject {
    Q_OBJECT
  private slots:
    void choice_data();
    void choice();
    void settings_in_local_encoding_data();
    void settings_in_local_encoding();
    void scale_rounding_data();
    void scale_rounding();
    void fitting_factors_data();
    void fitting_factors();
    void window_fit_data();
    void window_fit();
};

namespace {

// Makes codec the local 8-bit encoding, as a Windows ANSI code page is, until destroyed.
struct LocalEncoding {
    explicit LocalEncoding(QTextCodec* codec) { QTextCodec::setCodecForLocale(codec); }
    ~LocalEncoding() { QTextCodec::setCodecForLocale(nullptr); }
};

} // namespace

void TestPlatform::choice_data() {
    QTest::addColumn<QByteArray>("session_type");
    QTest::addColumn<QByteArray>("wayland_display");
    QTest::addColumn<QByteArray>("qpa_platform");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("wants_xcb");

    const QStringList plain{QStringLiteral("videotrim")};
    auto with = [](const QStringList& more) {
        return QStringList{QStringLiteral("videotrim")} + more;
    };

    QTest::newRow("x11 session") << QByteArray("x11") << QByteArray() << QByteArray() << plain
                                 << false;
    QTest::newRow("no session at all")
        << QByteArray() << QByteArray() << QByteArray() << plain << false;
    QTest::newRow("tty session") << QByteArray("tty") << QByteArray() << QByteArray() << plain
                                 << false;
    QTest::newRow("wayland session")
        << QByteArray("wayland") << QByteArray() << QByteArray() << plain << true;
    QTest::newRow("wayland display only")
        << QByteArray() << QByteArray("wayland-0") << QByteArray() << plain << true;
    QTest::newRow("wayland session and display")
        << QByteArray("wayland") << QByteArray("wayland-1") << QByteArray() << plain << true;
    QTest::newRow("QT_QPA_PLATFORM=wayland") << QByteArray("wayland") << QByteArray("wayland-0")
                                             << QByteArray("wayland") << plain << false;
    QTest::newRow("QT_QPA_PLATFORM=xcb")
        << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray("xcb") << plain << false;
    QTest::newRow("QT_QPA_PLATFORM=offscreen")
        << QByteArray("wayland") << QByteArray() << QByteArray("offscreen") << plain << false;
    QTest::newRow("-platform wayland")
        << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray()
        << with({QStringLiteral("-platform"), QStringLiteral("wayland")}) << false;
    QTest::newRow("--platform wayland")
        << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray()
        << with({QStringLiteral("--platform"), QStringLiteral("wayland")}) << false;
    QTest::newRow("-platform=xcb")
        << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray()
        << with({QStringLiteral("-platform=xcb")}) << false;
    QTest::newRow("-platform after other arguments")
        << QByteArray("wayland") << QByteArray() << QByteArray()
        << with({QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("-platform"),
                 QStringLiteral("wayland")})
        << false;
    QTest::newRow("file named like an option")
        << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray()
        << with({QStringLiteral("/home/u/-platform-demo.mp4"), QStringLiteral("platform"),
                 QStringLiteral("my-platform=xcb.mkv")})
        << true;
    QTest::newRow("other toolkit options")
        << QByteArray("wayland") << QByteArray() << QByteArray()
        << with({QStringLiteral("-style"), QStringLiteral("fusion")}) << true;
}

void TestPlatform::choice() {
    QFETCH(QByteArray, session_type);
    QFETCH(QByteArray, wayland_display);
    QFETCH(QByteArray, qpa_platform);
    QFETCH(QStringList, arguments);
    QFETCH(bool, wants_xcb);
    QCOMPARE(wants_xcb_platform(session_type, wayland_display, qpa_platform, arguments), wants_xcb);
}

void TestPlatform::settings_in_local_encoding_data() {
    QTest::addColumn<QByteArray>("local_codec");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("remembered");
    QTest::newRow("UTF-8, CJK") << QByteArray("UTF-8") << "/home/u/视频 %20"
                                << QByteArray("savepath = /home/u/\xe8\xa7\x86\xe9\xa2\x91 %20")
                                << "/home/u/视频 %20";
    // UTF-8 cannot hold a lone surrogate (Windows names can); Qt would drop it and name the
    // folder /home/u/a instead.
    QTest::newRow("UTF-8, lone surrogate")
        << QByteArray("UTF-8") << QStringLiteral("/home/u/a") + QChar(0xd800)
        << QByteArray("savepath = ") << "";
    QTest::newRow("Western code page, accent") << QByteArray("windows-1252") << "D:/café"
                                               << QByteArray("savepath = D:/caf\xe9") << "D:/café";
    // Written as is, it would read back D:/??.
    QTest::newRow("Western code page, CJK")
        << QByteArray("windows-1252") << "D:/视频" << QByteArray("savepath = ") << "";
    QTest::newRow("GBK, CJK") << QByteArray("GBK") << "D:/视频"
                              << QByteArray("savepath = D:/\xca\xd3\xc6\xb5") << "D:/视频";
    QTest::newRow("GBK, emoji") << QByteArray("GBK") << "D:/clips 😀" << QByteArray("savepath = ")
                                << "";
}

// A folder that the local encoding cannot hold is not remembered, rather than remembered as
// some other folder.
void TestPlatform::settings_in_local_encoding() {
    QFETCH(QByteArray, local_codec);
    QFETCH(QString, folder);
    QTextCodec* codec = QTextCodec::codecForName(local_codec);
    QVERIFY(codec);
    QByteArray bytes;
    SettingsValues read;
    {
        const LocalEncoding local(codec);
        bytes = settings_bytes(folder, folder);
        read = parse_settings(QString::fromLocal8Bit(bytes));
    }
    QFETCH(QByteArray, line);
    QCOMPARE(bytes.split('\n').value(2) + '\n', line + testkit::system::text_line_end());
    QTEST(read.filepath, "remembered");
    QTEST(read.savepath, "remembered");
}

// A desktop's own dpi is its user's choice and stays as it is; a density measured from the
// screen's millimetres is rounded where it lies near a whole factor.
void TestPlatform::scale_rounding_data() {
    QTest::addColumn<QByteArray>("resources");
    QTest::addColumn<double>("screen_dpi");
    QTest::addColumn<bool>("passed_through");
    const QByteArray none;
    QTest::newRow("150 % desktop")
        << QByteArray("Xft.antialias:\t1\nXft.dpi:\t144\n") << 96.0 << true;
    QTest::newRow("125 % desktop on a 4K screen") << QByteArray("Xft.dpi: 120") << 192.0 << true;
    QTest::newRow("96 dpi desktop") << QByteArray("Xft.dpi:\t96") << 100.0 << true;
    // Within 5 % of a whole factor a desktop's dpi is rounded: 1.042 would blur every line.
    QTest::newRow("100 dpi desktop") << QByteArray("Xft.dpi: 100") << 96.0 << false;
    QTest::newRow("92 dpi desktop") << QByteArray("Xft.dpi: 92") << 96.0 << false;
    QTest::newRow("196 dpi desktop") << QByteArray("Xft.dpi: 196") << 96.0 << false;
    QTest::newRow("110 % desktop") << QByteArray("Xft.dpi: 106") << 96.0 << true;
    QTest::newRow("200 % desktop") << QByteArray("Xft.dpi: 192") << 96.0 << true;
    QTest::newRow("no Xft.dpi, 1366 px at 96 dpi") << none << 96.11 << false;
    QTest::newRow("no Xft.dpi, Xvfb's 100 dpi") << none << 100.0 << false;
    QTest::newRow("no Xft.dpi, 92 dpi monitor") << none << 92.0 << false;
    QTest::newRow("no Xft.dpi, 192 dpi") << none << 192.07 << false;
    QTest::newRow("no Xft.dpi, 144 dpi") << none << 144.0 << true;
    QTest::newRow("no Xft.dpi, 166 dpi") << none << 165.9 << true;
    QTest::newRow("Xft.dpi unreadable") << QByteArray("Xft.dpi:\tlarge") << 100.0 << false;
    QTest::newRow("no X server") << none << 0.0 << true;
}

void TestPlatform::scale_rounding() {
    QFETCH(QByteArray, resources);
    QFETCH(double, screen_dpi);
    QFETCH(bool, passed_through);
    QCOMPARE(scale_factor_rounding(desktop_dpi(resources), screen_dpi),
             passed_through ? Qt::HighDpiScaleFactorRoundingPolicy::PassThrough
                            : Qt::HighDpiScaleFactorRoundingPolicy::Round);
}

// The factor stays where the layout's minimum and a frame fit the screen, else the largest
// quarter step at which they do, never below 1.
void TestPlatform::fitting_factors_data() {
    QTest::addColumn<int>("desktop_dpi");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<double>("factor");
    QTest::newRow("1080p at 150 %") << 144 << QSize(1920, 1080) << 1.5;
    QTest::newRow("1366x768 at 150 %") << 144 << QSize(1366, 768) << 1.5;
    QTest::newRow("1280x720 at 150 %") << 144 << QSize(1280, 720) << 1.25;
    QTest::newRow("1280x720 at 175 %") << 168 << QSize(1280, 720) << 1.25;
    QTest::newRow("1366x768 at 200 %") << 192 << QSize(1366, 768) << 1.5;
    QTest::newRow("1024x768 at 125 %") << 120 << QSize(1024, 768) << 1.0;
    QTest::newRow("800x600 at 100 %") << 96 << QSize(800, 600) << 1.0;
    QTest::newRow("1080p at 100 dpi") << 100 << QSize(1920, 1080) << 1.0;
    QTest::newRow("screen unknown") << 144 << QSize() << 1.5;
}

void TestPlatform::fitting_factors() {
    QFETCH(int, desktop_dpi);
    QFETCH(QSize, screen);
    QTEST(fitting_scale_factor(screen_scale_factor(desktop_dpi, 96.0), screen), "factor");
}

// Qt rounds a screen's pixels to whole logical pixels, so a screen of 1366 pixels at 1.5 is
// 911 logical pixels wide, of which 910 fit.
void TestPlatform::window_fit_data() {
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QSize>("size");
    const QSize layout(1070, 602);
    QTest::newRow("fits") << QSize(1920, 1080) << QMargins() << 1.0 << layout;
    QTest::newRow("fits at 1.5") << QSize(1280, 720) << QMargins() << 1.5 << layout;
    QTest::newRow("1366x768 at 1.5") << QSize(911, 512) << QMargins() << 1.5 << QSize(910, 512);
    QTest::newRow("1920x1080 at 2") << QSize(960, 540) << QMargins() << 2.0 << QSize(959, 539);
    QTest::newRow("framed") << QSize(1024, 600) << QMargins(2, 28, 2, 2) << 1.0 << QSize(1020, 570);
}

void TestPlatform::window_fit() {
    QFETCH(QSize, available);
    QFETCH(QMargins, frame);
    QFETCH(double, ratio);
    QTEST(fitted_window_size(QSize(1070, 602), frame, available, ratio), "size");
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"

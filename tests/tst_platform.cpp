// The start-up choice of Qt's platform: on Wayland libVLC cannot draw into a native child
// window, so the program asks for XWayland (xcb) unless the user picked a platform.
#include "main.h"

#include <QtTest>

class TestPlatform : public QObject {
    Q_OBJECT
  private slots:
    void choice_data();
    void choice();
};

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

QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"

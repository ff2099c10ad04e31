// What the player hands to libVLC on each platform, checked for each on this one: the window
// handle libVLC draws into, and the bytes of a path.
#include "player/engine.h"

#include <QTextCodec>
#include <QtTest>

class TestPlayerPaths : public QObject {
    Q_OBJECT
  private slots:
    void window_handles_data();
    void window_handles();
    void libvlc_paths_data();
    void libvlc_paths();
};

namespace {

// Makes codec the local 8-bit encoding, as a Windows ANSI code page is, until destroyed.
struct LocalEncoding {
    explicit LocalEncoding(QTextCodec* codec) { QTextCodec::setCodecForLocale(codec); }
    ~LocalEncoding() { QTextCodec::setCodecForLocale(nullptr); }
};

} // namespace

void TestPlayerPaths::window_handles_data() {
    QTest::addColumn<qulonglong>("wid");
    QTest::addColumn<qulonglong>("hwnd");
    QTest::addColumn<uint>("xwindow");
    QTest::newRow("no window") << qulonglong(0) << qulonglong(0) << 0u;
    QTest::newRow("X11 id") << qulonglong(0x3a00007) << qulonglong(0x3a00007) << 0x3a00007u;
    QTest::newRow("widest X11 id")
        << qulonglong(0xffffffff) << qulonglong(0xffffffff) << 0xffffffffu;
    // A handle of 64-bit Windows keeps every bit; X11 ids never have more than 32.
    QTest::newRow("handle above 32 bits")
        << qulonglong(0x7ff612340000) << qulonglong(0x7ff612340000) << 0x12340000u;
}

void TestPlayerPaths::window_handles() {
    QFETCH(qulonglong, wid);
    QTEST(qulonglong(reinterpret_cast<quintptr>(hwnd_from_wid(quintptr(wid)))), "hwnd");
    QTEST(uint(xwindow_from_wid(quintptr(wid))), "xwindow");
    // The player binds the one of this platform.
#ifdef _WIN32
    QCOMPARE(Player::window_handle(quintptr(wid)), hwnd_from_wid(quintptr(wid)));
#else
    QCOMPARE(Player::window_handle(quintptr(wid)), xwindow_from_wid(quintptr(wid)));
#endif
}

void TestPlayerPaths::libvlc_paths_data() {
    QTest::addColumn<QByteArray>("local_codec");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QByteArray>("bytes");
    // 视频 in UTF-8 is e8 a7 86 e9 a2 91; in GBK, the ANSI code page of Chinese Windows, ca d3 c6
    // b5.
    QTest::newRow("CJK on Windows, GBK code page")
        << QByteArray("GBK") << "D:/视频/a b.mp4" << true
        << QByteArray("D:\\\xe8\xa7\x86\xe9\xa2\x91\\a b.mp4");
    QTest::newRow("CJK on Windows, Western code page")
        << QByteArray("windows-1252") << "D:/视频/a.mp4" << true
        << QByteArray("D:\\\xe8\xa7\x86\xe9\xa2\x91\\a.mp4");
    QTest::newRow("UNC path on Windows") << QByteArray("windows-1252") << "//server/share/v/a.mp4"
                                         << true << QByteArray("\\\\server\\share\\v\\a.mp4");
    QTest::newRow("mixed separators on Windows") << QByteArray("windows-1252") << "D:\\videos/a.mp4"
                                                 << true << QByteArray("D:\\videos\\a.mp4");
    // Elsewhere a backslash belongs to the name.
    QTest::newRow("CJK, backslash, # and % on Linux")
        << QByteArray("UTF-8") << "/home/u/视频/a\\b #1 100%.mp4" << false
        << QByteArray("/home/u/\xe8\xa7\x86\xe9\xa2\x91/a\\b #1 100%.mp4");
    QTest::newRow("CJK on Linux, GBK locale") << QByteArray("GBK") << "/home/u/视频.mp4" << false
                                              << QByteArray("/home/u/\xe8\xa7\x86\xe9\xa2\x91.mp4");
}

void TestPlayerPaths::libvlc_paths() {
    QFETCH(QByteArray, local_codec);
    QFETCH(QString, file);
    QFETCH(bool, windows);
    QTextCodec* codec = QTextCodec::codecForName(local_codec);
    QVERIFY(codec);
    // libVLC takes UTF-8 whatever the local encoding is.
    const LocalEncoding local(codec);
    QTEST(libvlc_path(file, windows), "bytes");
}

QTEST_GUILESS_MAIN(TestPlayerPaths)
#include "tst_player_paths.moc"

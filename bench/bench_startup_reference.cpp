// The smallest program that starts like videotrim: one application object, one shown widget,
// one libVLC instance with a media player drawing into that widget. bench_startup measures
// videotrim against it.
#include <QApplication>
#include <QWidget>

#include <vlc/vlc.h>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1070, 602);
    window.setWindowTitle(QStringLiteral("bench_startup_reference"));
    window.show();
    libvlc_instance_t* instance = libvlc_new(0, nullptr);
    libvlc_media_player_t* player = instance ? libvlc_media_player_new(instance) : nullptr;
    if (player)
        libvlc_media_player_set_xwindow(player, static_cast<uint32_t>(window.winId()));
    const int status = app.exec();
    if (player)
        libvlc_media_player_release(player);
    if (instance)
        libvlc_release(instance);
    return status;
}

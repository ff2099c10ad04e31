// The floor for bench_cpu: the least a Qt program can do to show a video with libVLC. A window
// with one child widget of the video surface's size, and libVLC drawing the file into it.
//
// bench_cpu_floor VIDEO X Y WIDTH HEIGHT WINDOW_WIDTH WINDOW_HEIGHT
// Prints "playing" once playback has been asked for, pauses on a line "pause" on its standard
// input, and runs until killed.
#include <QApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

#include <vlc/vlc.h>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 8) {
        std::fprintf(stderr, "usage: %s VIDEO X Y WIDTH HEIGHT WINDOW_WIDTH WINDOW_HEIGHT\n",
                     argv[0]);
        return 2;
    }
    const QString video = args.at(1);
    const int x = args.at(2).toInt();
    const int y = args.at(3).toInt();
    const int width = args.at(4).toInt();
    const int height = args.at(5).toInt();

    QWidget window;
    window.setWindowTitle(QStringLiteral("bench_cpu_floor"));
    window.resize(args.at(6).toInt(), args.at(7).toInt());
    auto* screen = new QWidget(&window);
    screen->setGeometry(x, y, width, height);
    screen->setStyleSheet(QStringLiteral("background-color: rgb(3, 3, 3);"));
    window.show();
    screen->setEnabled(false);

    libvlc_instance_t* instance = libvlc_new(0, nullptr);
    if (!instance)
        return 1;
    libvlc_media_player_t* player = libvlc_media_player_new(instance);
    libvlc_media_player_set_xwindow(player, static_cast<uint32_t>(screen->winId()));
    libvlc_media_t* media = libvlc_media_new_path(instance, QFile::encodeName(video).constData());
    libvlc_media_player_set_media(player, media);
    libvlc_media_release(media);
    libvlc_media_player_play(player);
    std::printf("playing\n");
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            return;
        }
        if (QByteArray(buffer, int(got)).contains("pause"))
            libvlc_media_player_set_pause(player, 1);
    });

    const int status = app.exec();
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
    libvlc_release(instance);
    return status;
}

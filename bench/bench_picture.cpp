// Key to the right picture, paused, on 1080p H.264 with B-frames in MP4 and in MPEG-TS: from
// the key press to the moment the video surface shows the frame the position label names.
// Reference, in the same run: a plain paused seek of a bare libVLC player in a widget of the
// same size, until its own picture shows the frame sought (or 2 s pass: not drawn).
//
//     xvfb-run -a -s '-screen 0 2560x1440x24' build/bench/bench_picture
#include "benchkit.h"

#include "logic/frame_step.h"
#include "window/main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRounds = 12;
constexpr int kLimitMs = 2000;
constexpr FrameRate kRate{25, 1};

// 1080p at 25 frames a second, a keyframe every 2 s, 3 B-frames: the upper half shows the
// frame's number as ten stripes (lowest bit left, white for 1), the lower half a moving test
// picture, so that decoding costs what real video costs.
QString make_numbered(const QString& path) {
    const QString graph =
        QStringLiteral("testsrc2=size=1920x1080:rate=25:duration=20[picture];"
                       "color=c=gray:size=40x30:rate=25:duration=20,format=yuv420p,"
                       "geq=lum='if(mod(floor(N/pow(2,floor(X*10/W))),2),235,16)':cb=128:cr=128,"
                       "scale=1920:540:flags=neighbor[stripes];[picture][stripes]overlay=0:0");
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin",
                                            "-loglevel",
                                            "error",
                                            "-y",
                                            "-filter_complex",
                                            graph,
                                            "-c:v",
                                            "libx264",
                                            "-preset",
                                            "veryfast",
                                            "-bf",
                                            "3",
                                            "-g",
                                            "50",
                                            "-keyint_min",
                                            "50",
                                            "-sc_threshold",
                                            "0",
                                            "-pix_fmt",
                                            "yuv420p",
                                            path});
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0)
        return QString();
    return path;
}

// The number the surface shows, read from the stripes of the 16:9 picture fitted into it.
int shown_number(QWidget* surface) {
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(surface->winId()).toImage();
    if (image.isNull())
        return -1;
    double width = image.width();
    double height = width * 9 / 16;
    if (height > image.height()) {
        height = image.height();
        width = height * 16 / 9;
    }
    const double left = (image.width() - width) / 2;
    const int y = qRound((image.height() - height) / 2 + height / 4);
    int number = 0;
    for (int bit = 0; bit < 10; ++bit)
        if (qGray(image.pixel(qRound(left + (bit + 0.5) * width / 10), y)) >= 128)
            number |= 1 << bit;
    return number;
}

qint64 label_ms(const QLabel* label) {
    const QStringList parts = label->text().split(QRegularExpression(QStringLiteral("[:.]")));
    if (parts.size() != 4)
        return -1;
    return ((parts[0].toLongLong() * 60 + parts[1].toLongLong()) * 60 + parts[2].toLongLong()) *
               1000 +
           parts[3].toLongLong();
}

// Milliseconds until picture holds, polled every millisecond; -1 past the limit.
double until(const std::function<bool()>& picture) {
    QElapsedTimer timer;
    timer.start();
    while (!picture()) {
        if (timer.elapsed() > kLimitMs)
            return -1;
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    return timer.nsecsElapsed() / 1e6;
}

struct Figures {
    std::vector<double> times;
    int missed = 0;
    void add(double ms) {
        if (ms < 0)
            ++missed;
        else
            times.push_back(ms);
    }
    QString text() {
        if (times.empty())
            return QStringLiteral("never drawn in %1 tries").arg(missed);
        std::sort(times.begin(), times.end());
        return QStringLiteral("median %1 ms, max %2 ms%3")
            .arg(times[times.size() / 2], 0, 'f', 1)
            .arg(times.back(), 0, 'f', 1)
            .arg(missed ? QStringLiteral(", %1 of %2 never drawn")
                              .arg(missed)
                              .arg(missed + int(times.size()))
                        : QString());
    }
};

// Plays until the surface shows the video's frames, then pauses.
bool paused_playing(Player& player, const std::function<qint64()>& length, QWidget* surface) {
    if (!benchkit::wait_for(
            [&] {
                const int shown = shown_number(surface);
                return player.get_state() == 1 && length() > 0 && shown > 10 && shown < 500;
            },
            20000))
        return false;
    player.pause();
    return benchkit::wait_for([&] { return player.get_state() == 0; }, 5000);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    if (qEnvironmentVariableIsSet("BENCH_KEEP"))
        work.setAutoRemove(false);
    const QStringList sources{make_numbered(work.filePath(QStringLiteral("hd.mp4"))),
                              make_numbered(work.filePath(QStringLiteral("hd.ts")))};
    if (sources.contains(QString())) {
        std::fprintf(stderr, "ffmpeg could not make the test videos\n");
        return 1;
    }
    MainWindow window;
    benchkit::wait_for([&] { return window.windowHandle() && window.windowHandle()->isExposed(); },
                       10000);
    // The reference: a bare player drawing into a widget of the surface's size.
    QWidget bare_window;
    bare_window.resize(window.widget_screen->size());
    bare_window.move(window.geometry().right() + 20, window.y());
    auto* bare_surface = new QWidget(&bare_window);
    bare_surface->setGeometry(QRect(QPoint(0, 0), window.widget_screen->size()));
    bare_surface->setStyleSheet(QStringLiteral("background-color: rgb(3, 3, 3);"));
    bare_window.show();
    bare_surface->setEnabled(false);
    QWidget& bare = *bare_surface;
    Player reference;
    reference.set_window(Player::window_handle(bare.winId()));

    for (const QString& source : sources) {
        window.add_videos({source});
        if (!paused_playing(
                *window.mPlayer, [&] { return window.length; }, window.widget_screen)) {
            std::fprintf(stderr, "%s does not play\n", qPrintable(source));
            return 1;
        }
        window.btn_play->setText(QStringLiteral("播放"));
        reference.play(source);
        if (!paused_playing(
                reference, [&] { return reference.get_length(); }, &bare)) {
            std::fprintf(stderr, "%s does not play in the bare player\n", qPrintable(source));
            return 1;
        }
        const auto right_picture = [&] {
            return shown_number(window.widget_screen) ==
                   frame_at(label_ms(window.label_current), kRate);
        };
        Figures step, back, jump, right, plain, plain_drawn;
        for (int round = 0; round < kRounds; ++round) {
            // Between keyframes, another stretch each round.
            const qint64 from = 1000 + round * 900 + 520;
            window.slider_progress_change(double(from) / double(window.length) * 100000.0);
            if (until(right_picture) < 0) {
                std::fprintf(stderr, "the picture at %lld ms does not show (%d shows, label %s)\n",
                             static_cast<long long>(from), shown_number(window.widget_screen),
                             qPrintable(window.label_current->text()));
                return 1;
            }
            window.activateWindow();
            window.setFocus();
            const auto key = [&](Qt::Key pressed, Figures& figures) {
                const QString before = window.label_current->text();
                QElapsedTimer timer;
                timer.start();
                QTest::keyClick(&window, pressed);
                const double ms = until(
                    [&] { return window.label_current->text() != before && right_picture(); });
                figures.add(ms < 0 ? -1 : timer.nsecsElapsed() / 1e6);
            };
            key(Qt::Key_Period, step);
            key(Qt::Key_Comma, back);
            key(Qt::Key_Comma, back);
            key(Qt::Key_BracketRight, jump);
            key(Qt::Key_Right, right);

            const qint64 target = frame_step_target(from + 700, kRate, 0);
            const int before = shown_number(&bare);
            QElapsedTimer timer;
            timer.start();
            reference.set_time(target);
            const double drawn = until([&] { return shown_number(&bare) != before; });
            plain_drawn.add(drawn);
            const double ms = until([&] { return shown_number(&bare) == frame_at(target, kRate); });
            plain.add(ms < 0 ? -1 : timer.nsecsElapsed() / 1e6);
            // The bare player's decoding done before the next round's keys.
            QTest::qWait(300);
            if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
                std::printf("reference at %lld: frame %lld wanted, %d shows\n",
                            static_cast<long long>(target),
                            static_cast<long long>(frame_at(target, kRate)), shown_number(&bare));
        }
        std::printf("%s, 1080p H.264, 3 B-frames, keyframe every 2 s, %d rounds:\n",
                    qPrintable(QFileInfo(source).suffix()), kRounds);
        std::printf("  .      %s\n", qPrintable(step.text()));
        std::printf("  ,      %s\n", qPrintable(back.text()));
        std::printf("  ]      %s\n", qPrintable(jump.text()));
        std::printf("  Right  %s\n", qPrintable(right.text()));
        std::printf("  reference, plain paused seek of a bare libVLC player, to a picture of any "
                    "frame: %s\n",
                    qPrintable(plain_drawn.text()));
        std::printf("  reference, the same, to the picture of the frame sought: %s\n",
                    qPrintable(plain.text()));
        std::fflush(stdout);
    }
    window.wait_for_threads();
    return 0;
}

// The new keys on a 1080p H.264 video: how soon the position display shows where a frame step
// (.) or a keyframe jump (]) went, against a plain seek by the Right arrow in the same window;
// and how soon Esc ends an export batch during a 1080p h264 re-encode, against a bare ffmpeg
// run with the same arguments and killed at the same point.
//
// Run on an X display: xvfb-run -a build/bench/bench_keys
#include "benchkit.h"
#include "logic/cut/ffmpeg_command.h"
#include "window/main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRounds = 20;
constexpr int kStopRounds = 5;

double median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double maximum(const std::vector<double>& values) {
    return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

// Milliseconds from the key to the moment label_current shows another time (-1: never).
double key_to_display(MainWindow& window, Qt::Key key) {
    const QString before = window.label_current->text();
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(&window, key);
    // Finer than benchkit::wait_for: a posted answer is taken within a tenth of a millisecond.
    while (window.label_current->text() == before) {
        if (timer.elapsed() > 5000)
            return -1;
        QCoreApplication::processEvents();
        QThread::usleep(100);
    }
    return timer.nsecsElapsed() / 1e6;
}

// Paused at ms, the picture given time to settle.
bool paused_at(MainWindow& window, qint64 ms) {
    window.mPlayer->set_time(ms);
    if (!benchkit::wait_for([&] { return window.mPlayer->get_time() == ms; }, 5000))
        return false;
    window.slider_progress_change();
    QTest::qWait(150);
    return true;
}

// From the first progress text to the end text, in ms, for one batch of one long clip.
double window_stop(MainWindow& window) {
    QElapsedTimer timer;
    bool pressed = false;
    bool ended = false;
    const auto connection =
        QObject::connect(&window, &MainWindow::status_shown, [&](const QString& text) {
            if (!pressed && text.startsWith("第1段:")) {
                pressed = true;
                timer.start();
                QTest::keyClick(&window, Qt::Key_Escape);
            } else if (text.startsWith("已停止")) {
                ended = true;
            }
        });
    QTest::mouseClick(window.btn_start_edit, Qt::LeftButton);
    const bool done = benchkit::wait_for([&] { return ended; }, 120000);
    const double ms = timer.nsecsElapsed() / 1e6;
    QObject::disconnect(connection);
    benchkit::wait_for([&] { return window.btn_start_edit->isEnabled(); }, 10000);
    return done && pressed ? ms : -1;
}

// The same ffmpeg run from a bare QProcess, killed at its first progress line.
double bare_kill(const QStringList& arguments) {
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    QByteArray seen;
    while (ffmpeg.waitForReadyRead(-1)) {
        seen += ffmpeg.readAll();
        if (seen.contains("time=") && seen.contains("bitrate="))
            break;
    }
    QElapsedTimer timer;
    timer.start();
    ffmpeg.kill();
    ffmpeg.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    benchkit::TestVideo hd;
    hd.size = QStringLiteral("1920x1080");
    hd.seconds = 120;
    const QString source = benchkit::make_video(work.filePath(QStringLiteral("hd.mp4")), hd);
    if (source.isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the test video\n");
        return 1;
    }

    MainWindow window;
    benchkit::wait_for([&] { return window.windowHandle() && window.windowHandle()->isExposed(); },
                       10000);
    window.add_videos({source});
    if (!benchkit::wait_for([&] { return window.mPlayer->get_state() == 1 && window.length > 0; },
                            20000)) {
        std::fprintf(stderr, "the video does not play\n");
        return 1;
    }
    QTest::mouseClick(window.btn_play, Qt::LeftButton);
    benchkit::wait_for([&] { return window.mPlayer->get_state() == 0; }, 5000);
    window.activateWindow();
    window.setFocus();

    // Alternating, each from a time inside a keyframe stretch, never the same twice: the
    // first ] of a stretch may need ffprobe, later ones find it known.
    std::vector<double> seek, step, jump;
    double first_jump = -1;
    for (int round = 0; round < kRounds; ++round) {
        const qint64 from = 1000 + round * 1000 + 520;
        if (!paused_at(window, from))
            return 1;
        seek.push_back(key_to_display(window, Qt::Key_Right));
        if (!paused_at(window, from))
            return 1;
        step.push_back(key_to_display(window, Qt::Key_Period));
        if (!paused_at(window, from))
            return 1;
        const double ms = key_to_display(window, Qt::Key_BracketRight);
        if (round == 0)
            first_jump = ms;
        else
            jump.push_back(ms);
    }
    // Stretches never read before, paused there by the play/pause toggle as a user does, the
    // key pressed at once (the keyframes are still being read) or 0.4 s later.
    auto after_pause = [&](qint64 ms, int wait_ms) {
        if (!paused_at(window, ms))
            return -1.0;
        QTest::mouseClick(window.btn_play, Qt::LeftButton);
        benchkit::wait_for([&] { return window.mPlayer->get_state() == 1; }, 5000);
        QTest::qWait(200);
        QTest::mouseClick(window.btn_play, Qt::LeftButton);
        window.setFocus();
        if (wait_ms > 0)
            QTest::qWait(wait_ms);
        return key_to_display(window, Qt::Key_BracketLeft);
    };
    const double at_once = after_pause(80520, 0);
    const double later = after_pause(115520, 400);
    std::printf("position display after the key, paused 1080p H.264, %d rounds:\n", kRounds);
    std::printf("  Right (plain seek, reference): median %.2f ms, max %.2f ms\n", median(seek),
                maximum(seek));
    std::printf("  . (frame step):                median %.2f ms, max %.2f ms\n", median(step),
                maximum(step));
    std::printf(
        "  ] (keyframe jump):             first %.1f ms, then median %.2f ms, max %.2f ms\n",
        first_jump, median(jump), maximum(jump));
    std::printf("  [ at once after a pause, a stretch not read before: %.1f ms\n", at_once);
    std::printf("  [ 0.4 s after a pause, a stretch not read before:   %.2f ms\n", later);
    std::fflush(stdout);

    // Esc during a re-encode of the first 30 s.
    window.comboBox->setCurrentIndex(window.comboBox->findText(QStringLiteral("h264")));
    window.choose_codec();
    window.set_in_p(0);
    window.set_out_p(30000);
    const QString output = work.filePath(QStringLiteral("temp/hd-s0-e30.mp4"));
    const QStringList arguments =
        ffmpeg_arguments(ClipItem{0, 30000, source, 1}, source,
                         work.filePath(QStringLiteral("bare.mp4")), QStringLiteral("h264"));
    std::vector<double> stops, kills;
    for (int round = 0; round < kStopRounds; ++round) {
        const double ms = window_stop(window);
        if (ms < 0 || QFile::exists(output)) {
            std::fprintf(stderr, "the batch did not stop, or left its file\n");
            return 1;
        }
        stops.push_back(ms);
        kills.push_back(bare_kill(arguments));
    }
    std::printf("Esc during a 1080p h264 re-encode, %d rounds:\n", kStopRounds);
    std::printf("  window, Esc to the end text:   median %.1f ms, max %.1f ms\n", median(stops),
                maximum(stops));
    std::printf("  bare ffmpeg, kill to its exit: median %.1f ms, max %.1f ms (reference)\n",
                median(kills), maximum(kills));
    return 0;
}

// CPU time (user + system) of videotrim playing a 1080p, 30 fps video, against a floor program
// that only draws the same file with libVLC into a widget of the video surface's size; the
// two alternate, and the medians give the ratio. Then videotrim's CPU while paused.
//
// bench_cpu [--rounds N] [--play-seconds S] [--pause-seconds S]
// Needs an X server (xvfb-run) and xdotool, which drives videotrim's open dialog as a user
// would: videotrim has no command-line options.
#include "benchkit.h"
#include "logic/settings_file.h"
#include "window/main_window.h" // Ui_Form

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

struct Layout {
    QRect screen;
    QPoint open_button;
    QPoint play_button;
    QSize window;
};

// The default layout of the main window, built on a window of its own.
Layout measure_layout() {
    QWidget probe;
    Ui_Form form;
    form.setupUi(&probe);
    probe.show();
    QElapsedTimer timer;
    timer.start();
    while ((!probe.windowHandle() || !probe.windowHandle()->isExposed()) && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    Layout layout;
    layout.window = probe.size();
    layout.screen =
        QRect(form.widget_screen->mapTo(&probe, QPoint(0, 0)), form.widget_screen->size());
    layout.open_button = form.btn_open->mapTo(&probe, form.btn_open->rect().center());
    layout.play_button = form.btn_play->mapTo(&probe, form.btn_play->rect().center());
    return layout;
}

QString make_video() {
    const QString folder = QDir::tempPath() + QStringLiteral("/videotrim-bench");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/testsrc2-1920x1080-30fps-30s.mp4");
    if (QFileInfo::exists(path))
        return path;
    const QString partial = path + QStringLiteral(".part.mp4");
    benchkit::TestVideo video;
    video.size = QStringLiteral("1920x1080");
    video.fps = 30;
    video.seconds = 30;
    video.preset = QStringLiteral("veryfast");
    if (benchkit::make_video(partial, video).isEmpty())
        qFatal("ffmpeg could not make %s", qPrintable(path));
    QFile::rename(partial, path);
    return path;
}

// User plus system CPU seconds of a whole process, all threads.
double cpu_seconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        qFatal("process %lld is gone", pid);
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold blanks; the fields after it are plain.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

double cpu_over(qint64 pid, int seconds) {
    const double before = cpu_seconds(pid);
    QThread::msleep(static_cast<unsigned long>(seconds) * 1000);
    return cpu_seconds(pid) - before;
}

QString xdotool(const QStringList& args) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    if (!tool.waitForFinished(20000))
        qFatal("xdotool %s does not finish", qPrintable(args.join(' ')));
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

// The visible window of the process with exactly the given title, waited for.
QString find_window(qint64 pid, const QString& title) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        const QString found =
            xdotool({"search", "--onlyvisible", "--pid", QString::number(pid), "--name", "."});
        for (const QString& window : found.split('\n', Qt::SkipEmptyParts))
            if (xdotool({"getwindowname", window}) == title)
                return window;
        QThread::msleep(100);
    }
    qFatal("no window \"%s\"", qPrintable(title));
}

void click(const QString& window, const QPoint& pos) {
    xdotool({"mousemove", "--window", window, QString::number(pos.x()), QString::number(pos.y()),
             "click", "1"});
}

QProcessEnvironment child_environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VLC_VERBOSE"), QStringLiteral("-1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QString());
    return env;
}

constexpr int kSettle = 1500; // ms from the start of playback to the first sample

struct Run {
    double playing;
    double paused;
};

Run run_floor(const QString& video, const Layout& layout, int play_seconds, int pause_seconds) {
    QProcess floor;
    floor.setProcessEnvironment(child_environment());
    floor.setProcessChannelMode(QProcess::SeparateChannels);
    floor.setStandardErrorFile(QProcess::nullDevice());
    floor.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_cpu_floor"),
                {video, QString::number(layout.screen.x()), QString::number(layout.screen.y()),
                 QString::number(layout.screen.width()), QString::number(layout.screen.height()),
                 QString::number(layout.window.width()), QString::number(layout.window.height())});
    if (!floor.waitForStarted(10000))
        qFatal("bench_cpu_floor does not start");
    while (!floor.canReadLine())
        if (!floor.waitForReadyRead(20000))
            qFatal("bench_cpu_floor does not play");
    QThread::msleep(kSettle);
    Run run;
    run.playing = cpu_over(floor.processId(), play_seconds);
    floor.write("pause\n");
    floor.waitForBytesWritten(5000);
    QThread::msleep(1000);
    run.paused = cpu_over(floor.processId(), pause_seconds);
    floor.kill();
    floor.waitForFinished(10000);
    return run;
}

Run run_videotrim(const QString& video, const Layout& layout, int play_seconds, int pause_seconds) {
    // The open dialog starts in the folder remembered in config.ini, so a user types the name.
    QTemporaryDir work;
    const QString config = work.filePath(QStringLiteral("config.ini"));
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(config));
        file.write(settings_bytes(QFileInfo(video).absolutePath(), QString()));
    }
    const QDateTime written = QFileInfo(config).lastModified();

    QProcess program;
    program.setProcessEnvironment(child_environment());
    program.setWorkingDirectory(work.path());
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(QStringLiteral(VIDEOTRIM_BINARY), QStringList());
    if (!program.waitForStarted(10000))
        qFatal("videotrim does not start");
    const qint64 pid = program.processId();

    const QString window = find_window(pid, QStringLiteral("视频裁剪"));
    click(window, layout.open_button);
    const QString dialog = find_window(pid, QStringLiteral("打开文件"));
    xdotool({"windowfocus", "--sync", dialog});
    xdotool({"type", "--delay", "20", QFileInfo(video).fileName()});
    // Opening the file writes config.ini again, just before playback starts.
    QElapsedTimer timer;
    timer.start();
    xdotool({"key", "Return"});
    while (QFileInfo(config).lastModified() == written) {
        if (timer.elapsed() > 20000)
            qFatal("videotrim did not open the video");
        if (timer.elapsed() > 3000 && timer.elapsed() < 3200)
            xdotool({"key", "Return"});
        QThread::msleep(20);
    }
    QThread::msleep(kSettle);
    Run run;
    run.playing = cpu_over(pid, play_seconds);

    click(window, layout.play_button);
    QThread::msleep(1000);
    run.paused = cpu_over(pid, pause_seconds);
    program.kill();
    program.waitForFinished(10000);
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    int rounds = 3;
    int play_seconds = 20;
    int pause_seconds = 10;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--play-seconds"))
            play_seconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--pause-seconds"))
            pause_seconds = args[i + 1].toInt();
    }
    if (play_seconds > 25)
        qFatal("the video lasts 30 s: play at most 25 s");

    const QString video = make_video();
    const Layout layout = measure_layout();
    std::printf("video surface %dx%d at (%d,%d) in a %dx%d window; %d rounds of %d s playing, "
                "%d s paused\n",
                layout.screen.width(), layout.screen.height(), layout.screen.x(), layout.screen.y(),
                layout.window.width(), layout.window.height(), rounds, play_seconds, pause_seconds);
    std::fflush(stdout);

    std::vector<double> floor_playing, floor_paused, videotrim_playing, videotrim_paused;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which runs first, so that a drift of the machine hits both alike.
        for (int turn = 0; turn < 2; ++turn) {
            const bool floor_turn = (round + turn) % 2 == 0;
            const Run run = floor_turn ? run_floor(video, layout, play_seconds, pause_seconds)
                                       : run_videotrim(video, layout, play_seconds, pause_seconds);
            (floor_turn ? floor_playing : videotrim_playing).push_back(run.playing);
            (floor_turn ? floor_paused : videotrim_paused).push_back(run.paused);
            std::printf("round %d %-9s playing %.2f s CPU, paused %.3f s CPU\n", round + 1,
                        floor_turn ? "floor" : "videotrim", run.playing, run.paused);
            std::fflush(stdout);
        }
    }
    const double playing = median(videotrim_playing);
    const double playing_floor = median(floor_playing);
    const double paused = median(videotrim_paused);
    const double paused_floor = median(floor_paused);
    std::printf("playing %d s (medians): videotrim %.2f s CPU, floor %.2f s CPU, ratio %.3f "
                "(goal <= 1.05)\n",
                play_seconds, playing, playing_floor, playing / playing_floor);
    std::printf("paused %d s (medians): videotrim %.3f s CPU = %.2f %% of a core (goal < 0.5 %%); "
                "floor %.3f s CPU = %.2f %% of a core\n",
                pause_seconds, paused, 100.0 * paused / pause_seconds, paused_floor,
                100.0 * paused_floor / pause_seconds);
    return 0;
}

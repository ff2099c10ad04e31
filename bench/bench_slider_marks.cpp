// The keyframe ticks on the sliders, on a 2-hour low-bitrate 1080p file (a keyframe every 2 s)
// and a 10-minute 1080p H.264 file (every 10 s), both made at the first run and kept in the
// build folder. Each measure runs the same window with the slider marks on and off, alternating
// rounds, in the same invocation:
//   - the time from opening the file until the whole file's keyframes are known, against one
//     ffprobe run reading every packet flag of the file, and a libavformat read of the same
//     packet flags in this process (which would decide whether the program should read them
//     itself);
//   - the CPU the program and its children use over that time, marks on and off;
//   - the position display while the reading runs: how long a Right key takes to show the new
//     time, and how late a 10 ms timer of the window's thread fires;
//   - the repaint of each slider with all ticks and 50 clips, against the plain slider;
//   - the memory the keyframes of the file take.
//
// Run on an X display: xvfb-run -a build/bench/bench_slider_marks [rounds]
#include "benchkit.h"
#include "logic/cut/cut_check.h"
#include "window/main_window.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

double median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double maximum(const std::vector<double>& values) {
    return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

bool run_ffmpeg(const QStringList& arguments) {
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                             QStringLiteral("error"), QStringLiteral("-y")} +
                     arguments);
    return ffmpeg.waitForFinished(-1) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0;
}

QString media_folder() {
    const QString folder = QStringLiteral(VIDEOTRIM_BENCH_MEDIA);
    QDir().mkpath(folder);
    return folder;
}

// 10 minutes of the moving 1080p test picture, a keyframe every 10 s.
QString ten_minutes() {
    const QString path = media_folder() + QStringLiteral("/ten-minutes-1080p-gop10s.mp4");
    if (QFileInfo::exists(path))
        return path;
    std::printf("making 10 minutes of 1080p (once)...\n");
    std::fflush(stdout);
    benchkit::TestVideo video;
    video.size = QStringLiteral("1920x1080");
    video.seconds = 600;
    video.keyframe_interval = 250;
    const QString partial = path + QStringLiteral(".part.mp4");
    if (benchkit::make_video(partial, video).isEmpty() || !QFile::rename(partial, path))
        return QString();
    return path;
}

// 2 hours of a still 1080p picture at 25 frames a second, a keyframe every 2 s: 10 minutes
// encoded, then joined twelve times over by stream copy.
QString two_hours() {
    const QString path = media_folder() + QStringLiteral("/two-hours-1080p-low-gop2s.mp4");
    if (QFileInfo::exists(path))
        return path;
    std::printf("making 2 hours of low-bitrate 1080p (once)...\n");
    std::fflush(stdout);
    const QString piece = media_folder() + QStringLiteral("/piece-10min.mp4");
    if (!run_ffmpeg({"-f", "lavfi", "-i", "color=c=0x305070:size=1920x1080:rate=25:duration=600",
                     "-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-keyint_min", "50",
                     "-sc_threshold", "0", "-pix_fmt", "yuv420p", piece}))
        return QString();
    const QString list = media_folder() + QStringLiteral("/pieces.txt");
    QFile file(list);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    for (int i = 0; i < 12; ++i)
        file.write("file 'piece-10min.mp4'\n");
    file.close();
    const QString partial = path + QStringLiteral(".part.mp4");
    if (!run_ffmpeg({"-f", "concat", "-safe", "0", "-i", list, "-c", "copy", partial}) ||
        !QFile::rename(partial, path))
        return QString();
    return path;
}

double ms_of(const std::function<void()>& run) {
    QElapsedTimer clock;
    clock.start();
    run();
    return clock.nsecsElapsed() / 1e6;
}

// The CPU time of this process and of its ended children, in ms.
double cpu_ms() {
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

// The video packets' keyframe flags read with libavformat; the number of keyframes, or -1.
int avformat_keyframes(const QString& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return -1;
    int video = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            video = int(i);
    int keys = 0;
    AVPacket* packet = av_packet_alloc();
    while (video >= 0 && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video && (packet->flags & AV_PKT_FLAG_KEY))
            ++keys;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return keys;
}

struct Round {
    double known_ms = -1;
    double cpu_ms = 0;
    std::vector<double> key_ms;
    std::vector<double> timer_late_ms;
};

// Opens the file in a fresh window and follows it until its keyframes are all known (marks
// on) or for wall_ms (off): the CPU used, and meanwhile a Right key every 100 ms and a 10 ms
// timer's lateness.
Round open_and_follow(const QString& path, bool marks, double wall_ms) {
    Round round;
    MainWindow window;
    window.set_slider_marks_shown(marks);
    QElapsedTimer clock;
    QElapsedTimer tick_clock;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        round.timer_late_ms.push_back(std::max(0.0, tick_clock.nsecsElapsed() / 1e6 - 10));
        tick_clock.restart();
    });
    const double cpu_before = cpu_ms();
    clock.start();
    window.add_videos({path});
    benchkit::wait_for([&] { return window.length > 0; }, 20000);
    tick_clock.start();
    tick.start();
    auto all_known = [&] {
        const KeyframeSnapshot known = window.keyframes_known_of(path);
        return known.covered.size() == 1 && known.covered.front().first == kTimelineStart &&
               known.covered.front().second == kTimelineEnd;
    };
    QElapsedTimer since_key;
    since_key.start();
    while (marks ? !all_known() : clock.elapsed() < wall_ms) {
        if (clock.elapsed() > 120000)
            break;
        if (since_key.elapsed() >= 100) {
            round.key_ms.push_back(ms_of([&] { QTest::keyClick(&window, Qt::Key_Right); }));
            since_key.restart();
        }
        QCoreApplication::processEvents();
        QThread::usleep(200);
    }
    round.known_ms = clock.nsecsElapsed() / 1e6;
    tick.stop();
    round.cpu_ms = cpu_ms() - cpu_before;
    return round;
}

// Median ms of one repaint of a slider.
double repaint_ms(SliderEx* slider) {
    std::vector<double> times;
    for (int i = 0; i < 200; ++i)
        times.push_back(ms_of([&] { slider->repaint(); }));
    return median(times);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const QString ffprobe = ffprobe_program();
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    for (const QString& path : {ten_minutes(), two_hours()}) {
        if (path.isEmpty()) {
            std::fprintf(stderr, "could not make the videos\n");
            return 1;
        }
        const QString name = QFileInfo(path).fileName();
        std::printf("\n%s (%.0f MB)\n", qPrintable(name), QFileInfo(path).size() / 1e6);
        std::vector<double> probe_whole, avformat_whole, known, cpu_on, cpu_off;
        std::vector<double> key_on, key_off, late_on, late_off;
        int keys = 0;
        for (int r = 0; r < rounds; ++r) {
            probe_whole.push_back(ms_of([&] {
                QProcess process;
                process.setStandardOutputFile(QProcess::nullDevice());
                process.start(ffprobe, keyframe_probe_arguments(path, 0, -1));
                process.waitForFinished(-1);
            }));
            avformat_whole.push_back(ms_of([&] { keys = avformat_keyframes(path); }));
            const Round on = open_and_follow(path, true, 0);
            const Round off = open_and_follow(path, false, on.known_ms);
            known.push_back(on.known_ms);
            cpu_on.push_back(on.cpu_ms);
            cpu_off.push_back(off.cpu_ms);
            key_on.insert(key_on.end(), on.key_ms.begin(), on.key_ms.end());
            key_off.insert(key_off.end(), off.key_ms.begin(), off.key_ms.end());
            late_on.insert(late_on.end(), on.timer_late_ms.begin(), on.timer_late_ms.end());
            late_off.insert(late_off.end(), off.timer_late_ms.begin(), off.timer_late_ms.end());
        }
        std::printf("  whole file's keyframes known: %.0f ms after opening (one ffprobe run "
                    "reading every packet flag: %.0f ms; libavformat in this process: %.0f ms, "
                    "%d keyframes)\n",
                    median(known), median(probe_whole), median(avformat_whole), keys);
        std::printf("  CPU over that time: %.0f ms with the marks, %.0f ms without\n",
                    median(cpu_on), median(cpu_off));
        std::printf("  Right key to the display while reading: median %.2f ms, max %.2f ms "
                    "(without: %.2f, %.2f)\n",
                    median(key_on), maximum(key_on), median(key_off), maximum(key_off));
        std::printf("  10 ms timer late: median %.2f ms, max %.2f ms (without: %.2f, %.2f)\n",
                    median(late_on), maximum(late_on), median(late_off), maximum(late_off));

        // Repaint with all ticks and 50 clips, paused, against the plain sliders.
        MainWindow window;
        window.add_videos({path});
        benchkit::wait_for([&] { return window.length > 0; }, 20000);
        window.play();
        benchkit::wait_for(
            [&] {
                return window.keyframes_known_of(path).covered.size() == 1 &&
                       window.keyframes_known_of(path).covered.front().second == kTimelineEnd &&
                       window.keyframes_known_of(path).covered.front().first == kTimelineStart;
            },
            120000);
        for (int i = 0; i < 50; ++i) {
            window.set_in_p(window.length * i / 50);
            window.set_out_p(window.length * i / 50 + window.length / 120);
            window.add_item();
        }
        window.set_in_p(window.length / 3 + 1234);
        QCoreApplication::processEvents();
        const KeyframeSnapshot known_now = window.keyframes_known_of(path);
        const size_t shown = window.slider_progress->shown_ticks().size();
        const double progress_on = repaint_ms(window.slider_progress);
        const double jog_on = repaint_ms(window.slider_trim);
        window.set_slider_marks_shown(false);
        const double progress_off = repaint_ms(window.slider_progress);
        const double jog_off = repaint_ms(window.slider_trim);
        std::printf("  repaint with %zu keyframes (%zu ticks drawn) and 50 clips: progress %.3f "
                    "ms, jog %.3f ms (plain: %.3f, %.3f)\n",
                    known_now.keyframes.size(), shown, progress_on, jog_on, progress_off, jog_off);
        // The index's list, the window's copy and the sliders' shared one.
        std::printf("  memory of the keyframes: %zu keyframes, %.0f kB in three lists\n",
                    known_now.keyframes.size(),
                    3.0 * known_now.keyframes.size() * sizeof(qint64) / 1024);
    }
    return 0;
}

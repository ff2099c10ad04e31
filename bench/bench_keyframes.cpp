// Keyframe lookups on a long 1080p file (10 minutes, a keyframe every 10 s), MP4 and MPEG-TS,
// against the bare ffprobe call (ffprobe -v error FILE) in the same run: a lookup at a new place
// of a file not read before, the next keyframe after one just found (the cached case), and
// ffprobe reading every packet flag of the file for comparison. Medians of several runs.
// Usage: bench_keyframes [minutes]
#include "benchkit.h"
#include "logic/cut/cut_check.h"
#include "logic/cut/keyframes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The long file, made once and kept in the temp folder: ultrafast, a keyframe every 250 frames.
QString long_video(int minutes, const QString& container) {
    const QString folder = QDir::tempPath() + QStringLiteral("/videotrim-bench-media");
    QDir().mkpath(folder);
    const QString mp4 = folder + QStringLiteral("/long-%1min-1080p.mp4").arg(minutes);
    if (!QFileInfo::exists(mp4)) {
        const QString partial = mp4 + QStringLiteral(".part.mp4");
        std::printf("making %d minutes of 1080p (once)...\n", minutes);
        std::fflush(stdout);
        benchkit::TestVideo video;
        video.size = QStringLiteral("1920x1080");
        video.seconds = minutes * 60;
        video.keyframe_interval = 250;
        if (benchkit::make_video(partial, video).isEmpty())
            return QString();
        QFile::rename(partial, mp4);
    }
    if (container == QLatin1String("mp4"))
        return mp4;
    const QString ts = folder + QStringLiteral("/long-%1min-1080p.ts").arg(minutes);
    if (!QFileInfo::exists(ts)) {
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                      QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), mp4,
                      QStringLiteral("-c"), QStringLiteral("copy"), ts + ".part.ts"});
        if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0)
            return QString();
        QFile::rename(ts + ".part.ts", ts);
    }
    return ts;
}

double ms_of(const std::function<void()>& run) {
    QElapsedTimer clock;
    clock.start();
    run();
    return clock.nsecsElapsed() / 1e6;
}

void run_ffprobe(const QString& ffprobe, const QStringList& arguments) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(ffprobe, arguments);
    process.waitForFinished(-1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QString ffprobe = ffprobe_program();
    if (ffprobe.isEmpty()) {
        std::fprintf(stderr, "no ffprobe\n");
        return 1;
    }
    const int rounds = 9;
    std::printf("%-6s %12s %14s %14s %14s %12s\n", "file", "bare ffprobe", "lookup (new)",
                "next (cached)", "whole file", "runs/lookup");
    for (const QString& container : {QStringLiteral("mp4"), QStringLiteral("ts")}) {
        const QString path = long_video(minutes, container);
        if (path.isEmpty()) {
            std::fprintf(stderr, "could not make the %s file\n", qPrintable(container));
            return 1;
        }
        run_ffprobe(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), path}); // warm cache
        std::vector<double> bare, fresh, next, whole;
        int runs = 0;
        const qint64 length = qint64(minutes) * 60000;
        for (int round = 0; round < rounds; ++round) {
            bare.push_back(ms_of([&] {
                run_ffprobe(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), path});
            }));
            // A place spread over the file, between keyframes; a fresh index each round, so
            // nothing is known of the file yet.
            const qint64 at = (length / (rounds + 1)) * (round + 1) + 3700;
            KeyframeIndex index(ffprobe);
            KeyframeAnswer found;
            fresh.push_back(ms_of([&] { found = index.at_or_before(path, at); }));
            runs += index.probe_runs();
            if (found.state != KeyframeAnswer::found) {
                std::fprintf(stderr, "no keyframe found at %lld ms\n", static_cast<long long>(at));
                return 1;
            }
            next.push_back(ms_of([&] { index.after(path, found.time); }));
        }
        for (int round = 0; round < 3; ++round)
            whole.push_back(
                ms_of([&] { run_ffprobe(ffprobe, keyframe_probe_arguments(path, 0, -1)); }));
        std::printf("%-6s %9.1f ms %11.1f ms %11.3f ms %11.1f ms %12.2f\n", qPrintable(container),
                    median(bare), median(fresh), median(next), median(whole),
                    double(runs) / rounds);
    }
    std::printf("(%d minutes of 1920x1080 H.264, a keyframe every 10 s; medians of %d rounds)\n",
                minutes, rounds);
    return 0;
}

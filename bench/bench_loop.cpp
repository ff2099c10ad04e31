// Loop accuracy: how far past a clip's out mark playback gets before the loop watcher sends it
// back, over many jumps on a generated video. The reference is a poller in this program that
// reads the player every 2 ms and seeks back as soon as the out mark is passed: what remains
// there is the player's own time step and seek latency.
//
// Run on an X display: xvfb-run -a bench/bench_loop [jumps]
#include "benchkit.h"
#include "window/main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr qint64 kIn = 2000;
constexpr qint64 kOut = 3000;
// Tolerance 100 ms + one 100 ms poll + the player's ~250 ms time step.
constexpr qint64 kBound = 450;
constexpr int kRounds = 5;

QString make_video(const QString& folder) {
    return benchkit::make_video(folder + QStringLiteral("/loop.mp4"));
}

// Samples the player every 2 ms until `jumps` jumps back into the clip were seen; returns for
// each jump the highest reading past the out mark before it. With own_poller the benchmark
// itself seeks back as soon as a reading passes the out mark.
std::vector<qint64> measure(MainWindow& window, int jumps, bool own_poller) {
    std::vector<qint64> overshoots;
    Player& player = *window.mPlayer;
    // Start inside the clip, away from any jump.
    if (!benchkit::wait_for(
            [&] { return player.get_time() >= kIn && player.get_time() < kOut - 200; }, 10000))
        return overshoots;
    qint64 previous = player.get_time();
    qint64 highest = previous;
    QElapsedTimer timer;
    timer.start();
    while (static_cast<int>(overshoots.size()) < jumps && timer.elapsed() < 600000) {
        QCoreApplication::processEvents();
        const qint64 t = player.get_time();
        if (t < previous - 500) {
            overshoots.push_back(highest - kOut);
            highest = t;
        }
        highest = std::max(highest, t);
        if (own_poller && t > kOut)
            player.set_time(kIn);
        previous = t;
        QThread::msleep(2);
    }
    return overshoots;
}

struct Summary {
    qint64 median = 0;
    qint64 p90 = 0;
    qint64 max = 0;
    int over_bound = 0;
};

Summary summarize(std::vector<qint64> values) {
    Summary s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.median = values[values.size() / 2];
    s.p90 = values[std::min(values.size() - 1, values.size() * 9 / 10)];
    s.max = values.back();
    s.over_bound = static_cast<int>(
        std::count_if(values.begin(), values.end(), [](qint64 v) { return v > kBound; }));
    return s;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const int jumps = argc > 1 ? std::max(kRounds, std::atoi(argv[1])) : 50;
    const int per_round = (jumps + kRounds - 1) / kRounds;

    QTemporaryDir work;
    const QString previous_dir = QDir::currentPath();
    QDir::setCurrent(work.path());
    const QString video = make_video(work.path());
    if (video.isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the test video\n");
        return 1;
    }

    int status = 0;
    {
        MainWindow window;
        benchkit::wait_for(
            [&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10000);
        window.play_file = video;
        window.mPlayer->play(video);
        if (!benchkit::wait_for([&] { return window.mPlayer->get_state() == 1; }, 10000)) {
            std::fprintf(stderr, "the video does not play\n");
            return 1;
        }
        window.set_in_p(kIn);
        window.set_out_p(kOut);
        window.add_item();
        window.ilistwidget->setCurrentRow(0);

        std::vector<qint64> watcher, reference;
        // Alternated rounds, so that drifts of the machine's load hit both alike.
        for (int round = 0; round < kRounds; ++round) {
            window.choose_item();
            const std::vector<qint64> w = measure(window, per_round, false);
            watcher.insert(watcher.end(), w.begin(), w.end());

            window.loop = false;
            benchkit::wait_for([&] { return window.watcher_count() == 0; }, 5000);
            window.mPlayer->set_time(kIn);
            const std::vector<qint64> r = measure(window, per_round, true);
            reference.insert(reference.end(), r.begin(), r.end());
        }

        const Summary w = summarize(watcher);
        const Summary r = summarize(reference);
        std::printf("loop accuracy: clip %lld-%lld ms, overshoot past the out mark before each "
                    "jump (ms), %d rounds alternated\n",
                    static_cast<long long>(kIn), static_cast<long long>(kOut), kRounds);
        std::printf("%-30s %6s %7s %5s %5s %12s\n", "", "jumps", "median", "p90", "max",
                    "over 450 ms");
        std::printf("%-30s %6zu %7lld %5lld %5lld %12d\n", "loop watcher (100 ms poll)",
                    watcher.size(), static_cast<long long>(w.median), static_cast<long long>(w.p90),
                    static_cast<long long>(w.max), w.over_bound);
        std::printf("%-30s %6zu %7lld %5lld %5lld %12d\n", "reference (2 ms, no tolerance)",
                    reference.size(), static_cast<long long>(r.median),
                    static_cast<long long>(r.p90), static_cast<long long>(r.max), r.over_bound);
        std::printf("design bound: %lld ms; loop watcher max %s\n", static_cast<long long>(kBound),
                    w.max <= kBound ? "within" : "OVER");
        if (static_cast<int>(watcher.size()) < jumps || static_cast<int>(reference.size()) < jumps)
            status = 1;
    }
    QDir::setCurrent(previous_dir);
    return status;
}

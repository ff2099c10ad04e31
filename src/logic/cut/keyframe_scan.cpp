#include "logic/cut/keyframe_scan.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// The first piece is short, so that the keyframes near the time come at once; later ones grow
// fast, since every ffprobe run costs its start (about 0.1 s) besides the reading.
constexpr qint64 kFirstPieceMs = 30000;
constexpr int kPieceGrowth = 4;
constexpr qint64 kLargestPieceMs = 64 * 60000;
// A piece read backwards runs on past the known stretch, so that the two meet: the read's end
// counts from the first packet ffprobe reads, which may be up to a GOP before its start.
constexpr qint64 kBackwardOverlapMs = 20000;

} // namespace

std::optional<KeyframeGap> next_keyframe_gap(const KeyframeSnapshot& known, qint64 centre_ms) {
    centre_ms = std::max<qint64>(0, centre_ms);
    const auto around =
        std::find_if(known.covered.begin(), known.covered.end(), [centre_ms](const auto& s) {
            return s.first <= centre_ms && centre_ms <= s.second;
        });
    if (around == known.covered.end())
        return KeyframeGap{centre_ms, true};
    const bool open_after = around->second != kTimelineEnd;
    const bool open_before = around->first != kTimelineStart;
    if (!open_after && !open_before)
        return std::nullopt;
    if (open_after && (!open_before || around->second - centre_ms <= centre_ms - around->first))
        return KeyframeGap{around->second + 1, true};
    return KeyframeGap{std::max<qint64>(0, around->first - 1), false};
}

KeyframeScan::KeyframeScan(std::shared_ptr<KeyframeIndex> index) : index(std::move(index)) {}

KeyframeScan::~KeyframeScan() {
    for (auto& run : runs)
        run->cancel = true;
    for (auto& run : runs)
        run->thread.join();
}

void KeyframeScan::start(const QString& file, qint64 centre_ms, Progress progress) {
    stop();
    reap();
    scanned_file = file;
    scanned_centre = centre_ms;
    auto run = std::make_unique<Run>();
    Run& started = *run;
    started.thread =
        std::thread([keys = index, file, centre_ms, &started, progress = std::move(progress)] {
            scan(*keys, file, centre_ms, started, progress);
            started.finished = true;
        });
    runs.push_back(std::move(run));
}

void KeyframeScan::stop() {
    for (auto& run : runs)
        run->cancel = true;
}

bool KeyframeScan::reading() const {
    return !runs.empty() && !runs.back()->cancel && !runs.back()->finished;
}

int KeyframeScan::threads_running() const {
    return static_cast<int>(
        std::count_if(runs.begin(), runs.end(), [](const auto& run) { return !run->finished; }));
}

void KeyframeScan::reap() {
    for (auto it = runs.begin(); it != runs.end();) {
        if ((*it)->finished) {
            (*it)->thread.join();
            it = runs.erase(it);
        } else {
            ++it;
        }
    }
}

void KeyframeScan::scan(KeyframeIndex& index, const QString& file, qint64 centre_ms, Run& run,
                        const Progress& progress) {
    qint64 piece = kFirstPieceMs;
    std::optional<qint64> last_time;
    int tries = 0;
    while (!run.cancel) {
        // Only a file can be read piece by piece; from a named pipe or a device each read
        // would take the bytes the player or ffmpeg is waiting for.
        if (!QFileInfo(file).isFile())
            break;
        const std::optional<KeyframeGap> gap = next_keyframe_gap(index.snapshot(file), centre_ms);
        if (!gap)
            break;
        // A read that left its gap open (a seek in MPEG-TS lands after the time asked for) is
        // tried once from further back, then the whole file is read at once.
        tries = last_time == gap->time ? tries + 1 : 0;
        last_time = gap->time;
        if (tries > 2)
            break;
        std::optional<KeyframeRead> read;
        if (tries == 2) {
            read = index.read_piece(file, 0, -1, &run.cancel);
        } else if (gap->after) {
            const qint64 from = std::max<qint64>(0, gap->time - tries * kBackwardOverlapMs);
            read = index.read_piece(file, from, gap->time - from + piece, &run.cancel);
        } else {
            const qint64 from = std::max<qint64>(0, gap->time - piece - tries * piece);
            read = index.read_piece(file, from, gap->time - from + kBackwardOverlapMs, &run.cancel);
        }
        // No ffprobe, a file it cannot read, or no video: nothing more will come.
        if (!read || run.cancel)
            break;
        if (progress)
            progress(false);
        piece = std::min(piece * kPieceGrowth, kLargestPieceMs);
    }
    if (!run.cancel && progress)
        progress(true);
}

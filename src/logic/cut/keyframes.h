// The keyframes of a source video: read with ffprobe from the packet flags around the time
// asked for, never the whole file at once, and kept per file. Times are whole milliseconds
// on the timeline of ffmpeg's -ss and of the player, which starts at 0 for a file (a packet's
// time less the file's start time: an MPEG-TS file may start at 1.4 s).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// How long one ffprobe run may take before it is killed and the keyframes count as unknown.
constexpr int kKeyframeProbeTimeoutMs = 10000;

// ffprobe's arguments for the times and flags of the video packets of path, read from_ms
// into the file (from its first packet when from_ms <= 0) for span_ms, and the file's start
// time and length, as CSV.
QStringList keyframe_probe_arguments(const QString& path, qint64 from_ms, qint64 span_ms);

// What one ffprobe read found: the keyframes' times, sorted, and the stretch of the timeline
// in which it saw every keyframe there is (from the first keyframe it read, or the file's
// start; to the latest packet time it read, or the file's end).
struct KeyframeRead {
    std::vector<qint64> keyframes;
    qint64 covered_from = 0;
    qint64 covered_to = 0;
    // The shortest time from one frame to the next, in microseconds; 0 when not seen.
    qint64 frame_us = 0;
};
constexpr qint64 kTimelineStart = std::numeric_limits<qint64>::min();
constexpr qint64 kTimelineEnd = std::numeric_limits<qint64>::max();
// Reads the output of keyframe_probe_arguments(path, from_ms, span_ms). Nothing when ffprobe
// failed (exit_code), found no video packets, or a keyframe carries no presentation time.
std::optional<KeyframeRead> parse_keyframe_read(const QByteArray& csv, int exit_code,
                                                qint64 from_ms, qint64 span_ms);

enum class KeyframeQuery {
    before,       // the last keyframe earlier than the time
    at_or_before, // the last keyframe at the time or earlier: where a stream copy starts
    after,        // the first keyframe later than the time
};
struct KeyframeAnswer {
    enum State {
        found,   // time is the keyframe's
        none,    // the file has no such keyframe (before its first, after its last)
        unknown, // no ffprobe, it timed out, or it could not read the file
    };
    State state = unknown;
    qint64 time = -1;
    bool operator==(const KeyframeAnswer& other) const {
        return state == other.state && (state != found || time == other.time);
    }
};

// What is known of a file's keyframes: the keyframes read so far, sorted and unique, and the
// stretches of the timeline in which every keyframe is among them (sorted, apart).
struct KeyframeSnapshot {
    std::vector<qint64> keyframes;
    std::vector<std::pair<qint64, qint64>> covered;
    qint64 frame_us = 0; // as KeyframeRead's, the shortest seen
};

// The keyframes of every file asked about, read as needed and kept. Thread-safe; lookups
// block on ffprobe (each run killed after timeout_ms), so they belong on a worker thread,
// never on the GUI thread. A file that changed on disk (size or modification time) is read
// anew.
class KeyframeIndex {
  public:
    // ffprobe's path; an empty one leaves every keyframe unknown.
    explicit KeyframeIndex(const QString& ffprobe, int timeout_ms = kKeyframeProbeTimeoutMs);
    KeyframeIndex(const KeyframeIndex&) = delete;
    KeyframeIndex& operator=(const KeyframeIndex&) = delete;

    // cancel, when given and set meanwhile, kills a running ffprobe and answers unknown.
    KeyframeAnswer lookup(const QString& file, qint64 time_ms, KeyframeQuery query,
                          const std::atomic<bool>* cancel = nullptr);
    KeyframeAnswer before(const QString& file, qint64 time_ms) {
        return lookup(file, time_ms, KeyframeQuery::before);
    }
    KeyframeAnswer at_or_before(const QString& file, qint64 time_ms) {
        return lookup(file, time_ms, KeyframeQuery::at_or_before);
    }
    KeyframeAnswer after(const QString& file, qint64 time_ms) {
        return lookup(file, time_ms, KeyframeQuery::after);
    }
    // The answer from what has been read already, never running ffprobe: nothing when a read
    // would be needed.
    std::optional<KeyframeAnswer> known(const QString& file, qint64 time_ms, KeyframeQuery query);
    // How long a frame of the file lasts, rounded up to the millisecond, from what has been
    // read already; nothing before a read.
    std::optional<qint64> frame_ms(const QString& file);
    // Reads the keyframes of one piece of the file (as keyframe_probe_arguments) into what is
    // known, and returns what that read found; nothing when it failed or was cancelled.
    std::optional<KeyframeRead> read_piece(const QString& file, qint64 from_ms, qint64 span_ms,
                                           const std::atomic<bool>* cancel = nullptr);
    // What is known of the file's keyframes now, without reading anything.
    KeyframeSnapshot snapshot(const QString& file);
    // The answer from what is known, or nothing when a read is needed first.
    static std::optional<KeyframeAnswer> answer(const KeyframeSnapshot& known, qint64 time_ms,
                                                KeyframeQuery query);
    // ffprobe runs so far, for tests and benchmarks.
    int probe_runs() const { return runs.load(); }

  private:
    struct Known : KeyframeSnapshot {
        QString stamp; // size and modification time the reads were made at
    };
    // The file's index key and its stamp; nothing for a file that is not there.
    static std::optional<std::pair<QString, QString>> key_and_stamp(const QString& file);
    // The file's entry, emptied when the file changed since. Under the mutex.
    Known& known_at(const QString& key, const QString& stamp);
    static void add(Known& known, const KeyframeRead& read);
    std::optional<KeyframeRead> probe(const QString& file, qint64 from_ms, qint64 span_ms,
                                      const std::atomic<bool>* cancel);

    const QString ffprobe;
    const int timeout_ms;
    std::atomic<int> runs{0};
    std::mutex mutex;
    std::map<QString, Known> files;
};

// Lookups of a KeyframeIndex for the GUI thread: queued, run one by one on a thread of the
// service's own, their answers handed to a callback on that thread (the window posts them on
// to itself). The destructor kills a running ffprobe, drops what is queued and joins.
class KeyframeService {
  public:
    using Done = std::function<void(const KeyframeAnswer&)>;
    explicit KeyframeService(std::shared_ptr<KeyframeIndex> index);
    ~KeyframeService();
    KeyframeService(const KeyframeService&) = delete;
    KeyframeService& operator=(const KeyframeService&) = delete;

    void request(const QString& file, qint64 time_ms, KeyframeQuery query, Done done);
    KeyframeIndex& index() { return *keys; }

  private:
    struct Request {
        QString file;
        qint64 time_ms = 0;
        KeyframeQuery query = KeyframeQuery::at_or_before;
        Done done;
    };
    void serve();

    std::shared_ptr<KeyframeIndex> keys;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Request> queue;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

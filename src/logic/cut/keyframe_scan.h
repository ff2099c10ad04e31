// Reads every keyframe of a video into a KeyframeIndex on a worker thread: in pieces, the
// stretch nearest to a time first and then outward, so that the keyframes around the place
// the user looks at are known first. The sliders draw what has been read.
#pragma once

#include "logic/cut/keyframes.h"

#include <QString>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <thread>

// The next stretch a scan around centre_ms reads, given what is known: the first time not yet
// covered after the stretch around the centre, or the last one before it, whichever is nearer
// (after when neither is). Nothing once the whole timeline is covered.
struct KeyframeGap {
    qint64 time = 0;
    bool after = true;
};
std::optional<KeyframeGap> next_keyframe_gap(const KeyframeSnapshot& known, qint64 centre_ms);

class KeyframeScan {
  public:
    // Runs on the scan's thread after every piece read (finished false) and once at the end
    // (finished true: all is known, or the file cannot be read); never after a stop.
    using Progress = std::function<void(bool finished)>;

    explicit KeyframeScan(std::shared_ptr<KeyframeIndex> index);
    // Stops the scans and waits for them: a running ffprobe is killed.
    ~KeyframeScan();
    KeyframeScan(const KeyframeScan&) = delete;
    KeyframeScan& operator=(const KeyframeScan&) = delete;

    // Stops the running scan, without waiting for it, and scans file from centre_ms outward.
    void start(const QString& file, qint64 centre_ms, Progress progress);
    // Asks the running scan to end (its ffprobe is killed); never waits.
    void stop();
    // The file and the centre of the latest scan started, and whether it is still reading.
    QString file() const { return scanned_file; }
    qint64 centre() const { return scanned_centre; }
    bool reading() const;
    // Scan threads not yet ended, stopped ones included.
    int threads_running() const;

  private:
    struct Run {
        std::atomic<bool> cancel{false};
        std::atomic<bool> finished{false};
        std::thread thread;
    };
    static void scan(KeyframeIndex& index, const QString& file, qint64 centre_ms, Run& run,
                     const Progress& progress);
    // Joins the scans that have ended.
    void reap();

    std::shared_ptr<KeyframeIndex> index;
    // Touched only by the thread that owns the scan (the GUI thread).
    std::list<std::unique_ptr<Run>> runs;
    QString scanned_file;
    qint64 scanned_centre = 0;
};

// How the checks of a batch run ffprobe: each run within a time limit, ended at once when the
// window closes, and the rest of the batch judged without ffprobe once one run has stalled.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QtGlobal>

#include <atomic>

// How long one ffprobe run may take before the cut counts as unchecked, in milliseconds: a
// read of the streams takes 0.1 s, for 600 MB as for 2 MB, and at most 0.26 s on a core it
// shares; reading every packet reads the whole file, so that limit grows with its size.
constexpr int kProbeLimitMs = 5000;
int packet_count_limit_ms(qint64 file_size);

// The most an ffprobe answer may print, in bytes; past it the run counts as failed. The streams
// as JSON take a few kB; a cut's packet times about 40 bytes a frame, 17 MB for two hours at
// 60 frames a second.
constexpr int kProbeAnswerLimit = 4 * 1024 * 1024;
constexpr int kPacketListLimit = 64 * 1024 * 1024;
// How long a probe may still run once the batch has been stopped, in milliseconds: its verdict
// is worth a moment, not a wait for its limit.
constexpr int kStoppedProbeGraceMs = 1000;

// What the checks of one batch share: ffprobe (empty when there is none), whether a probe has
// stalled (the rest of the batch is then judged without ffprobe, and cuts without keyframe
// lookups), the window's closing, which ends a probe at once, and the user's stop, which
// ends it soon.
struct ProbeSetup {
    QString program;
    const std::atomic<bool>* closing = nullptr;
    bool stalled = false;
    const std::atomic<bool>* stop = nullptr;
};

enum class ProbeRun { done, failed, stalled };
// Starts ffprobe with arguments, its input and errors going nowhere.
void start_probe(QProcess& process, const ProbeSetup& setup, const QStringList& arguments);
// Waits for a run started at since for at most limit_ms from then, collecting what it prints
// into output; one that outlasts it, the window's closing, or kStoppedProbeGraceMs after a
// stop, is killed, and counts as stalled (setup.stalled is set). One that prints more than
// output_limit bytes is killed and counts as failed.
ProbeRun wait_for_probe(QProcess& process, ProbeSetup& setup, const QElapsedTimer& since,
                        int limit_ms, QByteArray& output, int output_limit = kProbeAnswerLimit);

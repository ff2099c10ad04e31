// How the checks of a batch run ffprobe: each run within a time limit, ended at once when the
// window closes, and the rest of the batch judged without ffprobe once one run has stalled.
#pragma once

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

// What the checks of one batch share: ffprobe (empty when there is none), whether a probe has
// stalled (the rest of the batch is then judged without ffprobe), and the window's closing,
// which ends a probe at once.
struct ProbeSetup {
    QString program;
    const std::atomic<bool>* closing = nullptr;
    bool stalled = false;
};

enum class ProbeRun { done, failed, stalled };
// Starts ffprobe with arguments, its input and errors going nowhere.
void start_probe(QProcess& process, const ProbeSetup& setup, const QStringList& arguments);
// Waits for a run started at since for at most limit_ms from then; one that outlasts it, or
// the window's closing, is killed, and counts as stalled (setup.stalled is set).
ProbeRun wait_for_probe(QProcess& process, ProbeSetup& setup, const QElapsedTimer& since,
                        int limit_ms);

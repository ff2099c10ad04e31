#include "logic/cut/probe_run.h"

#include <QStringList>

#include <algorithm>
#include <limits>

int packet_count_limit_ms(qint64 file_size) {
    // ffprobe counts the packets of 600 MB in 0.6 s, 1.2 s on a core it shares; at 20 MB a
    // second a file read from a slow disk still fits.
    const qint64 limit = kProbeLimitMs + std::max<qint64>(file_size, 0) / (20 * 1000);
    return int(std::min<qint64>(limit, std::numeric_limits<int>::max()));
}

void start_probe(QProcess& process, const ProbeSetup& setup, const QStringList& arguments) {
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(setup.program, arguments, QIODevice::ReadOnly);
}

ProbeRun wait_for_probe(QProcess& process, ProbeSetup& setup, const QElapsedTimer& since,
                        int limit_ms, QByteArray& output, int output_limit) {
    output.clear();
    if (!process.waitForStarted(limit_ms)) {
        if (process.state() == QProcess::NotRunning)
            return ProbeRun::failed;
        process.kill();
        process.waitForFinished(1000);
        setup.stalled = true;
        return ProbeRun::stalled;
    }
    QElapsedTimer since_stop;
    auto end = [&](ProbeRun run) {
        process.kill();
        process.waitForFinished(1000);
        if (run == ProbeRun::stalled)
            setup.stalled = true;
        return run;
    };
    // In short steps, so that a closing window need not wait for the limit; what it prints is
    // taken as it comes, a pipe's worth at a time, so that no more than the bound is held.
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(20);
        output += process.readAllStandardOutput();
        if (output.size() > output_limit)
            return end(ProbeRun::failed);
        if (process.state() == QProcess::NotRunning)
            break;
        if (setup.stop && setup.stop->load() && !since_stop.isValid())
            since_stop.start();
        if (since.hasExpired(limit_ms) || (setup.closing && setup.closing->load()) ||
            (since_stop.isValid() && since_stop.hasExpired(kStoppedProbeGraceMs)))
            return end(ProbeRun::stalled);
    }
    output += process.readAllStandardOutput();
    if (output.size() > output_limit)
        return ProbeRun::failed;
    return process.exitStatus() == QProcess::NormalExit ? ProbeRun::done : ProbeRun::failed;
}

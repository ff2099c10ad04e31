// Whether a file that ffmpeg wrote with success is a real cut: ffprobe's arguments and their
// reading, the verdict, and the check of one cut that runs beside the next clip's ffmpeg.
#pragma once

#include "logic/clips.h"
#include "logic/cut/video_span.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

// ffprobe, found as ffmpeg is; empty when there is none.
QString ffprobe_program();
// ffprobe's arguments for the streams and length of a file, as JSON.
QStringList ffprobe_arguments(const QString& path);
// What ffprobe found in a file.
struct ProbeResult {
    bool readable = false; // ffprobe opened it and found at least one stream
    bool has_video = false;
    double duration = -1; // seconds; negative when unknown
};
// Reads ffprobe's JSON output; exit_code is ffprobe's.
ProbeResult parse_probe(const QByteArray& json, int exit_code = 0);
// How much shorter than the clip a real cut may be, in seconds: a cut is never shorter in the
// measured stream copies and re-encodes, so this only absorbs rounding to frames.
constexpr double kCutTolerance = 0.1;
// Why an output is not a real cut of clip, or nothing when it is. source, when given, is the
// source video as probed: without it a missing video stream is a fault, and the clip's end is
// not cut down to where the source ends.
std::optional<QString> cut_problem(const ProbeResult& output, const ClipItem& clip,
                                   const std::optional<ProbeResult>& source = std::nullopt);

// The check of one written cut. ffprobe reads the file while the next clip's ffmpeg runs, so
// the check costs the batch next to nothing; the source is probed only when the cut looks
// wrong. Without ffprobe (an empty program) the file need only exist and not be empty.
class CutCheck {
  public:
    CutCheck(const QString& ffprobe, const ClipItem& clip, const QString& input,
             const QString& output);
    CutCheck(const CutCheck&) = delete;
    CutCheck& operator=(const CutCheck&) = delete;

    // Starts ffprobe on the cut, once the next clip's ffmpeg is under way: the fork then
    // does not hold up that run's start.
    void begin();
    // Why the file is not a real cut, or an empty text.
    QString finish();

    const ClipItem clip;

  private:
    void start(QProcess& process, const QString& path);
    static ProbeResult result(QProcess& process);

    const QString ffprobe;
    const QString input;
    const QString output;
    QString early;
    bool started = false;
    QProcess probe;
    VideoSpanCheck span;
};

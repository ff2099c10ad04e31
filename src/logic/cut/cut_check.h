// Whether a file that ffmpeg wrote with success is a real cut: ffprobe's arguments and their
// reading, the verdict, and the check of one cut that runs beside the next clip's ffmpeg.
#pragma once

#include "logic/clips.h"
#include "logic/cut/probe_run.h"
#include "logic/cut/video_span.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

// ffprobe, found as ffmpeg is; empty when there is none.
QString ffprobe_program();
// ffprobe's arguments for the streams and length of a file, as JSON.
QStringList ffprobe_arguments(const QString& path);
// ffprobe's arguments for counting the first video stream's packets, with its frame rate.
QStringList ffprobe_packet_arguments(const QString& path);
// What ffprobe found in a file.
struct ProbeResult {
    bool readable = false; // ffprobe opened it and found at least one stream
    bool has_video = false;
    double duration = -1; // seconds; negative when unknown
    // The duration is none, zero or a guess from a header's bit rate (raw elementary streams,
    // AMV): the length is to be measured from the video packets.
    bool estimated = false;
    bool answered = false; // the output is the JSON object ffprobe writes
};
// Reads ffprobe's JSON output; exit_code is ffprobe's.
ProbeResult parse_probe(const QByteArray& json, int exit_code = 0);
// The length of the video from ffprobe's packet count and frame rate, in seconds; negative
// when unknown.
double parse_packet_length(const QByteArray& json, int exit_code = 0);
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
// wrong. Without ffprobe, or where it fails, stalls or is stopped, the file need only exist
// and not be empty, and note() says that the cut could not be checked.
class CutCheck {
  public:
    // out_from_first_ms: the out mark counted from the cut's first frame, when known, as
    // VideoSpanCheck takes it.
    CutCheck(ProbeSetup& setup, const ClipItem& clip, const QString& input, const QString& output,
             std::optional<qint64> out_from_first_ms = std::nullopt);
    CutCheck(const CutCheck&) = delete;
    CutCheck& operator=(const CutCheck&) = delete;

    // Starts ffprobe on the cut, once the next clip's ffmpeg is under way: the fork then
    // does not hold up that run's start.
    void begin();
    // Why the file is not a real cut, or an empty text.
    QString finish();
    // Set by finish() when ffprobe could not judge the cut: why not.
    QString note() const { return unchecked; }

    const ClipItem clip;

  private:
    // Probes path into found, its length measured from packets where ffprobe only guesses.
    ProbeRun probe(const QString& path, ProbeResult& found);
    // Sets found's length from path's video packets, where they give one.
    ProbeRun count_packets(const QString& path, ProbeResult& found);
    // The verdict, the video span's probe left as it stands.
    QString judge();
    // The video span's check, once the container's has passed.
    QString span_verdict();
    QString judged_without_probe(ProbeRun run);

    ProbeSetup& setup;
    const QString input;
    const QString output;
    QString early;
    QString unchecked;
    bool started = false;
    QProcess process;
    QElapsedTimer since_start;
    VideoSpanCheck span;
};

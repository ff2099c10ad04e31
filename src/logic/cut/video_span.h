// Whether a cut's video stream covers the marked span. A stream copy whose seek lands after
// the in mark leaves a cut whose container is long enough (the audio fills it) but whose
// video starts late: the streams' own start times tell. ffprobe reads them beside the
// container check of CutCheck.
#pragma once

#include "logic/clips.h"
#include "logic/cut/probe_run.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A video packet as ffprobe lists it: its frame's start (pts, not less the file's start time)
// and length.
struct FrameTime {
    qint64 start_us = 0;
    qint64 duration_us = 0; // 0 when the packet does not say
};
// ffprobe's arguments for the start and length of every stream of a file, and the file's
// length, as JSON; with frames_from_ms, also the packets from that time of the file's timeline
// (from its start time) to its end.
QStringList video_span_arguments(const QString& path,
                                 std::optional<qint64> frames_from_ms = std::nullopt);
// Where a file's video stream lies beside its other streams, in seconds.
struct VideoSpan {
    bool known = false;         // a video stream of a known start
    bool alone = true;          // no other stream of a known start
    double video_start = 0;     // the video stream's start
    double first_start = 0;     // the earliest start of any stream
    double video_duration = -1; // negative when the container does not say
    // How far the cut's AAC audio may start before the cut itself: the encoder's delay, which
    // MP4, MPEG-TS and their kin keep as audio ahead of the first frame (where a container
    // drops it, a video that much late still passes).
    double audio_lead = 0;
    double file_duration = -1; // the container's, negative when it does not say
    // The video packets read, sorted by their start.
    std::vector<FrameTime> frames = {};
};
// The samples ffmpeg's AAC encoder puts before the first one it was given.
constexpr double kAacEncoderDelaySamples = 1024;
// How far after the in mark a cut's video may start and still hold the mark's frame: the mark
// lies up to a millisecond after the frame's start, and the streams' times are rounded to
// their time bases.
constexpr double kFrameStartSlack = 0.002;
VideoSpan parse_video_span(const QByteArray& json, int exit_code = 0);
// Where audio is copied, the containers' own video lengths are estimates (MPEG program
// streams): the video packets' times tell the span. ffprobe's arguments for them, as CSV, and
// their reading (a span of the video alone).
QStringList video_packet_arguments(const QString& path);
VideoSpan parse_video_packets(const QByteArray& csv, int exit_code = 0);
// Why the video of a cut of clip starts after the in mark's frame, or covers less than the
// marked span (beyond kCutTolerance and kVideoTailTolerance), or nothing. audio_at_start: the
// other streams start where the cut does (the in mark, or the keyframe a seek was moved to), as
// the AAC audio of the usual arguments does; audio copied as it is may start earlier, and then
// only the video's length tells, its end being at the out mark. source, when given, excuses
// what the source's video itself lacks: a start after the in mark, an end before the out mark.
std::optional<QString> video_span_problem(const VideoSpan& cut, const ClipItem& clip,
                                          bool audio_at_start,
                                          const std::optional<VideoSpan>& source = std::nullopt);
// How much more than kCutTolerance the video of a stream copy may lack at its end: the
// B-frames shown before the out mark but stored after it are not copied. Where the cut's first
// frame is known, the out mark's frame itself is looked for as well (holds_out_frame).
constexpr double kVideoTailTolerance = 0.12;

// The out mark's frame. A copy ends where ffmpeg stops taking packets, by their decoding
// order: a cut short of the out mark may still hold frames shown after it, and lack the out
// mark's own (a B-frame), so only the frame itself tells.
// Whether one of frames is shown at out_from_first_ms, counted from the video's first frame
// (video_start, the stream's start time), to the millisecond. A frame that gives no length
// lasts until the next one read starts, and none less than the shortest step between two.
bool holds_out_frame(const std::vector<FrameTime>& frames, double video_start,
                     qint64 out_from_first_ms);
// The text of a cut that lacks the out mark's frame.
QString out_frame_missing_text();

// The check of one cut's video span, run as CutCheck runs its own: ffprobe started on the cut
// once the next clip's ffmpeg is under way (reading the packets of its last two seconds where
// the out mark's frame is looked for), the source read only when the cut looks wrong.
// Each ffprobe run has the time limit of the batch's probes, and a check that cannot run
// finds nothing (setup.stalled tells a run that did not answer in time).
class VideoSpanCheck {
  public:
    // audio_at_start as for video_span_problem; out_from_first_ms, when known, is the out
    // mark counted from the cut's first frame (the keyframe a stream copy starts from), whose
    // frame the cut must hold.
    VideoSpanCheck(ProbeSetup& setup, const QString& output, bool audio_at_start,
                   std::optional<qint64> out_from_first_ms = std::nullopt);
    VideoSpanCheck(const VideoSpanCheck&) = delete;
    VideoSpanCheck& operator=(const VideoSpanCheck&) = delete;
    void begin();
    // Why the cut's video does not cover clip, or an empty text.
    QString finish(const ClipItem& clip, const QString& input);
    // Ends a probe still running, its answer no longer wanted.
    void end();

  private:
    // The video packets' times (packets), or the streams' starts and lengths.
    std::optional<VideoSpan> result(QProcess& process, const QString& path, bool packets,
                                    const QElapsedTimer& since);
    // Why the cut lacks the out mark's frame (found: the cut's span), or nothing.
    std::optional<QString> out_frame_problem(const VideoSpan& found, const ClipItem& clip,
                                             const QString& input);
    // The source's streams, read when the cut looks wrong.
    std::optional<VideoSpan> source_span(const QString& input);

    ProbeSetup& setup;
    const QString output;
    const bool audio_at_start;
    const std::optional<qint64> out_from_first_ms;
    bool started = false;
    QProcess probe;
    QElapsedTimer since_start;
};

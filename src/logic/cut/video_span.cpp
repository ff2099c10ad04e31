#include "logic/cut/video_span.h"

#include "logic/cut/cut_check.h"
#include "logic/form_text.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

// ffprobe's "+T%": from T seconds after the file's start time (ffprobe seeks to the keyframe
// before it) to the end.
QStringList read_from(qint64 from_ms) {
    return {
        QStringLiteral("-read_intervals"),
        QStringLiteral("+%1.%2%").arg(from_ms / 1000).arg(from_ms % 1000, 3, 10, QLatin1Char('0'))};
}

// A packet's frame; a length that is not positive is not given.
FrameTime frame_time(double start, double duration) {
    return {std::llround(start * 1e6), duration > 0 ? std::llround(duration * 1e6) : 0};
}

// Where a file's video ends on its timeline (from its start time), negative when unknown.
double video_end(const VideoSpan& span) {
    return span.video_duration >= 0 ? span.video_start + span.video_duration - span.first_start
                                    : -1.0;
}

void sort_by_start(std::vector<FrameTime>& frames) {
    std::sort(frames.begin(), frames.end(),
              [](const FrameTime& a, const FrameTime& b) { return a.start_us < b.start_us; });
}

} // namespace

QStringList video_span_arguments(const QString& path, std::optional<qint64> frames_from_ms) {
    QString entries = QStringLiteral(
        "stream=index,codec_type,codec_name,sample_rate,start_time,duration:format=duration");
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error")};
    if (frames_from_ms) {
        entries += QStringLiteral(":packet=stream_index,pts_time,duration_time");
        arguments << read_from(std::max<qint64>(0, *frames_from_ms));
    }
    return arguments << QStringLiteral("-show_entries") << entries << QStringLiteral("-of")
                     << QStringLiteral("json") << path;
}

VideoSpan parse_video_span(const QByteArray& json, int exit_code) {
    VideoSpan span;
    if (exit_code != 0)
        return span;
    auto seconds = [](const QJsonValue& value) -> std::optional<double> {
        bool ok = false;
        const double s = value.toString().toDouble(&ok);
        if (!ok || !std::isfinite(s))
            return std::nullopt;
        return s;
    };
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    const QJsonArray streams = root.value(QLatin1String("streams")).toArray();
    std::optional<double> first;
    int video_index = -1;
    for (const QJsonValue& value : streams) {
        const QJsonObject stream = value.toObject();
        const auto start = seconds(stream.value(QLatin1String("start_time")));
        if (!start)
            continue;
        const bool video =
            stream.value(QLatin1String("codec_type")).toString() == QLatin1String("video");
        if (video && !span.known) {
            span.known = true;
            video_index = stream.value(QLatin1String("index")).toInt(-1);
            span.video_start = *start;
            span.video_duration = seconds(stream.value(QLatin1String("duration"))).value_or(-1.0);
        } else {
            span.alone = false;
            const double rate = stream.value(QLatin1String("sample_rate")).toString().toDouble();
            if (stream.value(QLatin1String("codec_name")).toString() == QLatin1String("aac") &&
                rate > 0)
                span.audio_lead = std::max(span.audio_lead, kAacEncoderDelaySamples / rate);
        }
        first = std::min(first.value_or(*start), *start);
    }
    span.first_start = first.value_or(0);
    span.file_duration =
        seconds(root.value(QLatin1String("format")).toObject().value(QLatin1String("duration")))
            .value_or(-1.0);
    for (const QJsonValue& value : root.value(QLatin1String("packets")).toArray()) {
        const QJsonObject packet = value.toObject();
        const auto start = seconds(packet.value(QLatin1String("pts_time")));
        if (!start || video_index < 0 ||
            packet.value(QLatin1String("stream_index")).toInt(-2) != video_index)
            continue;
        span.frames.push_back(
            frame_time(*start, seconds(packet.value(QLatin1String("duration_time"))).value_or(0)));
    }
    sort_by_start(span.frames);
    return span;
}

QStringList video_packet_arguments(const QString& path) {
    return {QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-fflags"),
            QStringLiteral("+genpts"),
            QStringLiteral("-select_streams"),
            QStringLiteral("v:0"),
            QStringLiteral("-show_entries"),
            QStringLiteral("packet=pts_time,duration_time"),
            QStringLiteral("-of"),
            QStringLiteral("csv=p=0"),
            path};
}

VideoSpan parse_video_packets(const QByteArray& csv, int exit_code) {
    VideoSpan span;
    if (exit_code != 0)
        return span;
    for (const QByteArray& line : csv.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        bool ok = false;
        const double pts = fields.value(0).toDouble(&ok);
        if (!ok || !std::isfinite(pts))
            continue;
        const double duration = fields.value(1).toDouble(&ok);
        span.frames.push_back(frame_time(pts, ok && std::isfinite(duration) ? duration : 0));
    }
    if (span.frames.empty())
        return span;
    sort_by_start(span.frames);
    qint64 end = span.frames.front().start_us;
    for (const FrameTime& frame : span.frames)
        end = std::max(end, frame.start_us + frame.duration_us);
    span.known = true;
    span.video_start = span.first_start = span.frames.front().start_us / 1e6;
    span.video_duration = (end - span.frames.front().start_us) / 1e6;
    return span;
}

std::optional<QString> video_span_problem(const VideoSpan& cut, const ClipItem& clip,
                                          bool audio_at_start,
                                          const std::optional<VideoSpan>& source) {
    if (!cut.known)
        return std::nullopt;
    const double in_mark = clip.in_p / 1000.0;
    double wanted = (clip.out_p - clip.in_p) / 1000.0;
    double excused = 0;
    if (source && source->known) {
        excused = std::max(0.0, source->video_start - source->first_start - in_mark);
        if (source->video_duration >= 0) {
            wanted = std::min(wanted, video_end(*source) - in_mark);
        }
    }
    const QString late_text = form_text("视频比入点晚 %1 秒开始");
    // A video stream alone starts where the cut does: its lateness does not show. Otherwise the
    // video's first frame is judged against the in mark's frame: a mark lies at most a
    // millisecond after its frame's start, so a video starting later lacks that frame.
    if (audio_at_start && !cut.alone) {
        const double late = cut.video_start - cut.first_start - cut.audio_lead - excused;
        if (late > kFrameStartSlack)
            return late_text.arg(late, 0, 'f', 2);
    }
    if (cut.video_duration < 0)
        return std::nullopt;
    const double tolerance = kCutTolerance + kVideoTailTolerance;
    if (audio_at_start) {
        const double covered = cut.video_start + cut.video_duration - cut.first_start;
        if (covered < wanted - excused - tolerance)
            return form_text("视频只有 %1 秒，应为 %2 秒")
                .arg(covered, 0, 'f', 2)
                .arg(wanted - excused, 0, 'f', 2);
        return std::nullopt;
    }
    const double missing = wanted - excused - cut.video_duration;
    if (missing > tolerance)
        return late_text.arg(missing, 0, 'f', 2);
    return std::nullopt;
}

bool holds_out_frame(const std::vector<FrameTime>& frames, double video_start,
                     qint64 out_from_first_ms) {
    qint64 shortest_step = 0;
    for (size_t k = 1; k < frames.size(); ++k) {
        const qint64 step = frames[k].start_us - frames[k - 1].start_us;
        if (step > 0 && (shortest_step == 0 || step < shortest_step))
            shortest_step = step;
    }
    // The out mark and the first frame's time are each rounded up to the millisecond: the one
    // counted from the other is within a millisecond of the time in the cut.
    constexpr qint64 slack = 1000;
    const qint64 out = std::llround(video_start * 1e6) + out_from_first_ms * 1000;
    for (size_t k = 0; k < frames.size(); ++k) {
        // A packet that gives no length lasts up to the next frame read (which a missing frame
        // would lengthen, so that such a cut passes rather than a sound one failing). None lasts
        // less than the shortest step: MP4 gives its last frame what is left of the cut.
        qint64 length = frames[k].duration_us;
        if (length <= 0 && k + 1 < frames.size())
            length = frames[k + 1].start_us - frames[k].start_us;
        length = std::max(length, shortest_step);
        if (frames[k].start_us - slack <= out && out < frames[k].start_us + length - slack)
            return true;
    }
    return false;
}

QString out_frame_missing_text() {
    return form_text("视频里没有出点的那一帧");
}

VideoSpanCheck::VideoSpanCheck(ProbeSetup& setup, const QString& output, bool audio_at_start,
                               std::optional<qint64> out_from_first_ms)
    : setup(setup), output(output), audio_at_start(audio_at_start),
      out_from_first_ms(out_from_first_ms) {}

void VideoSpanCheck::begin() {
    if (!started && !setup.program.isEmpty() && !setup.stalled) {
        // Where audio is copied, every video packet is read anyway. Else the packets of the
        // last two seconds before the out mark: the cut's own video may start up to a frame
        // or two after the file does.
        const std::optional<qint64> frames_from =
            out_from_first_ms && audio_at_start ? std::optional<qint64>(*out_from_first_ms - 2000)
                                                : std::nullopt;
        start_probe(probe, setup,
                    audio_at_start ? video_span_arguments(output, frames_from)
                                   : video_packet_arguments(output));
        since_start.start();
    }
    started = true;
}

QString VideoSpanCheck::finish(const ClipItem& clip, const QString& input) {
    begin();
    if (setup.program.isEmpty() || setup.stalled)
        return QString();
    const std::optional<VideoSpan> found = result(probe, output, !audio_at_start, since_start);
    if (!found)
        return QString();
    if (!video_span_problem(*found, clip, audio_at_start))
        return out_frame_problem(*found, clip, input).value_or(QString());
    const std::optional<VideoSpan> source = source_span(input);
    if (!source)
        return QString();
    return video_span_problem(*found, clip, audio_at_start, source).value_or(QString());
}

std::optional<QString> VideoSpanCheck::out_frame_problem(const VideoSpan& found,
                                                         const ClipItem& clip,
                                                         const QString& input) {
    if (!out_from_first_ms || !found.known || found.frames.empty() ||
        holds_out_frame(found.frames, found.video_start, *out_from_first_ms))
        return std::nullopt;
    // A clip that runs past the source's video has no out mark's frame to hold.
    const std::optional<VideoSpan> source = source_span(input);
    if (!source || !source->known)
        return std::nullopt;
    const double source_end =
        source->video_duration >= 0 ? video_end(*source) : source->file_duration;
    if (source_end < 0 || source_end <= clip.out_p / 1000.0 + kFrameStartSlack)
        return std::nullopt;
    return out_frame_missing_text();
}

std::optional<VideoSpan> VideoSpanCheck::source_span(const QString& input) {
    // ffprobe would take the bytes of a named pipe that ffmpeg or the player reads.
    if (!QFileInfo(input).isFile())
        return std::nullopt;
    QProcess source_probe;
    QElapsedTimer since;
    since.start();
    // The source's streams as its container gives them: reading a long source's packets would
    // take too long.
    start_probe(source_probe, setup, video_span_arguments(input));
    return result(source_probe, input, false, since);
}

void VideoSpanCheck::end() {
    if (probe.state() == QProcess::NotRunning)
        return;
    probe.kill();
    probe.waitForFinished(1000);
}

std::optional<VideoSpan> VideoSpanCheck::result(QProcess& process, const QString& path,
                                                bool packets, const QElapsedTimer& since) {
    const int limit = packets ? packet_count_limit_ms(QFileInfo(path).size()) : kProbeLimitMs;
    QByteArray found;
    if (wait_for_probe(process, setup, since, limit, found,
                       packets ? kPacketListLimit : kProbeAnswerLimit) != ProbeRun::done)
        return std::nullopt;
    return packets ? parse_video_packets(found, process.exitCode())
                   : parse_video_span(found, process.exitCode());
}

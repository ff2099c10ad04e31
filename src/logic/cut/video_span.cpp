#include "logic/cut/video_span.h"

#include "logic/cut/cut_check.h"
#include "logic/form_text.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

QStringList video_span_arguments(const QString& path) {
    return {QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-show_entries"),
            QStringLiteral("stream=codec_type,codec_name,sample_rate,start_time,duration"),
            QStringLiteral("-of"),
            QStringLiteral("json"),
            path};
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
    const QJsonArray streams =
        QJsonDocument::fromJson(json).object().value(QLatin1String("streams")).toArray();
    std::optional<double> first;
    for (const QJsonValue& value : streams) {
        const QJsonObject stream = value.toObject();
        const auto start = seconds(stream.value(QLatin1String("start_time")));
        if (!start)
            continue;
        const bool video =
            stream.value(QLatin1String("codec_type")).toString() == QLatin1String("video");
        if (video && !span.known) {
            span.known = true;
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
    std::optional<double> first;
    std::optional<double> end;
    for (const QByteArray& line : csv.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        bool ok = false;
        const double pts = fields.value(0).toDouble(&ok);
        if (!ok || !std::isfinite(pts))
            continue;
        const double duration = std::max(0.0, fields.value(1).toDouble());
        first = std::min(first.value_or(pts), pts);
        end = std::max(end.value_or(pts + duration), pts + duration);
    }
    if (!first)
        return span;
    span.known = true;
    span.video_start = span.first_start = *first;
    span.video_duration = *end - *first;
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
            const double source_end =
                source->video_start + source->video_duration - source->first_start;
            wanted = std::min(wanted, source_end - in_mark);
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

VideoSpanCheck::VideoSpanCheck(ProbeSetup& setup, const QString& output, bool audio_at_start)
    : setup(setup), output(output), audio_at_start(audio_at_start) {}

void VideoSpanCheck::begin() {
    if (!started && !setup.program.isEmpty() && !setup.stalled) {
        start(probe, output, !audio_at_start);
        since_start.start();
    }
    started = true;
}

QString VideoSpanCheck::finish(const ClipItem& clip, const QString& input) {
    begin();
    if (setup.program.isEmpty() || setup.stalled)
        return QString();
    const std::optional<VideoSpan> found = result(probe, output, !audio_at_start, since_start);
    if (!found || !video_span_problem(*found, clip, audio_at_start))
        return QString();
    // ffprobe would take the bytes of a named pipe that ffmpeg or the player reads.
    if (!QFileInfo(input).isFile())
        return QString();
    QProcess source_probe;
    QElapsedTimer since;
    since.start();
    // The source's streams as its container gives them: reading a long source's packets would
    // take too long.
    start(source_probe, input, false);
    const std::optional<VideoSpan> source = result(source_probe, input, false, since);
    if (!source)
        return QString();
    return video_span_problem(*found, clip, audio_at_start, source).value_or(QString());
}

void VideoSpanCheck::end() {
    if (probe.state() == QProcess::NotRunning)
        return;
    probe.kill();
    probe.waitForFinished(1000);
}

void VideoSpanCheck::start(QProcess& process, const QString& path, bool packets) {
    start_probe(process, setup,
                packets ? video_packet_arguments(path) : video_span_arguments(path));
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

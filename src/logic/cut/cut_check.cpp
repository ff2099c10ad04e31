#include "logic/cut/cut_check.h"

#include "logic/cut/output_names.h"
#include "logic/form_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

QString ffprobe_program() {
    const QString name = QStringLiteral("ffprobe");
#ifdef _WIN32
    // Where CreateProcess looks for ffmpeg before PATH: the program's folder, the working one.
    const QString beside = QStandardPaths::findExecutable(
        name, {QCoreApplication::applicationDirPath(), QDir::currentPath()});
    if (!beside.isEmpty())
        return beside;
#endif
    return QStandardPaths::findExecutable(name);
}

QStringList ffprobe_arguments(const QString& path) {
    return {QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-show_entries"),
            QStringLiteral("stream=codec_type,duration:format=format_name,duration"),
            QStringLiteral("-of"),
            QStringLiteral("json"),
            path};
}

QStringList ffprobe_packet_arguments(const QString& path) {
    return {QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-select_streams"),
            QStringLiteral("v:0"),
            QStringLiteral("-count_packets"),
            QStringLiteral("-show_entries"),
            QStringLiteral("stream=nb_read_packets,r_frame_rate,avg_frame_rate"),
            QStringLiteral("-of"),
            QStringLiteral("json"),
            path};
}

namespace {

double seconds(const QJsonValue& value) {
    bool ok = false;
    const double s = value.toString().toDouble(&ok);
    return ok && std::isfinite(s) && s >= 0 ? s : -1.0;
}

// ffprobe's readers of raw elementary streams (.m1v, .m2v, and such streams named .mpg),
// whose length it guesses from the first header's bit rate: ffmpeg writes the largest one
// there, so a whole 3 s cut reads as 0.007 s.
bool raw_stream_format(const QString& name) {
    static const QStringList raw{
        QStringLiteral("mpegvideo"), QStringLiteral("dirac"),     QStringLiteral("h261"),
        QStringLiteral("h263"),      QStringLiteral("h264"),      QStringLiteral("hevc"),
        QStringLiteral("m4v"),       QStringLiteral("cavsvideo"), QStringLiteral("vc1")};
    return raw.contains(name);
}

double frame_rate(const QJsonValue& value) {
    const QStringList parts = value.toString().split(QLatin1Char('/'));
    bool num_ok = false, den_ok = false;
    const double num = parts.value(0).toDouble(&num_ok);
    const double den = parts.size() > 1 ? parts.value(1).toDouble(&den_ok) : 1.0;
    if (parts.size() == 1)
        den_ok = true;
    return num_ok && den_ok && num > 0 && den > 0 ? num / den : -1.0;
}

} // namespace

ProbeResult parse_probe(const QByteArray& json, int exit_code) {
    ProbeResult result;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    result.answered = error.error == QJsonParseError::NoError && document.isObject();
    const QJsonObject root = document.object();
    const QJsonArray streams = root.value(QLatin1String("streams")).toArray();
    if (exit_code != 0 || streams.isEmpty())
        return result;
    result.readable = true;
    double longest_stream = -1;
    for (const QJsonValue& stream : streams) {
        const QJsonObject entry = stream.toObject();
        if (entry.value(QLatin1String("codec_type")).toString() == QLatin1String("video"))
            result.has_video = true;
        longest_stream = std::max(longest_stream, seconds(entry.value(QLatin1String("duration"))));
    }
    const QJsonObject format = root.value(QLatin1String("format")).toObject();
    result.duration = seconds(format.value(QLatin1String("duration")));
    if (result.duration < 0)
        result.duration = longest_stream;
    // AMV gives 0 for every stream and none for the file.
    result.estimated = result.has_video &&
                       (result.duration <= 0 ||
                        raw_stream_format(format.value(QLatin1String("format_name")).toString()));
    return result;
}

double parse_packet_length(const QByteArray& json, int exit_code) {
    const QJsonArray streams =
        QJsonDocument::fromJson(json).object().value(QLatin1String("streams")).toArray();
    if (exit_code != 0 || streams.isEmpty())
        return -1;
    const QJsonObject video = streams.first().toObject();
    bool ok = false;
    const qint64 packets = video.value(QLatin1String("nb_read_packets")).toString().toLongLong(&ok);
    double rate = frame_rate(video.value(QLatin1String("r_frame_rate")));
    if (rate <= 0)
        rate = frame_rate(video.value(QLatin1String("avg_frame_rate")));
    return ok && packets >= 0 && rate > 0 ? packets / rate : -1.0;
}

std::optional<QString> cut_problem(const ProbeResult& output, const ClipItem& clip,
                                   const std::optional<ProbeResult>& source) {
    // Of a clip wholly past the source's end nothing can be cut; ffmpeg still ends with 0.
    const double start = std::min(clip.in_p, clip.out_p) / 1000.0;
    if (source && source->duration >= 0 && source->duration <= start)
        return form_text("剪辑在源视频结束之后（源视频只有 %1 秒）")
            .arg(source->duration, 0, 'f', 2);
    if (!output.readable)
        return form_text("输出文件里没有可读的流");
    const bool video_wanted = !source || source->has_video;
    if (video_wanted && !output.has_video)
        return form_text("输出文件没有视频流");
    double wanted = std::llabs(clip.out_p - clip.in_p) / 1000.0;
    // A clip that runs past the source's end is cut to that end.
    if (source && source->duration > start && source->duration < start + wanted)
        wanted = source->duration - start;
    if (output.duration < 0)
        return form_text("读不出输出文件的时长");
    if (output.duration < wanted - kCutTolerance)
        return form_text("输出文件只有 %1 秒，应为 %2 秒")
            .arg(output.duration, 0, 'f', 2)
            .arg(wanted, 0, 'f', 2);
    return std::nullopt;
}

CutCheck::CutCheck(ProbeSetup& setup, const ClipItem& clip, const QString& input,
                   const QString& output, std::optional<qint64> out_from_first_ms)
    : clip(clip), setup(setup), input(input), output(output),
      span(setup, output,
           stream_copy_output(split_path(output).extension) != StreamCopyOutput::copies_audio,
           out_from_first_ms) {
    const QFileInfo info(output);
    if (!info.isFile())
        early = form_text("没有写出输出文件");
    else if (info.size() == 0)
        early = form_text("输出文件是空的");
}

void CutCheck::begin() {
    if (!started && early.isEmpty() && !setup.program.isEmpty() && !setup.stalled) {
        start_probe(process, setup, ffprobe_arguments(output));
        since_start.start();
        span.begin();
    }
    started = true;
}

QString CutCheck::finish() {
    const QString verdict = judge();
    // A verdict reached without a probe's answer leaves it running: it ends with the check.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
    }
    span.end();
    return verdict;
}

QString CutCheck::judge() {
    begin();
    if (!early.isEmpty() || setup.program.isEmpty())
        return early;
    if (setup.stalled)
        return judged_without_probe(ProbeRun::stalled);
    QByteArray answer;
    ProbeRun run = wait_for_probe(process, setup, since_start, kProbeLimitMs, answer);
    if (run != ProbeRun::done)
        return judged_without_probe(run);
    const int exit_code = process.exitCode();
    ProbeResult found = parse_probe(answer, exit_code);
    // An answer that is not ffprobe's JSON says nothing of the cut.
    if (exit_code == 0 && !found.answered)
        return judged_without_probe(ProbeRun::failed);
    std::optional<ProbeResult> source;
    if (exit_code != 0) {
        // ffprobe fails on a file it cannot read, and also where it cannot run at all: only
        // one that reads the source shows that the fault is the cut's.
        ProbeResult probed;
        run = probe(input, probed);
        if (run != ProbeRun::done || !probed.readable)
            return judged_without_probe(run == ProbeRun::done ? ProbeRun::failed : run);
        source = probed;
    } else if (found.estimated) {
        run = count_packets(output, found);
        if (run != ProbeRun::done)
            return judged_without_probe(run);
    }
    if (!source && !cut_problem(found, clip))
        return span_verdict();
    if (!source) {
        ProbeResult probed;
        run = probe(input, probed);
        if (run == ProbeRun::stalled)
            return judged_without_probe(run);
        // A source that could not be probed says nothing of its streams or its length.
        if (run == ProbeRun::done && probed.readable)
            source = probed;
    }
    const std::optional<QString> problem = cut_problem(found, clip, source);
    return problem ? *problem : span_verdict();
}

QString CutCheck::span_verdict() {
    const QString problem = span.finish(clip, input);
    return setup.stalled ? judged_without_probe(ProbeRun::stalled) : problem;
}

QString CutCheck::judged_without_probe(ProbeRun run) {
    if (run == ProbeRun::stalled)
        unchecked = form_text("ffprobe 没有及时答复，未能检查这段：只确认了输出文件存在且不是空的");
    else
        unchecked = form_text("ffprobe 出错，未能检查这段：只确认了输出文件存在且不是空的");
    return QString();
}

ProbeRun CutCheck::probe(const QString& path, ProbeResult& found) {
    // A named pipe or a device is not read: ffprobe would take bytes another reader waits for,
    // or wait for them itself.
    if (!QFileInfo(path).isFile())
        return ProbeRun::failed;
    QProcess streams;
    QElapsedTimer since;
    since.start();
    start_probe(streams, setup, ffprobe_arguments(path));
    QByteArray answer;
    const ProbeRun run = wait_for_probe(streams, setup, since, kProbeLimitMs, answer);
    if (run != ProbeRun::done)
        return run;
    found = parse_probe(answer, streams.exitCode());
    if (streams.exitCode() == 0 && !found.answered)
        return ProbeRun::failed;
    return found.estimated ? count_packets(path, found) : ProbeRun::done;
}

ProbeRun CutCheck::count_packets(const QString& path, ProbeResult& found) {
    QProcess packets;
    QElapsedTimer since;
    since.start();
    start_probe(packets, setup, ffprobe_packet_arguments(path));
    QByteArray answer;
    const ProbeRun run = wait_for_probe(packets, setup, since,
                                        packet_count_limit_ms(QFileInfo(path).size()), answer);
    if (run != ProbeRun::done)
        return run;
    const double length = parse_packet_length(answer, packets.exitCode());
    if (length >= 0)
        found.duration = length;
    return ProbeRun::done;
}

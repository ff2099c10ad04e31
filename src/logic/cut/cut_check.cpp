#include "logic/cut/cut_check.h"

#include "logic/cut/output_names.h"
#include "logic/form_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstdlib>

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
            QStringLiteral("stream=codec_type,duration:format=duration"),
            QStringLiteral("-of"),
            QStringLiteral("json"),
            path};
}

ProbeResult parse_probe(const QByteArray& json, int exit_code) {
    ProbeResult result;
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    const QJsonArray streams = root.value(QLatin1String("streams")).toArray();
    if (exit_code != 0 || streams.isEmpty())
        return result;
    result.readable = true;
    auto seconds = [](const QJsonValue& value) {
        bool ok = false;
        const double s = value.toString().toDouble(&ok);
        return ok && std::isfinite(s) && s >= 0 ? s : -1.0;
    };
    double longest_stream = -1;
    for (const QJsonValue& stream : streams) {
        const QJsonObject entry = stream.toObject();
        if (entry.value(QLatin1String("codec_type")).toString() == QLatin1String("video"))
            result.has_video = true;
        longest_stream = std::max(longest_stream, seconds(entry.value(QLatin1String("duration"))));
    }
    result.duration =
        seconds(root.value(QLatin1String("format")).toObject().value(QLatin1String("duration")));
    if (result.duration < 0)
        result.duration = longest_stream;
    return result;
}

std::optional<QString> cut_problem(const ProbeResult& output, const ClipItem& clip,
                                   const std::optional<ProbeResult>& source) {
    if (!output.readable)
        return form_text("输出文件里没有可读的流");
    const bool video_wanted = !source || source->has_video;
    if (video_wanted && !output.has_video)
        return form_text("输出文件没有视频流");
    double wanted = std::llabs(clip.out_p - clip.in_p) / 1000.0;
    // A clip that runs past the source's end is cut to that end.
    const double start = std::min(clip.in_p, clip.out_p) / 1000.0;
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

CutCheck::CutCheck(const QString& ffprobe, const ClipItem& clip, const QString& input,
                   const QString& output)
    : clip(clip), ffprobe(ffprobe), input(input), output(output),
      span(ffprobe, output,
           stream_copy_output(split_path(output).extension) != StreamCopyOutput::copies_audio) {
    const QFileInfo info(output);
    if (!info.isFile())
        early = form_text("没有写出输出文件");
    else if (info.size() == 0)
        early = form_text("输出文件是空的");
}

void CutCheck::begin() {
    if (!started && early.isEmpty() && !ffprobe.isEmpty()) {
        start(probe, output);
        span.begin();
    }
    started = true;
}

QString CutCheck::finish() {
    begin();
    if (!early.isEmpty() || ffprobe.isEmpty())
        return early;
    const ProbeResult found = result(probe);
    if (!cut_problem(found, clip))
        return span.finish(clip, input);
    QProcess source_probe;
    start(source_probe, input);
    const std::optional<QString> problem = cut_problem(found, clip, result(source_probe));
    return problem ? *problem : span.finish(clip, input);
}

void CutCheck::start(QProcess& process, const QString& path) {
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(ffprobe, ffprobe_arguments(path), QIODevice::ReadOnly);
}

ProbeResult CutCheck::result(QProcess& process) {
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1) ||
        process.exitStatus() != QProcess::NormalExit)
        return ProbeResult{};
    return parse_probe(process.readAllStandardOutput(), process.exitCode());
}

#include "logic/cut/export_batch.h"

#include "logic/cut/copy_start.h"
#include "logic/cut/cut_check.h"
#include "logic/cut/ffmpeg_command.h"
#include "logic/cut/ffmpeg_output.h"
#include "logic/cut/output_names.h"
#include "logic/form_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

QString error_text() {
    return form_text("ffmpeg 出错啦！");
}

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

} // namespace

FfmpegStop ffmpeg_stop_steps(bool windows) {
    if (windows)
        return FfmpegStop{false, 0};
    // SIGTERM lets ffmpeg close its files; it may still flush an encoder's look-ahead first,
    // which the deleted file does not need, so the wait is short.
    return FfmpegStop{true, 500};
}

ClipExporter::ClipExporter(ExportListener listener, std::function<ExportOptions()> options,
                           std::shared_ptr<KeyframeIndex> keyframes,
                           std::shared_ptr<const std::atomic<bool>> stop,
                           const std::atomic<bool>* closing)
    : listener(std::move(listener)), options(std::move(options)),
      keyframes(keyframes ? std::move(keyframes)
                          : std::make_shared<KeyframeIndex>(ffprobe_program())),
      stop(std::move(stop)),
      closing(closing), probes{ffprobe_program(), closing, false, this->stop.get()} {}

QString ClipExporter::put_back(EarlierOutput& earlier) {
    if (!earlier.kept())
        return QString();
    const QString aside = earlier.aside_path();
    if (earlier.restore())
        return form_text("原有的同名文件保留未动");
    return form_text("原有的同名文件没能放回，它在 %1").arg(aside);
}

void ClipExporter::end_run(QProcess& process) {
    const FfmpegStop steps = ffmpeg_stop_steps(kWindows);
    if (steps.ask_first) {
        process.terminate();
        if (process.waitForFinished(steps.grace_ms))
            return;
    }
    process.kill();
    // A killed process ends; the wait is bounded all the same.
    process.waitForFinished(5000);
}

BatchResult ClipExporter::run(ExportBatch batch) {
    // The batch works on the list as it stood at its start: rows removed, cleared or added
    // meanwhile neither shift nor end it.
    QStringList sources;
    for (const ClipItem& clip : batch.clips)
        sources << clip.file;
    if (batch.clips.isEmpty())
        sources << batch.file;
    BatchOutputPaths outputs(sources);
    probes.stalled = false;
    BatchResult result;
    // note: what became of the file that stood under the clip's name.
    auto fail = [&](const ClipItem& clip, const QString& reason, const QString& note) {
        result.failed << clip.item_id;
        if (!note.isEmpty())
            result.earlier_kept << clip.item_id;
        if (listener.clip_failed)
            listener.clip_failed(clip.serial,
                                 note.isEmpty() ? reason : reason + form_text("；") + note);
    };
    auto not_exported = [&](const ClipItem& clip, const QString& note) {
        if (!note.isEmpty())
            result.earlier_kept << clip.item_id;
        if (clip.serial != 0 && listener.clip_not_exported)
            listener.clip_not_exported(clip.serial, note);
    };
    std::unique_ptr<CutCheck> check;
    EarlierOutput checked_earlier;
    // The check of a cut that was written runs to its verdict, also after a stop (within a
    // moment): only then does the earlier file under its name go, or come back.
    auto settle = [&] {
        if (!check)
            return;
        const QString reason = check->finish();
        if (!reason.isEmpty())
            fail(check->clip, reason, put_back(checked_earlier));
        else {
            checked_earlier.drop();
            result.written << check->clip.item_id;
            if (!check->note().isEmpty() && listener.clip_unchecked)
                listener.clip_unchecked(check->clip.serial, check->note());
        }
        check.reset();
    };
    auto export_one = [&](const ClipItem& clip) {
        QString failure;
        EarlierOutput earlier;
        const QString written = cut(
            clip, outputs, failure,
            [&] {
                if (check)
                    check->begin();
            },
            &earlier);
        settle();
        if (run_ended_by_stop)
            not_exported(clip, last_earlier_note);
        else if (!failure.isEmpty())
            fail(clip, failure, last_earlier_note);
        else {
            const std::optional<qint64> out_from_first =
                last_first_frame ? std::optional<qint64>(clip.out_p - *last_first_frame)
                                 : std::nullopt;
            check = std::make_unique<CutCheck>(
                probes, clip, export_input_path(split_path(clip.file)), written, out_from_first);
            checked_earlier = std::move(earlier);
        }
    };
    if (!batch.clips.isEmpty()) {
        for (int k = 0; k < batch.clips.size(); ++k) {
            batch.clips[k].item_id = k + 1;
            if (stop_requested()) {
                not_exported(batch.clips[k], QString());
                continue;
            }
            export_one(batch.clips[k]);
        }
    } else if (batch.in_mark != batch.out_mark) {
        if (!stop_requested())
            export_one(ClipItem{std::min(batch.in_mark, batch.out_mark),
                                std::max(batch.in_mark, batch.out_mark), batch.file, 1});
    } else {
        fail(ClipItem{batch.in_mark, batch.out_mark, batch.file, 1}, form_text("入点和出点相同"),
             QString());
    }
    settle();
    // A stop that came once every clip had its verdict stopped nothing.
    const int clips = batch.clips.isEmpty() ? 1 : batch.clips.size();
    result.stopped = stop_requested() && result.written.size() + result.failed.size() < clips;
    std::sort(result.failed.begin(), result.failed.end());
    std::sort(result.written.begin(), result.written.end());
    std::sort(result.earlier_kept.begin(), result.earlier_kept.end());
    return result;
}

QString ClipExporter::cut(const ClipItem& item, BatchOutputPaths& outputs, QString& failure,
                          const std::function<void()>& started, EarlierOutput* earlier_out) {
    run_ended_by_stop = false;
    last_earlier_note.clear();
    last_first_frame.reset();
    const ExportOptions chosen = options();
    QString output_folder = chosen.savepath;
    // A clip of no video would make ffmpeg read "/" and a temp folder at the root.
    if (item.file.isEmpty()) {
        listener.status(error_text());
        failure = form_text("剪辑没有源视频");
        return QString();
    }
    const PathParts source = split_path(item.file);
    const QString input_path = export_input_path(source);
    if (output_folder.isEmpty()) {
        output_folder = temp_folder(source);
        // Made only where nothing stands; never its parent. A file named temp, or a folder
        // that cannot be made, fails the clip before any run.
        if (!QFileInfo::exists(output_folder))
            QDir().mkdir(output_folder);
        if (!QFileInfo(output_folder).isDir()) {
            listener.status(error_text());
            failure = form_text("无法创建输出目录");
            return QString();
        }
    } else {
        output_folder += QLatin1Char('/');
    }
    const QString& codec = chosen.vcodec;
    const bool reencode = codec != QLatin1String("none");
    const QString output_path =
        outputs.claim(output_folder + output_file_name(source, item, reencode));
    // -y empties a file of that name as ffmpeg starts: it waits aside for the verdict, and
    // a file that cannot be moved aside is not run over.
    EarlierOutput earlier;
    QString aside_error;
    if (!earlier.set_aside(output_path, aside_error)) {
        listener.status(error_text());
        failure = form_text("原有的同名文件移不开，没有覆盖它（%1）").arg(aside_error);
        return QString();
    }
    // The keyframe at or before the in mark, which the stream copy's seek is aimed at; unknown
    // keyframes leave the usual arguments, and after one stalled probe none is looked up.
    std::optional<qint64> keyframe;
    std::optional<qint64> frame_ms;
    if (!reencode && copy_seek(source.extension) != CopySeek::usual && !probes.stalled) {
        const KeyframeAnswer found =
            keyframes->lookup(input_path, item.in_p, KeyframeQuery::at_or_before,
                              [this] { return stop_requested() || (closing && closing->load()); });
        if (found.stalled)
            probes.stalled = true;
        if (found.state == KeyframeAnswer::found)
            keyframe = found.time;
        frame_ms = keyframes->frame_ms(input_path);
    }
    if (stop_requested()) {
        run_ended_by_stop = true;
        last_earlier_note = put_back(earlier);
        failure = form_text("已停止");
        return QString();
    }

    QProcess process;
    process.setProgram(QStringLiteral("ffmpeg"));
#ifdef _WIN32
    // Windows hands the child one command line; Qt would quote only where it sees a need.
    process.setNativeArguments(
        ffmpeg_command_line(item, input_path, output_path, codec, keyframe, frame_ms));
#else
    process.setArguments(
        ffmpeg_arguments(item, input_path, output_path, codec, keyframe, frame_ms));
#endif
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
#ifdef _WIN32
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_HIDE;
    });
#endif
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        listener.status(error_text());
        failure = form_text("无法启动 ffmpeg");
        last_earlier_note = put_back(earlier);
        return QString();
    }
    if (started)
        started();
    // The progress counts from where the copy seeks, as its -t does.
    const qint64 start =
        reencode ? item.in_p : copy_seek_time(source.extension, item.in_p, keyframe);
    const qint64 end =
        reencode ? item.out_p : copy_end_time(source.extension, item.out_p, frame_ms);
    failure = follow(process, std::max<qint64>(end - start, 1), item.item_id);
    if (run_ended_by_stop) {
        // What the stopped run wrote goes; a file that stood there before is back.
        if (earlier.kept())
            last_earlier_note = put_back(earlier);
        else
            QFile::remove(output_path);
        failure = form_text("已停止");
        return QString();
    }
    // ffmpeg says little more than its exit status for a source that has gone.
    if (!failure.isEmpty() && !QFileInfo::exists(input_path))
        failure = form_text("源视频不存在");
    if (!failure.isEmpty()) {
        last_earlier_note = put_back(earlier);
        return QString();
    }
    if (earlier_out)
        *earlier_out = std::move(earlier);
    else
        earlier.drop();
    if (keyframe && copy_packets_timed_from_keyframe(source.extension))
        last_first_frame = keyframe;
    return output_path;
}

QString ClipExporter::follow(QProcess& process, qint64 clip_length, int item_id) {
    run_ended_by_stop = false;
    ProgressLineSplitter splitter;
    bool output_failed = false;
    auto read_lines = [&](const QByteArray& bytes, bool show_progress) {
        for (const QByteArray& line : splitter.feed(bytes)) {
            const QString text = QString::fromLocal8Bit(line);
            output_failed = output_failed || reports_output_failure(text);
            if (!show_progress || stop_requested())
                continue;
            if (const auto percent = progress_percent(text, clip_length))
                listener.status(progress_text(item_id, *percent));
        }
    };
    // The exit test comes before every read; each wait blocks until output, the exit, or
    // the next look at the stop request.
    while (process.state() != QProcess::NotRunning) {
        if (stop_requested()) {
            end_run(process);
            run_ended_by_stop = true;
            return form_text("已停止");
        }
        // Once the output has ended this waits on the exit alone (never spinning).
        if (!process.waitForReadyRead(kStopPollMs))
            continue;
        read_lines(process.readAll(), true);
    }
    // What ffmpeg wrote just before it exited shows no more progress, but a failure to write
    // the file's end is often said only there.
    read_lines(process.readAll() + '\n', false);
    QString failure;
    if (process.exitStatus() != QProcess::NormalExit)
        failure = form_text("ffmpeg 异常退出");
    else if (process.exitCode() != 0)
        failure = form_text("ffmpeg 退出码 %1").arg(process.exitCode());
    else if (output_failed)
        failure = form_text("ffmpeg 没能写完输出文件");
    if (!failure.isEmpty())
        listener.status(error_text());
    return failure;
}

// Export: one ffmpeg run per clip, stream copy or re-encode, with progress in label_state.
#include "main.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <QRegularExpression>

#include <cmath>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

QString error_text() {
    return QCoreApplication::translate("Form", "ffmpeg 出错啦！");
}

} // namespace

StreamCopyOutput stream_copy_output(const QString& extension) {
    // MPEG program streams take MPEG, AC-3, DTS or PCM audio; Ogg and WebM Vorbis or Opus;
    // DV, GXF and MXF PCM; AMV its own ADPCM. The raw MP2 writer stores AAC frames that no
    // reader takes.
    static const QSet<QString> own_audio_only{
        QStringLiteral(".amv"), QStringLiteral(".dv"),   QStringLiteral(".gxf"),
        QStringLiteral(".mp2"), QStringLiteral(".mpeg"), QStringLiteral(".mpg"),
        QStringLiteral(".mxf"), QStringLiteral(".ogg"),  QStringLiteral(".ogv"),
        QStringLiteral(".vob"), QStringLiteral(".webm")};
    static const QSet<QString> no_writer{
        QStringLiteral(".3gp2"),  QStringLiteral(".3gpp"),  QStringLiteral(".bik"),
        QStringLiteral(".bin"),   QStringLiteral(".divx"),  QStringLiteral(".gvi"),
        QStringLiteral(".iso"),   QStringLiteral(".mp4v"),  QStringLiteral(".mpe"),
        QStringLiteral(".mpeg1"), QStringLiteral(".mpeg2"), QStringLiteral(".mpeg4"),
        QStringLiteral(".mpv2"),  QStringLiteral(".mxg"),   QStringLiteral(".nsv"),
        QStringLiteral(".nuv"),   QStringLiteral(".ogm"),   QStringLiteral(".ps"),
        QStringLiteral(".rec"),   QStringLiteral(".rmvb"),  QStringLiteral(".rpl"),
        QStringLiteral(".thp"),   QStringLiteral(".tod"),   QStringLiteral(".tts"),
        QStringLiteral(".txd"),   QStringLiteral(".vro"),   QStringLiteral(".wm"),
        QStringLiteral(".xesc")};
    const QString key = extension.toLower();
    if (own_audio_only.contains(key))
        return StreamCopyOutput::copies_audio;
    if (no_writer.contains(key))
        return StreamCopyOutput::as_matroska;
    return StreamCopyOutput::takes_aac;
}

QString output_file_name(const PathParts& source, const ClipItem& clip, bool reencode) {
    QString extension = source.extension;
    if (reencode)
        extension = QStringLiteral(".mp4");
    else if (stream_copy_output(extension) == StreamCopyOutput::as_matroska)
        extension = QStringLiteral(".mkv");
    return source.base + QStringLiteral("-s") + QString::number(whole_seconds(clip.in_p)) +
           QStringLiteral("-e") + QString::number(whole_seconds(clip.out_p)) + extension;
}

QStringList ffmpeg_arguments(const ClipItem& clip, const QString& input_path,
                             const QString& output_path, const QString& vcodec) {
    const QString start = MainWindow::time2hms(clip.in_p);
    const QString duration = MainWindow::time2hms(clip.out_p - clip.in_p);
    if (vcodec == QLatin1String("none")) {
        const StreamCopyOutput kind = stream_copy_output(split_path(input_path).extension);
        QStringList arguments{QStringLiteral("-ss"),
                              start,
                              QStringLiteral("-accurate_seek"),
                              QStringLiteral("-i"),
                              input_path,
                              QStringLiteral("-t"),
                              duration,
                              QStringLiteral("-vcodec"),
                              QStringLiteral("copy"),
                              QStringLiteral("-acodec"),
                              kind == StreamCopyOutput::copies_audio ? QStringLiteral("copy")
                                                                     : QStringLiteral("aac"),
                              QStringLiteral("-avoid_negative_ts"),
                              QStringLiteral("1"),
                              QStringLiteral("-y"),
                              output_path};
        // Matroska needs a time on every packet, which MPEG program and elementary streams
        // carry only on some: ffmpeg makes up the rest from the frame order.
        if (kind == StreamCopyOutput::as_matroska)
            arguments =
                QStringList{QStringLiteral("-fflags"), QStringLiteral("+genpts")} + arguments;
        return arguments;
    }
    return {QStringLiteral("-i"),      input_path,
            QStringLiteral("-ss"),     start,
            QStringLiteral("-t"),      duration,
            QStringLiteral("-vcodec"), vcodec,
            QStringLiteral("-acodec"), QStringLiteral("aac"),
            QStringLiteral("-y"),      output_path};
}

QString export_input_path(const PathParts& source) {
    return source.folder + QLatin1Char('/') + source.base + source.extension;
}

QString temp_folder(const PathParts& source) {
    return source.folder + QStringLiteral("/temp/");
}

namespace {

// The argument in double quotes. A run of backslashes is literal unless a double quote follows
// it, so the runs before an embedded quote or the closing one are doubled, and an embedded
// quote is escaped.
QString quoted_argument(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        const bool quote = c == QLatin1Char('"');
        quoted += QString(quote ? 2 * backslashes + 1 : backslashes, QLatin1Char('\\'));
        quoted += c;
        backslashes = 0;
    }
    quoted += QString(2 * backslashes, QLatin1Char('\\'));
    return quoted + QLatin1Char('"');
}

bool needs_quotes(const QString& argument) {
    return argument.isEmpty() || argument.contains(QLatin1Char(' ')) ||
           argument.contains(QLatin1Char('\t')) || argument.contains(QLatin1Char('"'));
}

} // namespace

QString ffmpeg_command_line(const ClipItem& clip, const QString& input_path,
                            const QString& output_path, const QString& vcodec) {
    QStringList parts;
    for (const QString& argument : ffmpeg_arguments(clip, input_path, output_path, vcodec)) {
        // The paths always; any other argument only when it would not come back whole.
        const bool path = argument == input_path || argument == output_path;
        parts << ((path || needs_quotes(argument)) ? quoted_argument(argument) : argument);
    }
    return parts.join(QLatin1Char(' '));
}

QString same_file_key(const QString& path, bool ignore_case, bool backslash_separates) {
    QString key = path;
    if (backslash_separates)
        key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    key = QDir::cleanPath(key);
    return ignore_case ? key.toCaseFolded() : key;
}

BatchOutputPaths::BatchOutputPaths(const QStringList& source_videos) {
    for (const QString& source : source_videos)
        if (!source.isEmpty())
            taken.insert(same_file_key(source));
}

QString BatchOutputPaths::claim(const QString& path) {
    QString candidate = path;
    if (taken.contains(same_file_key(candidate))) {
        const PathParts parts = split_path(path);
        // The folder part exactly as given, so that only the file name changes.
        const QString folder = path.left(path.size() - parts.name.size());
        for (int counter = 2; taken.contains(same_file_key(candidate)); ++counter)
            candidate =
                folder + parts.base + QLatin1Char('-') + QString::number(counter) + parts.extension;
    }
    taken.insert(same_file_key(candidate));
    return candidate;
}

bool reports_output_failure(const QString& line) {
    // ffmpeg 5.1 starts these lines with the message itself; later versions put the output's
    // log context ("[out#0/mp4 @ 0x...] ") before it. Anywhere else on a line the words could
    // be part of a file name.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\[[^\\]]*\\] )?(Error writing trailer|Error closing file)"));
    return pattern.match(line).hasMatch();
}

std::vector<QByteArray> ProgressLineSplitter::feed(const QByteArray& chunk) {
    std::vector<QByteArray> lines;
    for (const char byte : chunk) {
        // A LF right after a CR belongs to that CR: CR LF ends one line.
        if (after_cr) {
            after_cr = false;
            if (byte == '\n')
                continue;
        }
        if (byte == '\r' || byte == '\n') {
            lines.push_back(partial);
            partial.clear();
            after_cr = byte == '\r';
        } else {
            partial.append(byte);
        }
    }
    return lines;
}

std::optional<long long> progress_percent(const QString& line, qint64 length_ms) {
    static const QRegularExpression pattern(QStringLiteral("time=(.+?) bitrate="));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch() || length_ms == 0)
        return std::nullopt;
    const QStringList fields = match.captured(1).split(QLatin1Char(':'));
    if (fields.size() < 3)
        return std::nullopt;
    double hms[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        hms[i] = fields[i].toDouble(&ok);
        if (!ok || !std::isfinite(hms[i]))
            return std::nullopt;
    }
    const double seconds = hms[0] * 3600 + hms[1] * 60 + hms[2];
    const double percent = std::trunc(seconds * 1000 / double(length_ms) * 100);
    // A value no whole number can hold is no progress either.
    if (!std::isfinite(percent) || std::fabs(percent) > 9e18)
        return std::nullopt;
    return static_cast<long long>(percent);
}

QString progress_text(int item_id, long long percent) {
    return QStringLiteral("第") + QString::number(item_id) + QStringLiteral("段:") +
           QString::number(percent) + QLatin1Char('%');
}

void MainWindow::choose_codec() {
    const QString text = comboBox->currentText();
    const bool copy = comboBox->currentIndex() == 0 || text == QLatin1String("None");
    change_shared([&] { vcodec = copy ? QStringLiteral("none") : text; });
}

void MainWindow::edit_start() {
    // Taken at the press, on this thread, before anything else can run: a clip added once the
    // press has been handled belongs to the next batch.
    ExportBatch batch = take_batch();
    // Disabled here, before a second press can reach this handler.
    btn_start_edit->setEnabled(false);
    label_state->setText(QCoreApplication::translate("Form", "开始"));
    emit status_shown(label_state->text());
    export_workers.start([this, batch = std::move(batch)] { run_batch(batch); });
}

void MainWindow::start_edit() {
    run_batch(take_batch());
}

MainWindow::ExportBatch MainWindow::take_batch() const {
    std::lock_guard<std::mutex> guard(shared_mutex);
    return ExportBatch{itemlist, in_p, out_p, play_file};
}

void MainWindow::run_batch(ExportBatch batch) {
    // The batch works on the list as it stood at its start: rows removed, cleared or added
    // meanwhile neither shift nor end it.
    QStringList sources;
    for (const ClipItem& clip : batch.clips)
        sources << clip.file;
    BatchOutputPaths outputs(sources);
    if (!batch.clips.isEmpty()) {
        for (int k = 0; k < batch.clips.size(); ++k) {
            batch.clips[k].item_id = k + 1;
            run_ffmpeg(batch.clips[k], outputs);
        }
    } else if (batch.in_mark != batch.out_mark) {
        run_ffmpeg(ClipItem{std::min(batch.in_mark, batch.out_mark),
                            std::max(batch.in_mark, batch.out_mark), batch.file, 1},
                   outputs);
    }
    post_status(QCoreApplication::translate("Form", "完成"));
    post_start_enabled(true);
}

void MainWindow::run_ffmpeg(const ClipItem& item, BatchOutputPaths& outputs) {
    QString codec, output_folder;
    {
        std::lock_guard<std::mutex> guard(shared_mutex);
        codec = vcodec;
        output_folder = savepath;
    }
    // A clip of no video would make ffmpeg read "/" and a temp folder at the root.
    if (item.file.isEmpty()) {
        post_status(error_text());
        return;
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
            post_status(error_text());
            return;
        }
    } else {
        output_folder += QLatin1Char('/');
    }
    const bool reencode = codec != QLatin1String("none");
    const QString output_path =
        outputs.claim(output_folder + output_file_name(source, item, reencode));

    QProcess process;
    process.setProgram(QStringLiteral("ffmpeg"));
#ifdef _WIN32
    // Windows hands the child one command line; Qt would quote only where it sees a need.
    process.setNativeArguments(ffmpeg_command_line(item, input_path, output_path, codec));
#else
    process.setArguments(ffmpeg_arguments(item, input_path, output_path, codec));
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
        post_status(error_text());
        return;
    }
    get_stdout(process, std::llabs(item.out_p - item.in_p), item.item_id);
}

void MainWindow::get_stdout(QProcess& process, qint64 clip_length, int item_id) {
    ProgressLineSplitter splitter;
    bool output_failed = false;
    auto read_lines = [&](const QByteArray& bytes, bool show_progress) {
        for (const QByteArray& line : splitter.feed(bytes)) {
            const QString text = QString::fromLocal8Bit(line);
            output_failed = output_failed || reports_output_failure(text);
            if (!show_progress)
                continue;
            if (const auto percent = progress_percent(text, clip_length))
                post_status(progress_text(item_id, *percent));
        }
    };
    // The exit test comes before every read; waitForReadyRead blocks until output or exit.
    while (process.state() != QProcess::NotRunning) {
        if (!process.waitForReadyRead(-1)) {
            // No more output: what is left is to wait for the exit.
            process.waitForFinished(-1);
            continue;
        }
        read_lines(process.readAll(), true);
    }
    // What ffmpeg wrote just before it exited shows no more progress, but a failure to write
    // the file's end is often said only there.
    read_lines(process.readAll() + '\n', false);
    if (output_failed || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        post_status(error_text());
}

void MainWindow::post_status(const QString& text) {
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            label_state->setText(text);
            emit status_shown(text);
        },
        Qt::QueuedConnection);
}

void MainWindow::post_start_enabled(bool enabled) {
    QMetaObject::invokeMethod(
        this, [this, enabled] { btn_start_edit->setEnabled(enabled); }, Qt::QueuedConnection);
}

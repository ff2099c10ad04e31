// Export: one ffmpeg run per clip, stream copy or re-encode, with progress in label_state.
#include "main.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

QString error_text() {
    return QCoreApplication::translate("Form", "ffmpeg 出错啦！");
}

QString tr_form(const char* text) {
    return QCoreApplication::translate("Form", text);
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

QString resolved_file_key(const QString& path) {
    const QFileInfo info(same_file_key(path, false));
    QString folder = info.absolutePath();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (!canonical.isEmpty())
        folder = canonical;
    return same_file_key(folder + QLatin1Char('/') + info.fileName());
}

QString file_identity(const QString& path) {
#ifdef _WIN32
    // No inode numbers through the C runtime; the canonical path names the file itself.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QString() : same_file_key(canonical, true, true);
#else
    struct stat status {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QString();
    return QString::number(quint64(status.st_dev)) + QLatin1Char(':') +
           QString::number(quint64(status.st_ino));
#endif
}

BatchOutputPaths::BatchOutputPaths(const QStringList& source_videos) {
    for (const QString& source : source_videos) {
        if (source.isEmpty())
            continue;
        taken.insert(same_file_key(source));
        taken.insert(resolved_file_key(source));
        const QString identity = file_identity(source);
        if (!identity.isEmpty())
            source_files.insert(identity);
    }
}

bool BatchOutputPaths::is_taken(const QString& path) const {
    if (taken.contains(same_file_key(path)) || taken.contains(resolved_file_key(path)))
        return true;
    // What stands at the path already, however it is spelt, may be a source.
    const QString identity = source_files.isEmpty() ? QString() : file_identity(path);
    return !identity.isEmpty() && source_files.contains(identity);
}

QString BatchOutputPaths::claim(const QString& path) {
    QString candidate = path;
    if (is_taken(candidate)) {
        const PathParts parts = split_path(path);
        // The folder part exactly as given, so that only the file name changes.
        const QString folder = path.left(path.size() - parts.name.size());
        for (int counter = 2; is_taken(candidate); ++counter)
            candidate =
                folder + parts.base + QLatin1Char('-') + QString::number(counter) + parts.extension;
    }
    taken.insert(same_file_key(candidate));
    taken.insert(resolved_file_key(candidate));
    return candidate;
}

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
        return tr_form("输出文件里没有可读的流");
    const bool video_wanted = !source || source->has_video;
    if (video_wanted && !output.has_video)
        return tr_form("输出文件没有视频流");
    double wanted = std::llabs(clip.out_p - clip.in_p) / 1000.0;
    // A clip that runs past the source's end is cut to that end.
    const double start = std::min(clip.in_p, clip.out_p) / 1000.0;
    if (source && source->duration > start && source->duration < start + wanted)
        wanted = source->duration - start;
    if (output.duration < 0)
        return tr_form("读不出输出文件的时长");
    if (output.duration < wanted - kCutTolerance)
        return tr_form("输出文件只有 %1 秒，应为 %2 秒")
            .arg(output.duration, 0, 'f', 2)
            .arg(wanted, 0, 'f', 2);
    return std::nullopt;
}

QString batch_end_text(const QList<int>& failed, int shown) {
    const QString done = tr_form("完成");
    if (failed.isEmpty())
        return done;
    shown = std::max(1, shown);
    QStringList numbers;
    for (int k = 0; k < std::min<int>(failed.size(), shown); ++k)
        numbers << QString::number(failed[k]);
    // 、 between the numbers; 等 and the count when not all are named.
    QString which = numbers.join(QStringLiteral("、"));
    if (failed.size() > shown)
        which += tr_form("等%1").arg(failed.size());
    return tr_form("%1，第%2段出错").arg(done, which);
}

QString batch_end_tooltip(const QList<int>& failed) {
    if (failed.isEmpty())
        return QString();
    QStringList numbers;
    for (int id : failed)
        numbers << QString::number(id);
    return tr_form("出错的段：%1").arg(numbers.join(QStringLiteral("、")));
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
    clear_failure_marks();
    show_status(QCoreApplication::translate("Form", "开始"));
    export_workers.start([this, batch = std::move(batch)] { run_batch(batch); });
}

void MainWindow::start_edit() {
    run_batch(take_batch());
}

MainWindow::ExportBatch MainWindow::take_batch() const {
    std::lock_guard<std::mutex> guard(shared_mutex);
    return ExportBatch{itemlist, in_p, out_p, play_file};
}

namespace {

// The check of one written cut. ffprobe reads the file while the next clip's ffmpeg runs, so
// the check costs the batch next to nothing; the source is probed only when the cut looks
// wrong.
class CutCheck {
  public:
    CutCheck(const QString& ffprobe, const ClipItem& clip, const QString& input,
             const QString& output)
        : clip(clip), ffprobe(ffprobe), input(input), output(output) {
        const QFileInfo info(output);
        if (!info.isFile())
            early = tr_form("没有写出输出文件");
        else if (info.size() == 0)
            early = tr_form("输出文件是空的");
    }
    CutCheck(const CutCheck&) = delete;
    CutCheck& operator=(const CutCheck&) = delete;

    // Starts ffprobe on the cut, once the next clip's ffmpeg is under way: the fork then
    // does not hold up that run's start.
    void begin() {
        if (!started && early.isEmpty() && !ffprobe.isEmpty())
            start(probe, output);
        started = true;
    }

    // Why the file is not a real cut, or an empty text.
    QString finish() {
        begin();
        if (!early.isEmpty() || ffprobe.isEmpty())
            return early;
        const ProbeResult found = result(probe);
        if (!cut_problem(found, clip))
            return QString();
        QProcess source_probe;
        start(source_probe, input);
        return cut_problem(found, clip, result(source_probe)).value_or(QString());
    }

    const ClipItem clip;

  private:
    void start(QProcess& process, const QString& path) {
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(ffprobe, ffprobe_arguments(path), QIODevice::ReadOnly);
    }
    static ProbeResult result(QProcess& process) {
        if (!process.waitForStarted(-1) || !process.waitForFinished(-1) ||
            process.exitStatus() != QProcess::NormalExit)
            return ProbeResult{};
        return parse_probe(process.readAllStandardOutput(), process.exitCode());
    }

    const QString ffprobe;
    const QString input;
    const QString output;
    QString early;
    bool started = false;
    QProcess probe;
};

} // namespace

void MainWindow::run_batch(ExportBatch batch) {
    // The batch works on the list as it stood at its start: rows removed, cleared or added
    // meanwhile neither shift nor end it.
    QStringList sources;
    for (const ClipItem& clip : batch.clips)
        sources << clip.file;
    BatchOutputPaths outputs(sources);
    const QString ffprobe = ffprobe_program();
    QList<int> failed;
    auto fail = [&](const ClipItem& clip, const QString& reason) {
        failed << clip.item_id;
        if (clip.serial != 0)
            post_clip_failed(clip.serial, reason);
    };
    std::unique_ptr<CutCheck> check;
    auto settle = [&] {
        if (!check)
            return;
        const QString reason = check->finish();
        if (!reason.isEmpty())
            fail(check->clip, reason);
        check.reset();
    };
    auto cut = [&](const ClipItem& clip) {
        QString failure;
        const QString written = run_ffmpeg(clip, outputs, failure, [&] {
            if (check)
                check->begin();
        });
        settle();
        if (!failure.isEmpty())
            fail(clip, failure);
        else
            check = std::make_unique<CutCheck>(ffprobe, clip,
                                               export_input_path(split_path(clip.file)), written);
    };
    if (!batch.clips.isEmpty()) {
        for (int k = 0; k < batch.clips.size(); ++k) {
            batch.clips[k].item_id = k + 1;
            cut(batch.clips[k]);
        }
    } else if (batch.in_mark != batch.out_mark) {
        cut(ClipItem{std::min(batch.in_mark, batch.out_mark),
                     std::max(batch.in_mark, batch.out_mark), batch.file, 1});
    } else {
        failed << 1;
    }
    settle();
    std::sort(failed.begin(), failed.end());
    post_batch_end(failed);
    post_start_enabled(true);
}

QString MainWindow::run_ffmpeg(const ClipItem& item, BatchOutputPaths& outputs, QString& failure,
                               const std::function<void()>& started) {
    QString codec, output_folder;
    {
        std::lock_guard<std::mutex> guard(shared_mutex);
        codec = vcodec;
        output_folder = savepath;
    }
    // A clip of no video would make ffmpeg read "/" and a temp folder at the root.
    if (item.file.isEmpty()) {
        post_status(error_text());
        failure = tr_form("剪辑没有源视频");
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
            post_status(error_text());
            failure = tr_form("无法创建输出目录");
            return QString();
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
        failure = tr_form("无法启动 ffmpeg");
        return QString();
    }
    if (started)
        started();
    failure = get_stdout(process, std::llabs(item.out_p - item.in_p), item.item_id);
    // ffmpeg says little more than its exit status for a source that has gone.
    if (!failure.isEmpty() && !QFileInfo::exists(input_path))
        failure = tr_form("源视频不存在");
    return failure.isEmpty() ? output_path : QString();
}

QString MainWindow::get_stdout(QProcess& process, qint64 clip_length, int item_id) {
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
    QString failure;
    if (process.exitStatus() != QProcess::NormalExit)
        failure = tr_form("ffmpeg 异常退出");
    else if (process.exitCode() != 0)
        failure = tr_form("ffmpeg 退出码 %1").arg(process.exitCode());
    else if (output_failed)
        failure = tr_form("ffmpeg 没能写完输出文件");
    if (!failure.isEmpty())
        post_status(error_text());
    return failure;
}

void MainWindow::show_status(const QString& text) {
    set_time_text(label_state, text);
    emit status_shown(text);
}

void MainWindow::post_status(const QString& text) {
    QMetaObject::invokeMethod(
        this, [this, text] { show_status(text); }, Qt::QueuedConnection);
}

void MainWindow::post_start_enabled(bool enabled) {
    QMetaObject::invokeMethod(
        this, [this, enabled] { btn_start_edit->setEnabled(enabled); }, Qt::QueuedConnection);
}

void MainWindow::post_clip_failed(quint64 serial, const QString& reason) {
    QMetaObject::invokeMethod(
        this,
        [this, serial, reason] {
            for (int row = 0; row < itemlist.size() && row < ilistwidget->count(); ++row) {
                if (itemlist.at(row).serial != serial)
                    continue;
                QListWidgetItem* item = ilistwidget->item(row);
                item->setForeground(QColor(Qt::red));
                item->setToolTip(reason);
            }
        },
        Qt::QueuedConnection);
}

QString MainWindow::fitting_end_text(const QList<int>& failed) const {
    const int room = label_state->contentsRect().width();
    QString text;
    for (int shown = kEndTextNumbers; shown >= 1; --shown) {
        text = batch_end_text(failed, shown);
        if (label_state->fontMetrics().horizontalAdvance(text) <= room)
            break;
    }
    return text;
}

void MainWindow::post_batch_end(const QList<int>& failed) {
    QMetaObject::invokeMethod(
        this,
        [this, failed] {
            label_state->setToolTip(batch_end_tooltip(failed));
            show_status(fitting_end_text(failed));
        },
        Qt::QueuedConnection);
}

void MainWindow::clear_failure_marks() {
    label_state->setToolTip(QString());
    for (int row = 0; row < ilistwidget->count(); ++row) {
        QListWidgetItem* item = ilistwidget->item(row);
        item->setData(Qt::ForegroundRole, QVariant());
        item->setToolTip(QString());
    }
}

#include "logic/cut/ffmpeg_command.h"

#include "logic/cut/copy_start.h"
#include "logic/cut/output_names.h"
#include "logic/time_text.h"

#include <algorithm>

QStringList ffmpeg_arguments(const ClipItem& clip, const QString& input_path,
                             const QString& output_path, const QString& vcodec,
                             std::optional<qint64> keyframe, std::optional<qint64> frame_ms) {
    if (vcodec == QLatin1String("none")) {
        const QString extension = split_path(input_path).extension;
        const StreamCopyOutput kind = stream_copy_output(extension);
        // Each kind is sought where its seek lands on the keyframe; the cut still ends at the
        // out mark, with the frame it names.
        const qint64 seek = copy_seek_time(extension, clip.in_p, keyframe);
        const QString start = time2hms(seek);
        const QString duration =
            time2hms(std::max<qint64>(copy_end_time(extension, clip.out_p, frame_ms) - seek, 1));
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
    // A mark names a frame by a millisecond within its first two (its start rounded up, or
    // counted from a keyframe's rounded time), and ffmpeg keeps the frames that start from -ss
    // on: two milliseconds before the in mark keep the in mark's frame and none before it, the
    // one after the out mark keeps the out mark's frame.
    const qint64 first = std::max<qint64>(std::min<qint64>(clip.in_p, 0), clip.in_p - 2);
    return {QStringLiteral("-i"),      input_path,
            QStringLiteral("-ss"),     time2hms(first),
            QStringLiteral("-t"),      time2hms(clip.out_p + 1 - first),
            QStringLiteral("-vcodec"), vcodec,
            QStringLiteral("-acodec"), QStringLiteral("aac"),
            QStringLiteral("-y"),      output_path};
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
                            const QString& output_path, const QString& vcodec,
                            std::optional<qint64> keyframe, std::optional<qint64> frame_ms) {
    QStringList parts;
    for (const QString& argument :
         ffmpeg_arguments(clip, input_path, output_path, vcodec, keyframe, frame_ms)) {
        // The paths always; any other argument only when it would not come back whole.
        const bool path = argument == input_path || argument == output_path;
        parts << ((path || needs_quotes(argument)) ? quoted_argument(argument) : argument);
    }
    return parts.join(QLatin1Char(' '));
}

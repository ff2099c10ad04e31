#include "logic/cut/copy_start.h"

#include "logic/form_text.h"
#include "logic/time_text.h"

#include <QSet>

#include <algorithm>

CopySeek copy_seek(const QString& extension) {
    // As measured with ffmpeg 5.1, by the demuxer each extension opens (.tod is TS or PS,
    // .divx AVI, .ogm Ogg, .3gpp and .3gp2 MP4).
    static const QSet<QString> at_keyframe{
        QStringLiteral(".ts"),    QStringLiteral(".mts"),   QStringLiteral(".m2ts"),
        QStringLiteral(".m2t"),   QStringLiteral(".tts"),   QStringLiteral(".tod"),
        QStringLiteral(".mpg"),   QStringLiteral(".mpeg"),  QStringLiteral(".vob"),
        QStringLiteral(".vro"),   QStringLiteral(".mpe"),   QStringLiteral(".ps"),
        QStringLiteral(".mpeg1"), QStringLiteral(".mpeg2"), QStringLiteral(".mpv2"),
        QStringLiteral(".gxf"),   QStringLiteral(".wtv"),   QStringLiteral(".dv"),
        QStringLiteral(".mp4"),   QStringLiteral(".m4v"),   QStringLiteral(".mov"),
        QStringLiteral(".3gp"),   QStringLiteral(".3g2"),   QStringLiteral(".3gpp"),
        QStringLiteral(".3gp2"),  QStringLiteral(".f4v"),   QStringLiteral(".ogg"),
        QStringLiteral(".ogv"),   QStringLiteral(".ogm")};
    static const QSet<QString> past_backoff{QStringLiteral(".mkv"),  QStringLiteral(".webm"),
                                            QStringLiteral(".flv"),  QStringLiteral(".avi"),
                                            QStringLiteral(".divx"), QStringLiteral(".mxf")};
    static const QSet<QString> past_index_step{QStringLiteral(".asf"), QStringLiteral(".wmv"),
                                               QStringLiteral(".wm")};
    const QString kind = extension.toLower();
    if (at_keyframe.contains(kind))
        return CopySeek::at_keyframe;
    if (past_backoff.contains(kind))
        return CopySeek::past_backoff;
    if (past_index_step.contains(kind))
        return CopySeek::past_index_step;
    return CopySeek::usual;
}

qint64 copy_seek_time(const QString& extension, qint64 in_mark, std::optional<qint64> keyframe) {
    if (!keyframe || *keyframe < 0 || *keyframe > in_mark)
        return in_mark;
    switch (copy_seek(extension)) {
    case CopySeek::at_keyframe:
        return *keyframe;
    case CopySeek::past_backoff:
        return std::max(in_mark, *keyframe + kSeekBackoffMs);
    case CopySeek::past_index_step:
        return std::max(in_mark, *keyframe + kAsfIndexStepMs);
    case CopySeek::usual:
        break;
    }
    return in_mark;
}

namespace {

bool avi(const QString& extension) {
    const QString kind = extension.toLower();
    return kind == QLatin1String(".avi") || kind == QLatin1String(".divx");
}

} // namespace

qint64 copy_end_time(const QString& extension, qint64 out_mark, std::optional<qint64> frame_ms) {
    return out_mark + 1 + (avi(extension) && frame_ms && *frame_ms > 0 ? *frame_ms : 0);
}

bool copy_start_exact(const QString& extension) {
    return copy_seek(extension) != CopySeek::usual;
}

bool copy_packets_timed_from_keyframe(const QString& extension) {
    return copy_start_exact(extension) && !avi(extension);
}

QString copy_start_text(const KeyframeAnswer& keyframe, qint64 in_mark, const QString& extension) {
    if (keyframe.state == KeyframeAnswer::unknown)
        return form_text("读不出关键帧，不知道流复制从哪里开始");
    if (keyframe.state == KeyframeAnswer::none)
        return form_text("入点前没有关键帧，流复制从视频的第一个关键帧开始");
    const qint64 early = in_mark - keyframe.time;
    if (copy_start_exact(extension)) {
        if (early == 0)
            return form_text("入点正好在关键帧上");
        return form_text("流复制从 %1 的关键帧开始，比入点早 %2 秒")
            .arg(time2hms(keyframe.time))
            .arg(early / 1000.0, 0, 'f', 3);
    }
    if (early == 0)
        return form_text("入点正好在关键帧上，流复制也可能从更早的关键帧开始");
    return form_text("流复制从 %1 或更早的关键帧开始，比入点早至少 %2 秒")
        .arg(time2hms(keyframe.time))
        .arg(early / 1000.0, 0, 'f', 3);
}

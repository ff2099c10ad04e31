#include "logic/cut/copy_start.h"

#include "logic/form_text.h"
#include "logic/time_text.h"

#include <QSet>

bool copy_seeks_keyframe(const QString& extension) {
    // As measured with ffmpeg 5.1: the TS and PS kinds (.tod is either), GXF and WTV land on
    // the keyframe after the in mark, DV on the frame after it.
    static const QSet<QString> late{
        QStringLiteral(".ts"),    QStringLiteral(".mts"),   QStringLiteral(".m2ts"),
        QStringLiteral(".m2t"),   QStringLiteral(".tts"),   QStringLiteral(".tod"),
        QStringLiteral(".mpg"),   QStringLiteral(".mpeg"),  QStringLiteral(".vob"),
        QStringLiteral(".vro"),   QStringLiteral(".mpe"),   QStringLiteral(".ps"),
        QStringLiteral(".mpeg1"), QStringLiteral(".mpeg2"), QStringLiteral(".mpv2"),
        QStringLiteral(".gxf"),   QStringLiteral(".wtv"),   QStringLiteral(".dv")};
    return late.contains(extension.toLower());
}

bool copy_start_exact(const QString& extension) {
    static const QSet<QString> at_keyframe{QStringLiteral(".mp4"), QStringLiteral(".m4v"),
                                           QStringLiteral(".mov"), QStringLiteral(".3gp"),
                                           QStringLiteral(".3g2"), QStringLiteral(".f4v")};
    return copy_seeks_keyframe(extension) || at_keyframe.contains(extension.toLower());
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
    return form_text("流复制从 %1 或更早的关键帧开始，比入点早至少 %2 秒")
        .arg(time2hms(keyframe.time))
        .arg(early / 1000.0, 0, 'f', 3);
}

#include "logic/cut/batch_end.h"

#include "logic/form_text.h"

#include <QStringList>

#include <algorithm>

namespace {

// "1、3、5", or with more clips than shown "1、3、5等12".
QString clip_numbers(const QList<int>& clips, int shown) {
    shown = std::max(1, shown);
    QStringList numbers;
    for (int k = 0; k < std::min<int>(clips.size(), shown); ++k)
        numbers << QString::number(clips[k]);
    QString which = numbers.join(QStringLiteral("、"));
    if (clips.size() > shown)
        which += form_text("等%1").arg(clips.size());
    return which;
}

QString full_list(const QList<int>& clips) {
    QStringList numbers;
    for (int id : clips)
        numbers << QString::number(id);
    return numbers.join(QStringLiteral("、"));
}

} // namespace

QString batch_end_text(const QList<int>& failed, int shown) {
    const QString done = form_text("完成");
    if (failed.isEmpty())
        return done;
    return form_text("%1，第%2段出错").arg(done, clip_numbers(failed, shown));
}

QString batch_stopped_text(const QList<int>& written, int shown) {
    if (written.isEmpty())
        return form_text("已停止，没有写出任何段");
    return form_text("已停止，第%1段已完成").arg(clip_numbers(written, shown));
}

QString batch_stopped_tooltip(const QList<int>& written, const QList<int>& failed) {
    QStringList lines;
    if (!written.isEmpty())
        lines << form_text("已完成的段：%1").arg(full_list(written));
    if (!failed.isEmpty())
        lines << form_text("出错的段：%1").arg(full_list(failed));
    return lines.join(QLatin1Char('\n'));
}

QString batch_end_tooltip(const QList<int>& failed) {
    if (failed.isEmpty())
        return QString();
    return form_text("出错的段：%1").arg(full_list(failed));
}

QString earlier_kept_line(const QList<int>& kept) {
    if (kept.isEmpty())
        return QString();
    return form_text("保留了原有同名文件的段：%1").arg(full_list(kept));
}

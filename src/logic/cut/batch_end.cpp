#include "logic/cut/batch_end.h"

#include "logic/form_text.h"

#include <QStringList>

#include <algorithm>

QString batch_end_text(const QList<int>& failed, int shown) {
    const QString done = form_text("完成");
    if (failed.isEmpty())
        return done;
    shown = std::max(1, shown);
    QStringList numbers;
    for (int k = 0; k < std::min<int>(failed.size(), shown); ++k)
        numbers << QString::number(failed[k]);
    // 、 between the numbers; 等 and the count when not all are named.
    QString which = numbers.join(QStringLiteral("、"));
    if (failed.size() > shown)
        which += form_text("等%1").arg(failed.size());
    return form_text("%1，第%2段出错").arg(done, which);
}

QString batch_end_tooltip(const QList<int>& failed) {
    if (failed.isEmpty())
        return QString();
    QStringList numbers;
    for (int id : failed)
        numbers << QString::number(id);
    return form_text("出错的段：%1").arg(numbers.join(QStringLiteral("、")));
}

#include "logic/clips.h"

#include "logic/paths.h"

QString clip_row_text(const QString& play_file, qint64 in_mark, qint64 out_mark) {
    const PathParts parts = split_path(play_file);
    return parts.base + QLatin1Char('-') + QString::number(in_mark) + QLatin1Char('-') +
           QString::number(out_mark) + parts.extension;
}

bool loop_needs_seek(qint64 time, qint64 in_mark, qint64 out_mark) {
    return time < in_mark - 100 || time > out_mark + 100;
}

// A clip of the clip list, its row text, and the bounds the loop watcher keeps playback in.
#pragma once

#include <QString>
#include <QtGlobal>

// One clip of the clip list; in_p < out_p.
struct ClipItem {
    qint64 in_p = 0;
    qint64 out_p = 0;
    QString file;
    int item_id = 0;
    // Given when the clip is added, never reused: marks its row after an export, wherever the
    // row has moved meanwhile. 0 for the marks-only clip, which has no row.
    quint64 serial = 0;
};

// Row text of a clip: base name of the video, "-", the marks as set, and the extension.
QString clip_row_text(const QString& play_file, qint64 in_mark, qint64 out_mark);
// True when the loop watcher, reading time from the player, sends playback back to the in
// mark: the time lies more than 100 ms before the in mark or after the out mark. The 100 ms
// let a reading that lags or leads the seek a little stand.
bool loop_needs_seek(qint64 time, qint64 in_mark, qint64 out_mark);

// Times as the program shows them and hands them to ffmpeg: whole milliseconds written
// HH:MM:SS.mmm.
#pragma once

#include <QString>
#include <QtGlobal>

// Division rounded toward minus infinity (-1 / 1000 gives -1).
qint64 floor_div(qint64 a, qint64 b);

// Milliseconds floor-divided to whole seconds (-1 ms gives -1).
inline qint64 whole_seconds(qint64 ms) {
    return floor_div(ms, 1000);
}

// The time text: hours, minutes and seconds of two digits each and milliseconds of three, by
// floor division; hours take more digits from 100 on, and a negative time has negative hours.
QString time2hms(qint64 ms);

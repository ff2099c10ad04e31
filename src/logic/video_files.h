// Which files the program takes as videos: the open dialog's patterns, and dropped files.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// The open dialog's one nameless filter: every video pattern, joined by single blanks.
QString video_file_filter();
// A file name that one of the filter's patterns matches, case ignored as in the dialog.
bool is_video_name(const QString& name);
// The dropped URLs that name a local file (not a folder) matching a pattern, in their order.
QStringList dropped_videos(const QList<QUrl>& urls);
// A raw MPEG video stream (.m1v, .m2v, case ignored): the player gives it no time, which
// stands at 00:00:00.000 as it plays, so it can be neither marked nor cut.
bool plays_without_time(const QString& name);

// ffmpeg's argument list for one clip, and the same as one command line for Windows.
#pragma once

#include "logic/clips.h"

#include <QStringList>

// ffmpeg's arguments for one clip; vcodec "none" selects stream copy, which copies the audio
// too where the source's container cannot hold AAC, and has ffmpeg fill in missing packet
// times where the cut is written as Matroska.
QStringList ffmpeg_arguments(const ClipItem& clip, const QString& input_path,
                             const QString& output_path, const QString& vcodec);
// The same arguments as one command line, for Windows, where the child gets a single string:
// joined by single blanks, the two paths in double quotes, escaped so that ffmpeg's splitting
// (the C runtime's rules, as CommandLineToArgvW follows them) gives back exactly that list.
QString ffmpeg_command_line(const ClipItem& clip, const QString& input_path,
                            const QString& output_path, const QString& vcodec);

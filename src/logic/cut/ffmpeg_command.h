// ffmpeg's argument list for one clip, and the same as one command line for Windows.
#pragma once

#include "logic/clips.h"

#include <QStringList>

#include <optional>

// ffmpeg's arguments for one clip; vcodec "none" selects stream copy, which copies the audio
// too where the source's container cannot hold AAC, and has ffmpeg fill in missing packet
// times where the cut is written as Matroska. keyframe, the time of the keyframe at or
// before the in mark when it is known, moves a stream copy's seek to where the kind's seek lands
// on it (copy_seek_time), -t changed by as much. A re-encode holds the in mark's frame and the
// out mark's, both named by their starts. frame_ms, how long a frame of the source lasts
// when known, lets a stream copy that would stop a frame early run on (copy_end_time).
QStringList ffmpeg_arguments(const ClipItem& clip, const QString& input_path,
                             const QString& output_path, const QString& vcodec,
                             std::optional<qint64> keyframe = std::nullopt,
                             std::optional<qint64> frame_ms = std::nullopt);
// The same arguments as one command line, for Windows, where the child gets a single string:
// joined by single blanks, the two paths in double quotes, escaped so that ffmpeg's splitting
// (the C runtime's rules, as CommandLineToArgvW follows them) gives back exactly that list.
QString ffmpeg_command_line(const ClipItem& clip, const QString& input_path,
                            const QString& output_path, const QString& vcodec,
                            std::optional<qint64> keyframe = std::nullopt,
                            std::optional<qint64> frame_ms = std::nullopt);

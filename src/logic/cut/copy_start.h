// Where a stream copy starts. ffmpeg's seek with the usual arguments starts the cut's video at
// the keyframe at or before the in mark in most kinds of file, but after it in MPEG-TS,
// MPEG-PS, GXF, WTV and DV, which lose the head of the marked span: those seek at the
// keyframe's own time. And the text that tells the user where the cut will start.
#pragma once

#include "logic/cut/keyframes.h"

#include <QString>

// Whether a stream copy of a file of this extension (dot included, any case) seeks at the time
// of the keyframe at or before the in mark, with -t lengthened by as much.
bool copy_seeks_keyframe(const QString& extension);
// Whether the cut's video starts exactly at the keyframe at or before the in mark: the kinds
// above, and MP4 and its kin, whose seek lands there. Elsewhere (Matroska, FLV, ASF, AVI...)
// ffmpeg may land one keyframe earlier still.
bool copy_start_exact(const QString& extension);
// The in-mark label's and a clip row's tooltip in stream-copy mode: where the cut will start,
// given the keyframe at or before the in mark.
QString copy_start_text(const KeyframeAnswer& keyframe, qint64 in_mark, const QString& extension);

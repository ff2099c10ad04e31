// Where a stream copy starts: how each kind of file is sought so that the cut's video starts
// at the keyframe at or before the in mark, never one before it nor one after, and the text
// that tells the user where the cut will start.
#pragma once

#include "logic/cut/keyframes.h"

#include <QString>

#include <optional>

// How ffmpeg 5.1's seek in a kind of file is aimed at the keyframe at or before the in mark.
enum class CopySeek {
    // At the keyframe's own time. In MPEG-TS, MPEG-PS, GXF, WTV and DV the seek lands after the
    // time asked for (on the next keyframe; DV on the next frame); MP4 and its kin seek by the
    // keyframes' decoding times, which in B-frame video (HEVC most) lie up to 0.2 s before the
    // keyframe is shown, so that an in mark in a GOP's last frames finds the next keyframe.
    // Ogg's video times count in frames and ffmpeg rounds the seek to the nearest one, so that
    // a time in a GOP's last frame lands on the next keyframe, and -t counts from that rounded
    // time, which drops the out mark's frame; a keyframe's own time is a frame's.
    at_keyframe,
    // At least kSeekBackoffMs after the keyframe. Where a stream has B-frames, ffmpeg moves the
    // seek 0.13 s back before the demuxer finds the keyframe before it (Matroska, WebM, FLV,
    // AVI, MXF), which within 0.13 s of a keyframe is the one before.
    past_backoff,
    // At least kAsfIndexStepMs after the keyframe: ASF's seek goes by its index, one entry a
    // second, and lands up to a second before the time asked for.
    past_index_step,
    // The usual arguments: not measured, the cut may start one keyframe earlier.
    usual,
};
CopySeek copy_seek(const QString& extension);
constexpr qint64 kSeekBackoffMs = 131;
constexpr qint64 kAsfIndexStepMs = 1001;

// Where a stream copy of a file of this extension (dot included, any case) seeks, -ss, for an
// in mark whose keyframe at or before it is keyframe (unknown: nothing); the in mark itself
// where no other time is needed.
qint64 copy_seek_time(const QString& extension, qint64 in_mark, std::optional<qint64> keyframe);
// Where a stream copy ends, the time -t reaches: a millisecond past the out mark, which keeps
// the out mark's frame; in AVI, whose copy stops a frame before that time, a frame further
// (frame_ms, how long a frame lasts, when known).
qint64 copy_end_time(const QString& extension, qint64 out_mark, std::optional<qint64> frame_ms);
// Whether the cut's video starts exactly at the keyframe at or before the in mark.
bool copy_start_exact(const QString& extension);
// Whether, besides, the cut's video packets are timed as their frames are shown, counted from
// that keyframe's: in AVI, MPEG-4 video packed with its B-frames is decoded a frame ahead of
// the packets' times, which the keyframes are read from.
bool copy_packets_timed_from_keyframe(const QString& extension);
// The in-mark label's and a clip row's tooltip in stream-copy mode: where the cut will start,
// given the keyframe at or before the in mark.
QString copy_start_text(const KeyframeAnswer& keyframe, qint64 in_mark, const QString& extension);

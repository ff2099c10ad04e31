// Stepping through a video frame by frame: which frame a time falls in, and where a step seeks.
#pragma once

#include <QtGlobal>

// A video's frame rate as a fraction, frames per second = num / den; not known when num is 0.
struct FrameRate {
    qint64 num = 0;
    qint64 den = 1;
    bool known() const { return num > 0 && den > 0; }
};

// The rate a step uses when the video does not say its own (PAL's 25 frames a second).
constexpr FrameRate kFallbackFrameRate{25, 1};

// The number of the frame that is shown at time ms (frame n from its start on), counted from 0.
qint64 frame_at(qint64 ms, FrameRate rate);
// The millisecond that names frame n: its start rounded up, so that frame_at of it is n again
// (a frame starting at 3336.67 ms is at 3337, not at 3336, which lies in the frame before).
qint64 frame_start_ms(qint64 frame, FrameRate rate);
// The start of the frame that time ms falls in, as frame_start_ms names it.
inline qint64 frame_time(qint64 ms, FrameRate rate) {
    return frame_start_ms(frame_at(ms, rate), rate);
}
// Where a step of frames (negative: back) from time ms seeks: the middle of the frame it
// reaches, never before the first frame. The middle, because libVLC, paused, shows for a seek
// to a frame's very start the frame before it (keyframes excepted), and a time a millisecond
// off after a round trip through the progress scale still names the same frame.
qint64 frame_step_target(qint64 ms, FrameRate rate, int frames);

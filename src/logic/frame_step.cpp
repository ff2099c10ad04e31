#include "logic/frame_step.h"

#include <algorithm>

namespace {

FrameRate usable(FrameRate rate) {
    return rate.known() ? rate : kFallbackFrameRate;
}

} // namespace

qint64 frame_at(qint64 ms, FrameRate rate) {
    rate = usable(rate);
    // Whole numbers throughout: 29.97 (30000/1001) frames land where ffprobe puts them.
    return std::max<qint64>(ms, 0) * rate.num / (1000 * rate.den);
}

qint64 frame_start_ms(qint64 frame, FrameRate rate) {
    rate = usable(rate);
    const qint64 scaled = std::max<qint64>(frame, 0) * 1000 * rate.den;
    return (scaled + rate.num - 1) / rate.num;
}

qint64 frame_step_target(qint64 ms, FrameRate rate, int frames) {
    rate = usable(rate);
    const qint64 frame = std::max<qint64>(frame_at(ms, rate) + frames, 0);
    return (2 * frame + 1) * 1000 * rate.den / (2 * rate.num);
}

#include "frames/frame_decoder.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <deque>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Frames kept after a decoding run, so that a step back to one of them decodes nothing.
constexpr size_t kRecentFrames = 12;
// A time this far after the last frame decoded is reached by decoding on, not by a seek.
constexpr qint64 kDecodeOnMs = 1000;
// Decoding threads: enough for 1080p, few enough to leave the player its cores.
constexpr int kDecodeThreads = 4;
// How far the picture a playing player shows lies from its time, either way: by as much as its
// buffers hold, and by where its clock starts.
// A keyframe read before is sought directly where it lies at most this far before the time.
constexpr qint64 kKnownKeyframeReachMs = 10000;
constexpr qint64 kShownBeforeMs = 2500;
constexpr qint64 kShownAfterMs = 2500;
// The least size worth a picture, in pixels either way.
constexpr int kSmallestShown = 16;
// The width the pictures are compared at.
constexpr int kLookWidth = 160;

struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// The frame's size on screen, from its pixels and their shape, fitted into size.
QSize fitted_size(const AVFrame* frame, AVRational sample_aspect, QSize size) {
    double width = frame->width;
    const double height = frame->height;
    if (sample_aspect.num > 0 && sample_aspect.den > 0)
        width = width * sample_aspect.num / sample_aspect.den;
    QSize shown(qRound(width), qRound(height));
    shown.scale(size, Qt::KeepAspectRatio);
    return shown.expandedTo(QSize(1, 1));
}

} // namespace

class FrameDecoder::Source {
  public:
    explicit Source(std::function<bool()> interrupted) : interrupted(std::move(interrupted)) {}
    ~Source() { close(); }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    const QString& file() const { return open_file; }
    // Lets the frames kept go: the memory of a dozen pictures.
    void forget_frames() {
        recent.clear();
        reading_on = false;
    }

    // Opens file unless it is open already; false when it holds no video libavcodec decodes.
    bool open(const QString& file);
    // The frame shown at ms, or null when there is none; gives up (null) once the request
    // is superseded.
    DecodedFrame decode(qint64 ms, QSize size, const std::function<bool()>& superseded);
    // The start (ms) of the frame near ms that looks most like seen; -1 when none is found.
    qint64 find_like(qint64 ms, const QImage& seen, const std::function<bool()>& superseded);

  private:
    struct Recent {
        FramePtr frame;
        int64_t pts = 0;
    };
    enum class Next { frame, again, end, error };

    void close();
    // The next frame in the order shown, into the list of recent ones.
    Next decode_next(const std::function<bool()>& superseded);
    // The recent frame shown at pts, if known.
    const Recent* recent_at(int64_t pts) const;
    // The end of a recent frame: the next one's start, or its own duration's end.
    std::optional<int64_t> end_of(size_t index) const;
    DecodedFrame answer(const Recent& recent, qint64 ms, QSize size);
    bool seek_before(int64_t pts);

    static int on_interrupt(void* source) {
        return static_cast<Source*>(source)->interrupted() ? 1 : 0;
    }

    std::function<bool()> interrupted;
    QString open_file;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    int stream_index = -1;
    AVRational time_base{1, 1};
    // The file's start, where ms 0 is, in the stream's time base.
    int64_t start_pts = 0;
    // One frame's length in the stream's time base, from the stream's rate; 0 when unknown.
    int64_t frame_length = 0;
    std::deque<Recent> recent;
    // The decoder reads on from the recent frames: no seek, no end or error since.
    bool reading_on = false;
    bool demuxer_ended = false;
    // After a seek, frames before the first keyframe lack their references: their packets
    // are not decoded at all (up to a limit, for files that mark no keyframes), nor shown.
    bool awaiting_key = false;
    int packets_skipped = -1;
    // The decoding time of the first packet decoded after the last seek.
    int64_t key_dts = AV_NOPTS_VALUE;
    bool packets_lack_pts = false;
    // MPEG-TS and -PS seek by timestamps, landing after the time asked for: there the
    // keyframes read so far are sought by their byte positions, by their start times.
    bool seeks_by_timestamps = false;
    std::map<int64_t, int64_t> keyframe_positions;
};

bool FrameDecoder::Source::open(const QString& file) {
    if (file == open_file && codec)
        return true;
    close();
    open_file = file;
    // A named pipe or a device could keep the reader waiting for ever.
    if (!QFileInfo(file).isFile())
        return false;
    format = avformat_alloc_context();
    if (!format)
        return false;
    format->interrupt_callback = AVIOInterruptCB{&Source::on_interrupt, this};
    if (avformat_open_input(&format, QFile::encodeName(file).constData(), nullptr, nullptr) < 0) {
        format = nullptr; // freed by a failed open
        return false;
    }
    if (avformat_find_stream_info(format, nullptr) < 0)
        return false;
    const AVCodec* decoder = nullptr;
    stream_index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream_index < 0 || !decoder)
        return false;
    AVStream* stream = format->streams[stream_index];
    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, stream->codecpar) < 0)
        return false;
    codec->thread_count = kDecodeThreads;
    codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(codec, decoder, nullptr) < 0) {
        avcodec_free_context(&codec);
        return false;
    }
    packet = av_packet_alloc();
    if (!packet)
        return false;
    time_base = stream->time_base;
    seeks_by_timestamps = (format->iformat->flags & AVFMT_TS_DISCONT) &&
                          !(format->iformat->flags & AVFMT_NO_BYTE_SEEK);
    // AVI stores decoding times alone (MPEG-PS leaves presentation times out of some packets
    // only, and the decoder's guess holds there).
    packets_lack_pts = qstrcmp(format->iformat->name, "avi") == 0;
    // Times count from the file's start, as the player's and ffmpeg's -ss do.
    if (format->start_time != AV_NOPTS_VALUE)
        start_pts = av_rescale_q(format->start_time, AV_TIME_BASE_Q, time_base);
    else if (stream->start_time != AV_NOPTS_VALUE)
        start_pts = stream->start_time;
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        frame_length = std::max<int64_t>(av_rescale_q(1, av_inv_q(rate), time_base), 1);
    return true;
}

void FrameDecoder::Source::close() {
    recent.clear();
    reading_on = false;
    demuxer_ended = false;
    awaiting_key = false;
    seeks_by_timestamps = false;
    packets_lack_pts = false;
    key_dts = AV_NOPTS_VALUE;
    keyframe_positions.clear();
    sws_freeContext(scaler);
    scaler = nullptr;
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    stream_index = -1;
    start_pts = 0;
    frame_length = 0;
    open_file.clear();
}

std::optional<int64_t> FrameDecoder::Source::end_of(size_t index) const {
    if (index + 1 < recent.size())
        return recent[index + 1].pts;
    const AVFrame* frame = recent[index].frame.get();
    const int64_t length = frame->pkt_duration > 0 ? frame->pkt_duration : frame_length;
    if (length > 0)
        return recent[index].pts + length;
    return std::nullopt;
}

const FrameDecoder::Source::Recent* FrameDecoder::Source::recent_at(int64_t pts) const {
    for (size_t index = 0; index < recent.size(); ++index) {
        if (pts < recent[index].pts)
            return nullptr;
        const std::optional<int64_t> end = end_of(index);
        // The last frame of the file lasts to the end.
        if ((end && pts < *end) ||
            (!end && index + 1 == recent.size() && demuxer_ended && !reading_on))
            return &recent[index];
    }
    return nullptr;
}

FrameDecoder::Source::Next
FrameDecoder::Source::decode_next(const std::function<bool()>& superseded) {
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return Next::error;
    // A frame the decoder fails on (a damaged slice, a buffer it could not get under load)
    // leaves the ones after it to come; only a decoder that fails on and on has ended.
    constexpr int kMostFailedFrames = 16;
    int failed_frames = 0;
    for (;;) {
        const int received = avcodec_receive_frame(codec, frame.get());
        if (received == 0) {
            if (awaiting_key && !frame->key_frame && frame->pict_type != AV_PICTURE_TYPE_I) {
                av_frame_unref(frame.get());
                continue;
            }
            // A frame the decoder could not make.
            if (frame->format < 0 ||
                !av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format)) ||
                frame->width <= 0 || frame->height <= 0) {
                av_frame_unref(frame.get());
                continue;
            }
            awaiting_key = false;
            int64_t pts = frame->best_effort_timestamp;
            // Without presentation times (AVI), the decoder's guess runs as many frames late
            // as B-frames delay the output: the frames are counted on from the keyframe, whose
            // decoding time is its presentation time.
            if (packets_lack_pts && frame_length > 0)
                pts = recent.empty() ? (key_dts != AV_NOPTS_VALUE ? key_dts : start_pts)
                                     : recent.back().pts + frame_length;
            if (pts == AV_NOPTS_VALUE)
                pts = recent.empty() ? start_pts
                                     : recent.back().pts + std::max<int64_t>(frame_length, 1);
            recent.push_back(Recent{std::move(frame), pts});
            // A frame older than the last one (a broken file's order) starts the list anew.
            if (recent.size() > 1 && recent[recent.size() - 2].pts >= pts)
                recent.erase(recent.begin(), recent.end() - 1);
            if (recent.size() > kRecentFrames)
                recent.pop_front();
            return Next::frame;
        }
        if (received == AVERROR_EOF)
            return Next::end;
        if (received != AVERROR(EAGAIN)) {
            if (++failed_frames > kMostFailedFrames)
                return Next::error;
            continue;
        }
        if (superseded())
            return Next::again;
        if (demuxer_ended)
            return Next::end;
        const int read = av_read_frame(format, packet);
        if (read < 0) {
            if (read != AVERROR_EOF && !avio_feof(format->pb))
                return Next::error;
            demuxer_ended = true;
            avcodec_send_packet(codec, nullptr); // drains the frames still held
            continue;
        }
        if (packet->stream_index == stream_index) {
            if (seeks_by_timestamps && (packet->flags & AV_PKT_FLAG_KEY) && packet->pos >= 0 &&
                packet->pts != AV_NOPTS_VALUE)
                keyframe_positions[packet->pts] = packet->pos;
            constexpr int kMostSkipped = 600;
            if (packets_skipped >= 0 && !(packet->flags & AV_PKT_FLAG_KEY) &&
                packets_skipped < kMostSkipped) {
                ++packets_skipped;
            } else {
                if (packets_skipped >= 0)
                    key_dts = packet->dts;
                packets_skipped = -1;
                avcodec_send_packet(codec, packet);
            }
        }
        av_packet_unref(packet);
    }
}

bool FrameDecoder::Source::seek_before(int64_t pts) {
    recent.clear();
    demuxer_ended = false;
    reading_on = false;
    awaiting_key = true;
    packets_skipped = 0;
    key_dts = AV_NOPTS_VALUE;
    avcodec_flush_buffers(codec);
    if (seeks_by_timestamps) {
        const int64_t reach = av_rescale_q(kKnownKeyframeReachMs, AVRational{1, 1000}, time_base);
        auto known = keyframe_positions.upper_bound(pts);
        if (known != keyframe_positions.begin() && pts - std::prev(known)->first <= reach &&
            av_seek_frame(format, -1, std::prev(known)->second, AVSEEK_FLAG_BYTE) >= 0)
            return true;
        // Where no keyframe is known, a keyframe interval earlier (as far as the ones read
        // show it), so that the demuxer lands before the time.
        int64_t interval = av_rescale_q(1000, AVRational{1, 1000}, time_base);
        for (auto key = keyframe_positions.begin(); key != keyframe_positions.end(); ++key) {
            const auto next = std::next(key);
            if (next != keyframe_positions.end() && next->first - key->first <= reach)
                interval = std::max(interval, next->first - key->first);
        }
        pts -= interval;
    }
    if (av_seek_frame(format, stream_index, pts, AVSEEK_FLAG_BACKWARD) >= 0)
        return true;
    // Before the first keyframe there is nothing to seek to but the start.
    return avformat_seek_file(format, stream_index, INT64_MIN, std::max(pts, start_pts), INT64_MAX,
                              0) >= 0 ||
           av_seek_frame(format, stream_index, pts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0;
}

DecodedFrame FrameDecoder::Source::answer(const Recent& recent_frame, qint64 ms, QSize size) {
    DecodedFrame decoded;
    decoded.file = open_file;
    decoded.time = ms;
    decoded.start = av_rescale_q_rnd(recent_frame.pts - start_pts, time_base, AVRational{1, 1000},
                                     AV_ROUND_DOWN);
    const AVFrame* frame = recent_frame.frame.get();
    AVRational shape = frame->sample_aspect_ratio;
    if (shape.num <= 0)
        shape = format->streams[stream_index]->sample_aspect_ratio;
    const QSize shown = fitted_size(frame, shape, size);
    // A surface too small to show a picture; libswscale also fails on such a reduction.
    if (shown.width() < kSmallestShown || shown.height() < kSmallestShown)
        return decoded;
    scaler = sws_getCachedContext(
        scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
        shown.width(), shown.height(), AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler)
        return decoded;
    QImage image(shown, QImage::Format_RGB32);
    if (image.isNull())
        return decoded;
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) > 0)
        decoded.image = std::move(image);
    return decoded;
}

DecodedFrame FrameDecoder::Source::decode(qint64 ms, QSize size,
                                          const std::function<bool()>& superseded) {
    DecodedFrame none;
    none.file = open_file;
    none.time = ms;
    if (!codec)
        return none;
    const int64_t target =
        start_pts +
        av_rescale_q_rnd(std::max<qint64>(ms, 0), AVRational{1, 1000}, time_base, AV_ROUND_DOWN);
    if (const Recent* known = recent_at(target))
        return answer(*known, ms, size);
    const int64_t decode_on = av_rescale_q(kDecodeOnMs, AVRational{1, 1000}, time_base);
    const bool on_from_here = reading_on && !recent.empty() && target > recent.back().pts &&
                              target - recent.back().pts < decode_on;
    // Seeks start at the keyframe at or before the time; where a demuxer lands after it
    // (MPEG-TS and -PS seek by timestamps), the seek goes further back.
    const int64_t second = av_rescale_q(1000, AVRational{1, 1000}, time_base);
    // A demuxer that seeks by decoding times may skip the first keyframe for the file's start:
    // the last seek goes a second before it.
    const int64_t lowest = start_pts - second;
    int64_t back = 0;
    const bool sought = !on_from_here;
    if (sought && !seek_before(target))
        return none;
    reading_on = true;
    // No frame at or before the time since the seek: once more from further back, as long
    // as there is further back to go.
    const auto can_go_further = [&] { return sought && target - back > lowest; };
    const auto seek_further = [&] {
        back = std::max<int64_t>(back * 2, second);
        if (!seek_before(std::max(target - back, lowest)))
            return false;
        reading_on = true;
        return true;
    };
    for (;;) {
        const Next next = decode_next(superseded);
        if (next == Next::again)
            return none;
        if (next == Next::error) {
            reading_on = false;
            return none;
        }
        if (next == Next::end) {
            reading_on = false;
            // The last frame lasts to the end of the file.
            if (!recent.empty() && target >= recent.back().pts)
                return answer(recent.back(), ms, size);
            if (can_go_further()) {
                if (!seek_further())
                    return none;
                continue;
            }
            if (!recent.empty())
                return answer(recent.front(), ms, size);
            return none;
        }
        if (recent.back().pts > target) {
            if (recent.size() > 1)
                return answer(recent[recent.size() - 2], ms, size);
            // The first frame after a seek already lies past the time.
            if (can_go_further()) {
                if (!seek_further())
                    return none;
                continue;
            }
            // A time before the first frame shows the first frame.
            return answer(recent.back(), ms, size);
        }
        if (const Recent* known = recent_at(target))
            return answer(*known, ms, size);
    }
}

qint64 FrameDecoder::Source::find_like(qint64 ms, const QImage& seen,
                                       const std::function<bool()>& superseded) {
    if (!codec || seen.isNull())
        return -1;
    // The picture seen, without the bars around it, at a size where noise averages out.
    QImage look;
    QImage frame_look;
    const auto ticks = [this](qint64 span) {
        return av_rescale_q(span, AVRational{1, 1000}, time_base);
    };
    const int64_t around = start_pts + ticks(std::max<qint64>(ms, 0));
    const int64_t from = std::max(around - ticks(kShownBeforeMs), start_pts);
    // As in decode: a seek by decoding times may pass the keyframe it is asked for.
    const int64_t seek_from = from - ticks(1000);
    const int64_t to = around + ticks(kShownAfterMs);
    if (!seek_before(seek_from))
        return -1;
    reading_on = true;
    SwsContext* small = nullptr;
    std::optional<int64_t> best;
    qint64 best_difference = 0;
    for (;;) {
        const Next next = decode_next(superseded);
        if (next != Next::frame) {
            reading_on = false;
            if (next == Next::again)
                best.reset();
            break;
        }
        const Recent& latest = recent.back();
        if (latest.pts > to)
            break;
        if (latest.pts < from)
            continue;
        const AVFrame* frame = latest.frame.get();
        if (look.isNull()) {
            AVRational shape = frame->sample_aspect_ratio;
            if (shape.num <= 0)
                shape = format->streams[stream_index]->sample_aspect_ratio;
            const QSize fitted = fitted_size(frame, shape, seen.size());
            const QRect picture(
                QPoint((seen.width() - fitted.width()) / 2, (seen.height() - fitted.height()) / 2),
                fitted);
            const int width = std::min(kLookWidth, fitted.width());
            look = seen.copy(picture)
                       .scaled(width, std::max(1, fitted.height() * width / fitted.width()),
                               Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_Grayscale8);
            frame_look = QImage(look.size(), QImage::Format_Grayscale8);
        }
        small = sws_getCachedContext(
            small, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
            look.width(), look.height(), AV_PIX_FMT_GRAY8, SWS_AREA, nullptr, nullptr, nullptr);
        if (!small)
            break;
        uint8_t* planes[4] = {frame_look.bits(), nullptr, nullptr, nullptr};
        int strides[4] = {static_cast<int>(frame_look.bytesPerLine()), 0, 0, 0};
        sws_scale(small, frame->data, frame->linesize, 0, frame->height, planes, strides);
        qint64 difference = 0;
        for (int y = 0; y < look.height(); ++y) {
            const uchar* a = look.constScanLine(y);
            const uchar* b = frame_look.constScanLine(y);
            for (int x = 0; x < look.width(); ++x)
                difference += std::abs(int(a[x]) - int(b[x]));
        }
        // Frames alike (a still scene) look the same to the user: the one nearest the time.
        if (!best || difference < best_difference ||
            (difference == best_difference &&
             std::abs(latest.pts - around) < std::abs(*best - around))) {
            best = latest.pts;
            best_difference = difference;
        }
    }
    sws_freeContext(small);
    if (!best)
        return -1;
    return av_rescale_q_rnd(*best - start_pts, time_base, AVRational{1, 1000}, AV_ROUND_DOWN);
}

FrameDecoder::FrameDecoder(Delivery deliver)
    : deliver(std::move(deliver)), worker([this] { run(); }) {}

FrameDecoder::~FrameDecoder() {
    {
        std::lock_guard<std::mutex> guard(mutex);
        stopping = true;
        pending.reset();
    }
    wake.notify_all();
    worker.join();
}

void FrameDecoder::request(const QString& file, qint64 ms, QSize size, quint64 serial) {
    {
        std::lock_guard<std::mutex> guard(mutex);
        pending = Request{file, ms, size, serial, {}};
    }
    wake.notify_all();
}

void FrameDecoder::find_shown(const QString& file, qint64 ms, const QImage& seen, quint64 serial) {
    {
        std::lock_guard<std::mutex> guard(mutex);
        pending = Request{file, ms, QSize(), serial, seen};
    }
    wake.notify_all();
}

void FrameDecoder::cancel() {
    {
        std::lock_guard<std::mutex> guard(mutex);
        pending.reset();
        forget = true;
    }
    wake.notify_all();
}

bool FrameDecoder::superseded() const {
    std::lock_guard<std::mutex> guard(mutex);
    return stopping || pending.has_value();
}

void FrameDecoder::run() {
    Source source([this] {
        std::lock_guard<std::mutex> guard(mutex);
        return stopping;
    });
    for (;;) {
        Request request;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return stopping || forget || pending.has_value(); });
            if (stopping)
                return;
            if (!pending) {
                forget = false;
                lock.unlock();
                source.forget_frames();
                continue;
            }
            forget = false;
            request = std::move(*pending);
            pending.reset();
        }
        DecodedFrame decoded;
        const auto newer = [this] { return superseded(); };
        if (!request.seen.isNull()) {
            decoded.shown = true;
            decoded.start = -1;
            if (source.open(request.file))
                decoded.start = source.find_like(request.ms, request.seen, newer);
        } else if (source.open(request.file)) {
            decoded = source.decode(request.ms, request.size, newer);
        }
        decoded.file = request.file;
        decoded.time = request.ms;
        decoded.serial = request.serial;
        // A superseded run's answer is of no use to anyone.
        if (!superseded())
            deliver(decoded);
    }
}

DecodedFrame FrameDecoder::decode_now(const QString& file, qint64 ms, QSize size) {
    Source source([] { return false; });
    DecodedFrame decoded;
    if (source.open(file))
        decoded = source.decode(ms, size, [] { return false; });
    decoded.file = file;
    decoded.time = ms;
    return decoded;
}

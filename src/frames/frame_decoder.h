// The picture of one moment of a video file, decoded by the program itself with libavcodec:
// libVLC, paused, leaves many of its seeks undrawn, and the window shows this picture instead.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct DecodedFrame {
    QString file;
    // The time asked for, in ms from the file's start, and the request's own number.
    qint64 time = 0;
    quint64 serial = 0;
    // Where the frame shown at that time starts, in ms from the file's start (rounded down).
    qint64 start = 0;
    // The frame fitted into the size asked for, its shape kept; null when the file has no
    // frame there or cannot be read.
    QImage image;
    // An answer to find_shown: start is the frame that looks most like the picture taken, or
    // -1 when there was none to compare.
    bool shown = false;
};

// Decodes on a thread of its own, one request at a time; a newer request replaces one not yet
// started and ends the one being decoded. Each answer goes to deliver, on that thread.
class FrameDecoder {
  public:
    using Delivery = std::function<void(const DecodedFrame&)>;
    explicit FrameDecoder(Delivery deliver);
    // Ends the decoding under way and waits for the thread, which reads nothing but local files.
    ~FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    // The frame shown at time ms of file, fitted into size (pixels).
    void request(const QString& file, qint64 ms, QSize size, quint64 serial);
    // The frame of file within 2.5 s of time ms that looks most like seen, a picture of the
    // video surface (bars around the frame allowed): a playing player's time is not the time
    // of the frame it shows, by as much as its buffers hold and by where its clock starts.
    void find_shown(const QString& file, qint64 ms, const QImage& seen, quint64 serial);
    // Forgets the request not yet answered and the frames kept for the next ones.
    void cancel();

    // Decodes at once on the calling thread, with a source of its own (for tests and
    // benchmarks).
    static DecodedFrame decode_now(const QString& file, qint64 ms, QSize size);

    class Source;

  private:
    struct Request {
        QString file;
        qint64 ms = 0;
        QSize size;
        quint64 serial = 0;
        QImage seen;
    };
    void run();
    // True when a newer request or the end waits: the decoding under way is dropped.
    bool superseded() const;

    Delivery deliver;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::optional<Request> pending;
    bool stopping = false;
    bool forget = false;
    std::thread worker;
};

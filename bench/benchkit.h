// What the benchmarks share: test videos made with ffmpeg's lavfi sources, and waiting.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

namespace benchkit {

struct TestVideo {
    QString size = QStringLiteral("320x240");
    int fps = 25;
    int seconds = 10;
    bool audio = true;
    QString preset = QStringLiteral("ultrafast");
    // Frames from one keyframe to the next, exactly; 0 for one a second.
    int keyframe_interval = 0;
};

// Writes an H.264 test picture with a keyframe every second (or every keyframe_interval
// frames), and a 440 Hz tone in AAC when audio is set, to path. Returns path, or an empty text
// when ffmpeg fails.
inline QString make_video(const QString& path, const TestVideo& video = {}) {
    const QString seconds = QString::number(video.seconds);
    QStringList arguments{QStringLiteral("-nostdin"),
                          QStringLiteral("-loglevel"),
                          QStringLiteral("error"),
                          QStringLiteral("-y"),
                          QStringLiteral("-f"),
                          QStringLiteral("lavfi"),
                          QStringLiteral("-i"),
                          QStringLiteral("testsrc2=size=%1:rate=%2:duration=%3")
                              .arg(video.size)
                              .arg(video.fps)
                              .arg(seconds)};
    if (video.audio)
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("sine=frequency=440:sample_rate=48000:duration=") + seconds
                  << QStringLiteral("-c:a") << QStringLiteral("aac");
    const QString interval =
        QString::number(video.keyframe_interval > 0 ? video.keyframe_interval : video.fps);
    arguments << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
              << video.preset << QStringLiteral("-g") << interval;
    // No keyframes of the encoder's own choosing in between.
    if (video.keyframe_interval > 0)
        arguments << QStringLiteral("-keyint_min") << interval << QStringLiteral("-sc_threshold")
                  << QStringLiteral("0");
    arguments << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << path;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0)
        return QString();
    return path;
}

// Processes events until condition holds or timeout_ms passes; returns the condition.
inline bool wait_for(const std::function<bool()>& condition, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

} // namespace benchkit

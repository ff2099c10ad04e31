// What every test shares, the logic's tests too: generated media, a temporary working folder,
// waiting, ffmpeg and ffprobe, files, and sources held back or a busy core for timing.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace testkit::system {
class OneCore;
class SilentPipe;
} // namespace testkit::system

namespace testkit {

// A generated test video, made once per build with ffmpeg's lavfi sources and kept in the
// build's test-media folder. Keyframe every keyframe_seconds; a 440 Hz tone unless audio is false.
struct VideoSpec {
    int seconds = 10;
    int width = 320;
    int height = 240;
    int fps = 25;
    bool audio = true;
    QString container = QStringLiteral("mp4");
    QString video_codec = QStringLiteral("libx264");
    QString audio_codec = QStringLiteral("aac");
    // Instead of the colourful test picture, each frame shows its own number in binary: ten
    // stripes across the picture, the lowest bit at the left, white for 1 and black for 0, so
    // that the number survives a re-encode (see first_frame_number).
    bool frame_numbers = false;
    // Seconds from one keyframe to the next; other than 1, no keyframe comes in between (no
    // scene cuts).
    int keyframe_seconds = 1;
    // B-frames between references (-bf); negative leaves the encoder's default.
    int b_frames = -1;
    // fps * 1000/1001 frames a second instead (29.97 for 30), whose frames start between
    // whole milliseconds.
    bool ntsc = false;
};
QString video(const VideoSpec& wanted = {});
// A copy of a generated video at path, its folder made as needed; fails the test when it
// cannot be made.
QString place_video(const QString& path, const VideoSpec& wanted = {});
// The real ffmpeg and ffprobe, found on PATH before any test changed PATH.
QString real_ffmpeg();
QString real_ffprobe();

// The working folder of one test: a fresh temporary folder made current for its lifetime.
class WorkDir {
  public:
    WorkDir();
    ~WorkDir();
    QString path() const { return dir.path(); }
    QString file(const QString& name) const { return dir.filePath(name); }

  private:
    QTemporaryDir dir;
    QString previous;
};

// Processes events until condition holds or timeout_ms passes; returns the condition.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 5000);

// ffprobe: duration of the container in seconds (negative on failure) and the codec name of
// the first stream of a kind ("v" or "a").
double probe_duration(const QString& path);
QString probe_codec(const QString& path, const QString& stream_kind = QStringLiteral("v"));
// The number shown by the first frame a player decodes from a video made with frame_numbers;
// -1 when it cannot be read.
int first_frame_number(const QString& path);
// The numbers of every frame decoded from such a video, in the order shown.
QList<int> frame_numbers(const QString& path);
// ffprobe: the start time in seconds of the container (stream_kind empty) or of the first
// stream of a kind ("v", "a"); NaN when unknown.
double probe_start(const QString& path, const QString& stream_kind = QString());
// The video frames of a file in the order they are shown: presentation time in seconds, and
// whether the frame is a keyframe.
struct VideoFrame {
    double time;
    bool key;
};
QList<VideoFrame> video_frames(const QString& path);
// The keyframes' times on the player's timeline (less the file's start), in ms rounded up, as
// the program names a frame.
QList<qint64> keyframe_times(const QString& path);
// A time as the window writes it (00:00:04.540) in ms; -1 for any other text.
qint64 ms_of_time_text(const QString& text);

// The whole file's bytes, or an empty array.
QByteArray read_bytes(const QString& path);
void write_bytes(const QString& path, const QByteArray& bytes);
QByteArray hash_of(const QString& path);
// Names in a folder, sorted: every entry (hidden ones too), or only the files.
QStringList entries(const QString& folder);
QStringList files_in(const QString& folder);
// A named pipe that nobody writes, made in folder: a reader of path() waits for bytes that never
// come, while the pipe lives. Fails the test when none can be made; where no file name
// reaches a pipe (system::has_named_pipe_files()), none can.
class SilentPipe {
  public:
    explicit SilentPipe(const QString& folder);
    ~SilentPipe();
    SilentPipe(const SilentPipe&) = delete;
    SilentPipe& operator=(const SilentPipe&) = delete;
    QString path() const;

  private:
    std::unique_ptr<system::SilentPipe> pipe;
};

// A symbolic link at link to target, a file or a folder (on Windows too, where QFile::link
// makes a shell shortcut), and a second name of an existing file; false when not made.
bool symbolic_link(const QString& target, const QString& link);
bool hard_link(const QString& existing, const QString& name);
// config.ini as a user expects the program to write it: UTF-8 text with LF, on Windows the ANSI
// code page with CR LF.
QByteArray written_config(const QString& filepath, const QString& savepath = QString());

// One core of the machine shared by this process's threads started from now on (the player's,
// the loop watchers') and processes that keep it busy, while it lives: the player then carries
// out what it is asked with the delays of a busy machine. The other cores stay free for the
// tests running beside this one.
class BusyCore {
  public:
    BusyCore();
    ~BusyCore();
    // Threads that the calling thread starts from now on run on any core again; those
    // started before stay on the busy one.
    void spare_new_threads();
    BusyCore(const BusyCore&) = delete;
    BusyCore& operator=(const BusyCore&) = delete;

  private:
    std::unique_ptr<system::OneCore> core;
    QProcess hogs[3];
};

// A program named ffmpeg first on PATH, for as long as the log lives: it records the arguments
// of every run and then runs the real ffmpeg with them (testkit_helper.cpp). The videotrim
// program started by a test inherits it.
class FfmpegLog {
  public:
    FfmpegLog();
    ~FfmpegLog();
    FfmpegLog(const FfmpegLog&) = delete;
    FfmpegLog& operator=(const FfmpegLog&) = delete;
    // The argument lists of the runs so far, in order.
    QList<QStringList> runs() const;

  private:
    friend class HeldSource;
    QTemporaryDir dir;
    QByteArray saved_path;
};

// A program of the given name (ffprobe, ffmpeg) first on PATH, for as long as this lives: a
// shell script that runs body, which may call the real program as "$REAL", and in which $dir
// names a folder of its own, for files it leaves for the test or waits for. The videotrim
// program started by a test inherits it. It counts its runs.
class StandIn {
  public:
    StandIn(const QString& name, const QByteArray& body);
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;
    int runs() const;
    // A file in the stand-in's folder ($dir/name).
    QString file(const QString& name) const;

  private:
    QTemporaryDir dir;
    QByteArray saved_path;
};

// A source video that ffmpeg does not read until the test lets it: every run of the logging
// ffmpeg (an FfmpegLog must live) that names the file waits, from its start, until release().
// So a batch can be held inside a clip of it. However the test ends, the destructor lets every
// run go, so that a failing test never leaves ffmpeg, and with it the window's destructor,
// waiting.
class HeldSource {
  public:
    explicit HeldSource(const QString& path);
    ~HeldSource();
    HeldSource(const HeldSource&) = delete;
    HeldSource& operator=(const HeldSource&) = delete;
    // True once an ffmpeg run has been started on the held file.
    bool being_read() const;
    void release();

  private:
    QString gate;
};

} // namespace testkit

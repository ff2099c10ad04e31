#include "testkit_core.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testkit {

QString real_ffmpeg() {
    static const QString path = [] {
        const QString found = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        return found.isEmpty() ? QStringLiteral("ffmpeg") : found;
    }();
    return path;
}

QString video(const VideoSpec& wanted) {
    QString folder = qEnvironmentVariable("VIDEOTRIM_TEST_MEDIA");
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/videotrim-test-media");
    QDir().mkpath(folder);
    QString name = QStringLiteral("v%1s-%2x%3-%4fps-%5-%6")
                       .arg(wanted.seconds)
                       .arg(wanted.width)
                       .arg(wanted.height)
                       .arg(wanted.fps)
                       .arg(wanted.audio ? QStringLiteral("a") : QStringLiteral("na"))
                       .arg(wanted.video_codec);
    if (wanted.audio && wanted.audio_codec != QLatin1String("aac"))
        name += QLatin1Char('-') + wanted.audio_codec;
    if (wanted.frame_numbers)
        name += QStringLiteral("-numbered");
    if (wanted.keyframe_seconds != 1)
        name += QStringLiteral("-gop%1s").arg(wanted.keyframe_seconds);
    if (wanted.b_frames >= 0)
        name += QStringLiteral("-bf%1").arg(wanted.b_frames);
    if (wanted.ntsc)
        name += QStringLiteral("-ntsc");
    const QString path = folder + QLatin1Char('/') + name + QLatin1Char('.') + wanted.container;
    if (QFileInfo::exists(path))
        return path;
    // Made under a temporary name and renamed, so tests running side by side never see a
    // half-written file.
    const QString partial =
        path +
        QStringLiteral(".part-%1.%2").arg(QCoreApplication::applicationPid()).arg(wanted.container);
    const QString picture =
        wanted.frame_numbers
            ? QStringLiteral("color=c=gray:size=%1x%2:rate=%3:duration=%4,format=yuv420p,"
                             "geq=lum='if(mod(floor(N/pow(2,floor(X*10/W))),2),235,16)':"
                             "cb=128:cr=128")
            : QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4");
    QStringList args{QStringLiteral("-nostdin"),
                     QStringLiteral("-loglevel"),
                     QStringLiteral("error"),
                     QStringLiteral("-y"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     picture.arg(wanted.width)
                         .arg(wanted.height)
                         .arg(wanted.ntsc
                                  ? QString::number(wanted.fps * 1000) + QStringLiteral("/1001")
                                  : QString::number(wanted.fps))
                         .arg(wanted.seconds)};
    if (wanted.audio)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1")
                    .arg(wanted.seconds);
    args << QStringLiteral("-c:v") << wanted.video_codec << QStringLiteral("-g")
         << QString::number(wanted.fps * wanted.keyframe_seconds) << QStringLiteral("-pix_fmt")
         << QStringLiteral("yuv420p");
    if (wanted.keyframe_seconds != 1) {
        // x264 turns scene cuts off at 0, ffmpeg's own MPEG encoders at a huge threshold.
        const bool x26x = wanted.video_codec.startsWith(QLatin1String("libx26"));
        args << QStringLiteral("-sc_threshold")
             << (x26x ? QStringLiteral("0") : QStringLiteral("1000000000"));
    }
    if (wanted.b_frames >= 0)
        args << QStringLiteral("-bf") << QString::number(wanted.b_frames);
    if (wanted.video_codec == QLatin1String("libx264"))
        args << QStringLiteral("-preset") << QStringLiteral("ultrafast");
    if (wanted.audio)
        args << QStringLiteral("-c:a") << wanted.audio_codec;
    args << partial;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(real_ffmpeg(), args);
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
        QFile::remove(partial);
        QTest::qFail(qPrintable(QStringLiteral("ffmpeg could not make ") + path), __FILE__,
                     __LINE__);
        return QString();
    }
    QFile::remove(path);
    QFile::rename(partial, path);
    return path;
}

QString place_video(const QString& path, const VideoSpec& wanted) {
    const QString source = video(wanted);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    if (source.isEmpty() || !QFile::copy(source, path))
        QTest::qFail(qPrintable(QStringLiteral("could not place ") + path), __FILE__, __LINE__);
    return path;
}

WorkDir::WorkDir() : previous(QDir::currentPath()) {
    QDir::setCurrent(dir.path());
}

WorkDir::~WorkDir() {
    QDir::setCurrent(previous);
}

bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout_ms)
            return condition();
        QTest::qWait(10);
    }
    return true;
}

namespace {

QString ffprobe(const QStringList& args) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                QStringList{QStringLiteral("-v"), QStringLiteral("error")} + args);
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
}

} // namespace

double probe_duration(const QString& path) {
    const QString text =
        ffprobe({QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
                 QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : -1.0;
}

double probe_start(const QString& path, const QString& stream_kind) {
    QStringList arguments;
    if (stream_kind.isEmpty())
        arguments << QStringLiteral("-show_entries") << QStringLiteral("format=start_time");
    else
        arguments << QStringLiteral("-select_streams") << stream_kind + QStringLiteral(":0")
                  << QStringLiteral("-show_entries") << QStringLiteral("stream=start_time");
    bool ok = false;
    const double value =
        ffprobe(arguments << QStringLiteral("-of") << QStringLiteral("csv=p=0") << path)
            .section(QLatin1Char('\n'), 0, 0)
            .section(QLatin1Char(','), 0, 0)
            .toDouble(&ok);
    return ok ? value : std::nan("");
}

QString probe_codec(const QString& path, const QString& stream_kind) {
    return ffprobe({QStringLiteral("-select_streams"), stream_kind + QStringLiteral(":0"),
                    QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name"),
                    QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
}

QByteArray read_bytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

namespace {

// Each frame's ten stripes averaged to one grey value each, for at most frames frames (all
// when negative); nothing when ffmpeg fails.
std::optional<QByteArray> stripes_of(const QString& path, int frames) {
    QStringList arguments{QStringLiteral("-v"),   QStringLiteral("error"),
                          QStringLiteral("-i"),   path,
                          QStringLiteral("-map"), QStringLiteral("0:v:0")};
    if (frames >= 0)
        arguments << QStringLiteral("-frames:v") << QString::number(frames);
    arguments << QStringLiteral("-vf") << QStringLiteral("scale=10:1:flags=area")
              << QStringLiteral("-fps_mode") << QStringLiteral("passthrough")
              << QStringLiteral("-f") << QStringLiteral("rawvideo") << QStringLiteral("-pix_fmt")
              << QStringLiteral("gray") << QStringLiteral("-");
    QProcess decoder;
    decoder.start(real_ffmpeg(), arguments);
    if (!decoder.waitForFinished(60000) || decoder.exitCode() != 0)
        return std::nullopt;
    return decoder.readAllStandardOutput();
}

int number_of(const char* stripes) {
    int number = 0;
    for (int bit = 0; bit < 10; ++bit)
        if (static_cast<unsigned char>(stripes[bit]) >= 128)
            number |= 1 << bit;
    return number;
}

} // namespace

int first_frame_number(const QString& path) {
    const std::optional<QByteArray> stripes = stripes_of(path, 1);
    if (!stripes || stripes->size() != 10)
        return -1;
    return number_of(stripes->constData());
}

QList<int> frame_numbers(const QString& path) {
    QList<int> numbers;
    const std::optional<QByteArray> stripes = stripes_of(path, -1);
    if (!stripes)
        return numbers;
    for (int at = 0; at + 10 <= stripes->size(); at += 10)
        numbers << number_of(stripes->constData() + at);
    return numbers;
}

QList<VideoFrame> video_frames(const QString& path) {
    QList<VideoFrame> frames;
    const QString lines =
        ffprobe({QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                 QStringLiteral("-show_entries"), QStringLiteral("frame=key_frame,pts_time"),
                 QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    for (const QString& line : lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() >= 2)
            frames << VideoFrame{fields[1].toDouble(), fields[0].trimmed() == QLatin1String("1")};
    }
    return frames;
}

QList<qint64> keyframe_times(const QString& path) {
    const double start = probe_start(path);
    QList<qint64> keys;
    for (const VideoFrame& frame : video_frames(path))
        if (frame.key)
            keys << qint64(std::ceil((frame.time - (std::isnan(start) ? 0 : start)) * 1000 - 1e-6));
    return keys;
}

QByteArray hash_of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

QStringList files_in(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray written_config(const QString& filepath, const QString& savepath) {
    return "[Setting]\nfilepath = " + filepath.toUtf8() + "\nsavepath = " + savepath.toUtf8() +
           "\n\n";
}

BusyCore::BusyCore() {
    QVERIFY(sched_getaffinity(0, sizeof(saved), &saved) == 0);
    int core = -1;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &saved))
            core = c;
    QVERIFY(core >= 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    for (QProcess& hog : hogs) {
        // Busy for as long as this process lives, also when it ends without its destructors.
        hog.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"), QStringLiteral("while kill -0 $PPID; do :; done")});
        QVERIFY(hog.waitForStarted());
        QVERIFY(sched_setaffinity(pid_t(hog.processId()), sizeof(one), &one) == 0);
    }
    QVERIFY(sched_setaffinity(0, sizeof(one), &one) == 0);
    pinned = true;
}

BusyCore::~BusyCore() {
    if (pinned)
        sched_setaffinity(0, sizeof(saved), &saved);
    for (QProcess& hog : hogs) {
        hog.kill();
        hog.waitForFinished();
    }
}

FfmpegLog::FfmpegLog() : saved_path(qgetenv("PATH")) {
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("runs")));
    const QString script = dir.filePath(QStringLiteral("ffmpeg"));
    // Runs follow one another, so the count of earlier records numbers the next one.
    write_bytes(script,
                "#!/bin/sh\n"
                "runs=\"$(dirname \"$0\")/runs\"\n"
                "record=\"$runs/$(printf %06d \"$(ls \"$runs\" | wc -l)\")\"\n"
                "printf '%s\\0' \"$@\" > \"$record.part\" && mv \"$record.part\" \"$record\"\n"
                "exec '" +
                    QFile::encodeName(real_ffmpeg()) + "' \"$@\"\n");
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("PATH", QFile::encodeName(dir.path()) + ':' + saved_path);
}

FfmpegLog::~FfmpegLog() {
    qputenv("PATH", saved_path);
}

QList<QStringList> FfmpegLog::runs() const {
    QList<QStringList> found;
    const QDir records(dir.filePath(QStringLiteral("runs")));
    for (const QString& name : records.entryList(QDir::Files, QDir::Name)) {
        if (name.endsWith(QLatin1String(".part")))
            continue;
        QByteArray bytes = read_bytes(records.filePath(name));
        bytes.chop(1); // the last argument's NUL
        QStringList args;
        for (const QByteArray& arg : bytes.split('\0'))
            args << QFile::decodeName(arg);
        found << args;
    }
    return found;
}

HeldSource::HeldSource(const QString& path)
    : path(QFile::encodeName(path)), real(path + QStringLiteral(".real")) {
    signal(SIGPIPE, SIG_IGN);
    QVERIFY(QFile::rename(path, real));
    QVERIFY(mkfifo(this->path.constData(), 0600) == 0);
}

HeldSource::~HeldSource() {
    stop = true;
    // The feeder never blocks for long: it sees stop within a poll.
    if (feeder.joinable())
        feeder.join();
    // Held open for reading and writing, the pipe lets a reader that is still waiting for it
    // go on; later readers get the real file, and those on the pipe read its end once it
    // closes.
    const int both = ::open(path.constData(), O_RDWR | O_NONBLOCK);
    ::rename(QFile::encodeName(real).constData(), path.constData());
    if (both >= 0)
        ::close(both);
}

bool HeldSource::being_read() const {
    const QString wanted = QFile::decodeName(path);
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QList<QByteArray> argv =
            read_bytes(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
        if (!argv.isEmpty() && argv.first().endsWith("ffmpeg") &&
            argv.contains(QFile::encodeName(wanted)))
            return true;
    }
    return false;
}

void HeldSource::release() {
    if (feeder.joinable())
        return;
    const QByteArray bytes = read_bytes(real);
    feeder = std::thread([this, bytes] {
        using namespace std::chrono_literals;
        while (!stop) {
            // Without a reader the open fails at once; the next reader is polled for.
            const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) {
                if (errno != ENXIO)
                    return;
                std::this_thread::sleep_for(5ms);
                continue;
            }
            qint64 done = 0;
            while (!stop && done < bytes.size()) {
                pollfd writable{fd, POLLOUT, 0};
                if (::poll(&writable, 1, 50) <= 0)
                    continue;
                const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
                if (n < 0 && errno == EAGAIN)
                    continue;
                if (n <= 0)
                    break; // the reader has gone
                done += n;
            }
            ::close(fd);
        }
    });
}

} // namespace testkit

#include "testkit_core.h"

#include "testkit_system.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>
#include <optional>

namespace testkit {

QString real_ffmpeg() {
    static const QString path = [] {
        const QString found = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        return found.isEmpty() ? QStringLiteral("ffmpeg") : found;
    }();
    return path;
}

QString real_ffprobe() {
    static const QString path = [] {
        const QString found = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
        return found.isEmpty() ? QStringLiteral("ffprobe") : found;
    }();
    return path;
}

QString video(const VideoSpec& wanted) {
    // As Qt spells paths, whatever the variable's separators.
    QString folder = QDir::fromNativeSeparators(qEnvironmentVariable("VIDEOTRIM_TEST_MEDIA"));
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
    // The same file on every machine: ffmpeg's MPEG encoders cut a picture into as many slices
    // as they have threads, by default one a core and one more, and decide frame types and
    // times by them (with 11 threads an MPEG-1 keyframe came out timed two frames early).
    args << QStringLiteral("-threads") << QStringLiteral("2");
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

qint64 ms_of_time_text(const QString& text) {
    const QRegularExpressionMatch found =
        QRegularExpression(QStringLiteral("^(\\d+):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d)$")).match(text);
    if (!found.hasMatch())
        return -1;
    return ((found.captured(1).toLongLong() * 60 + found.captured(2).toLongLong()) * 60 +
            found.captured(3).toLongLong()) *
               1000 +
           found.captured(4).toLongLong();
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
    // Windows programs write text in the ANSI code page.
    const QByteArray eol = system::text_line_end();
    auto bytes = [](const QString& text) {
        return system::ansi_code_page() ? text.toLocal8Bit() : text.toUtf8();
    };
    return "[Setting]" + eol + "filepath = " + bytes(filepath) + eol +
           "savepath = " + bytes(savepath) + eol + eol;
}

namespace {

// The helper program (testkit_helper.cpp), built beside the test programs.
QString helper_program() {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') +
           QStringLiteral(TESTKIT_HELPER_NAME);
}

// Arguments as the helper program compares and records them: a POSIX program's own bytes, on
// Windows UTF-8.
QByteArray argument_bytes(const QString& text) {
#ifdef _WIN32
    return text.toUtf8();
#else
    return QFile::encodeName(text);
#endif
}

QString argument_text(const QByteArray& bytes) {
#ifdef _WIN32
    return QString::fromUtf8(bytes);
#else
    return QFile::decodeName(bytes);
#endif
}

std::string native_bytes(const QString& path) {
    return argument_bytes(QDir::toNativeSeparators(path)).toStdString();
}

// The folder of the logging ffmpeg that lives, if one does.
QString logging_folder;

} // namespace

SilentPipe::SilentPipe(const QString& folder)
    : pipe(std::make_unique<system::SilentPipe>(native_bytes(folder))) {
    if (pipe->path().empty())
        QTest::qFail("no named pipe could be made", __FILE__, __LINE__);
}

SilentPipe::~SilentPipe() = default;

QString SilentPipe::path() const {
    return argument_text(QByteArray::fromStdString(pipe->path()));
}

bool symbolic_link(const QString& target, const QString& link) {
    return system::make_symbolic_link(native_bytes(target), native_bytes(link));
}

bool hard_link(const QString& existing, const QString& name) {
    return system::make_hard_link(native_bytes(existing), native_bytes(name));
}

BusyCore::BusyCore() : core(std::make_unique<system::OneCore>()) {
    QVERIFY(core->found());
    for (QProcess& hog : hogs) {
        // Busy for as long as this process lives, also when it ends without its destructors.
        hog.start(helper_program(),
                  {QStringLiteral("busy"), QString::number(system::own_process_id())});
        QVERIFY2(hog.waitForStarted(), qPrintable(helper_program()));
        QVERIFY(core->pin(hog.processId()));
    }
    QVERIFY(core->pin(0));
}

void BusyCore::spare_new_threads() {
    QVERIFY(core->spare_new_threads());
}

BusyCore::~BusyCore() {
    core.reset();
    for (QProcess& hog : hogs) {
        hog.kill();
        hog.waitForFinished();
    }
}

FfmpegLog::FfmpegLog() : saved_path(qgetenv("PATH")) {
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("runs")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("held")));
    // Named as the program looks for it, with the helper's own suffix (.exe on Windows).
    const QString name = QStringLiteral(TESTKIT_HELPER_NAME)
                             .replace(QStringLiteral("testkit_helper"), QStringLiteral("ffmpeg"));
    QVERIFY2(QFile::copy(helper_program(), dir.filePath(name)), qPrintable(helper_program()));
    write_bytes(dir.filePath(QStringLiteral("real")), argument_bytes(real_ffmpeg()));
    qputenv("PATH", QFile::encodeName(QDir::toNativeSeparators(dir.path())) +
                        QDir::listSeparator().toLatin1() + saved_path);
    logging_folder = dir.path();
}

FfmpegLog::~FfmpegLog() {
    logging_folder.clear();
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
            args << argument_text(arg);
        found << args;
    }
    return found;
}

StandIn::StandIn(const QString& name, const QByteArray& body) : saved_path(qgetenv("PATH")) {
    // Found before the stand-in hides them.
    real_ffmpeg();
    real_ffprobe();
    QVERIFY(dir.isValid());
    const QString real = QStandardPaths::findExecutable(name);
    const QString script = dir.filePath(name);
    write_bytes(script, "#!/bin/sh\nREAL='" + QFile::encodeName(real) + "'\ndir='" +
                            QFile::encodeName(dir.path()) + "'\necho run >> \"$dir/.runs\"\n" +
                            body);
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("PATH", QFile::encodeName(dir.path()) +
                        QFile::encodeName(QString(QDir::listSeparator())) + saved_path);
}

StandIn::~StandIn() {
    qputenv("PATH", saved_path);
}

int StandIn::runs() const {
    return read_bytes(dir.filePath(QStringLiteral(".runs"))).count('\n');
}

QString StandIn::file(const QString& name) const {
    return dir.filePath(name);
}

HeldSource::HeldSource(const QString& path) {
    QVERIFY2(!logging_folder.isEmpty(), "a source is held only from the logging ffmpeg");
    const QDir held(logging_folder + QStringLiteral("/held"));
    gate = held.filePath(QString::number(held.entryList(QDir::Files).size()));
    write_bytes(gate, argument_bytes(path));
}

HeldSource::~HeldSource() {
    if (!gate.isEmpty())
        QFile::remove(gate);
}

bool HeldSource::being_read() const {
    return QFileInfo::exists(gate + QStringLiteral(".reading"));
}

void HeldSource::release() {
    QFile::remove(gate);
}

} // namespace testkit

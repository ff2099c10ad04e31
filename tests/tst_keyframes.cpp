// The keyframes of a source: ffprobe's arguments and their reading, the lookups against the
// keyframes the file really holds, the cache, the time limit and the asynchronous service;
// and what they are for: the stream copy's seek at a keyframe, the readout of where a stream
// copy starts, and the verdict on a cut's video span.
#include "logic/cut/copy_start.h"
#include "logic/cut/cut_check.h"
#include "logic/cut/ffmpeg_command.h"
#include "logic/cut/keyframes.h"
#include "logic/cut/video_span.h"
#include "testkit_core.h"
#include "testkit_system.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtTest>

Q_DECLARE_METATYPE(KeyframeQuery)
Q_DECLARE_METATYPE(std::vector<qint64>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(KeyframeAnswer)
Q_DECLARE_METATYPE(VideoSpan)

namespace {

// The keyframes of a file as its decoder shows them, in ms on the timeline (less the start).
std::vector<qint64> true_keyframes(const QString& path) {
    auto probe = [&](const QStringList& entries) {
        QProcess ffprobe;
        ffprobe.start(QStringLiteral("ffprobe"),
                      QStringList{QStringLiteral("-v"), QStringLiteral("error")} + entries +
                          QStringList{QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
        ffprobe.waitForFinished(60000);
        return ffprobe.readAllStandardOutput();
    };
    const double start =
        probe({QStringLiteral("-show_entries"), QStringLiteral("format=start_time")})
            .trimmed()
            .toDouble();
    std::vector<qint64> keys;
    const QByteArray frames = probe({QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                     QStringLiteral("-show_entries"),
                                     QStringLiteral("frame=key_frame,best_effort_timestamp_time")});
    for (const QByteArray& line : frames.split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() >= 2 && fields[0] == "1" && fields[1] != "N/A")
            // Rounded up to the millisecond: the first one inside the keyframe.
            keys.push_back((qRound64((fields[1].toDouble() - start) * 1e6) + 999) / 1000);
    }
    return keys;
}

testkit::VideoSpec gop_spec(const QString& container, const QString& codec) {
    testkit::VideoSpec wanted;
    wanted.seconds = 12;
    wanted.keyframe_seconds = 3;
    wanted.container = container;
    wanted.video_codec = codec;
    const bool mpeg = codec.startsWith(QLatin1String("mpeg"));
    wanted.audio_codec = mpeg ? QStringLiteral("mp2") : QStringLiteral("aac");
    // As on a DVD: the keyframes of MPEG-2 with B-frames often carry no time of their own.
    if (mpeg)
        wanted.b_frames = 2;
    return wanted;
}

} // namespace

class TestKeyframes : public QObject {
    Q_OBJECT
  private slots:
    void probe_arguments();
    void reads_data();
    void reads();
    void lookups_data();
    void lookups();
    void cache_and_changed_file();
    void unknown_without_a_readable_file();
    void time_limit();
    void service();
    void copy_arguments_data();
    void copy_arguments();
    void readouts_data();
    void readouts();
    void video_spans_data();
    void video_spans();
    void out_frames_data();
    void out_frames();
    void video_span_problems_data();
    void video_span_problems();
};

void TestKeyframes::probe_arguments() {
    const QStringList head{QStringLiteral("-v"),
                           QStringLiteral("error"),
                           QStringLiteral("-fflags"),
                           QStringLiteral("+genpts"),
                           QStringLiteral("-select_streams"),
                           QStringLiteral("v:0"),
                           QStringLiteral("-show_entries"),
                           QStringLiteral("packet=pts_time,dts_time,flags:format=start_time,"
                                          "duration"),
                           QStringLiteral("-of"),
                           QStringLiteral("csv")};
    const QString path = QStringLiteral("/v/a.ts");
    const QString interval = QStringLiteral("-read_intervals");
    QCOMPARE(keyframe_probe_arguments(path, 6140, 10005),
             head + QStringList({interval, QStringLiteral("+6.140%+10.005"), path}));
    QCOMPARE(keyframe_probe_arguments(path, 0, 8000),
             head + QStringList({interval, QStringLiteral("%+8.000"), path}));
    QCOMPARE(keyframe_probe_arguments(path, 0, -1), head + QStringList({path}));
}

void TestKeyframes::reads_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("span");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<std::vector<qint64>>("keyframes");
    QTest::addColumn<qint64>("covered_from");
    QTest::addColumn<qint64>("covered_to");

    // An MPEG-TS read that a seek began on a frame that is no keyframe; 11.4 s less the start
    // of 1.4 s is 10 s exactly, not a hair below.
    const QByteArray ts = "packet,7.640000,7.440000,__,side_data,\n\n"
                          "packet,11.400000,11.320000,K_,side_data,\n"
                          "packet,11.480000,11.360000,__\n"
                          "packet,11.440000,11.400000,__\n"
                          "format,1.400000,16.021333\n";
    QTest::newRow("mid-file") << ts << 0 << qint64(5000) << qint64(5000) << true
                              << std::vector<qint64>{10000} << qint64(10000) << qint64(10079);
    QTest::newRow("from the start")
        << ts << 0 << qint64(0) << qint64(5000) << true << std::vector<qint64>{10000}
        << kTimelineStart << qint64(10079);
    QTest::newRow("to the end") << ts << 0 << qint64(5000) << qint64(9800) << true
                                << std::vector<qint64>{10000} << qint64(10000) << kTimelineEnd;
    QTest::newRow("whole file") << ts << 0 << qint64(0) << qint64(-1) << true
                                << std::vector<qint64>{10000} << kTimelineStart << kTimelineEnd;
    // Matroska writes no decoding times; a keyframe 0.4 ms after a millisecond is at the next
    // one, the first inside it.
    QTest::newRow("no dts, no start") << QByteArray("packet,2.000400,N/A,K_\n"
                                                    "packet,2.080000,N/A,__\n"
                                                    "packet,2.040000,N/A,__\n"
                                                    "format,N/A,N/A\n")
                                      << 0 << qint64(1000) << qint64(4000) << true
                                      << std::vector<qint64>{2001} << qint64(2001) << qint64(2079);
    // 29.97 frames a second: frame 100 starts at 3336.67 ms, which is 3.337, not 3.336 (a time
    // inside frame 99).
    QTest::newRow("29.97 fps") << QByteArray("packet,3.336667,3.269933,K_\n"
                                             "packet,3.436767,3.303300,__\n"
                                             "format,0.000000,10.000000\n")
                               << 0 << qint64(1000) << qint64(4000) << true
                               << std::vector<qint64>{3337} << qint64(3337) << qint64(3436);
    QTest::newRow("no keyframe read")
        << QByteArray("packet,3.0,2.9,__\nformat,0.0,10.0\n") << 0 << qint64(2000) << qint64(1000)
        << true << std::vector<qint64>{} << kTimelineEnd << qint64(2999);
    QTest::newRow("ffprobe failed") << ts << 1 << qint64(0) << qint64(-1) << false
                                    << std::vector<qint64>{} << qint64(0) << qint64(0);
    QTest::newRow("no video packets")
        << QByteArray("format,0.000000,10.000000\n") << 0 << qint64(0) << qint64(-1) << false
        << std::vector<qint64>{} << qint64(0) << qint64(0);
    // A keyframe whose time ffprobe could not work out: no guess.
    QTest::newRow("keyframe of no pts")
        << QByteArray("packet,N/A,0.000000,K_\n"
                      "packet,0.080000,0.080000,__\n"
                      "format,N/A,N/A\n")
        << 0 << qint64(0) << qint64(-1) << false << std::vector<qint64>{} << qint64(0) << qint64(0);
}

void TestKeyframes::reads() {
    QFETCH(QByteArray, csv);
    QFETCH(int, exit_code);
    QFETCH(qint64, from);
    QFETCH(qint64, span);
    QFETCH(bool, readable);
    const auto read = parse_keyframe_read(csv, exit_code, from, span);
    QCOMPARE(read.has_value(), readable);
    if (!read)
        return;
    QTEST(read->keyframes, "keyframes");
    QTEST(read->covered_from, "covered_from");
    QTEST(read->covered_to, "covered_to");
}

void TestKeyframes::lookups_data() {
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<int>("seconds");
    // Looked up before the usual times, in this order.
    QTest::addColumn<QList<int>>("first_times");
    QTest::newRow("mp4") << "mp4"
                         << "libx264" << 12 << QList<int>();
    QTest::newRow("ts (starts at 1.4 s)") << "ts"
                                          << "libx264" << 12 << QList<int>();
    QTest::newRow("mkv") << "mkv"
                         << "libx264" << 12 << QList<int>();
    QTest::newRow("vob") << "vob"
                         << "mpeg2video" << 12 << QList<int>();
    // Read near the start and near 60 s, what lies between is not known yet: the keyframe
    // after 19 s is the one at 21 s, not the first one of the later read.
    QTest::newRow("mp4, 90 s, two reads apart")
        << "mp4"
        << "libx264" << 90 << QList<int>{0, 60000, 19000, 50000};
}

void TestKeyframes::lookups() {
    QFETCH(QString, container);
    QFETCH(QString, codec);
    QFETCH(int, seconds);
    QFETCH(QList<int>, first_times);
    testkit::VideoSpec wanted = gop_spec(container, codec);
    wanted.seconds = seconds;
    const QString path = testkit::video(wanted);
    const bool mpeg_end = codec == QLatin1String("mpeg2video");
    const std::vector<qint64> keys = true_keyframes(path);
    QVERIFY2(keys.size() >= 4, qPrintable(QString::number(keys.size())));
    KeyframeIndex index(ffprobe_program());
    auto found = [](const KeyframeAnswer& answer, qint64 wanted) {
        return answer.state == KeyframeAnswer::found && answer.time == wanted;
    };
    QList<qint64> times;
    for (int t : first_times)
        times << t;
    times << 0 << 1000 << keys[1] - 1 << keys[1] << keys[1] + 1 << keys[1] + 2999 << 7000 << keys[3]
          << 11500 << (mpeg_end ? 11500 : 20000);
    for (qint64 t : times) {
        const QByteArray where = QByteArray::number(t);
        const auto at = std::upper_bound(keys.begin(), keys.end(), t);
        if (at == keys.begin())
            QCOMPARE(index.at_or_before(path, t).state, KeyframeAnswer::none);
        else
            QVERIFY2(found(index.at_or_before(path, t), *std::prev(at)), where);
        const auto before = std::lower_bound(keys.begin(), keys.end(), t);
        if (before == keys.begin())
            QCOMPARE(index.before(path, t).state, KeyframeAnswer::none);
        else
            QVERIFY2(found(index.before(path, t), *std::prev(before)), where);
        if (at == keys.end()) {
            // The MPEG-2 encoder ends on a keyframe whose time only the packets tell.
            if (!mpeg_end)
                QCOMPARE(index.after(path, t).state, KeyframeAnswer::none);
        } else
            QVERIFY2(found(index.after(path, t), *at), where);
    }
}

void TestKeyframes::cache_and_changed_file() {
    testkit::WorkDir dir;
    const QString path = dir.file(QStringLiteral("a.mp4"));
    testkit::place_video(path, gop_spec(QStringLiteral("mp4"), QStringLiteral("libx264")));
    KeyframeIndex index(ffprobe_program());
    QCOMPARE(index.at_or_before(path, 7000), (KeyframeAnswer{KeyframeAnswer::found, 6000}));
    const int runs = index.probe_runs();
    QVERIFY(runs >= 1);
    // Every keyframe near a time already read is known.
    QCOMPARE(index.before(path, 6000), (KeyframeAnswer{KeyframeAnswer::found, 3000}));
    QCOMPARE(index.after(path, 6000), (KeyframeAnswer{KeyframeAnswer::found, 9000}));
    QCOMPARE(index.at_or_before(path, 8999), (KeyframeAnswer{KeyframeAnswer::found, 6000}));
    QCOMPARE(index.probe_runs(), runs);
    // Another video in the file's place is read anew.
    testkit::VideoSpec other = gop_spec(QStringLiteral("mp4"), QStringLiteral("libx264"));
    other.keyframe_seconds = 2;
    testkit::place_video(path, other);
    QCOMPARE(index.at_or_before(path, 7000), (KeyframeAnswer{KeyframeAnswer::found, 6000}));
    QCOMPARE(index.before(path, 6000), (KeyframeAnswer{KeyframeAnswer::found, 4000}));
    QVERIFY(index.probe_runs() > runs);
}

void TestKeyframes::unknown_without_a_readable_file() {
    testkit::WorkDir dir;
    const QString video =
        testkit::video(gop_spec(QStringLiteral("mp4"), QStringLiteral("libx264")));
    QCOMPARE(KeyframeIndex(QString()).at_or_before(video, 7000).state, KeyframeAnswer::unknown);
    KeyframeIndex index(ffprobe_program());
    testkit::write_bytes(dir.file(QStringLiteral("text.mp4")), "not a video\n");
    QCOMPARE(index.at_or_before(dir.file(QStringLiteral("text.mp4")), 0).state,
             KeyframeAnswer::unknown);
    QCOMPARE(index.after(dir.file(QStringLiteral("gone.mp4")), 0).state, KeyframeAnswer::unknown);
    // A video of no video stream.
    testkit::VideoSpec sound;
    sound.container = QStringLiteral("m4a");
    const QString audio_only = dir.file(QStringLiteral("sound.m4a"));
    QProcess ffmpeg;
    ffmpeg.start(testkit::real_ffmpeg(),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=2"),
                  audio_only});
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    QCOMPARE(index.at_or_before(audio_only, 1000).state, KeyframeAnswer::unknown);
}

void TestKeyframes::time_limit() {
    // An ffprobe that never answers (one stuck on a stalled network mount, say): the run is
    // killed at its time limit, and the keyframes are unknown.
    if (testkit::system::kWindows)
        QSKIP("the ffprobe that never answers here is a shell script");
    testkit::WorkDir dir;
    const QString held = testkit::place_video(dir.file(QStringLiteral("held.ts")));
    testkit::StandIn stuck(QStringLiteral("ffprobe"), "exec sleep 1000000\n");
    KeyframeIndex index(stuck.file(QStringLiteral("ffprobe")), 300);
    QElapsedTimer clock;
    clock.start();
    const KeyframeAnswer stalled = index.at_or_before(held, 5000);
    QCOMPARE(stalled.state, KeyframeAnswer::unknown);
    QVERIFY(stalled.stalled);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(index.probe_runs(), 1);
    // Every later lookup of that file would wait as long: they are answered at once, until
    // the file changes.
    clock.restart();
    QVERIFY(index.after(held, 9000).stalled);
    QVERIFY(index.before(held, 1000).stalled);
    QCOMPARE(index.probe_runs(), 1);
    QVERIFY2(clock.elapsed() < 250, qPrintable(QString::number(clock.elapsed())));
    QFile file(held);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
    QVERIFY(file.setFileTime(modified.addSecs(10), QFileDevice::FileModificationTime));
    file.close();
    QCOMPARE(index.at_or_before(held, 5000).state, KeyframeAnswer::unknown);
    QCOMPARE(index.probe_runs(), 2);
}

void TestKeyframes::service() {
    const QString path = testkit::video(gop_spec(QStringLiteral("mp4"), QStringLiteral("libx264")));
    auto index = std::make_shared<KeyframeIndex>(ffprobe_program());
    std::mutex mutex;
    QList<KeyframeAnswer> answers;
    {
        KeyframeService service(index);
        for (qint64 t : {7000, 1000, 11000})
            service.request(path, t, KeyframeQuery::at_or_before, [&](const KeyframeAnswer& a) {
                std::lock_guard<std::mutex> guard(mutex);
                answers << a;
            });
        QVERIFY(testkit::wait_until(
            [&] {
                std::lock_guard<std::mutex> guard(mutex);
                return answers.size() == 3;
            },
            60000));
    }
    const QList<KeyframeAnswer> wanted{
        {KeyframeAnswer::found, 6000}, {KeyframeAnswer::found, 0}, {KeyframeAnswer::found, 9000}};
    QVERIFY(answers == wanted);
    // Destroyed while an ffprobe that never answers runs: ffprobe is killed, no answer comes,
    // and the destructor does not wait for the time limit.
    if (testkit::system::kWindows)
        QSKIP("the ffprobe that never answers here is a shell script");
    testkit::StandIn stuck(QStringLiteral("ffprobe"), "exec sleep 1000000\n");
    std::atomic<bool> answered{false};
    QElapsedTimer clock;
    {
        KeyframeService service(
            std::make_shared<KeyframeIndex>(stuck.file(QStringLiteral("ffprobe")), 60000));
        service.request(path, 0, KeyframeQuery::after,
                        [&](const KeyframeAnswer&) { answered = true; });
        QVERIFY(testkit::wait_until([&] { return service.index().probe_runs() == 1; }));
        clock.start();
    }
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!answered);
}

void TestKeyframes::copy_arguments_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("vcodec");
    QTest::addColumn<std::optional<qint64>>("keyframe");
    QTest::addColumn<QString>("arguments");
    const std::optional<qint64> unknown;
    QTest::newRow("MPEG-TS, from the keyframe")
        << "/v/a.ts"
        << "none" << std::optional<qint64>(60000)
        << "-ss 00:01:00.000 -accurate_seek -i /v/a.ts -t 00:01:05.001 -vcodec copy -acodec aac "
           "-avoid_negative_ts 1 -y /v/temp/a-s65-e125.x";
    QTest::newRow("MPEG-TS, keyframes unknown")
        << "/v/a.ts"
        << "none" << unknown
        << "-ss 00:01:05.432 -accurate_seek -i /v/a.ts -t 00:00:59.569 -vcodec copy -acodec aac "
           "-avoid_negative_ts 1 -y /v/temp/a-s65-e125.x";
    QTest::newRow("DVD, capital extension, audio copied")
        << "/v/a.VOB"
        << "none" << std::optional<qint64>(64005)
        << "-ss 00:01:04.005 -accurate_seek -i /v/a.VOB -t 00:01:00.996 -vcodec copy -acodec copy "
           "-avoid_negative_ts 1 -y /v/temp/a-s65-e125.x";
    QTest::newRow("as Matroska, from the keyframe")
        << "/v/a.tod"
        << "none" << std::optional<qint64>(64005)
        << "-fflags +genpts -ss 00:01:04.005 -accurate_seek -i /v/a.tod -t 00:01:00.996 -vcodec "
           "copy -acodec aac -avoid_negative_ts 1 -y /v/temp/a-s65-e125.x";
    QTest::newRow("in mark on the keyframe")
        << "/v/a.m2ts"
        << "none" << std::optional<qint64>(65432)
        << "-ss 00:01:05.432 -accurate_seek -i /v/a.m2ts -t 00:00:59.569 -vcodec copy -acodec aac "
           "-avoid_negative_ts 1 -y /v/temp/a-s65-e125.x";
    // MP4 seeks by decoding times, which lie before the keyframe is shown: at the keyframe's
    // own time the seek finds it, also from an in mark in the GOP's last frames.
    QTest::newRow("MP4") << "/v/a.mp4"
                         << "none" << std::optional<qint64>(60000)
                         << "-ss 00:01:00.000 -accurate_seek -i /v/a.mp4 -t 00:01:05.001 -vcodec "
                            "copy -acodec aac -avoid_negative_ts 1 -y /v/temp/a-s65-e125.x";
    // ffmpeg moves the seek 0.13 s back, which finds the keyframe before: 0.131 s after the
    // keyframe at least. Further on, the arguments stay.
    QTest::newRow("Matroska, on the keyframe")
        << "/v/a.mkv"
        << "none" << std::optional<qint64>(65432)
        << "-ss 00:01:05.563 -accurate_seek -i /v/a.mkv -t 00:00:59.438 -vcodec copy -acodec aac "
           "-avoid_negative_ts 1 -y /v/temp/a-s65-e125.x";
    QTest::newRow("FLV, a frame after the keyframe")
        << "/v/a.flv"
        << "none" << std::optional<qint64>(65392)
        << "-ss 00:01:05.523 -accurate_seek -i /v/a.flv -t 00:00:59.478 -vcodec copy -acodec aac "
           "-avoid_negative_ts 1 -y /v/temp/a-s65-e125.x";
    // ASF's index lands up to a second early.
    QTest::newRow("WMV, within a second of the keyframe")
        << "/v/a.wmv"
        << "none" << std::optional<qint64>(65000)
        << "-ss 00:01:06.001 -accurate_seek -i /v/a.wmv -t 00:00:59.000 -vcodec copy -acodec aac "
           "-avoid_negative_ts 1 -y /v/temp/a-s65-e125.x";
    QTest::newRow("ASF, more than a second after the keyframe")
        << "/v/a.asf"
        << "none" << std::optional<qint64>(64000)
        << "-ss 00:01:05.432 -accurate_seek -i /v/a.asf -t 00:00:59.569 -vcodec copy -acodec aac "
           "-avoid_negative_ts 1 -y /v/temp/a-s65-e125.x";
    QTest::newRow("Matroska") << "/v/a.mkv"
                              << "none" << std::optional<qint64>(60000)
                              << "-ss 00:01:05.432 -accurate_seek -i /v/a.mkv -t 00:00:59.569 "
                                 "-vcodec copy -acodec aac -avoid_negative_ts 1 -y "
                                 "/v/temp/a-s65-e125.x";
    QTest::newRow("re-encode") << "/v/a.ts"
                               << "h264" << std::optional<qint64>(60000)
                               << "-i /v/a.ts -ss 00:01:05.430 -t 00:00:59.571 -vcodec h264 "
                                  "-acodec aac -y /v/temp/a-s65-e125.x";
}

void TestKeyframes::copy_arguments() {
    QFETCH(QString, input);
    QFETCH(QString, vcodec);
    QFETCH(std::optional<qint64>, keyframe);
    QFETCH(QString, arguments);
    const ClipItem clip{65432, 125000, input, 1};
    const QString output = QStringLiteral("/v/temp/a-s65-e125.x");
    QCOMPARE(ffmpeg_arguments(clip, input, output, vcodec, keyframe),
             arguments.split(QLatin1Char(' ')));
    QCOMPARE(ffmpeg_command_line(clip, input, output, vcodec, keyframe),
             arguments.replace(input, '"' + input + '"').replace(output, '"' + output + '"'));
}

void TestKeyframes::readouts_data() {
    QTest::addColumn<KeyframeAnswer>("keyframe");
    QTest::addColumn<qint64>("in_mark");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("text");
    const KeyframeAnswer at10{KeyframeAnswer::found, 10000};
    QTest::newRow("before the in mark") << at10 << qint64(12300) << ".mp4"
                                        << "流复制从 00:00:10.000 的关键帧开始，比入点早 2.300 秒";
    QTest::newRow("MPEG-TS, any case") << at10 << qint64(10900) << ".M2TS"
                                       << "流复制从 00:00:10.000 的关键帧开始，比入点早 0.900 秒";
    QTest::newRow("on the keyframe") << at10 << qint64(10000) << ".vob"
                                     << "入点正好在关键帧上";
    QTest::newRow("Matroska") << at10 << qint64(12300) << ".mkv"
                              << "流复制从 00:00:10.000 的关键帧开始，比入点早 2.300 秒";
    QTest::newRow("WMV, on the keyframe") << at10 << qint64(10000) << ".wmv"
                                          << "入点正好在关键帧上";
    // A kind whose seek was not measured may land one keyframe earlier still.
    QTest::newRow("RealMedia") << at10 << qint64(12300) << ".rmvb"
                               << "流复制从 00:00:10.000 或更早的关键帧开始，比入点早至少 2.300 秒";
    QTest::newRow("RealMedia, on the keyframe")
        << at10 << qint64(10000) << ".rm"
        << "入点正好在关键帧上，流复制也可能从更早的关键帧开始";
    QTest::newRow("before the first keyframe")
        << KeyframeAnswer{KeyframeAnswer::none, -1} << qint64(10) << ".ts"
        << "入点前没有关键帧，流复制从视频的第一个关键帧开始";
    QTest::newRow("unknown") << KeyframeAnswer{} << qint64(12300) << ".ts"
                             << "读不出关键帧，不知道流复制从哪里开始";
}

void TestKeyframes::readouts() {
    QFETCH(KeyframeAnswer, keyframe);
    QFETCH(qint64, in_mark);
    QFETCH(QString, extension);
    QTEST(copy_start_text(keyframe, in_mark, extension), "text");
}

void TestKeyframes::video_spans_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("packets");
    QTest::addColumn<VideoSpan>("span");
    QTest::newRow("MPEG-TS cut whose video starts late")
        << QByteArray(R"({"programs":[{"streams":[]}],"streams":[
            {"codec_type":"video","start_time":"2.242667","duration":"2.400000"},
            {"codec_type":"audio","start_time":"1.400000","duration":"2.880000"}],
            "format":{"start_time":"1.400000"}})")
        << false << VideoSpan{true, false, 2.242667, 1.4, 2.4, 0};
    // The AAC encoder's 1024 samples of delay at 48 kHz, ahead of the cut's first frame.
    QTest::newRow("MP4 cut with AAC audio")
        << QByteArray(R"({"streams":[
            {"codec_type":"video","codec_name":"h264","start_time":"0.021016",
             "duration":"2.040000"},
            {"codec_type":"audio","codec_name":"aac","sample_rate":"48000",
             "start_time":"0.000000","duration":"2.069333"}]})")
        << false << VideoSpan{true, false, 0.021016, 0.0, 2.04, 1024 / 48000.0};
    QTest::newRow("Matroska: the file's length only")
        << QByteArray(R"({"streams":[{"codec_type":"audio","start_time":"1.238000"},
            {"codec_type":"video","start_time":"0.080000","duration":"N/A"}],
            "format":{"duration":"4.280000"}})")
        << false << VideoSpan{true, false, 0.08, 0.08, -1, 0, 4.28};
    // The packets of the cut's last seconds, for the out mark's frame: the video stream's
    // only, wherever it is listed.
    QTest::newRow("MPEG-TS cut with its last packets")
        << QByteArray(R"({"packets":[
            {"stream_index":1,"pts_time":"5.638000","duration_time":"0.021333"},
            {"stream_index":0,"pts_time":"5.640000","duration_time":"0.040000"},
            {"stream_index":0,"pts_time":"5.560000","duration_time":"0.040000"},
            {"stream_index":0,"pts_time":"N/A"},
            {"stream_index":0,"pts_time":"5.600000"}],
            "streams":[{"index":1,"codec_type":"audio","start_time":"1.459333"},
            {"index":0,"codec_type":"video","start_time":"1.480000","duration":"4.200000"}]})")
        << false
        << VideoSpan{true, false, 1.48, 1.459333,
                     4.2,  0,     -1,   {{5560000, 40000}, {5600000, 0}, {5640000, 40000}}};
    QTest::newRow("no video") << QByteArray(R"({"streams":[{"codec_type":"audio",
            "start_time":"0.0","duration":"2.0"}]})")
                              << false << VideoSpan{false, false, 0, 0, -1};
    QTest::newRow("video packets")
        << QByteArray("1.057333,0.040000\n1.177333,0.040000\n1.097333,0.040000\nN/A,0.04\n"
                      "3.537333,0.040000\n")
        << true
        << VideoSpan{
               true,     true,
               1.057333, 1.057333,
               2.52,     0,
               -1,       {{1057333, 40000}, {1097333, 40000}, {1177333, 40000}, {3537333, 40000}}};
    QTest::newRow("no video packets") << QByteArray() << true << VideoSpan{};
}

void TestKeyframes::video_spans() {
    QFETCH(QByteArray, output);
    QFETCH(bool, packets);
    QFETCH(VideoSpan, span);
    const VideoSpan found = packets ? parse_video_packets(output) : parse_video_span(output);
    QCOMPARE(found.known, span.known);
    QCOMPARE(found.alone, span.alone);
    QCOMPARE(found.video_start, span.video_start);
    QCOMPARE(found.first_start, span.first_start);
    QVERIFY2(std::abs(found.video_duration - span.video_duration) < 1e-6,
             qPrintable(QString::number(found.video_duration)));
    QCOMPARE(found.audio_lead, span.audio_lead);
    QCOMPARE(found.file_duration, span.file_duration);
    QCOMPARE(found.frames.size(), span.frames.size());
    for (size_t k = 0; k < found.frames.size(); ++k) {
        QCOMPARE(found.frames[k].start_us, span.frames[k].start_us);
        QCOMPARE(found.frames[k].duration_us, span.frames[k].duration_us);
    }
    QVERIFY(!parse_video_span(output, 1).known);
    QVERIFY(parse_video_packets(output, 1).frames.empty());
}

void TestKeyframes::out_frames_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<double>("video_start");
    QTest::addColumn<qint64>("out_from_first_ms");
    QTest::addColumn<bool>("held");
    // The last packets of MPEG-TS cuts whose video starts at 1.48 s, 25 fps, an out mark on the
    // frame 4.12 s after the first: as cut; two frames short, which loses the out mark's B-frame
    // but still holds the frame after it; one frame short; as ffprobe writes them, unsorted.
    const QByteArray as_cut("5.480000,0.040000,\n5.640000,0.040000,\n5.560000,0.040000\n"
                            "5.520000,0.040000,\n\n5.600000,0.040000\n");
    QTest::newRow("as cut") << as_cut << 1.48 << qint64(4120) << true;
    QTest::newRow("the out mark's frame dropped, the next one kept")
        << QByteArray("5.480000,0.040000,\n5.640000,0.040000,\n5.560000,0.040000\n"
                      "5.520000,0.040000,\n")
        << 1.48 << qint64(4120) << false;
    QTest::newRow("ends a frame early")
        << QByteArray("5.480000,0.040000\n5.520000,0.040000\n5.560000,0.040000\n") << 1.48
        << qint64(4120) << false;
    // A mark names the millisecond its frame starts in; one set while playing, any in it.
    QTest::newRow("a millisecond into the frame") << as_cut << 1.48 << qint64(4121) << true;
    QTest::newRow("late in the frame") << as_cut << 1.48 << qint64(4150) << true;
    QTest::newRow("past the last frame") << as_cut << 1.48 << qint64(4201) << false;
    // 29.97 fps: the first frame at 3336.67 ms is marked at 3337, the out mark's frame at
    // 5338.67 at 5339.
    QTest::newRow("frames between milliseconds")
        << QByteArray("2.035367,0.033367\n2.068733,0.033367\n2.102100,0.033367\n") << 0.033367
        << qint64(5339 - 3337) << true;
    // No packet lengths (Matroska without a frame rate): each frame lasts to the next read, the
    // last one the shortest step.
    QTest::newRow("no lengths") << QByteArray("5.520000,N/A\n5.560000,N/A\n5.600000,N/A\n") << 1.48
                                << qint64(4150) << true;
    QTest::newRow("no lengths, the last frame")
        << QByteArray("5.520000,\n5.560000,\n") << 1.48 << qint64(4110) << true;
    QTest::newRow("no lengths, past the last frame")
        << QByteArray("5.520000,\n5.560000,\n") << 1.48 << qint64(4121) << false;
    // A frame of variable-rate video that lasts longer than the others.
    QTest::newRow("a long frame")
        << QByteArray("5.520000,0.040000\n5.560000,0.100000\n5.660000,0.040000\n") << 1.48
        << qint64(4170) << true;
    // MP4 gives its last frame only what is left of the cut's length.
    QTest::newRow("a last frame cut short")
        << QByteArray("4.661016,0.040000\n4.701016,0.018984\n") << 0.021016 << qint64(4700) << true;
    QTest::newRow("nothing read") << QByteArray() << 1.48 << qint64(4120) << false;
}

void TestKeyframes::out_frames() {
    QFETCH(QByteArray, output);
    QFETCH(double, video_start);
    QFETCH(qint64, out_from_first_ms);
    QTEST(holds_out_frame(parse_video_packets(output).frames, video_start, out_from_first_ms),
          "held");
}

void TestKeyframes::video_span_problems_data() {
    QTest::addColumn<VideoSpan>("cut");
    QTest::addColumn<bool>("audio_at_start");
    QTest::addColumn<bool>("with_source");
    QTest::addColumn<VideoSpan>("source");
    QTest::addColumn<QString>("problem");
    // Clips of 2 s from 5.1 s.
    const VideoSpan ts_source{true, false, 1.48, 1.458667, 16.0};
    QTest::newRow("MPEG-TS, the keyframe after the in mark")
        << VideoSpan{true, false, 2.3, 1.4, 1.2} << true << false << VideoSpan{}
        << "视频比入点晚 0.90 秒开始";
    const double aac_delay = 1024 / 48000.0;
    QTest::newRow("MPEG-TS, from the keyframe before")
        << VideoSpan{true, false, 1.420667, 1.4, 3.1, aac_delay} << true << false << VideoSpan{}
        << QString();
    QTest::newRow("MP4, from the keyframe before (the video leads)")
        << VideoSpan{true, false, 0.08, 0.08, 4.28} << true << false << VideoSpan{} << QString();
    // Judged by the frame: at 25 fps one frame late is a failed cut, the AAC encoder's delay
    // ahead of the first frame is not.
    QTest::newRow("one frame late") << VideoSpan{true, false, 1.44, 1.4, 1.95} << true << false
                                    << VideoSpan{} << "视频比入点晚 0.04 秒开始";
    QTest::newRow("the AAC delay ahead of the video")
        << VideoSpan{true, false, 0.021016, 0.0, 2.04, aac_delay} << true << false << VideoSpan{}
        << QString();
    QTest::newRow("one frame late after the AAC delay")
        << VideoSpan{true, false, 0.061016, 0.0, 2.0, aac_delay} << true << false << VideoSpan{}
        << "视频比入点晚 0.04 秒开始";
    QTest::newRow("the source's video starts after its audio")
        << VideoSpan{true, false, 1.9, 1.4, 1.6} << true << true
        << VideoSpan{true, false, 5.6, 0.0, 10.0} << QString();
    QTest::newRow("the video ends early") << VideoSpan{true, false, 1.4, 1.4, 1.2} << true << true
                                          << ts_source << "视频只有 1.20 秒，应为 2.00 秒";
    QTest::newRow("the clip runs past the source's video")
        << VideoSpan{true, false, 1.4, 1.4, 1.2} << true << true
        << VideoSpan{true, false, 0.0, 0.0, 6.3} << QString();
    QTest::newRow("video alone, short") << VideoSpan{true, true, 0.0, 0.0, 1.0} << true << false
                                        << VideoSpan{} << "视频只有 1.00 秒，应为 2.00 秒";
    QTest::newRow("no video stream") << VideoSpan{} << true << false << VideoSpan{} << QString();
    // Audio copied as it is starts where ffmpeg's seek landed; the video's packets tell.
    QTest::newRow("DVD, the keyframe after the in mark")
        << VideoSpan{true, true, 1.7, 1.7, 1.1} << false << false << VideoSpan{}
        << "视频比入点晚 0.90 秒开始";
    QTest::newRow("DVD, from the keyframe before")
        << VideoSpan{true, true, 1.05, 1.05, 2.52} << false << false << VideoSpan{} << QString();
    QTest::newRow("DVD, B-frames after the out mark")
        << VideoSpan{true, true, 1.05, 1.05, 1.82} << false << false << VideoSpan{} << QString();
    QTest::newRow("Matroska, no video length")
        << VideoSpan{true, false, 0.08, 0.08, -1} << true << false << VideoSpan{} << QString();
}

void TestKeyframes::video_span_problems() {
    QFETCH(VideoSpan, cut);
    QFETCH(bool, audio_at_start);
    QFETCH(bool, with_source);
    QFETCH(VideoSpan, source);
    const ClipItem clip{5100, 7100, QStringLiteral("/v/a.ts"), 1};
    const auto found = video_span_problem(
        cut, clip, audio_at_start, with_source ? std::optional<VideoSpan>(source) : std::nullopt);
    QTEST(found.value_or(QString()), "problem");
}

QTEST_GUILESS_MAIN(TestKeyframes)
#include "tst_keyframes.moc"

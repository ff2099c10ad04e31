// The export's pure parts: path split, temp folders, output names, ffmpeg's argument lists and
// its command line on Windows, the reading of ffmpeg's progress lines and of ffprobe's findings,
// and the batch's end text.
#include "logic/cut/batch_end.h"
#include "logic/cut/batch_outputs.h"
#include "logic/cut/cut_check.h"
#include "logic/cut/export_batch.h"
#include "logic/cut/ffmpeg_command.h"
#include "logic/cut/ffmpeg_output.h"
#include "logic/cut/output_names.h"
#include "logic/time_text.h"
#include "logic/video_files.h"
#include "testkit_core.h"
#include "testkit_system.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using Chunks = QList<QByteArray>;
using Lines = QList<QByteArray>;
Q_DECLARE_METATYPE(std::optional<long long>)
Q_DECLARE_METATYPE(ProbeResult)

class TestExportLogic : public QObject {
    Q_OBJECT
  private slots:
    void path_split_data();
    void path_split();
    void whole_seconds_floor_data();
    void whole_seconds_floor();
    void output_names_data();
    void output_names();
    void temp_folders_data();
    void temp_folders();
    void batch_output_paths_data();
    void batch_output_paths();
    void same_file_keys_data();
    void same_file_keys();
    void argument_lists_data();
    void argument_lists();
    void stream_copy_table_data();
    void stream_copy_table();
    void verdicts_agree_with_frames_data();
    void verdicts_agree_with_frames();
    void earlier_file_kept_data();
    void earlier_file_kept();
    void windows_command_lines_data();
    void windows_command_lines();
    void line_splitting_data();
    void line_splitting();
    void percentages_data();
    void percentages();
    void output_failures_data();
    void output_failures();
    void progress_texts();
    void output_paths_on_disk_data();
    void output_paths_on_disk();
    void probe_results_data();
    void probe_results();
    void packet_lengths_data();
    void packet_lengths();
    void cut_problems_data();
    void cut_problems();
    void end_texts_data();
    void end_texts();
    void stopped_texts_data();
    void stopped_texts();
    void ffmpeg_stop_steps_data();
    void ffmpeg_stop_steps();
};

void TestExportLogic::path_split_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("backslash");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("input_path");

    QTest::newRow("two dots") << "D:/videos/holiday.trip.mkv" << false << "D:/videos"
                              << "holiday.trip.mkv"
                              << "holiday.trip"
                              << ".mkv"
                              << "D:/videos/holiday.trip.mkv";
    QTest::newRow("drive root") << "D:/clip.mp4" << false << "D:/"
                                << "clip.mp4"
                                << "clip"
                                << ".mp4"
                                << "D://clip.mp4";
    QTest::newRow("unix root") << "/clip.mp4" << false << "/"
                               << "clip.mp4"
                               << "clip"
                               << ".mp4"
                               << "//clip.mp4";
    QTest::newRow("no dot") << "/home/u/movie" << false << "/home/u"
                            << "movie"
                            << "movie"
                            << ""
                            << "/home/u/movie";
    QTest::newRow("only a leading dot") << "/home/u/.mkv" << false << "/home/u"
                                        << ".mkv"
                                        << ".mkv"
                                        << ""
                                        << "/home/u/.mkv";
    QTest::newRow("only leading dots") << "/home/u/..mkv" << false << "/home/u"
                                       << "..mkv"
                                       << "..mkv"
                                       << ""
                                       << "/home/u/..mkv";
    QTest::newRow("dot after a dot") << "/home/u/a..b" << false << "/home/u"
                                     << "a..b"
                                     << "a."
                                     << ".b"
                                     << "/home/u/a..b";
    QTest::newRow("doubled separator") << "D:/videos//clip.mp4" << false << "D:/videos"
                                       << "clip.mp4"
                                       << "clip"
                                       << ".mp4"
                                       << "D:/videos/clip.mp4";
    QTest::newRow("no folder") << "clip.mp4" << false << ""
                               << "clip.mp4"
                               << "clip"
                               << ".mp4"
                               << "/clip.mp4";
    QTest::newRow("backslashes separate") << "D:\\videos\\holiday.trip.mkv" << true << "D:\\videos"
                                          << "holiday.trip.mkv"
                                          << "holiday.trip"
                                          << ".mkv"
                                          << "D:\\videos/holiday.trip.mkv";
    QTest::newRow("backslash drive root") << "D:\\clip.mp4" << true << "D:\\"
                                          << "clip.mp4"
                                          << "clip"
                                          << ".mp4"
                                          << "D:\\/clip.mp4";
    QTest::newRow("mixed, backslash last") << "D:/videos/sub\\x.mp4" << true << "D:/videos/sub"
                                           << "x.mp4"
                                           << "x"
                                           << ".mp4"
                                           << "D:/videos/sub/x.mp4";
    QTest::newRow("backslashes are name") << "D:\\videos\\holiday.trip.mkv" << false << ""
                                          << "D:\\videos\\holiday.trip.mkv"
                                          << "D:\\videos\\holiday.trip"
                                          << ".mkv"
                                          << "/D:\\videos\\holiday.trip.mkv";
    QTest::newRow("backslash in a name") << "D:/videos/sub\\x.mp4" << false << "D:/videos"
                                         << "sub\\x.mp4"
                                         << "sub\\x"
                                         << ".mp4"
                                         << "D:/videos/sub\\x.mp4";
}

void TestExportLogic::path_split() {
    QFETCH(QString, path);
    QFETCH(bool, backslash);
    const PathParts parts = split_path(path, backslash);
    QTEST(parts.folder, "folder");
    QTEST(parts.name, "name");
    QTEST(parts.base, "base");
    QTEST(parts.extension, "extension");
    // The program reads its input as folder, "/", base name and extension.
    QTEST(export_input_path(parts), "input_path");
}

void TestExportLogic::temp_folders_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("backslash");
    QTest::addColumn<QString>("temp");
    QTest::newRow("folder") << "D:/videos/holiday.trip.mkv" << false << "D:/videos/temp/";
    QTest::newRow("drive root") << "D:/clip.mp4" << false << "D://temp/";
    QTest::newRow("unix root") << "/clip.mp4" << false << "//temp/";
    QTest::newRow("backslash folder") << "D:\\videos\\clip.mp4" << true << "D:\\videos/temp/";
    QTest::newRow("backslash drive root") << "D:\\clip.mp4" << true << "D:\\/temp/";
    QTest::newRow("backslash after the drive")
        << "D:\\videos/clip.mp4" << true << "D:\\videos/temp/";
    QTest::newRow("UNC, backslashes")
        << "\\\\server\\share\\v\\clip.mp4" << true << "\\\\server\\share\\v/temp/";
    QTest::newRow("UNC share, backslashes")
        << "\\\\server\\share\\clip.mp4" << true << "\\\\server\\share/temp/";
    QTest::newRow("UNC share, slashes")
        << "//server/share/clip.mp4" << true << "//server/share/temp/";
    QTest::newRow("backslash in a unix name") << "/home/u/a\\b.mp4" << false << "/home/u/temp/";
}

void TestExportLogic::temp_folders() {
    QFETCH(QString, file);
    QFETCH(bool, backslash);
    QTEST(temp_folder(split_path(file, backslash)), "temp");
}

void TestExportLogic::whole_seconds_floor_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("0") << qint64(0) << qint64(0);
    QTest::newRow("999") << qint64(999) << qint64(0);
    QTest::newRow("1000") << qint64(1000) << qint64(1);
    QTest::newRow("1999") << qint64(1999) << qint64(1);
    QTest::newRow("-1") << qint64(-1) << qint64(-1);
    QTest::newRow("-1000") << qint64(-1000) << qint64(-1);
    QTest::newRow("-1001") << qint64(-1001) << qint64(-2);
    QTest::newRow("125000") << qint64(125000) << qint64(125);
}

void TestExportLogic::whole_seconds_floor() {
    QFETCH(qint64, ms);
    QTEST(whole_seconds(ms), "seconds");
}

void TestExportLogic::output_names_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("in_p");
    QTest::addColumn<qint64>("out_p");
    QTest::addColumn<bool>("reencode");
    QTest::addColumn<QString>("name");
    QTest::newRow("999-1999") << "/v/clip.mkv" << qint64(999) << qint64(1999) << false
                              << "clip-s0-e1.mkv";
    QTest::newRow("-1-0") << "/v/clip.mkv" << qint64(-1) << qint64(0) << false << "clip-s-1-e0.mkv";
    QTest::newRow("1200-5300") << "/v/clip.mp4" << qint64(1200) << qint64(5300) << false
                               << "clip-s1-e5.mp4";
    QTest::newRow("1700-5900 same name")
        << "/v/clip.mp4" << qint64(1700) << qint64(5900) << false << "clip-s1-e5.mp4";
    QTest::newRow("two dots, copy") << "D:/videos/holiday.trip.mkv" << qint64(65432)
                                    << qint64(125000) << false << "holiday.trip-s65-e125.mkv";
    QTest::newRow("two dots, re-encode") << "D:/videos/holiday.trip.mkv" << qint64(65432)
                                         << qint64(125000) << true << "holiday.trip-s65-e125.mp4";
    QTest::newRow("no dot, copy") << "/v/movie" << qint64(1200) << qint64(5300) << false
                                  << "movie-s1-e5";
    QTest::newRow("no dot, re-encode")
        << "/v/movie" << qint64(1200) << qint64(5300) << true << "movie-s1-e5.mp4";
    QTest::newRow("no writer, copy")
        << "/v/clip.rmvb" << qint64(1200) << qint64(5300) << false << "clip-s1-e5.mkv";
    QTest::newRow("no writer, capital extension, copy")
        << "/v/clip.DivX" << qint64(1200) << qint64(5300) << false << "clip-s1-e5.mkv";
    QTest::newRow("no writer, re-encode")
        << "/v/clip.rmvb" << qint64(1200) << qint64(5300) << true << "clip-s1-e5.mp4";
    QTest::newRow("no AAC, copy") << "/v/clip.VOB" << qint64(1200) << qint64(5300) << false
                                  << "clip-s1-e5.VOB";
}

void TestExportLogic::output_names() {
    QFETCH(QString, file);
    QFETCH(qint64, in_p);
    QFETCH(qint64, out_p);
    QFETCH(bool, reencode);
    const ClipItem clip{in_p, out_p, file, 1};
    QTEST(output_file_name(split_path(file, false), clip, reencode), "name");
}

void TestExportLogic::argument_lists_data() {
    QTest::addColumn<QString>("vcodec");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("arguments");
    const QString input = QStringLiteral("D:/videos/holiday.trip.mkv");
    QTest::newRow("stream copy")
        << "none" << input << "D:/videos/temp/holiday.trip-s65-e125.mkv"
        << QStringLiteral("-ss 00:01:05.432 -accurate_seek -i D:/videos/holiday.trip.mkv -t "
                          "00:00:59.569 -vcodec copy -acodec aac -avoid_negative_ts 1 -y "
                          "D:/videos/temp/holiday.trip-s65-e125.mkv")
               .split(QLatin1Char(' '));
    // A re-encode keeps the frames from two milliseconds before the in mark to one after the
    // out mark: a mark names a frame by a millisecond within its first two.
    QTest::newRow("re-encode h264")
        << "h264" << input << "D:/videos/temp/holiday.trip-s65-e125.mp4"
        << QStringLiteral("-i D:/videos/holiday.trip.mkv -ss 00:01:05.430 -t 00:00:59.571 "
                          "-vcodec h264 -acodec aac -y D:/videos/temp/holiday.trip-s65-e125.mp4")
               .split(QLatin1Char(' '));
    QTest::newRow("stream copy to a chosen folder")
        << "none" << input << "E:/cuts/holiday.trip-s65-e125.mkv"
        << QStringLiteral("-ss 00:01:05.432 -accurate_seek -i D:/videos/holiday.trip.mkv -t "
                          "00:00:59.569 -vcodec copy -acodec aac -avoid_negative_ts 1 -y "
                          "E:/cuts/holiday.trip-s65-e125.mkv")
               .split(QLatin1Char(' '));
    // A path stays one argument, whatever it holds.
    QTest::newRow("blanks and quotes, hevc")
        << "hevc"
        << "/v/a \"b\" %c.mp4"
        << "/v/temp/-a \"b\" %c-s65-e125.mp4"
        << QStringList{"-i",      "/v/a \"b\" %c.mp4",
                       "-ss",     "00:01:05.430",
                       "-t",      "00:00:59.571",
                       "-vcodec", "hevc",
                       "-acodec", "aac",
                       "-y",      "/v/temp/-a \"b\" %c-s65-e125.mp4"};
    // Audio copied where the output's container cannot hold AAC, whatever the case.
    QTest::newRow("stream copy, no AAC")
        << "none"
        << "/v/clip.Vob"
        << "/v/temp/clip-s65-e125.Vob"
        << QStringLiteral("-ss 00:01:05.432 -accurate_seek -i /v/clip.Vob -t 00:00:59.569 "
                          "-vcodec copy -acodec copy -avoid_negative_ts 1 -y "
                          "/v/temp/clip-s65-e125.Vob")
               .split(QLatin1Char(' '));
    QTest::newRow("stream copy, no writer, as Matroska")
        << "none"
        << "/v/clip.rmvb"
        << "/v/temp/clip-s65-e125.mkv"
        << QStringLiteral("-fflags +genpts -ss 00:01:05.432 -accurate_seek -i /v/clip.rmvb -t "
                          "00:00:59.569 "
                          "-vcodec copy -acodec aac -avoid_negative_ts 1 -y "
                          "/v/temp/clip-s65-e125.mkv")
               .split(QLatin1Char(' '));
    QTest::newRow("re-encode of a file without AAC")
        << "h264"
        << "/v/clip.webm"
        << "/v/temp/clip-s65-e125.mp4"
        << QStringLiteral("-i /v/clip.webm -ss 00:01:05.430 -t 00:00:59.571 -vcodec h264 "
                          "-acodec aac -y /v/temp/clip-s65-e125.mp4")
               .split(QLatin1Char(' '));
}

namespace {

// What ffmpeg made of a short generated source written to x.EXT with the given options.
struct Written {
    bool ok = false;
    QString said;
    QString video;
    QString audio;
};

Written write_with_ffmpeg(const QString& folder, const QString& extension,
                          const QStringList& options) {
    const QString path = folder + QStringLiteral("/x") + extension;
    QFile::remove(path);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(testkit::real_ffmpeg(),
                 QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin")}
                     << options << QStringLiteral("-y") << path);
    Written written;
    written.ok = ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
                 ffmpeg.exitCode() == 0;
    written.said = QString::fromLocal8Bit(ffmpeg.readAll());
    // MPEG-TS lists its streams once more for its program.
    const auto first = [](const QString& codecs) {
        return codecs.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0).trimmed();
    };
    if (written.ok) {
        written.video = first(testkit::probe_codec(path, QStringLiteral("v")));
        written.audio = first(testkit::probe_codec(path, QStringLiteral("a")));
    }
    return written;
}

QStringList lavfi(const QString& source) {
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source};
}

const QString kNoWriter = QStringLiteral("Unable to find a suitable output format");

} // namespace

void TestExportLogic::stream_copy_table_data() {
    QTest::addColumn<QString>("extension");
    for (const QString& pattern : video_file_filter().split(QLatin1Char(' ')))
        QTest::newRow(qPrintable(pattern)) << pattern.mid(1);
}

// Each kind the open dialog offers is what this machine's ffmpeg makes of it: no writer for the
// extension; a writer that refuses AAC but takes the kind's own audio; or one that takes AAC.
void TestExportLogic::stream_copy_table() {
    QFETCH(QString, extension);
    QTemporaryDir dir;
    const QStringList picture = lavfi(QStringLiteral("testsrc=duration=0.4:size=352x288:rate=25"));
    const QStringList tone = lavfi(QStringLiteral("sine=duration=0.4:sample_rate=48000"));
    switch (stream_copy_output(extension)) {
    case StreamCopyOutput::as_matroska: {
        const Written written = write_with_ffmpeg(dir.path(), extension, tone);
        QVERIFY2(!written.ok && written.said.contains(kNoWriter), qPrintable(written.said));
        break;
    }
    case StreamCopyOutput::takes_aac: {
        const Written written = write_with_ffmpeg(dir.path(), extension,
                                                  picture + tone + QStringList{"-acodec", "aac"});
        QVERIFY2(written.ok, qPrintable(written.said));
        QVERIFY2(!written.video.isEmpty() || !written.audio.isEmpty(), qPrintable(written.said));
        // A writer of video alone leaves the audio out, as it does with the audio copied.
        QVERIFY2(written.audio.isEmpty() || written.audio == QLatin1String("aac"),
                 qPrintable(written.audio));
        break;
    }
    case StreamCopyOutput::copies_audio: {
        // The kind's usual streams; the audio options come last, so that AAC can take their
        // place.
        struct Usual {
            QStringList sources;
            QString audio;
            QString audio_name;
        };
        const QHash<QString, Usual> usual{
            {".amv",
             {lavfi("testsrc=duration=0.4:size=160x128:rate=25") +
                  lavfi("sine=duration=0.4:sample_rate=22050") +
                  QStringList{"-ac", "1", "-block_size", "882"},
              "adpcm_ima_amv", "adpcm_ima_amv"}},
            {".dv",
             {lavfi("testsrc=duration=0.4:size=720x576:rate=25") + tone +
                  QStringList{"-ac", "2", "-vcodec", "dvvideo"},
              "pcm_s16le", "pcm_s16le"}},
            {".gxf", {tone, "pcm_s16le", "pcm_s16le"}},
            {".mxf",
             {lavfi("testsrc=duration=0.4:size=720x576:rate=25") + tone +
                  QStringList{"-vcodec", "mpeg2video"},
              "pcm_s16le", "pcm_s16le"}},
            {".mp2", {tone, "mp2", "mp2"}},
            {".mpeg", {picture + tone, "mp2", "mp2"}},
            {".mpg", {picture + tone, "mp2", "mp2"}},
            {".vob", {picture + tone, "ac3", "ac3"}},
            {".ogg", {tone, "libvorbis", "vorbis"}},
            {".ogv", {picture + tone, "libvorbis", "vorbis"}},
            {".webm", {picture + tone, "libopus", "opus"}},
        };
        QVERIFY2(usual.contains(extension), "no usual streams for this kind");
        const Usual kind = usual.value(extension);
        const Written own = write_with_ffmpeg(dir.path(), extension,
                                              kind.sources + QStringList{"-acodec", kind.audio});
        QVERIFY2(own.ok, qPrintable(own.said));
        QCOMPARE(own.audio, kind.audio_name);
        const Written aac =
            write_with_ffmpeg(dir.path(), extension, kind.sources + QStringList{"-acodec", "aac"});
        // Refused, or written so that nothing reads it back as AAC.
        QVERIFY2(!aac.ok || aac.audio != QLatin1String("aac"), qPrintable(aac.said));
        QVERIFY2(!aac.said.contains(kNoWriter), qPrintable(aac.said));
        break;
    }
    }
}

void TestExportLogic::verdicts_agree_with_frames_data() {
    QTest::addColumn<QString>("extension");
    // How ffmpeg makes a source of the kind, after the 4 s picture and tone.
    QTest::addColumn<QStringList>("options");
    const QStringList h264{"-vcodec", "libx264", "-preset", "ultrafast", "-acodec", "aac"};
    const QStringList mpeg2{"-vcodec", "mpeg2video", "-acodec", "mp2"};
    const QHash<QString, QStringList> own{
        {".amv", {"-s", "160x128", "-ar", "22050", "-ac", "1", "-block_size", "882"}},
        {".asf", {"-vcodec", "wmv2", "-acodec", "wmav2"}},
        {".wmv", {"-vcodec", "wmv2", "-acodec", "wmav2"}},
        {".avi", {"-vcodec", "mpeg4", "-acodec", "libmp3lame"}},
        {".dv", {"-s", "720x576", "-ac", "2", "-acodec", "pcm_s16le"}},
        {".gxf", {"-s", "720x576", "-vcodec", "mpeg2video", "-ac", "1", "-acodec", "pcm_s16le"}},
        {".mxf", {"-vcodec", "mpeg2video", "-acodec", "pcm_s16le"}},
        {".wtv", {"-vcodec", "mpeg2video", "-acodec", "ac3"}},
        {".mpg", {"-vcodec", "mpeg1video", "-acodec", "mp2"}},
        {".mpeg", mpeg2},
        {".vob", {"-vcodec", "mpeg2video", "-acodec", "ac3"}},
        {".ogg", {"-vcodec", "libtheora", "-acodec", "libvorbis"}},
        {".ogv", {"-vcodec", "libtheora", "-acodec", "libvorbis"}},
        {".webm", {"-vcodec", "libvpx", "-deadline", "realtime", "-acodec", "libopus"}},
        {".rm", {"-vcodec", "rv10", "-acodec", "ac3"}},
        {".m1v", {"-vcodec", "mpeg1video"}},
        {".m2v", {"-vcodec", "mpeg2video"}},
        {".drc", {"-vcodec", "vc2"}},
    };
    for (const QString& pattern : video_file_filter().split(QLatin1Char(' '))) {
        const QString extension = pattern.mid(1);
        // Kinds that ffmpeg cannot write; and MPEG audio, which holds no video to count.
        if (stream_copy_output(extension) == StreamCopyOutput::as_matroska ||
            extension == QLatin1String(".mp2"))
            continue;
        QTest::newRow(qPrintable(pattern)) << extension << own.value(extension, h264);
    }
    // Raw streams named as program streams, as some tools save them.
    QTest::newRow("raw MPEG-1 video named .mpg")
        << ".mpg" << QStringList{"-vcodec", "mpeg1video", "-an", "-f", "mpeg1video"};
    QTest::newRow("raw MPEG-2 video named .mpeg")
        << ".mpeg" << QStringList{"-vcodec", "mpeg2video", "-an", "-f", "mpeg2video"};
}

// For each kind the open dialog offers and ffmpeg writes, a stream copy of an ffmpeg-made
// source counts as written exactly when its video decodes to the clip's length in frames.
void TestExportLogic::verdicts_agree_with_frames() {
    QFETCH(QString, extension);
    QFETCH(QStringList, options);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source") + extension);
    QProcess maker;
    maker.setProcessChannelMode(QProcess::MergedChannels);
    maker.start(testkit::real_ffmpeg(),
                QStringList{"-hide_banner", "-nostdin"} +
                    lavfi(QStringLiteral("testsrc2=duration=4:size=320x240:rate=25")) +
                    lavfi(QStringLiteral("sine=duration=4:sample_rate=48000")) +
                    QStringList{"-g", "25"} + options + QStringList{"-y", source});
    QVERIFY(maker.waitForFinished(120000));
    QVERIFY2(maker.exitCode() == 0, maker.readAll().constData());

    QString failure;
    ExportListener listener{
        [](const QString&) {}, [&](quint64, const QString& reason) { failure = reason; }, {}, {}};
    ClipExporter exporter(listener, [&] {
        return ExportOptions{QStringLiteral("none"), dir.filePath(QStringLiteral("out"))};
    });
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
    const QList<int> failed =
        exporter.run(ExportBatch{{ClipItem{1000, 3000, source, 1}}, 0, 0, QString()}).failed;
    const QStringList written = QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::Files);
    QCOMPARE(written.size(), 1);

    QProcess counter;
    counter.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                   "stream=nb_read_frames", "-of", "json",
                   dir.filePath(QStringLiteral("out/")) + written.first()});
    QVERIFY(counter.waitForFinished(120000));
    const int frames = QJsonDocument::fromJson(counter.readAll())
                           .object()
                           .value(QLatin1String("streams"))
                           .toArray()
                           .at(0)
                           .toObject()
                           .value(QLatin1String("nb_read_frames"))
                           .toString()
                           .toInt();
    const bool whole = frames >= (2.0 - kCutTolerance) * 25;
    QVERIFY2(failed.isEmpty() == whole,
             qPrintable(QStringLiteral("%1 frames decoded, verdict: %2")
                            .arg(frames)
                            .arg(failed.isEmpty() ? QStringLiteral("written") : failure)));
}

void TestExportLogic::earlier_file_kept_data() {
    QTest::addColumn<qint64>("in_p");
    QTest::addColumn<qint64>("out_p");
    // A stand-in ffmpeg's script; none for the real one (through the logging ffmpeg).
    QTest::addColumn<QByteArray>("ffmpeg");
    QTest::addColumn<bool>("leftover");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<bool>("written");
    const QByteArray real;
    // The real ffmpeg, killed once the file it writes (its last argument) holds bytes.
    const QByteArray dies = "for out; do :; done\n"
                            "\"$REAL\" \"$@\" & pid=$!\n"
                            "while [ ! -s \"$out\" ]; do sleep 0.01; done\n"
                            "kill -KILL $pid; wait $pid; exit 1\n";
    QTest::newRow("written: the new cut takes its place")
        << 1000LL << 3000LL << real << false << false << true;
    QTest::newRow("ffmpeg dies once it has begun writing")
        << 0LL << 20000LL << dies << false << false << false;
    QTest::newRow("the cut fails its check")
        << 22000LL << 25000LL << real << false << false << false;
    QTest::newRow("left aside by a crashed run, then written")
        << 1000LL << 3000LL << real << true << false << true;
    QTest::newRow("left aside by a crashed run, then failed")
        << 22000LL << 25000LL << real << true << false << false;
    QTest::newRow("cannot be moved aside") << 1000LL << 3000LL << real << false << true << false;
}

// A file under a cut's name is back byte for byte unless the new cut was written; none is
// ever run over, and nothing is left under the hidden name.
void TestExportLogic::earlier_file_kept() {
    QFETCH(qint64, in_p);
    QFETCH(qint64, out_p);
    QFETCH(QByteArray, ffmpeg);
    QFETCH(bool, leftover);
    QFETCH(bool, blocked);
    QFETCH(bool, written);
    testkit::WorkDir dir;
    testkit::VideoSpec wanted;
    wanted.seconds = 20;
    wanted.width = 640;
    wanted.height = 480;
    const QString source = testkit::place_video(dir.file(QStringLiteral("v.mp4")), wanted);
    const QString out = dir.file(QStringLiteral("out"));
    QVERIFY(QDir().mkdir(out));
    const QString name = QStringLiteral("v-s%1-e%2.mp4").arg(in_p / 1000).arg(out_p / 1000);
    const QString output = out + QLatin1Char('/') + name;
    const QString aside = out + QStringLiteral("/.") + name + QStringLiteral(".videotrim-earlier");
    const QByteArray earlier = "an earlier cut";
    if (leftover) {
        // A run that crashed before its verdict: the earlier file aside, half a cut in place.
        testkit::write_bytes(aside, earlier);
        testkit::write_bytes(output, "half a cut");
    } else {
        testkit::write_bytes(output, earlier);
    }
    if (blocked) {
        QVERIFY(QDir().mkdir(aside));
        testkit::write_bytes(aside + QStringLiteral("/inside"), "x");
    }
    if (!ffmpeg.isEmpty() && testkit::system::kWindows)
        QSKIP("the stand-in ffmpeg here is a shell script");
    std::optional<testkit::FfmpegLog> logged;
    std::optional<testkit::StandIn> stand_in;
    if (ffmpeg.isEmpty())
        logged.emplace();
    else
        stand_in.emplace(QStringLiteral("ffmpeg"), ffmpeg);
    auto runs = [&] { return stand_in ? stand_in->runs() : int(logged->runs().size()); };

    QString failure;
    ExportListener listener{
        [](const QString&) {}, [&](quint64, const QString& reason) { failure = reason; }, {}, {}};
    ClipExporter exporter(listener, [&] { return ExportOptions{QStringLiteral("h264"), out}; });
    const BatchResult result =
        exporter.run(ExportBatch{{ClipItem{in_p, out_p, source, 1}}, 0, 0, QString()});
    QCOMPARE(runs(), blocked ? 0 : 1);
    if (written) {
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(std::abs(testkit::probe_duration(output) - (out_p - in_p) / 1000.0) < 0.2);
    } else {
        QCOMPARE(testkit::read_bytes(output), earlier);
        QVERIFY2(failure.contains(blocked ? QStringLiteral("原有的同名文件移不开，没有覆盖它")
                                          : QStringLiteral("原有的同名文件保留未动")),
                 qPrintable(failure));
    }
    QCOMPARE(result.written.isEmpty(), !written);
    QCOMPARE(result.earlier_kept.isEmpty(), written || blocked);
    QStringList left{name};
    if (blocked)
        left << QFileInfo(aside).fileName();
    left.sort();
    QCOMPARE(testkit::entries(out), left);
}

void TestExportLogic::argument_lists() {
    QFETCH(QString, vcodec);
    QFETCH(QString, input);
    QFETCH(QString, output);
    const ClipItem clip{65432, 125000, input, 1};
    QTEST(ffmpeg_arguments(clip, input, output, vcodec), "arguments");
}

namespace {

// The Microsoft C runtime's splitting of the arguments of a command line, written apart from
// the program's quoting. Outside quotes, blanks and tabs separate arguments. 2n backslashes
// before a double quote give n, and the quote opens or closes a quoted part; 2n+1 give n and a
// literal quote; other backslashes are literal. A doubled quote inside a quoted part is a
// literal quote; runtimes differ on whether the part goes on after it (the C runtime since 2008)
// or ends (older ones and CommandLineToArgvW, with which ffmpeg builds its argv).
QStringList split_command_line(const QString& line, bool doubled_quote_stays_quoted) {
    QStringList arguments;
    QString current;
    bool in_argument = false;
    bool quoted = false;
    int i = 0;
    while (i < line.size()) {
        const QChar c = line[i];
        if (c == QLatin1Char('\\')) {
            int n = 0;
            for (; i < line.size() && line[i] == QLatin1Char('\\'); ++i)
                ++n;
            const bool before_quote = i < line.size() && line[i] == QLatin1Char('"');
            current += QString(before_quote ? n / 2 : n, QLatin1Char('\\'));
            if (before_quote && n % 2 == 1) {
                current += QLatin1Char('"');
                ++i;
            }
            in_argument = true;
        } else if (c == QLatin1Char('"')) {
            in_argument = true;
            if (quoted && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                current += QLatin1Char('"');
                quoted = doubled_quote_stays_quoted;
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
        } else if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (in_argument)
                arguments << current;
            current.clear();
            in_argument = false;
            ++i;
        } else {
            current += c;
            in_argument = true;
            ++i;
        }
    }
    if (in_argument)
        arguments << current;
    return arguments;
}

} // namespace

void TestExportLogic::windows_command_lines_data() {
    QTest::addColumn<QString>("vcodec");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("command_line");
    // The clip runs from 65432 ms to 125000 ms; the quoted paths stand in each row as ffmpeg's
    // command line carries them.
    const auto copy = [](const char* in, const char* out) {
        return QStringLiteral("-ss 00:01:05.432 -accurate_seek -i %1 -t 00:00:59.569 -vcodec copy "
                              "-acodec aac -avoid_negative_ts 1 -y %2")
            .arg(QString::fromUtf8(in), QString::fromUtf8(out));
    };
    QTest::newRow("stream copy")
        << "none"
        << "D:/videos/holiday.trip.mkv"
        << "D:/videos/temp/holiday.trip-s65-e125.mkv"
        << R"(-ss 00:01:05.432 -accurate_seek -i "D:/videos/holiday.trip.mkv" -t 00:00:59.569 )"
           R"(-vcodec copy -acodec aac -avoid_negative_ts 1 -y )"
           R"("D:/videos/temp/holiday.trip-s65-e125.mkv")";
    QTest::newRow("stream copy, audio copied")
        << "none"
        << "D:/videos/talk.webm"
        << "D:/videos/temp/talk-s65-e125.webm"
        << R"(-ss 00:01:05.432 -accurate_seek -i "D:/videos/talk.webm" -t 00:00:59.569 )"
           R"(-vcodec copy -acodec copy -avoid_negative_ts 1 -y )"
           R"("D:/videos/temp/talk-s65-e125.webm")";
    QTest::newRow("re-encode h264")
        << "h264"
        << "D:/videos/holiday.trip.mkv"
        << "D:/videos/temp/holiday.trip-s65-e125.mp4"
        << R"(-i "D:/videos/holiday.trip.mkv" -ss 00:01:05.430 -t 00:00:59.571 -vcodec h264 )"
           R"(-acodec aac -y "D:/videos/temp/holiday.trip-s65-e125.mp4")";
    QTest::newRow("blanks") << "none"
                            << "D:/my videos/a  b.mp4"
                            << "D:/my videos/temp/a  b-s65-e125.mp4"
                            << copy(R"("D:/my videos/a  b.mp4")",
                                    R"("D:/my videos/temp/a  b-s65-e125.mp4")");
    QTest::newRow("CJK") << "none"
                         << "D:/视频/假期 片段.mp4"
                         << "E:/剪辑/假期 片段-s65-e125.mp4"
                         << copy(R"("D:/视频/假期 片段.mp4")",
                                 R"("E:/剪辑/假期 片段-s65-e125.mp4")");
    // No command interpreter reads the line, so "%" needs no escape.
    QTest::newRow("percent signs")
        << "none"
        << "D:/100%/%PATH% %20.mp4"
        << "D:/100%/temp/%PATH% %20-s65-e125.mp4"
        << copy(R"("D:/100%/%PATH% %20.mp4")", R"("D:/100%/temp/%PATH% %20-s65-e125.mp4")");
    QTest::newRow("backslash separators")
        << "none"
        << R"(D:\videos\a.mp4)"
        << R"(D:\videos/temp/a-s65-e125.mp4)"
        << copy(R"("D:\videos\a.mp4")", R"("D:\videos/temp/a-s65-e125.mp4")");
    QTest::newRow("trailing backslash")
        << "none"
        << R"(D:\videos\)"
        << R"(E:\cuts\)" << copy(R"("D:\videos\\")", R"("E:\cuts\\")");
    // Windows names cannot hold a double quote, so ffmpeg fails on such a path; it still gets
    // the path as it stands, one argument, as on the other platforms.
    QTest::newRow("double quote") << "none"
                                  << R"(D:/say "hi".mp4)"
                                  << R"(D:/temp/say "hi"-s65-e125.mp4)"
                                  << copy(R"("D:/say \"hi\".mp4")",
                                          R"("D:/temp/say \"hi\"-s65-e125.mp4")");
    QTest::newRow("backslashes before a quote")
        << "none"
        << R"(D:\a\\"b.mp4)"
        << R"(D:\"\temp.mp4)" << copy(R"("D:\a\\\\\"b.mp4")", R"("D:\\\"\temp.mp4")");
    QTest::newRow("drive root") << "none"
                                << "D://clip.mp4"
                                << "D://temp/clip-s65-e125.mp4"
                                << copy(R"("D://clip.mp4")", R"("D://temp/clip-s65-e125.mp4")");
    QTest::newRow("backslash drive root")
        << "none"
        << R"(D:\/clip.mp4)"
        << R"(D:\/temp/clip-s65-e125.mp4)"
        << copy(R"("D:\/clip.mp4")", R"("D:\/temp/clip-s65-e125.mp4")");
    QTest::newRow("UNC") << "none"
                         << R"(\\server\share\v\a b.mp4)"
                         << "//server/share/v/temp/a b-s65-e125.mp4"
                         << copy(R"("\\server\share\v\a b.mp4")",
                                 R"("//server/share/v/temp/a b-s65-e125.mp4")");
    QTest::newRow("UNC share with a trailing backslash")
        << "none"
        << R"(\\server\share\)"
        << R"(\\server\share\temp\)" << copy(R"("\\server\share\\")", R"("\\server\share\temp\\")");
    // Any other argument is quoted only when it would not otherwise come back whole.
    QTest::newRow("encoder name with a blank")
        << "h264 x"
        << "D:/a.mp4"
        << "D:/temp/a-s65-e125.mp4"
        << R"(-i "D:/a.mp4" -ss 00:01:05.430 -t 00:00:59.571 -vcodec "h264 x" -acodec aac -y )"
           R"("D:/temp/a-s65-e125.mp4")";
}

void TestExportLogic::windows_command_lines() {
    QFETCH(QString, vcodec);
    QFETCH(QString, input);
    QFETCH(QString, output);
    const ClipItem clip{65432, 125000, input, 1};
    const QString line = ffmpeg_command_line(clip, input, output, vcodec);
    QTEST(line, "command_line");
    // Split back, under either rule for doubled quotes, it is exactly the argument list.
    const QStringList arguments = ffmpeg_arguments(clip, input, output, vcodec);
    QCOMPARE(split_command_line(line, true), arguments);
    QCOMPARE(split_command_line(line, false), arguments);
}

void TestExportLogic::line_splitting_data() {
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<Lines>("lines");
    QTest::newRow("CR only") << Chunks{"frame=1\rframe=2\r"} << Lines{"frame=1", "frame=2"};
    QTest::newRow("LF") << Chunks{"a\nb\n"} << Lines{"a", "b"};
    QTest::newRow("CRLF") << Chunks{"a\r\nb\r\n"} << Lines{"a", "b"};
    QTest::newRow("line split across reads")
        << Chunks{"fra", "me=1\rfr", "ame=2\r"} << Lines{"frame=1", "frame=2"};
    QTest::newRow("CR, then LF in the next read")
        << Chunks{"a\r", "\nb\r", "\n"} << Lines{"a", "b"};
    QTest::newRow("two CRs end two lines") << Chunks{"a\r\rb\r"} << Lines{"a", "", "b"};
    QTest::newRow("LF CR ends two lines") << Chunks{"a\n\rb\n"} << Lines{"a", "", "b"};
    QTest::newRow("unended line held back") << Chunks{"a\rb", "c"} << Lines{"a"};
}

void TestExportLogic::line_splitting() {
    QFETCH(Chunks, chunks);
    ProgressLineSplitter splitter;
    Lines lines;
    for (const QByteArray& chunk : chunks)
        for (const QByteArray& line : splitter.feed(chunk))
            lines << line;
    QTEST(lines, "lines");
}

void TestExportLogic::percentages_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<std::optional<long long>>("percent");
    const auto line = [](const char* time) {
        return QStringLiteral("frame=  745 fps=0.0 q=-1.0 size=    1024kB time=%1 "
                              "bitrate= 281.6kbits/s speed=59.5x")
            .arg(QLatin1String(time));
    };
    using P = std::optional<long long>;
    QTest::newRow("29.78 s of 59568 ms") << line("00:00:29.78") << qint64(59568) << P(49);
    QTest::newRow("59.60 s") << line("00:00:59.60") << qint64(59568) << P(100);
    QTest::newRow("past the end") << line("00:01:05.00") << qint64(59568) << P(109);
    QTest::newRow("hours") << line("01:00:00.00") << qint64(7200000) << P(50);
    QTest::newRow("N/A") << "size=N/A time=N/A bitrate=N/A speed=N/A" << qint64(59568) << P();
    // Each field is read with its own sign.
    QTest::newRow("negative seconds") << line("-00:00:01.50") << qint64(10000) << P(15);
    QTest::newRow("negative hours") << line("-01:00:00.00") << qint64(7200000) << P(-50);
    QTest::newRow("plus sign") << line("+00:00:02.5") << qint64(10000) << P(25);
    QTest::newRow("no bitrate") << "frame=1 time=00:00:01.00 speed=1x" << qint64(1000) << P();
    QTest::newRow("bitrate before time") << "bitrate=1 time=00:00:01.00 x" << qint64(1000) << P();
    QTest::newRow("nothing between") << "time= bitrate=1" << qint64(1000) << P();
    QTest::newRow("two fields") << "time=00:29.78 bitrate=1" << qint64(59568) << P();
    QTest::newRow("four fields") << "time=00:00:01.00:99 bitrate=1" << qint64(1000) << P(100);
    QTest::newRow("first time= counts")
        << "time=junk time=00:00:01.00 bitrate=1" << qint64(1000) << P();
    QTest::newRow("no length") << line("00:00:01.00") << qint64(0) << P();
}

void TestExportLogic::percentages() {
    QFETCH(QString, line);
    QFETCH(qint64, length);
    QTEST(progress_percent(line, length), "percent");
}

void TestExportLogic::progress_texts() {
    QCOMPARE(progress_text(2, 49), QStringLiteral("第2段:49%"));
    QCOMPARE(progress_text(12, 109), QStringLiteral("第12段:109%"));
    QCOMPARE(progress_text(1, -3), QStringLiteral("第1段:-3%"));
}

void TestExportLogic::batch_output_paths_data() {
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QStringList>("wanted");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("no clash: the usual names")
        << QStringList{"/v/a.mkv"}
        << QStringList{"/v/temp/a-s1-e5.mkv", "/v/temp/a-s6-e9.mkv", "/out/a-s1-e5.mkv"}
        << QStringList{"/v/temp/a-s1-e5.mkv", "/v/temp/a-s6-e9.mkv", "/out/a-s1-e5.mkv"};
    QTest::newRow("the same whole seconds, three times")
        << QStringList{"/v/a.mkv"}
        << QStringList{"/v/temp/a-s1-e5.mkv", "/v/temp/a-s1-e5.mkv", "/v/temp/a-s1-e5.mkv"}
        << QStringList{"/v/temp/a-s1-e5.mkv", "/v/temp/a-s1-e5-2.mkv", "/v/temp/a-s1-e5-3.mkv"};
    QTest::newRow("onto a source of the batch")
        << QStringList{"/v/a.mkv", "/v/a-s1-e5.mkv"}
        << QStringList{"/v/a-s1-e5.mkv", "/v/a-s1-e5-s0-e2.mkv"}
        << QStringList{"/v/a-s1-e5-2.mkv", "/v/a-s1-e5-s0-e2.mkv"};
    QTest::newRow("no extension") << QStringList{"/v/movie"}
                                  << QStringList{"/v/temp/movie-s1-e5", "/v/temp/movie-s1-e5"}
                                  << QStringList{"/v/temp/movie-s1-e5", "/v/temp/movie-s1-e5-2"};
    QTest::newRow("dots in the base name")
        << QStringList{"/v/holiday.trip.mkv"}
        << QStringList{"/v/temp/holiday.trip-s1-e5.mp4", "/v/temp/holiday.trip-s1-e5.mp4"}
        << QStringList{"/v/temp/holiday.trip-s1-e5.mp4", "/v/temp/holiday.trip-s1-e5-2.mp4"};
    QTest::newRow("the same file written two ways")
        << QStringList{"D:/clip.mp4"}
        << QStringList{"D://temp/clip-s1-e5.mp4", "D:/temp/clip-s1-e5.mp4"}
        << QStringList{"D://temp/clip-s1-e5.mp4", "D:/temp/clip-s1-e5-2.mp4"};
    QTest::newRow("a counted name that is taken too")
        << QStringList{"/v/a.mkv", "/v/a-s1-e5-2.mkv"}
        << QStringList{"/v/a-s1-e5.mkv", "/v/a-s1-e5.mkv"}
        << QStringList{"/v/a-s1-e5.mkv", "/v/a-s1-e5-3.mkv"};
}

void TestExportLogic::batch_output_paths() {
    QFETCH(QStringList, sources);
    QFETCH(QStringList, wanted);
    QFETCH(QStringList, written);
    BatchOutputPaths outputs(sources);
    QStringList claimed;
    for (const QString& path : wanted)
        claimed << outputs.claim(path);
    QCOMPARE(claimed, written);
}

void TestExportLogic::same_file_keys_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<bool>("same");
    QTest::newRow("doubled separator") << "/v//temp/a.mkv"
                                       << "/v/temp/a.mkv" << false << true;
    QTest::newRow("dot folder") << "/v/./temp/a.mkv"
                                << "/v/temp/a.mkv" << false << true;
    QTest::newRow("case counts on Linux") << "/v/A.mkv"
                                          << "/v/a.mkv" << false << false;
    QTest::newRow("case does not on Windows") << "D:/V/A.MKV"
                                              << "d:/v/a.mkv" << true << true;
    QTest::newRow("backslash on Windows") << "D:\\v\\a.mkv"
                                          << "D:/v/a.mkv" << true << true;
    // Qt itself splits a path at a backslash on Windows, whatever the rule asks.
    QTest::newRow("backslash is a name on Linux")
        << "/v\\a.mkv"
        << "/v/a.mkv" << false << testkit::system::kWindows;
    QTest::newRow("drive root written twice") << "D://temp/a.mp4"
                                              << "D:/temp/a.mp4" << true << true;
    QTest::newRow("other file") << "/v/a.mkv"
                                << "/v/b.mkv" << false << false;
}

void TestExportLogic::same_file_keys() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, windows);
    QFETCH(bool, same);
    QCOMPARE(same_file_key(a, windows, windows) == same_file_key(b, windows, windows), same);
}

void TestExportLogic::output_failures_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("failed");
    QTest::newRow("trailer, ffmpeg 5.1")
        << "Error writing trailer of /v/temp/a-s1-e3.mp4: No space left on device" << true;
    QTest::newRow("closing, ffmpeg 5.1")
        << "Error closing file /v/temp/a-s1-e3.mp4: No space left on device" << true;
    QTest::newRow("trailer, with the output's log context")
        << "[out#0/mp4 @ 0x55d0c0c2e2c0] Error writing trailer: No space left on device" << true;
    QTest::newRow("a source named like the message")
        << "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/v/Error closing file.mp4':" << false;
    QTest::newRow("an output named like the message")
        << "Output #0, mp4, to '/v/temp/Error writing trailer-s1-e3.mp4':" << false;
    QTest::newRow("progress") << "frame=   75 fps=0.0 q=-1.0 Lsize=     318kB time=00:00:02.96 "
                                 "bitrate= 880.3kbits/s speed=5.3x"
                              << false;
    QTest::newRow("empty") << "" << false;
}

void TestExportLogic::output_failures() {
    QFETCH(QString, line);
    QTEST(reports_output_failure(line), "failed");
}

void TestExportLogic::output_paths_on_disk_data() {
    QTest::addColumn<QString>("claimed_first");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QString>("written");
    // The sources are videos/a.mp4 and videos/a-s0-e2.mp4; "link" is a symbolic link to
    // videos, "a-link.mp4" one to videos/a.mp4. claimed_first, when given, is an earlier
    // clip's output, spelt absolute as the folder dialog gives it; it is no file yet.
    QTest::newRow("relative to the working folder") << ""
                                                    << "videos/a-s0-e2.mp4"
                                                    << "videos/a-s0-e2-2.mp4";
    QTest::newRow("a file that is no source") << ""
                                              << "videos/other.mp4"
                                              << "videos/other.mp4";
    QTest::newRow("an earlier output, then relative to the working folder")
        << "videos/a-s1-e5.mp4"
        << "videos/a-s1-e5.mp4"
        << "videos/a-s1-e5-2.mp4";
    if (!testkit::system::has_symbolic_links())
        return;
    QTest::newRow("through a linked folder") << ""
                                             << "link/a-s0-e2.mp4"
                                             << "link/a-s0-e2-2.mp4";
    QTest::newRow("through a linked file") << ""
                                           << "videos/a-link.mp4"
                                           << "videos/a-link-2.mp4";
    QTest::newRow("a new name in the linked folder") << ""
                                                     << "link/a-s0-e2-s0-e2.mp4"
                                                     << "link/a-s0-e2-s0-e2.mp4";
    QTest::newRow("an earlier output, then through the linked folder") << "videos/a-s1-e5.mp4"
                                                                       << "link/a-s1-e5.mp4"
                                                                       << "link/a-s1-e5-2.mp4";
}

// The batch's sources are given as the open dialog gives them: absolute; the outputs as a
// folder chosen through a link, or a relative one from config.ini, makes them.
void TestExportLogic::output_paths_on_disk() {
    QFETCH(QString, claimed_first);
    QFETCH(QString, wanted);
    QFETCH(QString, written);
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(QDir().mkdir(QStringLiteral("videos")));
    const QStringList sources{dir.filePath(QStringLiteral("videos/a.mp4")),
                              dir.filePath(QStringLiteral("videos/a-s0-e2.mp4"))};
    for (const QString& source : sources) {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("video");
    }
    QFile(QStringLiteral("videos/other.mp4")).open(QIODevice::WriteOnly);
    if (testkit::system::has_symbolic_links()) {
        QVERIFY(
            testkit::symbolic_link(dir.filePath(QStringLiteral("videos")), QStringLiteral("link")));
        QVERIFY(testkit::symbolic_link(sources[0], QStringLiteral("videos/a-link.mp4")));
    }
    BatchOutputPaths outputs(sources);
    if (!claimed_first.isEmpty()) {
        const QString first = dir.filePath(claimed_first);
        QCOMPARE(outputs.claim(first), first);
    }
    const QString claimed = outputs.claim(wanted);
    QDir::setCurrent(previous);
    QCOMPARE(claimed, written);
}

void TestExportLogic::probe_results_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("has_video");
    QTest::addColumn<double>("duration");
    QTest::addColumn<bool>("estimated");
    QTest::newRow("video and audio")
        << QByteArray(
               R"({"programs":[],"streams":[{"codec_type":"video","duration":"2.720000"},)"
               R"({"codec_type":"audio","duration":"2.421333"}],)"
               R"("format":{"format_name":"mov,mp4,m4a,3gp,3g2,mj2","duration":"2.720000"}})")
        << 0 << true << true << 2.72 << false;
    QTest::newRow("audio only, container without a duration")
        << QByteArray(R"({"streams":[{"codec_type":"audio","duration":"4.02"}],"format":{}})") << 0
        << true << false << 4.02 << false;
    QTest::newRow("no duration anywhere")
        << QByteArray(R"({"streams":[{"codec_type":"video","duration":"N/A"}],)"
                      R"("format":{"duration":"N/A"}})")
        << 0 << true << true << -1.0 << true;
    // What ffprobe says of whole stream copies of 3 s.
    QTest::newRow("raw MPEG-1, a guess from the bit rate")
        << QByteArray(R"({"programs":[],"streams":[{"codec_type":"video","duration":"0.006943"}],)"
                      R"("format":{"format_name":"mpegvideo","duration":"0.006943"}})")
        << 0 << true << true << 0.006943 << true;
    QTest::newRow("raw MPEG-2") << QByteArray(
                                       R"({"programs":[],"streams":[{"codec_type":"video"}],)"
                                       R"("format":{"format_name":"mpegvideo"}})")
                                << 0 << true << true << -1.0 << true;
    QTest::newRow("AMV")
        << QByteArray(R"({"programs":[],"streams":[{"codec_type":"video","duration":"0.000000"},)"
                      R"({"codec_type":"audio","duration":"0.000000"}],)"
                      R"("format":{"format_name":"avi"}})")
        << 0 << true << true << 0.0 << true;
    QTest::newRow("no stream") << QByteArray(R"({"streams":[],"format":{"duration":"1.0"}})") << 0
                               << false << false << -1.0 << false;
    QTest::newRow("ffprobe failed") << QByteArray("{}") << 1 << false << false << -1.0 << false;
    QTest::newRow("not JSON") << QByteArray("Invalid data found") << 0 << false << false << -1.0
                              << false;
}

void TestExportLogic::probe_results() {
    QFETCH(QByteArray, json);
    QFETCH(int, exit_code);
    const ProbeResult result = parse_probe(json, exit_code);
    QTEST(result.readable, "readable");
    QTEST(result.has_video, "has_video");
    QFETCH(double, duration);
    QVERIFY2(std::abs(result.duration - duration) < 1e-9,
             qPrintable(QString::number(result.duration)));
    QTEST(result.estimated, "estimated");
}

void TestExportLogic::packet_lengths_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<double>("length");
    QTest::newRow("raw MPEG-1") << QByteArray(
                                       R"({"programs":[],"streams":[{"r_frame_rate":"25/1",)"
                                       R"("avg_frame_rate":"25/1","nb_read_packets":"75"}]})")
                                << 0 << 3.0;
    QTest::newRow("NTSC") << QByteArray(R"({"streams":[{"r_frame_rate":"30000/1001",)"
                                        R"("nb_read_packets":"300"}]})")
                          << 0 << 10.01;
    // GXF gives 50/1 as the average over 25 frames a second of packets.
    QTest::newRow("the frame rate, not the average")
        << QByteArray(R"({"streams":[{"r_frame_rate":"25/1","avg_frame_rate":"50/1",)"
                      R"("nb_read_packets":"50"}]})")
        << 0 << 2.0;
    QTest::newRow("no packets") << QByteArray(R"({"streams":[{"r_frame_rate":"25/1",)"
                                              R"("nb_read_packets":"0"}]})")
                                << 0 << 0.0;
    QTest::newRow("no frame rate") << QByteArray(R"({"streams":[{"r_frame_rate":"0/0",)"
                                                 R"("nb_read_packets":"75"}]})")
                                   << 0 << -1.0;
    QTest::newRow("no video stream") << QByteArray(R"({"streams":[]})") << 0 << -1.0;
    QTest::newRow("ffprobe failed") << QByteArray("{}") << 1 << -1.0;
}

void TestExportLogic::packet_lengths() {
    QFETCH(QByteArray, json);
    QFETCH(int, exit_code);
    QFETCH(double, length);
    const double found = parse_packet_length(json, exit_code);
    QVERIFY2(std::abs(found - length) < 1e-3, qPrintable(QString::number(found)));
}

void TestExportLogic::cut_problems_data() {
    QTest::addColumn<ProbeResult>("output");
    QTest::addColumn<qint64>("in_p");
    QTest::addColumn<qint64>("out_p");
    QTest::addColumn<bool>("with_source");
    QTest::addColumn<ProbeResult>("source");
    QTest::addColumn<QString>("problem");
    const ProbeResult video10{true, true, 10.0};
    const ProbeResult audio10{true, false, 10.0};
    QTest::newRow("a stream copy from the keyframe before")
        << ProbeResult{true, true, 2.72} << 1300LL << 3700LL << false << ProbeResult{} << QString();
    QTest::newRow("a re-encode of the exact length")
        << ProbeResult{true, true, 2.0} << 1000LL << 3000LL << false << ProbeResult{} << QString();
    QTest::newRow("within the tolerance")
        << ProbeResult{true, true, 1.91} << 1000LL << 3000LL << false << ProbeResult{} << QString();
    QTest::newRow("far too short")
        << ProbeResult{true, true, 0.009223} << 1000LL << 3000LL << true << video10
        << QStringLiteral("输出文件只有 0.01 秒，应为 2.00 秒");
    QTest::newRow("the RealMedia cut")
        << ProbeResult{true, true, 0.05} << 1000LL << 3000LL << true << video10
        << QStringLiteral("输出文件只有 0.05 秒，应为 2.00 秒");
    QTest::newRow("no stream at all") << ProbeResult{} << 1000LL << 3000LL << false << ProbeResult{}
                                      << QStringLiteral("输出文件里没有可读的流");
    QTest::newRow("no video, the source has one")
        << ProbeResult{true, false, 2.0} << 1000LL << 3000LL << true << video10
        << QStringLiteral("输出文件没有视频流");
    QTest::newRow("no video, before the source is probed")
        << ProbeResult{true, false, 2.0} << 1000LL << 3000LL << false << ProbeResult{}
        << QStringLiteral("输出文件没有视频流");
    QTest::newRow("no video, nor in the source")
        << ProbeResult{true, false, 2.0} << 1000LL << 3000LL << true << audio10 << QString();
    QTest::newRow("no length") << ProbeResult{true, true, -1} << 1000LL << 3000LL << true << video10
                               << QStringLiteral("读不出输出文件的时长");
    QTest::newRow("a clip past the source's end")
        << ProbeResult{true, true, 1.0} << 9000LL << 12000LL << true << video10 << QString();
    QTest::newRow("wholly past the source's end")
        << ProbeResult{} << 12000LL << 15000LL << true << video10
        << QStringLiteral("剪辑在源视频结束之后（源视频只有 10.00 秒）");
    QTest::newRow("past the end, and still short")
        << ProbeResult{true, true, 0.5} << 9000LL << 12000LL << true << video10
        << QStringLiteral("输出文件只有 0.50 秒，应为 1.00 秒");
}

void TestExportLogic::cut_problems() {
    QFETCH(ProbeResult, output);
    QFETCH(qint64, in_p);
    QFETCH(qint64, out_p);
    QFETCH(bool, with_source);
    QFETCH(ProbeResult, source);
    const ClipItem clip{in_p, out_p, QStringLiteral("/v/a.mp4"), 1};
    const auto problem =
        cut_problem(output, clip, with_source ? std::optional<ProbeResult>(source) : std::nullopt);
    QTEST(problem.value_or(QString()), "problem");
}

void TestExportLogic::end_texts_data() {
    QTest::addColumn<QList<int>>("failed");
    QTest::addColumn<int>("numbers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tooltip");
    QList<int> twelve;
    for (int k = 1; k <= 23; k += 2)
        twelve << k;
    QTest::newRow("none") << QList<int>{} << 5 << QStringLiteral("完成") << QString();
    QTest::newRow("one") << QList<int>{2} << 5 << QStringLiteral("完成，第2段出错")
                         << QStringLiteral("出错的段：2");
    QTest::newRow("two") << QList<int>{1, 3} << 5 << QStringLiteral("完成，第1、3段出错")
                         << QStringLiteral("出错的段：1、3");
    QTest::newRow("as many as are named")
        << QList<int>{1, 3, 5} << 3 << QStringLiteral("完成，第1、3、5段出错")
        << QStringLiteral("出错的段：1、3、5");
    QTest::newRow("one more than are named")
        << QList<int>{1, 3, 5, 7} << 3 << QStringLiteral("完成，第1、3、5等4段出错")
        << QStringLiteral("出错的段：1、3、5、7");
    QTest::newRow("twelve") << twelve << 3 << QStringLiteral("完成，第1、3、5等12段出错")
                            << QStringLiteral(
                                   "出错的段：1、3、5、7、9、11、13、15、17、19、21、23");
    QTest::newRow("twelve, five named")
        << twelve << 5 << QStringLiteral("完成，第1、3、5、7、9等12段出错")
        << QStringLiteral("出错的段：1、3、5、7、9、11、13、15、17、19、21、23");
    QTest::newRow("never fewer than one")
        << QList<int>{998, 999} << 0 << QStringLiteral("完成，第998等2段出错")
        << QStringLiteral("出错的段：998、999");
}

void TestExportLogic::end_texts() {
    QFETCH(QList<int>, failed);
    QFETCH(int, numbers);
    QTEST(batch_end_text(failed, numbers), "text");
    QTEST(batch_end_tooltip(failed), "tooltip");
}

void TestExportLogic::stopped_texts_data() {
    QTest::addColumn<QList<int>>("written");
    QTest::addColumn<QList<int>>("failed");
    QTest::addColumn<int>("numbers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("none written") << QList<int>{} << QList<int>{} << 5
                                  << QStringLiteral("已停止，没有写出任何段") << QString();
    QTest::newRow("none written, one failed")
        << QList<int>{} << QList<int>{1} << 5 << QStringLiteral("已停止，没有写出任何段")
        << QStringLiteral("出错的段：1");
    QTest::newRow("two written") << QList<int>{1, 2} << QList<int>{} << 5
                                 << QStringLiteral("已停止，第1、2段已完成")
                                 << QStringLiteral("已完成的段：1、2");
    QTest::newRow("written and failed")
        << QList<int>{1, 3} << QList<int>{2} << 5 << QStringLiteral("已停止，第1、3段已完成")
        << QStringLiteral("已完成的段：1、3\n出错的段：2");
    QTest::newRow("more written than named")
        << QList<int>{1, 2, 3, 4} << QList<int>{} << 2
        << QStringLiteral("已停止，第1、2等4段已完成") << QStringLiteral("已完成的段：1、2、3、4");
}

void TestExportLogic::stopped_texts() {
    QFETCH(QList<int>, written);
    QFETCH(QList<int>, failed);
    QFETCH(int, numbers);
    QTEST(batch_stopped_text(written, numbers), "text");
    QTEST(batch_stopped_tooltip(written, failed), "tooltip");
}

void TestExportLogic::ffmpeg_stop_steps_data() {
    QTest::addColumn<bool>("windows");
    QTest::addColumn<bool>("ask_first");
    QTest::newRow("Linux: SIGTERM, then SIGKILL") << false << true;
    QTest::newRow("Windows: TerminateProcess at once") << true << false;
}

void TestExportLogic::ffmpeg_stop_steps() {
    QFETCH(bool, windows);
    const FfmpegStop steps = ::ffmpeg_stop_steps(windows);
    QTEST(steps.ask_first, "ask_first");
    // Asked first, ffmpeg gets a short while, well inside the 2 s a stop may take.
    if (steps.ask_first)
        QVERIFY(steps.grace_ms > 0 && steps.grace_ms <= 1000);
}

QTEST_GUILESS_MAIN(TestExportLogic)
#include "tst_export_logic.moc"

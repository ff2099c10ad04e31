// Exports through the window: real ffmpeg runs started with the start button, the argument
// lists ffmpeg really got, the span each cut holds (frame numbers burnt into the sources), the
// status texts in the order the label got them, and the files and folders made.
#include "logic/cut/copy_start.h"
#include "testkit.h"
#include "testkit_system.h"

#include <QAccessible>
#include <QDir>
#include <QFileInfo>

#include <cmath>

using namespace testkit;

namespace {

const QString kStart = QStringLiteral("开始");
const QString kDone = QStringLiteral("完成");
const QString kError = QStringLiteral("ffmpeg 出错啦！");
const QString kFirstFailed = QStringLiteral("完成，第1段出错");

// The sources of these tests: every frame shows its number, the audio is MP3 (so that an
// AAC track in a cut can only come from the export), and the video is MPEG-4 Visual (so that
// an H.264 track can only come from a re-encode). Keyframes at least every second.
VideoSpec source_spec(const QString& container = QStringLiteral("mkv")) {
    VideoSpec wanted;
    wanted.container = container;
    wanted.video_codec = QStringLiteral("mpeg4");
    wanted.audio_codec = QStringLiteral("libmp3lame");
    wanted.frame_numbers = true;
    return wanted;
}

QString place_source(const QString& path) {
    return place_video(path, source_spec(QFileInfo(path).suffix()));
}

// The keyframe at or before a time of the player's timeline, as the source really holds it: its
// start less the file's, rounded up to the millisecond; nothing before the first.
std::optional<qint64> keyframe_at_or_before(const QString& source, qint64 time_ms) {
    std::optional<qint64> found;
    for (const qint64 ms : keyframe_times(source))
        if (ms <= time_ms)
            found = std::max(found.value_or(ms), ms);
    return found;
}

// The source's frames a second, from its first video stream.
double frame_rate_of(const QString& source) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=r_frame_rate",
                 "-of", "csv=p=0", source});
    probe.waitForFinished(60000);
    const QList<QByteArray> parts = probe.readAllStandardOutput().trimmed().split('/');
    return parts.size() == 2 && parts[1].toDouble() > 0 ? parts[0].toDouble() / parts[1].toDouble()
                                                        : 25.0;
}

// The arguments ffmpeg must get for a clip, word for word: a stream copy seeks where its kind
// lands on the keyframe at or before the in mark, a re-encode keeps the frames from two
// milliseconds before the in mark to one after the out mark.
QStringList expected_arguments(const QString& input, qint64 in_mark, qint64 out_mark,
                               const QString& output, const QString& codec) {
    if (codec.isEmpty()) {
        const qint64 seek = copy_seek_time(QLatin1Char('.') + QFileInfo(input).suffix(), in_mark,
                                           keyframe_at_or_before(input, in_mark));
        return {"-ss",
                MainWindow::time2hms(seek),
                "-accurate_seek",
                "-i",
                input,
                "-t",
                MainWindow::time2hms(std::max<qint64>(
                    copy_end_time(QLatin1Char('.') + QFileInfo(input).suffix(), out_mark,
                                  qint64(std::ceil(1000.0 / frame_rate_of(input) - 1e-6))) -
                        seek,
                    1)),
                "-vcodec",
                "copy",
                "-acodec",
                "aac",
                "-avoid_negative_ts",
                "1",
                "-y",
                output};
    }
    const qint64 first = std::max<qint64>(std::min<qint64>(in_mark, 0), in_mark - 2);
    return {"-i",      input,
            "-ss",     MainWindow::time2hms(first),
            "-t",      MainWindow::time2hms(out_mark + 1 - first),
            "-vcodec", codec,
            "-acodec", "aac",
            "-y",      output};
}

// One clip as the user marked it, and what its cut must be.
struct Cut {
    QString source;
    qint64 in_mark = 0;
    qint64 out_mark = 0;
    QString output;
    QString codec; // empty for a stream copy
};

// The run ffmpeg got for the cut, and the file it made: the span, the codecs, the length, and
// the progress the window showed for it.
void verify_cut(const Cut& cut, const QStringList& arguments, const StatusLog& log, int item_id) {
    QCOMPARE(arguments,
             expected_arguments(cut.source, cut.in_mark, cut.out_mark, cut.output, cut.codec));
    QVERIFY2(QFileInfo::exists(cut.output), qPrintable(cut.output));
    const double seconds = (cut.out_mark - cut.in_mark) / 1000.0;
    const double duration = probe_duration(cut.output);
    // A re-encode starts with the source's first frame at or after the in mark; a stream copy
    // with the last keyframe at or before it (or the first frame), and runs on for that much
    // longer.
    const QList<VideoFrame> frames = video_frames(cut.source);
    const double in_time = cut.in_mark / 1000.0;
    int expected_first = cut.codec.isEmpty() ? 0 : -1;
    for (int k = 0; k < frames.size(); ++k) {
        if (cut.codec.isEmpty() && frames[k].key && frames[k].time <= in_time + 0.0005)
            expected_first = k;
        if (!cut.codec.isEmpty() && frames[k].time >= in_time - 0.0005) {
            expected_first = k;
            break;
        }
    }
    QVERIFY(expected_first >= 0 && expected_first < frames.size());
    const int first = first_frame_number(cut.output);
    QVERIFY2(first == expected_first,
             qPrintable(QStringLiteral("%1 starts with frame %2 instead of %3")
                            .arg(cut.output)
                            .arg(first)
                            .arg(expected_first)));
    const double lead = cut.codec.isEmpty() ? in_time - frames[first].time : 0;
    QVERIFY2(std::abs(duration - seconds - lead) < 0.08,
             qPrintable(QStringLiteral("%1 lasts %2 s").arg(cut.output).arg(duration)));
    QCOMPARE(probe_codec(cut.output), cut.codec.isEmpty() ? probe_codec(cut.source) : cut.codec);
    QCOMPARE(probe_codec(cut.output, QStringLiteral("a")), QStringLiteral("aac"));
    // The progress climbs to the clip's whole length.
    const QList<int> percentages = log.percentages(item_id);
    QVERIFY2(!percentages.isEmpty(), qPrintable(log.joined()));
    QVERIFY2(std::is_sorted(percentages.begin(), percentages.end()), qPrintable(log.joined()));
    QVERIFY2(percentages.last() >= 95 && percentages.last() <= 105, qPrintable(log.joined()));
}

} // namespace

class TestExport : public QObject {
    Q_OBJECT
  private slots:
    void modes_data();
    void modes();
    void stream_copy_kinds_data();
    void stream_copy_kinds();
    void stream_copy_holds_the_marks_data();
    void stream_copy_holds_the_marks();
    void late_video_data();
    void late_video();
    void copy_short_of_the_out_mark_data();
    void copy_short_of_the_out_mark();
    void readout_follows_mode_and_video();
    void matroska_name_clash();
    void chosen_output_folder();
    void temp_folder_and_overwriting();
    void clashing_names_data();
    void clashing_names();
    void one_output_spelled_two_ways_data();
    void one_output_spelled_two_ways();
    void marks_only();
    void failures_data();
    void failures();
    void second_clip_fails();
    void changes_during_batch();
    void list_changed_at_the_press_data();
    void list_changed_at_the_press();
    void awkward_names();
    void failed_clips_named();
    void end_text_fits();
    void sources_kept_data();
    void sources_kept();
    void marks_clip_source_kept();
    void escape_stops_batch_data();
    void escape_stops_batch();
    void escape_at_the_edges_data();
    void escape_at_the_edges();
    void in_mark_on_a_keyframe();
    void frames_marked_are_cut_data();
    void frames_marked_are_cut();
};

void TestExport::modes_data() {
    QTest::addColumn<QString>("container");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("codec");
    const QStringList none;
    QTest::newRow("mp4, placeholder") << "mp4" << none << ".mp4"
                                      << "";
    QTest::newRow("mkv, None") << "mkv" << QStringList{"None"} << ".mkv"
                               << "";
    QTest::newRow("mkv, h264") << "mkv" << QStringList{"h264"} << ".mp4"
                               << "h264";
    QTest::newRow("mp4, hevc") << "mp4" << QStringList{"hevc"} << ".mp4"
                               << "hevc";
    QTest::newRow("mkv, h264 then placeholder")
        << "mkv" << QStringList{"h264", QStringLiteral("选择编码")} << ".mkv"
        << "";
}

void TestExport::modes() {
    QFETCH(QString, container);
    QFETCH(QStringList, entries);
    QFETCH(QString, extension);
    QFETCH(QString, codec);
    WorkDir dir;
    const QString source = place_source(dir.file(QStringLiteral("src/clip.") + container));
    FfmpegLog ffmpeg;
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {source});
    for (const QString& entry : entries)
        choose_codec(*window, entry);
    QCOMPARE(window->vcodec, codec.isEmpty() ? QStringLiteral("none") : codec);
    add_clip(*window, 2300, 6700);
    export_batch(*window, log);
    verify_sequence(log, kStart + progress_of(1) + QLatin1String("\\n") + kDone);
    const QString output = dir.file(QStringLiteral("src/temp/clip-s2-e6") + extension);
    QCOMPARE(files_in(dir.file(QStringLiteral("src/temp"))),
             QStringList{QFileInfo(output).fileName()});
    QCOMPARE(ffmpeg.runs().size(), 1);
    verify_cut({source, 2300, 6700, output, codec}, ffmpeg.runs().value(0), log, 1);
}

void TestExport::stream_copy_kinds_data() {
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("video_codec");
    QTest::addColumn<QString>("audio_codec");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("audio_copied");
    // MP4, MPEG program streams and Ogg seek at the keyframe before the in mark, not at the mark;
    // the other kinds' seek lands on that keyframe from an in mark 0.3 s after it.
    QTest::addColumn<bool>("seeks_keyframe");
    QTest::newRow("MP4") << "mp4"
                         << "mpeg4"
                         << "libmp3lame"
                         << "clip.mp4"
                         << "clip-s2-e6.mp4" << false << true;
    QTest::newRow("MPEG program stream, capital extension") << "vob"
                                                            << "mpeg2video"
                                                            << "mp2"
                                                            << "clip.VOB"
                                                            << "clip-s2-e6.VOB" << true << true;
    QTest::newRow("Ogg") << "ogv"
                         << "libtheora"
                         << "libvorbis"
                         << "clip.ogv"
                         << "clip-s2-e6.ogv" << true << true;
    QTest::newRow("WebM") << "webm"
                          << "libvpx"
                          << "libopus"
                          << "clip.webm"
                          << "clip-s2-e6.webm" << true << false;
    QTest::newRow("AVI named .divx") << "avi"
                                     << "mpeg4"
                                     << "libmp3lame"
                                     << "clip.divx"
                                     << "clip-s2-e6.mkv" << false << false;
    QTest::newRow("MPEG program stream named .vro") << "vob"
                                                    << "mpeg2video"
                                                    << "mp2"
                                                    << "clip.vro"
                                                    << "clip-s2-e6.mkv" << false << true;
    QTest::newRow("Matroska named .rmvb") << "mkv"
                                          << "libx264"
                                          << "ac3"
                                          << "clip.rmvb"
                                          << "clip-s2-e6.mkv" << false << false;
}

// A stream copy cuts each kind of file the open dialog offers: its audio is copied where its
// container cannot hold AAC, and it is written as Matroska where ffmpeg cannot write its kind.
void TestExport::stream_copy_kinds() {
    QFETCH(QString, container);
    QFETCH(QString, video_codec);
    QFETCH(QString, audio_codec);
    QFETCH(QString, name);
    QFETCH(QString, output);
    QFETCH(bool, audio_copied);
    QFETCH(bool, seeks_keyframe);
    WorkDir dir;
    VideoSpec wanted = source_spec(container);
    wanted.video_codec = video_codec;
    wanted.audio_codec = audio_codec;
    const QString source = place_video(dir.file(QStringLiteral("src/") + name), wanted);
    FfmpegLog ffmpeg;
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {source});
    add_clip(*window, 2300, 6700);
    export_batch(*window, log);
    verify_sequence(log, kStart + progress_of(1) + QLatin1String("\\n") + kDone);
    QCOMPARE(files_in(dir.file(QStringLiteral("src/temp"))), QStringList{output});
    QCOMPARE(ffmpeg.runs().size(), 1);
    const QString cut = dir.file(QStringLiteral("src/temp/") + output);
    // A cut written as Matroska has ffmpeg make up the packet times its source lacks.
    const bool matroska = output.endsWith(".mkv") && !name.endsWith(".mkv");
    const QStringList times = matroska ? QStringList{"-fflags", "+genpts"} : QStringList();
    const QList<VideoFrame> frames = video_frames(source);
    QCOMPARE(frames.size(), wanted.seconds * wanted.fps);
    int keyframe = 0;
    for (int k = 0; k * 1000 <= 2300 * wanted.fps; ++k)
        if (frames[k].key)
            keyframe = k;
    // The seek where this kind lands on the keyframe at or before the in mark, on the timeline
    // that starts at the file's start, and a duration to the out mark from there.
    const qint64 start = copy_seek_time(QLatin1Char('.') + QFileInfo(name).suffix(), 2300,
                                        keyframe_at_or_before(source, 2300));
    QCOMPARE(start == 2300, !seeks_keyframe);
    QCOMPARE(ffmpeg.runs().value(0),
             times + (QStringList{
                         "-ss", MainWindow::time2hms(start), "-accurate_seek", "-i", source, "-t",
                         MainWindow::time2hms(
                             copy_end_time(QLatin1Char('.') + QFileInfo(name).suffix(), 6700, 40) -
                             start),
                         "-vcodec", "copy", "-acodec", audio_copied ? "copy" : "aac",
                         "-avoid_negative_ts", "1", "-y", cut}));
    QCOMPARE(probe_codec(cut), probe_codec(source));
    QCOMPARE(probe_codec(cut, QStringLiteral("a")),
             audio_copied ? probe_codec(source, QStringLiteral("a")) : QStringLiteral("aac"));
    // Frames in the order shown, so a frame's place is its number, whatever the container's
    // timestamps: the cut runs from the last keyframe at or before the in mark to the out mark.
    QCOMPARE(first_frame_number(cut), keyframe);
    const double holds = video_frames(cut).size() / double(wanted.fps);
    const double from_keyframe = 6.7 - keyframe / double(wanted.fps);
    QVERIFY2(std::abs(holds - from_keyframe) < 0.08,
             qPrintable(QStringLiteral("the cut holds %1 s of video").arg(holds)));
    // Ogg starts its audio at the page before the video's keyframe.
    const double duration = probe_duration(cut);
    QVERIFY2(duration >= from_keyframe - 0.08 && duration <= from_keyframe + 1,
             qPrintable(QStringLiteral("the cut lasts %1 s").arg(duration)));
}

namespace {

// Sources with a keyframe every 3 s and B-frames, as camcorders, TV recordings and DVDs have
// them; every frame shows its number.
VideoSpec long_gop_spec(const QString& container, const QString& video_codec,
                        const QString& audio_codec) {
    VideoSpec wanted;
    wanted.seconds = 12;
    wanted.container = container;
    wanted.video_codec = video_codec;
    wanted.audio_codec = audio_codec;
    wanted.frame_numbers = true;
    wanted.keyframe_seconds = 3;
    wanted.b_frames = 2;
    return wanted;
}

// The number of the frame a source shows at a time of the player's timeline (0 at the file's
// start): its frames come every 40 ms from the video stream's start.
int frame_at(const QString& source, qint64 time_ms) {
    const double video_start = probe_start(source, QStringLiteral("v")) - probe_start(source);
    // A keyframe's time is rounded up to the millisecond.
    return int(std::floor((time_ms / 1000.0 - video_start) * 25 + 1e-9));
}

// The keyframe time that a stream-copy readout names, in ms; -1 when it names none.
qint64 named_keyframe(const QString& readout) {
    const QRegularExpressionMatch found =
        QRegularExpression(QStringLiteral("^流复制从 (\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) "
                                          "的关键帧开始，比入点早 \\d+\\.\\d\\d\\d 秒$"))
            .match(readout);
    return found.hasMatch() ? ms_of_time_text(found.captured(1)) : -1;
}

} // namespace

void TestExport::stream_copy_holds_the_marks_data() {
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("video_codec");
    QTest::addColumn<QString>("audio_codec");
    QTest::newRow("MPEG-TS") << "ts"
                             << "libx264"
                             << "aac";
    QTest::newRow("Blu-ray MPEG-TS") << "m2ts"
                                     << "libx264"
                                     << "ac3";
    QTest::newRow("DVD") << "vob"
                         << "mpeg2video"
                         << "ac3";
    QTest::newRow("MPEG-1 program stream") << "mpg"
                                           << "mpeg1video"
                                           << "mp2";
    QTest::newRow("MP4") << "mp4"
                         << "libx264"
                         << "aac";
    // Its video's times count in frames (ffmpeg's Theora keeps 16-frame GOPs: VP8 here).
    QTest::newRow("Ogg") << "ogv"
                         << "libvpx"
                         << "libvorbis";
    QTest::newRow("Matroska") << "mkv"
                              << "libx264"
                              << "aac";
}

// Every stream-copy cut holds the whole marked span of video, frame by frame, from the keyframe
// at or before the in mark to the out mark's frame; the in mark and the clip rows name that
// keyframe before the export.
void TestExport::stream_copy_holds_the_marks() {
    QFETCH(QString, container);
    QFETCH(QString, video_codec);
    QFETCH(QString, audio_codec);
    WorkDir dir;
    const QString source = place_video(dir.file(QStringLiteral("src/clip.") + container),
                                       long_gop_spec(container, video_codec, audio_codec));
    // The keyframe 6 s into the video (frame 150) on the player's timeline, to the millisecond:
    // the file may start before its video (an MPEG-TS file at 1.4 s).
    const qint64 video_lead_us = std::llround(probe_start(source, QStringLiteral("v")) * 1e6) -
                                 std::llround(probe_start(source) * 1e6);
    QVERIFY2(video_lead_us >= 0, qPrintable(QString::number(video_lead_us)));
    const qint64 keyframe_mark = (video_lead_us + 6000000 + 999) / 1000;
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {source});
    show_tab(*window, 1);
    // Just after a keyframe, in the middle of a GOP, on a keyframe, and just before the next
    // keyframe.
    const QList<qint64> in_marks{3400, 5100, keyframe_mark, 8800};
    QStringList readouts;
    for (int k = 0; k < in_marks.size(); ++k) {
        add_clip(*window, in_marks[k], in_marks[k] + 2000);
        QListWidgetItem* row = window->ilistwidget->item(k);
        QVERIFY2(wait_until([&] { return !row->toolTip().isEmpty(); }, 10000),
                 "no readout on the clip's row");
        readouts << row->toolTip();
        QCOMPARE(row->data(Qt::AccessibleDescriptionRole).toString(), readouts.last());
    }
    // The in mark says the same for the last clip's in mark.
    QVERIFY(wait_until([&] { return window->label_in_p->toolTip() == readouts.last(); }, 10000));
    QVERIFY2(window->label_in_p->accessibleDescription().endsWith(readouts.last()),
             qPrintable(window->label_in_p->accessibleDescription()));
    QCOMPARE(window->label_in_p->text(), QStringLiteral("00:00:08.800"));

    export_batch(*window, log);
    for (int k = 0; k < in_marks.size(); ++k) {
        const qint64 in_mark = in_marks[k];
        const bool on_keyframe = in_mark == keyframe_mark;
        const qint64 keyframe = on_keyframe && readouts[k] == QStringLiteral("入点正好在关键帧上")
                                    ? in_mark
                                    : named_keyframe(readouts[k]);
        QVERIFY2(keyframe >= 0 && (on_keyframe ? keyframe == in_mark : keyframe < in_mark),
                 qPrintable(readouts[k]));
        const QString cut = dir.file(QStringLiteral("src/temp/clip-s%1-e%2.%3")
                                         .arg(in_mark / 1000)
                                         .arg((in_mark + 2000) / 1000)
                                         .arg(container));
        const QList<int> numbers = frame_numbers(cut);
        QVERIFY2(!numbers.isEmpty(), qPrintable(cut));
        const int in_frame = frame_at(source, in_mark);
        const int out_frame = frame_at(source, in_mark + 2000);
        const QString where = QStringLiteral("%1: frames %2..%3 (%4 of them) for %5..%6, %7")
                                  .arg(cut)
                                  .arg(numbers.first())
                                  .arg(numbers.last())
                                  .arg(numbers.size())
                                  .arg(in_frame)
                                  .arg(out_frame)
                                  .arg(readouts[k]);
        // The keyframe named is the cut's first frame, and every frame from it to the out
        // mark's follows in order (a B-frame may trail after them).
        QVERIFY2(numbers.first() == frame_at(source, keyframe), qPrintable(where));
        QVERIFY2(numbers.first() <= in_frame, qPrintable(where));
        const int span = out_frame - numbers.first() + 1;
        QVERIFY2(numbers.size() >= span, qPrintable(where));
        for (int f = 0; f < span; ++f)
            QVERIFY2(numbers[f] == numbers.first() + f, qPrintable(where));
    }
}

void TestExport::late_video_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("written");
    QTest::newRow("MPEG-TS named .ts") << "clip.ts" << true;
    // ffmpeg reads it as what it holds, but the name asks for a seek after the keyframe.
    QTest::newRow("MPEG-TS named .mkv") << "clip.mkv" << false;
}

// A cut whose video starts after the in mark is not written, and its row says by how much,
// whatever the container's length; the same source cut from its keyframe is written.
void TestExport::late_video() {
    QFETCH(QString, name);
    QFETCH(bool, written);
    WorkDir dir;
    const QString source = place_video(
        dir.file(QStringLiteral("src/") + name),
        long_gop_spec(QStringLiteral("ts"), QStringLiteral("libx264"), QStringLiteral("aac")));
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {source});
    add_clip(*window, 4000, 7000);
    export_batch(*window, log, written ? kDone : kFirstFailed);
    const QString cut = dir.file(QStringLiteral("src/temp/clip-s4-e7.") + QFileInfo(name).suffix());
    // What the file holds: the keyframe after the in mark first, and audio all along.
    const int first = first_frame_number(cut);
    const int in_frame = frame_at(source, 4000);
    QVERIFY(probe_duration(cut) >= 2.9);
    QListWidgetItem* row = window->ilistwidget->item(0);
    if (written) {
        QVERIFY2(first >= 0 && first <= in_frame, qPrintable(QString::number(first)));
        QVERIFY(row->foreground().color() != QColor(Qt::red));
        return;
    }
    QVERIFY2(first > in_frame, qPrintable(QString::number(first)));
    QCOMPARE(row->foreground().color(), QColor(Qt::red));
    const double late = (first - in_frame) / 25.0;
    const QRegularExpressionMatch found =
        QRegularExpression(QStringLiteral("^视频比入点晚 (\\d+\\.\\d\\d) 秒开始$"))
            .match(row->toolTip());
    QVERIFY2(found.hasMatch(), qPrintable(row->toolTip()));
    QVERIFY2(std::abs(found.captured(1).toDouble() - late) < 0.1, qPrintable(row->toolTip()));

    // To re-encode and back: the row keeps its reason, and says it to a screen reader, until
    // the next export, while where its stream copy would start is looked up again.
    const QString reason = row->toolTip();
    QCOMPARE(row->data(Qt::AccessibleDescriptionRole).toString(), reason);
    choose_codec(*window, QStringLiteral("h264"));
    choose_codec(*window, QStringLiteral("None"));
    QVERIFY(wait_until([&] { return !row->data(kCopyStartRole).toString().isEmpty(); }, 10000));
    QCoreApplication::processEvents();
    QCOMPARE(row->toolTip(), reason);
    QCOMPARE(row->data(Qt::AccessibleDescriptionRole).toString(), reason);
    QCOMPARE(row->foreground().color(), QColor(Qt::red));
}

void TestExport::copy_short_of_the_out_mark_data() {
    if (system::kWindows)
        QSKIP("the stand-in ffmpeg here is a shell script");
    QTest::addColumn<QString>("container");
    QTest::addColumn<int>("short_ms");
    QTest::addColumn<bool>("written");
    QTest::newRow("MPEG-TS as cut") << "ts" << 0 << true;
    // ffmpeg stops a copy by the packets' decoding order: two frames short, the B-frame the
    // out mark names is gone while a frame shown after it is still there.
    QTest::newRow("MPEG-TS two frames short") << "ts" << 80 << false;
    QTest::newRow("MPEG-TS a second short") << "ts" << 1000 << false;
    // Sought after the keyframe, which it lands on.
    QTest::newRow("Matroska as cut") << "mkv" << 0 << true;
    QTest::newRow("Matroska two frames short") << "mkv" << 80 << false;
}

// A stream copy that lacks the out mark's frame is a failed cut, however long its video lasts;
// one that holds it is written. The cut is made by the real ffmpeg, its length cut short.
void TestExport::copy_short_of_the_out_mark() {
    QFETCH(QString, container);
    QFETCH(int, short_ms);
    QFETCH(bool, written);
    WorkDir dir;
    const QString source =
        place_video(dir.file(QStringLiteral("src/clip.") + container),
                    long_gop_spec(container, QStringLiteral("libx264"), QStringLiteral("aac")));
    StandIn ffmpeg(
        QStringLiteral("ffmpeg"),
        "short=" + QByteArray::number(short_ms) +
            "\nfor a; do\n"
            "    if [ \"$previous\" = -t ]; then\n"
            "        a=$(echo \"$a\" | awk -F: -v s=\"$short\" '{ t = ($1 * 3600 + $2 * 60 "
            "+ $3) * 1000 - s; printf \"%.3f\", t / 1000 }')\n"
            "    fi\n"
            "    previous=$a\n"
            "    set -- \"$@\" \"$a\"\n"
            "    shift\n"
            "done\n"
            "exec \"$REAL\" \"$@\"\n");
    // Marks on the frames 4 s and 7 s into the video (frames 100 and 175).
    const qint64 video_lead_us = std::llround(probe_start(source, QStringLiteral("v")) * 1e6) -
                                 std::llround(probe_start(source) * 1e6);
    const qint64 in_mark = (video_lead_us + 4000000 + 999) / 1000;
    const qint64 out_mark = (video_lead_us + 7000000 + 999) / 1000;
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {source});
    add_clip(*window, in_mark, out_mark);
    export_batch(*window, log, written ? kDone : kFirstFailed);
    QCOMPARE(ffmpeg.runs(), 1);
    const QString cut = dir.file(QStringLiteral("src/temp/clip-s4-e7.") + container);
    const QList<int> numbers = frame_numbers(cut);
    const int out_frame = frame_at(source, out_mark);
    QCOMPARE(out_frame, 175);
    const QString held = QStringLiteral("%1: frames %2").arg(cut).arg([&] {
        QStringList texts;
        for (const int number : numbers)
            texts << QString::number(number);
        return texts.join(QLatin1Char(' '));
    }());
    QListWidgetItem* row = window->ilistwidget->item(0);
    if (written) {
        QVERIFY2(numbers.contains(out_frame), qPrintable(held));
        QVERIFY(row->foreground().color() != QColor(Qt::red));
        return;
    }
    QVERIFY2(!numbers.isEmpty() && !numbers.contains(out_frame), qPrintable(held));
    // Its video still reaches past the out mark: only the frame itself tells.
    if (short_ms == 80)
        QVERIFY2(numbers.last() > out_frame, qPrintable(held));
    QCOMPARE(row->foreground().color(), QColor(Qt::red));
    QCOMPARE(row->toolTip(), QStringLiteral("视频里没有出点的那一帧"));
}

// The readout follows what the cut would do: key I sets it, re-encode mode (which cuts from
// the in mark) takes it away and stream copy brings it back, and another video played gets
// its own.
void TestExport::readout_follows_mode_and_video() {
    WorkDir dir;
    const QString ts = place_video(
        dir.file(QStringLiteral("src/a.ts")),
        long_gop_spec(QStringLiteral("ts"), QStringLiteral("libx264"), QStringLiteral("aac")));
    const QString mp4 = place_video(
        dir.file(QStringLiteral("src/b.mp4")),
        long_gop_spec(QStringLiteral("mp4"), QStringLiteral("libx264"), QStringLiteral("aac")));
    auto window = make_window();
    open_by_clicking(*window, {ts, mp4});
    QLabel* label = window->label_in_p;
    const QString own_description = label->accessibleDescription();
    QVERIFY(wait_until([&] { return window->mPlayer->get_time() > 500; }, 20000));
    QTest::keyClick(window.get(), Qt::Key_I);
    const qint64 in_mark = window->in_p;
    QVERIFY(wait_until([&] { return !label->toolTip().isEmpty(); }, 10000));
    // The keyframes of the TS file come every 3 s from the video's start, 21 ms in.
    const qint64 lead = qRound64((probe_start(ts, QStringLiteral("v")) - probe_start(ts)) * 1000);
    const qint64 keyframe = (in_mark - lead) / 3000 * 3000 + lead;
    if (keyframe == in_mark)
        QCOMPARE(label->toolTip(), QStringLiteral("入点正好在关键帧上"));
    else
        QVERIFY2(std::llabs(named_keyframe(label->toolTip()) - keyframe) <= 1,
                 qPrintable(label->toolTip() + QStringLiteral(" at ") + QString::number(in_mark)));
    QCOMPARE(label->accessibleDescription(), own_description + "。" + label->toolTip());
    add_clip(*window, 4000, 6000);
    QListWidgetItem* row = window->ilistwidget->item(0);
    QVERIFY(wait_until([&] { return !row->toolTip().isEmpty(); }, 10000));
    const QString row_readout = row->toolTip();

    choose_codec(*window, QStringLiteral("h264"));
    QCOMPARE(label->toolTip(), QString());
    QCOMPARE(label->accessibleDescription(), own_description);
    QCOMPARE(row->toolTip(), QString());
    choose_codec(*window, QStringLiteral("None"));
    QVERIFY(wait_until([&] { return !label->toolTip().isEmpty(); }, 10000));
    QVERIFY(wait_until([&] { return row->toolTip() == row_readout; }, 10000));

    // Paused, the in mark set and re-encode chosen with the keyboard before the readout can
    // answer, then ] pressed: the keyframe service answers in order, so once the player is at
    // the next keyframe the stream copy's answer has come too, and it shows nowhere.
    Player& player = *window->mPlayer;
    QTest::keyClick(window.get(), Qt::Key_Space);
    QVERIFY(wait_until([&] { return player.get_state() == 0; }));
    const qint64 paused_at = player.get_time();
    qint64 next_keyframe = (paused_at - lead) / 3000 * 3000 + lead;
    if (next_keyframe <= paused_at)
        next_keyframe += 3000;
    QTest::keyClick(window.get(), Qt::Key_I);
    QTest::keyClick(window->comboBox, Qt::Key_Down);
    QTest::keyClick(window.get(), Qt::Key_BracketRight);
    QCOMPARE(window->comboBox->currentText(), QStringLiteral("h264"));
    QVERIFY2(wait_until([&] { return std::llabs(player.get_time() - next_keyframe) <= 1; }, 10000),
             qPrintable(QStringLiteral("at %1 from %2, not at %3")
                            .arg(player.get_time())
                            .arg(paused_at)
                            .arg(next_keyframe)));
    QCoreApplication::processEvents();
    QCOMPARE(label->toolTip(), QString());
    QCOMPARE(label->accessibleDescription(), own_description);
    choose_codec(*window, QStringLiteral("None"));
    window->set_in_p(4000);
    QVERIFY(wait_until([&] { return !label->toolTip().isEmpty(); }, 10000));

    // The in mark on the MP4 file, whose keyframes come at 0, 3, 6 s.
    const QString mp4_readout =
        QStringLiteral("流复制从 00:00:03.000 的关键帧开始，比入点早 1.000 秒");
    click_row(window->vlistwidget, 1);
    QVERIFY(wait_until([&] { return label->toolTip() == mp4_readout; }, 10000));
    QCOMPARE(label->text(), QStringLiteral("00:00:04.000"));

    // The TS file's clip clicked while the MP4 file plays: the in mark names the TS file's
    // keyframe, as the clip's row does.
    QVERIFY2(row_readout != mp4_readout, qPrintable(row_readout));
    show_tab(*window, 1);
    click_row(window->ilistwidget, 0);
    QVERIFY(wait_until([&] { return !label->toolTip().isEmpty(); }, 10000));
    QCOMPARE(label->toolTip(), row_readout);
    QCOMPARE(label->text(), QStringLiteral("00:00:04.000"));
}

// A cut written as Matroska is kept apart from the cut of a Matroska file of the same name.
void TestExport::matroska_name_clash() {
    WorkDir dir;
    const QString rmvb = place_video(dir.file(QStringLiteral("src/a.rmvb")), source_spec());
    const QString mkv = place_source(dir.file(QStringLiteral("src/a.mkv")));
    FfmpegLog ffmpeg;
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {rmvb, mkv});
    add_clip(*window, 1200, 5300);
    click_row(window->vlistwidget, 1);
    add_clip(*window, 1700, 5900);
    export_batch(*window, log);
    verify_sequence(log, kStart + progress_of(1) + progress_of(2) + QLatin1String("\\n") + kDone);
    const QString temp = dir.file(QStringLiteral("src/temp/"));
    QCOMPARE(ffmpeg.runs().size(), 2);
    QVERIFY(ffmpeg.runs().value(0).contains(rmvb));
    QCOMPARE(ffmpeg.runs().value(0).last(), temp + QStringLiteral("a-s1-e5.mkv"));
    QVERIFY(ffmpeg.runs().value(1).contains(mkv));
    QCOMPARE(ffmpeg.runs().value(1).last(), temp + QStringLiteral("a-s1-e5-2.mkv"));
    QCOMPARE(files_in(temp), (QStringList{"a-s1-e5-2.mkv", "a-s1-e5.mkv"}));
    QCOMPARE(first_frame_number(temp + QStringLiteral("a-s1-e5.mkv")), 25);
    QCOMPARE(first_frame_number(temp + QStringLiteral("a-s1-e5-2.mkv")), 32);
}

void TestExport::chosen_output_folder() {
    WorkDir dir;
    const QString source = place_source(dir.file(QStringLiteral("src/clip.mp4")));
    const QString out = dir.file(QStringLiteral("cuts"));
    QDir().mkpath(out);
    write_bytes(dir.file(QStringLiteral("config.ini")), written_config(QString(), out));
    FfmpegLog ffmpeg;
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {source});
    add_clip(*window, 1000, 4000);
    export_batch(*window, log);
    QCOMPARE(files_in(out), QStringList{QStringLiteral("clip-s1-e4.mp4")});
    verify_cut({source, 1000, 4000, out + QStringLiteral("/clip-s1-e4.mp4"), QString()},
               ffmpeg.runs().value(0), log, 1);
    QVERIFY(!QFileInfo::exists(dir.file(QStringLiteral("src/temp"))));
}

void TestExport::temp_folder_and_overwriting() {
    WorkDir dir;
    const QString source = place_source(dir.file(QStringLiteral("src/clip.mp4")));
    const QString temp = dir.file(QStringLiteral("src/temp"));
    FfmpegLog ffmpeg;
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {source});
    add_clip(*window, 2000, 5000);
    QVERIFY(!QFileInfo::exists(temp));
    export_batch(*window, log);
    QVERIFY(QFileInfo(temp).isDir());
    const QString name = temp + QStringLiteral("/clip-s2-e5.mp4");
    verify_cut({source, 2000, 5000, name, QString()}, ffmpeg.runs().value(0), log, 1);

    // A second batch uses the same folder again, and overwrites what stands at its names: the
    // first batch's cut and a file that is no video.
    write_bytes(temp + QStringLiteral("/keep.txt"), "mine");
    write_bytes(temp + QStringLiteral("/clip-s7-e9.mp4"), "not a video");
    add_clip(*window, 7000, 9000);
    export_batch(*window, log);
    verify_sequence(log, kStart + progress_of(1) + progress_of(2) + QLatin1String("\\n") + kDone);
    QCOMPARE(read_bytes(temp + QStringLiteral("/keep.txt")), QByteArray("mine"));
    QCOMPARE(ffmpeg.runs().size(), 3);
    verify_cut({source, 2000, 5000, name, QString()}, ffmpeg.runs().value(1), log, 1);
    verify_cut({source, 7000, 9000, temp + QStringLiteral("/clip-s7-e9.mp4"), QString()},
               ffmpeg.runs().value(2), log, 2);
    QCOMPARE(files_in(temp), (QStringList{"clip-s2-e5.mp4", "clip-s7-e9.mp4", "keep.txt"}));
}

void TestExport::clashing_names_data() {
    QTest::addColumn<bool>("onto_a_source");
    QTest::newRow("two clips in the same whole seconds") << false;
    QTest::newRow("a cut named like a source of the batch") << true;
}

// No clip of a batch overwrites another clip's cut or a video it cuts from: a clashing name
// gets a counter; the first clip keeps the usual name, and the same list exported again
// gives the same names.
void TestExport::clashing_names() {
    QFETCH(bool, onto_a_source);
    WorkDir dir;
    const QString folder = dir.file(QStringLiteral("videos"));
    const QString a = place_source(folder + QStringLiteral("/a.mkv"));
    // A video named as a's clip from 1200 to 5300 ms is named when it is cut into their folder.
    const QString named_like_a_cut = folder + QStringLiteral("/a-s1-e5.mkv");
    if (onto_a_source) {
        place_source(named_like_a_cut);
        write_bytes(dir.file(QStringLiteral("config.ini")), written_config(QString(), folder));
    }
    const QByteArray source_bytes = hash_of(named_like_a_cut);
    FfmpegLog ffmpeg;
    auto window = make_window();
    StatusLog log(*window);
    QList<Cut> cuts;
    if (onto_a_source) {
        open_by_clicking(*window, {a, named_like_a_cut});
        add_clip(*window, 1200, 5300);
        click_row(window->vlistwidget, 1);
        add_clip(*window, 0, 2000);
        cuts << Cut{a, 1200, 5300, folder + QStringLiteral("/a-s1-e5-2.mkv"), QString()}
             << Cut{named_like_a_cut, 0, 2000, folder + QStringLiteral("/a-s1-e5-s0-e2.mkv"),
                    QString()};
    } else {
        open_by_clicking(*window, {a});
        choose_codec(*window, QStringLiteral("h264"));
        add_clip(*window, 1200, 5300);
        add_clip(*window, 1700, 5900);
        const QString temp = folder + QStringLiteral("/temp/");
        cuts << Cut{a, 1200, 5300, temp + QStringLiteral("a-s1-e5.mp4"), QStringLiteral("h264")}
             << Cut{a, 1700, 5900, temp + QStringLiteral("a-s1-e5-2.mp4"), QStringLiteral("h264")};
    }
    for (int batch = 0; batch < 2; ++batch) {
        export_batch(*window, log);
        verify_sequence(log,
                        kStart + progress_of(1) + progress_of(2) + QLatin1String("\\n") + kDone);
        QCOMPARE(ffmpeg.runs().size(), 2 * (batch + 1));
        for (int k = 0; k < 2; ++k)
            verify_cut(cuts[k], ffmpeg.runs().value(2 * batch + k), log, k + 1);
        if (QTest::currentTestFailed())
            return;
    }
    if (onto_a_source) {
        QCOMPARE(hash_of(named_like_a_cut), source_bytes);
        QCOMPARE(files_in(folder),
                 (QStringList{"a-s1-e5-2.mkv", "a-s1-e5-s0-e2.mkv", "a-s1-e5.mkv", "a.mkv"}));
    } else {
        QCOMPARE(files_in(folder + QStringLiteral("/temp")),
                 (QStringList{"a-s1-e5-2.mp4", "a-s1-e5.mp4"}));
    }
}

void TestExport::one_output_spelled_two_ways_data() {
    QTest::addColumn<bool>("through_a_link");
    QTest::addColumn<bool>("link_first");
    if (system::has_symbolic_links()) {
        QTest::newRow("one video through a linked folder and its own") << true << true;
        QTest::newRow("one video through its own folder and a linked one") << true << false;
    }
    QTest::newRow("a relative output folder, then its absolute spelling") << false << false;
}

// Two clips in the same whole seconds whose cuts go into one folder, spelled differently for
// each: the second gets a counter and both cuts stay, each with its own span. No output file
// exists yet when either is named.
void TestExport::one_output_spelled_two_ways() {
    QFETCH(bool, through_a_link);
    QFETCH(bool, link_first);
    WorkDir dir;
    const QString folder = dir.file(QStringLiteral("videos"));
    const QString a = place_source(folder + QStringLiteral("/a.mkv"));
    QString first_source = a, second_source = a, first_folder, second_folder, cuts;
    if (through_a_link) {
        QVERIFY(symbolic_link(folder, dir.file(QStringLiteral("linked"))));
        const QString linked = dir.file(QStringLiteral("linked/a.mkv"));
        (link_first ? first_source : second_source) = linked;
        (link_first ? first_folder : second_folder) = dir.file(QStringLiteral("linked/temp/"));
        (link_first ? second_folder : first_folder) = folder + QStringLiteral("/temp/");
        cuts = folder + QStringLiteral("/temp/");
    } else {
        // config.ini names the output folder relative to the working folder.
        cuts = dir.file(QStringLiteral("cuts/"));
        QVERIFY(QDir().mkdir(cuts));
        write_bytes(dir.file(QStringLiteral("config.ini")),
                    written_config(folder, QStringLiteral("cuts")));
        first_folder = QStringLiteral("cuts/");
        second_folder = cuts;
    }
    FfmpegLog ffmpeg;
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {first_source});
    choose_codec(*window, QStringLiteral("h264"));
    add_clip(*window, 1200, 5300);
    if (through_a_link) {
        open_by_clicking(*window, {second_source});
        add_clip(*window, 1700, 5900);
        export_batch(*window, log);
    } else {
        add_clip(*window, 1700, 5900);
        // While the first clip is cut, the same folder is chosen through the dialog, which
        // spells it absolute.
        HeldSource held(a);
        press_start(*window, log);
        QVERIFY2(wait_until([&] { return held.being_read(); }, 20000),
                 "the first clip never began");
        choose_output_folder(*window, dir.file(QStringLiteral("cuts")));
        held.release();
        wait_batch_end(*window, log);
    }
    verify_sequence(log, kStart + progress_of(1) + progress_of(2) + QLatin1String("\\n") + kDone);
    QCOMPARE(ffmpeg.runs().size(), 2);
    verify_cut({first_source, 1200, 5300, first_folder + QStringLiteral("a-s1-e5.mp4"),
                QStringLiteral("h264")},
               ffmpeg.runs().value(0), log, 1);
    verify_cut({second_source, 1700, 5900, second_folder + QStringLiteral("a-s1-e5-2.mp4"),
                QStringLiteral("h264")},
               ffmpeg.runs().value(1), log, 2);
    QCOMPARE(files_in(cuts), (QStringList{"a-s1-e5-2.mp4", "a-s1-e5.mp4"}));
}

void TestExport::marks_only() {
    WorkDir dir;
    const QString source = place_source(dir.file(QStringLiteral("src/clip.mp4")));
    FfmpegLog ffmpeg;
    auto window = make_window();
    StatusLog log(*window);

    // At start both marks are 0: nothing runs and nothing is made, and the one clip of the
    // batch is not written.
    // The clip of the marks has no row: the end text's tooltip says why.
    const QString equal_marks = QStringLiteral("出错的段：1\n入点和出点相同");
    export_batch(*window, log, kFirstFailed);
    QCOMPARE(log.texts, (QStringList{kStart, kFirstFailed}));
    QCOMPARE(window->label_state->toolTip(), equal_marks);
    open_by_clicking(*window, {source});
    window->set_in_p(3000);
    window->set_out_p(3000);
    export_batch(*window, log, kFirstFailed);
    QCOMPARE(log.texts, (QStringList{kStart, kFirstFailed}));
    QCOMPARE(window->label_state->toolTip(), equal_marks);
    QCOMPARE(ffmpeg.runs(), QList<QStringList>());
    QCOMPARE(entries(dir.path()), (QStringList{"config.ini", "src"}));
    QCOMPARE(files_in(dir.file(QStringLiteral("src"))), QStringList{"clip.mp4"});
    QVERIFY(!QFileInfo::exists(dir.file(QStringLiteral("src/temp"))));

    // An in mark after the out mark: the clip runs from the smaller to the larger.
    window->set_in_p(6000);
    window->set_out_p(2000);
    export_batch(*window, log);
    verify_sequence(log, kStart + progress_of(1) + QLatin1String("\\n") + kDone);
    verify_cut({source, 2000, 6000, dir.file(QStringLiteral("src/temp/clip-s2-e6.mp4")), QString()},
               ffmpeg.runs().value(0), log, 1);
    QCOMPARE(window->label_state->toolTip(), QString());
    QCOMPARE(window->in_p.load(), qint64(6000));
    QCOMPARE(window->out_p.load(), qint64(2000));
    QCOMPARE(window->label_in_p->text(), QStringLiteral("00:00:06.000"));
    QCOMPARE(window->label_out_p->text(), QStringLiteral("00:00:02.000"));
    QCOMPARE(window->ilistwidget->count(), 0);

    // Marks wholly past the source's end (set on a longer video): ffmpeg still writes the
    // last keyframe's frames and ends with 0; the tooltip says where the source ends.
    window->set_in_p(20000);
    window->set_out_p(22000);
    export_batch(*window, log, kFirstFailed);
    QCOMPARE(window->label_state->toolTip(),
             QStringLiteral("出错的段：1\n剪辑在源视频结束之后（源视频只有 10.00 秒）"));
}

enum class Fault { ClipWithoutVideo, MarksWithoutVideo, NoFfmpeg, TempIsAFile };
Q_DECLARE_METATYPE(Fault)

void TestExport::failures_data() {
    QTest::addColumn<Fault>("fault");
    QTest::newRow("clip added before any video") << Fault::ClipWithoutVideo;
    QTest::newRow("marks before any video") << Fault::MarksWithoutVideo;
    QTest::newRow("ffmpeg not on PATH") << Fault::NoFfmpeg;
    QTest::newRow("a file named temp") << Fault::TempIsAFile;
}

// Failures found before ffmpeg would run: the clip shows the error text, ffmpeg is not
// started for it, and the batch goes on.
void TestExport::failures() {
    QFETCH(Fault, fault);
    WorkDir dir;
    const QString source = place_source(dir.file(QStringLiteral("src/clip.mp4")));
    const QString temp = dir.file(QStringLiteral("src/temp"));
    const bool root_temp_before = QFileInfo::exists(QStringLiteral("/temp"));
    FfmpegLog ffmpeg;
    auto window = make_window();
    StatusLog log(*window);

    switch (fault) {
    case Fault::ClipWithoutVideo:
        add_clip(*window, 1000, 3000);
        QCOMPARE(window->ilistwidget->count(), 1);
        open_by_clicking(*window, {source});
        add_clip(*window, 4000, 6000);
        export_batch(*window, log, kFirstFailed);
        verify_sequence(log, kStart + QLatin1String("\\n") + kError + progress_of(2) +
                                 QLatin1String("\\n") + kFirstFailed);
        QCOMPARE(ffmpeg.runs().size(), 1);
        verify_cut({source, 4000, 6000, temp + QStringLiteral("/clip-s4-e6.mp4"), QString()},
                   ffmpeg.runs().value(0), log, 2);
        QCOMPARE(files_in(temp), QStringList{"clip-s4-e6.mp4"});
        break;
    case Fault::MarksWithoutVideo:
        window->set_in_p(1000);
        window->set_out_p(3000);
        export_batch(*window, log, kFirstFailed);
        QCOMPARE(log.texts, (QStringList{kStart, kError, kFirstFailed}));
        QCOMPARE(ffmpeg.runs(), QList<QStringList>());
        break;
    case Fault::NoFfmpeg: {
        open_by_clicking(*window, {source});
        add_clip(*window, 1000, 3000);
        add_clip(*window, 4000, 6000);
        const QByteArray path = qgetenv("PATH");
        const QString empty_bin = dir.file(QStringLiteral("empty-bin"));
        QDir().mkpath(empty_bin);
        qputenv("PATH", QFile::encodeName(empty_bin));
        export_batch(*window, log, QStringLiteral("完成，第1、2段出错"));
        qputenv("PATH", path);
        QCOMPARE(log.texts,
                 (QStringList{kStart, kError, kError, QStringLiteral("完成，第1、2段出错")}));
        QCOMPARE(files_in(temp), QStringList());
        break;
    }
    case Fault::TempIsAFile:
        write_bytes(temp, "a file");
        open_by_clicking(*window, {source});
        add_clip(*window, 1000, 3000);
        export_batch(*window, log, kFirstFailed);
        QCOMPARE(log.texts, (QStringList{kStart, kError, kFirstFailed}));
        QCOMPARE(ffmpeg.runs(), QList<QStringList>());
        QCOMPARE(read_bytes(temp), QByteArray("a file"));
        QCOMPARE(files_in(dir.file(QStringLiteral("src"))), (QStringList{"clip.mp4", "temp"}));
        break;
    }
    // A clip of no video never reaches the root of the drive.
    QCOMPARE(QFileInfo::exists(QStringLiteral("/temp")), root_temp_before);
}

void TestExport::second_clip_fails() {
    WorkDir dir;
    const QString a = place_source(dir.file(QStringLiteral("src/a.mkv")));
    const QString b = place_source(dir.file(QStringLiteral("src/b.mp4")));
    const QString c = place_source(dir.file(QStringLiteral("src/c.mp4")));
    FfmpegLog ffmpeg;
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {a, b, c});
    add_clip(*window, 0, 3000);
    click_row(window->vlistwidget, 1);
    add_clip(*window, 1000, 4000);
    click_row(window->vlistwidget, 2);
    add_clip(*window, 2000, 5000);
    QCOMPARE(window->ilistwidget->count(), 3);

    HeldSource held(a);
    press_start(*window, log);
    // The first clip waits for its input: the button stays off and a press does nothing.
    QVERIFY2(wait_until([&] { return held.being_read(); }, 20000), "the first clip never began");
    QTest::mouseClick(window->btn_start_edit, Qt::LeftButton);
    QCOMPARE(log.texts, QStringList{kStart});
    QVERIFY(!window->btn_start_edit->isEnabled());
    // Windows deletes no file that is open: the look for the keyframes of b's clip row may still
    // be reading it.
    QVERIFY(wait_until([&] { return QFile::remove(b); }, 10000));
    held.release();
    wait_batch_end(*window, log, QStringLiteral("完成，第2段出错"));
    verify_sequence(log, kStart + progress_of(1) + QLatin1String("\\n") + kError + progress_of(3) +
                             QStringLiteral("\\n完成，第2段出错"));
    const QString temp = dir.file(QStringLiteral("src/temp/"));
    QCOMPARE(files_in(temp), (QStringList{"a-s0-e3.mkv", "c-s2-e5.mp4"}));
    QCOMPARE(ffmpeg.runs().size(), 3);
    QCOMPARE(ffmpeg.runs().value(1),
             expected_arguments(b, 1000, 4000, temp + QStringLiteral("b-s1-e4.mp4"), QString()));
    verify_cut({c, 2000, 5000, temp + QStringLiteral("c-s2-e5.mp4"), QString()},
               ffmpeg.runs().value(2), log, 3);
}

void TestExport::changes_during_batch() {
    WorkDir dir;
    const QString a = place_source(dir.file(QStringLiteral("src/a.mkv")));
    const QString b = place_source(dir.file(QStringLiteral("other/b.mkv")));
    const QString out = dir.file(QStringLiteral("cuts"));
    QDir().mkpath(out);
    FfmpegLog ffmpeg;
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {a});
    add_clip(*window, 0, 3000);
    open_by_clicking(*window, {b});
    add_clip(*window, 1000, 4000);
    add_clip(*window, 5000, 8000);

    HeldSource held(a);
    press_start(*window, log);
    QVERIFY2(wait_until([&] { return held.being_read(); }, 20000), "the first clip never began");
    choose_codec(*window, QStringLiteral("h264"));
    choose_output_folder(*window, out);
    QCOMPARE(log.texts, QStringList{kStart});
    held.release();
    wait_batch_end(*window, log);
    verify_sequence(log, kStart + progress_of(1) + progress_of(2) + progress_of(3) +
                             QLatin1String("\\n") + kDone);
    // The first clip had begun with a stream copy into the temp folder.
    QCOMPARE(files_in(dir.file(QStringLiteral("src/temp"))), QStringList{"a-s0-e3.mkv"});
    QCOMPARE(files_in(out), (QStringList{"b-s1-e4.mp4", "b-s5-e8.mp4"}));
    QCOMPARE(ffmpeg.runs().size(), 3);
    QCOMPARE(ffmpeg.runs().value(0),
             expected_arguments(a, 0, 3000, dir.file(QStringLiteral("src/temp/a-s0-e3.mkv")),
                                QString()));
    verify_cut({b, 1000, 4000, out + QStringLiteral("/b-s1-e4.mp4"), QStringLiteral("h264")},
               ffmpeg.runs().value(1), log, 2);
    verify_cut({b, 5000, 8000, out + QStringLiteral("/b-s5-e8.mp4"), QStringLiteral("h264")},
               ffmpeg.runs().value(2), log, 3);
    QVERIFY(!QFileInfo::exists(dir.file(QStringLiteral("other/temp"))));
}

void TestExport::list_changed_at_the_press_data() {
    QTest::addColumn<bool>("clear");
    QTest::newRow("a clip added, the first removed") << false;
    QTest::newRow("a clip added, the list cleared") << true;
}

// The batch is the list as it stood at the press. The changes are made while the press itself
// is being handled, right after "开始" is shown and before the export worker exists, so a batch
// that took the list any later would see them.
void TestExport::list_changed_at_the_press() {
    QFETCH(bool, clear);
    WorkDir dir;
    const QString a = place_source(dir.file(QStringLiteral("src/a.mkv")));
    const QString b = place_source(dir.file(QStringLiteral("src/b.mp4")));
    FfmpegLog ffmpeg;
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {a, b});
    add_clip(*window, 0, 3000);
    click_row(window->vlistwidget, 1);
    add_clip(*window, 1000, 4000);
    add_clip(*window, 5000, 8000);

    QListWidget* list = window->ilistwidget;
    bool changed = false;
    log.on_text = [&](const QString& text) {
        if (text != kStart || changed)
            return;
        changed = true;
        QCOMPARE(window->export_count(), 0);
        add_clip(*window, 2000, 6000);
        QCOMPARE(list->count(), 4);
        if (clear) {
            const QPoint below(10, list->visualItemRect(list->item(3)).bottom() + 20);
            when_menu_opens([](QMenu* menu) { choose_menu_entry(menu, QStringLiteral("清空")); });
            right_click(list, below);
            QCOMPARE(list->count(), 0);
        } else {
            when_menu_opens(
                [](QMenu* menu) { choose_menu_entry(menu, QStringLiteral("删除当前文件")); });
            right_click(list, list->visualItemRect(list->item(0)).center());
            QCOMPARE(testkit::row_texts(list),
                     (QStringList{"b-1000-4000.mp4", "b-5000-8000.mp4", "b-2000-6000.mp4"}));
        }
    };
    export_batch(*window, log);
    QVERIFY(changed);
    verify_sequence(log, kStart + progress_of(1) + progress_of(2) + progress_of(3) +
                             QLatin1String("\\n") + kDone);
    const QString temp = dir.file(QStringLiteral("src/temp/"));
    QCOMPARE(files_in(temp), (QStringList{"a-s0-e3.mkv", "b-s1-e4.mp4", "b-s5-e8.mp4"}));
    QCOMPARE(ffmpeg.runs().size(), 3);
    verify_cut({b, 5000, 8000, temp + QStringLiteral("b-s5-e8.mp4"), QString()},
               ffmpeg.runs().value(2), log, 3);
}

void TestExport::awkward_names() {
    WorkDir dir;
    const QString folder = dir.file(QStringLiteral("我的 视频"));
    // Windows forbids a double quote in a name; its command line is shown the characters of
    // its own shells instead.
    const QString quoting = system::kWindows ? QStringLiteral("say 'hi' & ^bye^.mp4")
                                             : QStringLiteral("say \"hi\".mp4");
    const QStringList names{"with blank.mp4", QStringLiteral("中文视频.mp4"), "100%.mp4", quoting,
                            "-dash.mp4"};
    FfmpegLog ffmpeg;
    auto window = make_window();
    StatusLog log(*window);
    for (const QString& name : names) {
        open_by_clicking(*window, {place_source(folder + QLatin1Char('/') + name)});
        add_clip(*window, 1000, 3000);
    }
    choose_codec(*window, QStringLiteral("h264"));
    export_batch(*window, log);
    QVERIFY2(!log.texts.contains(kError), qPrintable(log.joined()));
    QStringList expected;
    QCOMPARE(ffmpeg.runs().size(), names.size());
    for (int k = 0; k < names.size(); ++k) {
        // Each path reaches ffmpeg as one argument, exactly as it stands.
        const QString output =
            QFileInfo(names[k]).completeBaseName() + QStringLiteral("-s1-e3.mp4");
        expected << output;
        verify_cut({folder + QLatin1Char('/') + names[k], 1000, 3000,
                    folder + QStringLiteral("/temp/") + output, QStringLiteral("h264")},
                   ffmpeg.runs().value(k), log, k + 1);
    }
    expected.sort();
    QCOMPARE(files_in(folder + QStringLiteral("/temp")), expected);
}

// A batch of a clip whose video has gone, a good one and one whose stream copy ffmpeg ends
// with exit status 0 and yet leaves undecodable (RealVideo 1, 0.05 s long): the end says which
// clips are missing, and their rows say why, wherever the rows stand by then; the next batch
// starts unmarked.
void TestExport::failed_clips_named() {
    WorkDir dir;
    const QString gone = place_source(dir.file(QStringLiteral("src/gone.mp4")));
    const QString good = place_source(dir.file(QStringLiteral("src/good.mp4")));
    VideoSpec raw;
    raw.container = QStringLiteral("rm");
    raw.video_codec = QStringLiteral("rv10");
    raw.audio = false;
    const QString rm = place_video(dir.file(QStringLiteral("src/raw.rm")), raw);
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {gone, good, rm});
    add_clip(*window, 1000, 3000);
    click_row(window->vlistwidget, 1);
    add_clip(*window, 1000, 3000);
    click_row(window->vlistwidget, 2);
    add_clip(*window, 1000, 3000);
    // Windows deletes no file that is open: the look for the keyframes of gone's clip row may
    // still be reading it.
    QVERIFY(wait_until([&] { return QFile::remove(gone); }, 10000));
    QListWidget* list = window->ilistwidget;
    const QStringList rows{"gone-1000-3000.mp4", "good-1000-3000.mp4", "raw-1000-3000.rm"};
    QCOMPARE(row_texts(list), rows);

    // At the press the good clip's row is removed and a clip is added: the batch still cuts
    // the three, and marks the rows of the two that failed where they now stand.
    bool changed = false;
    log.on_text = [&](const QString& text) {
        if (text != kStart || changed)
            return;
        changed = true;
        when_menu_opens(
            [](QMenu* menu) { choose_menu_entry(menu, QStringLiteral("删除当前文件")); });
        right_click(list, list->visualItemRect(list->item(1)).center());
        add_clip(*window, 4000, 6000);
    };
    const QString failed = QStringLiteral("完成，第1、3段出错");
    export_batch(*window, log, failed);
    QVERIFY(changed);
    verify_sequence(log, kStart + QLatin1String("\\n") + kError + progress_of(2) + "(" +
                             progress_of(3) + ")?\\n" + failed);
    QCOMPARE(window->label_state->toolTip(), QStringLiteral("出错的段：1、3"));
    QCOMPARE(row_texts(list), (QStringList{rows[0], rows[2], "raw-4000-6000.rm"}));
    const QColor red(Qt::red);
    QCOMPARE(list->item(0)->foreground().color(), red);
    QCOMPARE(list->item(0)->toolTip(), QStringLiteral("源视频不存在"));
    // A screen reader gets the reason as the row's description.
    const auto described = [&](int row) {
        QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
        QAccessibleInterface* cell = rows ? rows->child(row) : nullptr;
        return cell ? cell->text(QAccessible::Description) : QStringLiteral("no row");
    };
    QCOMPARE(described(0), QStringLiteral("源视频不存在"));
    QCOMPARE(described(1), list->item(1)->toolTip());
    QCOMPARE(described(2), list->item(2)->toolTip());
    QCOMPARE(list->item(1)->foreground().color(), red);
    QVERIFY2(QRegularExpression(QStringLiteral("^输出文件只有 0\\.\\d\\d 秒，应为 2\\.00 秒$"))
                 .match(list->item(1)->toolTip())
                 .hasMatch(),
             qPrintable(list->item(1)->toolTip()));
    QVERIFY(list->item(2)->foreground().color() != red);
    // A clip that was written keeps telling where its stream copy starts.
    QVERIFY2(list->item(2)->toolTip().contains(QStringLiteral("关键帧")),
             qPrintable(list->item(2)->toolTip()));
    // The broken cut stays for the user to look at.
    const QString temp = dir.file(QStringLiteral("src/temp"));
    QCOMPARE(files_in(temp), (QStringList{"good-s1-e3.mp4", "raw-s1-e3.rm"}));
    QVERIFY(probe_duration(temp + QStringLiteral("/good-s1-e3.mp4")) >= 2.0);

    // The next batch starts with no row marked and no list of failures.
    QStringList tooltips_at_start;
    bool red_at_start = true;
    log.on_text = [&](const QString& text) {
        if (text != kStart)
            return;
        red_at_start = false;
        for (int row = 0; row < list->count(); ++row) {
            red_at_start = red_at_start || list->item(row)->foreground().color() == red;
            tooltips_at_start << list->item(row)->toolTip();
        }
        tooltips_at_start << window->label_state->toolTip();
    };
    // The rows' tooltips go back to where their stream copies start.
    QStringList readouts;
    for (int row = 0; row < list->count(); ++row)
        readouts << list->item(row)->data(kCopyStartRole).toString();
    QVERIFY(!readouts.contains(QString()));
    // The player lets go of the video first: Windows keeps a file that is open until it is
    // closed, and ffmpeg could still read it.
    click_row(window->vlistwidget, 1);
    QVERIFY(wait_until(
        [&] { return QFileInfo(window->play_file).fileName() == QLatin1String("good.mp4"); },
        10000));
    QVERIFY(QFile::remove(rm));
    QVERIFY(!QFileInfo::exists(rm));
    const QByteArray first_cut = read_bytes(temp + QStringLiteral("/raw-s1-e3.rm"));
    export_batch(*window, log, QStringLiteral("完成，第1、2、3段出错"));
    QVERIFY(!red_at_start);
    // The label's tooltip, no longer the failures, says how to stop the batch.
    QCOMPARE(tooltips_at_start, readouts + QStringList{QStringLiteral("按 Esc 键停止导出")});
    QCOMPARE(described(2), QStringLiteral("源视频不存在"));
    // The cut the first batch wrote under the second row's name stays as it was.
    const QStringList reasons{QStringLiteral("源视频不存在"),
                              QStringLiteral("源视频不存在；原有的同名文件保留未动"),
                              QStringLiteral("源视频不存在")};
    for (int row = 0; row < 3; ++row)
        QCOMPARE(list->item(row)->toolTip(), reasons[row]);
    QCOMPARE(read_bytes(temp + QStringLiteral("/raw-s1-e3.rm")), first_cut);
    QCOMPARE(window->label_state->toolTip(),
             QStringLiteral("出错的段：1、2、3\n保留了原有同名文件的段：2"));
}

// The end text of any batch fits the status label at the window's first size; the label's
// tooltip lists every failed clip.
void TestExport::end_text_fits() {
    WorkDir dir;
    auto window = make_window();
    QCOMPARE(window->size(), QSize(1070, 602));
    StatusLog log(*window);
    // Clips added before any video fail without an ffmpeg run.
    QList<int> twelve;
    for (int k = 0; k < 12; ++k) {
        add_clip(*window, 1000 * k, 1000 * k + 500);
        twelve << k + 1;
    }
    export_batch(*window, log, window->fitting_end_text(twelve));
    const QString end = window->label_state->text();
    QVERIFY2(QRegularExpression(QStringLiteral("^完成，第1、2、3(、\\d+)*等12段出错$"))
                 .match(end)
                 .hasMatch(),
             qPrintable(end));
    QVERIFY2(window->label_state->fontMetrics().horizontalAdvance(end) <=
                 window->label_state->contentsRect().width(),
             qPrintable(end));
    QCOMPARE(window->label_state->toolTip(),
             QStringLiteral("出错的段：1、2、3、4、5、6、7、8、9、10、11、12"));
    const int room = window->label_state->contentsRect().width();
    QList<QList<int>> batches{{998, 999, 1000}, {1, 2, 3, 4, 5, 6}};
    QList<int> many;
    for (int k = 9990; k <= 10000; ++k)
        many << k;
    batches << many;
    for (const QList<int>& failed : batches) {
        const QString text = window->fitting_end_text(failed);
        QVERIFY2(window->label_state->fontMetrics().horizontalAdvance(text) <= room,
                 qPrintable(text));
        QVERIFY2(text.startsWith(QStringLiteral("完成，第") + QString::number(failed.first())),
                 qPrintable(text));
    }
    QCOMPARE(window->size(), QSize(1070, 602));
}

void TestExport::sources_kept_data() {
    QTest::addColumn<bool>("through_link");
    if (system::has_symbolic_links())
        QTest::newRow("output folder chosen through a link to the sources' folder") << true;
    QTest::newRow("a relative output folder in config.ini") << false;
}

// Clip 1's usual output name is clip 2's source, in the same folder however the folder is
// written: clip 1 gets a counter, and both sources keep their bytes.
void TestExport::sources_kept() {
    QFETCH(bool, through_link);
    WorkDir dir;
    const QString folder = dir.file(QStringLiteral("videos"));
    const QString a = place_source(folder + QStringLiteral("/a.mp4"));
    VideoSpec longer = source_spec(QStringLiteral("mp4"));
    longer.seconds = 8;
    const QString second = place_video(folder + QStringLiteral("/a-s0-e2.mp4"), longer);
    const QByteArray a_bytes = hash_of(a);
    const QByteArray second_bytes = hash_of(second);
    const QString link = dir.file(QStringLiteral("cuts"));
    if (through_link)
        QVERIFY(symbolic_link(folder, link));
    else
        write_bytes(dir.file(QStringLiteral("config.ini")),
                    written_config(QString(), QStringLiteral("videos")));
    FfmpegLog ffmpeg;
    auto window = make_window();
    StatusLog log(*window);
    if (through_link)
        choose_output_folder(*window, link);
    QCOMPARE(window->savepath, through_link ? link : QStringLiteral("videos"));
    open_by_clicking(*window, {a, second});
    add_clip(*window, 0, 2000);
    click_row(window->vlistwidget, 1);
    add_clip(*window, 1000, 5000);
    export_batch(*window, log);
    QCOMPARE(hash_of(a), a_bytes);
    QCOMPARE(hash_of(second), second_bytes);
    const QString out = window->savepath + QLatin1Char('/');
    QCOMPARE(ffmpeg.runs().size(), 2);
    verify_cut({a, 0, 2000, out + QStringLiteral("a-s0-e2-2.mp4"), QString()},
               ffmpeg.runs().value(0), log, 1);
    verify_cut({second, 1000, 5000, out + QStringLiteral("a-s0-e2-s1-e5.mp4"), QString()},
               ffmpeg.runs().value(1), log, 2);
    QCOMPARE(files_in(folder),
             (QStringList{"a-s0-e2-2.mp4", "a-s0-e2-s1-e5.mp4", "a-s0-e2.mp4", "a.mp4"}));
}

// The clip of the marks, with no clip listed, keeps its source as every clip does: through an
// output folder that is a link to the source's folder, where a file of the output's name is
// the source itself under another name (a hard link).
void TestExport::marks_clip_source_kept() {
    WorkDir dir;
    const QString folder = dir.file(QStringLiteral("videos"));
    const QString a = place_source(folder + QStringLiteral("/a.mp4"));
    const QByteArray a_bytes = hash_of(a);
    if (!system::has_symbolic_links())
        QSKIP("this system makes no symbolic links");
    QVERIFY(hard_link(a, folder + QStringLiteral("/a-s1-e3.mp4")));
    const QString link = dir.file(QStringLiteral("cuts"));
    QVERIFY(symbolic_link(folder, link));
    FfmpegLog ffmpeg;
    auto window = make_window();
    StatusLog log(*window);
    choose_output_folder(*window, link);
    open_by_clicking(*window, {a});
    window->set_in_p(1000);
    window->set_out_p(3000);
    export_batch(*window, log);
    QCOMPARE(hash_of(a), a_bytes);
    QCOMPARE(ffmpeg.runs().size(), 1);
    verify_cut({a, 1000, 3000, link + QStringLiteral("/a-s1-e3-2.mp4"), QString()},
               ffmpeg.runs().value(0), log, 1);
}

void TestExport::escape_stops_batch_data() {
    QTest::addColumn<bool>("small_first");
    QTest::addColumn<bool>("output_there_before");
    QTest::addColumn<bool>("player_stopped");
    QTest::newRow("in clip 2, its file new") << true << false << false;
    QTest::newRow("in clip 2, a file of its name there before") << true << true << false;
    QTest::newRow("in clip 1, nothing playing") << false << false << true;
}

// Escape during a long 1080p re-encode: ffmpeg is ended, the file it was writing goes (a file
// that stood there before the batch is back, byte for byte), the clips after it never run, a
// clip written before stays with its verdict, and the rows not written are marked as such,
// not as failed.
void TestExport::escape_stops_batch() {
    QFETCH(bool, small_first);
    QFETCH(bool, output_there_before);
    QFETCH(bool, player_stopped);
    WorkDir dir;
    const QString small = place_source(dir.file(QStringLiteral("src/small.mp4")));
    VideoSpec hd;
    hd.width = 1920;
    hd.height = 1080;
    hd.seconds = 20;
    const QString big = place_video(dir.file(QStringLiteral("src/big.mp4")), hd);
    const QString temp = dir.file(QStringLiteral("src/temp"));
    const QString big_out = temp + QStringLiteral("/big-s0-e20.mp4");
    const QByteArray earlier = "an earlier cut";
    if (output_there_before) {
        QVERIFY(QDir().mkpath(temp));
        write_bytes(big_out, earlier);
    }
    FfmpegLog ffmpeg;
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {small, big});
    choose_codec(*window, QStringLiteral("h264"));
    QList<Cut> cuts;
    auto add = [&](const QString& source, qint64 in_mark, qint64 out_mark) {
        click_row(window->vlistwidget, source == small ? 0 : 1);
        add_clip(*window, in_mark, out_mark);
        const QString name =
            QFileInfo(source).completeBaseName() +
            QStringLiteral("-s%1-e%2.mp4").arg(in_mark / 1000).arg(out_mark / 1000);
        cuts << Cut{source, in_mark, out_mark, temp + QLatin1Char('/') + name,
                    QStringLiteral("h264")};
    };
    if (small_first)
        add(small, 1000, 3000);
    add(big, 0, 20000);
    add(small, 4000, 6000);
    const int stopped = small_first ? 2 : 1;
    if (player_stopped) {
        window->mPlayer->stop();
        QVERIFY(wait_until([&] { return window->mPlayer->get_state() == -1; }));
    }

    // Escape as soon as the long clip shows progress: ffmpeg is then writing its file.
    const QString progress = QStringLiteral("第%1段:").arg(stopped);
    bool pressed = false;
    bool written_at_press = false;
    QString tooltip_at_press;
    log.on_text = [&](const QString& text) {
        if (pressed || !text.startsWith(progress))
            return;
        pressed = true;
        tooltip_at_press = window->label_state->toolTip();
        written_at_press = QFileInfo::exists(big_out);
        QTest::keyClick(window.get(), Qt::Key_Escape);
    };
    const QString end = small_first ? QStringLiteral("已停止，第1段已完成")
                                    : QStringLiteral("已停止，没有写出任何段");
    export_batch(*window, log, end, 60000);
    QVERIFY(pressed);
    QCOMPARE(tooltip_at_press, QStringLiteral("按 Esc 键停止导出"));
    QVERIFY(written_at_press);
    // No error text: a stopped run is no failure.
    verify_sequence(log, kStart + (small_first ? progress_of(1) : QString()) +
                             progress_of(stopped) + QLatin1String("\\n") + end);

    const QList<QStringList> runs = ffmpeg.runs();
    QCOMPARE(runs.size(), stopped);
    for (int k = 0; k < runs.size(); ++k) {
        const Cut& cut = cuts[k];
        QCOMPARE(runs[k],
                 expected_arguments(cut.source, cut.in_mark, cut.out_mark, cut.output, cut.codec));
    }
    if (small_first)
        verify_cut(cuts[0], runs[0], log, 1);
    QCOMPARE(QFileInfo::exists(big_out), output_there_before);
    if (output_there_before)
        QCOMPARE(read_bytes(big_out), earlier);
    QStringList left;
    if (small_first)
        left << QFileInfo(cuts[0].output).fileName();
    if (output_there_before)
        left << QFileInfo(big_out).fileName();
    left.sort();
    QCOMPARE(entries(temp), left);

    QListWidget* list = window->ilistwidget;
    QCOMPARE(list->count(), cuts.size());
    for (int row = 0; row < list->count(); ++row) {
        const bool exported = row + 1 < stopped;
        // A written row keeps telling where its stream copy would start; the others say that
        // they were not exported, to a screen reader too, and the stopped one that the file
        // that stood under its name is still there.
        const QString readout = list->item(row)->data(kCopyStartRole).toString();
        const QString not_exported = output_there_before && row + 1 == stopped
                                         ? QStringLiteral("未导出；原有的同名文件保留未动")
                                         : QStringLiteral("未导出");
        QCOMPARE(list->item(row)->toolTip(), exported ? readout : not_exported);
        QCOMPARE(list->item(row)->data(Qt::AccessibleDescriptionRole).toString(),
                 exported ? readout : not_exported);
        QVERIFY(list->item(row)->foreground().color() != QColor(Qt::red));
        QCOMPARE(list->item(row)->data(Qt::ForegroundRole).isValid(), !exported);
    }
    QStringList tooltip;
    if (small_first)
        tooltip << QStringLiteral("已完成的段：1");
    if (output_there_before)
        tooltip << QStringLiteral("保留了原有同名文件的段：%1").arg(stopped);
    QCOMPARE(window->label_state->toolTip(), tooltip.join(QLatin1Char('\n')));

    // Escape once the batch has ended does nothing.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    QCOMPARE(window->label_state->text(), end);
    QCOMPARE(log.texts.last(), end);
    QVERIFY(window->btn_start_edit->isEnabled());
}

void TestExport::escape_at_the_edges_data() {
    if (system::kWindows)
        QSKIP("the stand-in ffmpeg and ffprobe here are shell scripts");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QStringList>("written");
    // From Escape to the end text at most.
    QTest::addColumn<int>("within_ms");
    // Writes some of its output, says so ($dir/held), and goes on until it is killed.
    QTest::newRow("an ffmpeg that outlives SIGTERM")
        << "ffmpeg"
        << QByteArray("trap '' TERM\n"
                      "for out; do :; done\n"
                      "printf partial > \"$out\"\n"
                      "touch \"$dir/held\"\n"
                      "while :; do sleep 0.05; done\n")
        << "已停止，没有写出任何段" << QStringList() << 2000;
    // Every clip has been cut; the last one's check waits until the test lets it go on.
    QTest::newRow("while the last cut is checked")
        << "ffprobe"
        << QByteArray("case \"$*\" in *a-s4-e6.mp4*)\n"
                      "    touch \"$dir/held\"\n"
                      "    while [ ! -e \"$dir/go\" ]; do sleep 0.02; done ;;\n"
                      "esac\n"
                      "exec \"$real\" \"$@\"\n")
        << "完成" << QStringList{"a-s1-e3.mp4", "a-s4-e6.mp4"} << kProbeLimitMs;
}

// Escape at the edges of a run: an ffmpeg that takes no notice of the request to end is
// killed, and the end text comes within 2 s; Escape once every clip has run stops nothing,
// and the batch ends as done.
void TestExport::escape_at_the_edges() {
    QFETCH(QString, program);
    QFETCH(QByteArray, body);
    QFETCH(QString, end);
    QFETCH(QStringList, written);
    QFETCH(int, within_ms);
    WorkDir dir;
    const QString source = place_source(dir.file(QStringLiteral("src/a.mp4")));
    const QString real = program == QLatin1String("ffmpeg") ? real_ffmpeg() : real_ffprobe();
    StandIn stand_in(program, "real='" + QFile::encodeName(real) + "'\n" + body);
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {source});
    show_tab(*window, 1);
    add_clip(*window, 1000, 3000);
    add_clip(*window, 4000, 6000);
    press_start(*window, log);
    QVERIFY2(wait_until([&] { return QFileInfo::exists(stand_in.file("held")); }, 60000),
             qPrintable(log.joined()));
    QElapsedTimer since_escape;
    since_escape.start();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    write_bytes(stand_in.file("go"), "");
    QVERIFY2(wait_until([&] { return log.done(); }, 20000), qPrintable(log.joined()));
    const qint64 waited = since_escape.elapsed();
    wait_batch_end(*window, log, end);
    QVERIFY2(waited < within_ms, qPrintable(QStringLiteral("%1 ms to the end text").arg(waited)));
    QCOMPARE(files_in(dir.file(QStringLiteral("src/temp"))), written);
    QListWidget* list = window->ilistwidget;
    for (int row = 0; row < list->count(); ++row) {
        const QString readout = list->item(row)->data(kCopyStartRole).toString();
        // Either every clip was written or none.
        const bool exported = !written.isEmpty();
        QCOMPARE(list->item(row)->toolTip(), exported ? readout : QStringLiteral("未导出"));
        QCOMPARE(list->item(row)->data(Qt::ForegroundRole).isValid(), !exported);
    }
}

// Marks put on keyframes with ] give a stream copy that starts right at the in mark: its first
// frame is the one the player showed there, and it holds no frame from before it.
void TestExport::in_mark_on_a_keyframe() {
    WorkDir dir;
    VideoSpec numbered;
    numbered.seconds = 12;
    numbered.frame_numbers = true;
    numbered.keyframe_seconds = 3;
    const QString source = place_video(dir.file(QStringLiteral("src/k.mp4")), numbered);
    FfmpegLog ffmpeg;
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {source});
    Player& player = *window->mPlayer;
    QTest::mouseClick(window->btn_play, Qt::LeftButton);
    QVERIFY(wait_until([&] { return player.get_state() == 0; }));
    player.set_time(4020);
    QVERIFY(wait_until([&] { return player.get_time() == 4020; }));
    window->activateWindow();
    window->setFocus();
    auto jump = [&](qint64 keyframe) {
        QTest::keyClick(window.get(), Qt::Key_BracketRight);
        QVERIFY2(wait_until([&] {
                     return player.get_time() == keyframe &&
                            window->label_current->text() == MainWindow::time2hms(keyframe);
                 }),
                 qPrintable(window->label_current->text()));
    };
    jump(6000);
    // The keyframe's picture, where libVLC draws the paused seek: on a loaded machine it leaves
    // some undrawn, and then the cut's first frame below tells alone.
    if (!wait_until([&] { return shown_frame(*window) == 150; }, 10000))
        qWarning("libVLC did not draw the paused seek (frame %d shows): the picture is not checked",
                 shown_frame(*window));
    QTest::keyClick(window.get(), Qt::Key_I);
    jump(9000);
    QTest::keyClick(window.get(), Qt::Key_O);
    QCOMPARE(window->label_in_p->text(), QStringLiteral("00:00:06.000"));
    QCOMPARE(window->label_out_p->text(), QStringLiteral("00:00:09.000"));
    QTest::mouseClick(window->btn_add_item, Qt::LeftButton);
    export_batch(*window, log);
    const QList<VideoFrame> frames = video_frames(source);
    QVERIFY(frames.size() > 150 && frames[150].key && std::abs(frames[150].time - 6.0) < 0.0005);
    const QString output = dir.file(QStringLiteral("src/temp/k-s6-e9.mp4"));
    QCOMPARE(ffmpeg.runs().size(), 1);
    verify_cut({source, 6000, 9000, output, QString()}, ffmpeg.runs().value(0), log, 1);
    QCOMPARE(first_frame_number(output), 150);
    // To the out mark's frame, the keyframe at 9 s, which it names.
    QCOMPARE(video_frames(output).size(), 76);
}

void TestExport::frames_marked_are_cut_data() {
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("video_codec");
    QTest::addColumn<int>("b_frames");
    QTest::addColumn<bool>("ntsc");
    // The in mark: after this many presses of ], then of . (negative: ,); the out mark the same.
    QTest::addColumn<int>("in_keys");
    QTest::addColumn<int>("in_steps");
    QTest::addColumn<int>("out_keys");
    QTest::addColumn<int>("out_steps");
    QTest::addColumn<QString>("codec"); // empty for a stream copy
    // A re-encode holds the frames marked, each once; 29.97 frames start between milliseconds.
    QTest::newRow("MP4 29.97, re-encode, a frame past keyframes")
        << "mp4"
        << "libx264" << -1 << true << 1 << 1 << 2 << 1 << "h264";
    QTest::newRow("MP4 25, re-encode, frames before keyframes")
        << "mp4"
        << "libx264" << -1 << false << 1 << -1 << 2 << -2 << "h264";
    QTest::newRow("Matroska 29.97 B-frames, re-encode from a keyframe")
        << "mkv"
        << "libx264" << 3 << true << 1 << 0 << 2 << 0 << "hevc";
    // A stream copy starts at the keyframe at or before the in mark's frame, which the readout
    // names: the seek lands a keyframe early where ffmpeg moves it back for B-frames, late in
    // HEVC's MP4 from a GOP's last frames.
    QTest::newRow("Matroska B-frames, copy from a keyframe")
        << "mkv"
        << "libx264" << 3 << false << 1 << 0 << 2 << 0 << "";
    QTest::newRow("Matroska 29.97 B-frames, copy a frame after a keyframe")
        << "mkv"
        << "libx264" << 3 << true << 1 << 1 << 2 << 0 << "";
    QTest::newRow("FLV B-frames, copy from a keyframe")
        << "flv"
        << "libx264" << 3 << false << 1 << 0 << 2 << 0 << "";
    QTest::newRow("WebM, copy from a keyframe")
        << "webm"
        << "libvpx" << -1 << false << 1 << 0 << 2 << 0 << "";
    QTest::newRow("WMV, copy 3 frames after a keyframe")
        << "wmv"
        << "wmv2" << -1 << false << 1 << 3 << 2 << 0 << "";
    QTest::newRow("AVI, copy from a keyframe") << "avi"
                                               << "mpeg4" << -1 << false << 1 << 0 << 2 << 0 << "";
    QTest::newRow("HEVC MP4 29.97, copy from a GOP's last frames")
        << "mp4"
        << "libx265" << 4 << true << 2 << -2 << 3 << 0 << "";
    QTest::newRow("MP4 29.97, copy on a keyframe")
        << "mp4"
        << "libx264" << 3 << true << 1 << 0 << 2 << 0 << "";
    QTest::newRow("MPEG-TS, copy a frame after a keyframe")
        << "ts"
        << "libx264" << 2 << false << 1 << 1 << 2 << 0 << "";
}

// Marks set with the keys name the frames they were set on, and the cut holds them: a re-encode
// exactly the frames from the in mark's to the out mark's, a stream copy everything from the
// keyframe the readout names.
void TestExport::frames_marked_are_cut() {
    QFETCH(QString, container);
    QFETCH(QString, video_codec);
    QFETCH(int, b_frames);
    QFETCH(bool, ntsc);
    QFETCH(int, in_keys);
    QFETCH(int, in_steps);
    QFETCH(int, out_keys);
    QFETCH(int, out_steps);
    QFETCH(QString, codec);
    WorkDir dir;
    VideoSpec wanted;
    wanted.seconds = 8;
    wanted.fps = ntsc ? 30 : 25;
    wanted.ntsc = ntsc;
    wanted.container = container;
    wanted.video_codec = video_codec;
    wanted.audio_codec = container == QLatin1String("webm")  ? QStringLiteral("libopus")
                         : container == QLatin1String("wmv") ? QStringLiteral("wmav2")
                         : container == QLatin1String("avi") ? QStringLiteral("libmp3lame")
                                                             : QStringLiteral("aac");
    wanted.frame_numbers = true;
    wanted.keyframe_seconds = 2;
    wanted.b_frames = b_frames;
    const QString source = place_video(dir.file(QStringLiteral("src/m.") + container), wanted);
    auto window = make_window();
    StatusLog log(*window);
    open_by_clicking(*window, {source});
    if (!codec.isEmpty())
        choose_codec(*window, codec);
    show_tab(*window, 1);
    Player& player = *window->mPlayer;
    QTest::mouseClick(window->btn_play, Qt::LeftButton);
    QVERIFY(wait_until([&] { return player.get_state() == 0; }));
    window->activateWindow();
    window->setFocus();
    // The frames as the file shows them, and its keyframes on the player's timeline.
    const double start = std::isnan(probe_start(source)) ? 0 : probe_start(source);
    const QList<VideoFrame> frames = video_frames(source);
    QList<int> keyframes;
    for (int k = 0; k < frames.size(); ++k)
        if (frames[k].key)
            keyframes << k;
    auto frame_ms = [&](int frame) {
        return qint64(std::ceil((frames[frame].time - start) * 1000 - 1e-6));
    };
    // The frame of the file that a time of the timeline falls in.
    auto frame_in = [&](qint64 time) {
        int frame = -1;
        for (int k = 0; k < frames.size() && frame_ms(k) <= time; ++k)
            frame = k;
        return frame;
    };
    // Presses the keys from the start and sets a mark; returns the frame the time reached falls
    // in.
    auto mark = [&](int keys, int steps, Qt::Key key) {
        player.set_time(300);
        if (!wait_until([&] { return player.get_time() == 300; }))
            return -1;
        for (int k = 1; k <= keys; ++k) {
            const qint64 keyframe = frame_ms(keyframes.value(k));
            QTest::keyClick(window.get(), Qt::Key_BracketRight);
            if (!wait_until(
                    [&] { return ms_of_time_text(window->label_current->text()) == keyframe; },
                    10000))
                return -1;
        }
        for (int k = 0; k < std::abs(steps); ++k) {
            const QString before = window->label_current->text();
            QTest::keyClick(window.get(), steps > 0 ? Qt::Key_Period : Qt::Key_Comma);
            if (!wait_until([&] { return window->label_current->text() != before; }))
                return -1;
        }
        QTest::keyClick(window.get(), key);
        return frame_in(ms_of_time_text(window->label_current->text()));
    };
    const int in_frame = mark(in_keys, in_steps, Qt::Key_I);
    const int out_frame = mark(out_keys, out_steps, Qt::Key_O);
    QVERIFY(in_frame > 0 && out_frame > in_frame);
    // Each mark's time names its frame; where the player knows the frame rate, by the frame's
    // first millisecond, or the one after where the frame counted from the keyframe's rounded
    // time lands there.
    const qint64 in_mark = window->in_p;
    const qint64 out_mark = window->out_p;
    const QString marks = QStringLiteral("marks %1 %2 for frames %3 %4 (%5 %6)")
                              .arg(in_mark)
                              .arg(out_mark)
                              .arg(in_frame)
                              .arg(out_frame)
                              .arg(frame_ms(in_frame))
                              .arg(frame_ms(out_frame));
    QVERIFY2(frame_in(in_mark) == in_frame && frame_in(out_mark) == out_frame, qPrintable(marks));
    if (player.frame_rate().num > 0)
        QVERIFY2(in_mark - frame_ms(in_frame) <= 1 && out_mark - frame_ms(out_frame) <= 1,
                 qPrintable(marks));
    QCOMPARE(window->label_in_p->text(), MainWindow::time2hms(in_mark));
    QTest::mouseClick(window->btn_add_item, Qt::LeftButton);
    QListWidgetItem* row = window->ilistwidget->item(0);
    QVERIFY(row);
    QString readout;
    if (codec.isEmpty()) {
        QVERIFY2(wait_until([&] { return !row->toolTip().isEmpty(); }, 10000), "no readout");
        readout = row->toolTip();
    }
    export_batch(*window, log);
    const QString cut = dir.file(QStringLiteral("src/temp/") +
                                 files_in(dir.file(QStringLiteral("src/temp"))).value(0));
    const QList<int> numbers = frame_numbers(cut);
    QString held;
    for (int n : numbers)
        held += QString::number(n) + QLatin1Char(' ');
    const QString where = marks + QStringLiteral(", ") + readout + QStringLiteral(": ") + held;
    QVERIFY2(!numbers.isEmpty(), qPrintable(where));
    if (!codec.isEmpty()) {
        QList<int> marked;
        for (int f = in_frame; f <= out_frame; ++f)
            marked << f;
        QVERIFY2(numbers == marked, qPrintable(where));
        return;
    }
    // From the keyframe at or before the in mark's frame, and it alone before the mark.
    int keyframe = 0;
    for (int k : keyframes)
        if (k <= in_frame)
            keyframe = k;
    QVERIFY2(numbers.first() == keyframe, qPrintable(where));
    if (in_mark == frame_ms(keyframe))
        QCOMPARE(readout, QStringLiteral("入点正好在关键帧上"));
    else
        QVERIFY2(named_keyframe(readout) == frame_ms(keyframe), qPrintable(where));
    // Every frame to the out mark's, in order (B-frames may trail after them).
    QVERIFY2(numbers.size() >= out_frame - keyframe + 1, qPrintable(where));
    for (int f = 0; f <= out_frame - keyframe; ++f)
        QVERIFY2(numbers[f] == keyframe + f, qPrintable(where));
    QCOMPARE(window->label_in_p->text(), MainWindow::time2hms(in_mark));
}

QTEST_MAIN(TestExport)
#include "tst_export.moc"

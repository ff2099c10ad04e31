// The picture in the video surface while paused: after every key and control that moves the
// time, the frame shown is the frame the position label names, on every kind of file the
// player plays. The frames show their number, read back from the window's surface.
#include "testkit.h"

#include "frames/frame_decoder.h"
#include "logic/frame_step.h"

#include <QElapsedTimer>
#include <QKeyEvent>

using testkit::wait_until;

namespace {

struct Kind {
    const char* container;
    const char* codec;
    int b_frames;
};

// Each kind as cameras, phones and discs write it: B-frames, a keyframe every 2 s.
const Kind kKinds[] = {
    {"mp4", "libx264", 3},    {"mov", "libx264", 3}, {"mkv", "libx264", 3},
    {"webm", "libvpx", -1},   {"avi", "libx264", 2}, {"ts", "libx264", 3},
    {"m2ts", "libx264", 3},   {"mts", "libx264", 3}, {"vob", "mpeg2video", 2},
    {"mpg", "mpeg2video", 2}, {"flv", "libx264", 3},
};
constexpr qint64 kLength = 16000;
constexpr FrameRate kRate{25, 1};

testkit::VideoSpec spec_of(const Kind& kind) {
    testkit::VideoSpec wanted;
    wanted.audio = false;
    wanted.seconds = int(kLength / 1000);
    wanted.frame_numbers = true;
    wanted.keyframe_seconds = 2;
    wanted.container = QString::fromLatin1(kind.container);
    wanted.video_codec = QString::fromLatin1(kind.codec);
    wanted.b_frames = kind.b_frames;
    return wanted;
}

// The time a label shows, in ms ("00:00:04.540").
qint64 label_ms(const QLabel* label) {
    return testkit::ms_of_time_text(label->text());
}

// What a user does to move the time.
enum class Control { key, jog, progress_click };

} // namespace

class TestPicture : public QObject, testkit::WindowInFolder {
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanupTestCase();
    void decoder_reads_every_kind_data();
    void decoder_reads_every_kind();
    void picture_follows_data();
    void picture_follows();
    void frame_key_while_playing_data();
    void frame_key_while_playing();

  private:
    // The kind's video plays from the source list and is paused.
    bool paused_on(int kind);
    // The picture shows the frame the position label names, and stays on it.
    bool picture_matches_label(QString& why);

    QStringList videos;
};

void TestPicture::initTestCase() {
    for (const Kind& kind : kKinds) {
        videos << testkit::video(spec_of(kind));
        QVERIFY(!videos.last().isEmpty());
    }
    open_window();
    QVERIFY(testkit::open_and_play(*window, videos));
    QCOMPARE(window->vlistwidget->count(), int(std::size(kKinds)));
}

void TestPicture::cleanupTestCase() {
    close_window();
}

bool TestPicture::paused_on(int kind) {
    Player& player = *window->mPlayer;
    if (window->play_file != videos[kind] || player.get_state() == -1)
        testkit::click_row(window->vlistwidget, kind);
    // The position display knows the length once a refresh has come.
    if (!wait_until([&] { return player.get_state() >= 0 && window->length > 0; }, 15000))
        return false;
    if (player.get_state() == 1)
        QTest::mouseClick(window->btn_play, Qt::LeftButton);
    return wait_until([&] { return player.get_state() == 0; }, 10000);
}

bool TestPicture::picture_matches_label(QString& why) {
    int shown = -1;
    qint64 ms = -1;
    const bool matched = wait_until(
        [&] {
            ms = label_ms(window->label_current);
            shown = testkit::shown_frame(*window);
            return shown == frame_at(ms, kRate);
        },
        10000);
    why = QStringLiteral("label %1 names frame %2, the picture shows %3")
              .arg(window->label_current->text())
              .arg(frame_at(ms, kRate))
              .arg(shown);
    return matched;
}

void TestPicture::decoder_reads_every_kind_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("time");
    for (int kind = 0; kind < int(std::size(kKinds)); ++kind)
        for (qint64 time : {qint64(0), qint64(4020), qint64(5990), qint64(kLength - 20)})
            QTest::addRow("%s at %lld ms", kKinds[kind].container, static_cast<long long>(time))
                << kind << time;
}

// The decoder gives the frame whose time span holds the time asked for, and tells its start.
void TestPicture::decoder_reads_every_kind() {
    QFETCH(int, kind);
    QFETCH(qint64, time);
    const DecodedFrame frame = FrameDecoder::decode_now(videos[kind], time, QSize(320, 240));
    QVERIFY(!frame.image.isNull());
    const qint64 number = frame_at(time, kRate);
    QCOMPARE(frame.start, number * 40);
    int read = 0;
    for (int bit = 0; bit < 10; ++bit)
        if (qGray(frame.image.pixel(16 + 32 * bit, 120)) >= 128)
            read |= 1 << bit;
    QCOMPARE(read, int(number));
}

void TestPicture::picture_follows_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<int>("control");
    QTest::addColumn<int>("key");
    struct Way {
        const char* name;
        qint64 start;
        Control control;
        int key;
    };
    // Starts between keyframes, where a seek must decode on from the one before.
    const Way ways[] = {
        {".", 4540, Control::key, Qt::Key_Period},
        {",", 4540, Control::key, Qt::Key_Comma},
        {", from a keyframe", 6020, Control::key, Qt::Key_Comma},
        {"]", 4540, Control::key, Qt::Key_BracketRight},
        {"[", 4540, Control::key, Qt::Key_BracketLeft},
        {"Right", 2540, Control::key, Qt::Key_Right},
        {"Left", 9260, Control::key, Qt::Key_Left},
        {"Up", 2540, Control::key, Qt::Key_Up},
        {"Down", 13260, Control::key, Qt::Key_Down},
        {"jog", 7300, Control::jog, 0},
        {"progress click", 1300, Control::progress_click, 0},
    };
    for (int kind = 0; kind < int(std::size(kKinds)); ++kind)
        for (const Way& way : ways)
            QTest::addRow("%s %s", kKinds[kind].container, way.name)
                << kind << way.start << int(way.control) << way.key;
}

// Paused, the picture after the control is the frame the position label names.
void TestPicture::picture_follows() {
    QFETCH(int, kind);
    QFETCH(qint64, start);
    QFETCH(int, control);
    QFETCH(int, key);
    QVERIFY(paused_on(kind));
    // To the start as a press on the progress slider at its position does.
    window->slider_progress_change(double(start) / double(window->length) * 100000.0);
    QString why;
    QVERIFY2(picture_matches_label(why), qPrintable(why));
    const qint64 before = label_ms(window->label_current);

    switch (Control(control)) {
    case Control::key:
        window->activateWindow();
        window->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(window.get(), Qt::Key(key));
        break;
    case Control::jog: {
        SliderEx* jog = window->slider_trim;
        const int y = jog->height() / 2;
        QTest::mousePress(jog, Qt::LeftButton, Qt::NoModifier, QPoint(jog->width() / 2, y));
        testkit::drag_to(jog, QPoint(jog->width() * 3 / 4, y));
        QTest::mouseRelease(jog, Qt::LeftButton, Qt::NoModifier, QPoint(jog->width() * 3 / 4, y));
        break;
    }
    case Control::progress_click: {
        SliderEx* progress = window->slider_progress;
        const QPoint at(progress->width() * 2 / 3, progress->height() / 2);
        QTest::mousePress(progress, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(progress, Qt::LeftButton, Qt::NoModifier, at);
        break;
    }
    }
    // A keyframe key answers once its lookup is done.
    QVERIFY(wait_until([&] { return label_ms(window->label_current) != before; }, 10000));
    QCOMPARE(window->mPlayer->get_state(), 0);
    QVERIFY2(picture_matches_label(why), qPrintable(why));
    // Refreshes from the player leave label and picture together.
    QVERIFY(!wait_until([&] { return !picture_matches_label(why); }, 300));
}

void TestPicture::frame_key_while_playing_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("key");
    for (int kind = 0; kind < int(std::size(kKinds)); ++kind) {
        QTest::addRow("%s .", kKinds[kind].container) << kind << int(Qt::Key_Period);
        QTest::addRow("%s ,", kKinds[kind].container) << kind << int(Qt::Key_Comma);
    }
}

// Playing, a frame key pauses and steps from the frame on the screen at the pause: the frame
// after it (or before), in the picture and in the label.
void TestPicture::frame_key_while_playing() {
    QFETCH(int, kind);
    QFETCH(int, key);
    QVERIFY(paused_on(kind));
    window->slider_progress_change(2000.0 / double(window->length) * 100000.0);
    Player& player = *window->mPlayer;
    QTest::mouseClick(window->btn_play, Qt::LeftButton);
    // Playing on from where it was paused, past it. On a busy machine libVLC may show frames
    // before its clock has started and then go back to the first, or still show a picture of
    // before the seek: the clock too must have moved on, and the picture only so far.
    QVERIFY(wait_until(
        [&] {
            const int shown = testkit::shown_frame(*window);
            return player.get_state() == 1 && player.get_time() > 2500 && shown > 70 && shown < 125;
        },
        10000));
    window->activateWindow();
    window->setFocus(Qt::OtherFocusReason);
    // The frame on the screen the moment the key is pressed.
    QElapsedTimer look_to_key;
    look_to_key.start();
    const int seen = testkit::shown_frame(*window);
    QTest::keyClick(window.get(), Qt::Key(key));
    // The program looks at the screen as it takes the key: playback may have shown a frame or
    // two more by then, and on a busy machine as many more as the look and the key took.
    const int frames_on = 2 + int(look_to_key.elapsed() * kRate.num / (1000 * kRate.den));
    QCOMPARE(window->btn_play->text(), QStringLiteral("播放"));
    QVERIFY(wait_until([&] { return player.get_state() == 0; }, 10000));
    // The step waits for the frame at the pause to be found by its look: until then the label
    // may still show the player's time.
    const int step = key == Qt::Key_Period ? 1 : -1;
    int reached = -1;
    const bool stepped = wait_until(
        [&] {
            reached = frame_at(label_ms(window->label_current), kRate);
            return reached - seen - step >= 0 && reached - seen - step <= frames_on;
        },
        10000);
    QVERIFY2(stepped, qPrintable(QStringLiteral("frame %1 on the screen, %2 reached (%3 on)")
                                     .arg(seen)
                                     .arg(reached)
                                     .arg(frames_on)));
    QString why;
    QVERIFY2(picture_matches_label(why), qPrintable(why));
}

QTEST_MAIN(TestPicture)
#include "tst_picture.moc"

// The transport: play/pause by button and Space, the position display, seeking with the
// progress slider and the arrow keys, and the merging of time notifications, on a real player.
#include "testkit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

using testkit::open_and_play;
using testkit::wait_until;

namespace {

// Rows of the source list, in the order initTestCase opens them.
constexpr int kRow100s = 0;
constexpr int kRow60s = 1;
constexpr int kRowNoLength = 2;
// Frames that show their number: 25 and 50 frames a second, a keyframe every second.
constexpr int kRowNumbered = 3;
constexpr int kRowNumbered50 = 4;
// Frames that show their number, 25 a second, a keyframe every 3 seconds.
constexpr int kRowKeyframes3 = 5;

// The keyframe times of a video by ffprobe, in ms, and the frame numbers of each.
QList<QPair<qint64, int>> keyframes_of(const QString& path) {
    QList<QPair<qint64, int>> found;
    const QList<testkit::VideoFrame> frames = testkit::video_frames(path);
    for (int k = 0; k < frames.size(); ++k)
        if (frames[k].key)
            found << qMakePair(qRound64(frames[k].time * 1000), k);
    return found;
}

// A key press and its release, delivered as the window system delivers them, through the
// application to the given widget and on to its parents while unhandled.
void send_key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              bool autorepeat = false) {
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text, autorepeat);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text, autorepeat);
    QApplication::sendEvent(target, &release);
}

// Gives target the keyboard focus of its window. Keys are delivered to target directly, so a
// window that another program on the same X server keeps inactive does not matter.
bool focus(QWidget* target) {
    target->window()->activateWindow();
    target->setFocus(Qt::OtherFocusReason);
    return target->window()->focusWidget() == target;
}

QPoint slider_point(QWidget* slider, double fraction) {
    return QPoint(qRound((slider->width() - 1) * fraction), slider->height() / 2);
}

// Hands time notifications to the window from a thread of its own, as libVLC's event thread
// does, while the GUI thread waits without running its event loop.
bool notify_from_thread(MainWindow& window, int count) {
    std::promise<void> done;
    std::thread sender([&] {
        for (int i = 0; i < count; ++i)
            window.time_changed(nullptr);
        done.set_value();
    });
    const bool finished =
        done.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!finished)
        qFatal("time_changed waits for the GUI thread");
    sender.join();
    return finished;
}

// Counts the queued calls delivered to an object.
class MetaCallCounter : public QObject {
  public:
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};

struct DisplaySnapshot {
    QString current;
    QString length;
    int slider;
    QString button;
    bool operator==(const DisplaySnapshot& other) const {
        return current == other.current && length == other.length && slider == other.slider &&
               button == other.button;
    }
};

// The time that a time text shows, or nothing for another text.
std::optional<qint64> shown_time(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^(-?\\d+):(\\d\\d):(\\d\\d)\\.(\\d{3})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong() * 3600000 + match.captured(2).toLongLong() * 60000 +
           match.captured(3).toLongLong() * 1000 + match.captured(4).toLongLong();
}

DisplaySnapshot snapshot(const MainWindow& window) {
    return {window.label_current->text(), window.label_length->text(),
            window.slider_progress->value(), window.btn_play->text()};
}

} // namespace

class TestTransport : public QObject, testkit::WindowInFolder {
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanupTestCase();

    void play_toggle_data();
    void play_toggle();
    void arrow_keys_data();
    void arrow_keys();
    void seek_before_start_data();
    void seek_before_start();
    void progress_slider_press_data();
    void progress_slider_press();
    void progress_slider_drag();
    void refresh_data();
    void refresh();
    void unknown_length();
    void notification_burst();
    void inert_data();
    void inert();
    void frame_keys_data();
    void frame_keys();
    void frame_key_while_playing();
    void keyframe_keys_data();
    void keyframe_keys();

  private:
    // Starts a row of the source list, waits until a refresh has stored its length, pauses it
    // and seeks to start.
    bool ready(int row, qint64 length, qint64 start);
    // The paused picture shows frame. libVLC sometimes leaves the seeks made just after the
    // start of playback undrawn, so this plays on a little and seeks to start again while it
    // waits.
    bool picture_at(int frame, qint64 start);
    // Whether the player is paused at start, as the keys' tests begin, seeking there again
    // where the seek was lost: picture_at plays on and seeks back, and on a busy machine a
    // seek may not hold.
    bool paused_at(qint64 start);

    QString video100;
    QString video60;
    QString no_length;
    QString numbered;
    QString numbered50;
    QString keyframes3;
};

void TestTransport::initTestCase() {
    testkit::VideoSpec wanted;
    wanted.audio = false;
    wanted.seconds = 100;
    video100 = testkit::video(wanted);
    wanted.seconds = 60;
    video60 = testkit::video(wanted);
    // An MPEG-2 elementary stream: the player plays it without ever knowing its length.
    wanted.seconds = 20;
    wanted.container = QStringLiteral("m2v");
    wanted.video_codec = QStringLiteral("mpeg2video");
    no_length = testkit::video(wanted);
    testkit::VideoSpec numbers;
    numbers.audio = false;
    numbers.seconds = 20;
    numbers.frame_numbers = true;
    numbered = testkit::video(numbers);
    numbers.fps = 50;
    numbers.seconds = 10;
    numbered50 = testkit::video(numbers);
    numbers.fps = 25;
    numbers.seconds = 20;
    numbers.keyframe_seconds = 3;
    keyframes3 = testkit::video(numbers);
    QVERIFY(!video100.isEmpty() && !video60.isEmpty() && !no_length.isEmpty());
    QVERIFY(!numbered.isEmpty() && !numbered50.isEmpty());
    // All three share one folder, as the open dialog needs.
    QCOMPARE(QFileInfo(video60).absolutePath(), QFileInfo(video100).absolutePath());

    open_window();
    QVERIFY(
        open_and_play(*window, {video100, video60, no_length, numbered, numbered50, keyframes3}));
    QCOMPARE(window->vlistwidget->count(), 6);
}

void TestTransport::cleanupTestCase() {
    close_window();
}

bool TestTransport::ready(int row, qint64 length, qint64 start) {
    Player& player = *window->mPlayer;
    testkit::click_row(window->vlistwidget, row);
    if (!wait_until([&] { return player.get_state() == 1 && window->length == length; }, 15000)) {
        qWarning("row %d does not play with length %lld (state %d, length %lld)", row,
                 static_cast<long long>(length), player.get_state(),
                 static_cast<long long>(window->length));
        return false;
    }
    QTest::mouseClick(window->btn_play, Qt::LeftButton);
    if (!wait_until([&] { return player.get_state() == 0; }, 10000)) {
        qWarning("the player does not pause");
        return false;
    }
    player.set_time(start);
    return wait_until([&] { return player.get_time() == start; }, 10000);
}

bool TestTransport::picture_at(int frame, qint64 start) {
    Player& player = *window->mPlayer;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (wait_until([&] { return testkit::shown_frame(*window) == frame; }, 2500))
            return true;
        // Paused right after the start, it may draw no seek at all until it has played on.
        const qint64 now = player.get_time();
        QTest::mouseClick(window->btn_play, Qt::LeftButton);
        wait_until([&] { return player.get_state() == 1 && player.get_time() > now + 200; });
        QTest::mouseClick(window->btn_play, Qt::LeftButton);
        wait_until([&] { return player.get_state() == 0; });
        player.set_time(start);
        wait_until([&] { return player.get_time() == start; });
    }
    return false;
}

bool TestTransport::paused_at(qint64 start) {
    Player& player = *window->mPlayer;
    auto there = [&] { return player.get_state() == 0 && player.get_time() == start; };
    if (wait_until(there))
        return true;
    // On a busy machine a seek made just after the start of playback may be lost to it.
    player.set_time(start);
    return wait_until(there, 15000);
}

void TestTransport::play_toggle_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("button click") << "click";
    QTest::newRow("Space, window focused") << "space-window";
    QTest::newRow("held Space, window focused") << "space-window-autorepeat";
    QTest::newRow("Space, btn_play focused") << "space-button";
}

void TestTransport::play_toggle() {
    QFETCH(QString, way);
    Player& player = *window->mPlayer;
    testkit::click_row(window->vlistwidget, kRow100s);
    QVERIFY(wait_until([&] { return player.get_state() == 1; }, 10000));
    QCOMPARE(window->btn_play->text(), QStringLiteral("暂停"));

    // False when the key's target cannot take the keyboard focus.
    auto toggle = [&] {
        if (way == QLatin1String("click")) {
            QTest::mouseClick(window->btn_play, Qt::LeftButton);
            return true;
        }
        QWidget* target = way == QLatin1String("space-button")
                              ? static_cast<QWidget*>(window->btn_play)
                              : window.get();
        if (!focus(target))
            return false;
        send_key(target, Qt::Key_Space, Qt::NoModifier,
                 way == QLatin1String("space-window-autorepeat"));
        return true;
    };

    // A second toggle from the same press would resume playback at once.
    QVERIFY2(toggle(), "no keyboard focus");
    QCOMPARE(window->btn_play->text(), QStringLiteral("播放"));
    QVERIFY(wait_until([&] { return player.get_state() == 0; }, 10000));
    QVERIFY2(!wait_until([&] { return player.get_state() != 0; }, 1000), "not paused for good");

    QVERIFY2(toggle(), "no keyboard focus");
    QCOMPARE(window->btn_play->text(), QStringLiteral("暂停"));
    QVERIFY(wait_until([&] { return player.get_state() == 1; }, 10000));
    QVERIFY2(!wait_until([&] { return player.get_state() != 1; }, 1000), "not playing for good");
}

void TestTransport::arrow_keys_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("autorepeat");
    QTest::addColumn<bool>("button_focused");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("slider");
    // The player's time after the seek.
    QTest::addColumn<qint64>("reached");

    const int none = Qt::NoModifier;
    QTest::newRow("Left at the start shows -5000 and reaches 0")
        << kRow100s << qint64(0) << int(Qt::Key_Left) << none << false << false << "-1:59:55.000"
        << 0 << qint64(0);
    QTest::newRow("Right at the start of 60 s cuts 1 ms")
        << kRow60s << qint64(0) << int(Qt::Key_Right) << none << false << false << "00:00:04.999"
        << 8333 << qint64(4999);
    QTest::newRow("Left") << kRow100s << qint64(30000) << int(Qt::Key_Left) << none << false
                          << false << "00:00:25.000" << 25000 << qint64(25000);
    QTest::newRow("Right") << kRow100s << qint64(30000) << int(Qt::Key_Right) << none << false
                           << false << "00:00:35.000" << 35000 << qint64(35000);
    QTest::newRow("Up") << kRow100s << qint64(30000) << int(Qt::Key_Up) << none << false << false
                        << "00:00:40.000" << 40000 << qint64(40000);
    QTest::newRow("Down") << kRow100s << qint64(30000) << int(Qt::Key_Down) << none << false
                          << false << "00:00:20.000" << 20000 << qint64(20000);
    QTest::newRow("Right at 30 s of 60 s")
        << kRow60s << qint64(30000) << int(Qt::Key_Right) << none << false << false
        << "00:00:35.000" << 58333 << qint64(35000);
    QTest::newRow("Up near the end goes beyond it")
        << kRow100s << qint64(95000) << int(Qt::Key_Up) << none << false << false << "00:01:45.000"
        << 99999 << qint64(105000);
    QTest::newRow("Right near the end of 60 s")
        << kRow60s << qint64(58000) << int(Qt::Key_Right) << none << false << false
        << "00:01:03.000" << 99999 << qint64(63000);
    QTest::newRow("Shift+Left") << kRow100s << qint64(30000) << int(Qt::Key_Left)
                                << int(Qt::ShiftModifier) << false << false << "00:00:25.000"
                                << 25000 << qint64(25000);
    QTest::newRow("Ctrl+Alt+Right") << kRow100s << qint64(30000) << int(Qt::Key_Right)
                                    << int(Qt::ControlModifier | Qt::AltModifier) << false << false
                                    << "00:00:35.000" << 35000 << qint64(35000);
    QTest::newRow("keypad Up") << kRow100s << qint64(30000) << int(Qt::Key_Up)
                               << int(Qt::KeypadModifier) << false << false << "00:00:40.000"
                               << 40000 << qint64(40000);
    QTest::newRow("auto-repeated Right")
        << kRow100s << qint64(30000) << int(Qt::Key_Right) << none << true << false
        << "00:00:35.000" << 35000 << qint64(35000);
    QTest::newRow("Left, btn_play focused")
        << kRow100s << qint64(30000) << int(Qt::Key_Left) << none << false << true << "00:00:25.000"
        << 25000 << qint64(25000);
    QTest::newRow("auto-repeated Down, btn_play focused")
        << kRow100s << qint64(30000) << int(Qt::Key_Down) << none << true << true << "00:00:20.000"
        << 20000 << qint64(20000);
}

void TestTransport::arrow_keys() {
    QFETCH(int, row);
    QFETCH(qint64, start);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, autorepeat);
    QFETCH(bool, button_focused);
    QFETCH(QString, shown);
    QFETCH(int, slider);
    QFETCH(qint64, reached);

    QVERIFY(ready(row, row == kRow60s ? 60000 : 100000, start));
    QWidget* target = button_focused ? static_cast<QWidget*>(window->btn_play) : window.get();
    QVERIFY(focus(target));

    send_key(target, key, Qt::KeyboardModifiers(modifiers), autorepeat);
    // Read at once: the next refresh shows the player's own time again.
    QCOMPARE(window->label_current->text(), shown);
    QCOMPARE(window->label_length->text(),
             row == kRow60s ? QStringLiteral("00:01:00.000") : QStringLiteral("00:01:40.000"));
    QCOMPARE(window->slider_progress->value(), slider);
    QCOMPARE(window->mPlayer->get_time(), reached);
    QCOMPARE(window->mPlayer->get_state(), 0);
}

void TestTransport::seek_before_start_data() {
    QTest::addColumn<qint64>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("playing");
    // Two presses, as a held key repeats: the second seeks from where the first one went.
    QTest::addColumn<bool>("held");
    const int left = Qt::Key_Left;
    const int down = Qt::Key_Down;
    QTest::newRow("Left at the start, paused") << qint64(0) << left << false << false;
    QTest::newRow("Down at the start, paused") << qint64(0) << down << false << false;
    QTest::newRow("Left at 2 s, paused") << qint64(2000) << left << false << false;
    QTest::newRow("held Left at 2 s, paused") << qint64(2000) << left << false << true;
    QTest::newRow("Left at the start, playing") << qint64(0) << left << true << false;
    QTest::newRow("Down at the start, playing") << qint64(0) << down << true << false;
    QTest::newRow("held Down at the start, playing") << qint64(0) << down << true << true;
}

// A key press shows its target, before the start, as every seek shows its target; from the
// next refresh on the display shows the player's time, which lies inside the video.
void TestTransport::seek_before_start() {
    QFETCH(qint64, start);
    QFETCH(int, key);
    QFETCH(bool, playing);
    QFETCH(bool, held);
    const qint64 length = 100000;
    const qint64 offset = key == Qt::Key_Left ? -5000 : -10000;
    Player& player = *window->mPlayer;
    QVERIFY(ready(kRow100s, length, start));
    if (playing) {
        QTest::mouseClick(window->btn_play, Qt::LeftButton);
        QVERIFY(wait_until([&] { return player.get_state() == 1; }, 10000));
    }
    QVERIFY(focus(window.get()));

    // Each press shows the time it seeks from plus the offset. Playing, that time lies between
    // the one read before the press and a moment later.
    for (int press = 0; press < (held ? 2 : 1); ++press) {
        const qint64 from = player.get_time();
        QVERIFY2(from >= 0 && from + offset < 0,
                 qPrintable(QStringLiteral("the player at %1 before the press").arg(from)));
        send_key(window.get(), key, Qt::NoModifier, press > 0);
        const std::optional<qint64> target = shown_time(window->label_current->text());
        QVERIFY2(
            target && *target >= from + offset && *target <= from + offset + (playing ? 1000 : 0),
            qPrintable(QStringLiteral("%1 from %2").arg(window->label_current->text()).arg(from)));
        QCOMPARE(window->label_length->text(), QStringLiteral("00:01:40.000"));
        QCOMPARE(window->slider_progress->value(), 0);
    }

    // The display from a refresh on: a time of the video, the slider where that time is.
    MetaCallCounter refreshes;
    QString wrong;
    auto look = [&] {
        if (refreshes.count == 0 || !wrong.isEmpty())
            return;
        const QString text = window->label_current->text();
        const std::optional<qint64> time = shown_time(text);
        const int value = window->slider_progress->value();
        if (!time || *time < 0 || *time > length ||
            qAbs(value - qMin<qint64>(*time * 100000 / length, 99999)) > 1 ||
            window->label_length->text() != QStringLiteral("00:01:40.000"))
            wrong = QStringLiteral("%1 of %2 shown, the slider at %3")
                        .arg(text, window->label_length->text())
                        .arg(value);
    };
    // Bound to refreshes, so that it ends with this scope however the test ends.
    connect(window->slider_progress, &QSlider::valueChanged, &refreshes, look);
    window->installEventFilter(&refreshes);
    // A notification right after the seek, as libVLC sends them while playing.
    notify_from_thread(*window, 1);
    QVERIFY2(wait_until([&] { return refreshes.count > 0; }), "no refresh");
    look();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    if (playing) {
        // libVLC's own refreshes while playback goes on from the start.
        QVERIFY2(wait_until(
                     [&] {
                         look();
                         return !wrong.isEmpty() || testkit::time_within(*window, 1500, length);
                     },
                     15000),
                 qPrintable(QString::number(player.get_time())));
        look();
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(player.get_state(), 1);
    } else {
        QCOMPARE(window->label_current->text(), QStringLiteral("00:00:00.000"));
        QCOMPARE(window->slider_progress->value(), 0);
        QCOMPARE(player.get_time(), qint64(0));
        QCOMPARE(player.get_state(), 0);
    }
    window->removeEventFilter(&refreshes);
}

void TestTransport::progress_slider_press_data() {
    QTest::addColumn<double>("fraction");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");
    QTest::newRow("far left") << 0.0 << 0 << 0;
    QTest::newRow("middle") << 0.5 << 40000 << 60000;
    QTest::newRow("far right") << 1.0 << 99999 << 99999;
}

void TestTransport::progress_slider_press() {
    QFETCH(double, fraction);
    QFETCH(int, lowest);
    QFETCH(int, highest);
    QVERIFY(ready(kRow100s, 100000, 42000));

    QTest::mousePress(window->slider_progress, Qt::LeftButton, Qt::NoModifier,
                      slider_point(window->slider_progress, fraction));
    // On a 100000 ms media a position is its own time.
    const int value = window->slider_progress->value();
    QVERIFY2(value >= lowest && value <= highest, qPrintable(QString::number(value)));
    QCOMPARE(window->label_current->text(), MainWindow::time2hms(value));
    QCOMPARE(window->label_length->text(), QStringLiteral("00:01:40.000"));
    QCOMPARE(window->mPlayer->get_time(), qint64(value));
    QTest::mouseRelease(window->slider_progress, Qt::LeftButton, Qt::NoModifier,
                        slider_point(window->slider_progress, fraction));
}

void TestTransport::progress_slider_drag() {
    QVERIFY(ready(kRow60s, 60000, 10000));
    SliderEx* slider = window->slider_progress;
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, slider_point(slider, 0.0));
    QCOMPARE(window->mPlayer->get_time(), qint64(0));
    QCOMPARE(window->label_current->text(), QStringLiteral("00:00:00.000"));

    // Every move seeks: position p of a 60000 ms media is 60000 * p / 100000, truncated.
    for (double fraction : {0.3, 0.75, 1.0}) {
        testkit::drag_to(slider, slider_point(slider, fraction));
        const int value = slider->value();
        const qint64 time = qint64(60000.0 * value / 100000.0);
        QCOMPARE(window->mPlayer->get_time(), time);
        QCOMPARE(window->label_current->text(), MainWindow::time2hms(time));
    }
    QCOMPARE(slider->value(), 99999);
    QCOMPARE(window->label_current->text(), QStringLiteral("00:00:59.999"));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, slider_point(slider, 1.0));
}

void TestTransport::refresh_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<int>("slider");
    QTest::newRow("start") << kRow100s << qint64(0) << 0;
    QTest::newRow("25 s of 100 s") << kRow100s << qint64(25000) << 25000;
    QTest::newRow("the very end") << kRow100s << qint64(100000) << 99999;
    QTest::newRow("truncated, 4999 of 60 s") << kRow60s << qint64(4999) << 8331;
    QTest::newRow("1 ms before the end of 60 s") << kRow60s << qint64(59999) << 99998;
    QTest::newRow("the very end of 60 s") << kRow60s << qint64(60000) << 99999;
}

void TestTransport::refresh() {
    QFETCH(int, row);
    QFETCH(qint64, time);
    QFETCH(int, slider);
    const qint64 length = row == kRow60s ? 60000 : 100000;
    // A time no row seeks to first, so the labels must change.
    QVERIFY(ready(row, length, 33333));
    window->slider_progress_change();
    QCOMPARE(window->label_current->text(), QStringLiteral("00:00:33.333"));

    window->mPlayer->set_time(time);
    QVERIFY(wait_until([&] { return window->mPlayer->get_time() == time; }));
    notify_from_thread(*window, 1);
    QVERIFY(
        wait_until([&] { return window->label_current->text() == MainWindow::time2hms(time); }));
    QCOMPARE(window->label_length->text(), MainWindow::time2hms(length));
    QCOMPARE(window->slider_progress->value(), slider);
    QCOMPARE(window->length, length);
}

void TestTransport::unknown_length() {
    // The 100 s video leaves the display at 42 s with its length stored.
    QVERIFY(ready(kRow100s, 100000, 42000));
    window->slider_progress_change();
    QCOMPARE(window->slider_progress->value(), 42000);

    Player& player = *window->mPlayer;
    testkit::click_row(window->vlistwidget, kRowNoLength);
    QVERIFY(wait_until([&] { return player.get_state() == 1; }, 10000));
    QCOMPARE(player.get_length(), qint64(0));
    QTest::mouseClick(window->btn_play, Qt::LeftButton);
    QVERIFY(wait_until([&] { return player.get_state() == 0; }, 10000));
    player.set_time(700);
    QVERIFY(wait_until([&] { return player.get_time() == 700; }));

    // A refresh shows the time and the length 0 and leaves the slider.
    notify_from_thread(*window, 1);
    QVERIFY(wait_until([&] { return window->label_length->text() == "00:00:00.000"; }));
    QCOMPARE(window->label_current->text(), QStringLiteral("00:00:00.700"));
    QCOMPARE(window->slider_progress->value(), 42000);
    QCOMPARE(window->length, qint64(0));

    // Arrow keys do nothing with a stored length of 0.
    QVERIFY(focus(window.get()));
    for (int key : {Qt::Key_Right, Qt::Key_Up, Qt::Key_Left, Qt::Key_Down}) {
        send_key(window.get(), key);
        QCOMPARE(window->slider_progress->value(), 42000);
        QCOMPARE(window->label_current->text(), QStringLiteral("00:00:00.700"));
        QCOMPARE(player.get_time(), qint64(700));
    }

    // A slider seek multiplies by the length 0 and goes to time 0.
    const QPoint middle = slider_point(window->slider_progress, 0.5);
    QTest::mousePress(window->slider_progress, Qt::LeftButton, Qt::NoModifier, middle);
    QCOMPARE(player.get_time(), qint64(0));
    QCOMPARE(window->label_current->text(), QStringLiteral("00:00:00.000"));
    QCOMPARE(window->label_length->text(), QStringLiteral("00:00:00.000"));
    QVERIFY(window->slider_progress->value() > 40000 && window->slider_progress->value() < 60000);
    QTest::mouseRelease(window->slider_progress, Qt::LeftButton, Qt::NoModifier, middle);
}

void TestTransport::notification_burst() {
    QVERIFY(ready(kRow100s, 100000, 12000));
    notify_from_thread(*window, 1);
    QVERIFY(wait_until([&] { return window->label_current->text() == "00:00:12.000"; }));
    window->mPlayer->set_time(42000);
    QVERIFY(wait_until([&] { return window->mPlayer->get_time() == 42000; }));
    QCoreApplication::processEvents();

    MetaCallCounter counter;
    window->installEventFilter(&counter);
    notify_from_thread(*window, 10000);
    // The refreshes left over run now, and the last notification is covered by one of them.
    QVERIFY(wait_until([&] { return window->label_current->text() == "00:00:42.000"; }));
    QCoreApplication::processEvents();
    window->removeEventFilter(&counter);
    QCOMPARE(window->slider_progress->value(), 42000);
    // libVLC itself may add a notification or two while paused.
    QVERIFY2(counter.count >= 1 && counter.count <= 5, qPrintable(QString::number(counter.count)));
}

void TestTransport::inert_data() {
    QTest::addColumn<bool>("ended");
    // Where the progress slider is pressed and dragged to, as fractions of its width.
    QTest::addColumn<double>("press_at");
    QTest::addColumn<double>("drag_to");
    QTest::newRow("nothing loaded") << false << 0.6 << 0.8;
    QTest::newRow("after the end") << true << 0.3 << 0.1;
}

void TestTransport::inert() {
    QFETCH(bool, ended);
    QFETCH(double, press_at);
    QFETCH(double, drag_to);
    // Nothing loaded: a window of its own. After the end: the shared one, played to its end.
    std::unique_ptr<testkit::WorkDir> fresh_dir;
    std::unique_ptr<MainWindow> fresh;
    MainWindow* w = window.get();
    if (ended) {
        QVERIFY(ready(kRow60s, 60000, 59000));
        QTest::mouseClick(window->btn_play, Qt::LeftButton);
        QVERIFY(wait_until([&] { return window->mPlayer->get_state() == -1; }, 15000));
        QCoreApplication::processEvents();
    } else {
        fresh_dir = std::make_unique<testkit::WorkDir>();
        fresh = testkit::make_window();
        w = fresh.get();
    }
    Player& player = *w->mPlayer;
    const DisplaySnapshot before = snapshot(*w);
    const qint64 time = player.get_time();
    const qint64 length = w->length;
    if (ended) {
        QCOMPARE(before.button, QStringLiteral("暂停"));
    } else {
        QCOMPARE(before.current, QStringLiteral("00:00:00.000"));
        QCOMPARE(before.button, QStringLiteral("播放"));
        QCOMPARE(length, qint64(0));
    }

    auto unchanged = [&] {
        return snapshot(*w) == before && player.get_state() == -1 && player.get_time() == time &&
               w->length == length;
    };

    QTest::mouseClick(w->btn_play, Qt::LeftButton);
    QVERIFY2(unchanged(), "button");
    send_key(w->btn_play, Qt::Key_Space);
    QVERIFY2(unchanged(), "Space on btn_play");
    QVERIFY(focus(w));
    const QString status = w->label_state->text();
    for (int key : {Qt::Key_Space, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down})
        send_key(w, key);
    for (Qt::Key key :
         {Qt::Key_Period, Qt::Key_Comma, Qt::Key_BracketLeft, Qt::Key_BracketRight, Qt::Key_Escape})
        QTest::keyClick(w, key);
    QVERIFY2(unchanged(), "keys");
    // No batch runs: Escape says nothing.
    QCOMPARE(w->label_state->text(), status);
    QCOMPARE(w->label_state->toolTip(), QString());
    SliderEx* slider = w->slider_progress;
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, slider_point(slider, press_at));
    testkit::drag_to(slider, slider_point(slider, drag_to));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, slider_point(slider, drag_to));
    QVERIFY2(unchanged(), "progress slider");
    notify_from_thread(*w, 100);
    QCoreApplication::processEvents();
    QVERIFY2(unchanged(), "time notifications");
}

void TestTransport::frame_keys_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("button_focused");
    // Where the keys lead: the time (the middle of the frame) and the frame shown.
    QTest::addColumn<qint64>("reached");
    QTest::addColumn<int>("frame");
    const int none = Qt::NoModifier;
    const int period = Qt::Key_Period;
    const int comma = Qt::Key_Comma;
    QTest::newRow(". from a keyframe") << kRowNumbered << qint64(2000) << QList<int>{period} << none
                                       << false << qint64(2060) << 51;
    QTest::newRow(", from a keyframe")
        << kRowNumbered << qint64(2000) << QList<int>{comma} << none << false << qint64(1980) << 49;
    QTest::newRow(". twice") << kRowNumbered << qint64(2000) << QList<int>{period, period} << none
                             << false << qint64(2100) << 52;
    QTest::newRow(", twice") << kRowNumbered << qint64(2000) << QList<int>{comma, comma} << none
                             << false << qint64(1940) << 48;
    QTest::newRow(". then ,") << kRowNumbered << qint64(2000) << QList<int>{period, comma} << none
                              << false << qint64(2020) << 50;
    QTest::newRow(", from inside a frame")
        << kRowNumbered << qint64(2030) << QList<int>{comma} << none << false << qint64(1980) << 49;
    QTest::newRow(", at the start stays on the first frame")
        << kRowNumbered << qint64(0) << QList<int>{comma} << none << false << qint64(20) << 0;
    QTest::newRow("Ctrl+Shift+.") << kRowNumbered << qint64(2000) << QList<int>{period}
                                  << int(Qt::ControlModifier | Qt::ShiftModifier) << false
                                  << qint64(2060) << 51;
    QTest::newRow(", with btn_play focused")
        << kRowNumbered << qint64(2000) << QList<int>{comma} << none << true << qint64(1980) << 49;
    QTest::newRow(". at 50 frames a second") << kRowNumbered50 << qint64(2000) << QList<int>{period}
                                             << none << false << qint64(2030) << 101;
    QTest::newRow(", at 50 frames a second") << kRowNumbered50 << qint64(2000) << QList<int>{comma}
                                             << none << false << qint64(1990) << 99;
}

// Paused, each key moves one frame of the video's own rate: the time, the position display and
// the picture.
void TestTransport::frame_keys() {
    QFETCH(int, row);
    QFETCH(qint64, start);
    QFETCH(QList<int>, keys);
    QFETCH(int, modifiers);
    QFETCH(bool, button_focused);
    QFETCH(qint64, reached);
    QFETCH(int, frame);
    const qint64 length = row == kRowNumbered ? 20000 : 10000;
    const qint64 frame_ms = row == kRowNumbered ? 40 : 20;
    QVERIFY(ready(row, length, start));
    // The picture is read at 25 frames a second only: on a loaded machine libVLC leaves the
    // paused seeks of the 50 fps file undrawn at times, arrow keys' seeks as much as steps.
    // Where it leaves even the seek to the start undrawn (seen on 2 busy cores), the picture
    // says nothing of the keys, and only the times are checked.
    bool picture = row == kRowNumbered;
    if (picture && !picture_at(start / frame_ms, start)) {
        qWarning("libVLC did not draw the paused seek to the start (frame %d shows): the picture "
                 "is not checked",
                 testkit::shown_frame(*window));
        picture = false;
    }
    QVERIFY2(paused_at(start), qPrintable(QString::number(window->mPlayer->get_time())));
    QWidget* target = button_focused ? static_cast<QWidget*>(window->btn_play) : window.get();
    QVERIFY(focus(target));
    for (int key : keys)
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(window->label_current->text(), MainWindow::time2hms(reached));
    QCOMPARE(window->slider_progress->value(), int(reached * 100000 / length));
    QCOMPARE(window->mPlayer->get_time(), reached);
    QCOMPARE(window->mPlayer->get_state(), 0);
    QVERIFY2(!picture || wait_until([&] { return testkit::shown_frame(*window) == frame; }, 10000),
             qPrintable(QStringLiteral("frame %1 shows").arg(testkit::shown_frame(*window))));
    // Refreshes from the player keep the time the key reached.
    QVERIFY(!wait_until(
        [&] { return window->label_current->text() != MainWindow::time2hms(reached); }, 500));
}

// Playing, a frame key pauses and then steps from the frame where playback paused.
void TestTransport::frame_key_while_playing() {
    QVERIFY(ready(kRowNumbered, 20000, 2000));
    QTest::mouseClick(window->btn_play, Qt::LeftButton);
    Player& player = *window->mPlayer;
    QVERIFY(wait_until([&] { return player.get_state() == 1 && player.get_time() > 2500; }, 10000));
    QVERIFY(focus(window.get()));
    const qint64 before = player.get_time();
    QTest::keyClick(window.get(), Qt::Key_Period);
    QCOMPARE(window->btn_play->text(), QStringLiteral("播放"));
    QVERIFY(wait_until([&] { return player.get_state() == 0; }, 10000));
    // The step lands once the frame on the screen at the key has been found; the picture then
    // shows the frame reached, the one the label names.
    qint64 reached = -1;
    QVERIFY2(wait_until(
                 [&] {
                     reached = player.get_time();
                     return reached % 40 == 20 &&
                            window->label_current->text() == MainWindow::time2hms(reached) &&
                            testkit::shown_frame(*window) == reached / 40;
                 },
                 10000),
             qPrintable(QStringLiteral("at %1 the label shows %2, the picture frame %3")
                            .arg(reached)
                            .arg(window->label_current->text())
                            .arg(testkit::shown_frame(*window))));
    // One frame on from where it paused, a moment after the key: the middle of a frame.
    QVERIFY2(reached > before && reached <= before + 40 + 500,
             qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(reached)));
    QVERIFY2(!wait_until([&] { return player.get_state() != 0; }, 1000), "not paused for good");
}

void TestTransport::keyframe_keys_data() {
    QTest::addColumn<qint64>("start");
    QTest::addColumn<QList<int>>("keys");
    // Keyframes of ffprobe's list that the keys lead to, counted from the first after start
    // (]) or the last before it ([): 1 is the nearest one, 2 the one after that; 0 for none.
    QTest::addColumn<int>("forward");
    QTest::addColumn<int>("back");
    const int right = Qt::Key_BracketRight;
    const int left = Qt::Key_BracketLeft;
    QTest::newRow("] from the start") << qint64(0) << QList<int>{right} << 1 << 0;
    QTest::newRow("] inside a stretch") << qint64(4020) << QList<int>{right} << 1 << 0;
    QTest::newRow("[ inside a stretch") << qint64(4020) << QList<int>{left} << 0 << 1;
    QTest::newRow("[ on a keyframe") << qint64(6000) << QList<int>{left} << 0 << 1;
    QTest::newRow("] on a keyframe") << qint64(6000) << QList<int>{right} << 1 << 0;
    QTest::newRow("]] before the first answer")
        << qint64(4020) << QList<int>{right, right} << 2 << 0;
    QTest::newRow("[[ before the first answer")
        << qint64(10020) << QList<int>{left, left} << 0 << 2;
    QTest::newRow("][ before the first answer")
        << qint64(4020) << QList<int>{right, left} << 0 << 1;
    QTest::newRow("[ at the start goes nowhere") << qint64(0) << QList<int>{left} << 0 << 0;
    QTest::newRow("]] with one keyframe left goes to it")
        << qint64(16020) << QList<int>{right, right} << 1 << 0;
    QTest::newRow("] after the last keyframe goes nowhere")
        << qint64(19020) << QList<int>{right} << 0 << 0;
}

// [ and ] go to the keyframes ffprobe lists, the display following as after any seek.
void TestTransport::keyframe_keys() {
    QFETCH(qint64, start);
    QFETCH(QList<int>, keys);
    QFETCH(int, forward);
    QFETCH(int, back);
    const QList<QPair<qint64, int>> keyframes = keyframes_of(keyframes3);
    QVERIFY(keyframes.size() >= 6);
    // Where the keys lead, by ffprobe's list: the time and the frame shown there.
    qint64 reached = start;
    int frame = -1;
    if (forward > 0) {
        QList<QPair<qint64, int>> later;
        for (const auto& key : keyframes)
            if (key.first > start)
                later << key;
        QVERIFY(later.size() >= forward);
        reached = later[forward - 1].first;
        frame = later[forward - 1].second;
    } else if (back > 0) {
        QList<QPair<qint64, int>> earlier;
        for (const auto& key : keyframes)
            if (key.first < start)
                earlier.prepend(key);
        QVERIFY(earlier.size() >= back);
        reached = earlier[back - 1].first;
        frame = earlier[back - 1].second;
    }
    QVERIFY(ready(kRowKeyframes3, 20000, start));
    // Where libVLC leaves even the seek to the start undrawn (seen on 2 busy cores), the
    // picture says nothing of the keys, and only the times are checked (as in frame_keys).
    bool picture = true;
    if (!picture_at(int(start / 40), start)) {
        qWarning("libVLC did not draw the paused seek to the start (frame %d shows): the picture "
                 "is not checked",
                 testkit::shown_frame(*window));
        picture = false;
    }
    QVERIFY2(paused_at(start), qPrintable(QString::number(window->mPlayer->get_time())));
    QVERIFY(focus(window.get()));
    for (int key : keys)
        QTest::keyClick(window.get(), Qt::Key(key));
    const QString shown = MainWindow::time2hms(reached);
    if (frame < 0) {
        QVERIFY(!wait_until([&] { return window->mPlayer->get_time() != start; }, 1500));
        return;
    }
    QVERIFY2(wait_until([&] { return window->label_current->text() == shown; }, 15000),
             qPrintable(window->label_current->text()));
    // The player may still report the seek made before the keys for a moment.
    QVERIFY2(wait_until([&] { return window->mPlayer->get_time() == reached; }),
             qPrintable(QString::number(window->mPlayer->get_time())));
    QCOMPARE(window->slider_progress->value(), int(reached * 100000 / 20000));
    QCOMPARE(window->mPlayer->get_state(), 0);
    // On a loaded machine libVLC may leave the paused seek undrawn (frame_keys): the frame is
    // then read at the time reached once libVLC has been made to draw there.
    QVERIFY2(!picture || picture_at(frame, reached),
             qPrintable(QStringLiteral("frame %1 shows").arg(testkit::shown_frame(*window))));
    // Nothing more comes: the presses are all answered.
    QVERIFY(!wait_until([&] { return window->mPlayer->get_time() != reached; }, 1000));
}

QTEST_MAIN(TestTransport)
#include "tst_transport.moc"

// The jog slider, driven with the mouse on a real player: seeks up to 1.5 s either way around
// the time of the press, ignores its two ends and springs back on release.
#include "testkit.h"

#include <QApplication>
#include <QMouseEvent>

using testkit::open_and_play;
using testkit::wait_until;

namespace {

constexpr int kRow100s = 0;
constexpr int kRow60s = 1;
constexpr int kRowNoLength = 2;

// The first pixel of the slider's middle line whose value under the mouse reaches offset.
QPoint point_for(const SliderEx* slider, int offset) {
    const int y = slider->height() / 2;
    for (int x = 0; x < slider->width(); ++x)
        if (slider->pixelPosToRangeValue(QPoint(x, y)) >= offset)
            return QPoint(x, y);
    return QPoint(slider->width() - 1, y);
}

} // namespace

class TestJog : public QObject, testkit::WindowInFolder {
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanupTestCase();

    void click_without_drag();
    void offsets_from_the_press();
    void ends_are_ignored();
    void target_bounds_data();
    void target_bounds();
    void nothing_loaded();

  private:
    // Starts a row of the source list, refreshes until its length is stored, pauses it and
    // seeks to start.
    bool ready(int row, qint64 length, qint64 start);
    // Offset shown by the handle; fails the test unless it is near the one aimed at.
    int handle_near(int offset);
};

void TestJog::initTestCase() {
    testkit::VideoSpec wanted;
    wanted.audio = false;
    wanted.seconds = 100;
    const QString video100 = testkit::video(wanted);
    wanted.seconds = 60;
    const QString video60 = testkit::video(wanted);
    // An MPEG-2 elementary stream: the player plays it without ever knowing its length.
    wanted.seconds = 20;
    wanted.container = QStringLiteral("m2v");
    wanted.video_codec = QStringLiteral("mpeg2video");
    const QString no_length = testkit::video(wanted);
    QVERIFY(!video100.isEmpty() && !video60.isEmpty() && !no_length.isEmpty());

    open_window();
    QVERIFY(open_and_play(*window, {video100, video60, no_length}));
    QCOMPARE(window->vlistwidget->count(), 3);
    // The slider must be wide enough to aim at offsets.
    QVERIFY(window->slider_trim->width() >= 500);
}

void TestJog::cleanupTestCase() {
    close_window();
}

bool TestJog::ready(int row, qint64 length, qint64 start) {
    Player& player = *window->mPlayer;
    testkit::click_row(window->vlistwidget, row);
    if (!wait_until(
            [&] {
                window->slider_progress_change();
                return player.get_state() == 1 && window->length == length;
            },
            15000)) {
        qWarning("row %d does not play with length %lld", row, static_cast<long long>(length));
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

int TestJog::handle_near(int offset) {
    const int value = window->slider_trim->value();
    if (qAbs(value - offset) > 30)
        QTest::qFail(
            qPrintable(QStringLiteral("the handle shows %1, aimed at %2").arg(value).arg(offset)),
            __FILE__, __LINE__);
    return value;
}

void TestJog::click_without_drag() {
    QVERIFY(ready(kRow100s, 100000, 30000));
    window->slider_progress_change();
    SliderEx* slider = window->slider_trim;
    for (int offset : {700, -1200, 0}) {
        const QPoint pos = point_for(slider, offset);
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, pos);
        QCOMPARE(slider->value(), slider->pixelPosToRangeValue(pos));
        QVERIFY(qAbs(slider->value() - offset) <= 30);
        QCOMPARE(window->mPlayer->get_time(), qint64(30000));
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, pos);
        QCOMPARE(slider->value(), 0);
        QCOMPARE(window->mPlayer->get_time(), qint64(30000));
        QCOMPARE(window->label_current->text(), QStringLiteral("00:00:30.000"));
    }
}

void TestJog::offsets_from_the_press() {
    QVERIFY(ready(kRow100s, 100000, 30000));
    SliderEx* slider = window->slider_trim;
    Player& player = *window->mPlayer;
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, point_for(slider, 0));

    // Each move seeks to the time of the press plus its offset; offsets never add up.
    for (int offset : {500, 600, 1400, -800, -1400, 0}) {
        testkit::drag_to(slider, point_for(slider, offset));
        const int value = handle_near(offset);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(player.get_time(), 30000 + value);
        QCOMPARE(window->label_current->text(), MainWindow::time2hms(30000 + value));
    }
    const qint64 last = player.get_time();
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, point_for(slider, 0));
    QCOMPARE(slider->value(), 0);
    QCOMPARE(player.get_time(), last);
    QCOMPARE(player.get_state(), 0);

    // A new press takes the player's time anew.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, point_for(slider, 0));
    testkit::drag_to(slider, point_for(slider, 1000));
    const int value = handle_near(1000);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(player.get_time(), last + value);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, point_for(slider, 1000));
}

void TestJog::ends_are_ignored() {
    QVERIFY(ready(kRow100s, 100000, 50000));
    SliderEx* slider = window->slider_trim;
    Player& player = *window->mPlayer;
    const int y = slider->height() / 2;
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, point_for(slider, 0));
    testkit::drag_to(slider, point_for(slider, 700));
    const qint64 last = 50000 + handle_near(700);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(player.get_time(), last);

    // Past either end the value under the mouse is -1500 or 1500: the last seek stands.
    for (const QPoint& pos : {QPoint(slider->width() + 40, y), QPoint(slider->width() - 1, y),
                              QPoint(-40, y), QPoint(0, y)}) {
        testkit::drag_to(slider, pos);
        QCOMPARE(player.get_time(), last);
        QCOMPARE(window->label_current->text(), MainWindow::time2hms(last));
    }
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(0, y));
    QCOMPARE(slider->value(), 0);
    QCOMPARE(player.get_time(), last);
}

void TestJog::target_bounds_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<int>("offset");
    // The time sought; -1 for the press time plus the offset.
    QTest::addColumn<qint64>("sought");

    QTest::newRow("below 100 ms") << kRow100s << qint64(100000) << qint64(0) << -700 << qint64(100);
    QTest::newRow("from 300 ms back below 100 ms")
        << kRow100s << qint64(100000) << qint64(300) << -700 << qint64(100);
    QTest::newRow("forward from the start")
        << kRow100s << qint64(100000) << qint64(0) << 700 << qint64(-1);
    QTest::newRow("beyond the length")
        << kRow60s << qint64(60000) << qint64(59500) << 1000 << qint64(60000);
    QTest::newRow("up to the length")
        << kRow60s << qint64(60000) << qint64(59000) << 700 << qint64(-1);
    QTest::newRow("stored length 0, forward")
        << kRowNoLength << qint64(0) << qint64(700) << 700 << qint64(0);
    QTest::newRow("stored length 0, back")
        << kRowNoLength << qint64(0) << qint64(700) << -700 << qint64(0);
}

void TestJog::target_bounds() {
    QFETCH(int, row);
    QFETCH(qint64, length);
    QFETCH(qint64, start);
    QFETCH(int, offset);
    QFETCH(qint64, sought);
    QVERIFY(ready(row, length, start));
    SliderEx* slider = window->slider_trim;
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, point_for(slider, 0));
    testkit::drag_to(slider, point_for(slider, offset));
    const int value = handle_near(offset);
    if (QTest::currentTestFailed())
        return;
    if (sought < 0)
        sought = start + value;
    QCOMPARE(window->mPlayer->get_time(), sought);
    QCOMPARE(window->label_current->text(), MainWindow::time2hms(sought));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, point_for(slider, offset));
    QCOMPARE(slider->value(), 0);
    QCOMPARE(window->mPlayer->get_time(), sought);
}

void TestJog::nothing_loaded() {
    testkit::WorkDir fresh_dir;
    auto fresh = testkit::make_window();
    SliderEx* slider = fresh->slider_trim;
    const int y = slider->height() / 2;

    // On the groove: the press leaves the handle where it is.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, point_for(slider, 900));
    QCOMPARE(slider->value(), 0);
    testkit::drag_to(slider, point_for(slider, 1200));
    QCOMPARE(slider->value(), 0);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, point_for(slider, 1200));
    QCOMPARE(slider->value(), 0);

    // On the handle the slider's own dragging moves it; release still brings it back.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() / 2, y));
    testkit::drag_to(slider, point_for(slider, 800));
    testkit::drag_to(slider, point_for(slider, 1000));
    QVERIFY(slider->value() > 500);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, point_for(slider, 1000));
    QCOMPARE(slider->value(), 0);

    QCOMPARE(fresh->mPlayer->get_state(), -1);
    QCOMPARE(fresh->mPlayer->get_time(), qint64(-1));
    QCOMPARE(fresh->curtime, qint64(0));
    QCOMPARE(fresh->label_current->text(), QStringLiteral("00:00:00.000"));
    QCOMPARE(fresh->slider_progress->value(), 0);
}

QTEST_MAIN(TestJog)
#include "tst_jog.moc"

// The loop watcher with real playback and real threads: jumps back into the clip, pausing,
// closing, many clicks, and the list changing under a looping clip.
#include "testkit.h"
#include "testkit_system.h"

#include <QDir>
#include <QSet>
#include <QTabBar>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

using testkit::wait_until;

namespace {

constexpr qint64 kIn = 2000;
constexpr qint64 kOut = 4000;
// Tolerance 100 ms + one 100 ms poll + the player's time step: ~250 ms, and up to 500 ms where
// libVLC's Windows output under wine, with no sound device, reports its time.
constexpr qint64 kOvershootBound = testkit::system::kWindows ? 700 : 450;

qint64 now(MainWindow& window) {
    return window.mPlayer->get_time();
}

// Player times read every 20 ms for a while.
std::vector<qint64> sample(MainWindow& window, int duration_ms) {
    std::vector<qint64> times;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration_ms) {
        times.push_back(now(window));
        QTest::qWait(20);
    }
    return times;
}

// The times of playback among readings. While libVLC carries out a seek it reports, for a
// moment, what is no playback: 0 for a seek made soon after the start (tst_player shows that
// playback then goes on from the seek's target, not from 0), or the time from before the seek.
// A run of one such reading below the clip counts as that when it comes right after a seek of
// the watcher (the reading before it is the in mark the watcher seeks to, or, for a 0, lies past
// the out mark), does not move, and ends back where the watcher keeps playback. Playback that
// really left the clip moves on, or comes out of nowhere.
std::vector<qint64> playback_times(const std::vector<qint64>& times, qint64 in_mark,
                                   qint64 out_mark) {
    std::vector<qint64> kept;
    for (size_t i = 0; i < times.size();) {
        if (times[i] >= in_mark - 100) {
            kept.push_back(times[i]);
            ++i;
            continue;
        }
        size_t end = i;
        while (end < times.size() && times[end] == times[i])
            ++end;
        const bool after_seek = (i > 0 && times[i - 1] == in_mark) ||
                                (times[i] == 0 && (i == 0 || times[i - 1] > out_mark + 100));
        const bool back_inside = end < times.size() && times[end] >= in_mark - 100 &&
                                 times[end] <= std::max(in_mark, out_mark) + kOvershootBound;
        if (!(after_seek && back_inside))
            kept.insert(kept.end(), times.begin() + i, times.begin() + end);
        i = end;
    }
    return kept;
}

// A jump back into the clip: a reading that fell by more than a second and landed close to
// the in mark.
int returns_to_in_mark(const std::vector<qint64>& times, qint64 in_mark) {
    int returns = 0;
    for (size_t i = 1; i < times.size(); ++i)
        if (times[i] < times[i - 1] - 1000 && times[i] >= in_mark - 100 &&
            times[i] <= in_mark + 600)
            ++returns;
    return returns;
}

// Waits for the next jump back to the in mark; false if none comes in time. libVLC's 0 while
// it seeks is passed over. The clips it serves last a second: on a busy machine the reads
// before and after the jump may each lie a few hundred milliseconds from it, and playback
// never goes back half a second of itself.
bool wait_for_return(MainWindow& window, qint64 in_mark, int timeout_ms) {
    qint64 previous = now(window);
    return wait_until(
        [&] {
            const qint64 t = now(window);
            if (t == 0)
                return false;
            const bool jumped = t < previous - 500 && t >= in_mark - 100 && t <= in_mark + 600;
            previous = t;
            return jumped;
        },
        timeout_ms);
}

// The ids of this process's threads now.
QSet<qint64> thread_ids() {
    QSet<qint64> ids;
    for (const std::int64_t id : testkit::system::own_thread_ids())
        ids.insert(id);
    return ids;
}

QString describe(const std::vector<qint64>& times) {
    QStringList parts;
    for (qint64 t : times)
        parts << QString::number(t);
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestLoop : public QObject, testkit::WindowInFolder {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void loop_stays_inside_the_clip();
    void seek_outside_is_sent_back_data();
    void seek_outside_is_sent_back();
    void in_mark_after_out_mark_pins_playback();
    void pause_ends_watchers_and_resume_plays_on();
    void clicks_on_a_paused_video_loop_on_a_busy_core();
    void removing_or_clearing_rows_keeps_looping();
    void rapid_clicks_leave_no_threads_behind();
    void finished_threads_are_reaped_on_start();
    // Last: closing quits the application, and with no event loop running that makes every
    // later nested loop (menus, dialogs, QSignalSpy::wait) return at once in this process.
    // wait_until only processes events and keeps working.
    void closing_ends_the_watchers();

  private:
    // Opens the 10 s video, adds the clip 2000-4000 (and the clip 5000-7000 as a second row),
    // clicks the first one and waits until playback is inside it.
    void start_looping();
};

void TestLoop::init() {
    open_window();
}

void TestLoop::cleanup() {
    close_window();
}

void TestLoop::start_looping() {
    testkit::open_through_dialog(*window, {testkit::video()});
    if (QTest::currentTestFailed())
        return;
    testkit::add_clip(*window, kIn, kOut);
    testkit::add_clip(*window, 5000, 7000);
    testkit::show_tab(*window, 1);
    if (QTest::currentTestFailed())
        return;
    testkit::click_row(window->ilistwidget, 0);
    QVERIFY(window->loop);
    QVERIFY2(wait_until([&] { return testkit::time_within(*window, kIn - 100, kOut); }, 5000),
             qPrintable(QStringLiteral("player at %1").arg(now(*window))));
    QVERIFY(window->watcher_count() >= 1);
    // The position display knows the length once the player has reported a time; the arrow
    // keys seek only from then on.
    QVERIFY(wait_until([&] { return window->length > 0; }, 5000));
}

void TestLoop::loop_stays_inside_the_clip() {
    start_looping();
    if (QTest::currentTestFailed())
        return;
    const std::vector<qint64> read = sample(*window, 6000);
    const std::vector<qint64> times = playback_times(read, kIn, kOut);
    const qint64 highest = *std::max_element(times.begin(), times.end());
    QVERIFY2(highest <= kOut + kOvershootBound, qPrintable(describe(read)));
    QVERIFY2(*std::min_element(times.begin(), times.end()) >= kIn - 100,
             qPrintable(describe(read)));
    QVERIFY2(returns_to_in_mark(times, kIn) >= 2, qPrintable(describe(read)));
}

void TestLoop::seek_outside_is_sent_back_data() {
    QTest::addColumn<bool>("after_the_clip");
    QTest::newRow("after, by the Right key") << true;
    QTest::newRow("before, by the progress slider") << false;
}

void TestLoop::seek_outside_is_sent_back() {
    QFETCH(bool, after_the_clip);
    start_looping();
    if (QTest::currentTestFailed())
        return;
    // The times read, from just before the seek on.
    std::vector<qint64> times;
    qint64 previous = -1;
    if (after_the_clip) {
        QTest::keyClick(window.get(), Qt::Key_Right);
    } else {
        // Clicked early in the clip, where playback never goes back to the in mark by itself.
        QVERIFY2(wait_until(
                     [&] {
                         const qint64 t = now(*window);
                         return t >= kIn + 200 && t <= kIn + 700;
                     },
                     10000),
                 qPrintable(QStringLiteral("player at %1").arg(now(*window))));
        previous = now(*window);
        times.push_back(previous);
        SliderEx* slider = window->slider_progress;
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier,
                          QPoint(slider->width() / 20, slider->height() / 2));
    }
    // The seek lands outside the clip (after it, 5 s on from a time in it: beyond what playback
    // overshoots by itself), and a watcher sends playback back to the in mark within a cycle
    // or two.
    bool outside = false;
    bool back = false;
    QElapsedTimer timer;
    timer.start();
    bool approached = false;
    while (timer.elapsed() < 4000 && !back) {
        const qint64 t = now(*window);
        times.push_back(t);
        if (!outside) {
            outside = after_the_clip ? t > kOut + kOvershootBound : (t >= 0 && t < kIn - 500);
            // Under wine libVLC tells the time a few times a second, and the watcher may have
            // sent playback back before the time before the clip was told: a fall to the in
            // mark from early in the clip shows that seek too.
            if (!after_the_clip && previous >= kIn + 150 && previous < kOut - 1000 &&
                t >= kIn - 100 && t <= previous - 150)
                outside = back = true;
        } else {
            // Sent back: a jump to the in mark, not played on from before the clip into it (the
            // time told moves on by up to half a second at once).
            approached = approached || (t >= kIn - 900 && t < kIn - 100);
            back = !approached && t >= kIn - 100 && t <= kIn + 600 && std::abs(t - previous) >= 700;
        }
        previous = t;
        QTest::qWait(10);
    }
    QVERIFY2(outside, qPrintable(describe(times)));
    QVERIFY2(back, qPrintable(describe(times)));
}

void TestLoop::in_mark_after_out_mark_pins_playback() {
    start_looping();
    if (QTest::currentTestFailed())
        return;
    window->set_in_p(6000);
    QCOMPARE(window->out_p.load(), kOut);
    QVERIFY2(wait_until([&] { return testkit::time_within(*window, 5900, 6600); }, 3000),
             qPrintable(QStringLiteral("player at %1").arg(now(*window))));
    // Every cycle finds playback past the out mark and sends it back to 6000, so it never
    // plays on.
    const std::vector<qint64> read = sample(*window, 2500);
    const std::vector<qint64> times = playback_times(read, 6000, kOut);
    QVERIFY2(*std::max_element(times.begin(), times.end()) <= 6000 + kOvershootBound,
             qPrintable(describe(read)));
    QVERIFY2(*std::min_element(times.begin(), times.end()) >= 5900, qPrintable(describe(read)));
    QVERIFY(window->watcher_count() >= 1);
}

// A click on a clip of a paused video resumes it, and the watcher it starts waits until the
// player reports the playback, however long a busy machine makes that take: every try loops.
// The player's threads share the busy core, the watchers do not: each watcher looks at the
// player before the player can report playing.
void TestLoop::clicks_on_a_paused_video_loop_on_a_busy_core() {
    testkit::BusyCore busy;
    if (QTest::currentTestFailed())
        return;
    constexpr qint64 out_mark = kIn + 1000;
    testkit::open_through_dialog(*window, {testkit::video()});
    testkit::add_clip(*window, kIn, out_mark);
    testkit::show_tab(*window, 1);
    busy.spare_new_threads();
    if (QTest::currentTestFailed())
        return;
    for (int attempt = 1; attempt <= 8; ++attempt) {
        if (window->mPlayer->get_state() == 1)
            QTest::mouseClick(window->btn_play, Qt::LeftButton);
        QVERIFY(wait_until([&] { return window->mPlayer->get_state() == 0; }, 10000));
        QVERIFY(wait_until([&] { return window->watcher_count() == 0; }, 5000));
        testkit::click_row(window->ilistwidget, 0);
        QCOMPARE(window->btn_play->text(), QStringLiteral("暂停"));
        QVERIFY2(wait_for_return(*window, kIn, 10000),
                 qPrintable(QStringLiteral("try %1: no jump back to the in mark, player at %2")
                                .arg(attempt)
                                .arg(now(*window))));
        QVERIFY(testkit::time_within(*window, kIn - 100, out_mark + kOvershootBound));
    }
}

void TestLoop::pause_ends_watchers_and_resume_plays_on() {
    start_looping();
    if (QTest::currentTestFailed())
        return;
    QTest::mouseClick(window->btn_play, Qt::LeftButton);
    QVERIFY(wait_until([&] { return window->mPlayer->get_state() == 0; }, 5000));
    // Once the player reads paused, every watcher ends at its next check; 500 ms leaves
    // room for a loaded machine and the sanitizers.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(wait_until([&] { return window->watcher_count() == 0; }, 2000));
    QVERIFY2(timer.elapsed() <= 500, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(window->loop);

    QTest::mouseClick(window->btn_play, Qt::LeftButton);
    QCOMPARE(window->btn_play->text(), QStringLiteral("暂停"));
    QVERIFY2(wait_until([&] { return now(*window) > kOut + 1000; }, 8000),
             qPrintable(QStringLiteral("player at %1").arg(now(*window))));
    QCOMPARE(window->watcher_count(), 0);
}

void TestLoop::removing_or_clearing_rows_keeps_looping() {
    start_looping();
    if (QTest::currentTestFailed())
        return;
    QListWidget* list = window->ilistwidget;
    testkit::when_menu_opens(
        [](QMenu* menu) { testkit::choose_menu_entry(menu, QStringLiteral("删除当前文件")); });
    testkit::right_click(list, list->visualItemRect(list->item(0)).center());
    QCOMPARE(list->count(), 1);
    QCOMPARE(window->itemlist.size(), 1);
    QVERIFY(window->loop);
    QVERIFY2(wait_for_return(*window, kIn, 5000), "no jump back after the row was removed");

    const QPoint empty(list->viewport()->width() / 2, list->viewport()->height() - 5);
    QVERIFY(!list->itemAt(empty));
    testkit::when_menu_opens(
        [](QMenu* menu) { testkit::choose_menu_entry(menu, QStringLiteral("清空")); });
    testkit::right_click(list, empty);
    QCOMPARE(list->count(), 0);
    QVERIFY(window->itemlist.isEmpty());
    QVERIFY(window->loop);
    QVERIFY2(wait_for_return(*window, kIn, 5000), "no jump back after the list was cleared");
    QVERIFY(window->watcher_count() >= 1);
}

void TestLoop::rapid_clicks_leave_no_threads_behind() {
    start_looping();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(wait_until([&] { return window->watcher_count() == 1; }, 2000));
    const QSet<qint64> before = thread_ids();
    for (int i = 0; i < 200; ++i)
        testkit::click_row(window->ilistwidget, i % 2);
    // Every click on a playing video adds a watcher, and the earlier ones keep polling while
    // the player reports playing; the seeks of so many can make it report otherwise for a
    // moment, which ends those that see it. Watchers only end from here on, so every one
    // still counted after the threads were listed was a thread of its own then, and all but
    // the first started during the clicks. The player's own threads come and go meanwhile and
    // are left out: only threads that the clicks started count.
    const int counted_before = window->watcher_count();
    const QSet<qint64> started = thread_ids() - before;
    const int watchers = window->watcher_count();
    QVERIFY2(watchers >= 1 && counted_before <= 201,
             qPrintable(QStringLiteral("%1, then %2 watchers").arg(counted_before).arg(watchers)));
    QVERIFY2(started.size() >= watchers - 1,
             qPrintable(QStringLiteral("%1 threads started with %2 watchers running")
                            .arg(started.size())
                            .arg(watchers)));
    QCOMPARE(window->in_p.load(), qint64(5000));
    QVERIFY2(wait_until([&] { return testkit::time_within(*window, 4900, 7450); }, 5000),
             qPrintable(QStringLiteral("player at %1").arg(now(*window))));

    // A click on a source row clears the loop flag: every watcher ends at its next check,
    // and their threads are gone. (A pause would do too, but libVLC may drop a pause request
    // queued behind the seeks of two hundred watchers.)
    QTabBar* bar = window->tabWidget->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(0).center());
    testkit::click_row(window->vlistwidget, 0);
    QVERIFY(!window->loop);
    QVERIFY(wait_until([&] { return window->watcher_count() == 0; }, 2000));
    // Of the threads the clicks started, at most those that were no watcher live on.
    const int others = started.size() - (watchers - 1);
    QVERIFY2(wait_until([&] { return (started & thread_ids()).size() <= others; }, 5000),
             qPrintable(QStringLiteral("%1 of the %2 threads started by the clicks still run; "
                                       "%3 watchers ran then")
                            .arg((started & thread_ids()).size())
                            .arg(started.size())
                            .arg(watchers)));

    // One more click on a clip of the playing video: one watcher runs, and the finished ones
    // do not count.
    QVERIFY(wait_until([&] { return window->mPlayer->get_state() == 1; }, 10000));
    testkit::show_tab(*window, 1);
    testkit::click_row(window->ilistwidget, 0);
    QCOMPARE(window->watcher_count(), 1);
    QVERIFY(wait_until([&] { return testkit::time_within(*window, kIn - 100, kOut); }, 5000));
    QCOMPARE(window->watcher_count(), 1);
}

void TestLoop::finished_threads_are_reaped_on_start() {
    std::atomic<int> ran{0};
    std::atomic<bool> release{false};
    JoinableThreads threads;
    // Lets the held thread finish before the list joins it, also when a check fails.
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } release_on_exit{release};

    for (int i = 0; i < 200; ++i)
        threads.start([&ran] { ++ran; });
    QVERIFY(wait_until([&] { return threads.running() == 0; }, 10000));
    QCOMPARE(ran.load(), 200);
    QVERIFY(threads.held() >= 1);

    // Starting a thread joins every finished one first.
    threads.start([&release] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    QCOMPARE(threads.held(), 1);
    QCOMPARE(threads.running(), 1);
    // Reaping never waits for a running thread.
    threads.reap();
    QCOMPARE(threads.held(), 1);
    release = true;
    QVERIFY(wait_until([&] { return threads.running() == 0; }, 5000));
    threads.reap();
    QCOMPARE(threads.held(), 0);
}

void TestLoop::closing_ends_the_watchers() {
    start_looping();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(window->watcher_count() >= 1);
    QVERIFY(window->close());
    QVERIFY(!window->loop);
    // From the close on: on Windows the close itself waits while libVLC's video window ends.
    QElapsedTimer timer;
    timer.start();
    // One 100 ms poll; 500 ms leaves room for a loaded machine and the sanitizers.
    QVERIFY(wait_until([&] { return window->watcher_count() == 0; }, 2000));
    QVERIFY2(timer.elapsed() <= 500, qPrintable(QString::number(timer.elapsed())));
}

QTEST_MAIN(TestLoop)
#include "tst_loop.moc"

// Player against the real libVLC: state code, time, pause toggle, restarting, resuming, the
// time-changed notification, and the picture in the window's video surface.
#include "testkit.h"

#include <QScreen>

#include <atomic>

using namespace testkit;

namespace {

// A shown native widget the player draws into, so no window of libVLC's own pops up.
struct Surface {
    QWidget widget;
    Surface() {
        widget.resize(320, 240);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
    }
    Player::WindowHandle handle() { return Player::window_handle(widget.winId()); }
};

bool playing_past(Player& player, qint64 ms, int timeout_ms = 15000) {
    return wait_until([&] { return player.get_state() == 1 && player.get_time() > ms; },
                      timeout_ms);
}

void time_changed(const libvlc_event_t*, void* counter) {
    static_cast<std::atomic<int>*>(counter)->fetch_add(1);
}

// Pixels of the colours testsrc2 paints: strongly saturated, far from the near-black surface.
int coloured_pixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            if (c.saturation() > 120 && c.value() > 80)
                ++count;
        }
    return count;
}

// Distinct hues among those pixels, in 30 degree buckets.
int hue_buckets(const QImage& image) {
    QSet<int> buckets;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            if (c.saturation() > 120 && c.value() > 80)
                buckets.insert(c.hue() / 30);
        }
    return buckets.size();
}

} // namespace

class TestPlayer : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        video = testkit::video({});
        QVERIFY(!video.isEmpty());
        short_video = testkit::video({2, 160, 120, 25, false});
        QVERIFY(!short_video.isEmpty());
    }

    void nothing_loaded() {
        Player player;
        QCOMPARE(player.get_state(), -1);
        QCOMPARE(player.get_time(), int64_t(-1));
        QCOMPARE(player.get_length(), int64_t(-1));
        // Without a media there is nothing to start.
        QCOMPARE(player.play(), -1);
        QCOMPARE(player.get_state(), -1);
    }

    void plays_and_time_advances() {
        Surface surface;
        Player player;
        player.set_window(surface.handle());
        QCOMPARE(player.play(video), 0);
        QVERIFY(wait_until([&] { return player.get_state() == 1; }, 10000));
        QVERIFY(wait_until([&] { return player.get_length() > 0; }, 10000));
        QVERIFY2(qAbs(player.get_length() - 10000) <= 200,
                 qPrintable(QString::number(player.get_length())));
        QVERIFY(playing_past(player, 0));
        const qint64 first = player.get_time();
        QVERIFY(playing_past(player, first + 600));
        QVERIFY(player.get_time() < player.get_length());
    }

    void pause_toggles() {
        Surface surface;
        Player player;
        player.set_window(surface.handle());
        player.play(video);
        QVERIFY(playing_past(player, 500));

        player.pause();
        QVERIFY(wait_until([&] { return player.get_state() == 0; }));
        const qint64 held = player.get_time();
        // Held still, give or take the one report that may have been on its way.
        QTest::qWait(1000);
        QCOMPARE(player.get_state(), 0);
        QVERIFY2(qAbs(player.get_time() - held) <= 250,
                 qPrintable(QStringLiteral("%1 -> %2").arg(held).arg(player.get_time())));

        // Pause on a paused player resumes it.
        player.pause();
        QVERIFY(wait_until([&] { return player.get_state() == 1; }));
        QVERIFY(playing_past(player, held + 400));
    }

    void play_with_loaded_path_restarts() {
        Surface surface;
        Player player;
        player.set_window(surface.handle());
        player.play(video);
        QVERIFY(playing_past(player, 2500));
        player.play(video);
        QVERIFY(wait_until(
            [&] {
                const qint64 t = player.get_time();
                return player.get_state() == 1 && t >= 0 && t < 1500;
            },
            10000));
        QVERIFY(playing_past(player, 300));
    }

    void play_without_path_resumes_current() {
        Surface surface;
        Player player;
        player.set_window(surface.handle());
        player.play(short_video);
        QVERIFY(wait_until([&] { return player.get_state() == 1; }, 10000));
        // A second file replaces the first and is the one that resumes.
        player.play(video);
        QVERIFY(playing_past(player, 2000));
        player.pause();
        QVERIFY(wait_until([&] { return player.get_state() == 0; }));
        const qint64 held = player.get_time();

        QCOMPARE(player.play(QString()), 0);
        QVERIFY(wait_until([&] { return player.get_state() == 1; }));
        QVERIFY(playing_past(player, held + 300));
        QVERIFY(player.get_time() >= held);
        QVERIFY2(qAbs(player.get_length() - 10000) <= 200,
                 qPrintable(QString::number(player.get_length())));
    }

    void resume() {
        Surface surface;
        Player player;
        player.set_window(surface.handle());
        player.play(video);
        QVERIFY(playing_past(player, 300));
        player.resume();
        const qint64 at = player.get_time();
        QVERIFY(playing_past(player, at + 500));
        QCOMPARE(player.get_state(), 1);

        player.pause();
        QVERIFY(wait_until([&] { return player.get_state() == 0; }));
        player.resume();
        QVERIFY(wait_until([&] { return player.get_state() == 1; }));
    }

    // A seek made as playback starts: for a moment, longer on a busy machine, libVLC reports
    // the target, then 0 (under wine the few milliseconds played before the seek took hold),
    // then times from the target on (the first a frame before it, at most). The 0 is a
    // reading, not playback: playback that restarted at the beginning would show the times in
    // between.
    void seek_soon_after_start() {
        testkit::BusyCore busy;
        if (QTest::currentTestFailed())
            return;
        int zeros = 0;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            Surface surface;
            Player player;
            player.set_window(surface.handle());
            player.play(video);
            QVERIFY(wait_until([&] { return player.get_state() == 1; }, 10000));
            player.set_time(2000);
            QList<qint64> read;
            const bool reached = wait_until(
                [&] {
                    const qint64 t = player.get_time();
                    if (read.isEmpty() || read.last() != t)
                        read << t;
                    return t > 2300;
                },
                15000);
            QStringList shown;
            for (qint64 t : read)
                shown << QString::number(t);
            QVERIFY2(reached, qPrintable(shown.join(QLatin1Char(' '))));
            for (qint64 t : read) {
                QVERIFY2(t <= 100 || t >= 1900, qPrintable(shown.join(QLatin1Char(' '))));
                zeros += t <= 100;
            }
        }
        qInfo("runs of 0 (or the time before the seek) read during the seeks: %d", zeros);
    }

    void ended_and_stopped_are_minus_one() {
        Surface surface;
        Player player;
        player.set_window(surface.handle());
        player.play(short_video);
        QVERIFY(wait_until([&] { return player.get_state() == 1; }, 10000));
        QVERIFY(wait_until([&] { return player.get_state() == -1; }, 15000));
        // After the end, play without a path starts nothing.
        player.play();
        QTest::qWait(500);
        QVERIFY(player.get_state() != 1);

        player.play(video);
        QVERIFY(wait_until([&] { return player.get_state() == 1; }, 10000));
        player.stop();
        QCOMPARE(player.get_state(), -1);
    }

    void time_changed_notification() {
        Surface surface;
        Player player;
        player.set_window(surface.handle());
        std::atomic<int> count{0};
        player.add_callback(EventType::MediaPlayerTimeChanged, &time_changed, &count);
        player.play(video);
        QVERIFY(wait_until([&] { return count >= 3; }, 15000));
        player.remove_callback(EventType::MediaPlayerTimeChanged, &time_changed, &count);
        // One notification may already be on its way when the callback is removed.
        QTest::qWait(300);
        const int after = count;
        QVERIFY(playing_past(player, player.get_time() + 700));
        QCOMPARE(count.load(), after);
        player.stop();
    }

    // The picture shows up inside the window's video surface, not in a window of its own.
    void video_drawn_in_widget_screen() {
        WorkDir dir;
        auto window = make_window();
        const QImage before =
            QGuiApplication::primaryScreen()->grabWindow(window->widget_screen->winId()).toImage();
        QVERIFY(!before.isNull());
        QCOMPARE(coloured_pixels(before), 0);

        open_through_dialog(*window, {video});
        QImage image;
        const bool shown = wait_until(
            [&] {
                image = QGuiApplication::primaryScreen()
                            ->grabWindow(window->widget_screen->winId())
                            .toImage();
                return coloured_pixels(image) > image.width() * image.height() / 4 / 10 &&
                       hue_buckets(image) >= 4;
            },
            15000);
        if (!shown)
            image.save(QDir::temp().filePath(QStringLiteral("tst_player-screen.png")));
        QVERIFY2(shown, "the test pattern does not show in widget_screen");
        // The whole surface is grabbed, at its own size.
        QCOMPARE(image.size(), window->widget_screen->size() * window->devicePixelRatioF());
        // The rest of the window keeps its own look: the pattern is not drawn over the tabs.
        const QImage tabs =
            QGuiApplication::primaryScreen()
                ->grabWindow(window->winId(), window->tabWidget->x(), window->tabWidget->y(),
                             window->tabWidget->width(), window->tabWidget->height())
                .toImage();
        QVERIFY(coloured_pixels(tabs) < tabs.width() * tabs.height() / 4 / 100);
    }

  private:
    QString video;
    QString short_video;
};

QTEST_MAIN(TestPlayer)
#include "tst_player.moc"

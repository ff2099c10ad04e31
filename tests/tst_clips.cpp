// The in and out marks, the clip list and its context menu, and choosing a clip, against the
// real player.
#include "testkit.h"

#include <QTabBar>

using testkit::wait_until;

namespace {

// Pauses through the play button and waits for the paused state.
void pause(MainWindow& window) {
    QTest::mouseClick(window.btn_play, Qt::LeftButton);
    QVERIFY(wait_until([&] { return window.mPlayer->get_state() == 0; }, 10000));
    QCOMPARE(window.btn_play->text(), QStringLiteral("播放"));
}

} // namespace

class TestClips : public QObject {
    Q_OBJECT

  private slots:
    void marks_take_the_player_time_data();
    void marks_take_the_player_time();
    void marks_with_nothing_loaded();
    void add_item_data();
    void add_item();
    void choose_clip_data();
    void choose_clip();
    void context_menu_removes_and_clears();
    void loop_seeks_outside_the_clip_data();
    void loop_seeks_outside_the_clip();
};

void TestClips::marks_take_the_player_time_data() {
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<bool>("sets_in");
    QTest::newRow("button in") << "btn_set_in" << true;
    QTest::newRow("button out") << "btn_set_out" << false;
    QTest::newRow("key i") << "i" << true;
    QTest::newRow("key I") << "I" << true;
    QTest::newRow("key o") << "o" << false;
    QTest::newRow("key O") << "O" << false;
}

void TestClips::marks_take_the_player_time() {
    QFETCH(QString, trigger);
    QFETCH(bool, sets_in);
    testkit::WorkDir dir;
    auto window = testkit::make_window();
    testkit::open_through_dialog(*window, {testkit::video()});
    pause(*window);
    if (QTest::currentTestFailed())
        return;
    // Paused at a time well away from 0, so the mark can only come from the player.
    window->mPlayer->set_time(6000);
    QVERIFY(wait_until([&] { return testkit::time_within(*window, 5700, 6300); }, 10000));
    const qint64 now = window->mPlayer->get_time();

    if (trigger == QLatin1String("btn_set_in"))
        QTest::mouseClick(window->btn_set_in, Qt::LeftButton);
    else if (trigger == QLatin1String("btn_set_out"))
        QTest::mouseClick(window->btn_set_out, Qt::LeftButton);
    else if (trigger == QLatin1String("i") || trigger == QLatin1String("o"))
        QTest::keyClick(window.get(), trigger == QLatin1String("i") ? Qt::Key_I : Qt::Key_O);
    else
        QTest::keyClick(window.get(), trigger == QLatin1String("I") ? Qt::Key_I : Qt::Key_O,
                        Qt::ShiftModifier);

    QCOMPARE(window->mPlayer->get_time(), now);
    const qint64 mark = sets_in ? window->in_p.load() : window->out_p.load();
    const qint64 other = sets_in ? window->out_p.load() : window->in_p.load();
    QCOMPARE(mark, now);
    QCOMPARE(other, qint64(0));
    QLabel* label = sets_in ? window->label_in_p : window->label_out_p;
    QLabel* other_label = sets_in ? window->label_out_p : window->label_in_p;
    QCOMPARE(label->text(), MainWindow::time2hms(now));
    QCOMPARE(other_label->text(), QStringLiteral("00:00:00.000"));
}

void TestClips::marks_with_nothing_loaded() {
    testkit::WorkDir dir;
    auto window = testkit::make_window();
    // Both marks start at 0: nothing to add.
    QTest::mouseClick(window->btn_add_item, Qt::LeftButton);
    QCOMPARE(window->ilistwidget->count(), 0);
    // The keys act only while a video is playing or paused.
    QTest::keyClick(window.get(), Qt::Key_I);
    QTest::keyClick(window.get(), Qt::Key_O);
    QCOMPARE(window->in_p.load(), qint64(0));
    QCOMPARE(window->out_p.load(), qint64(0));
    // The buttons work in every state and take the player's time, -1 with nothing loaded.
    QTest::mouseClick(window->btn_set_in, Qt::LeftButton);
    QTest::mouseClick(window->btn_set_out, Qt::LeftButton);
    QCOMPARE(window->in_p.load(), qint64(-1));
    QCOMPARE(window->out_p.load(), qint64(-1));
    QCOMPARE(window->label_in_p->text(), QStringLiteral("-1:59:59.999"));
    QCOMPARE(window->label_out_p->text(), QStringLiteral("-1:59:59.999"));
    QTest::mouseClick(window->btn_add_item, Qt::LeftButton);
    QCOMPARE(window->ilistwidget->count(), 0);
    QVERIFY(window->itemlist.isEmpty());
}

void TestClips::add_item_data() {
    QTest::addColumn<QString>("play_file");
    QTest::addColumn<qint64>("in_mark");
    QTest::addColumn<qint64>("out_mark");
    QTest::addColumn<bool>("added");
    QTest::addColumn<qint64>("clip_in");
    QTest::addColumn<qint64>("clip_out");
    QTest::addColumn<QString>("row");

    QTest::newRow("out mark first") << "D:/v/clip.mkv" << qint64(10000) << qint64(5000) << true
                                    << qint64(5000) << qint64(10000) << "clip-10000-5000.mkv";
    QTest::newRow("in order") << "D:/v/clip.mkv" << qint64(5000) << qint64(10000) << true
                              << qint64(5000) << qint64(10000) << "clip-5000-10000.mkv";
    QTest::newRow("equal") << "/v/clip.mkv" << qint64(3000) << qint64(3000) << false << qint64(0)
                           << qint64(0) << "";
    QTest::newRow("negative") << "/v/a.mp4" << qint64(2000) << qint64(-1) << true << qint64(-1)
                              << qint64(2000) << "a-2000--1.mp4";
    QTest::newRow("empty play_file")
        << "" << qint64(-1) << qint64(0) << true << qint64(-1) << qint64(0) << "--1-0";
    QTest::newRow("several dots") << "/home/u/holiday.trip.mkv" << qint64(1000) << qint64(2500)
                                  << true << qint64(1000) << qint64(2500)
                                  << "holiday.trip-1000-2500.mkv";
    QTest::newRow("starts at 0") << "/v/b.avi" << qint64(1500) << qint64(0) << true << qint64(0)
                                 << qint64(1500) << "b-1500-0.avi";
}

void TestClips::add_item() {
    QFETCH(QString, play_file);
    QFETCH(qint64, in_mark);
    QFETCH(qint64, out_mark);
    QFETCH(bool, added);
    QFETCH(qint64, clip_in);
    QFETCH(qint64, clip_out);
    QFETCH(QString, row);
    testkit::WorkDir dir;
    auto window = testkit::make_window();
    window->play_file = play_file;
    // A clip already in the list: the new one goes after it.
    testkit::add_clip(*window, 100, 200);
    QCOMPARE(window->ilistwidget->count(), 1);

    testkit::add_clip(*window, in_mark, out_mark);

    const int expected = added ? 2 : 1;
    QCOMPARE(window->ilistwidget->count(), expected);
    QCOMPARE(window->itemlist.size(), expected);
    if (added) {
        QCOMPARE(window->ilistwidget->item(1)->text(), row);
        const ClipItem& clip = window->itemlist.at(1);
        QCOMPARE(clip.in_p, clip_in);
        QCOMPARE(clip.out_p, clip_out);
        QCOMPARE(clip.file, play_file);
    }
    // Adding leaves the marks, their labels, looping and the player alone.
    QCOMPARE(window->in_p.load(), in_mark);
    QCOMPARE(window->out_p.load(), out_mark);
    QCOMPARE(window->label_in_p->text(), MainWindow::time2hms(in_mark));
    QCOMPARE(window->label_out_p->text(), MainWindow::time2hms(out_mark));
    QVERIFY(!window->loop);
    QCOMPARE(window->mPlayer->get_state(), -1);
}

void TestClips::choose_clip_data() {
    // The clip's video is another one than the player's.
    QTest::addColumn<bool>("another");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<qint64>("clip_in");
    QTest::addColumn<qint64>("clip_out");
    QTest::addColumn<QString>("button");
    // How far past the in mark the player may be once it plays the clip; -1: not looked at.
    QTest::addColumn<qint64>("slack");
    QTest::newRow("playing, inside the video")
        << false << false << qint64(2000) << qint64(4000) << "暂停" << qint64(600);
    // A given 0 is a time: the in mark becomes 0, not the player's time.
    QTest::newRow("playing, from the start")
        << false << false << qint64(0) << qint64(1500) << "暂停" << qint64(600);
    // Resumed: the button shows "暂停" again.
    QTest::newRow("paused") << false << true << qint64(2000) << qint64(4000) << "暂停"
                            << qint64(2500);
    // Given to the player without the toggle: the button keeps "播放".
    QTest::newRow("another video, paused")
        << true << true << qint64(1000) << qint64(3000) << "播放" << qint64(-1);
}

void TestClips::choose_clip() {
    QFETCH(bool, another);
    QFETCH(bool, paused);
    QFETCH(qint64, clip_in);
    QFETCH(qint64, clip_out);
    QFETCH(QString, button);
    QFETCH(qint64, slack);
    testkit::WorkDir dir;
    testkit::VideoSpec short_spec;
    short_spec.seconds = 6;
    const QString long_video = testkit::video();
    const QString short_video = testkit::video(short_spec);
    auto window = testkit::make_window();
    auto length_near = [&](qint64 ms) {
        const qint64 length = window->mPlayer->get_length();
        return window->mPlayer->get_state() == 1 && length > ms - 500 && length < ms + 500;
    };

    if (another) {
        // A clip of the short video, then back to the long one.
        testkit::open_through_dialog(*window, {long_video, short_video});
        QCOMPARE(window->play_file, long_video);
        testkit::click_row(window->vlistwidget, 1);
        QVERIFY(wait_until([&] { return length_near(6000); }, 10000));
        testkit::add_clip(*window, clip_in, clip_out);
        testkit::click_row(window->vlistwidget, 0);
        QVERIFY(wait_until([&] { return length_near(10000); }, 10000));
    } else {
        testkit::open_through_dialog(*window, {long_video});
        testkit::add_clip(*window, clip_in, clip_out);
        window->mPlayer->set_time(6000);
        QVERIFY(wait_until([&] { return testkit::time_within(*window, 6000, 9000); }, 10000));
        QCOMPARE(window->mPlayer->get_state(), 1);
    }
    // Marks elsewhere, so that only the click can give them the clip's bounds.
    window->set_in_p(7000);
    window->set_out_p(8000);
    if (paused)
        pause(*window);
    if (QTest::currentTestFailed())
        return;

    testkit::show_tab(*window, 1);
    if (QTest::currentTestFailed())
        return;
    testkit::click_row(window->ilistwidget, 0);

    QCOMPARE(window->play_file, another ? short_video : long_video);
    QCOMPARE(window->in_p.load(), clip_in);
    QCOMPARE(window->out_p.load(), clip_out);
    QCOMPARE(window->label_in_p->text(), MainWindow::time2hms(clip_in));
    QCOMPARE(window->label_out_p->text(), MainWindow::time2hms(clip_out));
    QVERIFY(window->loop);
    QCOMPARE(window->btn_play->text(), button);
    QVERIFY2(wait_until([&] { return length_near(another ? 6000 : 10000); }, 10000),
             "the player does not play the clip's video");
    if (slack >= 0)
        QVERIFY2(wait_until([&] { return testkit::time_within(*window, clip_in, clip_in + slack); },
                            5000),
                 qPrintable(QStringLiteral("player at %1").arg(window->mPlayer->get_time())));
    if (!paused) {
        QCOMPARE(window->mPlayer->get_state(), 1);
        QVERIFY(window->watcher_count() >= 1);
    }
}

void TestClips::context_menu_removes_and_clears() {
    testkit::WorkDir dir;
    auto window = testkit::make_window();
    window->play_file = QStringLiteral("/v/clip.mkv");
    testkit::add_clip(*window, 1000, 2000);
    testkit::add_clip(*window, 3000, 4000);
    testkit::add_clip(*window, 6000, 5000);
    window->set_in_p(7000);
    window->set_out_p(9000);
    testkit::show_tab(*window, 1);
    if (QTest::currentTestFailed())
        return;
    const QStringList all = testkit::row_texts(window->ilistwidget);
    QCOMPARE(all, (QStringList{"clip-1000-2000.mkv", "clip-3000-4000.mkv", "clip-6000-5000.mkv"}));
    // Another row is current before the right-click; the right-click makes its own row current.
    window->ilistwidget->setCurrentRow(2);

    auto untouched = [&] {
        QCOMPARE(window->in_p.load(), qint64(7000));
        QCOMPARE(window->out_p.load(), qint64(9000));
        QCOMPARE(window->label_in_p->text(), QStringLiteral("00:00:07.000"));
        QCOMPARE(window->label_out_p->text(), QStringLiteral("00:00:09.000"));
        QVERIFY(!window->loop);
        QCOMPARE(window->mPlayer->get_state(), -1);
        QCOMPARE(window->play_file, QStringLiteral("/v/clip.mkv"));
        QCOMPARE(window->watcher_count(), 0);
    };

    QStringList entries;
    testkit::when_menu_opens([&](QMenu* menu) {
        entries = testkit::menu_texts(menu);
        testkit::choose_menu_entry(menu, QStringLiteral("删除当前文件"));
    });
    QListWidgetItem* middle = window->ilistwidget->item(1);
    testkit::right_click(window->ilistwidget, window->ilistwidget->visualItemRect(middle).center());
    QCOMPARE(entries, QStringList{"删除当前文件"});
    QCOMPARE(testkit::row_texts(window->ilistwidget),
             (QStringList{"clip-1000-2000.mkv", "clip-6000-5000.mkv"}));
    QCOMPARE(window->itemlist.size(), 2);
    QCOMPARE(window->itemlist.at(0).in_p, qint64(1000));
    QCOMPARE(window->itemlist.at(1).in_p, qint64(5000));
    QCOMPARE(window->itemlist.at(1).out_p, qint64(6000));
    untouched();
    if (QTest::currentTestFailed())
        return;

    QWidget* viewport = window->ilistwidget->viewport();
    const QPoint empty(viewport->width() / 2, viewport->height() - 5);
    QVERIFY(!window->ilistwidget->itemAt(empty));

    // "输出目录" opens the folder dialog; cancelling it changes nothing.
    bool dialog_seen = false;
    entries.clear();
    testkit::when_menu_opens([&](QMenu* menu) {
        entries = testkit::menu_texts(menu);
        testkit::when_file_dialog_opens([&](QFileDialog* dialog) {
            dialog_seen = dialog->windowTitle() == QStringLiteral("打开文件夹");
            testkit::cancel_dialog(dialog);
        });
        testkit::choose_menu_entry(menu, QStringLiteral("输出目录"));
    });
    testkit::right_click(window->ilistwidget, empty);
    QCOMPARE(entries, (QStringList{"输出目录", "清空"}));
    QVERIFY(dialog_seen);
    QVERIFY(window->savepath.isEmpty());
    QCOMPARE(window->ilistwidget->count(), 2);
    QCOMPARE(window->itemlist.size(), 2);
    untouched();
    if (QTest::currentTestFailed())
        return;

    testkit::when_menu_opens(
        [&](QMenu* menu) { testkit::choose_menu_entry(menu, QStringLiteral("清空")); });
    testkit::right_click(window->ilistwidget, empty);
    QCOMPARE(window->ilistwidget->count(), 0);
    QVERIFY(window->itemlist.isEmpty());
    untouched();
    if (QTest::currentTestFailed())
        return;
}

// What the loop watcher does with a time read from the player, to the millisecond: the player
// steps 250-500 ms at a time, too coarse to show the 100 ms around the marks.
void TestClips::loop_seeks_outside_the_clip_data() {
    QTest::addColumn<qint64>("time");
    QTest::addColumn<qint64>("in_mark");
    QTest::addColumn<qint64>("out_mark");
    QTest::addColumn<bool>("seeks");
    auto row = [](const char* name, qint64 time, qint64 in_mark, qint64 out_mark, bool seeks) {
        QTest::newRow(name) << time << in_mark << out_mark << seeks;
    };
    row("in-101", 1899, 2000, 4000, true);
    row("in-100", 1900, 2000, 4000, false);
    row("in", 2000, 2000, 4000, false);
    row("inside", 3000, 2000, 4000, false);
    row("out", 4000, 2000, 4000, false);
    row("out+100", 4100, 2000, 4000, false);
    row("out+101", 4101, 2000, 4000, true);
    // libVLC reads -1 with nothing loaded, and 0 for a moment while it seeks.
    row("in 0, nothing loaded", -1, 0, 1000, false);
    row("in 0, at 0", 0, 0, 1000, false);
    row("in 0, -100", -100, 0, 1000, false);
    row("in 0, -101", -101, 0, 1000, true);
    row("in 1000, at 0", 0, 1000, 3000, true);
    row("in 100, at 0", 0, 100, 3000, false);
    row("in 101, at 0", 0, 101, 3000, true);
    // An in mark after the out mark: every reading is outside, playback stays pinned there.
    row("in after out, at the in mark", 6000, 6000, 4000, true);
    row("in after out, at the out mark", 4000, 6000, 4000, true);
}

void TestClips::loop_seeks_outside_the_clip() {
    QFETCH(qint64, time);
    QFETCH(qint64, in_mark);
    QFETCH(qint64, out_mark);
    QFETCH(bool, seeks);
    QCOMPARE(loop_needs_seek(time, in_mark, out_mark), seeks);
}

QTEST_MAIN(TestClips)
#include "tst_clips.moc"

// Long videos and long lists: a ten-hour video is seeked and cut near its end, a list of a
// thousand clips works row by row, and a batch of a hundred clips writes every file.
#include "testkit.h"

#include <QDir>

using testkit::StatusLog;
using testkit::wait_until;

namespace {

const QString kError = QStringLiteral("ffmpeg 出错啦！");

// A key press on the window, then the wait until the player has moved by about offset_ms.
bool seek_with_key(MainWindow& window, Qt::Key key, qint64 offset_ms) {
    const qint64 before = window.mPlayer->get_time();
    QTest::keyClick(&window, key);
    return wait_until(
        [&] {
            const qint64 moved = window.mPlayer->get_time() - before;
            return std::llabs(moved - offset_ms) <= 1500;
        },
        10000);
}

} // namespace

class TestLong : public QObject {
    Q_OBJECT

  private slots:
    void ten_hour_video();
    void thousand_clips();
    void hundred_clip_batch();
};

void TestLong::ten_hour_video() {
    QElapsedTimer made;
    made.start();
    const QString video = testkit::video({36000, 64, 48, 1, false});
    QVERIFY(!video.isEmpty());
    qInfo("ten-hour video ready after %lld ms", made.elapsed());

    testkit::WorkDir work;
    const QString cuts = work.file(QStringLiteral("cuts"));
    QVERIFY(QDir().mkdir(cuts));
    testkit::write_bytes(QStringLiteral("config.ini"), settings_bytes(QString(), cuts));
    auto window = testkit::make_window();
    StatusLog log(*window);
    testkit::open_through_dialog(*window, {video});
    QVERIFY2(wait_until([&] {
                 return window->label_length->text().startsWith(QStringLiteral("10:00:00"));
             }),
             qPrintable(window->label_length->text()));

    QTest::mouseClick(window->btn_play, Qt::LeftButton);
    QVERIFY(wait_until([&] { return window->mPlayer->get_state() == 0; }, 10000));

    // Near the end by a press on the progress slider, a little before 09:59:00.
    SliderEx* slider = window->slider_progress;
    const int y = slider->height() / 2;
    int x = slider->width() - 1;
    while (x > 0 && slider->pixelPosToRangeValue(QPoint(x, y)) * 0.36 > 35900)
        --x;
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    QVERIFY2(wait_until([&] { return window->mPlayer->get_time() > 35700000; }, 10000),
             qPrintable(QString::number(window->mPlayer->get_time())));

    // Then on with the arrow keys to 09:59:00.
    for (int i = 0; i < 60 && window->mPlayer->get_time() < 35940000; ++i)
        QVERIFY(seek_with_key(*window, Qt::Key_Right, 5000));
    QVERIFY2(window->label_current->text().startsWith(QStringLiteral("09:59:0")),
             qPrintable(window->label_current->text()));
    QTest::mouseClick(window->btn_set_in, Qt::LeftButton);
    QVERIFY2(window->label_in_p->text().startsWith(QStringLiteral("09:59:0")),
             qPrintable(window->label_in_p->text()));
    for (int i = 0; i < 3; ++i)
        QVERIFY(seek_with_key(*window, Qt::Key_Up, 10000));
    QVERIFY(seek_with_key(*window, Qt::Key_Left, -5000));
    QVERIFY2(window->label_current->text().startsWith(QStringLiteral("09:59:2")),
             qPrintable(window->label_current->text()));
    QTest::mouseClick(window->btn_set_out, Qt::LeftButton);
    QTest::mouseClick(window->btn_add_item, Qt::LeftButton);
    QCOMPARE(window->itemlist.size(), 1);
    const ClipItem clip = window->itemlist.first();
    QVERIFY(clip.out_p - clip.in_p > 20000);

    testkit::export_batch(*window, log, 60000);
    QCOMPARE(log.texts.count(kError), 0);
    const QString base = QFileInfo(video).completeBaseName();
    const QString output =
        cuts +
        QStringLiteral("/%1-s%2-e%3.mp4").arg(base).arg(clip.in_p / 1000).arg(clip.out_p / 1000);
    const double duration = testkit::probe_duration(output);
    const double expected = (clip.out_p - clip.in_p) / 1000.0;
    QVERIFY2(std::abs(duration - expected) < 1.5,
             qPrintable(QStringLiteral("%1 s instead of %2 s").arg(duration).arg(expected)));
}

// A list of a thousand clips: every click adds, chooses and removes the right clip. (How
// quickly is measured by bench/bench_list.)
void TestLong::thousand_clips() {
    testkit::WorkDir work;
    auto window = testkit::make_window();
    testkit::open_through_dialog(*window, {testkit::video()});
    testkit::show_tab(*window, 1);
    QListWidget* list = window->ilistwidget;

    for (int i = 0; i < 1000; ++i) {
        window->set_in_p(i * 7);
        window->set_out_p(i * 7 + 2000 + i);
        QTest::mouseClick(window->btn_add_item, Qt::LeftButton);
    }
    QCOMPARE(list->count(), 1000);
    QCOMPARE(window->itemlist.size(), 1000);
    QCOMPARE(window->itemlist.last().out_p, qint64(999 * 7 + 2000 + 999));
    QCOMPARE(
        list->item(999)->text(),
        QStringLiteral("%1-6993-9992.mp4").arg(QFileInfo(testkit::video()).completeBaseName()));

    for (const int row : {0, 999, 500, 250, 750, 1, 998, 333, 666, 100}) {
        list->scrollToItem(list->item(row));
        QCoreApplication::processEvents();
        testkit::click_row(list, row);
        QCOMPARE(window->in_p.load(), window->itemlist.at(row).in_p);
        QCOMPARE(window->out_p.load(), window->itemlist.at(row).out_p);
    }

    for (const int row : {0, 990, 500, 250, 750, 1, 980, 333, 666, 100}) {
        QListWidgetItem* item = list->item(row);
        const QString next = list->item(row + 1)->text();
        const qint64 next_in = window->itemlist.at(row + 1).in_p;
        list->scrollToItem(item);
        QCoreApplication::processEvents();
        const int count = list->count();
        testkit::when_menu_opens(
            [](QMenu* menu) { testkit::choose_menu_entry(menu, QStringLiteral("删除当前文件")); });
        testkit::right_click(list, list->visualItemRect(item).center());
        QCOMPARE(list->count(), count - 1);
        QCOMPARE(window->itemlist.size(), count - 1);
        QCOMPARE(list->item(row)->text(), next);
        QCOMPARE(window->itemlist.at(row).in_p, next_in);
    }
    window->loop = false;
}

void TestLong::hundred_clip_batch() {
    const QString video = testkit::video({101, 64, 48, 5, true});
    testkit::WorkDir work;
    const QString cuts = work.file(QStringLiteral("cuts"));
    QVERIFY(QDir().mkdir(cuts));
    testkit::write_bytes(QStringLiteral("config.ini"), settings_bytes(QString(), cuts));
    auto window = testkit::make_window();
    StatusLog log(*window);
    testkit::open_through_dialog(*window, {video});
    for (int k = 0; k < 100; ++k) {
        window->set_in_p(k * 1000);
        window->set_out_p(k * 1000 + 1000);
        QTest::mouseClick(window->btn_add_item, Qt::LeftButton);
    }
    QCOMPARE(window->itemlist.size(), 100);

    testkit::export_batch(*window, log, 300000);
    QCOMPARE(log.texts.count(kError), 0);
    QVERIFY(log.texts.filter(QStringLiteral("第100段:")).size() > 0);
    const QString base = QFileInfo(video).completeBaseName();
    QStringList expected;
    for (int k = 0; k < 100; ++k)
        expected << QStringLiteral("%1-s%2-e%3.mp4").arg(base).arg(k).arg(k + 1);
    expected.sort();
    QStringList written = QDir(cuts).entryList(QDir::Files);
    written.sort();
    QCOMPARE(written, expected);
    for (const int k : {0, 57, 99}) {
        const double duration = testkit::probe_duration(cuts + QLatin1Char('/') + expected.at(k));
        QVERIFY2(duration > 0.5 && duration < 2.5, qPrintable(QString::number(duration)));
    }
}

QTEST_MAIN(TestLong)
#include "tst_long.moc"

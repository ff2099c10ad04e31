// What the sliders draw over their grooves, read back from a grab of each slider: a tick at
// every keyframe of the video, the marks and the span between them, a band for each clip of
// the video (red once its export failed), and the keyframe a stream copy starts from. And the
// background reading of the keyframes: it ends when the video changes or the window closes,
// and a file with no keyframes to read draws nothing and says nothing.
#include "testkit.h"

#include <QAccessible>
#include <QDir>
#include <QDirIterator>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace testkit;

namespace {

// Where the centre of the slider's handle stands at value, by the style's layout of the slider.
double x_at_value(SliderEx* slider, double value) {
    const QRect groove = slider_part(slider, QStyle::SC_SliderGroove);
    const QRect handle = slider_part(slider, QStyle::SC_SliderHandle);
    const int span = groove.right() - handle.width() + 1 - groove.left();
    return groove.left() +
           (value - slider->minimum()) / double(slider->maximum() - slider->minimum()) * span +
           (handle.width() - 1) / 2.0;
}

// The x of each dark line crossing the row just above the groove (where only ticks are dark),
// away from the handle, in widget coordinates.
QList<double> dark_lines(SliderEx* slider) {
    const QImage image = slider->grab().toImage();
    const double ratio = image.devicePixelRatio();
    const QRect handle = slider_part(slider, QStyle::SC_SliderHandle);
    const int y = int((slider_part(slider, QStyle::SC_SliderGroove).top() - 2) * ratio);
    QList<double> lines;
    int run_start = -1;
    for (int x = 0; x <= image.width(); ++x) {
        const bool dark = x < image.width() && qGray(image.pixel(x, y)) < 110;
        if (dark && run_start < 0)
            run_start = x;
        if (!dark && run_start >= 0) {
            const double centre = (run_start + x - 1) / 2.0 / ratio;
            if (centre < handle.left() - 2 || centre > handle.right() + 2)
                lines << centre;
            run_start = -1;
        }
    }
    return lines;
}

// The ticks the slider should show for keyframe times: at the x of each one's value, outside
// the handle.
QList<double> expected_lines(SliderEx* slider, const QList<qint64>& keyframes, qint64 origin_ms,
                             double values_per_ms) {
    const QRect handle = slider_part(slider, QStyle::SC_SliderHandle);
    QList<double> lines;
    for (const qint64 key : keyframes) {
        const double value = slider->minimum() + (key - origin_ms) * values_per_ms;
        if (value < slider->minimum() || value > slider->maximum())
            continue;
        const double x = x_at_value(slider, value);
        if (x < handle.left() - 4 || x > handle.right() + 4)
            lines << x;
    }
    return lines;
}

// Every expected line has a drawn one within a pixel and a half, and nothing else is drawn.
bool lines_match(const QList<double>& drawn, const QList<double>& expected, QString& why) {
    QList<double> left = drawn;
    for (const double x : expected) {
        const auto near = std::find_if(left.begin(), left.end(),
                                       [x](double d) { return std::abs(d - x) <= 1.5; });
        if (near == left.end()) {
            why = QStringLiteral("no tick at x %1").arg(x);
            return false;
        }
        left.erase(near);
    }
    // A tick beside the handle may be half hidden by it; a line elsewhere is a stray.
    if (!left.isEmpty()) {
        why = QStringLiteral("stray lines at %1").arg(left.first());
        return false;
    }
    return true;
}

QString described(const QList<double>& xs) {
    QStringList parts;
    for (const double x : xs)
        parts << QString::number(x, 'f', 1);
    return parts.join(QLatin1Char(' '));
}

// The time the position label shows, in ms.
qint64 shown_ms(MainWindow& window) {
    return ms_of_time_text(window.label_current->text());
}

// ffprobe processes reading the file now.
int ffprobes_on(const QString& path) {
    int count = 0;
    const QByteArray wanted = QFileInfo(path).absoluteFilePath().toUtf8();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = file.readAll().split('\0');
        if (!args.isEmpty() && args.first().endsWith("ffprobe") && args.contains(wanted))
            ++count;
    }
    return count;
}

// Once the position display shows the video's length, a pause.
void pause(MainWindow& window) {
    QVERIFY(wait_until([&] { return window.length > 0; }, 10000));
    QTest::keyClick(&window, Qt::Key_Space);
    QVERIFY(wait_until([&] { return window.mPlayer->get_state() == 0; }, 10000));
}

// The reading of the video playing has run and ended.
bool reading_done(MainWindow& window) {
    return window.keyframe_scan_threads() == 0 && !window.keyframes_reading() &&
           window.keyframes_read_of() == window.play_file;
}

QList<qint64> known_keys(MainWindow& window) {
    const KeyframeSnapshot known = window.known_keyframes();
    return QList<qint64>(known.keyframes.begin(), known.keyframes.end());
}

// A colour at a point of a grab of the widget.
QColor colour_at(QWidget* widget, QPointF at) {
    const QImage image = widget->grab().toImage();
    const double ratio = image.devicePixelRatio();
    return image.pixelColor(int(at.x() * ratio), int(at.y() * ratio));
}

// 30 minutes of small picture and no sound: its reading takes a while.
VideoSpec half_hour() {
    VideoSpec wanted;
    wanted.seconds = 1800;
    wanted.fps = 2;
    wanted.width = 160;
    wanted.height = 120;
    wanted.audio = false;
    return wanted;
}

} // namespace

class TestSliderMarks : public QObject, testkit::WindowInFolder {
    Q_OBJECT

  private slots:
    void init() { open_window(); }
    void cleanup() { close_window(); }

    // On a video with known keyframes, each tick stands at the x of its keyframe's time: on the
    // progress slider at the whole file's, unless they crowd the groove; on the jog slider at
    // those within 1.5 s either way of the time shown.
    void ticks_at_keyframes_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("keyframe_seconds");
        QTest::addColumn<QString>("container");
        QTest::addColumn<bool>("progress_ticks");
        QTest::newRow("mp4, a keyframe every 10 s") << 60 << 10 << "mp4" << true;
        QTest::newRow("MPEG-TS, every 2 s") << 30 << 2 << "ts" << true;
        QTest::newRow("Matroska, every second for 10 minutes: crowded")
            << 600 << 1 << "mkv" << false;
    }
    void ticks_at_keyframes() {
        QFETCH(int, seconds);
        QFETCH(int, keyframe_seconds);
        QFETCH(QString, container);
        QFETCH(bool, progress_ticks);
        VideoSpec wanted;
        wanted.seconds = seconds;
        wanted.keyframe_seconds = keyframe_seconds;
        wanted.container = container;
        if (seconds > 60) {
            wanted.fps = 10;
            wanted.audio = false;
        }
        const QString path = place_video(dir->file(QStringLiteral("v.") + container), wanted);
        const QList<qint64> keys = keyframe_times(path);
        QVERIFY(keys.size() >= 3);
        open_through_dialog(*window, {path});
        pause(*window);
        QVERIFY(wait_until([&] { return reading_done(*window); }, 60000));
        QVERIFY(wait_until([&] { return known_keys(*window) == keys; }));

        SliderEx* progress = window->slider_progress;
        const QList<double> progress_expected =
            progress_ticks ? expected_lines(progress, keys, 0, 100000.0 / window->length)
                           : QList<double>();
        QString why;
        QVERIFY2(
            wait_until([&] { return lines_match(dark_lines(progress), progress_expected, why); }),
            qPrintable(why + QStringLiteral(": ") + described(dark_lines(progress))));

        // Next to a keyframe: ] lands on the next one, and ten frames back stand 0.4 s before
        // it. The pause may have come before the first keyframe, or on it, and the ten frames
        // need one 0.4 s in at least: ] again until it is one.
        qint64 from = shown_ms(*window);
        do {
            const auto next_key = std::upper_bound(keys.begin(), keys.end(), from);
            QVERIFY(next_key != keys.end());
            QTest::keyClick(window.get(), Qt::Key_BracketRight);
            const bool landed = wait_until(
                [&] {
                    return shown_ms(*window) == *next_key &&
                           std::llabs(window->mPlayer->get_time() - *next_key) <= 1;
                },
                10000);
            QVERIFY2(
                landed,
                qPrintable(QStringLiteral("not on %1 after ] from %2").arg(*next_key).arg(from)));
            from = *next_key;
        } while (from < 400);
        // Each step goes from the time the player has reached: on a busy machine the next key
        // waits for it.
        for (int i = 0; i < 10; ++i) {
            const qint64 before = window->mPlayer->get_time();
            QTest::keyClick(window.get(), Qt::Key_Comma);
            QVERIFY(wait_until([&] { return window->mPlayer->get_time() < before; }, 10000));
        }
        const qint64 now = shown_ms(*window);
        SliderEx* jog = window->slider_trim;
        const QList<double> jog_expected = expected_lines(jog, keys, now - 1500, 1);
        QVERIFY(!jog_expected.isEmpty());
        QVERIFY2(wait_until([&] { return lines_match(dark_lines(jog), jog_expected, why); }),
                 qPrintable(why + QStringLiteral(": ") + described(dark_lines(jog))));

        // Held, the jog slider stands for the time of the press: its ticks stay where they are
        // while the drag moves the player.
        const QPoint middle(int(x_at_value(jog, 0)), jog->height() / 2);
        QTest::mousePress(jog, Qt::LeftButton, Qt::NoModifier, middle);
        drag_to(jog, middle + QPoint(60, 0));
        QVERIFY(wait_until([&] { return shown_ms(*window) > now + 200; }));
        QVERIFY2(lines_match(dark_lines(jog), expected_lines(jog, keys, now - 1500, 1), why),
                 qPrintable(why));
        QTest::mouseRelease(jog, Qt::LeftButton, Qt::NoModifier, middle + QPoint(60, 0));
        const qint64 after = shown_ms(*window);
        QVERIFY2(wait_until([&] {
                     return lines_match(dark_lines(jog), expected_lines(jog, keys, after - 1500, 1),
                                        why);
                 }),
                 qPrintable(why));
    }

    // The marks, the span between them, each clip of the video as a band of its own colour
    // (red once its export failed, gone once it is removed), and the keyframe a stream copy of
    // the marks starts from.
    void marks_and_clips() {
        VideoSpec wanted;
        wanted.seconds = 60;
        wanted.keyframe_seconds = 10;
        const QString path = place_video(dir->file(QStringLiteral("rec.mp4")), wanted);
        open_through_dialog(*window, {path});
        pause(*window);
        QVERIFY(wait_until([&] { return reading_done(*window); }, 60000));
        SliderEx* slider = window->slider_progress;
        const double per_ms = 100000.0 / window->length;
        const double groove_y = slider_part(slider, QStyle::SC_SliderGroove).center().y();
        auto at = [&](qint64 ms, double y) {
            return colour_at(slider, {x_at_value(slider, ms * per_ms), y});
        };
        const QColor bare = at(45000, groove_y);

        add_clip(*window, 5000, 15000);
        add_clip(*window, 52000, 70000);
        window->set_in_p(27583);
        window->set_out_p(35000);
        const QColor first_band = at(12000, groove_y);
        const QColor second_band = at(56000, groove_y);
        QVERIFY2(first_band != bare && second_band != bare && first_band != second_band,
                 qPrintable(first_band.name() + second_band.name() + bare.name()));
        QVERIFY(!(second_band.red() > second_band.green() + 60 &&
                  second_band.red() > second_band.blue() + 60));
        // Between the marks, a green strip under the groove; the in mark a green flag, the out
        // mark a blue one.
        const double under = slider_part(slider, QStyle::SC_SliderGroove).bottom() + 1;
        for (const qint64 ms : {28000, 31000, 34500}) {
            const QColor span = at(ms, under);
            QVERIFY2(span.green() > span.red() + 60 && span.green() > span.blue() + 60,
                     qPrintable(span.name()));
        }
        QCOMPARE(at(36000, under), at(45000, under));
        const QColor in_flag = at(27583, 1);
        QVERIFY2(in_flag.green() > in_flag.red() + 60 && in_flag.green() > in_flag.blue() + 60,
                 qPrintable(in_flag.name()));
        const QColor out_flag = at(35000, 1);
        QVERIFY2(out_flag.blue() > out_flag.red() + 60, qPrintable(out_flag.name()));
        // The copy starts at the keyframe of 20 s: an orange line, over the whole height.
        auto orange = [&](double y, qint64 ms = 20000) {
            const QColor c = at(ms, y);
            return c.red() > 200 && c.green() > 100 && c.green() < 180 && c.blue() < 80;
        };
        QVERIFY(wait_until([&] { return orange(1) && orange(slider->height() - 2); }));
        // The other keyframes keep their plain ticks.
        const double tick_y = slider_part(slider, QStyle::SC_SliderGroove).top() - 2;
        QVERIFY(!orange(tick_y, 40000) && qGray(at(40000, tick_y).rgb()) < 110);

        // With the source gone, both cuts fail, and both bands turn red.
        const QString away = path + QStringLiteral(".away");
        QVERIFY(QFile::rename(path, away));
        StatusLog log(*window);
        export_batch(*window, log, QStringLiteral("完成，第1、2段出错"));
        QVERIFY(QFile::rename(away, path));
        auto red = [&](qint64 ms) {
            const QColor c = at(ms, groove_y);
            return c.red() > c.green() + 60 && c.red() > c.blue() + 60;
        };
        QVERIFY2(wait_until([&] { return red(12000) && red(56000); }),
                 qPrintable(at(12000, groove_y).name() + at(56000, groove_y).name()));

        // A clip removed from the list leaves the slider; an export clears the failure colour.
        export_batch(*window, log);
        QVERIFY(wait_until([&] { return at(12000, groove_y) == first_band; }));
        show_tab(*window, 1);
        QListWidget* list = window->ilistwidget;
        when_menu_opens(
            [](QMenu* menu) { choose_menu_entry(menu, QStringLiteral("删除当前文件")); });
        right_click(list, list->visualItemRect(list->item(0)).center());
        QVERIFY(wait_until([&] { return list->count() == 1; }));
        QVERIFY(wait_until([&] { return at(12000, groove_y) == bare; }));

        // In re-encode mode the cut starts at the in mark itself: no copy start is drawn.
        choose_codec(*window, QStringLiteral("h264"));
        QVERIFY(wait_until([&] { return !orange(1) && !orange(slider->height() - 2); }));
    }

    // A file with no keyframes to read, or none that can be read, draws no tick and tells a
    // screen reader nothing of keyframes; the status stays as it was.
    void nothing_to_read_data() {
        QTest::addColumn<bool>("audio_only");
        QTest::newRow("sound alone") << true;
        QTest::newRow("no ffprobe") << false;
    }
    void nothing_to_read() {
        QFETCH(bool, audio_only);
        QString path;
        if (audio_only) {
            path = dir->file(QStringLiteral("tone.mp4"));
            QProcess ffmpeg;
            ffmpeg.start(real_ffmpeg(),
                         {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=20",
                          "-c:a", "aac", "-y", path});
            QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        } else {
            // A window made where no ffprobe is found.
            close_window();
            QTemporaryDir empty;
            const QByteArray saved = qgetenv("PATH");
            qputenv("PATH", empty.path().toUtf8());
            open_window();
            qputenv("PATH", saved);
            path = place_video(dir->file(QStringLiteral("ten.mp4")));
        }
        open_through_dialog(*window, {path});
        pause(*window);
        QVERIFY(wait_until([&] { return reading_done(*window); }, 30000));
        QVERIFY(window->known_keyframes().keyframes.empty());
        QCOMPARE(dark_lines(window->slider_progress), QList<double>());
        QCOMPARE(dark_lines(window->slider_trim), QList<double>());
        QAccessibleInterface* accessible =
            QAccessible::queryAccessibleInterface(window->slider_progress);
        QCOMPARE(accessible->text(QAccessible::Description),
                 QStringLiteral("点击或拖动，跳到视频的对应时刻 ") + window->label_current->text());
        QCOMPARE(window->label_state->text(), QStringLiteral("当前状态"));
    }

    // A seek to a part of the file not read yet moves the reading there: the keyframes around
    // the new time come before the rest of the file's.
    void far_seek_reads_there_first() {
        const QString path = place_video(dir->file(QStringLiteral("long.mp4")), half_hour());
        open_through_dialog(*window, {path});
        QVERIFY(wait_until([&] { return window->length > 0; }, 10000));
        QVERIFY(wait_until(
            [&] { return window->keyframes_reading() && !known_keys(*window).isEmpty(); }, 30000));
        QVERIFY(!known_keys(*window).contains(1500000));
        SliderEx* slider = window->slider_progress;
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier,
                          QPoint(int(x_at_value(slider, 1500000 * 100000.0 / window->length)),
                                 slider->height() / 2));
        const qint64 target = shown_ms(*window);
        QVERIFY2(std::abs(target - 1500000) < 10000, qPrintable(QString::number(target)));
        int known_then = -1;
        QVERIFY(wait_until(
            [&] {
                const QList<qint64> keys = known_keys(*window);
                if (keys.contains(target / 1000 * 1000))
                    known_then = keys.size();
                return known_then >= 0;
            },
            30000));
        QVERIFY2(known_then < 1800, qPrintable(QString::number(known_then)));
        QVERIFY(wait_until(
            [&] { return reading_done(*window) && known_keys(*window).size() == 1800; }, 30000));
    }

    // The reading of a video's keyframes stops when another video is played, and when the
    // window closes: no ffprobe is left reading it.
    void reading_stops_data() {
        QTest::addColumn<bool>("close");
        QTest::newRow("another video played") << false;
        QTest::newRow("window closed") << true;
    }
    void reading_stops() {
        QFETCH(bool, close);
        const QString long_video = place_video(dir->file(QStringLiteral("long.mp4")), half_hour());
        const QString other = place_video(dir->file(QStringLiteral("short.mp4")));
        open_through_dialog(*window, {long_video, other});
        QVERIFY(wait_until(
            [&] {
                return window->keyframes_reading() && !window->known_keyframes().keyframes.empty();
            },
            30000));
        // Its 1800 keyframes take several reads; the first has come.
        auto read_of_long = [&] { return window->keyframes_known_of(long_video).keyframes.size(); };
        if (close) {
            window->close();
            QVERIFY(wait_until([&] { return window->keyframe_scan_threads() == 0; }));
        } else {
            click_row(window->vlistwidget, 1);
            const QList<qint64> keys = keyframe_times(other);
            QVERIFY(wait_until([&] { return reading_done(*window) && known_keys(*window) == keys; },
                               30000));
        }
        QCOMPARE(ffprobes_on(long_video), 0);
        QVERIFY2(read_of_long() < 1800, qPrintable(QString::number(read_of_long())));
        if (close)
            return;
        // Back to it, the reading goes on from what was read.
        click_row(window->vlistwidget, 0);
        QVERIFY(wait_until([&] { return reading_done(*window) && read_of_long() == 1800; }, 30000));
    }
};

QTEST_MAIN(TestSliderMarks)
#include "tst_slider_marks.moc"

// SliderEx on the window's two sliders: the value under the mouse on press and drag, releases,
// and that wheel and keys never move either slider.
#include "testkit.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QStyleOptionSlider>

using namespace testkit;

namespace {

// Counts the mouse moves delivered to a widget and keeps where the last one was.
class MoveSpy : public QObject {
  public:
    int count = 0;
    QPoint last;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseMove) {
            ++count;
            last = static_cast<QMouseEvent*>(event)->pos();
        }
        return false;
    }
};

int last_int(const QSignalSpy& spy) {
    return spy.isEmpty() ? INT_MIN : spy.last().at(0).toInt();
}

} // namespace

class TestSlider : public QObject, testkit::WindowInFolder {
    Q_OBJECT

  private slots:
    void initTestCase() { open_window(); }
    void cleanupTestCase() { close_window(); }
    void init() {
        // Nothing is loaded, so the window's handlers leave both sliders alone.
        QCOMPARE(window->mPlayer->get_state(), -1);
        window->slider_trim->setValue(0);
        window->slider_progress->setValue(0);
    }

    void press_ends_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("expected");
        struct Ends {
            const char* name;
            int min;
            int max;
        };
        for (Ends s : {Ends{"slider_trim", -1500, 1500}, Ends{"slider_progress", 0, 99999}}) {
            const QString n = QString::fromLatin1(s.name);
            QTest::addRow("%s left edge", s.name) << n << "left edge" << s.min;
            QTest::addRow("%s groove start", s.name) << n << "groove start" << s.min;
            QTest::addRow("%s right edge", s.name) << n << "right edge" << s.max;
            QTest::addRow("%s groove end", s.name) << n << "groove end" << s.max;
            QTest::addRow("%s middle", s.name) << n << "middle" << (s.min + s.max) / 2;
        }
    }
    void press_ends() {
        QFETCH(QString, name);
        QFETCH(QString, where);
        QFETCH(int, expected);
        auto* slider = window->findChild<SliderEx*>(name);
        QVERIFY(slider);
        const QRect groove = slider_part(slider, QStyle::SC_SliderGroove);
        const int y = slider->height() / 2;
        QPoint pos;
        if (where == QLatin1String("left edge"))
            pos = QPoint(0, y);
        else if (where == QLatin1String("groove start"))
            pos = QPoint(groove.left(), y);
        else if (where == QLatin1String("right edge"))
            pos = QPoint(slider->width() - 1, y);
        else if (where == QLatin1String("groove end"))
            pos = QPoint(groove.right(), y);
        else
            pos = QPoint(groove.left() + groove.width() / 2, y);

        QSignalSpy press(slider, &SliderEx::signal_press);
        QSignalSpy change(slider, &SliderEx::signal_val_change);
        QSignalSpy release(slider, &SliderEx::signal_release);
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, pos);
        QCOMPARE(press.count(), 1);
        if (where == QLatin1String("middle")) {
            // In proportion, within a pixel's worth of the range.
            const int tolerance = (slider->maximum() - slider->minimum()) / groove.width() + 1;
            QVERIFY2(qAbs(last_int(press) - expected) <= tolerance,
                     qPrintable(QString::number(last_int(press))));
        } else {
            QCOMPARE(last_int(press), expected);
        }
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, pos);
        QCOMPARE(release.count(), 1);
        QCOMPARE(change.count(), 0);
        QCOMPARE(press.count(), 1);
    }

    void drag_to_ends_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::newRow("slider_trim") << "slider_trim" << -1500 << 1500;
        QTest::newRow("slider_progress") << "slider_progress" << 0 << 99999;
    }
    void drag_to_ends() {
        QFETCH(QString, name);
        QFETCH(int, min);
        QFETCH(int, max);
        auto* slider = window->findChild<SliderEx*>(name);
        QVERIFY(slider);
        const int y = slider->height() / 2;
        const QPoint middle(slider->width() / 2, y);
        QSignalSpy change(slider, &SliderEx::signal_val_change);
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, middle);

        // Step by step to the right end and past it, then all the way to the left and past it.
        QList<int> seen;
        for (int x = middle.x(); x <= slider->width() + 60; x += 7) {
            drag_to(slider, QPoint(x, y), Qt::LeftButton);
            seen << last_int(change);
        }
        QCOMPARE(change.count(), seen.size());
        QCOMPARE(seen.last(), max);
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QVERIFY(seen.first() < max);
        const int right_moves = change.count();
        for (int x = slider->width() + 60; x >= -60; x -= 7)
            drag_to(slider, QPoint(x, y), Qt::LeftButton);
        QCOMPARE(last_int(change), min);
        QVERIFY(change.count() > right_moves);
        // Never beyond the ends.
        for (const QList<QVariant>& args : change)
            QVERIFY(args.at(0).toInt() >= min && args.at(0).toInt() <= max);
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(-60, y));
    }

    // Moves without a button reach a slider only when it tracks the mouse (the toolkit drops
    // them before an untracked one): with tracking on, they must not count as a drag. The
    // handle itself may follow them, since the base slider never sees a release.
    void move_without_button_emits_nothing() {
        for (SliderEx* slider : {window->slider_trim, window->slider_progress}) {
            MoveSpy moves;
            slider->installEventFilter(&moves);
            slider->setMouseTracking(true);
            const std::unique_ptr<SliderEx, void (*)(SliderEx*)> untrack(
                slider, [](SliderEx* s) { s->setMouseTracking(false); });
            QSignalSpy press(slider, &SliderEx::signal_press);
            QSignalSpy change(slider, &SliderEx::signal_val_change);
            QSignalSpy release(slider, &SliderEx::signal_release);
            const int y = slider->height() / 2;
            const int step = slider->width() / 8;
            // The real pointer passing over the slider ...
            QPoint last;
            for (int x = step / 2; x < slider->width(); x += step) {
                last = QPoint(x, y);
                QCursor::setPos(slider->mapToGlobal(last));
            }
            QVERIFY2(wait_until([&] { return moves.last == last; }),
                     "the pointer's moves do not reach the slider");
            // ... and moves delivered to it with no button held.
            const int seen = moves.count;
            for (int x = 0; x < slider->width(); x += step)
                drag_to(slider, QPoint(x, y), Qt::NoButton);
            QVERIFY(moves.count >= seen + 8);
            QCOMPARE(change.count(), 0);
            QCOMPARE(press.count(), 0);
            QCOMPARE(release.count(), 0);
        }
    }

    void every_button_presses_and_releases_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("on_handle");
        for (const char* name : {"slider_trim", "slider_progress"})
            for (auto button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
                for (bool on_handle : {false, true})
                    QTest::addRow("%s button %d %s", name, int(button),
                                  on_handle ? "handle" : "groove")
                        << QString::fromLatin1(name) << int(button) << on_handle;
    }
    void every_button_presses_and_releases() {
        QFETCH(QString, name);
        QFETCH(int, button);
        QFETCH(bool, on_handle);
        auto* slider = window->findChild<SliderEx*>(name);
        QVERIFY(slider);
        const QRect handle = slider_part(slider, QStyle::SC_SliderHandle);
        const QPoint pos =
            on_handle ? handle.center()
                      : QPoint(slider->width() - 1 - slider->width() / 6, handle.center().y());
        QVERIFY(on_handle == handle.contains(pos));
        QSignalSpy press(slider, &SliderEx::signal_press);
        QSignalSpy change(slider, &SliderEx::signal_val_change);
        QSignalSpy release(slider, &SliderEx::signal_release);
        const auto b = Qt::MouseButton(button);
        QTest::mousePress(slider, b, Qt::NoModifier, pos);
        QCOMPARE(press.count(), 1);
        QCOMPARE(last_int(press), slider->pixelPosToRangeValue(pos));
        QCOMPARE(release.count(), 0);
        QTest::mouseRelease(slider, b, Qt::NoModifier, pos);
        QCOMPARE(release.count(), 1);
        QCOMPARE(release.last().size(), 0);
        QCOMPARE(press.count(), 1);
        QCOMPARE(change.count(), 0);
    }

    void signals_in_order() {
        const QMetaObject& meta = SliderEx::staticMetaObject;
        const QList<QByteArray> expected{"signal_val_change(int)", "signal_release()",
                                         "signal_press(int)"};
        QList<QByteArray> own;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
            if (meta.method(i).methodType() == QMetaMethod::Signal)
                own << meta.method(i).methodSignature();
        QCOMPARE(own, expected);
    }

    void wheel_and_keys_move_nothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("value");
        QTest::newRow("slider_trim") << "slider_trim" << 300;
        QTest::newRow("slider_progress") << "slider_progress" << 40000;
    }
    void wheel_and_keys_move_nothing() {
        QFETCH(QString, name);
        QFETCH(int, value);
        auto* slider = window->findChild<SliderEx*>(name);
        QVERIFY(slider);
        slider->setValue(value);
        const QPoint centre = slider->rect().center();
        for (int delta : {120, -120, 480, -960}) {
            QWheelEvent wheel(centre, slider->mapToGlobal(centre), QPoint(0, delta),
                              QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(slider, &wheel);
        }
        QCOMPARE(slider->value(), value);

        // A click leaves the keyboard focus with the window, not with the slider; the keys the
        // user then presses go wherever the focus is.
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, centre);
        slider->setValue(value);
        // The window's own focus widget: other windows on the same display may hold the
        // activation.
        QWidget* focus = window->focusWidget();
        QVERIFY(focus);
        QVERIFY(focus != slider);
        // Typed into the native window, the keys go where the toolkit sends them.
        QVERIFY(window->windowHandle());
        for (auto key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp,
                         Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End})
            QTest::keyClick(window->windowHandle(), key);
        QCOMPARE(slider->value(), value);
        QCOMPARE(window->slider_trim->value(), name == QLatin1String("slider_trim") ? value : 0);
        QCOMPARE(window->slider_progress->value(),
                 name == QLatin1String("slider_progress") ? value : 0);
    }

    // A standalone slider with the jog range behaves the same outside the window.
    void standalone() {
        QWidget host;
        host.resize(600, 60);
        auto* slider = new SliderEx(&host);
        slider->setOrientation(Qt::Horizontal);
        slider->setRange(-1500, 1500);
        slider->setGeometry(10, 10, 560, 30);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QSignalSpy press(slider, &SliderEx::signal_press);
        QSignalSpy change(slider, &SliderEx::signal_val_change);
        QTest::mousePress(slider, Qt::RightButton, Qt::NoModifier, QPoint(0, 15));
        QCOMPARE(last_int(press), -1500);
        drag_to(slider, QPoint(900, 15), Qt::RightButton);
        QCOMPARE(last_int(change), 1500);
        QTest::mouseRelease(slider, Qt::RightButton, Qt::NoModifier, QPoint(900, 15));
        QCOMPARE(slider->pixelPosToRangeValue(QPoint(-100, 0)), -1500);
        QCOMPARE(slider->pixelPosToRangeValue(QPoint(10000, 0)), 1500);
    }

  private:
};

QTEST_MAIN(TestSlider)
#include "tst_slider.moc"

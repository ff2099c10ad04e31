// Play/pause, the position display, seeking by slider and keys, and the time text.
#include "window/main_window.h"

#include "logic/form_text.h"
#include "logic/time_text.h"

#include <QKeyEvent>
#include <QMetaObject>

#include <cmath>
#include <limits>

namespace {

// Truncation toward zero, kept inside the 64-bit range.
qint64 truncate_ms(double value) {
    if (std::isnan(value))
        return 0;
    constexpr double limit = 9.2e18;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value <= -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

} // namespace

QString MainWindow::time2hms(qint64 ms) {
    return ::time2hms(ms);
}

void MainWindow::play() {
    const int state = mPlayer->get_state();
    if (state == 1) {
        ++pauses;
        mPlayer->pause();
        btn_play->setText(form_text("播放"));
    } else if (state == 0) {
        mPlayer->play();
        btn_play->setText(form_text("暂停"));
    }
}

void MainWindow::slider_progress_change(std::optional<double> position) {
    if (mPlayer->get_state() == -1)
        return;
    length = mPlayer->get_length();
    qint64 time;
    double slider_position;
    if (!position) {
        time = mPlayer->get_time();
        if (length == 0) {
            show_label_text(label_current, time2hms(time));
            show_label_text(label_length, time2hms(length));
            return;
        }
        slider_position = std::trunc(double(time) / double(length) * 100000.0);
    } else {
        slider_position = *position;
        time = truncate_ms(double(length) * slider_position / 100000.0);
        mPlayer->set_time(time);
    }
    if (!(slider_position >= 0)) // also catches NaN
        slider_position = 0;
    if (slider_position > 99999)
        slider_position = 99999;
    show_label_text(label_current, time2hms(time));
    show_label_text(label_length, time2hms(length));
    slider_progress->setValue(static_cast<int>(slider_position));
    slider_progress->set_time_text(time2hms(time));
}

void MainWindow::time_changed(const libvlc_event_t* /*event*/) {
    // libVLC's event thread: hand one refresh to the GUI thread. A refresh that is still
    // pending covers this notification too, so a burst never piles up work.
    if (refresh_pending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refresh_pending = false;
            slider_progress_change();
        },
        Qt::QueuedConnection);
}

void MainWindow::on_time_changed(const libvlc_event_t* event, void* window) {
    static_cast<MainWindow*>(window)->time_changed(event);
}

void MainWindow::seek_by(qint64 offset_ms) {
    const qint64 target = mPlayer->get_time() + offset_ms;
    if (length == 0)
        return;
    slider_progress_change(double(target) / double(length) * 100000.0);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (mPlayer->get_state() == -1)
        return;
    switch (event->key()) {
    case Qt::Key_Space:
        play();
        break;
    case Qt::Key_I:
        set_in_p();
        break;
    case Qt::Key_O:
        set_out_p();
        break;
    case Qt::Key_Left:
        seek_by(-5000);
        break;
    case Qt::Key_Up:
        seek_by(10000);
        break;
    case Qt::Key_Right:
        seek_by(5000);
        break;
    case Qt::Key_Down:
        seek_by(-10000);
        break;
    default:
        QWidget::keyPressEvent(event);
        break;
    }
}

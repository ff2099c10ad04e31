// Play/pause, the position display, seeking by slider and keys, and the time text.
#include "window/main_window.h"

#include "logic/form_text.h"
#include "logic/frame_step.h"
#include "logic/time_text.h"
#include "window/frame_view.h"

#include <QKeyEvent>
#include <QMetaObject>
#include <QScreen>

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
        // A jump to a keyframe mostly follows a pause: its keyframes are read meanwhile.
        prefetch_keyframes(KeyframeQuery::at_or_before, mPlayer->get_time());
    } else if (state == 0) {
        hide_frame();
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
        // Playing on (a clip's loop, the end of the video), the player's picture is the one.
        if (frame_view->isVisible() && mPlayer->get_state() != 0)
            hide_frame();
        if (length == 0) {
            show_label_text(label_current, time2hms(time));
            show_label_text(label_length, time2hms(length));
            return;
        }
        slider_position = std::trunc(double(time) / double(length) * 100000.0);
    } else {
        slider_position = *position;
        time = truncate_ms(double(length) * slider_position / 100000.0);
        seek_player(time);
    }
    show_position(time, slider_position);
}

void MainWindow::tell_not_moved(const QString& why) {
    label_current->setAccessibleDescription(position_description + QStringLiteral("。") + why);
}

void MainWindow::show_position(qint64 time, double slider_position) {
    if (label_current->text() != time2hms(time))
        label_current->setAccessibleDescription(position_description);
    if (!(slider_position >= 0)) // also catches NaN
        slider_position = 0;
    if (slider_position > 99999)
        slider_position = 99999;
    show_label_text(label_current, time2hms(time));
    show_label_text(label_length, time2hms(length));
    slider_progress->setValue(static_cast<int>(slider_position));
    slider_progress->set_time_text(time2hms(time));
    follow_keyframes(time);
}

void MainWindow::seek_player(qint64 ms) {
    mPlayer->set_time(ms);
    if (mPlayer->get_state() == 0)
        show_frame_at(ms);
}

void MainWindow::show_frame_at(qint64 ms) {
    // Another seek replaces the steps that waited for the frame shown at a pause.
    steps_after_pause = 0;
    if (play_file.isEmpty())
        return;
    frame_decoder->request(play_file, ms, frame_view->pixel_size(), ++frame_request);
}

void MainWindow::frame_decoded(const DecodedFrame& frame) {
    if (frame.serial != frame_request)
        return;
    if (frame.shown) {
        const int frames = steps_after_pause;
        steps_after_pause = 0;
        if (frame.file == play_file && mPlayer->get_state() == 0 && frames != 0)
            step_from(frame.start >= 0 ? frame.start : mPlayer->get_time(), frames);
        return;
    }
    if (frame.file != play_file || mPlayer->get_state() != 0)
        return;
    // Nothing decoded: the player's own picture is all there is.
    if (frame.image.isNull()) {
        frame_view->hide();
        return;
    }
    frame_view->show_image(frame.image);
}

void MainWindow::hide_frame() {
    ++frame_request;
    steps_after_pause = 0;
    frame_decoder->cancel();
    frame_view->hide();
}

void MainWindow::seek_to_time(qint64 ms) {
    // To the millisecond: the progress scale's round trip can lose one, which moves a seek to
    // a keyframe's start onto the frame before it.
    if (mPlayer->get_state() == -1)
        return;
    length = mPlayer->get_length();
    seek_player(ms);
    if (length <= 0) {
        show_label_text(label_current, time2hms(ms));
        show_label_text(label_length, time2hms(length));
        return;
    }
    show_position(ms, std::trunc(double(ms) / double(length) * 100000.0));
}

void MainWindow::step_frames(int frames) {
    // The frame on the screen at the pause is still being looked for: the step adds up.
    if (steps_after_pause != 0) {
        steps_after_pause += frames;
        return;
    }
    if (mPlayer->get_state() != 1) {
        step_from(mPlayer->get_time(), frames);
        return;
    }
    // Playing, a step first pauses, as players do, and then starts from the frame on the
    // screen. The player's time is not that frame's (its buffers, its clock's start), so the
    // frame is found by its look, the surface as the user sees it at the key.
    QImage seen;
    if (QScreen* surface_screen = widget_screen->screen())
        seen = surface_screen->grabWindow(widget_screen->winId()).toImage();
    play();
    steps_after_pause = frames;
    frame_decoder->find_shown(play_file, mPlayer->get_time(), seen, ++frame_request);
    // Nothing to compare: the step goes from the player's time.
    if (seen.isNull()) {
        steps_after_pause = 0;
        step_from(mPlayer->get_time(), frames);
    }
}

void MainWindow::step_from(qint64 start, int frames) {
    const Player::Rate own = mPlayer->frame_rate();
    const FrameRate rate{own.num, own.den};
    const qint64 target = frame_step_target(start, rate, frames);
    // As the player knows it now: no time notification may have come since the video began.
    length = mPlayer->get_length();
    // Past the end the player would stop; the last frame is as far as a step goes.
    if (length > 0 && target >= length) {
        tell_not_moved(form_text("已是最后一帧"));
        return;
    }
    seek_to_time(target);
    // Back no further than the first frame: the seek stays on it.
    if (frames < 0 && frame_at(start, rate) == 0)
        tell_not_moved(form_text("已是第一帧"));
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

void MainWindow::jump_to_keyframe(bool forward) {
    keyframe_presses.push_back(forward);
    // One lookup at a time: a press made while one runs waits for its answer, and then goes
    // on from the keyframe it found, so that ]] lands two keyframes on.
    if (keyframe_presses.size() == 1)
        ask_for_keyframe(forward, mPlayer->get_time());
}

void MainWindow::prefetch_keyframes(KeyframeQuery query, qint64 from) {
    // The answer is not used: the lookup leaves what it read in the index, so that the jump
    // asked for next finds it there without waiting for ffprobe.
    if (!play_file.isEmpty())
        keyframe_service->request(play_file, from, query, [](const KeyframeAnswer&) {});
}

void MainWindow::ask_for_keyframe(bool forward, qint64 from) {
    const QString file = play_file;
    keyframe_service->request(file, from, forward ? KeyframeQuery::after : KeyframeQuery::before,
                              [this, file](const KeyframeAnswer& answer) {
                                  // The service's thread: the window takes it on its own.
                                  QMetaObject::invokeMethod(
                                      this, [this, file, answer] { keyframe_found(file, answer); },
                                      Qt::QueuedConnection);
                              });
}

void MainWindow::keyframe_found(const QString& file, const KeyframeAnswer& answer) {
    if (keyframe_presses.empty())
        return;
    const bool forward = keyframe_presses.front();
    keyframe_presses.pop_front();
    // Another video meanwhile: nothing to go on from.
    if (file != play_file || mPlayer->get_state() == -1) {
        keyframe_presses.clear();
        keyframe_burst_target.reset();
        return;
    }
    // No keyframe that way, or none known: the presses made since have nothing to go on from,
    // and the burst ends where its last jump led.
    if (answer.state != KeyframeAnswer::found) {
        if (answer.state == KeyframeAnswer::none)
            tell_not_moved(forward ? form_text("后面没有关键帧") : form_text("前面没有关键帧"));
        else
            tell_not_moved(form_text("读不出关键帧"));
        keyframe_presses.clear();
        if (keyframe_burst_target)
            seek_to_time(*keyframe_burst_target);
        keyframe_burst_target.reset();
        return;
    }
    // A burst of presses seeks once, to where the last one leads: libVLC, paused, may leave
    // the picture of the first of two quick seeks on the screen.
    if (!keyframe_presses.empty()) {
        keyframe_burst_target = answer.time;
        ask_for_keyframe(keyframe_presses.front(), answer.time);
        return;
    }
    keyframe_burst_target.reset();
    seek_to_time(answer.time);
    prefetch_keyframes(forward ? KeyframeQuery::after : KeyframeQuery::before, answer.time);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // A batch runs whatever the player does, with nothing loaded too.
    if (event->key() == Qt::Key_Escape) {
        stop_batch();
        return;
    }
    if (mPlayer->get_state() == -1)
        return;
    // What a key before this one could not do is told no longer.
    label_current->setAccessibleDescription(position_description);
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
    case Qt::Key_Period:
        step_frames(1);
        break;
    case Qt::Key_Comma:
        step_frames(-1);
        break;
    case Qt::Key_BracketRight:
        jump_to_keyframe(true);
        break;
    case Qt::Key_BracketLeft:
        jump_to_keyframe(false);
        break;
    default:
        QWidget::keyPressEvent(event);
        break;
    }
}

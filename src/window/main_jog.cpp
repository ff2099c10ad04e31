// The jog slider: seeks up to 1.5 s either way around the time of the press.
#include "window/main_window.h"

void MainWindow::slider_trim_press(int value) {
    if (mPlayer->get_state() == -1)
        return;
    slider_trim->setValue(value);
    curtime = mPlayer->get_time();
    jog_held = true;
    show_jog_ticks();
}

void MainWindow::slider_trim_change(int value) {
    if (mPlayer->get_state() == -1)
        return;
    // The ends stand for "the mouse is past the slider": the last seek stands.
    if (value == -1500 || value == 1500)
        return;
    slider_trim->setValue(value);
    qint64 target = curtime + value;
    if (target < 100)
        target = 100;
    if (target > length)
        target = length;
    seek_player(target);
    slider_progress_change();
}

void MainWindow::slider_trim_release() {
    slider_trim->setValue(0);
    jog_held = false;
    show_jog_ticks();
}

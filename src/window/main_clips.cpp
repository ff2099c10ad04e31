// The in and out marks, the clip list, and the loop watcher that keeps playback in a clip.
#include "window/main_window.h"

#include "logic/form_text.h"

#include <QCursor>
#include <QMenu>

#include <chrono>
#include <thread>

void MainWindow::set_in_p(std::optional<qint64> time) {
    in_p = time ? *time : mPlayer->get_time();
    show_label_text(label_in_p, time2hms(in_p));
}

void MainWindow::set_out_p(std::optional<qint64> time) {
    out_p = time ? *time : mPlayer->get_time();
    show_label_text(label_out_p, time2hms(out_p));
}

void MainWindow::add_item() {
    const qint64 in_mark = in_p;
    const qint64 out_mark = out_p;
    qint64 a = in_mark;
    qint64 b = out_mark;
    if (a > b)
        std::swap(a, b);
    if (a == b)
        return;
    change_shared([&] { itemlist.append(ClipItem{a, b, play_file, 0, next_serial++}); });
    ilistwidget->addItem(clip_row_text(play_file, in_mark, out_mark));
}

void MainWindow::choose_item() {
    const int row = ilistwidget->currentRow();
    if (row < 0 || row >= itemlist.size())
        return;
    const ClipItem clip = itemlist.at(row);
    loop = true;
    set_in_p(clip.in_p);
    set_out_p(clip.out_p);
    if (play_file != clip.file) {
        change_shared([&] { play_file = clip.file; });
        mPlayer->play(play_file);
    } else if (mPlayer->get_state() == 0) {
        play();
    }
    mPlayer->set_time(clip.in_p);
    watchers.start([this] { video_loop(); });
}

void MainWindow::video_loop() {
    using namespace std::chrono_literals;
    // A click resumes a paused video or gives the player another one; the player reports the
    // playback that starts a moment later, longer on a busy machine.
    constexpr auto kPlaybackStartWait = 5s;
    const auto started = std::chrono::steady_clock::now();
    const unsigned pauses_before = pauses;
    bool seen_playing = false;
    for (;;) {
        if (!loop)
            return;
        if (mPlayer->get_state() != 1) {
            // Not playing ends the watcher once playback has begun, after a pause, or when
            // playback does not begin at all.
            if (seen_playing || pauses != pauses_before ||
                std::chrono::steady_clock::now() - started > kPlaybackStartWait)
                return;
            std::this_thread::sleep_for(10ms);
            continue;
        }
        seen_playing = true;
        const qint64 in_mark = in_p;
        if (loop_needs_seek(mPlayer->get_time(), in_mark, out_p))
            mPlayer->set_time(in_mark);
        std::this_thread::sleep_for(100ms);
    }
}

void MainWindow::ilistwidget_requested(const QPoint& pos) {
    QMenu menu(this);
    if (ilistwidget->itemAt(pos)) {
        menu.addAction(form_text("删除当前文件"), this, &MainWindow::ilist_deleate_item);
    } else {
        menu.addAction(form_text("输出目录"), this, &MainWindow::set_save_path);
        menu.addAction(form_text("清空"), this, &MainWindow::ilist_clear);
    }
    menu.exec(QCursor::pos());
}

void MainWindow::ilist_deleate_item() {
    const int row = ilistwidget->currentRow();
    if (row < 0 || row >= itemlist.size())
        return;
    delete ilistwidget->takeItem(row);
    change_shared([&] { itemlist.removeAt(row); });
}

void MainWindow::ilist_clear() {
    ilistwidget->clear();
    change_shared([this] { itemlist.clear(); });
}

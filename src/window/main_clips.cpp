// The in and out marks, the clip list, and the loop watcher that keeps playback in a clip.
#include "window/main_window.h"

#include "logic/cut/copy_start.h"
#include "logic/form_text.h"
#include "logic/frame_step.h"
#include "logic/paths.h"

#include <QCursor>
#include <QMenu>
#include <QMetaObject>

#include <chrono>
#include <thread>

qint64 MainWindow::mark_time() {
    const qint64 time = mPlayer->get_time();
    const Player::Rate own = mPlayer->frame_rate();
    const FrameRate rate{own.num, own.den};
    // The frame shown, named by its start; a rate the player does not know says nothing of
    // where frames start, and no video (-1) is no frame.
    if (time < 0 || !rate.known())
        return time;
    // The frames follow one another from a keyframe, which need not start on a whole frame of
    // the timeline (Matroska's B-frame video starts 21 ms in): where the keyframe before is
    // known, the frames are counted from it, so that a mark on a keyframe stays there.
    if (const auto keyframe = keyframe_index->known(play_file, time, KeyframeQuery::at_or_before))
        if (keyframe->state == KeyframeAnswer::found)
            return keyframe->time + frame_time(time - keyframe->time, rate);
    return frame_time(time, rate);
}

void MainWindow::set_in_p(std::optional<qint64> time) {
    in_p = time ? *time : mark_time();
    show_label_text(label_in_p, time2hms(in_p));
    in_mark_set = true;
    show_copy_start();
}

void MainWindow::show_copy_start() {
    const quint64 request = ++copy_start_request;
    const qint64 mark = in_p;
    const QString file = play_file;
    // Until the answer comes, and in re-encode mode, which cuts from the in mark itself.
    label_in_p->setToolTip(QString());
    label_in_p->setAccessibleDescription(in_mark_description);
    copy_start_keyframe.reset();
    show_slider_marks();
    if (vcodec != QLatin1String("none") || file.isEmpty() || mark < 0)
        return;
    keyframe_service->request(file, mark, KeyframeQuery::at_or_before,
                              [this, request, mark, file](const KeyframeAnswer& a) {
                                  const QString text =
                                      copy_start_text(a, mark, split_path(file).extension);
                                  QMetaObject::invokeMethod(
                                      this,
                                      [this, request, text, a] {
                                          if (request != copy_start_request)
                                              return;
                                          if (a.state == KeyframeAnswer::found)
                                              copy_start_keyframe = a.time;
                                          show_slider_marks();
                                          label_in_p->setToolTip(text);
                                          label_in_p->setAccessibleDescription(
                                              in_mark_description + QStringLiteral("。") + text);
                                      },
                                      Qt::QueuedConnection);
                              });
}

void MainWindow::show_row_copy_start(quint64 serial) {
    auto row_of = [this](quint64 wanted) -> QListWidgetItem* {
        for (int row = 0; row < itemlist.size() && row < ilistwidget->count(); ++row)
            if (itemlist.at(row).serial == wanted)
                return ilistwidget->item(row);
        return nullptr;
    };
    // A row that an export marked failed, or whose cut it could not check, keeps what the
    // export said until the next export.
    auto show = [](QListWidgetItem* item, const QString& text) {
        item->setData(kCopyStartRole, text);
        if (item->data(Qt::ForegroundRole).isValid() || item->data(kExportNoteRole).toBool())
            return;
        item->setToolTip(text);
        item->setData(Qt::AccessibleDescriptionRole, text);
    };
    QListWidgetItem* item = row_of(serial);
    if (!item)
        return;
    const quint64 request = item->data(kCopyStartRequestRole).toULongLong() + 1;
    item->setData(kCopyStartRequestRole, request);
    show(item, QString());
    const ClipItem clip = itemlist.at(ilistwidget->row(item));
    if (vcodec != QLatin1String("none") || clip.file.isEmpty())
        return;
    keyframe_service->request(
        clip.file, clip.in_p, KeyframeQuery::at_or_before,
        [this, serial, request, clip, row_of, show](const KeyframeAnswer& a) {
            const QString text = copy_start_text(a, clip.in_p, split_path(clip.file).extension);
            QMetaObject::invokeMethod(
                this,
                [serial, request, text, row_of, show] {
                    QListWidgetItem* item = row_of(serial);
                    if (item && item->data(kCopyStartRequestRole).toULongLong() == request)
                        show(item, text);
                },
                Qt::QueuedConnection);
        });
}

void MainWindow::set_out_p(std::optional<qint64> time) {
    out_p = time ? *time : mark_time();
    show_label_text(label_out_p, time2hms(out_p));
    out_mark_set = true;
    show_slider_marks();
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
    const quint64 serial = next_serial++;
    change_shared([&] { itemlist.append(ClipItem{a, b, play_file, 0, serial}); });
    ilistwidget->addItem(clip_row_text(play_file, in_mark, out_mark));
    show_row_copy_start(serial);
    show_slider_marks();
}

void MainWindow::choose_item() {
    const int row = ilistwidget->currentRow();
    if (row < 0 || row >= itemlist.size())
        return;
    const ClipItem clip = itemlist.at(row);
    loop = true;
    // The video first, so that the in mark's readout looks at the clip's own source.
    const bool other_video = play_file != clip.file;
    if (other_video) {
        change_shared([&] { play_file = clip.file; });
        follow_video();
    }
    set_in_p(clip.in_p);
    set_out_p(clip.out_p);
    if (other_video) {
        hide_frame();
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
    show_slider_marks();
}

void MainWindow::ilist_clear() {
    ilistwidget->clear();
    change_shared([this] { itemlist.clear(); });
    show_slider_marks();
}

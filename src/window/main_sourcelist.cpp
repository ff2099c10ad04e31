// The list of opened videos: open dialog, click to play, remove, clear.
#include "window/main_window.h"

#include "logic/form_text.h"
#include "logic/paths.h"
#include "logic/video_files.h"

#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

namespace {

// A drop of videos copies nothing: the files stay where they are, and a file manager that was
// offered a move would delete them.
bool accept_videos(QDropEvent* event) {
    if (!(event->possibleActions() & Qt::CopyAction) ||
        dropped_videos(event->mimeData()->urls()).isEmpty()) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

} // namespace

void MainWindow::open_file() {
    // A remembered folder that has gone leaves the start to the dialog: given as it is, the
    // dialog would open its parent with the folder's name typed in as a file name.
    const QString start = QFileInfo(filepath).isDir() ? filepath : QString();
    add_videos(
        QFileDialog::getOpenFileNames(this, form_text("打开文件"), start, video_file_filter()));
}

void MainWindow::add_videos(const QStringList& chosen) {
    for (const QString& path : chosen) {
        videolist.append(path);
        const QString name = split_path(path).name;
        vlistwidget->addItem(name);
        if (plays_without_time(name)) {
            const QString why = form_text("原始视频流没有时间信息：播放时时间停在 "
                                          "00:00:00.000，不能设入点和出点，也就不能裁剪");
            QListWidgetItem* item = vlistwidget->item(vlistwidget->count() - 1);
            item->setToolTip(why);
            item->setData(Qt::AccessibleDescriptionRole, why);
        }
    }
    if (chosen.isEmpty())
        return;
    // The dialog's files share one folder; dropped ones may not, and the first one plays.
    filepath = split_path(chosen.first()).folder;
    setconfig();
    change_shared([&] { play_file = chosen.first(); });
    follow_video();
    if (in_mark_set)
        show_copy_start();
    loop = false;
    hide_frame();
    mPlayer->play(play_file);
    btn_play->setText(form_text("暂停"));
}

void MainWindow::choose_video() {
    loop = false;
    const int row = vlistwidget->currentRow();
    if (row < 0 || row >= videolist.size())
        return;
    change_shared([&] { play_file = videolist.at(row); });
    follow_video();
    // The in mark now belongs to this video.
    if (in_mark_set)
        show_copy_start();
    hide_frame();
    mPlayer->play(play_file);
    btn_play->setText(form_text("暂停"));
}

void MainWindow::vlistwidget_requested(const QPoint& pos) {
    QMenu menu(this);
    if (vlistwidget->itemAt(pos)) {
        menu.addAction(form_text("删除当前文件"), this, &MainWindow::vlist_deleate_item);
    } else {
        menu.addAction(form_text("打开文件"), this, &MainWindow::open_file);
        menu.addAction(form_text("清空"), this, &MainWindow::vlist_clear);
    }
    menu.exec(QCursor::pos());
}

void MainWindow::vlist_deleate_item() {
    const int row = vlistwidget->currentRow();
    if (row < 0 || row >= videolist.size())
        return;
    delete vlistwidget->takeItem(row);
    videolist.removeAt(row);
}

void MainWindow::vlist_clear() {
    vlistwidget->clear();
    videolist.clear();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Decided once for the whole drag: its files do not change as it moves, and each check
    // asks the file system about every one of them.
    drag_has_videos = accept_videos(event);
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (!drag_has_videos || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (drag_has_videos && accept_videos(event))
        add_videos(dropped_videos(event->mimeData()->urls()));
    drag_has_videos = false;
}

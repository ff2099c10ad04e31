// The list of opened videos: open dialog, click to play, remove, clear.
#include "window/main_window.h"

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
    add_videos(QFileDialog::getOpenFileNames(this, QCoreApplication::translate("Form", "打开文件"),
                                             start, video_file_filter()));
}

void MainWindow::add_videos(const QStringList& chosen) {
    for (const QString& path : chosen) {
        videolist.append(path);
        vlistwidget->addItem(split_path(path).name);
    }
    if (chosen.isEmpty())
        return;
    // The dialog's files share one folder; dropped ones may not, and the first one plays.
    filepath = split_path(chosen.first()).folder;
    setconfig();
    change_shared([&] { play_file = chosen.first(); });
    if (in_mark_set)
        show_copy_start();
    loop = false;
    mPlayer->play(play_file);
    btn_play->setText(QCoreApplication::translate("Form", "暂停"));
}

void MainWindow::choose_video() {
    loop = false;
    const int row = vlistwidget->currentRow();
    if (row < 0 || row >= videolist.size())
        return;
    change_shared([&] { play_file = videolist.at(row); });
    // The in mark now belongs to this video.
    if (in_mark_set)
        show_copy_start();
    mPlayer->play(play_file);
    btn_play->setText(QCoreApplication::translate("Form", "暂停"));
}

void MainWindow::vlistwidget_requested(const QPoint& pos) {
    QMenu menu(this);
    if (vlistwidget->itemAt(pos)) {
        menu.addAction(QCoreApplication::translate("Form", "删除当前文件"), this,
                       &MainWindow::vlist_deleate_item);
    } else {
        menu.addAction(QCoreApplication::translate("Form", "打开文件"), this,
                       &MainWindow::open_file);
        menu.addAction(QCoreApplication::translate("Form", "清空"), this, &MainWindow::vlist_clear);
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
    accept_videos(event);
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    accept_videos(event);
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (accept_videos(event))
        add_videos(dropped_videos(event->mimeData()->urls()));
}

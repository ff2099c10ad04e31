// The list of opened videos: open dialog, click to play, remove, clear.
#include "main.h"

#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

QString video_file_filter() {
    static const char* const patterns[] = {
        "*.3g2",  "*.3gp",  "*.3gp2",  "*.3gpp",  "*.amv",   "*.asf", "*.avi",  "*.bik", "*.bin",
        "*.divx", "*.drc",  "*.dv",    "*.f4v",   "*.flv",   "*.gvi", "*.gxf",  "*.iso", "*.m1v",
        "*.m2v",  "*.m2t",  "*.m2ts",  "*.m4v",   "*.mkv",   "*.mov", "*.mp2",  "*.mp4", "*.mp4v",
        "*.mpe",  "*.mpeg", "*.mpeg1", "*.mpeg2", "*.mpeg4", "*.mpg", "*.mpv2", "*.mts", "*.mxf",
        "*.mxg",  "*.nsv",  "*.nuv",   "*.ogg",   "*.ogm",   "*.ogv", "*.ps",   "*.rec", "*.rm",
        "*.rmvb", "*.rpl",  "*.thp",   "*.tod",   "*.ts",    "*.tts", "*.txd",  "*.vob", "*.vro",
        "*.webm", "*.wm",   "*.wmv",   "*.wtv",   "*.xesc"};
    QStringList list;
    for (const char* pattern : patterns)
        list << QLatin1String(pattern);
    return list.join(QLatin1Char(' '));
}

void MainWindow::open_file() {
    // A remembered folder that has gone leaves the start to the dialog: given as it is, the
    // dialog would open its parent with the folder's name typed in as a file name.
    const QString start = QFileInfo(filepath).isDir() ? filepath : QString();
    const QStringList chosen = QFileDialog::getOpenFileNames(
        this, QCoreApplication::translate("Form", "打开文件"), start, video_file_filter());
    for (const QString& path : chosen) {
        videolist.append(path);
        vlistwidget->addItem(split_path(path).name);
    }
    if (chosen.isEmpty())
        return;
    filepath = split_path(chosen.last()).folder;
    setconfig();
    change_shared([&] { play_file = chosen.first(); });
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

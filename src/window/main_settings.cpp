// config.ini: the two remembered folders, loaded at start and written when one changes.
#include "window/main_window.h"

#include "logic/form_text.h"
#include "logic/settings_file.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace {

const QString kSettingsFile = QStringLiteral("config.ini");

} // namespace

void MainWindow::getconfig() {
    const QFileInfo info(kSettingsFile);
    if (!info.exists()) {
        setconfig();
        return;
    }
    QFile file(kSettingsFile);
    SettingsValues values;
    if (info.isFile() && file.open(QIODevice::ReadOnly))
        values = parse_settings(QString::fromLocal8Bit(file.readAll()));
    // A remembered output folder that has gone is forgotten (the file keeps it until the
    // next write); the open dialog copes with a missing start folder by itself.
    if (values.savepath.isEmpty() || !QFileInfo::exists(values.savepath))
        values.savepath.clear();
    filepath = values.filepath;
    change_shared([&] { savepath = values.savepath; });
}

void MainWindow::setconfig() {
    write_settings_file(kSettingsFile, settings_bytes(filepath, savepath));
}

void MainWindow::set_save_path() {
    // A folder deleted since it was chosen leaves the start to the dialog, as at start-up.
    const QString start = QFileInfo(savepath).isDir() ? savepath : QString();
    const QString folder = QFileDialog::getExistingDirectory(this, form_text("打开文件夹"), start);
    if (folder.isEmpty())
        return;
    change_shared([&] { savepath = folder; });
    setconfig();
}

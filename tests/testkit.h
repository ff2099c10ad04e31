// What the tests share: generated media, a temporary working folder, a window built in it,
// waiting, driving dialogs and menus the way a user does, and ffprobe.
#pragma once

#include "main.h"

#include <QFileDialog>
#include <QMenu>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace testkit {

// A generated test video, made once per build with ffmpeg's lavfi sources and kept in the
// build's test-media folder. Keyframe every second; AAC audio unless audio is false.
struct VideoSpec {
    int seconds = 10;
    int width = 320;
    int height = 240;
    int fps = 25;
    bool audio = true;
    QString container = QStringLiteral("mp4");
    QString video_codec = QStringLiteral("libx264");
};
QString video(const VideoSpec& wanted = {});

// The working folder of one test: a fresh temporary folder made current for its lifetime.
class WorkDir {
  public:
    WorkDir();
    ~WorkDir();
    QString path() const { return dir.path(); }
    QString file(const QString& name) const { return dir.filePath(name); }

  private:
    QTemporaryDir dir;
    QString previous;
};

// A main window constructed in the current working folder, shown and exposed.
std::unique_ptr<MainWindow> make_window();

// Processes events until condition holds or timeout_ms passes; returns the condition.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 5000);

// Runs action once the next modal dialog (a QFileDialog) or popup menu opens, while the
// caller goes on to trigger it. The handler runs inside the dialog's or menu's own loop.
void when_file_dialog_opens(std::function<void(QFileDialog*)> action);
void when_menu_opens(std::function<void(QMenu*)> action);

// In an open file dialog: enter the given file names (all in the dialog's folder) into the
// name field and press its accept button, as a user does (see choose_in_dialog_when_ready).
void choose_in_dialog(QFileDialog* dialog, const QStringList& names);
// Presses the Cancel button of an open dialog.
void cancel_dialog(QFileDialog* dialog);
// Clicks the menu entry with the given text.
void choose_menu_entry(QMenu* menu, const QString& text);

// Opens files (all in one folder) through the window's own "打开文件" button and dialog;
// true once the player reports playing the first one.
bool open_and_play(MainWindow& window, const QStringList& paths, int timeout_ms = 20000);
// The same as a test step: fails the test unless the first file plays (when wait_playing).
void open_through_dialog(MainWindow& window, const QStringList& paths, bool wait_playing = true);

// Every status text the window puts into label_state, in order, while the log lives.
class StatusLog {
  public:
    explicit StatusLog(MainWindow& window);
    ~StatusLog();
    StatusLog(const StatusLog&) = delete;
    StatusLog& operator=(const StatusLog&) = delete;
    QString joined() const { return texts.join(QLatin1Char('\n')); }
    // The batch has ended: its last text is "完成".
    bool done() const { return !texts.isEmpty() && texts.last() == QStringLiteral("完成"); }
    QStringList texts;

  private:
    QMetaObject::Connection connection;
};

// Requests the context menu of a list widget at a point of its viewport with a right
// click, as a user does.
void right_click(QAbstractItemView* view, const QPoint& viewport_pos);
// Left click on a row of a list widget.
void click_row(QListWidget* list, int row);

// ffprobe: duration of the container in seconds (negative on failure) and the codec name of
// the first stream of a kind ("v" or "a").
double probe_duration(const QString& path);
QString probe_codec(const QString& path, const QString& stream_kind = QStringLiteral("v"));

// The whole file's bytes, or an empty array.
QByteArray read_bytes(const QString& path);
void write_bytes(const QString& path, const QByteArray& bytes);

// Goes to folder in an open file dialog, waits until the dialog lists every one of names,
// enters them in the name field in one piece and accepts, as a user does; with no names it
// accepts folder itself (a folder dialog). Unlike choose_in_dialog it does not depend on the
// dialog having the input focus, which windows of tests running beside it may take. Gives up
// by rejecting the dialog, so that a failure never leaves it open.
void choose_in_dialog_when_ready(QFileDialog* dialog, const QString& folder,
                                 const QStringList& names = QStringList());

} // namespace testkit

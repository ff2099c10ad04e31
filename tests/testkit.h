// What the window's tests share: a window built in a temporary working folder, driving its
// dialogs, menus and keys the way a user does, and following its export; on top of the media,
// folders and programs of testkit_core.h.
#pragma once

#include "logic/clips.h"
#include "logic/cut/batch_end.h"
#include "logic/cut/cut_check.h"
#include "logic/cut/ffmpeg_command.h"
#include "logic/cut/output_names.h"
#include "logic/paths.h"
#include "logic/settings_file.h"
#include "logic/startup_rules.h"
#include "logic/time_text.h"
#include "logic/video_files.h"
#include "platform/display_scale.h"
#include "platform/translations.h"
#include "testkit_core.h"
#include "window/main_window.h"

#include <QFileDialog>
#include <QMenu>
#include <QProcess>
#include <QString>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace testkit {

// A main window constructed in the current working folder, shown and exposed (the test fails
// when it is not).
std::unique_ptr<MainWindow> make_window();

// A main window in a working folder of its own, for a test class that derives from this: made
// by open_window() (from init() or initTestCase()), gone after close_window().
class WindowInFolder {
  protected:
    void open_window();
    void close_window();
    std::unique_ptr<WorkDir> dir;
    std::unique_ptr<MainWindow> window;
};

// Runs action once the next modal dialog (a QFileDialog) or popup menu opens, while the
// caller goes on to trigger it. The handler runs inside the dialog's or menu's own loop. The
// test fails when none opens within 10 s.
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
// Opens files (all in one folder) by clicking their rows in the open dialog, Ctrl held for the
// further ones, as a user does: names that hold a double quote cannot be typed into the
// dialog's name field, which takes quotes for a list of names. Fails the test unless the files
// are listed and, when wait_playing, the first one plays.
void open_by_clicking(MainWindow& window, const QStringList& paths, bool wait_playing = true);
// Chooses the output folder through "输出目录" and its folder dialog.
void choose_output_folder(MainWindow& window, const QString& folder);
// Picks a codec entry the way a user does: opens the list with a click and picks the entry
// with the arrow keys and Return.
void choose_codec(MainWindow& window, const QString& entry);

// The marks set to in_mark and out_mark, then "添加" clicked.
void add_clip(MainWindow& window, qint64 in_mark, qint64 out_mark);
// Brings a tab of the side panel to the front by clicking it (0 源视频, 1 剪辑).
void show_tab(MainWindow& window, int index);
// The number a frame_numbers video of 4:3 shows in the window's video surface, read from the
// screen; -1 when the surface cannot be read.
int shown_frame(MainWindow& window);
// The player's time lies in [low, high].
bool time_within(MainWindow& window, qint64 low, qint64 high);
// A mouse move with buttons held, as the toolkit delivers it during a drag (QTest::mouseMove
// carries no buttons).
void drag_to(QWidget* widget, const QPoint& pos, Qt::MouseButtons buttons = Qt::LeftButton);
QStringList row_texts(const QListWidget* list);
QStringList menu_texts(const QMenu* menu);

// Every status text the window puts into label_state, in order, while the log lives.
// on_text, when set, runs for each text as it is shown, on the GUI thread, inside the handler
// that shows it: for "开始" that is the start button's handler, before the export worker
// exists.
class StatusLog {
  public:
    explicit StatusLog(MainWindow& window);
    ~StatusLog();
    StatusLog(const StatusLog&) = delete;
    StatusLog& operator=(const StatusLog&) = delete;
    QString joined() const { return texts.join(QLatin1Char('\n')); }
    // The batch has ended: its last text is its end text, "完成" or "完成，第…段出错", or
    // after a stop "已停止，…".
    bool done() const {
        return !texts.isEmpty() && (texts.last().startsWith(QStringLiteral("完成")) ||
                                    texts.last().startsWith(QStringLiteral("已停止")));
    }
    // The percentages of the progress texts of clip item_id, in order.
    QList<int> percentages(int item_id) const;
    QStringList texts;
    std::function<void(const QString&)> on_text;

  private:
    QMetaObject::Connection connection;
};

// Requests the context menu of a list widget at a point of its viewport with a right
// click, as a user does.
void right_click(QAbstractItemView* view, const QPoint& viewport_pos);
// Left click on a row of a list widget.
void click_row(QListWidget* list, int row);

// --- Export ----------------------------------------------------------------------------------

// Presses "开始裁剪": the button is off, and "开始" shown, before anything else can be pressed.
void press_start(MainWindow& window, const StatusLog& log);
// Waits for the batch to end: the end text last (exactly "完成" when every clip was written),
// shown once, the button back on, the worker gone.
void wait_batch_end(MainWindow& window, const StatusLog& log, const QString& end,
                    int timeout_ms = 120000);
inline void wait_batch_end(MainWindow& window, const StatusLog& log, int timeout_ms = 120000) {
    wait_batch_end(window, log, QStringLiteral("完成"), timeout_ms);
}
// A whole batch: the log cleared, press_start, wait_batch_end.
void export_batch(MainWindow& window, StatusLog& log, const QString& end, int timeout_ms = 120000);
inline void export_batch(MainWindow& window, StatusLog& log, int timeout_ms = 120000) {
    export_batch(window, log, QStringLiteral("完成"), timeout_ms);
}
// The status texts, joined by line ends, match ^pattern$.
void verify_sequence(const StatusLog& log, const QString& pattern);
// A pattern for one or more progress texts of a clip (each after a line end).
QString progress_of(int item_id);

// Goes to folder in an open file dialog, waits until the dialog lists every one of names,
// enters them in the name field in one piece and accepts, as a user does; with no names it
// accepts folder itself (a folder dialog). Unlike choose_in_dialog it does not depend on the
// dialog having the input focus, which windows of tests running beside it may take. Gives up
// by rejecting the dialog, so that a failure never leaves it open.
void choose_in_dialog_when_ready(QFileDialog* dialog, const QString& folder,
                                 const QStringList& names = QStringList());

// A part of a slider (groove or handle) as its style lays it out now.
QRect slider_part(SliderEx* slider, QStyle::SubControl part);

} // namespace testkit

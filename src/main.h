// The main window, the one controller of the program, and the pure logic its handlers use.
#pragma once

#include "engine.h"
#include "threads.h"
#include "ui_ui.h"

#include <QByteArray>
#include <QList>
#include <QMargins>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// One clip of the clip list; in_p < out_p.
struct ClipItem {
    qint64 in_p = 0;
    qint64 out_p = 0;
    QString file;
    int item_id = 0;
    // Given when the clip is added, never reused: marks its row after an export, wherever the
    // row has moved meanwhile. 0 for the marks-only clip, which has no row.
    quint64 serial = 0;
};

// Division rounded toward minus infinity (-1 / 1000 gives -1).
qint64 floor_div(qint64 a, qint64 b);

// --- Paths -----------------------------------------------------------------------------------

#ifdef _WIN32
constexpr bool kBackslashSeparates = true;
#else
constexpr bool kBackslashSeparates = false;
#endif

// A path split at its last separator. The folder keeps a root's own separator ("D:/", "/"),
// the extension includes its dot and is empty when only dots precede the last dot.
struct PathParts {
    QString folder;
    QString name;
    QString base;
    QString extension;
};
PathParts split_path(const QString& path, bool backslash_separates = kBackslashSeparates);
// What ffmpeg reads: the folder, "/", the base name and the extension.
QString export_input_path(const PathParts& source);
// Where a clip goes when no output folder is chosen: "temp" in the source's folder.
QString temp_folder(const PathParts& source);

// --- Source list -----------------------------------------------------------------------------

// The open dialog's one nameless filter: every video pattern, joined by single blanks.
QString video_file_filter();
// A file name that one of the filter's patterns matches, case ignored as in the dialog.
bool is_video_name(const QString& name);
// The dropped URLs that name a local file (not a folder) matching a pattern, in their order.
QStringList dropped_videos(const QList<QUrl>& urls);

// --- Clip list -------------------------------------------------------------------------------

// Row text of a clip: base name of the video, "-", the marks as set, and the extension.
QString clip_row_text(const QString& play_file, qint64 in_mark, qint64 out_mark);
// True when the loop watcher, reading time from the player, sends playback back to the in
// mark: the time lies more than 100 ms before the in mark or after the out mark. The 100 ms
// let a reading that lags or leads the seek a little stand.
bool loop_needs_seek(qint64 time, qint64 in_mark, qint64 out_mark);

// --- Export ----------------------------------------------------------------------------------

// Milliseconds floor-divided to whole seconds (-1 ms gives -1).
inline qint64 whole_seconds(qint64 ms) {
    return floor_div(ms, 1000);
}
// What a stream copy can write for a file of an extension (dot included, any case), as this
// program's ffmpeg does: the container holds the AAC audio of the usual arguments, or holds
// only its own kinds of audio (so the audio is copied), or ffmpeg has no writer for the
// extension (so the cut is written as Matroska, which holds nearly all codecs such files
// carry; ffmpeg writes no RealVideo into it).
// Extensions the open dialog does not offer, and none at all, are left to ffmpeg as they are.
enum class StreamCopyOutput { takes_aac, copies_audio, as_matroska };
StreamCopyOutput stream_copy_output(const QString& extension);
// The output file's name: base, "-s", in seconds, "-e", out seconds, then the source's
// extension for a stream copy (".mkv" where ffmpeg cannot write it) or ".mp4" for a re-encode.
QString output_file_name(const PathParts& source, const ClipItem& clip, bool reencode);
// ffmpeg's arguments for one clip; vcodec "none" selects stream copy, which copies the audio
// too where the source's container cannot hold AAC, and has ffmpeg fill in missing packet
// times where the cut is written as Matroska.
QStringList ffmpeg_arguments(const ClipItem& clip, const QString& input_path,
                             const QString& output_path, const QString& vcodec);
// The same arguments as one command line, for Windows, where the child gets a single string:
// joined by single blanks, the two paths in double quotes, escaped so that ffmpeg's splitting
// (the C runtime's rules, as CommandLineToArgvW follows them) gives back exactly that list.
QString ffmpeg_command_line(const ClipItem& clip, const QString& input_path,
                            const QString& output_path, const QString& vcodec);

#ifdef _WIN32
constexpr bool kPathsIgnoreCase = true;
#else
constexpr bool kPathsIgnoreCase = false;
#endif

// What makes two paths name the same file for the export: "//" and "/./" collapsed, "\" read
// as "/" where it separates, and case ignored where the file system ignores it.
QString same_file_key(const QString& path, bool ignore_case = kPathsIgnoreCase,
                      bool backslash_separates = kBackslashSeparates);

// The output paths of one export batch, kept apart from each other and from the batch's source
// videos: a path already taken gets a counter before its extension ("a-s1-e5-2.mkv"), so no
// clip overwrites another clip's cut or a video being cut.
// Paths are compared as the files they name: relative ones against the working folder, the
// folder through its symbolic links, and an existing file by its identity, which also covers a
// file system that ignores case.
class BatchOutputPaths {
  public:
    explicit BatchOutputPaths(const QStringList& source_videos = QStringList());
    // The path to write for a clip whose usual output path is path; taken from then on.
    QString claim(const QString& path);

  private:
    bool is_taken(const QString& path) const;
    QSet<QString> taken;
    // Identities of the existing sources.
    QSet<QString> source_files;
};
// What one path names: absolute, cleaned, its existing folder resolved through links.
QString resolved_file_key(const QString& path);
// The identity of an existing file (device and inode; on Windows its canonical path, case
// folded), or an empty text when nothing exists there.
QString file_identity(const QString& path);

// --- Checking a cut ----------------------------------------------------------------------------

// ffprobe, found as ffmpeg is; empty when there is none.
QString ffprobe_program();
// ffprobe's arguments for the streams and length of a file, as JSON.
QStringList ffprobe_arguments(const QString& path);
// What ffprobe found in a file.
struct ProbeResult {
    bool readable = false; // ffprobe opened it and found at least one stream
    bool has_video = false;
    double duration = -1; // seconds; negative when unknown
};
// Reads ffprobe's JSON output; exit_code is ffprobe's.
ProbeResult parse_probe(const QByteArray& json, int exit_code = 0);
// How much shorter than the clip a real cut may be, in seconds: a cut is never shorter in the
// measured stream copies and re-encodes, so this only absorbs rounding to frames.
constexpr double kCutTolerance = 0.1;
// Why an output is not a real cut of clip, or nothing when it is. source, when given, is the
// source video as probed: without it a missing video stream is a fault, and the clip's end is
// not cut down to where the source ends.
std::optional<QString> cut_problem(const ProbeResult& output, const ClipItem& clip,
                                   const std::optional<ProbeResult>& source = std::nullopt);

// --- End of a batch ----------------------------------------------------------------------------

// The clip numbers a batch's end text names at most; more are counted.
constexpr int kEndTextNumbers = 5;
// "完成" when no clip failed, else "完成，第1、3段出错", or, with more failures than numbers,
// the first ones and the count: "完成，第1、3、5等12段出错".
QString batch_end_text(const QList<int>& failed, int numbers = kEndTextNumbers);
// The full list for the label's tooltip ("出错的段：1、3、5"), empty when none failed.
QString batch_end_tooltip(const QList<int>& failed);

// True for a line in which ffmpeg says it could not write or close the output file. ffmpeg
// 5.1 can still exit with 0 after that (a disk that fills while the trailer is written).
bool reports_output_failure(const QString& line);

// Splits ffmpeg's output into lines ended by CR, LF or CR LF, across reads.
class ProgressLineSplitter {
  public:
    // Returns the lines completed by chunk, without their line ends.
    std::vector<QByteArray> feed(const QByteArray& chunk);

  private:
    QByteArray partial;
    bool after_cr = false;
};

// The percentage a progress line stands for in a clip of length_ms, or nothing when the line
// carries no usable time.
std::optional<long long> progress_percent(const QString& line, qint64 length_ms);
// "第N段:P%".
QString progress_text(int item_id, long long percent);

// --- Settings --------------------------------------------------------------------------------

struct SettingsValues {
    QString filepath;
    QString savepath;
};
// Reads section "Setting" of an INI text; a repeated key or section keeps its first value.
SettingsValues parse_settings(const QString& text);
// The whole file as the program writes it. A value that the local 8-bit encoding cannot hold
// is written empty.
QByteArray settings_bytes(const QString& filepath, const QString& savepath);
// Gives the file at name the content bytes, or leaves it as it was when that fails.
void write_settings_file(const QString& name, const QByteArray& bytes);

// --- Start-up ----------------------------------------------------------------------------------

// True when the program should ask Qt for the xcb platform: a Wayland session in which the
// user chose no platform, since libVLC can only draw into an X11 child window there.
bool wants_xcb_platform(const QByteArray& session_type, const QByteArray& wayland_display,
                        const QByteArray& qpa_platform, const QStringList& arguments);
// The dpi a desktop sets for its font scaling in the X resources ("Xft.dpi: 144"); 0 if none.
int desktop_dpi(const QByteArray& resources);
// How Qt is to round a screen's scale factor, given the desktop's dpi (0 if it sets none) and
// the dpi the screen's size in pixels and millimetres gives (0 if unknown): a factor the user
// chose, or far from a whole number, as it is; one measured from the screen and near a whole
// number, to that number.
Qt::HighDpiScaleFactorRoundingPolicy scale_factor_rounding(int desktop_dpi, double screen_dpi);
// Turns on Qt's high-DPI scaling; called before the application object is made.
void enable_high_dpi_scaling();
// Loads and installs Qt's translations of its own texts for the system's locale; false when
// there are none for it (English needs none).
bool install_toolkit_translations(class QCoreApplication& app);
// The size a window of size wanted takes on a screen whose free area is available (logical
// pixels, at ratio physical pixels each), its frame taking frame: wanted where it fits, else as
// much as fits.
QSize fitted_window_size(const QSize& wanted, const QMargins& frame, const QSize& available,
                         qreal ratio = 1);

// --- The window --------------------------------------------------------------------------------

class MainWindow : public QWidget, public Ui_Form {
    Q_OBJECT
  public:
    MainWindow();
    ~MainWindow() override;

    void init_var();

    // Transport
    void play();
    void slider_progress_change(std::optional<double> position = std::nullopt);
    void time_changed(const libvlc_event_t* event);
    static QString time2hms(qint64 ms);

    // Jog
    void slider_trim_press(int value);
    void slider_trim_change(int value);
    void slider_trim_release();

    // Source list
    void open_file();
    // Lists chosen or dropped videos, remembers the first one's folder and plays it.
    void add_videos(const QStringList& chosen);
    void choose_video();
    void vlistwidget_requested(const QPoint& pos);
    void vlist_deleate_item();
    void vlist_clear();

    // Marks and clips
    void set_in_p(std::optional<qint64> time = std::nullopt);
    void set_out_p(std::optional<qint64> time = std::nullopt);
    void add_item();
    void choose_item();
    void ilistwidget_requested(const QPoint& pos);
    void ilist_deleate_item();
    void ilist_clear();
    void video_loop();

    // Export
    void choose_codec();
    void edit_start();
    // The export batch on the calling thread, from the clip list (or the marks) as they are now.
    void start_edit();
    // Cuts one clip. Returns the output path ffmpeg wrote with exit status 0, or sets failure
    // to why the clip was not written. started runs once ffmpeg has started.
    QString run_ffmpeg(const ClipItem& item, BatchOutputPaths& outputs, QString& failure,
                       const std::function<void()>& started = {});
    // The end text of a batch with as many of the failed clips' numbers as the status label
    // has room for (at least one).
    QString fitting_end_text(const QList<int>& failed) const;

    // Settings
    void getconfig();
    void setconfig();
    void set_save_path();

    // Loop watchers still polling, export batches still running.
    int watcher_count() const { return watchers.running(); }
    int export_count() const { return export_workers.running(); }
    // Waits for the loop watchers and the export workers; the window stays usable.
    void wait_for_threads();

    std::unique_ptr<Player> mPlayer;
    std::atomic<qint64> in_p{0};
    std::atomic<qint64> out_p{0};
    QString play_file;
    QString vcodec;
    QString filepath;
    QString savepath;
    QStringList videolist;
    QList<ClipItem> itemlist;
    std::atomic<bool> loop{false};
    qint64 length = 0;
    qint64 curtime = 0;

  signals:
    // A status text has been put into label_state, in the order the export produced it.
    void status_shown(const QString& text);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Videos dropped from a file manager, anywhere on the window.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // What one export batch cuts, fixed when it starts: the clips, or else the marks and the
    // video they were set on.
    struct ExportBatch {
        QList<ClipItem> clips;
        qint64 in_mark = 0;
        qint64 out_mark = 0;
        QString file;
    };
    ExportBatch take_batch() const;
    void run_batch(ExportBatch batch);

    void connect_handlers();
    // Keeps the window inside its screen's free area; where the layout's size fits, it stays.
    void fit_to_screen();
    void seek_by(qint64 offset_ms);
    // Shows the run's progress, and the error text when it failed: a non-zero exit, or ffmpeg
    // saying that it could not write the output file.
    // Returns why the run failed, or an empty text.
    QString get_stdout(class QProcess& process, qint64 clip_length, int item_id);
    // Export worker -> GUI thread, posted and never waited for; applied in the posted order.
    void post_status(const QString& text);
    void post_start_enabled(bool enabled);
    // A clip of the batch was not written: its row, if it is still listed, says why.
    void post_clip_failed(quint64 serial, const QString& reason);
    void post_batch_end(const QList<int>& failed);
    // Shows a status text and tells assistive technology.
    void show_status(const QString& text);
    void clear_failure_marks();

    // Writes to play_file, vcodec, savepath and itemlist happen under this lock on the GUI
    // thread, so that the export worker's reads see whole values.
    template <class Change> void change_shared(Change change) {
        std::lock_guard<std::mutex> guard(shared_mutex);
        change();
    }
    static void on_time_changed(const libvlc_event_t* event, void* window);

    mutable std::mutex shared_mutex;
    quint64 next_serial = 1;
    std::atomic<bool> refresh_pending{false};
    // Pauses by the play/pause toggle; a loop watcher still waiting for playback ends at one.
    std::atomic<unsigned> pauses{0};
    JoinableThreads watchers;
    JoinableThreads export_workers;
};

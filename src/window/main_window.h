// The main window, the one controller of the program: it owns the player and all state, and
// its handlers, one source file per area, call the logic of src/logic.
#pragma once

#include "frames/frame_decoder.h"
#include "logic/clips.h"
#include "logic/cut/batch_outputs.h"
#include "logic/cut/export_batch.h"
#include "logic/cut/keyframe_scan.h"
#include "logic/cut/keyframes.h"
#include "logic/joinable_threads.h"
#include "player/engine.h"
#include "ui_ui.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class FrameView;
class QProcess;

// A clip row's data: where a stream copy of its clip starts, kept while a failure's reason
// shows in its tooltip, and the number of the latest lookup for it.
constexpr int kCopyStartRole = Qt::UserRole + 1;
constexpr int kCopyStartRequestRole = Qt::UserRole + 2;
// Set on a row whose tooltip says what the last export found (a cut it could not check):
// a readout that comes later does not take its place.
constexpr int kExportNoteRole = Qt::UserRole + 3;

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
    // The time a mark set now holds: the start of the frame shown, where the rate is known.
    qint64 mark_time();
    void add_item();
    void choose_item();
    // Where a stream copy from the in mark, or from a row's clip, will start: looked up on the
    // keyframe service, shown in the tooltip and accessible description once known.
    void show_copy_start();
    void show_row_copy_start(quint64 serial);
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
    // The same for a stopped batch, naming the clips that were written.
    QString fitting_stopped_text(const QList<int>& written) const;
    // Escape: stops the running batch; nothing when none runs.
    void stop_batch();
    bool batch_running() const { return batch_stop != nullptr; }

    // Settings
    void getconfig();
    void setconfig();
    void set_save_path();

    // The keyframes read of the video playing (the sliders' ticks), and whether the whole
    // file's reading still runs.
    KeyframeSnapshot known_keyframes() const { return keyframes_known; }
    // Whether the sliders draw anything over their grooves and the keyframes are read for
    // them (on at start); off, the sliders are plain and no reading runs.
    void set_slider_marks_shown(bool shown);
    // What has been read of any file's keyframes.
    KeyframeSnapshot keyframes_known_of(const QString& file) const {
        return keyframe_index->snapshot(file);
    }
    QString keyframes_read_of() const { return keyframe_scan ? keyframe_scan->file() : QString(); }
    bool keyframes_reading() const { return keyframe_scan && keyframe_scan->reading(); }
    int keyframe_scan_threads() const {
        return keyframe_scan ? keyframe_scan->threads_running() : 0;
    }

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
    void moveEvent(QMoveEvent* event) override;

  private:
    ExportBatch take_batch() const;
    // The batch's runner, reporting to this window and reading the codec and output folder.
    ClipExporter exporter(std::shared_ptr<const std::atomic<bool>> stop = nullptr);
    void run_batch(ExportBatch batch, std::shared_ptr<const std::atomic<bool>> stop);

    void connect_handlers();
    // Keeps the window, its frame included, inside its screen's free area; where the layout's
    // size fits, it stays. While the window has the size the program gave it, the fit starts
    // from the layout's size, so a fit made on what was known early (a free area a window
    // manager had not yet set) is made again in full once more is known.
    void fit_to_screen();
    // Fits the window again whenever its screen, the screen's free area or its scale change.
    void follow_screens();
    void seek_by(qint64 offset_ms);
    // Seeks to ms exactly and shows it in the position display.
    void seek_to_time(qint64 ms);
    // One frame forward (1) or back (-1) of the video's own frame rate; a playing video pauses.
    void step_frames(int frames);
    // The steps asked for while the frame shown at the pause was looked for, from start (ms,
    // or the player's time where start is negative).
    void step_from(qint64 start, int frames);
    // The position display at time, the slider at slider_position (limited to its range).
    void show_position(qint64 time, double slider_position);
    // Tells assistive technology why a key did not move the position ("后面没有关键帧"), in
    // the position label's description until the position moves.
    void tell_not_moved(const QString& why);
    // Every seek of the transport and the jog: while paused, the picture of the frame reached
    // follows, decoded by the program where libVLC leaves its own picture behind.
    void seek_player(qint64 ms);
    void show_frame_at(qint64 ms);
    void frame_decoded(const DecodedFrame& frame);
    // Playback goes on, or another video starts: libVLC's own picture is shown again.
    void hide_frame();
    // ] (forward) and [: the next or previous keyframe of the current video, looked up off
    // this thread; the seek comes with the answer. Presses made meanwhile go on from there.
    void jump_to_keyframe(bool forward);
    void ask_for_keyframe(bool forward, qint64 from);
    // Reads the keyframes a coming jump will need, in the background.
    void prefetch_keyframes(KeyframeQuery query, qint64 from);
    void keyframe_found(const QString& file, const KeyframeAnswer& answer);
    // The sliders' drawing: the keyframes of the video playing, read in the background from the
    // time shown outward; the marks, the clips of that video and the copy's start.
    void follow_keyframes(qint64 time);
    void follow_video();
    void start_keyframe_scan(qint64 from);
    void keyframes_read(const QString& file);
    void show_slider_marks();
    void show_jog_ticks();
    void tell_keyframes_around(qint64 time);
    // Follows one ffmpeg run (ClipExporter::follow). Returns why the run failed, or an empty
    // text.
    QString get_stdout(QProcess& process, qint64 clip_length, int item_id);
    // Export worker -> GUI thread, posted and never waited for; applied in the posted order.
    void post_status(const QString& text);
    void post_start_enabled(bool enabled);
    // A clip of the batch was not written (failed), or could not be checked: its row, if it
    // is still listed, says why; the clip of the marks says it with the end text.
    void post_clip_note(quint64 serial, const QString& text, bool failed);
    // A clip of the batch was not written because the batch was stopped.
    void post_clip_not_exported(quint64 serial, const QString& note);
    void post_batch_end(const BatchResult& result);
    // The status label's text that fits, with as many clip numbers as it has room for.
    QString fitting_text(const std::function<QString(int shown)>& text) const;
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

    FrameView* frame_view = nullptr;
    std::unique_ptr<FrameDecoder> frame_decoder;
    // The latest picture asked for; older answers are dropped. GUI thread.
    quint64 frame_request = 0;
    // Frames still to step once the frame on the screen at a pause is known (0: none). GUI
    // thread.
    int steps_after_pause = 0;

    // The keyframes of the sources, shared by the readout and the export batches.
    std::shared_ptr<KeyframeIndex> keyframe_index;
    std::unique_ptr<KeyframeService> keyframe_service;
    // The latest readout asked for the in mark; older answers are dropped.
    quint64 copy_start_request = 0;
    // Set once the user has set the in mark: the readout then follows the video played.
    bool in_mark_set = false;
    // The in-mark label's own description, which the readout follows.
    QString in_mark_description;
    // The position label's and the status label's own descriptions: a key that could not
    // move, and a running batch, are told after them.
    QString position_description;
    QString status_description;

    // The whole file's keyframe reading, what it has found of the video playing (for the file
    // named), and the keyframe the copy of the marks starts from, as the readout found it.
    std::unique_ptr<KeyframeScan> keyframe_scan;
    QString keyframes_file;
    KeyframeSnapshot keyframes_known;
    std::shared_ptr<const std::vector<qint64>> keyframe_ticks;
    std::optional<qint64> copy_start_keyframe;
    bool out_mark_set = false;
    bool slider_marks_shown = true;
    // The time the position display shows, and whether the jog slider is held (it then
    // stands for the time of the press).
    qint64 shown_time = 0;
    bool jog_held = false;

    mutable std::mutex shared_mutex;
    // Set once the window closes; a running probe of the export ends at it.
    std::atomic<bool> closing{false};
    // What the batch said of the clip of the marks, for the end text's tooltip.
    QString marks_clip_note;
    // The frame the window was last fitted to the screen with; none before it is shown.
    QMargins fitted_frame;
    // The layout's own size, and the size the last fit gave the window.
    QSize designed_size;
    QSize fitted_size;
    // Whether the drag over the window, as it entered, brought videos.
    bool drag_has_videos = false;
    quint64 next_serial = 1;
    std::atomic<bool> refresh_pending{false};
    // Pauses by the play/pause toggle; a loop watcher still waiting for playback ends at one.
    std::atomic<unsigned> pauses{0};
    // [ and ] presses whose jump has not been made yet, the first one's lookup running (true
    // for ]). GUI thread.
    std::deque<bool> keyframe_presses;
    // Where the presses of a burst have led so far, not yet sought to.
    std::optional<qint64> keyframe_burst_target;
    // The running batch's stop request, set by Escape; null while no batch runs. GUI thread.
    std::shared_ptr<std::atomic<bool>> batch_stop;
    JoinableThreads watchers;
    JoinableThreads export_workers;
};

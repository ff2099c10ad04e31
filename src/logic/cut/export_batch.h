// One export batch: every clip cut by its own ffmpeg run, one after another, each checked
// while the next one runs. Runs on the export worker; what the batch has to say goes out
// through the listener's calls, on that thread.
#pragma once

#include "logic/clips.h"
#include "logic/cut/batch_outputs.h"
#include "logic/cut/earlier_output.h"
#include "logic/cut/keyframes.h"
#include "logic/cut/probe_run.h"

#include <QList>
#include <QProcess>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// What one export batch cuts, fixed when it starts: the clips, or else the marks and the
// video they were set on.
struct ExportBatch {
    QList<ClipItem> clips;
    qint64 in_mark = 0;
    qint64 out_mark = 0;
    QString file;
};

// What each clip's export reads when its turn comes.
struct ExportOptions {
    QString vcodec;   // "none" for a stream copy
    QString savepath; // empty for the temp folder beside each source
};

// Called on the export worker, in the order the batch produces them.
struct ExportListener {
    // A status text: progress, or the failure text of a run.
    std::function<void(const QString&)> status;
    // A clip of a listed row (its serial) was not written, and why.
    // Serial 0 is the clip of the marks, which has no row.
    std::function<void(quint64 serial, const QString& reason)> clip_failed;
    // A clip was written, but ffprobe could not check it, and why.
    std::function<void(quint64 serial, const QString& note)> clip_unchecked;
    // A clip of a listed row was not written because the batch was stopped: cut short, or
    // never run; note says what became of a file that stood under its name, if any.
    // Optional.
    std::function<void(quint64 serial, const QString& note)> clip_not_exported;
};

// What became of a batch's clips, by their numbers in the batch, in order.
struct BatchResult {
    QList<int> written;
    QList<int> failed;
    // Not written, and the file that stood under the clip's name before is back.
    QList<int> earlier_kept;
    // Stopped by the user: the clips in neither list were cut short or never run.
    bool stopped = false;
};

// How a running ffmpeg is ended when the user stops the batch. On Linux it is asked first
// (SIGTERM) and killed when it has not ended within grace_ms. A console program on Windows
// takes no signal and its standard input is the null device, so it cannot be asked to quit
// there: it is ended at once (TerminateProcess).
struct FfmpegStop {
    bool ask_first;
    int grace_ms;
};
FfmpegStop ffmpeg_stop_steps(bool windows);
// How often a worker waiting on a silent ffmpeg looks whether it was asked to stop, in ms.
constexpr int kStopPollMs = 50;

class ClipExporter {
  public:
    // keyframes, where the stream copies' seek is moved to a keyframe, is shared with the
    // window's readout; without one the exporter reads the keyframes itself. stop, when given,
    // is set from another thread to stop the batch: the running ffmpeg or keyframe lookup is
    // ended, what the run wrote deleted, and the clips after it are not run. closing, when
    // given, is set once the window closes: a running probe or lookup ends then, while the
    // batch runs on. A file that stood under a clip's name is kept aside until the clip's
    // verdict, and is back unless the clip was written.
    ClipExporter(ExportListener listener, std::function<ExportOptions()> options,
                 std::shared_ptr<KeyframeIndex> keyframes = nullptr,
                 std::shared_ptr<const std::atomic<bool>> stop = nullptr,
                 const std::atomic<bool>* closing = nullptr);

    // The whole batch.
    BatchResult run(ExportBatch batch);
    // Cuts one clip. Returns the output path ffmpeg wrote with exit status 0, or sets failure
    // to why the clip was not written. started runs once ffmpeg has started. The file that
    // stood under the output's name, if any, goes to earlier when the cut is written (for its
    // check to settle), and is deleted there without one; else it is back at once.
    QString cut(const ClipItem& item, BatchOutputPaths& outputs, QString& failure,
                const std::function<void()>& started = {}, EarlierOutput* earlier = nullptr);
    // What became of the earlier file of the last clip cut short or failed: empty when there
    // was none.
    QString earlier_note() const { return last_earlier_note; }
    // Follows one ffmpeg run to its exit, showing its progress and, when it failed (a non-zero
    // exit, or ffmpeg saying that it could not write the output file), the error text.
    // Returns why the run failed, or an empty text.
    QString follow(QProcess& process, qint64 clip_length, int item_id);

  private:
    bool stop_requested() const { return stop && stop->load(); }
    // Puts an earlier file back for a clip that was not written, and says so.
    QString put_back(EarlierOutput& earlier);
    // Ends a run the user stopped, the way this platform can.
    static void end_run(QProcess& process);

    ExportListener listener;
    std::function<ExportOptions()> options;
    std::shared_ptr<KeyframeIndex> keyframes;
    std::shared_ptr<const std::atomic<bool>> stop;
    // The last run followed was ended because the batch was stopped.
    bool run_ended_by_stop = false;
    const std::atomic<bool>* closing;
    // The batch's probes and keyframe lookups: once one has stalled, the rest go without.
    ProbeSetup probes;
    QString last_earlier_note;
    // Where the last cut written starts on its source's timeline, when it starts exactly there
    // (a stream copy from the keyframe looked up): the cut's check looks for the out mark's
    // frame counted from it.
    std::optional<qint64> last_first_frame;
};

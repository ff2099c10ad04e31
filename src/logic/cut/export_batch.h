// One export batch: every clip cut by its own ffmpeg run, one after another, each checked
// while the next one runs. Runs on the export worker; what the batch has to say goes out
// through the listener's calls, on that thread.
#pragma once

#include "logic/clips.h"
#include "logic/cut/batch_outputs.h"
#include "logic/cut/keyframes.h"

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
};

class ClipExporter {
  public:
    // keyframes, where the stream copies' seek is moved to a keyframe, is shared with the
    // window's readout; without one the exporter reads the keyframes itself. closing, when
    // given, is set once the window closes: a running probe ends then.
    ClipExporter(ExportListener listener, std::function<ExportOptions()> options,
                 std::shared_ptr<KeyframeIndex> keyframes = nullptr,
                 const std::atomic<bool>* closing = nullptr);

    // The whole batch; returns the numbers of the clips that were not written, in order.
    QList<int> run(ExportBatch batch);
    // Cuts one clip. Returns the output path ffmpeg wrote with exit status 0, or sets failure
    // to why the clip was not written. started runs once ffmpeg has started.
    QString cut(const ClipItem& item, BatchOutputPaths& outputs, QString& failure,
                const std::function<void()>& started = {});
    // Follows one ffmpeg run to its exit, showing its progress and, when it failed (a non-zero
    // exit, or ffmpeg saying that it could not write the output file), the error text.
    // Returns why the run failed, or an empty text.
    QString follow(QProcess& process, qint64 clip_length, int item_id);

  private:
    ExportListener listener;
    std::function<ExportOptions()> options;
    std::shared_ptr<KeyframeIndex> keyframes;
    const std::atomic<bool>* closing;
};

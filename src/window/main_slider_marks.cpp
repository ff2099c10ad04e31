// What the sliders draw: the keyframes of the video playing, read for the whole file in the
// background, the marks and the span between them, the clips of that video, and the keyframe
// a stream copy of the marks starts from.
#include "window/main_window.h"

#include "logic/form_text.h"

#include <QMetaObject>

#include <cstdlib>

namespace {

// A seek this far from where the reading started restarts it there: the keyframes around the
// new place are wanted first.
constexpr qint64 kFarSeekMs = 60000;
// Ticks closer than this many device pixels on the progress slider are not drawn.
constexpr double kLeastTickGap = 4;

QColor clip_colour(quint64 serial) {
    // Distinct hues, none of them the red of a failed clip.
    static const QColor colours[] = {QColor(60, 130, 230, 150), QColor(40, 170, 90, 150),
                                     QColor(150, 90, 210, 150), QColor(20, 160, 170, 150),
                                     QColor(170, 140, 30, 150), QColor(110, 110, 110, 150)};
    return colours[serial % (sizeof colours / sizeof colours[0])];
}

} // namespace

void MainWindow::set_slider_marks_shown(bool shown) {
    slider_marks_shown = shown;
    if (!shown) {
        keyframe_scan->stop();
        slider_progress->set_marks({});
        slider_trim->set_marks({});
        slider_progress->set_keyframes_text(QString());
        return;
    }
    follow_keyframes(shown_time);
}

void MainWindow::follow_video() {
    if (!slider_marks_shown)
        return;
    // Another video: its keyframes, if any were read before, or none until they are.
    if (keyframe_scan->file() != play_file)
        keyframe_scan->stop();
    keyframes_read(play_file);
}

void MainWindow::follow_keyframes(qint64 time) {
    shown_time = time;
    if (!slider_marks_shown)
        return;
    if (keyframe_scan->file() != play_file) {
        start_keyframe_scan(time);
        keyframes_read(play_file);
    } else if (keyframe_scan->reading() &&
               std::llabs(time - keyframe_scan->centre()) > kFarSeekMs &&
               !KeyframeIndex::answer(keyframes_known, time, KeyframeQuery::at_or_before)) {
        // A place not read yet: its stretch first. Where it was read, the reading goes on.
        start_keyframe_scan(time);
    }
    if (slider_progress->marks().values_per_ms != (length > 0 ? 100000.0 / double(length) : 0))
        show_slider_marks();
    show_jog_ticks();
    tell_keyframes_around(time);
}

void MainWindow::start_keyframe_scan(qint64 from) {
    const QString file = play_file;
    if (file.isEmpty()) {
        keyframe_scan->stop();
        return;
    }
    keyframe_scan->start(file, from, [this, file](bool /*finished*/) {
        // The scan's thread: the window takes what was read on its own.
        QMetaObject::invokeMethod(
            this, [this, file] { keyframes_read(file); }, Qt::QueuedConnection);
    });
}

void MainWindow::keyframes_read(const QString& file) {
    if (file != play_file || !slider_marks_shown)
        return;
    keyframes_file = file;
    keyframes_known = keyframe_index->snapshot(file);
    keyframe_ticks = std::make_shared<const std::vector<qint64>>(keyframes_known.keyframes);
    show_slider_marks();
    show_jog_ticks();
    tell_keyframes_around(shown_time);
}

void MainWindow::show_slider_marks() {
    if (!slider_marks_shown)
        return;
    SliderMarks marks;
    marks.values_per_ms = length > 0 ? 100000.0 / double(length) : 0;
    marks.keyframes = keyframe_ticks;
    marks.least_tick_gap = kLeastTickGap;
    if (in_mark_set)
        marks.in_mark = in_p.load();
    if (out_mark_set)
        marks.out_mark = out_p.load();
    for (int row = 0; row < itemlist.size() && row < ilistwidget->count(); ++row) {
        const ClipItem& clip = itemlist.at(row);
        if (clip.file != play_file)
            continue;
        const QVariant foreground = ilistwidget->item(row)->data(Qt::ForegroundRole);
        const bool failed =
            foreground.isValid() && foreground.value<QBrush>().color() == QColor(Qt::red);
        marks.bands.push_back(
            {clip.in_p, clip.out_p, failed ? QColor(220, 0, 0, 170) : clip_colour(clip.serial)});
    }
    if (in_mark_set && vcodec == QLatin1String("none"))
        marks.copy_start = copy_start_keyframe;
    slider_progress->set_marks(std::move(marks));
}

void MainWindow::show_jog_ticks() {
    if (!slider_marks_shown)
        return;
    // The jog slider stands for 1.5 s either way around the time shown, or, while held, around
    // the time of the press, which its seeks count from.
    const qint64 centre = jog_held ? curtime : shown_time;
    const SliderMarks& now = slider_trim->marks();
    if (now.values_per_ms == 1 && now.origin_ms == centre - 1500 && now.keyframes == keyframe_ticks)
        return;
    SliderMarks marks;
    marks.origin_ms = centre - 1500;
    marks.values_per_ms = 1;
    marks.keyframes = keyframe_ticks;
    slider_trim->set_marks(std::move(marks));
}

void MainWindow::tell_keyframes_around(qint64 time) {
    QStringList told;
    if (keyframes_file == play_file) {
        const auto before =
            KeyframeIndex::answer(keyframes_known, time, KeyframeQuery::at_or_before);
        if (before && before->state == KeyframeAnswer::found)
            told << form_text("前一个关键帧 %1").arg(time2hms(before->time));
        const auto after = KeyframeIndex::answer(keyframes_known, time, KeyframeQuery::after);
        if (after && after->state == KeyframeAnswer::found)
            told << form_text("后一个关键帧 %1").arg(time2hms(after->time));
    }
    slider_progress->set_keyframes_text(told.join(QStringLiteral("，")));
}

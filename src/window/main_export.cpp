// Export: the codec choice, the start button, and what the export worker hands back to the
// window (status texts, failed rows, the end text). The batch itself is ClipExporter's.
#include "window/main_window.h"

#include "logic/cut/batch_end.h"
#include "logic/form_text.h"

#include <QMetaObject>

void MainWindow::choose_codec() {
    const QString text = comboBox->currentText();
    const bool copy = comboBox->currentIndex() == 0 || text == QLatin1String("None");
    const QString before = vcodec;
    change_shared([&] { vcodec = copy ? QStringLiteral("none") : text; });
    // Between stream copy and re-encode the cut's start moves.
    if ((before == QLatin1String("none")) != copy) {
        if (in_mark_set)
            show_copy_start();
        for (const ClipItem& clip : itemlist)
            show_row_copy_start(clip.serial);
    }
}

void MainWindow::edit_start() {
    // Taken at the press, on this thread, before anything else can run: a clip added once the
    // press has been handled belongs to the next batch.
    ExportBatch batch = take_batch();
    // Disabled here, before a second press can reach this handler.
    btn_start_edit->setEnabled(false);
    clear_failure_marks();
    batch_stop = std::make_shared<std::atomic<bool>>(false);
    label_state->setToolTip(form_text("按 Esc 键停止导出"));
    // The tooltip reaches no screen reader.
    label_state->setAccessibleDescription(status_description + form_text("，按 Esc 键停止导出"));
    show_status(form_text("开始"));
    export_workers.start(
        [this, batch = std::move(batch), stop = batch_stop] { run_batch(batch, stop); });
}

void MainWindow::start_edit() {
    run_batch(take_batch(), nullptr);
}

void MainWindow::stop_batch() {
    // Only a flag: the worker ends ffmpeg itself, and the end text follows from it.
    if (batch_stop)
        batch_stop->store(true);
}

ExportBatch MainWindow::take_batch() const {
    std::lock_guard<std::mutex> guard(shared_mutex);
    return ExportBatch{itemlist, in_p, out_p, play_file};
}

ClipExporter MainWindow::exporter(std::shared_ptr<const std::atomic<bool>> stop) {
    ExportListener listener{
        [this](const QString& text) { post_status(text); },
        [this](quint64 serial, const QString& reason) { post_clip_note(serial, reason, true); },
        [this](quint64 serial, const QString& note) { post_clip_note(serial, note, false); },
        [this](quint64 serial, const QString& note) { post_clip_not_exported(serial, note); }};
    return ClipExporter(
        std::move(listener),
        [this] {
            std::lock_guard<std::mutex> guard(shared_mutex);
            return ExportOptions{vcodec, savepath};
        },
        keyframe_index, std::move(stop), &closing);
}

void MainWindow::run_batch(ExportBatch batch, std::shared_ptr<const std::atomic<bool>> stop) {
    post_batch_end(exporter(std::move(stop)).run(std::move(batch)));
    post_start_enabled(true);
}

QString MainWindow::run_ffmpeg(const ClipItem& item, BatchOutputPaths& outputs, QString& failure,
                               const std::function<void()>& started) {
    return exporter().cut(item, outputs, failure, started);
}

QString MainWindow::get_stdout(QProcess& process, qint64 clip_length, int item_id) {
    return exporter().follow(process, clip_length, item_id);
}

void MainWindow::show_status(const QString& text) {
    show_label_text(label_state, text);
    emit status_shown(text);
}

void MainWindow::post_status(const QString& text) {
    QMetaObject::invokeMethod(
        this, [this, text] { show_status(text); }, Qt::QueuedConnection);
}

void MainWindow::post_start_enabled(bool enabled) {
    QMetaObject::invokeMethod(
        this, [this, enabled] { btn_start_edit->setEnabled(enabled); }, Qt::QueuedConnection);
}

void MainWindow::post_clip_note(quint64 serial, const QString& text, bool failed) {
    QMetaObject::invokeMethod(
        this,
        [this, serial, text, failed] {
            // The clip of the marks has no row: the status label's tooltip tells it.
            if (serial == 0) {
                marks_clip_note = text;
                return;
            }
            for (int row = 0; row < itemlist.size() && row < ilistwidget->count(); ++row) {
                if (itemlist.at(row).serial != serial)
                    continue;
                QListWidgetItem* item = ilistwidget->item(row);
                if (failed)
                    item->setForeground(QColor(Qt::red));
                item->setData(kExportNoteRole, true);
                item->setToolTip(text);
                // Colour and tooltip reach no screen reader.
                item->setData(Qt::AccessibleDescriptionRole, text);
            }
            if (failed)
                show_slider_marks();
        },
        Qt::QueuedConnection);
}

void MainWindow::post_clip_not_exported(quint64 serial, const QString& note) {
    QMetaObject::invokeMethod(
        this,
        [this, serial, note] {
            const QString text =
                note.isEmpty() ? form_text("未导出") : form_text("未导出；") + note;
            for (int row = 0; row < itemlist.size() && row < ilistwidget->count(); ++row) {
                if (itemlist.at(row).serial != serial)
                    continue;
                // Grey, not the red of a failure: nothing went wrong with this clip.
                QListWidgetItem* item = ilistwidget->item(row);
                item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
                item->setToolTip(text);
                item->setData(Qt::AccessibleDescriptionRole, text);
            }
        },
        Qt::QueuedConnection);
}

QString MainWindow::fitting_text(const std::function<QString(int shown)>& text) const {
    const int room = label_state->contentsRect().width();
    QString fitting;
    for (int shown = kEndTextNumbers; shown >= 1; --shown) {
        fitting = text(shown);
        if (label_state->fontMetrics().horizontalAdvance(fitting) <= room)
            break;
    }
    return fitting;
}

QString MainWindow::fitting_end_text(const QList<int>& failed) const {
    return fitting_text([&](int shown) { return batch_end_text(failed, shown); });
}

QString MainWindow::fitting_stopped_text(const QList<int>& written) const {
    return fitting_text([&](int shown) { return batch_stopped_text(written, shown); });
}

void MainWindow::post_batch_end(const BatchResult& result) {
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            batch_stop.reset();
            label_state->setAccessibleDescription(status_description);
            QStringList lines{result.stopped ? batch_stopped_tooltip(result.written, result.failed)
                                             : batch_end_tooltip(result.failed),
                              earlier_kept_line(result.earlier_kept)};
            lines.removeAll(QString());
            QString tooltip = lines.join(QLatin1Char('\n'));
            if (!marks_clip_note.isEmpty())
                tooltip += (tooltip.isEmpty() ? QString() : QStringLiteral("\n")) + marks_clip_note;
            marks_clip_note.clear();
            label_state->setToolTip(tooltip);
            show_status(result.stopped ? fitting_stopped_text(result.written)
                                       : fitting_end_text(result.failed));
        },
        Qt::QueuedConnection);
}

void MainWindow::clear_failure_marks() {
    label_state->setToolTip(QString());
    for (int row = 0; row < ilistwidget->count(); ++row) {
        QListWidgetItem* item = ilistwidget->item(row);
        item->setData(Qt::ForegroundRole, QVariant());
        item->setData(kExportNoteRole, QVariant());
        // The failure's reason gives way to where the stream copy starts, if known.
        const QString readout = item->data(kCopyStartRole).toString();
        item->setToolTip(readout);
        item->setData(Qt::AccessibleDescriptionRole, readout);
    }
    show_slider_marks();
}

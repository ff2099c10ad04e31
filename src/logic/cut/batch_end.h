// The status text at the end of an export batch, naming the clips that were not written.
#pragma once

#include <QList>
#include <QString>

// The clip numbers a batch's end text names at most; more are counted.
constexpr int kEndTextNumbers = 5;
// "完成" when no clip failed, else "完成，第1、3段出错", or, with more failures than numbers,
// the first ones and the count: "完成，第1、3、5等12段出错".
QString batch_end_text(const QList<int>& failed, int numbers = kEndTextNumbers);
// The full list for the label's tooltip ("出错的段：1、3、5"), empty when none failed.
QString batch_end_tooltip(const QList<int>& failed);

// The end text of a batch stopped by the user: "已停止，第1、2段已完成" naming the clips that
// were written (with many, the first ones and the count), or "已停止，没有写出任何段".
QString batch_stopped_text(const QList<int>& written, int numbers = kEndTextNumbers);
// The label's tooltip after a stop: every written clip, then every failed one, one line each.
QString batch_stopped_tooltip(const QList<int>& written, const QList<int>& failed);
// The tooltip's line for the clips not written whose name held a file before the batch, which
// is still there ("保留了原有同名文件的段：2、3"), empty for none.
QString earlier_kept_line(const QList<int>& kept);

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

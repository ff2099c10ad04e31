#include "logic/time_text.h"

qint64 floor_div(qint64 a, qint64 b) {
    qint64 q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0)))
        --q;
    return q;
}

namespace {

// From the remainder, so that no product can overflow near the ends of the 64-bit range.
qint64 floor_mod(qint64 a, qint64 b) {
    qint64 r = a % b;
    if (r != 0 && ((r < 0) != (b < 0)))
        r += b;
    return r;
}

QString pad(qint64 value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

QString time2hms(qint64 ms) {
    const qint64 hours = floor_div(ms, 3600000);
    const qint64 minutes = floor_mod(floor_div(ms, 60000), 60);
    const qint64 seconds = floor_mod(floor_div(ms, 1000), 60);
    const qint64 millis = floor_mod(ms, 1000);
    const QString hour_text =
        hours < 0 ? QLatin1Char('-') + QString::number(-hours) : pad(hours, 2);
    return hour_text + QLatin1Char(':') + pad(minutes, 2) + QLatin1Char(':') + pad(seconds, 2) +
           QLatin1Char('.') + pad(millis, 3);
}

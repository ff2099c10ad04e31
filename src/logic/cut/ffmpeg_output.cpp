#include "logic/cut/ffmpeg_output.h"

#include <QRegularExpression>

#include <cmath>

bool reports_output_failure(const QString& line) {
    // ffmpeg 5.1 starts these lines with the message itself; later versions put the output's
    // log context ("[out#0/mp4 @ 0x...] ") before it. Anywhere else on a line the words could
    // be part of a file name.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\[[^\\]]*\\] )?(Error writing trailer|Error closing file)"));
    return pattern.match(line).hasMatch();
}

std::vector<QByteArray> ProgressLineSplitter::feed(const QByteArray& chunk) {
    std::vector<QByteArray> lines;
    for (const char byte : chunk) {
        // A LF right after a CR belongs to that CR: CR LF ends one line.
        if (after_cr) {
            after_cr = false;
            if (byte == '\n')
                continue;
        }
        if (byte == '\r' || byte == '\n') {
            lines.push_back(partial);
            partial.clear();
            after_cr = byte == '\r';
        } else {
            partial.append(byte);
        }
    }
    return lines;
}

std::optional<long long> progress_percent(const QString& line, qint64 length_ms) {
    static const QRegularExpression pattern(QStringLiteral("time=(.+?) bitrate="));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch() || length_ms == 0)
        return std::nullopt;
    const QStringList fields = match.captured(1).split(QLatin1Char(':'));
    if (fields.size() < 3)
        return std::nullopt;
    double hms[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        hms[i] = fields[i].toDouble(&ok);
        if (!ok || !std::isfinite(hms[i]))
            return std::nullopt;
    }
    const double seconds = hms[0] * 3600 + hms[1] * 60 + hms[2];
    const double percent = std::trunc(seconds * 1000 / double(length_ms) * 100);
    // A value no whole number can hold is no progress either.
    if (!std::isfinite(percent) || std::fabs(percent) > 9e18)
        return std::nullopt;
    return static_cast<long long>(percent);
}

QString progress_text(int item_id, long long percent) {
    return QStringLiteral("第") + QString::number(item_id) + QStringLiteral("段:") +
           QString::number(percent) + QLatin1Char('%');
}

// Reading ffmpeg's output: its lines, the progress they carry, and a failure to write the file.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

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

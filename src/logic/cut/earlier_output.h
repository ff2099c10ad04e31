// A file that already stands under a cut's name. ffmpeg's -y empties it the moment the run
// starts, so before that it is moved aside under a hidden name in the same folder, and once
// the cut has its verdict it is deleted (written) or put back (stopped, failed, or a cut that
// failed its check). A run that never reached its verdict (a crash, a power cut) leaves it
// aside; the next export of that name takes it up again as the earlier file.
#pragma once

#include <QString>

// Where the earlier file of output_path waits: ".NAME.videotrim-earlier" beside it.
QString earlier_file_path(const QString& output_path);

class EarlierOutput {
  public:
    EarlierOutput() = default;
    EarlierOutput(const EarlierOutput&) = delete;
    EarlierOutput& operator=(const EarlierOutput&) = delete;
    EarlierOutput(EarlierOutput&& other) noexcept;
    EarlierOutput& operator=(EarlierOutput&& other) noexcept;
    // Puts the earlier file back, as for a cut that was not written.
    ~EarlierOutput();

    // Moves what stands at output_path aside. A leftover of a run that never reached its
    // verdict is the earlier file: what stands under the name then was never judged, and goes.
    // False, with error set, when the file cannot be moved aside (or the leftover not taken
    // up); the file then stays where it is.
    bool set_aside(const QString& output_path, QString& error);
    // Whether a file was moved aside and is neither back nor deleted yet.
    bool kept() const { return !output.isEmpty(); }
    // Where the earlier file waits while kept.
    QString aside_path() const { return earlier_file_path(output); }
    // The cut was written: the earlier file is deleted.
    void drop();
    // The cut was not written: whatever the run left under the name goes, and the earlier
    // file is back. False when it could not be put back (it then stays aside).
    bool restore();

  private:
    QString output;
};

#include "logic/settings_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>
#include <optional>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#endif

namespace {

// The value in the local 8-bit encoding, or nothing when that encoding cannot hold it exactly:
// read back, a folder must be the one chosen or none, never a look-alike (Windows turns a
// character its ANSI code page lacks into "?" or into a similar letter, Ā into A).
QByteArray local_8bit_value(const QString& value) {
    const QByteArray bytes = value.toLocal8Bit();
    return QString::fromLocal8Bit(bytes) == value ? bytes : QByteArray();
}

bool starts_comment(const QString& text) {
    return text.startsWith(QLatin1Char('#')) || text.startsWith(QLatin1Char(';'));
}

// The name of a section header: "[name]", blanks around it, perhaps a comment after it
// ("[Setting] ; mine"). Nothing for any other line.
std::optional<QString> section_name(const QString& line) {
    if (!line.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const int close = line.indexOf(QLatin1Char(']'));
    if (close < 0)
        return std::nullopt;
    const QString rest = line.mid(close + 1).trimmed();
    if (!rest.isEmpty() && !starts_comment(rest))
        return std::nullopt;
    return line.mid(1, close - 1);
}

#ifndef _WIN32
// Under a file-size limit (ulimit -f) a write past it raises SIGXFSZ, which ends the program.
// Held back on this thread while config.ini is written, so that such a write just fails and
// the old content is kept; a signal raised meanwhile is taken away unseen.
class FileSizeSignalHeld {
  public:
    FileSizeSignalHeld() {
        sigemptyset(&only);
        sigaddset(&only, SIGXFSZ);
        sigset_t before;
        held = pthread_sigmask(SIG_BLOCK, &only, &before) == 0 && !sigismember(&before, SIGXFSZ);
    }
    ~FileSizeSignalHeld() {
        if (!held)
            return;
        sigset_t pending;
        int taken = 0;
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ))
            sigwait(&only, &taken);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    }
    FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
    FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;

  private:
    sigset_t only{};
    bool held = false;
};
#endif

// The largest file this process may write.
qint64 file_size_limit() {
#ifndef _WIN32
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < rlim_t(std::numeric_limits<qint64>::max()))
        return qint64(limit.rlim_cur);
#endif
    return std::numeric_limits<qint64>::max();
}

// The file's whole content made bytes, every step checked.
bool replace_content(QFile& file, const QByteArray& bytes) {
    return file.resize(0) && file.seek(0) && file.write(bytes) == bytes.size() &&
           file.size() == bytes.size();
}

// Rewrites an existing file in place. A write cut short (a full disk, a size limit) puts the
// old bytes back: once the file is truncated, their space is free again. Not tried when the
// old bytes could not be put back under the size limit.
void write_in_place(const QString& name, const QByteArray& bytes) {
    QFile file(name);
    // Unbuffered: a failed write leaves nothing queued that would spoil putting the old bytes
    // back.
    if (!QFileInfo(name).isFile() ||
        !file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        return;
    const QByteArray old = file.readAll();
    if (old.size() != file.size() || old.size() > file_size_limit())
        return;
    if (!replace_content(file, bytes))
        replace_content(file, old);
}

} // namespace

SettingsValues parse_settings(const QString& text) {
    SettingsValues values;
    bool have_filepath = false;
    bool have_savepath = false;
    bool in_setting = false;
    bool seen_setting = false;
    int start = 0;
    while (start <= text.size()) {
        int end = start;
        while (end < text.size() && text[end] != QLatin1Char('\n') &&
               text[end] != QLatin1Char('\r'))
            ++end;
        const QString line = text.mid(start, end - start).trimmed();
        start = end + 1;
        if (line.isEmpty() || starts_comment(line))
            continue;
        if (const std::optional<QString> name = section_name(line)) {
            // Only the first section of that name counts; a repeated one is passed over.
            in_setting = *name == QLatin1String("Setting") && !seen_setting;
            seen_setting = seen_setting || in_setting;
            continue;
        }
        if (!in_setting)
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        const int colon = line.indexOf(QLatin1Char(':'));
        int separator = equals;
        if (separator < 0 || (colon >= 0 && colon < separator))
            separator = colon;
        if (separator < 0)
            continue;
        const QString key = line.left(separator).trimmed().toLower();
        const QString value = line.mid(separator + 1).trimmed();
        if (key == QLatin1String("filepath") && !have_filepath) {
            values.filepath = value;
            have_filepath = true;
        } else if (key == QLatin1String("savepath") && !have_savepath) {
            values.savepath = value;
            have_savepath = true;
        }
    }
    return values;
}

QByteArray settings_bytes(const QString& filepath, const QString& savepath) {
#ifdef _WIN32
    const QByteArray eol = "\r\n";
#else
    const QByteArray eol = "\n";
#endif
    return "[Setting]" + eol + "filepath = " + local_8bit_value(filepath) + eol +
           "savepath = " + local_8bit_value(savepath) + eol + eol;
}

void write_settings_file(const QString& name, const QByteArray& bytes) {
#ifndef _WIN32
    FileSizeSignalHeld signal_held;
#endif
    // Written whole or not at all, where the folder lets a new file take the old one's place: a
    // failed write then leaves the earlier file as it was. In a folder the user cannot write,
    // a config.ini the user can write is written in place.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) {
        write_in_place(name, bytes);
        return;
    }
    // commit() does not look at the last write it makes: a full disk would still replace the
    // file with what fitted, so the write is checked here.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

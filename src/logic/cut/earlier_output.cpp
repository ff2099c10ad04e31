#include "logic/cut/earlier_output.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace {

// A file, or a link, but never a folder: ffmpeg fails on a folder and leaves it be.
bool holds_file(const QFileInfo& info) {
    return info.isSymLink() || (info.exists() && !info.isDir());
}

} // namespace

QString earlier_file_path(const QString& output_path) {
    const QFileInfo info(output_path);
    return info.path() + QStringLiteral("/.") + info.fileName() +
           QStringLiteral(".videotrim-earlier");
}

EarlierOutput::EarlierOutput(EarlierOutput&& other) noexcept
    : output(std::exchange(other.output, QString())) {}

EarlierOutput& EarlierOutput::operator=(EarlierOutput&& other) noexcept {
    if (this != &other) {
        restore();
        output = std::exchange(other.output, QString());
    }
    return *this;
}

EarlierOutput::~EarlierOutput() {
    restore();
}

bool EarlierOutput::set_aside(const QString& output_path, QString& error) {
    restore();
    const QString aside = earlier_file_path(output_path);
    const QFileInfo current(output_path);
    if (holds_file(QFileInfo(aside))) {
        if (holds_file(current) && !QFile::remove(output_path)) {
            error = QFile(output_path).errorString();
            return false;
        }
        output = output_path;
        return true;
    }
    if (!holds_file(current))
        return true;
    QFile file(output_path);
    if (!file.rename(aside)) {
        error = file.errorString();
        return false;
    }
    output = output_path;
    return true;
}

void EarlierOutput::drop() {
    if (!kept())
        return;
    QFile::remove(earlier_file_path(output));
    output.clear();
}

bool EarlierOutput::restore() {
    if (!kept())
        return true;
    // Removed first, then renamed: a crash in between leaves the earlier file aside, and
    // the next export of this name takes it up.
    if (holds_file(QFileInfo(output)))
        QFile::remove(output);
    if (!QFile::rename(earlier_file_path(output), output))
        return false;
    output.clear();
    return true;
}

#include "logic/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef _WIN32
#include <sys/stat.h>
#endif

PathParts split_path(const QString& path, bool backslash_separates) {
    auto is_separator = [backslash_separates](QChar c) {
        return c == QLatin1Char('/') || (backslash_separates && c == QLatin1Char('\\'));
    };
    int cut = path.size();
    while (cut > 0 && !is_separator(path[cut - 1]))
        --cut;
    PathParts parts;
    parts.name = path.mid(cut);
    QString head = path.left(cut);
    int end = head.size();
    while (end > 0 && is_separator(head[end - 1]))
        --end;
    const QString stripped = head.left(end);
    const bool is_drive = stripped.size() == 2 && stripped[0].isLetter() && stripped[1] == ':';
    // A root ("/" or "D:/") keeps its own separator; any other folder loses trailing ones.
    parts.folder = (stripped.isEmpty() || is_drive) ? head : stripped;

    const int dot = parts.name.lastIndexOf(QLatin1Char('.'));
    bool only_dots_before = true;
    for (int i = 0; i < dot; ++i)
        only_dots_before = only_dots_before && parts.name[i] == QLatin1Char('.');
    if (dot > 0 && !only_dots_before) {
        parts.base = parts.name.left(dot);
        parts.extension = parts.name.mid(dot);
    } else {
        parts.base = parts.name;
    }
    return parts;
}

QString same_file_key(const QString& path, bool ignore_case, bool backslash_separates) {
    QString key = path;
    if (backslash_separates)
        key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    key = QDir::cleanPath(key);
    return ignore_case ? key.toCaseFolded() : key;
}

QString resolved_file_key(const QString& path) {
    const QFileInfo info(same_file_key(path, false));
    QString folder = info.absolutePath();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (!canonical.isEmpty())
        folder = canonical;
    return same_file_key(folder + QLatin1Char('/') + info.fileName());
}

QString file_identity(const QString& path) {
#ifdef _WIN32
    // No inode numbers through the C runtime; the canonical path names the file itself.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QString() : same_file_key(canonical, true, true);
#else
    struct stat status {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QString();
    return QString::number(quint64(status.st_dev)) + QLatin1Char(':') +
           QString::number(quint64(status.st_ino));
#endif
}

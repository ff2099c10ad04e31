// Paths as the file dialogs give them: split into folder, name and extension, and compared as
// the files they name.
#pragma once

#include <QString>

#ifdef _WIN32
constexpr bool kBackslashSeparates = true;
constexpr bool kPathsIgnoreCase = true;
#else
constexpr bool kBackslashSeparates = false;
constexpr bool kPathsIgnoreCase = false;
#endif

// A path split at its last separator. The folder keeps a root's own separator ("D:/", "/"),
// the extension includes its dot and is empty when only dots precede the last dot.
struct PathParts {
    QString folder;
    QString name;
    QString base;
    QString extension;
};
PathParts split_path(const QString& path, bool backslash_separates = kBackslashSeparates);

// What makes two paths name the same file for the export: "//" and "/./" collapsed, "\" read
// as "/" where it separates, and case ignored where the file system ignores it.
QString same_file_key(const QString& path, bool ignore_case = kPathsIgnoreCase,
                      bool backslash_separates = kBackslashSeparates);
// What one path names: absolute, cleaned, its existing folder resolved through links.
QString resolved_file_key(const QString& path);
// The identity of an existing file (device and inode; on Windows its canonical path, case
// folded), or an empty text when nothing exists there.
QString file_identity(const QString& path);

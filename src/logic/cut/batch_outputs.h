// The output paths of one export batch, kept apart from each other and from its sources.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// A path already taken gets a counter before its extension ("a-s1-e5-2.mkv"), so no clip
// overwrites another clip's cut or a video being cut.
// Paths are compared as the files they name: relative ones against the working folder, the
// folder through its symbolic links, and an existing file by its identity, which also covers a
// file system that ignores case.
class BatchOutputPaths {
  public:
    explicit BatchOutputPaths(const QStringList& source_videos = QStringList());
    // The path to write for a clip whose usual output path is path; taken from then on.
    QString claim(const QString& path);

  private:
    bool is_taken(const QString& path) const;
    QSet<QString> taken;
    // Identities of the existing sources.
    QSet<QString> source_files;
};

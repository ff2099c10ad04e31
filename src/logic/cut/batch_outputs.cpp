#include "logic/cut/batch_outputs.h"

#include "logic/paths.h"

BatchOutputPaths::BatchOutputPaths(const QStringList& source_videos) {
    for (const QString& source : source_videos) {
        if (source.isEmpty())
            continue;
        taken.insert(same_file_key(source));
        taken.insert(resolved_file_key(source));
        const QString identity = file_identity(source);
        if (!identity.isEmpty())
            source_files.insert(identity);
    }
}

bool BatchOutputPaths::is_taken(const QString& path) const {
    if (taken.contains(same_file_key(path)) || taken.contains(resolved_file_key(path)))
        return true;
    // What stands at the path already, however it is spelt, may be a source.
    const QString identity = source_files.isEmpty() ? QString() : file_identity(path);
    return !identity.isEmpty() && source_files.contains(identity);
}

QString BatchOutputPaths::claim(const QString& path) {
    QString candidate = path;
    if (is_taken(candidate)) {
        const PathParts parts = split_path(path);
        // The folder part exactly as given, so that only the file name changes.
        const QString folder = path.left(path.size() - parts.name.size());
        for (int counter = 2; is_taken(candidate); ++counter)
            candidate =
                folder + parts.base + QLatin1Char('-') + QString::number(counter) + parts.extension;
    }
    taken.insert(same_file_key(candidate));
    taken.insert(resolved_file_key(candidate));
    return candidate;
}

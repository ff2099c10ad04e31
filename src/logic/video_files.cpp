#include "logic/video_files.h"

#include <QDir>
#include <QFileInfo>

namespace {

const char* const kVideoPatterns[] = {
    "*.3g2",  "*.3gp",  "*.3gp2",  "*.3gpp",  "*.amv",   "*.asf", "*.avi",  "*.bik", "*.bin",
    "*.divx", "*.drc",  "*.dv",    "*.f4v",   "*.flv",   "*.gvi", "*.gxf",  "*.iso", "*.m1v",
    "*.m2v",  "*.m2t",  "*.m2ts",  "*.m4v",   "*.mkv",   "*.mov", "*.mp2",  "*.mp4", "*.mp4v",
    "*.mpe",  "*.mpeg", "*.mpeg1", "*.mpeg2", "*.mpeg4", "*.mpg", "*.mpv2", "*.mts", "*.mxf",
    "*.mxg",  "*.nsv",  "*.nuv",   "*.ogg",   "*.ogm",   "*.ogv", "*.ps",   "*.rec", "*.rm",
    "*.rmvb", "*.rpl",  "*.thp",   "*.tod",   "*.ts",    "*.tts", "*.txd",  "*.vob", "*.vro",
    "*.webm", "*.wm",   "*.wmv",   "*.wtv",   "*.xesc"};

QStringList video_patterns() {
    QStringList list;
    for (const char* pattern : kVideoPatterns)
        list << QLatin1String(pattern);
    return list;
}

} // namespace

bool is_video_name(const QString& name) {
    // QDir::match ignores case, as the open dialog's filter does.
    return QDir::match(video_patterns(), name);
}

QStringList dropped_videos(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.isFile() && is_video_name(info.fileName()))
            paths << info.filePath();
    }
    return paths;
}

QString video_file_filter() {
    return video_patterns().join(QLatin1Char(' '));
}

bool plays_without_time(const QString& name) {
    return name.endsWith(QLatin1String(".m1v"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".m2v"), Qt::CaseInsensitive);
}

#include "logic/cut/output_names.h"

#include "logic/time_text.h"

#include <QSet>

StreamCopyOutput stream_copy_output(const QString& extension) {
    // MPEG program streams take MPEG, AC-3, DTS or PCM audio; Ogg and WebM Vorbis or Opus;
    // DV, GXF and MXF PCM; AMV its own ADPCM. The raw MP2 writer stores AAC frames that no
    // reader takes.
    static const QSet<QString> own_audio_only{
        QStringLiteral(".amv"), QStringLiteral(".dv"),   QStringLiteral(".gxf"),
        QStringLiteral(".mp2"), QStringLiteral(".mpeg"), QStringLiteral(".mpg"),
        QStringLiteral(".mxf"), QStringLiteral(".ogg"),  QStringLiteral(".ogv"),
        QStringLiteral(".vob"), QStringLiteral(".webm")};
    static const QSet<QString> no_writer{
        QStringLiteral(".3gp2"),  QStringLiteral(".3gpp"),  QStringLiteral(".bik"),
        QStringLiteral(".bin"),   QStringLiteral(".divx"),  QStringLiteral(".gvi"),
        QStringLiteral(".iso"),   QStringLiteral(".mp4v"),  QStringLiteral(".mpe"),
        QStringLiteral(".mpeg1"), QStringLiteral(".mpeg2"), QStringLiteral(".mpeg4"),
        QStringLiteral(".mpv2"),  QStringLiteral(".mxg"),   QStringLiteral(".nsv"),
        QStringLiteral(".nuv"),   QStringLiteral(".ogm"),   QStringLiteral(".ps"),
        QStringLiteral(".rec"),   QStringLiteral(".rmvb"),  QStringLiteral(".rpl"),
        QStringLiteral(".thp"),   QStringLiteral(".tod"),   QStringLiteral(".tts"),
        QStringLiteral(".txd"),   QStringLiteral(".vro"),   QStringLiteral(".wm"),
        QStringLiteral(".xesc")};
    const QString key = extension.toLower();
    if (own_audio_only.contains(key))
        return StreamCopyOutput::copies_audio;
    if (no_writer.contains(key))
        return StreamCopyOutput::as_matroska;
    return StreamCopyOutput::takes_aac;
}

QString output_file_name(const PathParts& source, const ClipItem& clip, bool reencode) {
    QString extension = source.extension;
    if (reencode)
        extension = QStringLiteral(".mp4");
    else if (stream_copy_output(extension) == StreamCopyOutput::as_matroska)
        extension = QStringLiteral(".mkv");
    return source.base + QStringLiteral("-s") + QString::number(whole_seconds(clip.in_p)) +
           QStringLiteral("-e") + QString::number(whole_seconds(clip.out_p)) + extension;
}

QString export_input_path(const PathParts& source) {
    return source.folder + QLatin1Char('/') + source.base + source.extension;
}

QString temp_folder(const PathParts& source) {
    return source.folder + QStringLiteral("/temp/");
}

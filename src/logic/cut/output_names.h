// Where a clip's cut goes and what it is called: the input path ffmpeg reads, the temp folder,
// and the output name with the kind of file a stream copy can write.
#pragma once

#include "logic/clips.h"
#include "logic/paths.h"

// What a stream copy can write for a file of an extension (dot included, any case), as this
// program's ffmpeg does: the container holds the AAC audio of the usual arguments, or holds
// only its own kinds of audio (so the audio is copied), or ffmpeg has no writer for the
// extension (so the cut is written as Matroska, which holds nearly all codecs such files
// carry; ffmpeg writes no RealVideo into it).
// Extensions the open dialog does not offer, and none at all, are left to ffmpeg as they are.
enum class StreamCopyOutput { takes_aac, copies_audio, as_matroska };
StreamCopyOutput stream_copy_output(const QString& extension);
// The output file's name: base, "-s", in seconds, "-e", out seconds, then the source's
// extension for a stream copy (".mkv" where ffmpeg cannot write it) or ".mp4" for a re-encode.
QString output_file_name(const PathParts& source, const ClipItem& clip, bool reencode);
// What ffmpeg reads: the folder, "/", the base name and the extension.
QString export_input_path(const PathParts& source);
// Where a clip goes when no output folder is chosen: "temp" in the source's folder.
QString temp_folder(const PathParts& source);

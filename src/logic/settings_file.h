// config.ini's format: section "Setting" with the two remembered folders, read leniently and
// written whole.
#pragma once

#include <QByteArray>
#include <QString>

struct SettingsValues {
    QString filepath;
    QString savepath;
};
// Reads section "Setting" of an INI text; a repeated key or section keeps its first value.
SettingsValues parse_settings(const QString& text);
// The whole file as the program writes it. A value that the local 8-bit encoding cannot hold
// is written empty.
QByteArray settings_bytes(const QString& filepath, const QString& savepath);
// Gives the file at name the content bytes, or leaves it as it was when that fails.
void write_settings_file(const QString& name, const QByteArray& bytes);

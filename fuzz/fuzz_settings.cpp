// config.ini reader: any bytes are read without a crash, a hang or undefined behaviour, and
// whatever the program writes it reads back unchanged.
#include "logic/settings_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Values the written file can carry: one line, no blanks at either end, and characters the
// local 8-bit encoding represents.
bool storable(const QString& value) {
    return !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r')) &&
           value.trimmed() == value && QString::fromLocal8Bit(value.toLocal8Bit()) == value;
}

void check_round_trip(const QString& filepath, const QString& savepath) {
    if (!storable(filepath) || !storable(savepath))
        return;
    const SettingsValues read =
        parse_settings(QString::fromLocal8Bit(settings_bytes(filepath, savepath)));
    if (read.filepath != filepath || read.savepath != savepath) {
        fprintf(stderr, "round trip lost a value:\n  wrote [%s] [%s]\n  read  [%s] [%s]\n",
                filepath.toUtf8().constData(), savepath.toUtf8().constData(),
                read.filepath.toUtf8().constData(), read.savepath.toUtf8().constData());
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

    // The file as the program reads it.
    const SettingsValues values = parse_settings(QString::fromLocal8Bit(bytes));
    check_round_trip(values.filepath, values.savepath);

    // Two values given directly, separated by the first NUL byte.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        check_round_trip(QString::fromLocal8Bit(bytes.left(nul)),
                         QString::fromLocal8Bit(bytes.mid(nul + 1)));
    return 0;
}

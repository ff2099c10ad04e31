// The window's texts pass through Qt's translation with the form's context, as the form's own
// do; no catalogue is installed for them, so the Chinese texts show as written.
#pragma once

#include <QCoreApplication>
#include <QString>

inline QString form_text(const char* text) {
    return QCoreApplication::translate("Form", text);
}

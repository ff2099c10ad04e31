#include "platform/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool install_toolkit_translations(QCoreApplication& app) {
    // Qt's own texts (the file dialogs' buttons, labels and menus) in the system's language.
    // "qt" is the catalogue that pulls in qtbase's and the other modules'.
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale::system(), QStringLiteral("qt"), QStringLiteral("_"),
                         QLibraryInfo::location(QLibraryInfo::TranslationsPath)) &&
        app.installTranslator(translator))
        return true;
    delete translator;
    return false;
}

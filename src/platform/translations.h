// Qt's own texts (its dialogs' buttons, labels and menus) in the system's language.
#pragma once

class QCoreApplication;

// Loads and installs Qt's translations of its own texts for the system's locale; false when
// there are none for it (English needs none).
bool install_toolkit_translations(QCoreApplication& app);

#pragma once

#include <QString>

// Qt's own texts (context menus, file and print dialogs, standard buttons) in Brazilian Portuguese.
namespace QtTranslations {

// Loads qtbase_pt_BR from Qt's translations folder, else the copy bundled in the resources, and installs it
// in the application. Returns the file loaded, empty when none could be.
QString install();

} // namespace QtTranslations

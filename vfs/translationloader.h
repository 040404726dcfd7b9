#pragma once

#include "marlinvfs_export.h"

#include <QString>

namespace Marlin {

// Loads the catalogue "<name>_<locale>.qm" from the system translations
// folder into the application. Called from another thread than the
// application's, the load is posted to the application's thread. Every
// deliverable uses this one routine from its own start-up.
MARLINVFS_EXPORT void loadTranslationCatalogue(const QString& name);

// The folder the catalogues are installed to.
MARLINVFS_EXPORT QString translationsDirPath();

} // namespace Marlin

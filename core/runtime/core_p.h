#pragma once

#include "marlincore_export.h"

#include <QString>

class QVariant;

namespace Marlin {

// Three-way comparison of sort values for the item models: -1, 0 or 1 for
// two values of the same date or numeric type, a locale-aware comparison
// when either is a text, 0 otherwise.
MARLINCORE_EXPORT int compareVariants(const QVariant& a, const QVariant& b);

namespace Core {

// The operating system's tools that the utilities run live outside this
// project; tests point the utilities at stand-ins. Setting the mode tool
// also forgets the mode asked for so far.
MARLINCORE_EXPORT void setModeSwitchProgram(const QString& path);
MARLINCORE_EXPORT void setRootDisplayWrapper(const QString& path);

} // namespace Core

} // namespace Marlin

#pragma once

#include "marlinvfs_export.h"

namespace Marlin {

// Registers the library's records with the meta-type system, with their
// D-Bus and data-stream operators. Run once per process at start-up, before
// any D-Bus call or settings value uses them.
MARLINVFS_EXPORT void registerMetaTypes();

} // namespace Marlin

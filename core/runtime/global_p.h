#pragma once

#include "marlincore_export.h"

namespace Marlin {

class Global;

// The global object if some caller has made it, else null; for the exit
// routine, which must not create it.
MARLINCORE_EXPORT Global* existingGlobal();

} // namespace Marlin

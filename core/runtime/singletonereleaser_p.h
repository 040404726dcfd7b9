#pragma once

#include "marlincore_export.h"

namespace Marlin {

class SingletoneReleaser;

// The releaser if some singleton has made it, else null; for the exit
// routine, which must not create it.
MARLINCORE_EXPORT SingletoneReleaser* existingSingletoneReleaser();

} // namespace Marlin

#pragma once

namespace Marlin {

class SingletoneReleaser;

// The releaser if some singleton has made it, else null; for the exit
// routine, which must not create it.
SingletoneReleaser* existingSingletoneReleaser();

} // namespace Marlin

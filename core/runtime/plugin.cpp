#include "runtime/plugin.h"

namespace Marlin {

Plugin::~Plugin() = default;

} // namespace Marlin

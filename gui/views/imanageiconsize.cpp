/*
 * Holds the out-of-line virtual destructor for deleting implementations through the interface.
 */
#include "views/imanageiconsize.h"

namespace Marlin {

IManageIconSize::~IManageIconSize() = default;

} // namespace Marlin

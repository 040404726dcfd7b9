/*
 * Keeps the second interface's constructor and destructor in this library too.
 */
#include "actions/actionpluginv2.h"

namespace Marlin {

ActionPluginV2::ActionPluginV2() = default;

ActionPluginV2::~ActionPluginV2() = default;

} // namespace Marlin

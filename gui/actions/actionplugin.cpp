/*
 * Keeps the interface's constructor and destructor, hence its vtable, in this library.
 */
#include "actions/actionplugin.h"

namespace Marlin {

ActionPlugin::ActionPlugin() = default;

ActionPlugin::~ActionPlugin() = default;

} // namespace Marlin

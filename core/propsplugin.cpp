/*
 * Supplies the interface's destructor and a default order of 0.
 */
#include "propsplugin.h"

namespace Marlin {

PropsPlugin::~PropsPlugin() = default;

int PropsPlugin::orderPriority()
{
    return 0;
}

} // namespace Marlin

#pragma once

#include "plugin.h"

#include <QtPlugin>

namespace Marlin {

// Interface of the plug-ins that add entry properties. The plug-in object
// is the Qt plug-in's root instance; CorePluginsManager owns it.
class MARLINCORE_EXPORT PropsPlugin : public Plugin
{
public:
    ~PropsPlugin() override;

    // Place among the props plug-ins, ascending; one plug-in per value.
    virtual int orderPriority();
};

} // namespace Marlin

Q_DECLARE_INTERFACE(Marlin::PropsPlugin, "kavolinux.marlin.PropsPlugin/1.0")

#pragma once

#include "marlincore_export.h"

#include <QString>

namespace Marlin {

// Common base of every plug-in interface of the file manager.
class MARLINCORE_EXPORT Plugin
{
public:
    virtual ~Plugin();

    // The plug-in's own short name and version, for its messages.
    virtual QString pluginName() const = 0;
    virtual QString pluginVersion() const = 0;
};

} // namespace Marlin

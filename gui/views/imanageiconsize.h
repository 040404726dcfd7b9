#pragma once

#include "runtime/iconsize.h"
#include "marlingui_export.h"

#include <QtPlugin>

namespace Marlin {

// A panel whose icon size the user can change, by menu or by pinching.
class MARLINGUI_EXPORT IManageIconSize
{
public:
    virtual ~IManageIconSize();
    virtual IconSize iconSize() const = 0;
    // Applies and stores the new size.
    virtual void setIconSize(IconSize size) = 0;
};

} // namespace Marlin

Q_DECLARE_INTERFACE(Marlin::IManageIconSize, "IManageIconSize")

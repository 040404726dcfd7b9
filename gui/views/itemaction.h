#pragma once

#include "marlingui_export.h"

#include <QModelIndex>
#include <QRect>

namespace Marlin {

// A small per-item control drawn over the item under the mouse, placed by
// an ItemActionController.
class MARLINGUI_EXPORT ItemAction
{
public:
    virtual ~ItemAction();

    virtual void setVisible(bool visible) = 0;
    virtual void setIndex(const QModelIndex& index) = 0;
    // Asks the action to draw itself afresh; the controller never calls it.
    virtual void update() = 0;
    virtual void reset() = 0;
    // In viewport coordinates.
    virtual QRect geometry() const = 0;
    virtual void setGeometry(const QRect& rect) = 0;
    // The margin between the square's edge and what the action draws.
    virtual void setInset(int inset) = 0;
};

} // namespace Marlin

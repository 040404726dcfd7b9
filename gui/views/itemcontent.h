#pragma once

#include "marlingui_export.h"

class QAbstractItemView;
class QModelIndex;
class QPoint;

namespace Marlin {

// Whether a viewport position lies over the item's content (as wide as the
// delegate's size hint, placed by the item's alignment) rather than over
// the empty rest of its cell. Only the horizontal coordinate counts.
MARLINGUI_EXPORT bool isOverItemContent(const QAbstractItemView* view, const QPoint& pos,
                                        const QModelIndex& index);

} // namespace Marlin

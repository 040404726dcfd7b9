#pragma once

#include "marlingui_export.h"

#include <QModelIndex>
#include <QVector>

#include <functional>

class QAbstractItemView;
class QObject;
class QRect;

namespace Marlin {

// What the scheduled updater asks of the view it serves: the item after an
// index in the view's order, a way to report refined items to the view's
// own data-changed handling, and view signals that call for a pass.
class MARLINGUI_EXPORT ScheduledUpdateViewCommon
{
public:
    virtual ~ScheduledUpdateViewCommon();

    // Connections made with context as the receiver.
    virtual void connectUpdateSignals(QObject* context, std::function<void()> update);
    // The next row in the same parent and column.
    virtual QModelIndex nextIndex(const QModelIndex& index) const;
    // An index at or before the first item meeting area (viewport
    // coordinates) in the order of nextIndex; invalid for the first row.
    // Lets a pass over a large folder skip the rows above the viewport.
    virtual QModelIndex indexBeforeArea(const QRect& area) const;
    // Bypasses the scheduled view's own dataChanged.
    virtual void forwardDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                    const QVector<int>& roles) = 0;

protected:
    // indexBeforeArea for views whose rows run in reading order: the first
    // item hit by a probe of area, backed off by the most items one line
    // of the viewport can hold.
    static QModelIndex probeIndexBeforeArea(const QAbstractItemView* view, const QRect& area);
};

} // namespace Marlin

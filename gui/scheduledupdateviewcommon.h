#pragma once

#include "marlingui_export.h"

#include <QModelIndex>
#include <QVector>

#include <functional>

class QObject;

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
    // Bypasses the scheduled view's own dataChanged.
    virtual void forwardDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                    const QVector<int>& roles) = 0;
};

} // namespace Marlin

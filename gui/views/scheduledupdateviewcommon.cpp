#include "views/scheduledupdateviewcommon.h"

#include <QAbstractItemView>

#include <algorithm>

namespace Marlin {

ScheduledUpdateViewCommon::~ScheduledUpdateViewCommon() = default;

void ScheduledUpdateViewCommon::connectUpdateSignals(QObject*, std::function<void()>) {}

QModelIndex ScheduledUpdateViewCommon::nextIndex(const QModelIndex& index) const
{
    if (!index.model())
        return QModelIndex();
    return index.sibling(index.row() + 1, index.column());
}

QModelIndex ScheduledUpdateViewCommon::indexBeforeArea(const QRect&) const
{
    return QModelIndex();
}

QModelIndex ScheduledUpdateViewCommon::probeIndexBeforeArea(const QAbstractItemView* view,
                                                            const QRect& area)
{
    // Items are at least this wide and tall, so a probe grid this fine hits
    // the topmost line of items in the area.
    constexpr int step = 8;
    // An empty or strange area falls back to a walk from the first row.
    constexpr int maxProbes = 4096;
    const QRect probed = area.intersected(QRect(area.left(), area.top(), area.width(),
                                                view->viewport()->height() - area.top()));
    int probes = 0;
    for (int y = probed.top(); y <= probed.bottom(); y += step) {
        for (int x = std::max(0, probed.left()); x <= probed.right(); x += step) {
            if (++probes > maxProbes)
                return QModelIndex();
            const QModelIndex hit = view->indexAt(QPoint(x, y));
            if (!hit.isValid())
                continue;
            // Below the root the walk's order is the view's own business.
            if (hit.parent() != view->rootIndex())
                return QModelIndex();
            // Items left of the hit on its line may have been missed
            // between probes.
            const int perLine = view->viewport()->width() / step + 1;
            return hit.sibling(std::max(0, hit.row() - perLine), 0);
        }
    }
    return QModelIndex();
}

} // namespace Marlin

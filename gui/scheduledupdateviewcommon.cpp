/*
 * Defaults for a view without extra update signals whose order is plain row order within one
 * parent.
 */
#include "scheduledupdateviewcommon.h"

namespace Marlin {

ScheduledUpdateViewCommon::~ScheduledUpdateViewCommon() = default;

void ScheduledUpdateViewCommon::connectUpdateSignals(QObject*, std::function<void()>) {}

QModelIndex ScheduledUpdateViewCommon::nextIndex(const QModelIndex& index) const
{
    // An invalid index has no model to ask for a sibling.
    if (!index.model())
        return QModelIndex();
    return index.sibling(index.row() + 1, index.column());
}

} // namespace Marlin

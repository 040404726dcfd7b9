/*
 * Completes the scheduled icon view by creating its updater and handing refined items to Qt's base
 * handling.
 */
#include "views/scheduledupdateiconview.h"

namespace Marlin {

ScheduledUpdateIconView::ScheduledUpdateIconView(ViewSignalsObject* viewSignals, QWidget* parent)
    : ScheduledUpdateView<IconView>(viewSignals, parent)
{
    createUpdater();
}

ScheduledUpdateIconView::~ScheduledUpdateIconView() = default;

void ScheduledUpdateIconView::forwardDataChanged(const QModelIndex& topLeft,
                                                 const QModelIndex& bottomRight,
                                                 const QVector<int>& roles)
{
    // The qualified call skips the scheduled override, which could scroll to the current item.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

} // namespace Marlin

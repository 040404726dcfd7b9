/*
 * Gives the list view its updater and a direct route for refined items.
 */
#include "views/scheduledupdatelistview.h"

namespace Marlin {

ScheduledUpdateListView::ScheduledUpdateListView(ViewSignalsObject* viewSignals, QWidget* parent)
    : ScheduledUpdateView<ListView>(viewSignals, parent)
{
    // The updater calls a virtual hook of the view while being built, so the base constructor
    // would be too early.
    createUpdater();
}

ScheduledUpdateListView::~ScheduledUpdateListView() = default;

void ScheduledUpdateListView::forwardDataChanged(const QModelIndex& topLeft,
                                                 const QModelIndex& bottomRight,
                                                 const QVector<int>& roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
}

} // namespace Marlin

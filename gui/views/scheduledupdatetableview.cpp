/*
 * Joins the table view to the updater that refines its visible rows.
 */
#include "views/scheduledupdatetableview.h"

namespace Marlin {

ScheduledUpdateTableView::ScheduledUpdateTableView(ViewSignalsObject* viewSignals,
                                                   QWidget* parent)
    : ScheduledUpdateView<TableView>(viewSignals, parent)
{
    createUpdater();
}

ScheduledUpdateTableView::~ScheduledUpdateTableView() = default;

void ScheduledUpdateTableView::forwardDataChanged(const QModelIndex& topLeft,
                                                  const QModelIndex& bottomRight,
                                                  const QVector<int>& roles)
{
    // TableView's own handling is kept: it marks the section that follows its contents for
    // measuring when the refined range covers that column.
    TableView::dataChanged(topLeft, bottomRight, roles);
}

} // namespace Marlin

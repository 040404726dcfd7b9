/*
 * Adapts scheduled refinement to a tree, where visible rows may belong to different parents and
 * change as branches open or close.
 */
#include "views/scheduledupdatetreeview.h"

namespace Marlin {

ScheduledUpdateTreeView::ScheduledUpdateTreeView(ViewSignalsObject* viewSignals, QWidget* parent)
    : ScheduledUpdateView<TreeView>(viewSignals, parent)
{
    // The updater's constructor calls connectUpdateSignals, and the override below is reached only
    // once the base constructors are done.
    createUpdater();
}

ScheduledUpdateTreeView::~ScheduledUpdateTreeView() = default;

void ScheduledUpdateTreeView::connectUpdateSignals(QObject* context, std::function<void()> update)
{
    // A branch opened or closed shows other rows: refine them at once.
    connect(this, &QTreeView::expanded, context, [update] { update(); });
    connect(this, &QTreeView::collapsed, context, [update] { update(); });
}

QModelIndex ScheduledUpdateTreeView::nextIndex(const QModelIndex& index) const
{
    // Steps into open branches, where the default would visit siblings alone; invalid after the
    // last row.
    return indexBelow(index);
}

void ScheduledUpdateTreeView::forwardDataChanged(const QModelIndex& topLeft,
                                                 const QModelIndex& bottomRight,
                                                 const QVector<int>& roles)
{
    QTreeView::dataChanged(topLeft, bottomRight, roles);
}

} // namespace Marlin

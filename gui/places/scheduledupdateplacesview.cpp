/*
 * Runs the updater on the categorized places view: a click on an item asks for an update, and
 * forwarded data changes go to KCategorizedView.
 */
#include "places/scheduledupdateplacesview.h"

namespace Marlin {

ScheduledUpdatePlacesView::ScheduledUpdatePlacesView(ViewSignalsObject* viewSignals,
                                                     QWidget* parent)
    : ScheduledUpdateView<PlacesView>(viewSignals, parent)
{
    // Virtual calls made from here reach this class's overrides; from a base constructor they
    // would not.
    createUpdater();
}

ScheduledUpdatePlacesView::~ScheduledUpdatePlacesView() = default;

void ScheduledUpdatePlacesView::connectUpdateSignals(QObject* context,
                                                     std::function<void()> update)
{
    // The categorized model reports no rows coming or going.
    connect(this, &QAbstractItemView::clicked, context, [update] { update(); });
}

void ScheduledUpdatePlacesView::forwardDataChanged(const QModelIndex& topLeft,
                                                   const QModelIndex& bottomRight,
                                                   const QVector<int>& roles)
{
    // The qualified name switches off virtual dispatch, so a dataChanged() override in a derived
    // class is not run.
    KCategorizedView::dataChanged(topLeft, bottomRight, roles);
}

} // namespace Marlin

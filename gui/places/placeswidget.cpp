/*
 * Builds the tree form of the places panel by joining a tree view, a PlacesModel and the shared
 * PlacesWidgetBase. Row and entry questions go to the model, while navigation, icon size and
 * gestures go to the shared part. Construction order matters: the tree view comes first, then its
 * model, then the shared part that connects to the view's selection.
 */
#include "places/placeswidget.h"

#include "models/placesmodel.h"
#include "views/scheduledviewupdater.h"
#include "views/selectedentriesofview.h"
#include "vfs.h"
#include "views/viewsignalsobject.h"

namespace Marlin {

PlacesWidget::PlacesWidget(QWidget* parent)
    : ScheduledUpdateTreeView(new ViewSignalsObject(parent), parent)
    , PlacesWidgetBase(withModel(this))
{
    setRootIsDecorated(false);
    expandFavorites();
    setupViewSignalObject(viewSignalsObject());
}

PlacesWidget::~PlacesWidget() = default;

// Runs between the two base constructors, so only the tree view part of panel may be used here.
// Returning panel lets the call sit in the initializer list.
PlacesWidget* PlacesWidget::withModel(PlacesWidget* panel)
{
    auto* model = new PlacesModel(panel);
    model->rebuild(VFS::ptr()->placesEntry());
    // The scheduled-update part follows the model it is given.
    panel->setModel(model);
    return panel;
}

PlacesModel* PlacesWidget::placesModel() const
{
    return static_cast<PlacesModel*>(model());
}

Entry PlacesWidget::rootEntry() const
{
    return placesModel()->actualRootEntry();
}

QAbstractItemView* PlacesWidget::view()
{
    return this;
}

void PlacesWidget::expandFavorites()
{
    expand(placesModel()->indexOfEntry(VFS::ptr()->favoritesEntry()));
}

void PlacesWidget::setExtraEntries(const EntryList& entries)
{
    placesModel()->setExtraEntries(entries);
}

EntryList PlacesWidget::extraEntries() const
{
    return placesModel()->extraEntries();
}

void PlacesWidget::entrySelectedEmitter(const Entry& entry)
{
    Q_EMIT entrySelected(entry);
}

EntryList PlacesWidget::selectedEntries() const
{
    return selectedEntriesOfView(this);
}

Entry PlacesWidget::entryByIndex(const QModelIndex& index) const
{
    return placesModel()->entryByIndex(index);
}

QModelIndex PlacesWidget::indexOfEntry(const Entry& entry) const
{
    return placesModel()->indexOfEntry(entry);
}

IconSize PlacesWidget::iconSize() const
{
    return PlacesWidgetBase::iconSize();
}

void PlacesWidget::setIconSize(IconSize size)
{
    PlacesWidgetBase::setIconSize(size);
}

void PlacesWidget::setCurrentEntry(Entry entry)
{
    // sender() is null on a plain call, so only a call made by the navigation's signal counts as
    // following it.
    PlacesWidgetBase::setCurrentEntry(entry, sender());
}

QSize PlacesWidget::sizeHint() const
{
    if (!model())
        return QAbstractScrollArea::sizeHint();
    const int frame = frameWidth() * 2;
    // One row plus the frame on both sides: a 150x20 hint with a 1 pixel frame gives 152x22.
    return sizeHintForIndex(model()->index(0, 0)) + QSize(frame, frame);
}

bool PlacesWidget::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Gesture)
        return processGestureEvent(event);
    return ScheduledUpdateTreeView::viewportEvent(event);
}

} // namespace Marlin

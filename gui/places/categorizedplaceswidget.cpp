/*
 * Joins a categorized item view with the logic shared by places panels. ScheduledUpdatePlacesView
 * is the view and PlacesWidgetBase the shared part; the methods here mostly choose which base
 * answers or pass the call to the places model. The view base is constructed first, and
 * PlacesWidgetBase is then given this widget.
 */
#include "places/categorizedplaceswidget.h"

#include "places/categorizedsortfilterproxymodel.h"
#include "vfs.h"
#include "views/viewsignalsobject.h"

namespace Marlin {

namespace {

// The relay exists before the view that reports through it.
ViewSignalsObject* newRelay(QWidget* parent)
{
    return new ViewSignalsObject(parent);
}

} // namespace

CategorizedPlacesWidget::CategorizedPlacesWidget(QWidget* parent)
    : ScheduledUpdatePlacesView(newRelay(parent), parent)
    , PlacesWidgetBase(this)
{
    setupViewSignalObject(viewSignalsObject());
}

CategorizedPlacesWidget::~CategorizedPlacesWidget() = default;

Entry CategorizedPlacesWidget::rootEntry() const
{
    return VFS::ptr()->placesEntry();
}

QAbstractItemView* CategorizedPlacesWidget::view()
{
    return this;
}

// Does nothing in this panel.
void CategorizedPlacesWidget::expandFavorites()
{
}

void CategorizedPlacesWidget::setExtraEntries(const EntryList& entries)
{
    placesModel()->setExtraEntries(entries);
}

EntryList CategorizedPlacesWidget::extraEntries() const
{
    return placesModel()->extraEntries();
}

// Lets code that knows only the base interface emit this class's signal.
void CategorizedPlacesWidget::entrySelectedEmitter(const Entry& entry)
{
    Q_EMIT entrySelected(entry);
}

EntryList CategorizedPlacesWidget::selectedEntries() const
{
    return placesModel()->selectedEntries(this);
}

Entry CategorizedPlacesWidget::entryByIndex(const QModelIndex& index) const
{
    return PlacesView::entryByIndex(index);
}

QModelIndex CategorizedPlacesWidget::indexOfEntry(const Entry& entry) const
{
    return placesModel()->indexOfEntry(entry);
}

// The qualified call picks the panel's size; unqualified, it would call itself.
IconSize CategorizedPlacesWidget::iconSize() const
{
    return PlacesWidgetBase::iconSize();
}

void CategorizedPlacesWidget::setIconSize(IconSize size)
{
    PlacesWidgetBase::setIconSize(size);
    // Comes second, so that the layout is redone with the new size.
    slotLayoutChanged();
}

void CategorizedPlacesWidget::setCurrentEntry(Entry entry)
{
    // sender() is the object whose signal invoked this slot, and null on a direct call.
    PlacesWidgetBase::setCurrentEntry(entry, sender());
}

void CategorizedPlacesWidget::customPopupContextMenuForGroup(const QPoint& pos,
                                                             const Entry& group)
{
    PlacesWidgetBase::customPopupContextMenuForGroup(pos, group);
}

// Gestures are taken out before the view handles them; other events go the view's usual way.
bool CategorizedPlacesWidget::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Gesture)
        return processGestureEvent(event);
    return ScheduledUpdatePlacesView::viewportEvent(event);
}

} // namespace Marlin

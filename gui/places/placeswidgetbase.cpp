/*
 * Implements the behaviour common to the places panels on top of a plain item view. Clicks and
 * selection changes lead to openAction(), which moves the navigation and reports the entry; the
 * navigation's own changes come back through the helper to setCurrentEntry(), which selects the
 * matching row. The following flag keeps that way back from opening the place again. Signals end
 * at the helper object, because this class is no QObject, and the destructor cuts the helper off
 * before the view itself goes.
 */
#include "places/placeswidgetbase.h"
#include "places/placeswidgetbase_p.h"
#include "places/placeswidgetbasesignalhelper_p.h"

#include "actions/fileactionsprovider.h"
#include "actions/iconsizeactionsprovider.h"
#include "views/itemviewtouchgesturesmanager.h"
#include "places/navigation.h"
#include "actions/popupmenu_p.h"
#include "views/viewsignalsobject.h"

#include <QAbstractItemView>
#include <QDataStream>
#include <QItemSelectionModel>

namespace Marlin {

// Runs while the panel is still under construction, so the pure virtual functions it implements
// must not be called from here; the code works on the view pointer and only connects slots for
// later.
PlacesWidgetBase::PlacesWidgetBase(QAbstractItemView* view)
    : baseD(std::make_unique<PlacesWidgetBasePrivate>())
{
    baseD->view = view;
    auto* helper = new PlacesWidgetBaseSignalHelper(this, view);
    baseD->helper = helper;

    view->setDragDropMode(QAbstractItemView::DropOnly);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setIconSize(QSize(baseD->iconSize.toInt(), baseD->iconSize.toInt()));
    view->setBaseSize(170, view->height());
    view->setSelectionBehavior(QAbstractItemView::SelectItems);
    view->setSelectionMode(QAbstractItemView::SingleSelection);

    QObject::connect(view, &QAbstractItemView::doubleClicked, helper,
                     &PlacesWidgetBaseSignalHelper::activatedAction);
    // Only the selection model present now is followed. A later setModel() would give the view a
    // new one, whose changes do not reach the helper.
    if (QItemSelectionModel* selection = view->selectionModel())
        QObject::connect(selection, &QItemSelectionModel::selectionChanged, helper,
                         &PlacesWidgetBaseSignalHelper::checkNewSelection);
    // Clicking a row that is selected already changes no selection, so this connection is what
    // opens it again. The lambda holds this directly and does not pass the helper's null check.
    QObject::connect(view, &QAbstractItemView::clicked, helper,
                     [this](const QModelIndex& index) { openAction(index); });

    baseD->iconSizeActionsProvider = new IconSizeActionsProvider(helper);
    QObject::connect(baseD->iconSizeActionsProvider, &IconSizeActionsProvider::iconSizeChanged,
                     helper, &PlacesWidgetBaseSignalHelper::setIconSize);
    QObject::connect(baseD->iconSizeActionsProvider, &IconSizeActionsProvider::increaseIconSize,
                     helper, &PlacesWidgetBaseSignalHelper::increaseIconSizeAction);
    QObject::connect(baseD->iconSizeActionsProvider, &IconSizeActionsProvider::decreaseIconSize,
                     helper, &PlacesWidgetBaseSignalHelper::decreaseIconSizeAction);
    baseD->iconSizeActionsProvider->setTargetWidget(view);
    view->viewport()->installEventFilter(helper);

    baseD->touchGesturesManager = new ItemViewTouchGesturesManager(view, this, helper);

    baseD->fileActionsProvider = new FileActionsProvider(helper);
    // The provider reads the entries right after its signal.
    QObject::connect(baseD->fileActionsProvider, &FileActionsProvider::needShortcutActionUpdate,
                     helper, &PlacesWidgetBaseSignalHelper::updateShortcutAction,
                     Qt::DirectConnection);
    baseD->fileActionsProvider->setShortcutWidget(view);
}

PlacesWidgetBase::~PlacesWidgetBase()
{
    // The view, with the companion and its children, outlives this part by
    // its own destructor, which still sends events and signals.
    delete baseD->touchGesturesManager;
    // Removes the view's connections to the helper, among them the lambda for clicked, which would
    // otherwise call into a destroyed object. Connections from other senders, such as the
    // selection model, stay and are stopped by forgetBase().
    QObject::disconnect(baseD->view, nullptr, baseD->helper, nullptr);
    baseD->helper->forgetBase();
}

void PlacesWidgetBase::setNavigation(Navigation* navigation)
{
    // Only the links to this panel's helper are cut; other listeners of the old navigation keep
    // theirs.
    if (baseD->navigation)
        QObject::disconnect(baseD->navigation, nullptr, baseD->helper, nullptr);
    // Must be stored before the setCurrentEntry() call below, which compares its sender with this
    // pointer. Otherwise the first synchronization would pass for a user's selection and open the
    // place.
    baseD->navigation = navigation;
    if (!navigation)
        return;
    QObject::connect(navigation, &Navigation::currentChanged, baseD->helper,
                     &PlacesWidgetBaseSignalHelper::setCurrentEntry);
    // The panel shows where the navigation is now, not where the view's
    // cursor happened to start.
    setCurrentEntry(navigation->current(), navigation);
}

Navigation* PlacesWidgetBase::navigation() const
{
    return baseD->navigation;
}

QByteArray PlacesWidgetBase::defaultState(bool big)
{
    QByteArray state;
    QDataStream stream(&state, QIODevice::WriteOnly);
    stream << IconSize(big ? IconSize::Size48 : IconSize::Size16);
    return state;
}

QByteArray PlacesWidgetBase::saveState() const
{
    QByteArray state;
    QDataStream stream(&state, QIODevice::WriteOnly);
    stream << baseD->iconSize;
    return state;
}

void PlacesWidgetBase::restoreState(const QByteArray& state)
{
    QDataStream stream(state);
    qint32 pixels = 0;
    // Reads what saveState() wrote: the bytes 00 00 00 30 give 48 pixels.
    stream >> pixels;
    // A short state reads as nothing stored.
    const IconSize size = stream.status() == QDataStream::Ok ? IconSize(int(pixels)) : IconSize();
    setIconSize(size);
}

void PlacesWidgetBase::setCurrentEntry(const Entry& entry, QObject* sender)
{
    QAbstractItemView* view = baseD->view;
    QItemSelectionModel* selection = view->selectionModel();
    if (!selection)
        return;
    const QModelIndex target = indexOfEntry(entry);
    // A row that is current already is left alone, so a repeated report from the navigation does
    // not select it again.
    if (target.isValid() && target == selection->currentIndex())
        return;
    // The previous value is kept and put back at the end, rather than false, so that a nested call
    // cannot end the following of the outer one.
    const bool following = baseD->following;
    if (sender && sender == baseD->navigation)
        baseD->following = true;
    if (target.isValid()) {
        // Selecting the row runs checkNewSelection() before this call returns, which is why the
        // flag has to be set by now. With any other sender the flag stays as it was, and the new
        // selection normally opens the entry.
        view->setCurrentIndex(target);
    } else {
        // Cleared through the view, which then keeps no place current: on
        // its own it would make the first place current when it takes the
        // focus.
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
        view->setCurrentIndex(QModelIndex());
    }
    baseD->following = following;
}

void PlacesWidgetBase::openAction(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const Entry entry = entryByIndex(index);
    // A folder must also be executable, that is, enterable; a place passes without either test.
    // Any other entry, such as a plain file, neither moves the navigation nor emits the signal.
    if (!((entry.isDir() && entry.isExecutable()) || entry.isPlace()))
        return;
    // Without a navigation the panel still reports the choice through its signal.
    if (Navigation* navigation = baseD->navigation)
        navigation->setCurrent(entry);
    entrySelectedEmitter(entry);
}

bool PlacesWidgetBase::processGestureEvent(QEvent* event)
{
    return baseD->touchGesturesManager->handleGestureEvent(event);
}

void PlacesWidgetBase::setupViewSignalObject(ViewSignalsObject* object)
{
    PlacesWidgetBaseSignalHelper* helper = baseD->helper;
    // The relay now belongs to the helper and is deleted with it. Call this once per relay, as a
    // second call would connect each signal twice and show each menu twice.
    object->setParent(helper);
    QObject::connect(object, &ViewSignalsObject::dropContextMenuRequested, helper,
                     &PlacesWidgetBaseSignalHelper::dropPopupContextMenu);
    QObject::connect(object, &ViewSignalsObject::arkExtractContextMenuRequested, helper,
                     &PlacesWidgetBaseSignalHelper::arkExtractContextMenu);
    QObject::connect(object, &ViewSignalsObject::dropTitledShortcutMenuRequested, helper,
                     &PlacesWidgetBaseSignalHelper::dropTitledShortcutMenu);
    QObject::connect(object, &ViewSignalsObject::customPopupContextMenuRequested, helper,
                     &PlacesWidgetBaseSignalHelper::customPopupContextMenu);
}

IconSize PlacesWidgetBase::iconSize() const
{
    return baseD->iconSize;
}

void PlacesWidgetBase::setIconSize(IconSize size)
{
    // The stored value is what iconSize() and saveState() report, so it has to change together
    // with the view's size.
    baseD->iconSize = size;
    baseD->view->setIconSize(QSize(size.toInt(), size.toInt()));
}

void PlacesWidgetBase::customPopupContextMenuForGroup(const QPoint& pos, const Entry& group)
{
    if (group.isNull())
        return;
    QAbstractItemView* view = baseD->view;
    PopupMenu menu(view);
    menu.setPlacesWidget(this);
    // The header is no selection of the view: its own provider, for this
    // menu only, so that the panel's provider keeps the panel's entries.
    // Going with the menu takes its keys off the view again.
    std::unique_ptr<FileActionsProvider> provider = std::make_unique<FileActionsProvider>(view);
    const EntryList entries{group};
    provider->setEntries(entries, Entry(), FileActionsProvider::SelectedEntries);
    provider->setShortcutWidget(view);
    menu.setFileActionsProvider(provider.get());
    menu.setMenuEntries(entries, Entry(), FileActionsProvider::SelectedEntries);
    if (baseD->iconSizeActionsProvider) {
        // setIconSize() does not tell the provider about a new size, so the current one is handed
        // over just before the menu is filled.
        baseD->iconSizeActionsProvider->setIconSize(iconSize());
        menu.setIconSizeActionsProvider(baseD->iconSizeActionsProvider);
    }
    menu.setHideFlags(PopupMenu::HideOpenActions | PopupMenu::HideFindAction
                      | PopupMenu::HideSendActions | PopupMenu::HideFileActions);
    menu.setNavigation(baseD->navigation);
    menu.fillContextMenu();
    if (!menu.isEmpty())
        menu.exec(view->viewport()->mapToGlobal(pos));
}

PlacesWidgetBaseSignalHelper* PlacesWidgetBase::signalHelper() const
{
    return baseD->helper;
}

} // namespace Marlin

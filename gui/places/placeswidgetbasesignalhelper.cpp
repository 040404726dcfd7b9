/*
 * Receives the signals and filtered events of a places panel and passes them to its
 * PlacesWidgetBase, or opens the menu or dialog they ask for. It is a child of the view and can
 * outlive the shared part, so the slots first check m_base, which forgetBase() sets to null. Menus
 * run with exec() inside the slot, at a position converted from the viewport to the screen.
 */
#include "places/placeswidgetbasesignalhelper_p.h"

#include "views/arkextractmenu.h"
#include "views/createtitledshortcutmenu.h"
#include "views/dropmenu.h"
#include "actions/fileactionsprovider.h"
#include "actions/iconsizeactionsprovider.h"
#include "places/navigation.h"
#include "places/placeswidgetbase.h"
#include "places/placeswidgetbase_p.h"
#include "actions/popupmenu_p.h"
#include "dialogs/propsdialog.h"
#include "places/startplaceupdatejob.h"
#include "storageplace.h"
#include "vfs.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QWheelEvent>

namespace Marlin {

PlacesWidgetBaseSignalHelper::PlacesWidgetBaseSignalHelper(PlacesWidgetBase* base, QObject* parent)
    : QObject(parent), m_base(base)
{
}

PlacesWidgetBaseSignalHelper::~PlacesWidgetBaseSignalHelper() = default;

void PlacesWidgetBaseSignalHelper::forgetBase()
{
    m_base = nullptr;
}

bool PlacesWidgetBaseSignalHelper::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_base)
        return QObject::eventFilter(watched, event);
    QAbstractItemView* view = m_base->baseD->view;
    // The event is passed to the view itself, and the view's answer is returned: true keeps the
    // viewport from handling the wheel as well, false lets it through.
    if (event->type() == QEvent::Wheel && watched == view->viewport()
        && (static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier))
        return QCoreApplication::sendEvent(view, event);
    return QObject::eventFilter(watched, event);
}

void PlacesWidgetBaseSignalHelper::activatedAction(QModelIndex index)
{
    if (!m_base)
        return;
    const Entry entry = m_base->entryByIndex(index);
    QAbstractItemView* view = m_base->baseD->view;
    if (entry.isStoragePlace()) {
        // A mounted storage place needs nothing more, since the click has opened it; an unmounted
        // one gets its properties dialog instead.
        if (VFS::ptr()->storagePlace(entry).isMounted())
            return;
        auto* dialog = new PropsDialog(EntryList(entry), view->nativeParentWidget());
        // The dialog is shown without blocking and this slot keeps no pointer to it, so it has to
        // delete itself on closing.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::NonModal);
        dialog->show();
        return;
    }
    // Any other entry was opened by its single click already.
    startPlaceUpdateJob(entry, view, this, [this](const Entry& updated) {
        // The shared part may have gone by the time the update ends, so the check at the top of
        // the slot does not cover this call. The navigation is likewise read only now, as the
        // panel may have been given another.
        if (!m_base)
            return;
        if (Navigation* navigation = m_base->baseD->navigation)
            navigation->setCurrent(updated);
    });
}

void PlacesWidgetBaseSignalHelper::checkNewSelection(QItemSelection selection)
{
    if (!m_base)
        return;
    // The row was selected to match the navigation, so opening it would send the same place back.
    if (m_base->baseD->following)
        return;
    const QModelIndexList indexes = selection.indexes();
    // The argument holds only the newly selected items. Clearing the selection gives an empty list
    // and opens nothing.
    if (indexes.size() == 1)
        m_base->openAction(indexes.constFirst());
}

// The view reports its menus' positions in its viewport's coordinates; the
// viewport sits inside the view's frame.
void PlacesWidgetBaseSignalHelper::dropPopupContextMenu(QPoint pos, Qt::DropActions actions,
                                                        EntryList entries, Entry dest)
{
    if (!m_base)
        return;
    QAbstractItemView* view = m_base->baseD->view;
    // A drop without a destination goes to the panel's root, whereas the two menus below do
    // nothing when theirs is null.
    DropMenu::execForDrop(view, view->viewport()->mapToGlobal(pos), actions, entries,
                          dest.isNull() ? m_base->rootEntry() : dest);
}

void PlacesWidgetBaseSignalHelper::arkExtractContextMenu(QPoint pos, QString dbusService,
                                                         QString dbusPath, Entry dst)
{
    if (!m_base)
        return;
    if (dst.isNull())
        return;
    QAbstractItemView* view = m_base->baseD->view;
    ArkExtractMenu menu(dbusService, dbusPath, dst, view);
    menu.exec(view->viewport()->mapToGlobal(pos));
}

void PlacesWidgetBaseSignalHelper::dropTitledShortcutMenu(QPoint pos, QString url, QString title,
                                                          Entry dst)
{
    if (!m_base)
        return;
    if (dst.isNull())
        return;
    QAbstractItemView* view = m_base->baseD->view;
    CreateTitledShortcutMenu menu(url, title, dst, view);
    menu.exec(view->viewport()->mapToGlobal(pos));
}

void PlacesWidgetBaseSignalHelper::customPopupContextMenu(QPoint pos, QModelIndexList indexes)
{
    if (!m_base)
        return;
    const Entry root = m_base->rootEntry();
    // Empty space reports the root: that is the menu of the panel itself.
    EntryList entries;
    // The root is filtered out: a list with the root alone ends empty and gives the menu for the
    // current folder, while the root and one place leave one entry and give the menu for a
    // selection.
    for (const QModelIndex& index : qAsConst(indexes)) {
        const Entry entry = m_base->entryByIndex(index);
        if (entry != root)
            entries.append(entry);
    }
    if (root.isNull())
        return;
    PlacesWidgetBasePrivate* d = m_base->baseD.get();
    QAbstractItemView* view = d->view;
    PopupMenu menu(view);
    menu.setPlacesWidget(m_base);
    // This menu shares the panel's lasting provider, unlike the one for a category header, which
    // brings its own.
    menu.setFileActionsProvider(d->fileActionsProvider);
    menu.setMenuEntries(entries, root,
                        entries.isEmpty() ? FileActionsProvider::CurrentFolder
                                          : FileActionsProvider::SelectedEntries);
    if (d->iconSizeActionsProvider) {
        d->iconSizeActionsProvider->setIconSize(m_base->iconSize());
        menu.setIconSizeActionsProvider(d->iconSizeActionsProvider);
    }
    menu.setNavigation(d->navigation);
    menu.fillContextMenu();
    if (!menu.isEmpty())
        menu.exec(view->viewport()->mapToGlobal(pos));
}

void PlacesWidgetBaseSignalHelper::setCurrentEntry(Entry entry)
{
    if (!m_base)
        return;
    // sender() has to be read here, in the slot the signal invoked; the shared part compares it
    // with its navigation to tell following from a user's choice.
    m_base->setCurrentEntry(entry, sender());
}

void PlacesWidgetBaseSignalHelper::setIconSize(IconSize size)
{
    if (!m_base)
        return;
    m_base->setIconSize(size);
}

void PlacesWidgetBaseSignalHelper::increaseIconSizeAction()
{
    if (!m_base)
        return;
    // This is a copy, so the step takes effect only through setIconSize(), which updates both the
    // stored size and the view.
    IconSize size = m_base->iconSize();
    size.increase();
    m_base->setIconSize(size);
}

void PlacesWidgetBaseSignalHelper::decreaseIconSizeAction()
{
    if (!m_base)
        return;
    IconSize size = m_base->iconSize();
    size.decrease();
    m_base->setIconSize(size);
}

void PlacesWidgetBaseSignalHelper::updateShortcutAction()
{
    if (!m_base)
        return;
    // The selection is read afresh at each request, because checkNewSelection() does not hand it
    // to the provider when it changes.
    const EntryList entries = m_base->selectedEntries();
    m_base->baseD->fileActionsProvider->setEntries(entries, m_base->rootEntry(),
                                                   entries.isEmpty() ? 0 : 1);
}

} // namespace Marlin

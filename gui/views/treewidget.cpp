/*
 * Ties a folder tree to a Navigation, so that choosing a folder moves the navigation and a move of
 * the navigation selects the folder. User input arrives from the view through a ViewSignalsObject
 * and ends in openAction or in one of the menu slots. In the other direction, currentChanged leads
 * to setCurrentEntry, which blocks the view's signals so that the selection does not come back as
 * another request to open. Scroll positions are remembered per navigation and restored when
 * setNavigation switches back. The model must be set on the view before the selection model is
 * connected or a navigation is taken over.
 */
#include "views/treewidget.h"
#include "views/treewidget_p.h"

#include "views/arkextractmenu.h"
#include "views/createtitledshortcutmenu.h"
#include "views/dropmenu.h"
#include "runtime/entryviewparameters.h"
#include "actions/fileactionsprovider.h"
#include "actions/iconsizeactionsprovider.h"
#include "views/itemviewtouchgesturesmanager.h"
#include "places/navigation.h"
#include "runtime/open.h"
#include "places/pathcompleter.h"
#include "actions/popupmenu_p.h"
#include "dialogs/propsdialog.h"
#include "views/scheduledupdatetreeview.h"
#include "places/startplaceupdatejob.h"
#include "storageplace.h"
#include "models/treemodel.h"
#include "vfs.h"
#include "views/viewsignalsobject.h"

#include <QDataStream>
#include <QGridLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShortcut>

namespace Marlin {

namespace {

// A scroll bar's value, or -1 when the view has no such bar.
qint32 barValue(const QScrollBar* bar)
{
    return bar ? bar->value() : -1;
}

} // namespace

TreeWidget::TreeWidget(Navigation* navigation, QWidget* parent)
    : QWidget(parent), d(std::make_unique<TreeWidgetPrivate>())
{
    auto* viewSignals = new ViewSignalsObject(this);
    d->view = new ScheduledUpdateTreeView(viewSignals, this);
    d->model = new TreeModel(ModelFilter::AllEntries, this);
    connect(EntryViewParameters::ptr(), &EntryViewParameters::useMetaInfoForDirsChanged, this,
            &TreeWidget::updateModelPresentation);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(d->view, 0, 0);
    d->view->setModel(d->model);
    // The menu is requested by the view's own right-press handling; this policy keeps Qt's
    // context-menu event from being handled a second way.
    d->view->setContextMenuPolicy(Qt::CustomContextMenu);

    setNavigation(navigation);

    connect(d->model, &QAbstractItemModel::dataChanged, d->view,
            [this](const QModelIndex& topLeft) { d->view->update(topLeft); });
    connect(d->model, &QAbstractItemModel::modelReset, this, &TreeWidget::modelReset);

    connect(viewSignals, &ViewSignalsObject::customPopupContextMenuRequested, this,
            &TreeWidget::customPopupContextMenu);
    connect(viewSignals, &ViewSignalsObject::dropContextMenuRequested, this,
            &TreeWidget::dropPopupContextMenu);
    connect(viewSignals, &ViewSignalsObject::arkExtractContextMenuRequested, this,
            &TreeWidget::arkExtractContextMenu);
    connect(viewSignals, &ViewSignalsObject::dropTitledShortcutMenuRequested, this,
            &TreeWidget::dropTitledShortcutMenu);
    connect(viewSignals, &ViewSignalsObject::openActionRequested, this, &TreeWidget::openAction);

    // setModel gives the view a new selection model, so this connection has to follow it.
    connect(d->view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TreeWidget::selectionChanged);

    d->iconSizeActionsProvider = new IconSizeActionsProvider(this);
    connect(d->iconSizeActionsProvider, &IconSizeActionsProvider::iconSizeChanged, this,
            [this](IconSize size) { setIconSize(size); });
    connect(d->iconSizeActionsProvider, &IconSizeActionsProvider::increaseIconSize, this,
            &TreeWidget::increaseIconSizeAction);
    connect(d->iconSizeActionsProvider, &IconSizeActionsProvider::decreaseIconSize, this,
            &TreeWidget::decreaseIconSizeAction);
    d->iconSizeActionsProvider->setTargetWidget(this);

    d->fileActionsProvider = new FileActionsProvider(this);
    connect(d->fileActionsProvider, &FileActionsProvider::needShortcutActionUpdate, this,
            &TreeWidget::updateShortcutFileAction);
    d->fileActionsProvider->setShortcutWidget(this);

    // Return and the keypad's Enter are separate keys. The shortcut context includes children
    // because the focus is normally in the view, not in this widget.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)})
        new QShortcut(QKeySequence(key), this, SLOT(enterPressedSlot()), nullptr,
                      Qt::WidgetWithChildrenShortcut);

    connect(d->view, &QAbstractItemView::clicked, this, &TreeWidget::clickedSlot);
    connect(d->view, &QAbstractItemView::doubleClicked, this, &TreeWidget::doubleClickedSlot);

    setIconSize(d->iconSize);
    d->view->viewport()->installEventFilter(this);
    d->touchGesturesManager = new ItemViewTouchGesturesManager(d->view, this, this);
}

TreeWidget::~TreeWidget()
{
    // The manager filters the view's viewport: it goes before the view,
    // which as the older child would otherwise die first.
    delete d->touchGesturesManager;
}

IconSize TreeWidget::iconSize() const
{
    return d->iconSize;
}

void TreeWidget::setNavigation(Navigation* navigation)
{
    if (navigation == d->navigation)
        return;
    // Remembers where the old navigation left the tree, overwriting its earlier record if there is
    // one, so each navigation has a single entry.
    if (d->navigation) {
        const qint32 horizontal = barValue(d->view->horizontalScrollBar());
        const qint32 vertical = barValue(d->view->verticalScrollBar());
        bool found = false;
        for (ScrollPosition& position : d->scrollPositions) {
            if (position.navigation == d->navigation) {
                position.horizontal = horizontal;
                position.vertical = vertical;
                found = true;
                break;
            }
        }
        if (!found)
            d->scrollPositions.append({d->navigation, horizontal, vertical});
        // Without this, the old navigation's moves would go on changing the selection.
        disconnect(d->navigation, nullptr, this, nullptr);
    }

    d->navigation = navigation;
    if (!navigation)
        return;
    connect(navigation, &Navigation::currentChanged, this, &TreeWidget::setCurrentEntry);
    // setCurrentEntry is called directly here, so its sender check may not see the navigation and
    // would not block the signals by itself.
    const bool blocked = d->view->blockSignals(true);
    setCurrentEntry(navigation->current());
    d->view->blockSignals(blocked);

    // Comes after the selection, which may scroll by itself and would undo the restored position.
    // Records whose navigation reads as null are dropped along the way.
    for (auto it = d->scrollPositions.begin(); it != d->scrollPositions.end();) {
        if (!it->navigation) {
            it = d->scrollPositions.erase(it);
            continue;
        }
        if (it->navigation == navigation) {
            QScrollBar* horizontal = d->view->horizontalScrollBar();
            QScrollBar* vertical = d->view->verticalScrollBar();
            // A stored -1 means there was no such bar at the time. When neither value can be
            // restored, the loop ends without scrolling.
            if (horizontal && it->horizontal != -1) {
                horizontal->setValue(it->horizontal);
                if (it->vertical != -1 && vertical)
                    vertical->setValue(it->vertical);
            } else if (it->vertical != -1 && vertical) {
                vertical->setValue(it->vertical);
            } else {
                break;
            }
            // The current entry may have changed since the position was stored, so it is brought
            // into view with as little movement as needed.
            d->view->scrollTo(d->view->currentIndex(), QAbstractItemView::EnsureVisible);
        }
        ++it;
    }
}

void TreeWidget::setRootEntry(const Entry& entry)
{
    d->model->rebuild(entry);
}

Entry TreeWidget::rootEntry() const
{
    return d->model->actualRootEntry();
}

Model* TreeWidget::model()
{
    return d->model;
}

const Model* TreeWidget::model() const
{
    return d->model;
}

Entry TreeWidget::currentEntry() const
{
    return d->model->entryByIndex(d->view->currentIndex());
}

EntryList TreeWidget::selectedEntries() const
{
    if (!d->model || !d->view || !d->view->selectionModel())
        return EntryList();
    return d->model->indexesToEntries(d->view->selectionModel()->selectedIndexes());
}

PathCompleter* TreeWidget::createPathCompleter()
{
    return new PathCompleter(d->model, this);
}

void TreeWidget::setHeaderHidden(bool hidden)
{
    d->view->setHeaderHidden(hidden);
}

int TreeWidget::frameWidth() const
{
    return d->view->frameWidth();
}

bool TreeWidget::showHiddenEntries() const
{
    return d->model->showHiddenEntries();
}

void TreeWidget::setShowHiddenEntries(bool show)
{
    d->model->setShowHiddenEntries(show);
}

void TreeWidget::setHideShowHiddenAction(bool hide)
{
    d->hideShowHiddenAction = hide;
}

FileActionsProvider* TreeWidget::fileActionsProvider()
{
    return d->fileActionsProvider;
}

// Applies only the difference from the previous list. Going from A, B to B, C shows A again, hides
// C and leaves B as it is.
void TreeWidget::setHiddenPlaces(const EntryList& places)
{
    const auto setHidden = [this](const Entry& entry, bool hide) {
        const QModelIndex index = d->model->indexOfEntry(entry);
        if (!index.isValid())
            return;
        const QModelIndex parent = index.parent();
        // Only places of the first two levels are hidden.
        if (parent.isValid() && parent.parent().isValid())
            return;
        d->view->setRowHidden(index.row(), parent, hide);
    };
    for (const Entry& entry : qAsConst(d->hiddenPlaces)) {
        if (!places.contains(entry))
            setHidden(entry, false);
    }
    for (const Entry& entry : places) {
        if (!d->hiddenPlaces.contains(entry))
            setHidden(entry, true);
    }
    // Stored last, because both loops compare with the old list.
    d->hiddenPlaces = places;
}

// The state is a single 32-bit integer, the icon size. defaultState writes the same layout, so
// restoreState can read either.
QByteArray TreeWidget::saveState() const
{
    QByteArray state;
    QDataStream stream(&state, QIODevice::WriteOnly);
    stream << qint32(d->iconSize.toInt());
    return state;
}

void TreeWidget::restoreState(const QByteArray& state)
{
    QDataStream stream(state);
    IconSize size;
    stream >> size;
    d->iconSize = size;
    // Passes the restored size on to the view, which would otherwise keep its old one.
    setIconSize(d->iconSize);
}

QByteArray TreeWidget::defaultState(bool big)
{
    QByteArray state;
    QDataStream stream(&state, QIODevice::WriteOnly);
    // QDataStream writes the high byte first by default, so a size of 48 becomes the bytes 00 00
    // 00 30 in hexadecimal.
    stream << qint32(big ? 48 : 16);
    return state;
}

// Sees the viewport's events before the view does. Returning true swallows them, so a press the
// navigation has used does not select a row as well.
bool TreeWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == d->view->viewport()) {
        switch (event->type()) {
        case QEvent::Gesture:
            return d->touchGesturesManager->handleGestureEvent(event);
        case QEvent::MouseButtonPress:
        // The second of two quick presses arrives as a double click, so both types are offered to
        // the navigation.
        case QEvent::MouseButtonDblClick:
            if (d->navigation
                && d->navigation->mouseButtonNavigate(static_cast<QMouseEvent*>(event)))
                return true;
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TreeWidget::setCurrentEntry(const Entry& entry)
{
    // Selecting on the navigation's word must not ask to open the item
    // again.
    auto* sender = qobject_cast<Navigation*>(this->sender());
    // The sender is the navigation only when its currentChanged signal led here. With no
    // navigation set, a call without a sender compares null with null and blocks the signals too.
    const bool fromNavigation = sender == d->navigation;
    // Blocks the view but not its selection model, so entriesSelected is still emitted for the new
    // selection.
    const bool wasBlocked = fromNavigation ? d->view->blockSignals(true) : false;

    if (d->model->entryByIndex(d->view->currentIndex()) != entry) {
        const QModelIndexList path = d->model->pathIndexList(entry);
        // An entry the model cannot reach leaves the current row and the selection as they were.
        if (!path.isEmpty() && path.constLast().isValid()) {
            const QModelIndex index = path.constLast();
            d->view->setExpanded(index, true);
            const QRect rect = d->view->visualRect(index);
            // Scrolls only if the row is not wholly visible. In a viewport 400 high, a row from
            // 100 to 119 stays put, while one from 390 to 409 goes to the top since 409 > 399. An
            // empty rectangle means a collapsed parent, which scrollTo opens.
            if (!rect.isValid() || rect.top() < 0
                || rect.bottom() > d->view->viewport()->height() - 1)
                d->view->scrollTo(index, QAbstractItemView::PositionAtTop);
            d->view->setCurrentIndex(index);
        }
    } else {
        // The row is current already but need not be the selected one, so the selection is set
        // again.
        d->view->selectionModel()->select(d->view->currentIndex(),
                                          QItemSelectionModel::ClearAndSelect);
    }

    if (fromNavigation)
        d->view->blockSignals(wasBlocked);
}

void TreeWidget::highlightEntry(const Entry& entry)
{
    setCurrentEntry(entry);
}

// Stores the size and hands it to the view. The icon size actions are not told here;
// customPopupContextMenu gives them the size before each menu.
void TreeWidget::setIconSize(IconSize size)
{
    d->iconSize = size;
    d->view->setIconSize(size.toInt());
}

// The view reports its menus' positions in its viewport's coordinates; the
// viewport sits inside the view's frame.
void TreeWidget::dropPopupContextMenu(QPoint pos, Qt::DropActions actions, EntryList entries,
                                      Entry dst)
{
    DropMenu::execForDrop(this, d->view->viewport()->mapToGlobal(pos), actions, entries, dst);
}

void TreeWidget::arkExtractContextMenu(QPoint pos, QString dbusService, QString dbusPath,
                                       Entry dst)
{
    if (dst.isNull())
        return;
    // The menu lives on the stack, and exec returns once it is closed.
    ArkExtractMenu menu(dbusService, dbusPath, dst, this);
    menu.exec(d->view->viewport()->mapToGlobal(pos));
}

void TreeWidget::dropTitledShortcutMenu(QPoint pos, QString url, QString title, Entry dst)
{
    if (dst.isNull())
        return;
    CreateTitledShortcutMenu menu(url, title, dst, this);
    menu.exec(d->view->viewport()->mapToGlobal(pos));
}

// The rows come from the view: the whole selection if the press was inside it, otherwise the row
// under the pointer. The selection itself is not consulted here.
void TreeWidget::customPopupContextMenu(QPoint pos, QModelIndexList indexes)
{
    const EntryList entries = d->model->indexesToEntries(indexes);
    const Entry current = d->model->actualRootEntry();
    // Without entries the menu is for the root folder, and without a root there is nothing to
    // offer.
    if (entries.isEmpty() && current.isNull())
        return;
    PopupMenu menu(this);
    menu.setMenuEntries(entries, current,
                        entries.isEmpty() ? FileActionsProvider::CurrentFolder
                                          : FileActionsProvider::SelectedEntries);
    // The size may have changed since the last menu, so the actions are brought up to date before
    // they are shown.
    if (d->iconSizeActionsProvider)
        d->iconSizeActionsProvider->setIconSize(iconSize());
    menu.setIconSizeActionsProvider(d->iconSizeActionsProvider);
    menu.setFileActionsProvider(d->fileActionsProvider);
    menu.setTreeWidget(this);
    menu.setNavigation(d->navigation);
    menu.setHideFlags(d->hideShowHiddenAction ? PopupMenu::HideShowHiddenAction : 0);
    menu.fillContextMenu();
    // The position is in the viewport's coordinates, and an empty menu is not run at all.
    if (!menu.isEmpty())
        menu.exec(d->view->viewport()->mapToGlobal(pos));
}

// Reached from the view's open request and from clickedSlot. Setting the navigation's current
// entry is what moves the tree; the selection then follows through setCurrentEntry.
void TreeWidget::openAction(QModelIndexList indexes)
{
    const EntryList entries = d->model->indexesToEntries(indexes);
    if (entries.size() != 1) {
        Open::ptr()->open(entries, QVariantMap());
        return;
    }
    // A single file stays where it is: the tree only moves between folders.
    const Entry& entry = entries.constFirst();
    // A mounted archive is entered like a folder. Without a navigation a single entry is ignored.
    if ((entry.isDir() || entry.isPlace() || entry.isArchiveMountPoint()) && d->navigation)
        d->navigation->setCurrent(entry);
}

void TreeWidget::upAction()
{
    if (d->navigation)
        d->navigation->up();
}

void TreeWidget::increaseIconSizeAction()
{
    if (!d->model)
        return;
    // Steps the stored size in place; setIconSize then passes it to the view.
    d->iconSize.increase();
    setIconSize(d->iconSize);
}

void TreeWidget::decreaseIconSizeAction()
{
    if (!d->model)
        return;
    d->iconSize.decrease();
    setIconSize(d->iconSize);
}

void TreeWidget::selectionChanged()
{
    // Emits the complete selection, not the change, so listeners need not keep track of earlier
    // signals.
    Q_EMIT entriesSelected(selectedEntries());
}

// A reset drops the view's current index and selection, so the navigation's entry is looked up and
// selected again.
void TreeWidget::modelReset()
{
    if (d->navigation)
        setCurrentEntry(d->navigation->current());
}

void TreeWidget::updateModelPresentation()
{
    d->model->updatePresentation();
}

// Runs when the provider asks for it, so a shortcut works on the selection of that moment. The
// last argument tells whether anything is selected; the root entry is passed along in both cases.
void TreeWidget::updateShortcutFileAction()
{
    const EntryList entries = selectedEntries();
    d->fileActionsProvider->setEntries(entries, d->model->actualRootEntry(), !entries.isEmpty());
}

// Also serves the Enter keys. A storage place that is not mounted gets its properties dialog;
// other entries are refreshed by a job first and then entered.
void TreeWidget::doubleClickedSlot(const QModelIndex& index)
{
    const Entry entry = d->model->entryByIndex(index);
    if (entry.isStoragePlace()) {
        if (VFS::ptr()->storagePlace(entry).isMounted())
            return;
        auto* dialog = new PropsDialog(EntryList(entry), nativeParentWidget());
        // The dialog is not modal and outlives this method, so it deletes itself when closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::NonModal);
        dialog->show();
    } else {
        startPlaceUpdateJob(entry, this, this, [this](const Entry& updated) {
            // Without a navigation there is nowhere to go.
            if (!d->navigation)
                return;
            d->navigation->setCurrent(updated);
            // Works on the current index, so it has to come after setCurrent, whose change moves
            // that index to the entry.
            d->view->expand(d->view->currentIndex());
        });
    }
}

// A click on the row that is already selected changes no selection, so the view sends no open
// request and this slot has to open the folder. With several rows selected, or on a file, the
// click opens nothing.
void TreeWidget::clickedSlot(const QModelIndex& index)
{
    const QModelIndexList selected = d->view->selectionModel()->selectedIndexes();
    if (selected.size() == 1 && selected.constFirst() == index
        && !d->model->entryByIndex(index).isFile())
        openAction(QModelIndexList{index});
}

void TreeWidget::enterPressedSlot()
{
    doubleClickedSlot(d->view->currentIndex());
}

} // namespace Marlin

/*
 * Shows one folder in an exchangeable item view and keeps view, model, navigation and stored
 * settings in step. A new folder arrives from Navigation in slotCurrentChanged(), which rebuilds
 * the model and emits currentChanged; that starts a short timer, and reapplyViewSettings() then
 * loads the folder's settings and applies mode, icon size and sorting. changeViewTo() saves the
 * header, removes the old view through setView(nullptr) and lets buildView() put the next one on
 * the same model. Menus, drops and activation come in as signals from the views and end in a menu,
 * a step of the navigation or openActionRequested. Between two views d->itemView is null, so code
 * that uses it tests it first.
 */
#include "views/folderwidget.h"
#include "views/folderwidget_p.h"

#include "clients/archivemountsmanagerproxy.h"
#include "views/arkextractmenu.h"
#include "places/columnmenu.h"
#include "views/createtitledshortcutmenu.h"
#include "views/dropmenu.h"
#include "runtime/entryviewparameters.h"
#include "actions/fileactionsprovider.h"
#include "views/folderwidgetsettings.h"
#include "views/headerstatecheck_p.h"
#include "actions/iconsizeactionsprovider.h"
#include "views/itemviewtouchgesturesmanager.h"
#include "places/navigation.h"
#include "actions/popupmenu_p.h"
#include "dialogs/propsdialog.h"
#include "views/scheduledupdateiconview.h"
#include "views/scheduledupdatelistview.h"
#include "views/scheduledupdatetableview.h"
#include "runtime/settings.h"
#include "places/startplaceupdatejob.h"
#include "storageplace.h"
#include "views/tableview.h"
#include "views/thumbnailitemdelegate.h"
#include "views/viewsignalsobject.h"
#include "vfs.h"
#include "wrenuidesktopentry.h"

#include <KMessageWidget>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTreeView>
#include <QVBoxLayout>

namespace Marlin {

namespace {

// Reduces any number to one of the three modes buildView() can build; NoViewMode becomes the list
// too. changeViewTo() compares the result with the model's mode, so an unknown number changes
// nothing while the list is shown.
Model::Mode shownMode(int mode)
{
    if (mode == Model::TableViewMode || mode == Model::IconViewMode)
        return Model::Mode(mode);
    // A settings file may hold any number; the list is the widget's own
    // start view.
    return Model::ListViewMode;
}

// Translates by name, so Qt's and the model's enums need not share their numbers. sort() casts the
// int back to Model::SortOrder.
int toModelOrder(Qt::SortOrder order)
{
    return order == Qt::DescendingOrder ? Model::SortDescending : Model::SortAscending;
}

} // namespace

FolderWidgetPrivate::FolderWidgetPrivate(FolderWidget* q)
    : q(q)
{
}

// Hidden sections count as well. The cast accepts a null view, so 0 stands for no view at all as
// well as for one that is not a tree.
int FolderWidgetPrivate::sectionCount() const
{
    auto* tree = qobject_cast<QTreeView*>(itemView);
    return tree && tree->header() ? tree->header()->count() : 0;
}

// Lists the columns a table hides at the start: just "Created" when isAdmin() is true, otherwise
// everything outside the kept names. The loop begins at 1 because column 0 is never hidden. With
// the keys Name, Type, Size, Created, Permsets the result is 3 for an administrator, and 3 and 4
// for anyone else.
QList<int> FolderWidgetPrivate::reducedColumnSet() const
{
    static const QStringList kept = {QStringLiteral("Type"), QStringLiteral("Size"),
                                     QStringLiteral("Modified"), QStringLiteral("Source path"),
                                     QStringLiteral("Deleted")};
    QList<int> columns;
    const QStringList keys = model->internalPropertyNames();
    for (int i = 1; i < keys.size(); ++i) {
        if (Settings::ptr()->isAdmin() ? keys.at(i) == QLatin1String("Created")
                                       : !kept.contains(keys.at(i)))
            columns.append(i);
    }
    return columns;
}

// A running timer is the sign of a header change not yet stored; without one the stored layout is
// left alone. Call it while the table is still the current view, because tableHeaderStateChanged()
// reads the header from there.
void FolderWidgetPrivate::saveHeaderNow()
{
    if (!headerSaveTimer->isActive())
        return;
    headerSaveTimer->stop();
    q->tableHeaderStateChanged();
}

// The line appears only for an archive whose path is in the manager's cache of encrypted archives,
// and any other entry hides it. The path is kept beside the line because topWidgetLinkActivated()
// opens that path; an empty one makes it ignore the link.
void FolderWidgetPrivate::showMessageLine(const Entry& entry)
{
    ArchiveMountsManagerProxy* mounts = VFS::ptr()->archiveMountsManager();
    if (entry.isArchiveMountPoint() && mounts
        && mounts->encryptedArchivesCacheContainsPath(entry.localPath())) {
        messageLinkPath = entry.localPath();
        messageWidget->setText(
            FolderWidget::tr("Archive is password protected. <a href=\"%1\">Click here</a> to open it.")
                .arg(QLatin1String(folderWidgetMessageLink())));
        messageWidget->show();
    } else {
        messageLinkPath.clear();
        messageWidget->hide();
    }
}

// The model changes mode before the view exists, and iconSizeChanged is connected before
// setView(), because setView() calls setIconSize() and that signal is how the new view gets its
// first size. The caller passes a mode that went through shownMode(); any other number would give
// a list.
void FolderWidgetPrivate::buildView(int mode)
{
    switch (mode) {
    case Model::TableViewMode: {
        model->rebuildWithMode(Model::TableViewMode);
        auto* table = new ScheduledUpdateTableView(viewSignalsObject, q);
        QObject::connect(q, qOverload<int>(&FolderWidget::iconSizeChanged), table,
                         &TableView::setIconSize);
        QObject::connect(table, &TableView::headerContextMenuRequested, q,
                         &FolderWidget::showTableColumnsMenu);
        // The sort column is stored by internal name and looked up in the model each time. The
        // stored order is already Qt's number, 0 for ascending and 1 for descending, so a cast is
        // enough.
        table->sortByColumn(model->propertyIndex(settings->propertySortName()),
                            Qt::SortOrder(settings->propertySortOrder()));
        q->setView(table);
        // Has to follow setView(): it works on d->itemView, and the header has no sections until
        // the table has its model.
        q->localRestoreTableHeaderState();
        table->setAlternatingRowColors(alternatingRowColorsInTable);
        // Widths the table chose itself are no layout of the user's.
        QObject::connect(table->header(), &QHeaderView::sectionResized, headerSaveTimer,
                         [this, table] {
                             // A width stored by mistake would count as a layout on the next
                             // restore, and the type column would then no longer follow its
                             // contents. Dragging a section sends many resizes; each restarts the
                             // 50 ms timer, so one save follows the last of them.
                             if (!layingOutHeader && !table->isWideningSection())
                                 headerSaveTimer->start();
                         });
        QObject::connect(table->header(), &QHeaderView::sectionMoved, headerSaveTimer,
                         qOverload<>(&QTimer::start));
        break;
    }
    case Model::IconViewMode: {
        model->rebuildWithMode(Model::IconViewMode);
        auto* icons = new ScheduledUpdateIconView(viewSignalsObject, q);
        QObject::connect(q, qOverload<int>(&FolderWidget::iconSizeChanged), icons,
                         &IconView::setIconSize);
        q->setView(icons);
        break;
    }
    default: {
        model->rebuildWithMode(Model::ListViewMode);
        auto* list = new ScheduledUpdateListView(viewSignalsObject, q);
        QObject::connect(q, qOverload<int>(&FolderWidget::iconSizeChanged), list,
                         &ListAndIconView::setIconSize);
        q->setView(list);
        break;
    }
    }
}

// The parts are made in the order they lean on each other: the model before the settings, which
// read its sorting, and the settings, header timer and gestures manager before applyListView(),
// which uses them all. The icon size and file action providers come after the first view, which is
// why updateFileActions() tests for a missing provider.
FolderWidget::FolderWidget(QFlags<ModelFilter::EntryFilter> filters, QWidget* parent)
    : QFrame(parent)
    , d(new FolderWidgetPrivate(this))
{
    d->messageWidget = new KMessageWidget(this);
    setLineWidth(2);
    d->selectionMode = QAbstractItemView::ExtendedSelection;
    // The style decides whether one click opens an item; changeEvent() asks again when the style
    // changes.
    d->activateItemOnSingleClick = style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick) != 0;

    // The pointer has to rest on one item for a second before selectHoveredItem() runs;
    // eventFilter() starts the timer again whenever the item under the pointer changes.
    d->hoverTimer.setSingleShot(true);
    d->hoverTimer.setInterval(1000);
    connect(&d->hoverTimer, &QTimer::timeout, this, &FolderWidget::selectHoveredItem);

    d->viewSignalsObject = new ViewSignalsObject(this);
    connect(d->viewSignalsObject, &ViewSignalsObject::dropContextMenuRequested, this,
            &FolderWidget::dropPopupContextMenu);
    connect(d->viewSignalsObject, &ViewSignalsObject::arkExtractContextMenuRequested, this,
            &FolderWidget::arkExtractContextMenu);
    connect(d->viewSignalsObject, &ViewSignalsObject::dropTitledShortcutMenuRequested, this,
            &FolderWidget::dropTitledShortcutMenu);
    connect(d->viewSignalsObject, &ViewSignalsObject::customPopupContextMenuRequested, this,
            &FolderWidget::customPopupContextMenu);
    connect(d->viewSignalsObject, &ViewSignalsObject::openActionRequested, this,
            &FolderWidget::openAction);

    // The start without a view mode matters: changeViewTo() returns at once when the mode asked
    // for is the model's own, so applyListView() below would build no view if the model already
    // stood at the list.
    d->model = new Model(Model::NoViewMode, filters, this);
    d->model->setPlacesSortingEnabled(true);

    EntryViewParameters* parameters = EntryViewParameters::ptr();
    for (auto signal : EntryViewParameters::presentationSignals())
        connect(parameters, signal, this, &FolderWidget::updateModelPresentation);

    d->touchGesturesManager = new ItemViewTouchGesturesManager(nullptr, this, this);

    // There is no view yet, so this only records the column numbers;
    // localRestoreTableHeaderState() applies them once a table is shown.
    setHiddenProperties({QStringLiteral("Path"), QStringLiteral("URL"), QStringLiteral("Link target"),
                         QStringLiteral("Source path"), QStringLiteral("Deleted")});

    d->layout = new QVBoxLayout;
    d->layout->setContentsMargins(0, 0, 0, 0);
    d->layout->setSpacing(0);
    QFrame::setLayout(d->layout);

    d->navigation = new Navigation(this);
    connect(d->navigation, &Navigation::currentChanged, this, &FolderWidget::slotCurrentChanged);
    connect(d->navigation, &Navigation::highlightEntry, this,
            qOverload<Entry>(&FolderWidget::highlightEntry));

    connect(d->model, &Model::updatingStarted, this, &FolderWidget::updatingStarted);
    connect(d->model, &Model::updatingFinished, this, &FolderWidget::updatingFinished);
    connect(d->model, &Model::dirListed, this, &FolderWidget::dirListed);

    // The settings begin with the model's own sorting, so the two agree before any folder's
    // settings are loaded. The order is kept as 0 or 1, the values of Qt::AscendingOrder and
    // Qt::DescendingOrder, and other methods cast it on that ground.
    d->settings = new FolderWidgetSettings(d->model->internalPropertyName(d->model->propertySortIndex()),
                                           d->model->sortOrder() == Model::SortDescending ? 1 : 0, this);

    // Whatever caused the model to sort differently, the settings learn of it here, by internal
    // name and not by column number.
    connect(d->model, &Model::sortingChanged, this, [this](int column, Model::SortOrder order) {
        d->settings->setPropertySortName(d->model->internalPropertyName(column));
        d->settings->setPropertySortOrder(order == Model::SortDescending ? 1 : 0);
    });

    // Row signals alone would not do: a model reset sends neither rowsInserted nor rowsRemoved, so
    // it reports the count on its own.
    auto emitCount = [this] { Q_EMIT itemCountChanged(d->model->rowCount()); };
    connect(d->model, &Model::dirListed, this, emitCount);
    connect(d->model, &Model::rowsInserted, this, emitCount);
    connect(d->model, &Model::rowsRemoved, this, emitCount);
    connect(d->model, &Model::modelReset, this, emitCount);
    // QItemSelectionModel empties itself on a reset without sending selectionChanged, so listeners
    // get the new count from here.
    connect(d->model, &Model::modelReset, this, &FolderWidget::emitSelectedItemCountChanged);

    // Several folder changes in quick succession restart the wait, and the settings are loaded
    // once, for the folder current when the timer fires. The delay also lets the listeners of
    // currentChanged finish before the view may be replaced.
    d->reapplyTimer = new QTimer(this);
    d->reapplyTimer->setSingleShot(true);
    d->reapplyTimer->setInterval(50);
    connect(d->reapplyTimer, &QTimer::timeout, this, &FolderWidget::reapplyViewSettings);
    connect(this, &FolderWidget::currentChanged, d->reapplyTimer, qOverload<>(&QTimer::start));

    d->headerSaveTimer = new QTimer(this);
    d->headerSaveTimer->setSingleShot(true);
    d->headerSaveTimer->setInterval(50);
    connect(d->headerSaveTimer, &QTimer::timeout, this, &FolderWidget::tableHeaderStateChanged);

    applyListView();

    d->iconSizeActionsProvider = new IconSizeActionsProvider(this);
    connect(d->iconSizeActionsProvider, &IconSizeActionsProvider::iconSizeChanged, this,
            &FolderWidget::setIconSize);
    connect(d->iconSizeActionsProvider, &IconSizeActionsProvider::increaseIconSize, this,
            &FolderWidget::increaseIconSizeAction);
    connect(d->iconSizeActionsProvider, &IconSizeActionsProvider::decreaseIconSize, this,
            &FolderWidget::decreaseIconSizeAction);
    d->iconSizeActionsProvider->setTargetWidget(this);

    d->fileActionsProvider = new FileActionsProvider(this);
    connect(d->fileActionsProvider, &FileActionsProvider::needActionsUpdate, this,
            &FolderWidget::updateFileActions);
    // The shortcut may be meant for the folder and not for the selection; then an empty list goes
    // out with the current entry, and the last argument is false.
    connect(d->fileActionsProvider, &FileActionsProvider::needShortcutActionUpdate, this,
            [this](FileActionsProvider::EntryInterpretation interpretation) {
                const EntryList entries = interpretation == FileActionsProvider::SelectedEntries
                                              ? selectedEntries()
                                              : EntryList();
                d->fileActionsProvider->setEntries(entries, currentEntry(), !entries.isEmpty());
            });
    d->fileActionsProvider->setShortcutWidget(this);

    d->messageWidget->setCloseButtonVisible(false);
    d->messageWidget->setWordWrap(true);
    d->messageWidget->hide();
    d->messageWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    connect(d->messageWidget, &KMessageWidget::linkActivated, this,
            &FolderWidget::topWidgetLinkActivated);
    // Position 0 puts the line above the view, which applyListView() has already added to the
    // layout.
    d->layout->insertWidget(0, d->messageWidget);
}

FolderWidget::FolderWidget(QWidget* parent)
    : FolderWidget(ModelFilter::AllEntries, parent)
{
}

FolderWidget::~FolderWidget()
{
    // The children outlive this body; nothing they say may reach it.
    d->model->disconnect(this);
    d->navigation->disconnect(this);
    // A header layout still waiting for its timer goes to the settings
    // before the table does; the settings write their own pending change.
    d->saveHeaderNow();
    // The view goes while the model and the gestures manager still exist; setView() needs the
    // manager to let go of it.
    setView(nullptr);
    d->hoveredIndex = QPersistentModelIndex();
    d->hoverTimer.stop();
    d->hiddenPropertyColumns.clear();
}

Model* FolderWidget::model()
{
    return d->model;
}

const Model* FolderWidget::model() const
{
    return d->model;
}

Navigation* FolderWidget::navigation()
{
    return d->navigation;
}

QAbstractItemView* FolderWidget::itemView() const
{
    return d->itemView;
}

// Hides QWidget::layout() and returns the vertical box itself. setView() appends each new view at
// the end, so a widget inserted here ends up above the views that come later.
QVBoxLayout* FolderWidget::layout()
{
    return d->layout;
}

FileActionsProvider* FolderWidget::fileActionsProvider()
{
    return d->fileActionsProvider;
}

QList<QAction*> FolderWidget::fileActions() const
{
    return d->fileActionsProvider ? d->fileActionsProvider->actions() : QList<QAction*>();
}

// Deletes the old view at once, so no pointer to it may be used after the call. The new view
// becomes a child of this widget through the layout and lives until the next call; null only
// removes. As d->itemView is cleared first, eventFilter() passes on whatever the old view still
// sends without acting on it.
void FolderWidget::setView(QAbstractItemView* view)
{
    // The filter lets go first: a view being destroyed still sends events.
    if (QAbstractItemView* old = d->itemView) {
        d->itemView = nullptr;
        d->touchGesturesManager->setView(nullptr);
        old->viewport()->removeEventFilter(this);
        old->removeEventFilter(this);
        delete old;
    }
    if (!view)
        return;

    d->itemView = view;
    setFocusProxy(view);
    view->setProperty("_breeze_force_frame", false);
    view->setModel(d->model);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->setAttribute(Qt::WA_MouseTracking, d->activateItemOnSingleClick);
    d->touchGesturesManager->setView(view);
    // Selection control and selection mode are kept in d and handed over here, so choices made for
    // an earlier view, or while there was none, hold for this one.
    setShowSelectionControl(d->showSelectionControl);
    view->setSelectionMode(d->selectionMode);
    d->layout->addWidget(view);
    // The new view takes the focus of the one it replaces, never that of
    // a field outside, where the user may be typing.
    QWidget* focused = window()->focusWidget();
    if (!focused || focused == this || isAncestorOf(focused))
        view->setFocus(Qt::OtherFocusReason);

    // setModel() above made this selection model for the view, so the connections cannot be made
    // earlier. They need no undoing, since the selection model is deleted together with its view.
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        Q_EMIT itemSelectionChanged();
        emitSelectedItemCountChanged();
    });
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { Q_EMIT entryHighlighted(highlightedEntry()); });
    connect(view, &QAbstractItemView::activated, this, &FolderWidget::activatedAction);
    d->connectFileActionsUpdates();

    // Stores the same size again, but the point is the signal: buildView() has connected the view
    // to iconSizeChanged, and this gives it the stored size.
    setIconSize(d->settings->iconSize());

    // Both objects are watched because focus events go to the view, while mouse moves, presses and
    // gestures go to its viewport.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
}

Entry FolderWidget::currentEntry() const
{
    return d->model->actualRootEntry();
}

// Only asks the navigation. The model follows when Navigation::currentChanged reaches
// slotCurrentChanged(), so code that needs the folder's rows has to wait for dirListed, as
// highlightEntry() does.
bool FolderWidget::setCurrent(const Entry& entry)
{
    return d->navigation->setCurrent(entry);
}

void FolderWidget::setEntry(Entry entry)
{
    setCurrent(entry);
}

// The entry equals the model's root, so slotCurrentChanged() does not rebuild the model: it clears
// the selection and works out the hidden columns and the message line again. It emits
// currentChanged too, so the view settings are applied once more after the timer.
void FolderWidget::refresh()
{
    slotCurrentChanged(currentEntry());
}

// The model moves first, so that updateFileActions() and the listeners of currentChanged already
// get the new folder from currentEntry().
void FolderWidget::slotCurrentChanged(Entry entry)
{
    if (entry == d->model->actualRootEntry()) {
        if (d->itemView && d->itemView->selectionModel())
            d->itemView->selectionModel()->clearSelection();
    } else {
        d->model->rebuild(entry);
    }

    QStringList hidden = {QStringLiteral("URL"), QStringLiteral("Link target")};
    if (!d->findMode)
        hidden << QStringLiteral("Path");
    const Entry trash = VFS::ptr()->trashEntry();
    bool inTrash = false;
    // Climbs from the entry through its parents, so a folder inside the trash counts as trash too.
    // For trash/a/b the steps are b, a, trash, and the third one matches. A null parent ends the
    // climb, and the two trash columns are then hidden.
    for (Entry e = entry; !e.isNull() && !inTrash; e = VFS::ptr()->parent(e))
        inTrash = e == trash;
    if (!inTrash)
        hidden << QStringLiteral("Source path") << QStringLiteral("Deleted");
    setHiddenProperties(hidden);

    // Gives the keyboard a row to start from; NoUpdate keeps that row from being selected. While
    // the folder has no rows the index is invalid, and there is no current row.
    if (d->itemView && d->itemView->selectionModel())
        d->itemView->selectionModel()->setCurrentIndex(d->model->index(0, 0),
                                                       QItemSelectionModel::NoUpdate);

    if (d->fileActionsUpdatesEnabled)
        updateFileActions();
    Q_EMIT currentChanged(entry);
    d->showMessageLine(entry);
}

// Takes the current index, the one the keyboard moves, which need not be part of the selection.
Entry FolderWidget::highlightedEntry() const
{
    if (!d->itemView || !d->itemView->selectionModel())
        return Entry();
    return d->model->entryByIndex(d->itemView->selectionModel()->currentIndex());
}

int FolderWidget::itemCount() const
{
    return d->model->rowCount();
}

EntryList FolderWidget::selectedEntries() const
{
    if (!d->model || !d->itemView || !d->itemView->selectionModel())
        return EntryList();
    return d->model->indexesToEntries(d->itemView->selectionModel()->selectedIndexes());
}

// A selected table row brings one index for each of its columns, so only column 0 is counted:
// three rows of four columns give 12 indexes and a count of 3. A row whose first cell is not
// selected is not counted.
int FolderWidget::selectedItemCount() const
{
    if (!d->itemView || !d->itemView->selectionModel())
        return 0;
    int count = 0;
    const QModelIndexList selected = d->itemView->selectionModel()->selectedIndexes();
    for (const QModelIndex& index : selected) {
        if (index.column() == 0)
            ++count;
    }
    return count;
}

void FolderWidget::emitSelectedItemCountChanged()
{
    Q_EMIT selectedItemCountChanged(selectedItemCount());
}

bool FolderWidget::showHiddenEntries() const
{
    return d->model->showHiddenEntries();
}

void FolderWidget::setShowHiddenEntries(bool show)
{
    d->model->setShowHiddenEntries(show);
}

bool FolderWidget::showDotDot()
{
    return d->model->showDotDot();
}

void FolderWidget::setShowDotDot(bool show)
{
    d->model->setShowDotDot(show);
}

bool FolderWidget::showLinkEmblem() const
{
    return d->model->showLinkEmblem();
}

void FolderWidget::setShowLinkEmblem(bool show)
{
    d->model->setShowLinkEmblem(show);
}

bool FolderWidget::showPropertyEmblems() const
{
    return d->model->showPropertyEmblems();
}

void FolderWidget::setShowPropertyEmblems(bool show)
{
    d->model->setShowPropertyEmblems(show);
}

void FolderWidget::updateModelPresentation()
{
    d->model->updatePresentation();
}

// Only the viewport is disabled: the rows take no mouse input while the model updates, yet the
// view keeps the keyboard focus, which Qt takes away from a disabled widget. The rows stay dead
// until updatingFinished() runs.
void FolderWidget::updatingStarted()
{
    if (d->itemView)
        d->itemView->viewport()->setEnabled(false);
}

void FolderWidget::updatingFinished()
{
    if (d->itemView)
        d->itemView->viewport()->setEnabled(true);
}

// Replaces the view and carries selection and current row over, which works because both views
// share one model. A request for the mode already shown returns before anything is saved or
// rebuilt. The header is saved first, while the old table and its settings still belong together.
void FolderWidget::changeViewTo(Model::Mode requested)
{
    const Model::Mode mode = shownMode(requested);
    if (mode == d->model->mode())
        return;
    d->saveHeaderNow();
    d->settings->setViewMode(mode);

    // Both hold persistent indexes of the model and so outlive the view. If the model drops the
    // rows while it changes mode, they turn invalid and nothing is selected again.
    QItemSelection selection;
    QPersistentModelIndex current;
    if (d->itemView) {
        if (d->itemView->selectionModel()) {
            selection = d->itemView->selectionModel()->selection();
            current = d->itemView->selectionModel()->currentIndex();
        }
        setView(nullptr);
    }

    d->buildView(mode);

    if (d->itemView && d->itemView->selectionModel()) {
        QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Select;
        // In a view that selects rows the restored selection is widened to whole rows; it may come
        // from a view where one cell stood for the item.
        if (d->itemView->selectionBehavior() == QAbstractItemView::SelectRows)
            flags |= QItemSelectionModel::Rows;
        d->itemView->selectionModel()->select(selection, flags);
        // NoUpdate moves the current index without touching the selection restored just above.
        d->itemView->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    }
    Q_EMIT viewModeChanged();
    // The former view is deleted by now; a listener that kept a pointer to it takes the new one
    // from this signal.
    Q_EMIT itemViewChanged(d->itemView);
}

void FolderWidget::applyTableView()
{
    changeViewTo(Model::TableViewMode);
}

void FolderWidget::applyIconView()
{
    changeViewTo(Model::IconViewMode);
}

void FolderWidget::applyListView()
{
    changeViewTo(Model::ListViewMode);
}

IconSize FolderWidget::iconSize() const
{
    return d->settings->iconSize();
}

// The size is stored before it is announced, so a listener that asks iconSize() gets the new
// value. It goes out in both forms because the views are connected to the int.
void FolderWidget::setIconSize(IconSize size)
{
    d->settings->setIconSize(size);
    Q_EMIT iconSizeChanged(size.toInt());
    Q_EMIT iconSizeChanged(size);
}

// Steps a copy of the size and returns it through setIconSize(), which stores it and tells the
// view.
void FolderWidget::increaseIconSizeAction()
{
    if (!d->model)
        return;
    IconSize size = d->settings->iconSize();
    size.increase();
    setIconSize(size);
}

void FolderWidget::decreaseIconSizeAction()
{
    if (!d->model)
        return;
    IconSize size = d->settings->iconSize();
    size.decrease();
    setIconSize(size);
}

// Loads the settings of the current folder and applies them in order: the view first, since size
// and sorting must reach the view that will stay. Runs when reapplyTimer ends, and directly from
// restoreState().
void FolderWidget::reapplyViewSettings()
{
    const bool wasIndividual = d->settings->isIndividualSettingsEnabled();
    d->settings->setEntry(currentEntry());
    if (d->settings->isIndividualSettingsEnabled() != wasIndividual)
        Q_EMIT individualSettingsEnabledChanged(d->settings->isIndividualSettingsEnabled());

    changeViewTo(Model::Mode(d->settings->viewMode()));
    setIconSize(d->settings->iconSize());

    // Views other than the table are sorted through sort(); a table gets its sorting with the
    // header in localRestoreTableHeaderState(). A stored name the model does not know gives -1 and
    // leaves the sorting as it is.
    if (d->model->mode() != Model::TableViewMode) {
        const int column = d->model->propertyIndex(d->settings->propertySortName());
        if (column != -1)
            sort(column, Qt::SortOrder(d->settings->propertySortOrder()));
    } else if (qobject_cast<TableView*>(d->itemView)) {
        localRestoreTableHeaderState();
    }
}

bool FolderWidget::isIndividualSettingsEnabled() const
{
    return d->settings->isIndividualSettingsEnabled();
}

// The view follows when reapplyTimer fires. The signal goes out at once and carries what the
// settings now answer, not the argument.
void FolderWidget::setIndividualSettingsEnabled(bool enabled)
{
    if (enabled == d->settings->isIndividualSettingsEnabled())
        return;
    d->settings->setIndividualSettingsEnabled(enabled);
    d->reapplyTimer->start();
    Q_EMIT individualSettingsEnabledChanged(d->settings->isIndividualSettingsEnabled());
}

QByteArray FolderWidget::saveState() const
{
    return d->settings->saveState();
}

// The restored state is applied at once only when the folder has no settings of its own; otherwise
// the view stays as it is.
void FolderWidget::restoreState(const QByteArray& state)
{
    d->settings->restoreState(state);
    if (!d->settings->isIndividualSettingsEnabled())
        reapplyViewSettings();
}

QByteArray FolderWidget::defaultState(bool big)
{
    return FolderWidgetSettings::defaultState(big);
}

bool FolderWidget::isActive() const
{
    return d->active;
}

// Without a view the call is dropped, flag included, and isActive() keeps its former answer.
void FolderWidget::setActive(bool active)
{
    if (!d->itemView)
        return;
    d->active = active;
    updatePalette();
    update();
}

// Starts from the application's colour for the viewport, not from the viewport's own, which may
// already be half transparent. An active view thus gets the full colour back, and repeated calls
// give the same result. Alpha 127 of 255 is about half.
void FolderWidget::updatePalette()
{
    if (!d->itemView)
        return;
    QWidget* viewport = d->itemView->viewport();
    const QPalette::ColorRole role = viewport->backgroundRole();
    QColor colour = QApplication::palette(viewport).color(role);
    if (!d->active)
        colour.setAlpha(127);
    QPalette palette = viewport->palette();
    palette.setBrush(QPalette::All, role, QBrush(colour));
    viewport->setPalette(palette);
}

// Kept in d as well, because setView() gives the mode to each later view.
void FolderWidget::setSelectionMode(QAbstractItemView::SelectionMode mode)
{
    d->selectionMode = mode;
    if (d->itemView)
        d->itemView->setSelectionMode(mode);
}

void FolderWidget::setActivateItemOnSingleClick(bool on)
{
    if (d->activateItemOnSingleClick == on)
        return;
    d->activateItemOnSingleClick = on;
    if (d->itemView) {
        // A started clock makes activatedAction() ignore activations for one double-click
        // interval, so a click under way during the change does not open an item by the new rule.
        d->singleClickClock.start();
        d->itemView->setAttribute(Qt::WA_MouseTracking, on);
    }
}

void FolderWidget::setAlternatingRowColorsInTable(bool on)
{
    if (d->alternatingRowColorsInTable == on)
        return;
    d->alternatingRowColorsInTable = on;
    if (auto* table = qobject_cast<TableView*>(d->itemView))
        table->setAlternatingRowColors(on);
}

// The thumbnail delegate may sit on column 0 or serve the whole view, so both places are asked. A
// view with another delegate is left alone, but the flag is kept for the next view.
void FolderWidget::setShowSelectionControl(bool show)
{
    d->showSelectionControl = show;
    if (!d->itemView)
        return;
    auto* delegate = qobject_cast<ThumbnailItemDelegate*>(d->itemView->itemDelegateForColumn(0));
    if (!delegate)
        delegate = qobject_cast<ThumbnailItemDelegate*>(d->itemView->itemDelegate());
    if (!delegate)
        return;
    delegate->setShowSelectionControl(show);
    // Setting the root index to itself makes the view refresh its items; the delegate's new flag
    // alone would not tell it to.
    d->itemView->setRootIndex(d->itemView->rootIndex());
}

bool FolderWidget::showSelectionControl() const
{
    return d->showSelectionControl;
}

bool FolderWidget::isFindMode() const
{
    return d->findMode;
}

// Only stores the flag. The Path column follows at the next slotCurrentChanged(), while the drop
// methods and openAction() read the flag when they run, so it belongs before the change to the
// folder it is meant for.
void FolderWidget::setFindMode(bool on)
{
    d->findMode = on;
}

// This flag and the four below are read each time customPopupContextMenu() runs, so a change shows
// in the next menu and not in one already open.
void FolderWidget::setHideOpenActions(bool hide)
{
    d->hideOpenActions = hide;
}

void FolderWidget::setHideSendActions(bool hide)
{
    d->hideSendActions = hide;
}

void FolderWidget::setHideFindAction(bool hide)
{
    d->hideFindAction = hide;
}

void FolderWidget::setHideViewChooseActions(bool hide)
{
    d->hideViewChooseActions = hide;
}

void FolderWidget::setHideShowHiddenAction(bool hide)
{
    d->hideShowHiddenAction = hide;
}

// Columns and sorting.

void FolderWidget::setHiddenProperties(const QStringList& keys)
{
    // Names become column numbers in the model's order, so the same keys in another order give an
    // equal list and the header is left alone. Names the model does not have are dropped.
    QList<int> columns;
    const QStringList names = d->model->internalPropertyNames();
    for (int i = 0; i < names.size(); ++i) {
        if (keys.contains(names.at(i)))
            columns.append(i);
    }
    if (columns == d->hiddenPropertyColumns)
        return;
    d->hiddenPropertyColumns = columns;
    applyHiddenProperties();
}

// A section is hidden when the folder rules the property out or when the user hid it. The two
// sources stay apart: "Deleted" is ruled out outside the trash, and inside it the user's own
// choice counts again.
void FolderWidget::applyHiddenProperties()
{
    auto* table = qobject_cast<TableView*>(d->itemView);
    if (!table)
        return;
    QHeaderView* header = table->header();
    for (int i = 0; i < header->count(); ++i) {
        const bool hidden = d->hiddenPropertyColumns.contains(i) || d->settings->isTableSectionHidden(i);
        header->setSectionHidden(i, hidden);
    }
}

// Column 0 is never hidden. In the list and icon modes every other column counts as hidden, since
// there is no table to show it.
bool FolderWidget::isPropertyHidden(int column) const
{
    if (column == 0)
        return false;
    if (d->model->mode() != Model::TableViewMode)
        return true;
    auto* table = qobject_cast<QTreeView*>(d->itemView);
    return !table || table->isColumnHidden(column);
}

// Changes the table on show and the stored choice together; applyHiddenProperties() reads the
// stored one and would otherwise undo the change. Column 0 is refused, in keeping with
// isPropertyHidden().
void FolderWidget::setPropertyHidden(int column, bool hidden)
{
    if (column == 0 || d->model->mode() != Model::TableViewMode)
        return;
    auto* table = qobject_cast<QTreeView*>(d->itemView);
    if (!table)
        return;
    table->setColumnHidden(column, hidden);
    d->settings->setTableSectionHidden(column, hidden);
}

// Leaves out the properties the folder rules out but keeps those the user hid, so that they can be
// offered again. The int is the model's column, not the place in the list: with column 1 ruled
// out, the second pair carries 2.
QList<QPair<QString, int>> FolderWidget::availablePropertyNames() const
{
    QList<QPair<QString, int>> result;
    const QStringList names = d->model->propertyNames();
    for (int i = 0; i < names.size(); ++i) {
        if (!d->hiddenPropertyColumns.contains(i))
            result.append({names.at(i), i});
    }
    return result;
}

QList<QPair<QString, int>> FolderWidget::availableSortableProperties() const
{
    QList<QPair<QString, int>> result;
    const auto sortable = d->model->sortableProperties();
    for (const auto& pair : sortable) {
        if (!d->hiddenPropertyColumns.contains(pair.second))
            result.append(pair);
    }
    return result;
}

int FolderWidget::sortPropertyIndex() const
{
    return d->model->propertySortIndex();
}

Qt::SortOrder FolderWidget::sortPropertyOrder() const
{
    return d->model->sortOrder() == Model::SortDescending ? Qt::DescendingOrder : Qt::AscendingOrder;
}

// A table is sorted through its own sortByColumn(), which keeps the arrow in the header in step
// with the rows. Other views have no header to update, so the model is rebuilt directly.
void FolderWidget::sort(int column, Qt::SortOrder order)
{
    if (d->itemView && d->itemView->property("viewType").toString() == QLatin1String("TableView")) {
        if (auto* tree = qobject_cast<QTreeView*>(d->itemView))
            tree->sortByColumn(column, order);
        return;
    }
    d->model->rebuildWithPropertySortIndex(column, Model::SortOrder(toModelOrder(order)));
}

// Brings the header to the stored layout, or to start widths when there is none that fits. The
// steps overrule each other in turn: the reduced set is hidden first, a stored layout may change
// that, and applyHiddenProperties() has the last word on what is visible.
void FolderWidget::localRestoreTableHeaderState()
{
    auto* table = qobject_cast<TableView*>(d->itemView);
    if (!table)
        return;
    QHeaderView* header = table->header();
    const QStringList keys = d->model->internalPropertyNames();
    // No column follows its contents while widths are being set; this is switched on again at the
    // end, and only for a table without a stored layout.
    table->setSectionFollowingContents(-1);
    // While this is set, the handler in buildView() does not take the resizes made here for the
    // user's. The rollback resets it on leaving, so later dragging is saved again.
    const QScopedValueRollback<bool> layingOut(d->layingOutHeader, true);

    // The user's kind decides which columns a table starts with; a table
    // that has no layout of its own keeps that choice as hidden sections.
    const QList<int> reduced = d->reducedColumnSet();
    for (int column : reduced)
        header->setSectionHidden(column, true);
    const QByteArray state = d->settings->tableHeaderState();
    bool anyHidden = false;
    for (int i = 0; i < header->count() && !anyHidden; ++i)
        anyHidden = d->settings->isTableSectionHidden(i);
    // The reduced set is recorded only when there is neither a layout nor a single hidden section.
    // Once either exists, the user's choice is not overwritten.
    if (state.isEmpty() && !anyHidden) {
        for (int column : reduced)
            d->settings->setTableSectionHidden(column, true);
    }

    // With sorting on, a change of the sort indicator sorts the model, and both the restored
    // layout and the lines below may change it. Switching it on again at the end sorts once, by
    // the indicator set last.
    table->setSortingEnabled(false);
    // A layout read from a file is checked first: the header's reader
    // trusts its input.
    const bool stored = HeaderStateCheck::isSound(state, header->count(), header->orientation());
    if (stored) {
        header->restoreState(state);
    } else {
        // Widths go by internal name, so a property the model lacks is skipped. Columns not named
        // here, "Size" among them, keep the header's default width.
        static const QList<QPair<QString, int>> widths = {
            {QStringLiteral("Name"), 300},     {QStringLiteral("Source path"), 300},
            {QStringLiteral("Type"), 150},     {QStringLiteral("Created"), 135},
            {QStringLiteral("Modified"), 135}, {QStringLiteral("Deleted"), 135},
            {QStringLiteral("Permsets"), 115}, {QStringLiteral("MAC"), 260}};
        for (const auto& width : widths) {
            const int column = keys.indexOf(width.first);
            if (column >= 0)
                header->resizeSection(column, width.second);
        }
    }
    // A restored layout brings a sort indicator of its own; the one from the settings replaces it.
    header->setSortIndicator(d->model->propertyIndex(d->settings->propertySortName()),
                             Qt::SortOrder(d->settings->propertySortOrder()));
    table->setSortingEnabled(true);
    applyHiddenProperties();
    // Without a layout of the user's the types are not cut: their column
    // widens to the names shown.
    if (!stored)
        table->setSectionFollowingContents(keys.indexOf(QStringLiteral("Type")));
}

// Reached when headerSaveTimer ends, or sooner through saveHeaderNow(). When the view on show is
// not a tree, the stored layout stays untouched.
void FolderWidget::tableHeaderStateChanged()
{
    auto* tree = qobject_cast<QTreeView*>(d->itemView);
    if (tree && tree->header())
        d->settings->setTableHeaderState(tree->header()->saveState());
}

void FolderWidget::showTableColumnsMenu(QPoint pos)
{
    // The menu lives on the stack, and exec() returns only after it has closed, so it is gone when
    // this method ends.
    ColumnMenu menu(this);
    menu.setFolderWidget(this);
    menu.setCloseOnChange(false);
    // The table relays its header's request, in the header's viewport.
    auto* tree = qobject_cast<QTreeView*>(d->itemView);
    const QWidget* from = tree && tree->header() ? tree->header()->viewport() : this;
    menu.exec(from->mapToGlobal(pos));
}

// Events and looks.

bool FolderWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Only the current view and its viewport are handled; a view on its way out is no longer
    // d->itemView and takes this exit. Below, returning true keeps the event from the view.
    if (!d->itemView || (watched != d->itemView && watched != d->itemView->viewport()))
        return QFrame::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::FocusIn:
        Q_EMIT activated();
        break;
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        if (d->activateItemOnSingleClick) {
            const QModelIndex index = d->itemView->indexAt(move->localPos().toPoint());
            if (!index.isValid()) {
                d->hoverTimer.stop();
                d->hoveredIndex = QPersistentModelIndex();
                d->itemView->setCursor(Qt::ArrowCursor);
            } else {
                // The timer restarts only when the item changes, so small moves within one item do
                // not put the selection off. Moving onto empty space cancels it.
                if (index != d->hoveredIndex) {
                    d->hoverTimer.start();
                    d->hoveredIndex = index;
                }
                d->itemView->setCursor(Qt::PointingHandCursor);
            }
        }
        // Moves without a button end here and do not reach the view. With a button held they go
        // on, because the view needs them for dragging and for drawing a selection frame.
        if (move->buttons() == Qt::NoButton)
            return true;
        break;
    }
    case QEvent::Gesture:
        if (watched == d->itemView->viewport())
            return d->touchGesturesManager->handleGestureEvent(event);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // The navigation sees every press first. When it answers true the press is used up and
        // cannot change the selection.
        if (d->navigation->mouseButtonNavigate(static_cast<QMouseEvent*>(event)))
            return true;
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        // Otherwise an item the pointer has already left could still be selected when the second
        // is over.
        d->hoverTimer.stop();
        d->hoveredIndex = QPersistentModelIndex();
        break;
    // updatePalette() sets the viewport's palette and so may bring this event back. The second
    // time the palette is unchanged, Qt sends no further event, and the round ends.
    case QEvent::PaletteChange:
        updatePalette();
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

// The active widget gets a box in the highlight colour, the others no frame. The colour is put in
// the WindowText role because the frame's plain lines are drawn from it.
void FolderWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    option.frameShape = d->active ? QFrame::Box : QFrame::NoFrame;
    const QColor highlight = option.palette.color(QPalette::Highlight);
    option.palette.setBrush(QPalette::All, QPalette::WindowText, highlight);
    style()->drawControl(QStyle::CE_ShapedFrame, &option, &painter, nullptr);
}

void FolderWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::StyleChange)
        setActivateItemOnSingleClick(style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick) != 0);
    QFrame::changeEvent(event);
}

// Activation, opening and menus.

void FolderWidgetPrivate::connectFileActionsUpdates()
{
    if (!itemView)
        return;
    QItemSelectionModel* selection = itemView->selectionModel();
    // Disconnecting first keeps a second call from connecting twice, which would update the
    // actions twice for each change. setView() comes here for every new selection model,
    // setFileActionsUpdatesEnabled() when the flag is set.
    QObject::disconnect(selection, &QItemSelectionModel::selectionChanged, q,
                        &FolderWidget::updateFileActions);
    if (fileActionsUpdatesEnabled)
        QObject::connect(selection, &QItemSelectionModel::selectionChanged, q,
                         &FolderWidget::updateFileActions);
}

// An entry the model does not hold gives an invalid index, and selection and scroll position stay
// as they are. Rows makes the highlight cover the whole line in a table.
void FolderWidgetPrivate::highlightNow(const Entry& entry, QAbstractItemView::ScrollHint hint)
{
    if (!itemView)
        return;
    const QModelIndex index = model->indexOfEntry(entry);
    if (!index.isValid())
        return;
    itemView->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
    itemView->scrollTo(index, hint);
}

QPoint FolderWidgetPrivate::viewportToGlobal(const QPoint& pos) const
{
    // The viewport sits inside the view's frame, below a table's header and
    // below the message line: the widget's own origin is elsewhere.
    const QWidget* from = itemView ? itemView->viewport() : q;
    return from->mapToGlobal(pos);
}

void FolderWidget::highlightEntry(Entry entry)
{
    highlightEntry(entry, QAbstractItemView::PositionAtCenter);
}

// Goes to the entry's parent first if another folder is shown, then highlights at once when the
// model has nothing left to fetch, or after dirListed when it has.
void FolderWidget::highlightEntry(const Entry& entry, QAbstractItemView::ScrollHint hint)
{
    if (!d->model || !d->itemView)
        return;
    const Entry parent = VFS::ptr()->parent(entry);
    if (currentEntry() != parent)
        d->navigation->setCurrent(parent);
    if (!d->model->canFetchMore(QModelIndex())) {
        d->highlightNow(entry, hint);
        return;
    }
    // The folder is still being listed: wait for it, but not for ever.
    auto* waiter = new QObject(this);
    waiter->setObjectName(QStringLiteral("highlightWaiter"));
    // The waiter is the context of this timer and of the connection below, so deleting it ends
    // both. After highlightWaitMs a late listing no longer moves the user's selection.
    QTimer::singleShot(d->highlightWaitMs, waiter, [waiter] { delete waiter; });
    connect(this, &FolderWidget::dirListed, waiter, [this, waiter, entry, parent, hint](const Entry& listed) {
        // The user may have gone elsewhere meanwhile; only the listing of the entry's own parent
        // is the one awaited.
        if (listed != parent)
            return;
        d->highlightNow(entry, hint);
        waiter->deleteLater();
    });
}

void FolderWidget::selectEntries(EntryList entries)
{
    if (!d->model || !d->itemView)
        return;
    QItemSelectionModel* selection = d->itemView->selectionModel();
    if (entries.isEmpty()) {
        selection->clearSelection();
        return;
    }
    // Taken before anything is selected, so the last loop looks only at the former selection. With
    // A and B selected and B and C asked for, B and C are selected first and A is dropped
    // afterwards; as long as one entry is found, the selection is never empty in between.
    const QModelIndexList selected = selection->selectedIndexes();
    // Rows already selected are selected again as whole rows, so that a
    // row with only some cells selected does not stay partly selected.
    for (const Entry& entry : qAsConst(entries)) {
        const QModelIndex index = d->model->indexOfEntry(entry);
        if (index.isValid())
            selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    for (const QModelIndex& index : selected) {
        if (!entries.contains(d->model->entryByIndex(index)))
            selection->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
}

// An empty list of indexes means the menu is for the folder itself, otherwise it is for the
// entries given. Before a folder is entered the current entry is null, and no menu opens.
void FolderWidget::customPopupContextMenu(QPoint pos, QModelIndexList indexes)
{
    const Entry current = currentEntry();
    if (current.isNull())
        return;
    const EntryList entries = d->model->indexesToEntries(indexes);
    PopupMenu menu(this);
    menu.setMenuEntries(entries, current,
                        entries.isEmpty() ? FileActionsProvider::CurrentFolder
                                          : FileActionsProvider::SelectedEntries);
    // The provider is shared by all these menus and outlives them, so it is told the present size
    // before each one.
    if (d->iconSizeActionsProvider)
        d->iconSizeActionsProvider->setIconSize(iconSize());
    menu.setIconSizeActionsProvider(d->iconSizeActionsProvider);
    menu.setFileActionsProvider(d->fileActionsProvider);
    int flags = 0;
    if (d->hideOpenActions)
        flags |= PopupMenu::HideOpenActions;
    if (d->hideSendActions)
        flags |= PopupMenu::HideSendActions;
    if (d->hideFindAction)
        flags |= PopupMenu::HideFindAction;
    if (d->hideViewChooseActions)
        flags |= PopupMenu::HideViewChooseActions;
    if (d->hideShowHiddenAction)
        flags |= PopupMenu::HideShowHiddenAction;
    menu.setHideFlags(flags);
    menu.setFolderWidget(this);
    menu.setNavigation(d->navigation);
    // Filling comes after all the setters, and only then does the test for an empty menu mean
    // anything.
    menu.fillContextMenu();
    if (!menu.isEmpty())
        menu.exec(d->viewportToGlobal(pos));
}

void FolderWidget::dropPopupContextMenu(QPoint pos, Qt::DropActions actions, EntryList entries,
                                        Entry dst)
{
    if (d->findMode)
        return;
    // A null dst stands for the current folder. If that is null too, execForDrop() does nothing,
    // so no test is needed here, unlike in the two methods below.
    DropMenu::execForDrop(this, d->viewportToGlobal(pos), actions, entries,
                          dst.isNull() ? currentEntry() : dst);
}

void FolderWidget::arkExtractContextMenu(QPoint pos, QString dbusService, QString dbusPath,
                                         Entry dst)
{
    if (d->findMode)
        return;
    const Entry destination = dst.isNull() ? currentEntry() : dst;
    if (destination.isNull())
        return;
    // Here the destination has to be real, hence the test above. It is either the item dropped on
    // or, for a null dst, the current folder.
    ArkExtractMenu menu(dbusService, dbusPath, destination, this);
    menu.exec(d->viewportToGlobal(pos));
}

void FolderWidget::dropTitledShortcutMenu(QPoint pos, QString url, QString title, Entry dst)
{
    if (d->findMode)
        return;
    const Entry destination = dst.isNull() ? currentEntry() : dst;
    if (destination.isNull())
        return;
    CreateTitledShortcutMenu menu(url, title, destination, this);
    menu.exec(d->viewportToGlobal(pos));
}

// Settles what opening means. A single folder, place or archive is entered here, and so is the
// target of a desktop link to one. Search results, several entries, none, and ordinary files go
// out through openActionRequested.
void FolderWidget::openAction(QModelIndexList indexes)
{
    const EntryList entries = d->model->indexesToEntries(indexes);
    if (d->findMode) {
        // The real entries behind the search results.
        EntryList real;
        for (const Entry& entry : entries)
            real.append(VFS::ptr()->entry(entry.path()));
        Q_EMIT openActionRequested(real, currentEntry());
        return;
    }
    if (entries.size() != 1) {
        Q_EMIT openActionRequested(entries, currentEntry());
        return;
    }
    const Entry entry = entries.constFirst();
    if (entry.isDir() || entry.isPlace() || entry.isArchiveMountPoint()) {
        if (!entry.isArchiveMountPoint()) {
            const QModelIndex first = indexes.constFirst();
            const bool canEnter = first.model() && first.data(Model::CanEnterRole).toBool();
            // Either answer is enough to enter: the model's role or the entry's own
            // isExecutable(). An index without a model counts as a no from the role, which leaves
            // the decision to the entry. Archive mount points skip this test.
            if (!canEnter && !entry.isExecutable()) {
                QMessageBox::critical(this, tr("Error"), tr("Can't change folder"), QMessageBox::Ok);
                return;
            }
        }
        d->navigation->setCurrent(entry);
        return;
    }
    if (entry.isFile() && entry.localPath().endsWith(QLatin1String(".desktop"))) {
        const WrenUIDesktopEntry desktop(entry.localPath());
        if (!desktop.isValid()) {
            QMessageBox::critical(this, tr("Error"), tr("Invalid desktop file"), QMessageBox::Ok);
            return;
        }
        // Only a link that leads to a folder, place or archive is followed here. Other desktop
        // files, and links to anything else, fall through to the signal at the end, which carries
        // the desktop file itself.
        if (desktop.getType() == QLatin1String("Link")) {
            const Entry target = VFS::ptr()->entry(desktop.getAbsoluteURL());
            if (target.isDir() || target.isPlace() || target.isArchiveMountPoint()) {
                if (target.isExecutable() || target.isArchiveMountPoint())
                    d->navigation->setCurrent(target);
                else
                    QMessageBox::critical(this, tr("Error"),
                                          tr("Can't follow link") + QLatin1String(" '")
                                              + desktop.getURL() + QLatin1Char('\''),
                                          QMessageBox::Ok);
                return;
            }
        }
    }
    Q_EMIT openActionRequested(entries, currentEntry());
}

void FolderWidget::activatedAction(const QModelIndex& index)
{
    // One double click may reach here twice.
    if (d->singleClickClock.isValid()
        && d->singleClickClock.elapsed() < QApplication::doubleClickInterval())
        return;
    // Started only after the test above, so the interval runs from the last activation let
    // through. With an interval of 400 ms and activations at 0, 300 and 500 ms, the first and the
    // third pass.
    d->singleClickClock.start();
    // In single-click mode the click sent by selectHoveredItem(), or one made with a modifier key
    // held, is there to select and must not open the item.
    if (d->activateItemOnSingleClick
        && (d->syntheticClick || QGuiApplication::keyboardModifiers() != Qt::NoModifier))
        return;

    const Entry entry = d->model->entryByIndex(index);
    if (entry.isStoragePlace()) {
        if (VFS::ptr()->storagePlace(entry).isMounted()) {
            openAction({index});
            return;
        }
        // show() does not wait, so the dialog lives on the heap and deletes itself when closed.
        auto* dialog = new PropsDialog(EntryList(entry), nativeParentWidget());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::NonModal);
        dialog->show();
    } else if (entry.isSambaPlace() || entry.isFavoriteNetworkPlace()) {
        // Networks and workgroups are entered at once and again when the job reports the updated
        // entry. The other places of this branch are entered only when the job calls back.
        if (entry.isSambaNetworkPlace() || entry.isSambaWorkgroupPlace())
            d->navigation->setCurrent(entry);
        startPlaceUpdateJob(entry, this, this,
                            [this](const Entry& updated) { d->navigation->setCurrent(updated); });
    } else {
        openAction({index});
        // openAction() has already asked the navigation to enter the archive. With the setting on,
        // an encrypted one is also requested for opening, which saves the user the click on the
        // message line; the test is the same as in showMessageLine().
        ArchiveMountsManagerProxy* mounts = VFS::ptr()->archiveMountsManager();
        if (Settings::ptr()->autoOpenEcryptedArchives() && entry.isArchiveMountPoint() && mounts
            && mounts->encryptedArchivesCacheContainsPath(entry.localPath()))
            Q_EMIT openActionRequested(EntryList(entry), currentEntry());
    }
}

void FolderWidget::selectHoveredItem()
{
    const QModelIndex index = d->hoveredIndex;
    d->hoveredIndex = QPersistentModelIndex();
    // A second has passed since the pointer came to the item, so everything is checked afresh: a
    // button may be down, the row may be gone and its persistent index invalid, or the view may
    // have scrolled away under the pointer.
    if (QGuiApplication::mouseButtons() != Qt::NoButton || !index.isValid() || !d->itemView)
        return;
    QWidget* viewport = d->itemView->viewport();
    const QPoint pos = viewport->mapFromGlobal(QCursor::pos());
    if (d->itemView->indexAt(pos) != index)
        return;
    const Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers();
    // A plain click on a selected item would drop the rest of a multiple selection, so that item
    // is left alone. With Control or Shift the click goes ahead, since there it changes the
    // selection in its own way.
    if (!(modifiers & (Qt::ControlModifier | Qt::ShiftModifier))
        && d->itemView->selectionModel()->isSelected(index))
        return;
    // A click as the user would make it selects, extending with Control or
    // Shift; the flag keeps it from activating the item.
    const QPoint global = viewport->mapToGlobal(pos);
    QMouseEvent press(QEvent::MouseButtonPress, pos, global, Qt::LeftButton, Qt::LeftButton,
                      modifiers);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, global, Qt::LeftButton, Qt::NoButton,
                        modifiers);
    // sendEvent() delivers before it returns, so an activation caused by these two events reaches
    // activatedAction() while the flag is still set.
    d->syntheticClick = true;
    QApplication::sendEvent(viewport, &press);
    QApplication::sendEvent(viewport, &release);
    d->syntheticClick = false;
}

void FolderWidget::topWidgetLinkActivated(QString link)
{
    // Only the line's own link, and only the archive the widget kept.
    if (link != QLatin1String(folderWidgetMessageLink()) || d->messageLinkPath.isEmpty())
        return;
    Q_EMIT openActionRequested(EntryList(VFS::ptr()->entry(d->messageLinkPath)), currentEntry());
}

// Hands the provider the selection and the current folder; the last argument tells whether
// anything is selected. Calls that come before the provider or a view exists are let go without
// effect.
void FolderWidget::updateFileActions()
{
    if (!d->fileActionsProvider || !d->itemView || !d->model)
        return;
    const EntryList entries =
        d->model->indexesToEntries(d->itemView->selectionModel()->selectedIndexes());
    d->fileActionsProvider->updateActions(entries, currentEntry(), !entries.isEmpty());
}

// Switching on updates at once, because selection changes made while it was off went by unnoticed.
// Switched off, the actions are still updated when the provider itself asks through
// needActionsUpdate.
void FolderWidget::setFileActionsUpdatesEnabled(bool enabled)
{
    d->fileActionsUpdatesEnabled = enabled;
    d->connectFileActionsUpdates();
    if (enabled)
        updateFileActions();
}

} // namespace Marlin

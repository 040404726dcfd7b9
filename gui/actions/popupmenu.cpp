/*
 * Builds and serves the context menu of a folder view, a tree or a places list. The owner hands
 * over widgets, providers and entries first, then calls fillContextMenu(), which rebuilds the menu
 * and takes one branch for selected entries and another for the current folder. Most items lead to
 * slots that read the same private state again at the click, so they act on what was set last.
 * Items whose service or widget is absent are left out or disabled, and the slots rely on this
 * when they take the first entry unchecked.
 */
#include "actions/popupmenu_p.h"

#include "actions/actionplugin.h"
#include "actions/actionpluginv2.h"
#include "places/addnetworkplacedialog.h"
#include "clients/archivemountsmanagerproxy.h"
#include "places/categorizedplaceswidget.h"
#include "places/categorizedplaceswidgetconfigdialog.h"
#include "places/columnmenu.h"
#include "runtime/core.h"
#include "clients/favoriteplacesmanagerproxy.h"
#include "dialogs/find.h"
#include "views/folderwidget.h"
#include "runtime/fops.h"
#include "runtime/global.h"
#include "actions/guipluginsmanager.h"
#include "actions/iconsizeactionsprovider.h"
#include "mounting/job.h"
#include "mailtourl.h"
#include "models/model.h"
#include "places/navigation.h"
#include "clients/networkplacesmanagerproxy.h"
#include "networkplacev2.h"
#include "runtime/open.h"
#include "actions/pluginaction.h"
#include "models/props.h"
#include "dialogs/propsdialog.h"
#include "runtime/settings.h"
#include "places/sortmenu.h"
#include "runtime/terminal.h"
#include "runtime/trash.h"
#include "places/treeconfigdialog.h"
#include "views/treewidget.h"
#include "vfs.h"
#include "places/viewcontainer.h"
#include "places/viewmenu.h"
#include "places/viewstabwidget.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcessEnvironment>

namespace Marlin {

namespace {

// How long a right click may wait for the open service's "can mail" answer.
const int canMailTimeout = 250;

// Names and job texts come from devices and peers: never rich text.
void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    // Set explicitly because QMessageBox otherwise detects rich text by itself and would interpret
    // tags in the text.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

// A single ampersand in an action's text marks the shortcut letter: "R&D" would show as "RD" with
// the D underlined, while "R&&D" shows as "R&D".
QString menuText(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

PopupMenu::PopupMenu(QWidget* parent)
    : QMenu(parent)
    , d(new PopupMenuPrivate)
{
    // The helpers in the private class add their items through q, so it has to be set before the
    // first fill.
    d->q = this;
    // The actions are collected once, here: one that a plug-in starts to offer later doesn't reach
    // this menu. Whether an action suits the entries is asked later, when the menus are filled.
    for (ActionPlugin* plugin : GuiPluginsManager::ptr()->actionPlugins()) {
        for (PluginAction* action : plugin->pluginActions()) {
            if (action->location() == PluginAction::ActionsMenu)
                d->actionPluginActions.append(action);
            else if (action->location() == PluginAction::SendMenu)
                d->sendPluginActions.append(action);
            else
                continue;
            // The action is shared by every menu: it runs with the entries
            // of the menu it was clicked in, as they are at the click.
            PopupMenuPrivate* priv = d.get();
            connect(action, &QAction::triggered, this,
                    [priv, action] { action->execute(priv->currentEntry, priv->entries); });
        }
    }
}

PopupMenu::~PopupMenu() = default;

// Call before fillContextMenu(). The slots and the plug-in actions read these values at the click,
// so a change while the menu is open also changes what its items act on.
void PopupMenu::setMenuEntries(const EntryList& entries, const Entry& current,
                               FileActionsProvider::EntryInterpretation interpretation)
{
    d->entries = entries;
    d->currentEntry = current;
    d->entryInterpretation = interpretation;
}

void PopupMenu::setIconSizeActionsProvider(IconSizeActionsProvider* provider)
{
    d->iconSizeActionsProvider = provider;
}

void PopupMenu::setFileActionsProvider(FileActionsProvider* provider)
{
    d->fileActionsProvider = provider;
}

// Takes effect at the next fillContextMenu(); items already in the menu stay.
void PopupMenu::setHideFlags(int flags)
{
    d->hideFlags = HideFlags(flags);
}

void PopupMenu::setFolderWidget(FolderWidget* widget)
{
    d->folderWidget = widget;
}

void PopupMenu::setTreeWidget(TreeWidget* widget)
{
    d->treeWidget = widget;
}

void PopupMenu::setPlacesWidget(PlacesWidgetBase* widget)
{
    d->placesWidget = widget;
}

void PopupMenu::setNavigation(Navigation* navigation)
{
    d->navigation = navigation;
}

void PopupMenu::fillContextMenu()
{
    clear();
    // clear() deletes the actions that the menu owns, so these pointers would dangle.
    // updateMountActions() takes null as "no mount items" and can still be called by a signal
    // after the refill.
    d->mountAction = nullptr;
    d->unmountAction = nullptr;
    // Made anew for each fill, because its contents depend on the entries. The pointer must be
    // null afterwards: addSelectionItems() reads it as a sign that a plug-in has put actions
    // there.
    delete d->actionsSubmenu;
    d->actionsSubmenu = nullptr;
    d->actionsSubmenuFilled = false;
    const int interpretation = d->entryInterpretation;
    const bool current = interpretation == FileActionsProvider::CurrentFolder;
    const bool selection = interpretation == FileActionsProvider::SelectedEntries;

    // The view group.
    if (d->folderWidget) {
        if (current) {
            // With the setting off, only the view items are missing; the items of the folder
            // itself still follow below.
            if (Settings::ptr()->showViewSettingsInDirViewCtxMenu())
                d->addViewItems();
        } else if (!selection) {
            // Neither selected entries nor the current folder: the menu stays empty.
            return;
        }
    } else if (current) {
        if (d->iconSizeActionsProvider)
            addActions(d->iconSizeActionsProvider->actions());
        if (d->treeWidget)
            d->addShowHiddenAction();
    } else {
        if (d->treeWidget)
            d->addShowHiddenAction();
        else if (!selection)
            return;
    }

    // A click on the background of search results gets no folder items, since the results don't
    // stand for one folder.
    if (selection)
        d->addSelectionItems();
    else if (current && !d->isFindMode())
        d->addCurrentFolderItems();
}

// Keeps a separator from becoming the first item when the groups before it added nothing.
void PopupMenuPrivate::addSeparatorIfNotEmpty()
{
    if (!q->actions().isEmpty())
        q->addSeparator();
}

void PopupMenuPrivate::addViewItems()
{
    addSeparatorIfNotEmpty();
    if (!hideFlags.testFlag(PopupMenu::HideViewChooseActions)) {
        auto* view = new ViewMenu(q);
        view->setFolderWidget(folderWidget);
        q->addMenu(view);
    }
    auto* sort = new SortMenu(q);
    sort->setFolderWidget(folderWidget);
    q->addMenu(sort);
    if (iconSizeActionsProvider)
        q->addActions(iconSizeActionsProvider->actions());
    // Columns exist in the table view only; the other modes get no column submenu.
    if (folderWidget->model()->mode() == Model::TableViewMode) {
        auto* columns = new ColumnMenu(q);
        columns->setFolderWidget(folderWidget);
        q->addMenu(columns);
    }
    addShowHiddenAction();
}

void PopupMenuPrivate::addShowHiddenAction()
{
    if (hideFlags.testFlag(PopupMenu::HideShowHiddenAction))
        return;
    QAction* action = q->addAction(PopupMenu::tr("Show hidden"));
    action->setCheckable(true);
    // Ticked before the connection below is made, so that showing the present state doesn't count
    // as a change by the user. One of the two widgets must be set here, which both callers ensure.
    action->setChecked(folderWidget ? folderWidget->showHiddenEntries()
                                    : treeWidget->showHiddenEntries());
    // The pointers are copied for the lambda: the item keeps acting on the widget it was made for,
    // even if the menu is given another one later.
    FolderWidget* folder = folderWidget;
    TreeWidget* tree = treeWidget;
    QObject::connect(action, &QAction::toggled, q, [folder, tree](bool on) {
        if (folder)
            folder->setShowHiddenEntries(on);
        else
            tree->setShowHiddenEntries(on);
    });
}

bool PopupMenuPrivate::isFindMode() const
{
    return folderWidget && folderWidget->isFindMode();
}

Entry PopupMenuPrivate::singleEntry() const
{
    // With no entry or with several the result is a null Entry. Callers use that to offer items
    // that make sense for exactly one entry.
    return entries.size() == 1 ? entries.first() : Entry();
}

bool PopupMenuPrivate::canNavigateInto() const
{
    const Entry entry = singleEntry();
    // The check for navigation also protects makeOpenAction(), which uses the pointer without a
    // test of its own once this method has returned true.
    if (entry.isNull() || !navigation)
        return false;
    return entry.isDir() || entry.isPlace() || entry.isDirPlace() || entry.isArchiveMountPoint();
}

QWidget* PopupMenuPrivate::nativeParent() const
{
    // Parent for the dialogs. One parented to the menu itself would be deleted together with the
    // menu.
    return q->nativeParentWidget();
}

ViewsTabWidget* PopupMenuPrivate::viewsTabWidget() const
{
    QWidget* parent = q->parentWidget();
    if (!parent)
        return nullptr;
    // Searches down from the top-level window, so the tabs are found wherever in that window the
    // menu's parent sits. The result is null in a window without tabs, and callers have to check
    // it.
    return parent->window()->findChild<ViewsTabWidget*>();
}

void PopupMenuPrivate::addOpenElsewhereItems()
{
    q->addAction(PopupMenu::tr("Open in a new tab"), q, &PopupMenu::makeOpenInNewTabAction);
    ViewsTabWidget* tabs = viewsTabWidget();
    // Without tabs or a current container there is no panel to name, and only the tab item is
    // offered.
    ViewContainer* container = tabs ? tabs->currentViewContainer() : nullptr;
    if (!container)
        return;
    QString text;
    if (!container->isTwoPanelModeEnabled())
        text = PopupMenu::tr("Open in a new panel");
    else if (treeWidget)
        text = PopupMenu::tr("Open in an inactive panel");
    else
        text = PopupMenu::tr("Open in the other panel");
    // All three texts lead to the same slot; only the wording follows the panel mode and whether
    // the click came from a tree.
    q->addAction(text, q, &PopupMenu::makeOpenInOtherPanel);
}

void PopupMenuPrivate::addSelectionItems()
{
    const bool findMode = isFindMode();
    // Most conditions below test this one entry; with several selected it is null, and what
    // remains are the items that work on the whole list.
    const Entry single = singleEntry();
    const bool purePlace = entries.hasPurePlace();

    if (!findMode && !hideFlags.testFlag(PopupMenu::HideFindAction)
        && (single.isPlace() || single.isDir())) {
        addSeparatorIfNotEmpty();
        QAction* find = q->addAction(QIcon::fromTheme(QStringLiteral("system-search")),
                                     PopupMenu::tr("Find in..."), q, &PopupMenu::makeFindInAction);
        find->setEnabled(!single.isNull());
    }

    if (!findMode && single.isSymLink()) {
        addSeparatorIfNotEmpty();
        q->addAction(PopupMenu::tr("Follow link"), q, &PopupMenu::makeFollowLinkAction);
    }

    // The open group only with the open service, and never in kiosk mode.
    if (Open::ptr()->isAvailable() && !Settings::ptr()->isKioskMode()) {
        addSeparatorIfNotEmpty();
        if (!hideFlags.testFlag(PopupMenu::HideOpenActions)) {
            QAction* open = q->addAction(QIcon::fromTheme(QStringLiteral("document-open")),
                                         PopupMenu::tr("Open"), q, &PopupMenu::makeOpenAction);
            // Disabled for an empty list, because makeOpenAction() takes the first entry without
            // checking.
            open->setEnabled(!entries.isEmpty());
            if (!findMode && canNavigateInto())
                addOpenElsewhereItems();
            if (!purePlace) {
                QAction* openWith = q->addAction(PopupMenu::tr("Open with..."), q,
                                                 &PopupMenu::makeOpenWithAction);
                openWith->setEnabled(!entries.isEmpty());
            }
            // Search results can come from different folders, so the folder of a single result
            // gets an item of its own.
            if (findMode && entries.size() == 1)
                q->addAction(PopupMenu::tr("Open containing folder"), q,
                             &PopupMenu::makeOpenContainingFolderAction);
        }
    }

    if (!purePlace && !hideFlags.testFlag(PopupMenu::HideSendActions)) {
        addSeparatorIfNotEmpty();
        fillSendMenu();
    }

    addSeparatorIfNotEmpty();
    if (!findMode && (single.isDir() || single.isDirPlace()))
        q->addAction(QIcon::fromTheme(QStringLiteral("utilities-terminal")),
                     PopupMenu::tr("Open terminal in this folder"), q,
                     &PopupMenu::makeOpenTerminalInAction);

    // Has to run before the test below: it creates actionsSubmenu when a plug-in of the second
    // form returns an action without a submenu, and the test then finds it.
    addPluginMenuActions();
    // Shown when it holds actions of either plug-in form.
    if (!findMode && !hideFlags.testFlag(PopupMenu::HideFileActions) && !purePlace
        && (!actionPluginActions.isEmpty() || actionsSubmenu)) {
        q->addMenu(createActionsSubmenu());
        q->addSeparator();
    }

    if (!hideFlags.testFlag(PopupMenu::HideFileActions)) {
        if (fileActionsProvider) {
            // The provider learns the entries before its actions are fetched, here for the path
            // items and further down for the rest.
            fileActionsProvider->updateActions(entries, currentEntry, entryInterpretation);
            q->addActions(fileActionsProvider->copyPathActions());
        }
        addSeparatorIfNotEmpty();
        if (fileActionsProvider)
            q->addActions(fileActionsProvider->actions());
        // A tree gets the action for a new folder as a group of its own, and only when its first
        // entry is not a pure place.
        if (treeWidget && fileActionsProvider && !entries.isEmpty()
            && !entries.first().isPurePlace()) {
            q->addSeparator();
            q->addAction(fileActionsProvider->createDirAction());
            q->addSeparator();
        }
    }

    if (single.isStoragePlace()) {
        addStorageItems(single);
    } else if (single.isArchiveMountPoint()
               && QFileInfo(single.archiveMountPointOrLocalPath()).isWritable()) {
        // Reached only when the mounted archive is writable; otherwise there are no changes to
        // write back. Separators that end up side by side are no problem, as QMenu collapses them
        // by default.
        q->addSeparator();
        addCommitArchiveAction();
    }

    q->addSeparator();
    addNetworkPlaceItems(single, true);

    q->addSeparator();
    addPropertiesAction();
    addFavoritesItems();
}

QWidget* PopupMenuPrivate::pluginParent() const
{
    // The folder view wins when both widgets are set; null when neither is.
    if (folderWidget)
        return folderWidget;
    return treeWidget;
}

void PopupMenuPrivate::addPluginMenuActions()
{
    for (ActionPluginV2* plugin : GuiPluginsManager::ptr()->actionPluginsV2()) {
        // An action that brings its own submenu goes straight into the main menu, a plain one
        // under "Actions". The submenu is thus made only once a plain action needs it.
        for (QAction* action : plugin->menuActions(currentEntry, entries, q, pluginParent())) {
            if (action->menu())
                q->addAction(action);
            else
                createActionsSubmenu()->addAction(action);
        }
    }
}

QMenu* PopupMenuPrivate::createActionsSubmenu()
{
    // Both plug-in forms share this one submenu, so whoever asks first creates it and later calls
    // get the same one.
    if (!actionsSubmenu) {
        actionsSubmenu = new QMenu(PopupMenu::tr("Actions"), q);
        // The first plug-in form is asked only when the submenu opens, which saves calling
        // isVisibleFor() for menus where nobody looks there.
        QObject::connect(actionsSubmenu, &QMenu::aboutToShow, q, &PopupMenu::fillActionsSubmenu);
    }
    return actionsSubmenu;
}

void PopupMenu::fillActionsSubmenu()
{
    if (d->actionsSubmenuFilled || !d->actionsSubmenu)
        return;
    // Set before the loop, so that opening the submenu again in the same menu doesn't go through
    // the actions a second time.
    d->actionsSubmenuFilled = true;
    for (PluginAction* action : qAsConst(d->actionPluginActions)) {
        if (action->isVisibleFor(d->entries))
            d->actionsSubmenu->addAction(action);
    }
}

void PopupMenuPrivate::addStorageItems(const Entry& entry)
{
    // Kept for updateMountActions(), which ignores other places. It must be set before that method
    // is called below, or the first call would be ignored as well.
    storagePlace = VFS::ptr()->storagePlace(entry);
    q->addSeparator();
    mountAction = q->addAction(PopupMenu::tr("Mount volume"), q, &PopupMenu::makeMountAction);
    unmountAction =
        q->addAction(PopupMenu::tr("Unmount volume"), q, &PopupMenu::makeUnmountAction);
    // A volume can be mounted or unmounted elsewhere while the menu is open; the two items then
    // follow.
    QObject::connect(VFS::ptr(), &VFS::storagePlaceMountabilityChanged, q,
                     &PopupMenu::updateMountActions);
    // Sets the initial state by the same path that later changes take.
    q->updateMountActions(storagePlace);
    if (storagePlace.isEjectable()) {
        q->addSeparator();
        q->addAction(PopupMenu::tr("Eject"), q, &PopupMenu::makeEjectAction);
    }
}

// The first matching case wins, so at most one item is added. forSelection adds the cases that
// make sense only for a clicked entry: removing a saved place and saving a Samba share.
void PopupMenuPrivate::addNetworkPlaceItems(const Entry& entry, bool forSelection)
{
    if (entry.isNetworkPlace()) {
        q->addAction(PopupMenu::tr("New network place..."), q,
                     qOverload<>(&PopupMenu::makeNewNetworkPlace));
    } else if (forSelection && entry.isFavoriteNetworkPlace()) {
        QAction* remove = q->addAction(PopupMenu::tr("Remove place from Network"), q,
                                       &PopupMenu::makeRemoveNetworkPlace);
        // Places marked as belonging to the system stay visible here but can't be removed.
        remove->setEnabled(!VFS::ptr()->networkPlace(entry).isSystem());
    } else if ((entry.isDir() || (forSelection && entry.isSambaSharePlace()))
               && VFS::ptr()->isEntryInNetwork(entry)) {
        q->addAction(PopupMenu::tr("Create network place..."), q,
                     &PopupMenu::makeNewNetworkPlaceFromCurrent);
    }
}

FavoritePlace PopupMenuPrivate::favoritePlaceFor(const Entry& entry) const
{
    // Takes a free id for a place that is only a candidate; nothing is stored until a slot passes
    // it to addFavoritePlace().
    const int id = VFS::ptr()->favoritePlacesManager()->freeNetworkPlaceId();
    const QString name =
        entry.isStoragePlace() ? entry.lastPathSection() : Props::ptr()->displayedName(entry);
    return FavoritePlace(id, name, entry.localPath());
}

// A favourite is known by its local path: a fresh id never matches one.
static bool hasFavoriteFor(const Entry& entry)
{
    // An id of -1 means that no favourite was found. An entry without a local path counts as no
    // favourite, without a lookup.
    return !entry.localPath().isEmpty() && VFS::ptr()->favoritePlace(entry).id() != -1;
}

void PopupMenuPrivate::addFavoritesItems()
{
    const Entry single = singleEntry();
    if (single.isNull())
        return;
    // For the Favorites item itself the menu offers the folder that the window shows now, not the
    // clicked entry, so it needs a navigation that stands at something other than a pure place.
    if (single.isFavoritesPlace() && navigation && !navigation->current().isPurePlace()) {
        // The slots read this field at the click, and fillSendMenu() may have set it earlier in
        // the same fill; the last assignment counts.
        favoritePlace = favoritePlaceFor(navigation->current());
        QAction* add = q->addAction(QIcon::fromTheme(QStringLiteral("user-bookmarks")),
                                    PopupMenu::tr("Add current location to favorites"), q,
                                    &PopupMenu::addCurrentLocationToFavorites);
        // Shown but disabled when the location is a favourite already, so that it isn't added
        // twice.
        add->setEnabled(!hasFavoriteFor(navigation->current()));
        return;
    }
    // An entry directly below Favorites is a stored favourite; the field then holds the existing
    // place with its real id, which removal needs.
    if (VFS::ptr()->parent(single).isFavoritesPlace()) {
        favoritePlace = VFS::ptr()->favoritePlace(single);
        q->addAction(QIcon::fromTheme(QStringLiteral("user-bookmarks")),
                     PopupMenu::tr("Remove from favorites"), q,
                     &PopupMenu::removeCurrentLocationFromFavorites);
    }
}

void PopupMenuPrivate::addCurrentFolderItems()
{
    const Entry& current = currentEntry;
    if (!hideFlags.testFlag(PopupMenu::HideFindAction)) {
        addSeparatorIfNotEmpty();
        QAction* find = q->addAction(QIcon::fromTheme(QStringLiteral("system-search")),
                                     PopupMenu::tr("Find..."), q, &PopupMenu::makeFindAction);
        find->setEnabled(!current.isNull());
    }
    if (current.isDir() || current.isDirPlace() || current.isArchiveMountPoint()) {
        addSeparatorIfNotEmpty();
        q->addAction(QIcon::fromTheme(QStringLiteral("utilities-terminal")),
                     PopupMenu::tr("Open terminal in this folder"), q,
                     &PopupMenu::makeOpenTerminalAction);
    }
    // The file actions act through the file-operation service.
    if (FOps::ptr()->isAvailable()) {
        addSeparatorIfNotEmpty();
        if (fileActionsProvider) {
            // Must precede actions(), so that the provider's actions are brought up to date for
            // this folder first.
            fileActionsProvider->updateActions(entries, currentEntry, entryInterpretation);
            q->addActions(fileActionsProvider->actions());
        }
    }
    addNetworkPlaceItems(current, false);
    if (current.isArchiveMountPoint()
        && QFileInfo(current.archiveMountPointOrLocalPath()).isWritable()) {
        q->addSeparator();
        addCommitArchiveAction();
    }
    q->addSeparator();
    // A panel's own menu configures what the panel shows instead.
    if (treeWidget && currentEntry.isRoot()) {
        q->addAction(PopupMenu::tr("Configure tree..."), q, [this] {
            TreeConfigDialog dialog(nativeParent());
            dialog.exec();
        });
    } else if (dynamic_cast<CategorizedPlacesWidget*>(placesWidget)) {
        q->addAction(PopupMenu::tr("Configure categories..."), q, [this] {
            CategorizedPlacesWidgetConfigDialog dialog(nativeParent());
            dialog.exec();
        });
    } else {
        // Also reached without a places widget, since dynamic_cast of a null pointer gives null.
        addPropertiesAction();
    }
}

void PopupMenuPrivate::addPropertiesAction()
{
    // Without a provider the owner gets no properties item, although the action itself comes from
    // a static function.
    if (!fileActionsProvider)
        return;
    QAction* action = FileActionsProvider::createPropertiesAction(q);
    q->addAction(action);
    QObject::connect(action, &QAction::triggered, q, [this] {
        // Chosen at the click: the background menu shows the folder itself, a selection menu all
        // selected entries together.
        const EntryList target = entryInterpretation == FileActionsProvider::CurrentFolder
                                     ? EntryList{currentEntry}
                                     : entries;
        auto* dialog = new PropsDialog(target, nativeParent());
        // The dialog is not modal and outlives this function, so it has to delete itself when
        // closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    });
}

void PopupMenuPrivate::addCommitArchiveAction()
{
    QAction* action = q->addAction(QIcon::fromTheme(QStringLiteral("folder-tar")),
                                   PopupMenu::tr("Commit changes"), q,
                                   &PopupMenu::makeCommitArchiveAction);
    action->setToolTip(PopupMenu::tr("Write all changes into the archive file"));
}

void PopupMenuPrivate::fillSendMenu()
{
    auto* menu = new QMenu(PopupMenu::tr("Send"), q);
    // Sections may come out empty, so each asks for its separator only when something stands above
    // it.
    auto separatorIfNotEmpty = [menu] {
        if (!menu->actions().isEmpty())
            menu->addSeparator();
    };
    const bool kiosk = Settings::ptr()->isKioskMode();
    const bool withEntries = !entries.isEmpty();
    VFS* vfs = VFS::ptr();

    for (PluginAction* action : qAsConst(sendPluginActions)) {
        // Unlike those in the Actions submenu, these are filtered while the menu is being filled.
        if (action->isVisibleFor(entries))
            menu->addAction(action);
    }

    if (!kiosk && withEntries) {
        // Collected from all plug-ins before anything is added, because a single send action is
        // enough to replace the mail item.
        QList<QAction*> pluginSends;
        for (ActionPluginV2* plugin : GuiPluginsManager::ptr()->actionPluginsV2())
            pluginSends += plugin->sendActions(currentEntry, entries, q, pluginParent());
        // A plug-in that sends takes the place of the mail item.
        if (!pluginSends.isEmpty()) {
            separatorIfNotEmpty();
            menu->addActions(pluginSends);
        } else if (Open::ptr()->isAvailable() && entries.hasOnlyFilesAndArchiveMountPoints()
                   && Open::ptr()->canOpen(vfs->entry(QStringLiteral("mailto:")),
                                           canMailTimeout)) {
            // The question whether mail can be opened may wait for an answer, so it comes last in
            // the condition and is skipped when the service is absent or the entries don't suit.
            separatorIfNotEmpty();
            menu->addAction(QIcon::fromTheme(QStringLiteral("mail-message-new")),
                            PopupMenu::tr("Email..."), q, &PopupMenu::makeSendMailAction);
        }
    }

    if (FOps::ptr()->isAvailable()) {
        separatorIfNotEmpty();
        const bool purePlace = entries.hasPurePlace();
        auto addTarget = [&](const Entry& target, const QIcon& icon, const QString& text,
                             void (PopupMenu::*slot)()) {
            // Sending entries to the folder they are shown in makes no sense, so that target is
            // left out.
            if (currentEntry.isSimilar(target))
                return;
            // An empty selection keeps the targets visible but disabled; their slots work on the
            // whole list.
            menu->addAction(icon, text, q, slot)->setEnabled(withEntries);
        };
        if (!purePlace) {
            addTarget(vfs->homeEntry(), QIcon::fromTheme(QStringLiteral("user-home")),
                      PopupMenu::tr("Home dir"), &PopupMenu::makeSendHomeDirAction);
            addTarget(vfs->documentsEntry(), QIcon::fromTheme(QStringLiteral("folder-txt")),
                      PopupMenu::tr("Documents"), &PopupMenu::makeSendDocumentsAction);
        }
        // The targets in this block mostly receive shortcuts. They are left out in kiosk mode, for
        // entries in the trash and for Samba entries of the kind tested here.
        if (!kiosk && !Trash::ptr()->hasEntries(entries) && !vfs->hasSambaRelativeEntries(entries)) {
            menu->addSeparator();
            Global* global = Global::ptr();
            addTarget(vfs->desktopEntry(), QIcon::fromTheme(QStringLiteral("user-desktop")),
                      PopupMenu::tr("%1 (%2)")
                          .arg(PopupMenu::tr("Desktop"), PopupMenu::tr("create shortcut")),
                      &PopupMenu::makeSendDesktopShortcutsAction);
            addTarget(vfs->entry(global->startMenuDirPath()), QIcon(), PopupMenu::tr("Start menu"),
                      &PopupMenu::makeSendStartMenuAction);
            addTarget(vfs->entry(global->toolbarDirPath()), QIcon(), PopupMenu::tr("Start panel"),
                      &PopupMenu::makeSendStartPanelAction);
            addTarget(vfs->entry(global->autostartDirPath()), QIcon(), PopupMenu::tr("Autostart"),
                      &PopupMenu::makeSendAutostartAction);
            if (!purePlace) {
                menu->addSeparator();
                menu->addAction(PopupMenu::tr("Browse..."), q, &PopupMenu::makeSendBrowseAction)
                    ->setEnabled(withEntries);
            }
        }

        const Entry single = singleEntry();
        if (single.isDir() || (single.isPlace() && !single.isPurePlace())) {
            // Prepared for makeSendFavoritesAction(), which finds it in the shared field; the item
            // is added only if the entry is no favourite yet.
            favoritePlace = favoritePlaceFor(single);
            if (!hasFavoriteFor(single)) {
                menu->addSeparator();
                menu->addAction(QIcon::fromTheme(QStringLiteral("user-bookmarks")),
                                PopupMenu::tr("Favorites"), q, &PopupMenu::makeSendFavoritesAction);
            }
        }

        // USB disks come first, floppy drives after them; with no drive the separator is left out
        // too.
        const StoragePlaceList drives = vfs->storagePlacesByType(StoragePlace::UsbDisk)
                                        + vfs->storagePlacesByType(StoragePlace::FloppyDrive);
        if (!drives.isEmpty()) {
            menu->addSeparator();
            Props* props = Props::ptr();
            for (const StoragePlace& place : drives) {
                const Entry entry = vfs->entry(place.name());
                // Drive names are chosen by whoever formatted the device.
                QAction* action =
                    menu->addAction(props->icon(entry), menuText(props->displayedName(entry)));
                action->setData(QVariant::fromValue(place));
                // The place is captured by value, because the list is gone by the time of the
                // click. Its mount state may be out of date then, which copyToStoragePlace()
                // allows for.
                QObject::connect(action, &QAction::triggered, q,
                                 [this, place] { copyToStoragePlace(place); });
            }
        }
    }
    q->addMenu(menu);
}

void PopupMenuPrivate::copyToStoragePlace(const StoragePlace& place)
{
    VFS* vfs = VFS::ptr();
    // The place was recorded when the menu was filled; the drive may have been mounted or
    // unmounted since, so its present state is fetched.
    const StoragePlace fresh = vfs->freshStoragePlace(place);
    bool mounted = fresh.isMounted();
    if (!mounted) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        Job* job = vfs->mount(vfs->entry(fresh.name()));
        job->exec();
        // Restored before a message box can appear, which would otherwise show the wait cursor.
        QApplication::restoreOverrideCursor();
        if (job->error() != 0)
            showBox(nativeParent(), QMessageBox::Warning, PopupMenu::tr("Mount error"),
                    job->errorString());
        else
            mounted = true;
    }
    // The copy starts only for a mounted drive. After a failed mount the user sees two boxes: the
    // job's own error text first, then the note that nothing could be copied to the drive.
    const Entry target = vfs->entry(fresh.name());
    if (mounted)
        FOps::ptr()->copy(entries, target);
    else
        showBox(nativeParent(), QMessageBox::Critical, PopupMenu::tr("Error"),
                PopupMenu::tr("Can't copy file to %1").arg(fresh.name()));
}

bool PopupMenuPrivate::runJob(Job* job, const QString& errorTitle)
{
    // The error is read straight after exec(), and its text is shown under the caller's title. The
    // slots for mount, unmount and eject differ in the job and this title only.
    job->exec();
    if (job->error() == 0)
        return true;
    showBox(nativeParent(), QMessageBox::Warning, errorTitle, job->errorString());
    return false;
}

void PopupMenuPrivate::startTerminal(const Entry& entry)
{
    // The folder is the terminal's working folder, never an argument.
    const Terminal terminal = Terminal::find(Terminal::Folder);
    // The test for null comes first, so nothing is started when no terminal was found. Both cases
    // end in the same message, which names two programs to install.
    if (terminal.isNull()
        || !Core::startProcess(terminal.program(), QStringList(), entry.archiveMountPointOrLocalPath(),
                               QProcessEnvironment()))
        showBox(nativeParent(), QMessageBox::Critical, PopupMenu::tr("Error"),
                PopupMenu::tr("Can't start terminal application. Please check the "
                              "installation of %1 or %2.")
                    .arg(Terminal::familyProgram(), Terminal::alternativeProgram()));
}

// Slots.

void PopupMenu::makeOpenAction()
{
    const Entry first = d->entries.first();
    // Folders and places open in the same window through the navigation. Archive mount points are
    // left to the open service although canNavigateInto() accepts them, and so are search results
    // and lists of several entries.
    if (!d->isFindMode() && d->canNavigateInto() && !first.isArchiveMountPoint()) {
        d->navigation->setCurrent(first);
        return;
    }
    // The working folder is that of the menu, so a program is started as if from the folder on
    // view.
    Open::ptr()->open(d->entries, {{QStringLiteral("workingDir"),
                                    d->currentEntry.archiveMountPointOrLocalPath()}});
}

void PopupMenu::makeOpenInNewTabAction()
{
    // The item is offered without a look for tabs, so the check is made here; in a window without
    // tabs the click does nothing.
    if (ViewsTabWidget* tabs = d->viewsTabWidget())
        tabs->createSingleViewContainer(EntryList{d->entries.first()});
}

void PopupMenu::makeOpenInOtherPanel()
{
    ViewsTabWidget* tabs = d->viewsTabWidget();
    // Looked up again rather than kept from the fill, since the current tab may have changed in
    // the meantime.
    if (ViewContainer* container = tabs ? tabs->currentViewContainer() : nullptr)
        container->openInInactivePanel(d->entries.first());
}

void PopupMenu::makeOpenWithAction()
{
    Open::ptr()->open(d->entries, {{QStringLiteral("dialog"), true},
                                   {QStringLiteral("workingDir"),
                                    d->currentEntry.archiveMountPointOrLocalPath()}});
}

void PopupMenu::makeOpenContainingFolderAction()
{
    VFS* vfs = VFS::ptr();
    // The result is first looked up again by its path, and the parent is taken from that entry
    // instead of from the one in the search list.
    const Entry folder = vfs->parent(vfs->entry(d->entries.first().path()));
    Open::ptr()->open(EntryList{folder}, QVariantMap());
}

void PopupMenu::makeSendHomeDirAction()
{
    FOps::ptr()->copy(d->entries, VFS::ptr()->homeEntry());
}

void PopupMenu::makeSendDocumentsAction()
{
    FOps::ptr()->copy(d->entries, VFS::ptr()->documentsEntry());
}

void PopupMenu::makeSendDesktopShortcutsAction()
{
    FOps::ptr()->makeShortcuts(d->entries, VFS::ptr()->desktopEntry());
}

void PopupMenu::makeSendStartMenuAction()
{
    FOps::ptr()->makeShortcuts(d->entries, VFS::ptr()->entry(Global::ptr()->startMenuDirPath()));
}

void PopupMenu::makeSendStartPanelAction()
{
    FOps::ptr()->makeShortcuts(d->entries, VFS::ptr()->entry(Global::ptr()->toolbarDirPath()));
}

void PopupMenu::makeSendAutostartAction()
{
    const Entry autostart = VFS::ptr()->entry(Global::ptr()->autostartDirPath());
    EntryList folders;
    EntryList others;
    // The selection is split: with a folder "a" and a file "b.sh", autostart gets a shortcut to
    // "a" and a copy of "b.sh". Each call is skipped when its part is empty.
    for (const Entry& entry : qAsConst(d->entries))
        (entry.isDir() ? folders : others).append(entry);
    if (!folders.isEmpty())
        FOps::ptr()->makeShortcuts(folders, autostart);
    if (!others.isEmpty())
        FOps::ptr()->copy(others, autostart);
}

void PopupMenu::makeSendBrowseAction()
{
    // The null destination makes the service ask for the folder.
    if (QGuiApplication::keyboardModifiers() == Qt::ShiftModifier)
        FOps::ptr()->move(d->entries, Entry());
    else
        FOps::ptr()->copy(d->entries, Entry());
}

void PopupMenu::makeSendFavoritesAction()
{
    VFS::ptr()->addFavoritePlace(d->favoritePlace);
}

void PopupMenu::makeSendMailAction()
{
    QStringList paths;
    for (const Entry& entry : qAsConst(d->entries)) {
        const QString path = entry.localPath();
        // Entries without a local path can't be attached and are left out of the message.
        if (!path.isEmpty())
            paths << path;
    }
    const QString text = QString::fromLatin1(mailtoWithAttachments(paths));
    Open::ptr()->open(EntryList{VFS::ptr()->entry(text)}, QVariantMap());
}

void PopupMenu::makeMountAction()
{
    d->runJob(VFS::ptr()->mount(d->entries.first()), tr("Mount error"));
}

void PopupMenu::makeUnmountAction()
{
    d->runJob(VFS::ptr()->unmount(d->entries.first()), tr("Unmount error"));
}

void PopupMenu::makeEjectAction()
{
    d->runJob(VFS::ptr()->eject(d->entries.first()), tr("Eject error"));
}

void PopupMenu::makeCommitArchiveAction()
{
    // Serves both branches of the menu: the background menu means the mounted archive itself, a
    // selection menu the clicked one.
    const Entry entry = d->entryInterpretation == FileActionsProvider::CurrentFolder
                            ? d->currentEntry
                            : d->entries.first();
    if (!VFS::ptr()->archiveMountsManager()->commit(entry.localPath()))
        showBox(d->nativeParent(), QMessageBox::Warning, tr("Write archive error"),
                tr("Failed to write changes into the archive"));
}

void PopupMenu::makeFindInAction()
{
    Find::ptr()->callDialog(d->entries.first(), d->nativeParent());
}

void PopupMenu::makeFindAction()
{
    Find::ptr()->callDialog(d->currentEntry, d->nativeParent());
}

void PopupMenu::makeFollowLinkAction()
{
    const Entry target = VFS::ptr()->symLinkTargetEntry(d->entries.first());
    // A link whose target can't be found gives a null entry; the user is told and the view stays
    // where it is.
    if (target.isNull())
        showBox(d->nativeParent(), QMessageBox::Warning, tr("Error"), tr("Can't follow symlink"));
    else
        goToEntry(target);
}

void PopupMenu::makeNewNetworkPlace(const QString& url)
{
    AddNetworkPlaceDialog::run(d->nativeParent(), d->navigation, url);
}

void PopupMenu::makeNewNetworkPlace()
{
    makeNewNetworkPlace(QString());
}

void PopupMenu::makeNewNetworkPlaceFromCurrent()
{
    // With nothing selected the address comes from the folder on view, otherwise from the first
    // entry.
    const Entry entry = d->entries.isEmpty() ? d->currentEntry : d->entries.first();
    makeNewNetworkPlace(VFS::ptr()->getOriginalUrlForNetworkEntry(entry));
}

void PopupMenu::makeRemoveNetworkPlace()
{
    const Entry entry = d->entries.first();
    QMessageBox box(QMessageBox::Question, tr("Removing network place"),
                    tr("Are you sure you want to remove network place '%1'?")
                        .arg(entry.lastPathSection()),
                    QMessageBox::Yes | QMessageBox::No, d->nativeParent());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    // Escape counts as No, because Qt uses the only button with that role for it; just an explicit
    // Yes goes on to the removal.
    if (box.exec() == QMessageBox::No)
        return;
    VFS* vfs = VFS::ptr();
    vfs->networkPlacesManager()->removeNetworkPlace(vfs->networkPlace(entry));
}

void PopupMenu::makeOpenTerminalInAction()
{
    d->startTerminal(d->entries.first());
}

void PopupMenu::makeOpenTerminalAction()
{
    d->startTerminal(d->currentEntry);
}

void PopupMenu::highlightEntry(const Entry& entry)
{
    if (d->folderWidget)
        d->folderWidget->highlightEntry(entry);
}

void PopupMenu::goToEntry(const Entry& entry)
{
    // The folder view comes first: a tree that is set as well moves only when there is no folder
    // view.
    if (d->folderWidget)
        d->folderWidget->highlightEntry(entry);
    else if (d->treeWidget)
        d->treeWidget->setCurrentEntry(entry);
}

void PopupMenu::updateMountActions(const StoragePlace& place)
{
    // The signal reports any storage place, and the menu may have been refilled without mount
    // items since the connection was made.
    if (place != d->storagePlace || !d->mountAction)
        return;
    // At most one of the two is enabled: a mountable, unmounted volume can be mounted, a mounted
    // one unmounted, and one that is not mountable neither.
    d->mountAction->setEnabled(place.isMountable() && !place.isMounted());
    d->unmountAction->setEnabled(place.isMountable() && place.isMounted());
}

void PopupMenu::addCurrentLocationToFavorites()
{
    VFS::ptr()->addFavoritePlace(d->favoritePlace);
}

void PopupMenu::removeCurrentLocationFromFavorites()
{
    // The field holds the stored favourite that addFavoritesItems() looked up, not a candidate
    // made from the entry.
    VFS::ptr()->removeFavoritePlace(d->favoritePlace);
}

} // namespace Marlin

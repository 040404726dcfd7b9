#pragma once

#include "entry.h"
#include "entrylist.h"
#include "favoriteplace.h"
#include "actions/fileactionsprovider.h"
#include "marlingui_export.h"
#include "storageplace.h"

#include <QMenu>

#include <memory>

namespace Marlin {

class FolderWidget;
class IconSizeActionsProvider;
class Navigation;
class PlacesWidgetBase;
class PluginAction;
class PopupMenuPrivate;
class TreeWidget;
class ViewsTabWidget;

// The context menu of entries that the panels build on their stack for one
// right click: set up, filled once, run, destroyed. The widgets, the
// navigation and the providers are borrowed. Exported for the tests only.
class MARLINGUI_EXPORT PopupMenu : public QMenu
{
    Q_OBJECT
public:
    // Groups of items to leave out.
    enum HideFlag {
        HideOpenActions = 0x01,
        HideFindAction = 0x02,
        HideSendActions = 0x04,
        // For a selection only.
        HideFileActions = 0x08,
        HideViewChooseActions = 0x10,
        HideShowHiddenAction = 0x20,
    };
    Q_DECLARE_FLAGS(HideFlags, HideFlag)

    explicit PopupMenu(QWidget* parent = nullptr);
    ~PopupMenu() override;

    // The setters only store; call them before fillContextMenu().
    // interpretation: SelectedEntries when the menu is about the entries,
    // CurrentFolder when it is about current; other values make the menu
    // empty.
    void setMenuEntries(const EntryList& entries, const Entry& current,
                        FileActionsProvider::EntryInterpretation interpretation);
    void setIconSizeActionsProvider(IconSizeActionsProvider* provider);
    void setFileActionsProvider(FileActionsProvider* provider);
    void setHideFlags(int flags);
    void setFolderWidget(FolderWidget* widget);
    void setTreeWidget(TreeWidget* widget);
    void setPlacesWidget(PlacesWidgetBase* widget);
    void setNavigation(Navigation* navigation);

    // Builds the menu from the above, once; the caller runs it unless it
    // stays empty.
    void fillContextMenu();

public Q_SLOTS:
    void makeOpenAction();
    void makeOpenInNewTabAction();
    void makeOpenInOtherPanel();
    void makeOpenWithAction();
    void makeOpenContainingFolderAction();
    void makeSendHomeDirAction();
    void makeSendDocumentsAction();
    void makeSendDesktopShortcutsAction();
    void makeSendStartMenuAction();
    void makeSendStartPanelAction();
    void makeSendAutostartAction();
    void makeSendBrowseAction();
    void makeSendFavoritesAction();
    void makeSendMailAction();
    void makeMountAction();
    void makeUnmountAction();
    void makeEjectAction();
    void makeCommitArchiveAction();
    void makeFindInAction();
    void makeFindAction();
    void makeFollowLinkAction();
    void makeNewNetworkPlace(const QString& url);
    void makeNewNetworkPlace();
    void makeNewNetworkPlaceFromCurrent();
    void makeRemoveNetworkPlace();
    void makeOpenTerminalInAction();
    void makeOpenTerminalAction();
    void highlightEntry(const Marlin::Entry& entry);
    void goToEntry(const Marlin::Entry& entry);
    void updateMountActions(const Marlin::StoragePlace& place);
    void addCurrentLocationToFavorites();
    void removeCurrentLocationFromFavorites();
    void fillActionsSubmenu();

private:
    friend class PopupMenuPrivate;
    std::unique_ptr<PopupMenuPrivate> d;
};

class PopupMenuPrivate
{
public:
    static PopupMenuPrivate* get(PopupMenu* menu) { return menu->d.get(); }

    void addSeparatorIfNotEmpty();
    void addViewItems();
    void addShowHiddenAction();
    void addSelectionItems();
    void addCurrentFolderItems();
    void fillSendMenu();
    void addStorageItems(const Entry& entry);
    void addPropertiesAction();
    void addCommitArchiveAction();
    void addNetworkPlaceItems(const Entry& entry, bool forSelection);
    void addFavoritesItems();
    void addPluginMenuActions();
    QMenu* createActionsSubmenu();
    QWidget* pluginParent() const;
    bool isFindMode() const;
    bool canNavigateInto() const;
    ViewsTabWidget* viewsTabWidget() const;
    void addOpenElsewhereItems();
    Entry singleEntry() const;
    QWidget* nativeParent() const;
    FavoritePlace favoritePlaceFor(const Entry& entry) const;
    void copyToStoragePlace(const StoragePlace& place);
    void startTerminal(const Entry& entry);
    // Runs a storage job to its end; false after an error box.
    bool runJob(class Job* job, const QString& errorTitle);

    PopupMenu* q = nullptr;
    FolderWidget* folderWidget = nullptr;
    TreeWidget* treeWidget = nullptr;
    PlacesWidgetBase* placesWidget = nullptr;
    Navigation* navigation = nullptr;
    // Plug-in actions by location, collected at construction; they belong
    // to their plug-ins.
    QList<PluginAction*> actionPluginActions;
    QList<PluginAction*> sendPluginActions;
    QMenu* actionsSubmenu = nullptr;
    bool actionsSubmenuFilled = false;
    FileActionsProvider::EntryInterpretation entryInterpretation =
        FileActionsProvider::CurrentFolder;
    EntryList entries;
    // The panel's current folder.
    Entry currentEntry;
    IconSizeActionsProvider* iconSizeActionsProvider = nullptr;
    FileActionsProvider* fileActionsProvider = nullptr;
    PopupMenu::HideFlags hideFlags;
    // Device of the mount items, and the favourite the favourites items use.
    StoragePlace storagePlace;
    FavoritePlace favoritePlace;
    QAction* mountAction = nullptr;
    QAction* unmountAction = nullptr;
};

} // namespace Marlin

Q_DECLARE_OPERATORS_FOR_FLAGS(Marlin::PopupMenu::HideFlags)

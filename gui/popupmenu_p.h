#pragma once

#include "entry.h"
#include "entrylist.h"
#include "fileactionsprovider.h"
#include "marlingui_export.h"

#include <QMenu>

#include <memory>

namespace Marlin {

class FolderWidget;
class IconSizeActionsProvider;
class Navigation;
class PlacesWidgetBase;
class PopupMenuPrivate;
class TreeWidget;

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

private:
    friend class PopupMenuPrivate;
    std::unique_ptr<PopupMenuPrivate> d;
};

class PopupMenuPrivate
{
public:
    static PopupMenuPrivate* get(PopupMenu* menu) { return menu->d.get(); }

    void addSeparatorIfNotEmpty();
    void addSelectionItems();
    void addCurrentFolderItems();

    PopupMenu* q = nullptr;
    FolderWidget* folderWidget = nullptr;
    TreeWidget* treeWidget = nullptr;
    PlacesWidgetBase* placesWidget = nullptr;
    Navigation* navigation = nullptr;
    FileActionsProvider::EntryInterpretation entryInterpretation =
        FileActionsProvider::CurrentFolder;
    EntryList entries;
    // The panel's current folder.
    Entry currentEntry;
    IconSizeActionsProvider* iconSizeActionsProvider = nullptr;
    FileActionsProvider* fileActionsProvider = nullptr;
    PopupMenu::HideFlags hideFlags;
};

} // namespace Marlin

Q_DECLARE_OPERATORS_FOR_FLAGS(Marlin::PopupMenu::HideFlags)

/*
 * Collects what a context menu is about and builds its items on demand. The setters store their
 * values and add nothing, so they must be called before fillContextMenu, which empties the menu
 * and works from the stored state. It may first add icon size actions and then leaves the file
 * actions to a helper for the selection or for the current folder. Both helpers have the provider
 * update its actions for the stored entries before adding them.
 */
#include "popupmenu_p.h"

#include "fops.h"
#include "iconsizeactionsprovider.h"
#include "settings.h"

namespace Marlin {

PopupMenu::PopupMenu(QWidget* parent)
    : QMenu(parent)
    , d(new PopupMenuPrivate)
{
    // The helpers in the private class add to the menu through this pointer, so it must be set
    // before the first fill.
    d->q = this;
}

PopupMenu::~PopupMenu() = default;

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
    // QMenu deletes the actions it owns here, such as the separators of the last fill, so repeated
    // fills do not pile up.
    clear();
    const int interpretation = d->entryInterpretation;

    // The view group.
    if (d->folderWidget) {
        if (interpretation == FileActionsProvider::CurrentFolder) {
            // With a folder widget the icon size actions depend on this setting; without one they
            // are added regardless of it.
            if (Settings::ptr()->showViewSettingsInDirViewCtxMenu()) {
                d->addSeparatorIfNotEmpty();
                if (d->iconSizeActionsProvider)
                    addActions(d->iconSizeActionsProvider->actions());
            }
        } else if (interpretation != FileActionsProvider::SelectedEntries) {
            return;
        }
    } else if (interpretation == FileActionsProvider::CurrentFolder) {
        if (d->iconSizeActionsProvider)
            addActions(d->iconSizeActionsProvider->actions());
    } else if (!d->treeWidget && interpretation != FileActionsProvider::SelectedEntries) {
        return;
    }

    if (interpretation == FileActionsProvider::SelectedEntries)
        d->addSelectionItems();
    else if (interpretation == FileActionsProvider::CurrentFolder)
        d->addCurrentFolderItems();
}

void PopupMenuPrivate::addSeparatorIfNotEmpty()
{
    // Keeps a separator from opening the menu; after icon size actions it divides the two groups.
    if (!q->actions().isEmpty())
        q->addSeparator();
}

void PopupMenuPrivate::addSelectionItems()
{
    // Leaving out the file actions also leaves out their update.
    if (hideFlags.testFlag(PopupMenu::HideFileActions))
        return;
    // Updated first, so that the list read below fits the current entries.
    if (fileActionsProvider)
        fileActionsProvider->updateActions(entries, currentEntry, entryInterpretation);
    addSeparatorIfNotEmpty();
    if (fileActionsProvider)
        q->addActions(fileActionsProvider->actions());
}

void PopupMenuPrivate::addCurrentFolderItems()
{
    // The file actions act through the file-operation service.
    if (!FOps::ptr()->isAvailable())
        return;
    addSeparatorIfNotEmpty();
    if (fileActionsProvider) {
        fileActionsProvider->updateActions(entries, currentEntry, entryInterpretation);
        q->addActions(fileActionsProvider->actions());
    }
}

} // namespace Marlin

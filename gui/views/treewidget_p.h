/*
 * Keeps the state behind TreeWidget out of its public header, along with the scroll offsets
 * remembered for each navigation. The widget owns its one TreeWidgetPrivate through d, and get()
 * reaches it by friendship.
 */
#pragma once

#include "entry.h"
#include "entrylist.h"
#include "runtime/iconsize.h"
#include "views/treewidget.h"

#include <QList>
#include <QPointer>

namespace Marlin {

class FileActionsProvider;
class IconSizeActionsProvider;
class ItemViewTouchGesturesManager;
class Navigation;
class ScheduledUpdateTreeView;
class TreeModel;

// Where the tree was scrolled while it served one navigation; -1 for a bar
// the view did not have.
struct ScrollPosition
{
    // Becomes null when the navigation is destroyed, so a remembered position can outlive it
    // without dangling.
    QPointer<Navigation> navigation;
    qint32 horizontal = -1;
    qint32 vertical = -1;
};

class MARLINGUI_EXPORT TreeWidgetPrivate
{
public:
    static TreeWidgetPrivate* get(TreeWidget* widget) { return widget->d.get(); }

    // Not owning by type; null until assigned.
    Navigation* navigation = nullptr;
    ScheduledUpdateTreeView* view = nullptr;
    TreeModel* model = nullptr;
    IconSize iconSize;
    IconSizeActionsProvider* iconSizeActionsProvider = nullptr;
    FileActionsProvider* fileActionsProvider = nullptr;
    ItemViewTouchGesturesManager* touchGesturesManager = nullptr;
    bool hideShowHiddenAction = true;
    EntryList hiddenPlaces;
    QList<ScrollPosition> scrollPositions;
};

} // namespace Marlin

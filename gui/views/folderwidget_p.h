#pragma once

#include "views/folderwidget.h"

#include <QElapsedTimer>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTimer>

class KMessageWidget;

namespace Marlin {

class FolderWidgetSettings;
class IconSizeActionsProvider;
class ItemViewTouchGesturesManager;
class ViewSignalsObject;

class MARLINGUI_EXPORT FolderWidgetPrivate
{
public:
    explicit FolderWidgetPrivate(FolderWidget* q);

    static FolderWidgetPrivate* get(FolderWidget* w) { return w->d.get(); }
    static const FolderWidgetPrivate* get(const FolderWidget* w) { return w->d.get(); }

    void buildView(int mode);
    // Connects the selection to the file actions once, or not at all.
    void connectFileActionsUpdates();
    void highlightNow(const Entry& entry, QAbstractItemView::ScrollHint hint);
    // The screen position of a point the view reports for its menus: the
    // views give their viewport's coordinates.
    QPoint viewportToGlobal(const QPoint& pos) const;
    // Saves a header layout still waiting for its timer, before the table
    // goes away.
    void saveHeaderNow();
    void showMessageLine(const Entry& entry);
    // Hides the columns that the user's kind rarely needs; used for a
    // table that has no layout of its own yet.
    QList<int> reducedColumnSet() const;
    int sectionCount() const;

    FolderWidget* const q;
    QList<int> hiddenPropertyColumns;
    Navigation* navigation = nullptr;
    Model* model = nullptr;
    QAbstractItemView* itemView = nullptr;
    bool hideOpenActions = false;
    bool hideSendActions = false;
    bool hideFindAction = false;
    bool hideViewChooseActions = false;
    bool hideShowHiddenAction = true;
    QAbstractItemView::SelectionMode selectionMode = QAbstractItemView::ExtendedSelection;
    bool findMode = false;
    QVBoxLayout* layout = nullptr;
    bool active = true;
    bool activateItemOnSingleClick = false;
    ItemViewTouchGesturesManager* touchGesturesManager = nullptr;
    IconSizeActionsProvider* iconSizeActionsProvider = nullptr;
    FileActionsProvider* fileActionsProvider = nullptr;
    bool fileActionsUpdatesEnabled = false;
    QElapsedTimer singleClickClock;
    bool showSelectionControl = false;
    bool alternatingRowColorsInTable = true;
    ViewSignalsObject* viewSignalsObject = nullptr;
    KMessageWidget* messageWidget = nullptr;
    FolderWidgetSettings* settings = nullptr;
    QTimer* reapplyTimer = nullptr;
    QTimer* headerSaveTimer = nullptr;
    // Set while the table's header is laid out from the settings or the
    // defaults: no change of the user's to store.
    bool layingOutHeader = false;
    QTimer hoverTimer;
    QPersistentModelIndex hoveredIndex;
    // Set while selectHoveredItem sends its clicks, which must not activate.
    bool syntheticClick = false;
    // How long a highlight waits for its folder's listing; tests shorten it.
    int highlightWaitMs = 10000;
    // The archive the message line's link opens. The link itself carries a
    // fixed target: a name in the rich text could add markup of its own.
    QString messageLinkPath;
};

// The message line's link target; the archive's path stays in the widget.
inline const char* folderWidgetMessageLink() { return "open-archive"; }

} // namespace Marlin

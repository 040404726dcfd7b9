#pragma once

#include "entry.h"
#include "entrylist.h"
#include "marlingui_export.h"

#include <QObject>

class QAction;
class QMenu;
class QToolBar;
class QWidget;

namespace Marlin {

class Navigation;
class NavigationActionsPrivate;

// Back, Forward and Up for one panel's Navigation at a time. Back and
// Forward carry menus of the history before and after the current entry,
// whose items jump several steps at once. The three actions are in the
// shortcut registry, so users can change their keys.
class MARLINGUI_EXPORT NavigationActions : public QObject
{
    Q_OBJECT
public:
    NavigationActions(Navigation* navigation, QObject* parent);
    ~NavigationActions() override;

    // Binds the actions to navigation, or to none: then they keep their
    // state and do nothing.
    void setNavigation(Navigation* navigation);

    void addToToolBar(QToolBar* toolBar);
    void addToMenu(QMenu* menu);
    // A new "Go" menu with Back, Forward and Up; the caller owns it.
    QMenu* createMenu(QWidget* parent);
    QAction* upAction() const;

public Q_SLOTS:
    void updateBackMenu(const Marlin::EntryList& list);
    void updateForwardMenu(const Marlin::EntryList& list);
    void menuEntryChanged(const Marlin::Entry& entry);
    void backMenuActionActivated(QAction* action);
    void forwardMenuActionActivated(QAction* action);

private:
    NavigationActionsPrivate* const d;
};

} // namespace Marlin

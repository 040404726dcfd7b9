#pragma once

#include "marlingui_export.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QToolBar;

namespace Marlin {

class Navigation;

// Refresh (F5) for one panel's Navigation: SMB places and favourite network
// places are brought up to date by their update jobs, which may log in;
// anything else with a folder behind it is listed again by every model of
// this process.
class MARLINGUI_EXPORT RefreshAction : public QObject
{
    Q_OBJECT
public:
    RefreshAction(Navigation* navigation, QObject* parent);
    ~RefreshAction() override;

    // Unbound, the action is not connected at all.
    void setNavigation(Navigation* navigation);
    void addToToolBar(QToolBar* toolBar);
    void addToMenu(QMenu* menu);
    QAction* action() const { return m_action; }

Q_SIGNALS:
    // At the start of every refresh.
    void activated();

public Q_SLOTS:
    void refreshActionActivated();

private:
    QAction* m_action = nullptr;
    QPointer<Navigation> m_navigation;
};

} // namespace Marlin

#include "places/viewtoolbutton.h"

#include "places/viewmenu.h"

#include <QAction>
#include <QIcon>

namespace Marlin {

ViewToolButton::ViewToolButton(ViewMenu* menu, QWidget* parent)
    : QToolButton(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    // A split button: with an instant pop-up a click would only open the
    // menu and never step the view.
    setPopupMode(QToolButton::MenuButtonPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setDefaultAction(menu->menuAction());
    setIcon(QIcon::fromTheme(QStringLiteral("view-choose")));
    connect(this, &QToolButton::clicked, menu, &ViewMenu::nextViewMode);
    connect(menu, &ViewMenu::actionChecked, this, &ViewToolButton::updateForMode);
}

ViewToolButton::~ViewToolButton() = default;

void ViewToolButton::updateForMode(QAction* modeAction)
{
    if (!modeAction)
        return;
    setIcon(modeAction->icon());
    setToolTip(modeAction->text());
}

} // namespace Marlin

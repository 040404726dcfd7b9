#pragma once

// The item of a menu with the given text, looked for in its submenus too.

#include <QAction>
#include <QMenu>

namespace MarlinTest {

inline QAction* findMenuItem(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text)
            return action;
        if (action->menu()) {
            if (QAction* inner = findMenuItem(*action->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

} // namespace MarlinTest

#pragma once

// Reading menus: the item with the given text, looked for in its submenus
// too, and the tree of items as a user sees it.

#include <QAction>
#include <QMenu>
#include <QStringList>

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

// The items in order: separators as "-" (only those the menu shows between
// items), submenus as "Title>" followed by their items indented by "  ",
// disabled items marked " (off)", keys shown beside items left out.
inline QStringList menuItemTree(const QMenu& menu, const QString& indent = QString())
{
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        if (!action->isVisible())
            continue;
        if (action->isSeparator()) {
            if (!texts.isEmpty() && texts.last() != indent + QLatin1Char('-'))
                texts << indent + QLatin1Char('-');
            continue;
        }
        QString text = action->text().section(QLatin1Char('\t'), 0, 0);
        if (!action->isEnabled())
            text += QLatin1String(" (off)");
        if (action->menu()) {
            texts << indent + text + QLatin1Char('>');
            texts += menuItemTree(*action->menu(), indent + QLatin1String("  "));
        } else {
            texts << indent + text;
        }
    }
    while (!texts.isEmpty() && texts.last() == indent + QLatin1Char('-'))
        texts.removeLast();
    return texts;
}

} // namespace MarlinTest

#pragma once

// What the file actions tests compare: the actions a provider shows after
// an update, by short names.

#include "actions/fileactionsprovider.h"
#include "runtime/settings.h"

#include <QAction>
#include <QHash>
#include <QString>
#include <QStringList>

namespace MarlinTest {

inline QString actionName(const QAction* action)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("cleanTrashAction"), QStringLiteral("clean")},
        {QStringLiteral("createMenuAction"), QStringLiteral("create")},
        {QStringLiteral("davsCreateDirAction"), QStringLiteral("davsdir")},
        {QStringLiteral("copyAction"), QStringLiteral("copy")},
        {QStringLiteral("cutAction"), QStringLiteral("cut")},
        {QStringLiteral("pasteAction"), QStringLiteral("paste")},
        {QStringLiteral("uploadAction"), QStringLiteral("upload")},
        {QStringLiteral("renameAction"), QStringLiteral("rename")},
        {QStringLiteral("removeAction"), QStringLiteral("remove")},
        {QStringLiteral("trashAction"), QStringLiteral("trash")},
        {QStringLiteral("restoreAction"), QStringLiteral("restore")},
        {QStringLiteral("copyNetworkUrlAction"), QStringLiteral("url")},
        {QStringLiteral("copyPathAction"), QStringLiteral("path")},
    };
    return names.value(action->objectName(), action->objectName());
}

// The visible actions of the menu, then of the copy-path pair, each with
// "!" when disabled, and "mkdir" while the create-folder action is enabled.
inline QString shownActions(const Marlin::FileActionsProvider& provider)
{
    QStringList shown;
    QList<QAction*> actions = provider.actions();
    if (Marlin::Settings::ptr()->enableUndoAction())
        actions = actions.mid(3);
    for (const QAction* action : actions + provider.copyPathActions()) {
        if (action->isVisible())
            shown << actionName(action) + (action->isEnabled() ? QString() : QStringLiteral("!"));
    }
    if (provider.createDirAction()->isEnabled())
        shown << QStringLiteral("mkdir");
    return shown.join(QLatin1Char(' '));
}

} // namespace MarlinTest

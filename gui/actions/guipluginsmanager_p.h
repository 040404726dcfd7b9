#pragma once

#include "actions/guipluginsmanager.h"

#include <QObject>
#include <QPointer>

namespace Marlin {

class MARLINGUI_EXPORT GuiPluginsManagerPrivate
{
public:
    // A manager of the action plug-ins in another folder than the system's,
    // for tests; the caller deletes it.
    static GuiPluginsManager* createForFolder(const QString& folder);
    // For tests: makes the manager that ptr() returns from folder; false
    // when ptr() already has one.
    static bool installForFolder(const QString& folder);

    void load(const QString& folder);

    QList<ActionPlugin*> plugins;
    QList<ActionPluginV2*> pluginsV2;
    // The root objects of both lists. Guarded: a root object that is a
    // props plug-in too may have been deleted by the props manager.
    QList<QPointer<QObject>> roots;
};

} // namespace Marlin

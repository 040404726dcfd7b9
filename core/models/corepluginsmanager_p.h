#pragma once

#include "models/corepluginsmanager.h"

#include <QHash>
#include <QObject>
#include <QPointer>

namespace Marlin {

class MARLINCORE_EXPORT CorePluginsManagerPrivate
{
public:
    // A manager of the props plug-ins in another folder than the system's,
    // for tests; the caller deletes it.
    static CorePluginsManager* createForFolder(const QString& folder);
    // For tests: makes the manager that ptr() returns from folder; false
    // when ptr() already has one.
    static bool installForFolder(const QString& folder);

    void load(const QString& folder);

    // In ascending orderPriority().
    QList<PropsPlugin*> plugins;
    QHash<PropsPlugin*, QString> fileNames;
    // The root objects of the plug-ins. Guarded: a root object that is an
    // action plug-in too may have been deleted by the widgets' manager.
    QList<QPointer<QObject>> roots;
    QStringList skipped;
};

} // namespace Marlin

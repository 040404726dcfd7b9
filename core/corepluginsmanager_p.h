#pragma once

#include "corepluginsmanager.h"

#include <QHash>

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
    QStringList skipped;
};

} // namespace Marlin

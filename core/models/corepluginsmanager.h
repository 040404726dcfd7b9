#pragma once

#include "runtime/singletone.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Marlin {

class CorePluginsManagerPrivate;
class PropsPlugin;

// Loads the props plug-ins of the plug-in folder once per process: those
// the current user may use and the operating system's mode allows, one per
// priority, in ascending priority. Keeps them until the process quits.
class MARLINCORE_EXPORT CorePluginsManager : public Singletone
{
public:
    static CorePluginsManager* ptr();
    ~CorePluginsManager() override;

    QList<PropsPlugin*> propsPlugins() const;
    // The file name, without folder, that plugin was loaded from; empty for
    // a plug-in that this manager did not load.
    QString pluginFileName(PropsPlugin* plugin) const;
    // The plug-in files left out because the current user switched them
    // off, ascending: a settings page must still offer them.
    QStringList skippedFileNames() const;

    // Deletes the plug-in objects.
    void release() override;

private:
    explicit CorePluginsManager(const QString& folder);

    friend class CorePluginsManagerPrivate;
    CorePluginsManagerPrivate* const d;
};

} // namespace Marlin

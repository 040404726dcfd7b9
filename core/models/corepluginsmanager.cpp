/*
 * Finds the props plug-ins in one folder, opens those that are allowed and keeps them in order of
 * priority. The constructor runs load() once, and the getters then return the lists it filled.
 * ptr() makes the process's manager on first use unless installForFolder() has put one there
 * before; createForFolder() makes one beside it. release() deletes the plug-in objects, so
 * pointers handed out earlier must not be used after it.
 */
#include "models/corepluginsmanager.h"
#include "models/corepluginsmanager_p.h"

#include "runtime/core.h"
#include "runtime/global.h"
#include "models/propsplugin.h"
#include "models/userpropcaps.h"

#include <QDir>
#include <QJsonObject>
#include <QMap>
#include <QPluginLoader>

#include <utility>

#include <unistd.h>

namespace Marlin {

CorePluginsManager* CorePluginsManagerPrivate::createForFolder(const QString& folder)
{
    return new CorePluginsManager(folder);
}

void CorePluginsManagerPrivate::load(const QString& folder)
{
    QDir dir(folder);
    dir.setNameFilters({QStringLiteral("*.so")});
    // Without QDir::CaseSensitive the filter also takes ".SO".
    dir.setFilter(QDir::Files | QDir::NoDotAndDotDot);
    dir.setSorting(QDir::Unsorted);

    // Keyed by priority, so values() comes out ascending: priorities 20, 10, 20 leave two
    // plug-ins, that of 10 and then the later one of 20.
    QMap<int, PropsPlugin*> byPriority;
    QHash<PropsPlugin*, QObject*> rootOf;
    const QFileInfoList files = dir.entryInfoList();
    for (const QFileInfo& file : files) {
        const QString fileName = file.fileName();
        if (!UserPropCaps::ptr()->isAccessible(getuid(), fileName)) {
            skipped.append(fileName);
            continue;
        }

        QPluginLoader loader(file.absoluteFilePath());
        // Decided on the metadata alone: a plug-in that the mode excludes
        // is never opened.
        if (!Core::shouldLoadPlugin(loader.metaData()))
            continue;
        // The loader may go out of scope after this: its destructor does not unload the library,
        // so the object stays usable. A file that cannot be loaded gives null and is passed over.
        QObject* instance = loader.instance();
        if (!instance)
            continue;
        PropsPlugin* plugin = qobject_cast<PropsPlugin*>(instance);
        if (!plugin)
            continue;

        // Of two plug-ins with one priority the later one stays.
        byPriority.insert(plugin->orderPriority(), plugin);
        fileNames.insert(plugin, fileName);
        rootOf.insert(plugin, instance);
    }
    plugins = byPriority.values();
    for (PropsPlugin* plugin : qAsConst(plugins))
        roots.append(rootOf.value(plugin));
    // The folder is read unsorted, so the promised order is made here.
    skipped.sort();
}

namespace {

CorePluginsManager* processManager = nullptr;

} // namespace

bool CorePluginsManagerPrivate::installForFolder(const QString& folder)
{
    if (processManager)
        return false;
    processManager = new CorePluginsManager(folder);
    return true;
}

CorePluginsManager* CorePluginsManager::ptr()
{
    if (!processManager)
        processManager = new CorePluginsManager(Global::ptr()->pluginsDirPath());
    return processManager;
}

CorePluginsManager::CorePluginsManager(const QString& folder)
    : d(new CorePluginsManagerPrivate)
{
    d->load(folder);
}

CorePluginsManager::~CorePluginsManager()
{
    release();
    delete d;
}

QList<PropsPlugin*> CorePluginsManager::propsPlugins() const
{
    return d->plugins;
}

QString CorePluginsManager::pluginFileName(PropsPlugin* plugin) const
{
    return d->fileNames.value(plugin);
}

QStringList CorePluginsManager::skippedFileNames() const
{
    return d->skipped;
}

void CorePluginsManager::release()
{
    // The roots are taken out below before they are deleted, so the destructor's call after an
    // explicit release finds an empty list and deletes nothing.
    d->plugins.clear();
    // Each root object once, whichever manager comes first.
    const QList<QPointer<QObject>> roots = std::exchange(d->roots, {});
    for (const QPointer<QObject>& root : roots)
        delete root.data();
}

} // namespace Marlin

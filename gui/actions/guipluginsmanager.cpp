/*
 * Loads action plug-ins from a folder and sorts their root objects into two lists, one for each
 * plug-in interface. ptr() makes the process-wide manager on first use from the system folder,
 * unless installForFolder() has put one for another folder in its place before. The lists hold
 * interface pointers for callers, while a third list of guarded root pointers decides what
 * release() deletes.
 */
#include "actions/guipluginsmanager.h"
#include "actions/guipluginsmanager_p.h"

#include "actions/actionplugin.h"
#include "actions/actionpluginv2.h"
#include "runtime/core.h"
#include "runtime/global.h"

#include <QDir>
#include <QJsonObject>
#include <QPluginLoader>

#include <utility>

namespace Marlin {

GuiPluginsManager* GuiPluginsManagerPrivate::createForFolder(const QString& folder)
{
    return new GuiPluginsManager(folder);
}

void GuiPluginsManagerPrivate::load(const QString& folder)
{
    // Sorting by name without regard to case makes the load order, and so the order of both lists,
    // predictable: "a.so" comes before "B.so".
    QDir dir(folder, QStringLiteral("*.so"), QDir::Name | QDir::IgnoreCase,
             QDir::Files | QDir::NoDotAndDotDot);
    const QFileInfoList files = dir.entryInfoList();
    for (const QFileInfo& file : files) {
        // Never unloaded: the objects and their code stay for the process.
        QPluginLoader loader(file.absoluteFilePath());
        // Decided on the metadata alone: a plug-in that the mode excludes
        // is never opened.
        if (!Core::shouldLoadPlugin(loader.metaData()))
            continue;
        // Opens the library and creates its root object; null when that fails, and the file is
        // then passed over silently.
        QObject* instance = loader.instance();
        if (!instance)
            continue;
        if (auto* plugin = qobject_cast<ActionPlugin*>(instance))
            plugins.append(plugin);
        else if (auto* pluginV2 = qobject_cast<ActionPluginV2*>(instance))
            pluginsV2.append(pluginV2);
        else
            continue;
        roots.append(instance);
    }
}

namespace {

GuiPluginsManager* processManager = nullptr;

} // namespace

bool GuiPluginsManagerPrivate::installForFolder(const QString& folder)
{
    if (processManager)
        return false;
    processManager = new GuiPluginsManager(folder);
    return true;
}

GuiPluginsManager* GuiPluginsManager::ptr()
{
    if (!processManager)
        processManager = new GuiPluginsManager(Global::ptr()->pluginsDirPath());
    return processManager;
}

GuiPluginsManager::GuiPluginsManager(const QString& folder)
    : d(new GuiPluginsManagerPrivate)
{
    d->load(folder);
}

GuiPluginsManager::~GuiPluginsManager()
{
    // Harmless after an earlier release(), which leaves all three lists empty.
    release();
    delete d;
}

QList<ActionPlugin*> GuiPluginsManager::actionPlugins() const
{
    return d->plugins;
}

QList<ActionPluginV2*> GuiPluginsManager::actionPluginsV2() const
{
    return d->pluginsV2;
}

void GuiPluginsManager::release()
{
    // The interface pointers go first, so that no list still offers an object while the roots are
    // being deleted.
    d->plugins.clear();
    d->pluginsV2.clear();
    // Each root object once, whichever manager comes first.
    const QList<QPointer<QObject>> roots = std::exchange(d->roots, {});
    // A root that is already gone reads as null here, and deleting null does nothing.
    for (const QPointer<QObject>& root : roots)
        delete root.data();
}

} // namespace Marlin

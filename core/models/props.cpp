/*
 * Builds the registry on the first call of ptr() and forwards requests for names and icons to its
 * enumerator. The constructor takes the plug-ins from the manager and passes those with columns
 * on, up to the room in a holder. Digest enumerators get the full plug-in list instead.
 */
#include "models/props.h"
#include "models/props_p.h"

#include "models/corepluginsmanager.h"
#include "models/propertydataholder.h"
#include "models/propertyenumerator.h"
#include "models/propsplugin.h"
#include "models/textdigestenumerator.h"

#include <QDebug>

namespace Marlin {

Props* Props::m_ptr = nullptr;

Props* Props::ptr()
{
    if (!m_ptr)
        m_ptr = new Props;
    return m_ptr;
}

Props::Props()
    : d(new PropsPrivate)
{
    CorePluginsManager* manager = CorePluginsManager::ptr();
    d->plugins = manager->propsPlugins();

    // A data holder has room for the base set and seven more; the plug-ins
    // left out keep their pages, filters and digests.
    const int room = PropertyDataHolder::maxPropertySets - 1;
    // Places go in list order: with room for seven and nine plug-ins that have columns, the first
    // seven are kept and the last two are named in the warning.
    QList<PropsPlugin*> withProperties;
    QStringList leftOut;
    for (PropsPlugin* plugin : qAsConst(d->plugins)) {
        // A plug-in without columns takes up none of the room.
        if (plugin->propertySetSize() == 0)
            continue;
        if (withProperties.size() < room)
            withProperties.append(plugin);
        else
            leftOut.append(manager->pluginFileName(plugin));
    }
    if (!leftOut.isEmpty())
        qWarning().noquote() << QStringLiteral(
                                    "more than %1 props plug-ins have property columns; "
                                    "the columns of these are left out: %2")
                                    .arg(room)
                                    .arg(leftOut.join(QStringLiteral(", ")));
    // Made without a parent, so the destructor has to delete it.
    d->enumerator = new PropertyEnumerator(withProperties);
}

Props::~Props()
{
    m_ptr = nullptr;
    delete d->enumerator;
    d->enumerator = nullptr;
    // Drops only the pointers; the digest enumerators themselves belong to their callers.
    d->digests.clear();
    d->plugins.clear();
}

void Props::release()
{
}

QString Props::displayedName(const Entry& entry) const
{
    return d->enumerator->displayedName(entry);
}

QIcon Props::icon(const Entry& entry) const
{
    return d->enumerator->icon(entry);
}

PropertyEnumerator* Props::propertyEnumerator()
{
    return d->enumerator;
}

TextDigestEnumerator* Props::createTextDigestEnumerator()
{
    auto* enumerator = new TextDigestEnumerator(d->plugins);
    d->digests.append(enumerator);
    return enumerator;
}

void Props::releaseTextDigestEnumerator(TextDigestEnumerator* enumerator)
{
    if (!enumerator)
        return;
    // Leaves the list before it is deleted, so digests keeps no dangling pointer.
    d->digests.removeAll(enumerator);
    delete enumerator;
}

} // namespace Marlin

/*
 * Answers which archives are mounted, and where, from a list read once over D-Bus. The constructor
 * subscribes to the service's two mount signals; the first mounts() call, which mountPath() and
 * resolveLocalPath() also go through, fetches the whole list. From then on the two slots edit that
 * list under the same mutex and pass each change on as the proxy's own signal.
 */
#include "archivemountsmanagerproxy.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QMutex>
#include <QMutexLocker>

namespace Marlin {

class ArchiveMountsManagerProxyPrivate
{
public:
    QWeakPointer<QDBusInterface> interface;
    QMutex mutex;
    ArchiveMounts cache;
    bool cacheFilled = false;
};

ArchiveMountsManagerProxy::ArchiveMountsManagerProxy(QWeakPointer<QDBusInterface> interface,
                                                     QObject* parent)
    : QObject(parent)
    , d(new ArchiveMountsManagerProxyPrivate)
{
    d->interface = interface;
    if (QSharedPointer<QDBusInterface> iface = interface.toStrongRef()) {
        iface->connection().connect(iface->service(), iface->path(), iface->interface(),
                                    QStringLiteral("mountAdded"), this,
                                    SLOT(slotMountAdded(QString, QString, bool)));
        iface->connection().connect(iface->service(), iface->path(), iface->interface(),
                                    QStringLiteral("mountRemoved"), this,
                                    SLOT(slotMountRemoved(QString)));
    }
}

ArchiveMountsManagerProxy::~ArchiveMountsManagerProxy()
{
    delete d;
}

ArchiveMounts ArchiveMountsManagerProxy::mounts()
{
    // Held across the D-Bus call, so threads arriving during the first fetch wait for it and do
    // not send a second request.
    QMutexLocker lock(&d->mutex);
    if (!d->cacheFilled) {
        // Filled once, whatever the outcome: an unreachable service leaves
        // the list empty for the life of the process.
        d->cacheFilled = true;
        if (QSharedPointer<QDBusInterface> iface = d->interface.toStrongRef()) {
            const QDBusReply<ArchiveMounts> reply = iface->call(QStringLiteral("mounts"));
            if (reply.isValid())
                d->cache = reply.value();
        }
    }
    return d->cache;
}

QString ArchiveMountsManagerProxy::mountPath(const QString& path)
{
    return mounts().value(path).mountPath;
}

QString ArchiveMountsManagerProxy::resolveLocalPath(const QString& path)
{
    // Works on a copy, so the mutex is free during the loop and a slot may change the list
    // meanwhile.
    const ArchiveMounts all = mounts();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (!path.startsWith(it.key()))
            continue;
        const QString rest = path.mid(it.key().size() + 1);
        return rest.isEmpty() ? it.value().mountPath : it.value().mountPath + QLatin1Char('/') + rest;
    }
    return path;
}

void ArchiveMountsManagerProxy::slotMountAdded(const QString& path, const QString& mountPath,
                                               bool readOnly)
{
    {
        QMutexLocker lock(&d->mutex);
        // Before the first fetch there is nothing to edit: that fetch asks for the whole list
        // anyway.
        if (d->cacheFilled)
            d->cache.insert(path, ArchiveMount{mountPath, readOnly});
    }
    // Emitted after the lock is gone: the mutex is not recursive, so a directly connected receiver
    // that calls mounts() would deadlock under it.
    Q_EMIT mountAdded(path, mountPath);
}

void ArchiveMountsManagerProxy::slotMountRemoved(const QString& path)
{
    {
        QMutexLocker lock(&d->mutex);
        if (d->cacheFilled)
            d->cache.remove(path);
    }
    Q_EMIT mountRemoved(path);
}

} // namespace Marlin

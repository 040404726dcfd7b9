/*
 * Serves the service's mounted network resources from a local copy that the first read fetches.
 * Added and removed signals change that copy and are then emitted again. The proxy itself never
 * changes the service's list.
 */
#include "clients/networkresourcesmanagerproxy.h"

#include "clients/serviceproxy_p.h"

namespace Marlin {

class NetworkResourcesManagerProxyPrivate
{
public:
    QWeakPointer<VFSServiceInterface> interface;
    ProxyCache<NetworkResourceList> cache;
};

NetworkResourcesManagerProxy::NetworkResourcesManagerProxy(
    QWeakPointer<VFSServiceInterface> interface, QObject* parent)
    : QObject(parent)
    , d(new NetworkResourcesManagerProxyPrivate)
{
    d->interface = interface;
    if (const QSharedPointer<VFSServiceInterface> strong = interface.toStrongRef()) {
        // Both signals carry one resource, so they share a signature.
        const QString signature = dbusSignature<NetworkResource>();
        strong->connectSignal(QStringLiteral("networkResourceAdded"), signature, this,
                              SLOT(slotNetworkResourceAdded(Marlin::NetworkResource)));
        strong->connectSignal(QStringLiteral("networkResourceRemoved"), signature, this,
                              SLOT(slotNetworkResourceRemoved(Marlin::NetworkResource)));
    }
}

NetworkResourcesManagerProxy::~NetworkResourcesManagerProxy()
{
    delete d;
}

NetworkResourceList NetworkResourcesManagerProxy::networkResources()
{
    return d->cache.get([this] {
        // Runs without the cache's lock; changes reported meanwhile are applied to the result when
        // it is stored.
        return callService<NetworkResourceList>(d->interface,
                                                QStringLiteral("networkResources"));
    });
}

void NetworkResourcesManagerProxy::slotNetworkResourceAdded(
    const Marlin::NetworkResource& networkResource)
{
    // Captured by value, since the change may run after this slot has returned.
    d->cache.update(
        [networkResource](NetworkResourceList& list) { list.append(networkResource); });
    Q_EMIT networkResourceAdded(networkResource);
}

void NetworkResourcesManagerProxy::slotNetworkResourceRemoved(
    const Marlin::NetworkResource& networkResource)
{
    // Takes out the first equal entry only; without a match the copy stays as it is and the signal
    // is still emitted.
    d->cache.update(
        [networkResource](NetworkResourceList& list) { list.removeOne(networkResource); });
    Q_EMIT networkResourceRemoved(networkResource);
}

} // namespace Marlin

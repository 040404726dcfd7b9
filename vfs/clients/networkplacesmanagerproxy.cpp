/*
 * Keeps a local copy of the service's network places, fetched by the first read. Adding, removing
 * and updating only call the service; the copy changes when the service's signal comes back. Each
 * signal first goes into the copy and is then emitted again for users of the proxy.
 */
#include "clients/networkplacesmanagerproxy.h"

#include "clients/serviceproxy_p.h"

namespace Marlin {

class NetworkPlacesManagerProxyPrivate
{
public:
    QWeakPointer<VFSServiceInterface> interface;
    ProxyCache<NetworkPlaceListV2> cache;
};

NetworkPlacesManagerProxy::NetworkPlacesManagerProxy(QWeakPointer<VFSServiceInterface> interface,
                                                     QObject* parent)
    : QObject(parent)
    , d(new NetworkPlacesManagerProxyPrivate)
{
    d->interface = interface;
    if (const QSharedPointer<VFSServiceInterface> strong = interface.toStrongRef()) {
        // One signature serves the three signals, as each carries a single place.
        const QString signature = dbusSignature<NetworkPlaceV2>();
        strong->connectSignal(QStringLiteral("networkPlaceAdded"), signature, this,
                              SLOT(slotNetworkPlaceAdded(Marlin::NetworkPlaceV2)));
        strong->connectSignal(QStringLiteral("networkPlaceRemoved"), signature, this,
                              SLOT(slotNetworkPlaceRemoved(Marlin::NetworkPlaceV2)));
        strong->connectSignal(QStringLiteral("networkPlaceUpdated"), signature, this,
                              SLOT(slotNetworkPlaceUpdated(Marlin::NetworkPlaceV2)));
    }
}

NetworkPlacesManagerProxy::~NetworkPlacesManagerProxy()
{
    delete d;
}

bool NetworkPlacesManagerProxy::addNetworkPlace(const NetworkPlaceV2& place)
{
    return callService<bool>(d->interface, QStringLiteral("addNetworkPlace"), place);
}

void NetworkPlacesManagerProxy::removeNetworkPlace(const NetworkPlaceV2& place)
{
    callServiceIgnoringReply(d->interface, QStringLiteral("removeNetworkPlace"), place);
}

void NetworkPlacesManagerProxy::updateNetworkPlace(const NetworkPlaceV2& place)
{
    callServiceIgnoringReply(d->interface, QStringLiteral("updateNetworkPlace"), place);
}

NetworkPlaceListV2 NetworkPlacesManagerProxy::networkPlaces()
{
    // The first answer is kept even when it is an empty list.
    return d->cache.get([this] {
        return callService<NetworkPlaceListV2>(d->interface, QStringLiteral("networkPlaces"));
    });
}

int NetworkPlacesManagerProxy::freeNetworkPlaceId()
{
    // With a first user id of 100, known ids 3 and 104 give 105, while an empty list gives 100.
    return nextFreeId(networkPlaces(), NetworkPlaceV2::firstUserNetworkPlaceId());
}

void NetworkPlacesManagerProxy::slotNetworkPlaceAdded(const Marlin::NetworkPlaceV2& place)
{
    // The place is captured by value because a running fill may apply the change after this slot
    // has returned. Updating before emitting lets receivers read a filled cache that already has
    // the place.
    d->cache.update([place](NetworkPlaceListV2& list) { list.append(place); });
    Q_EMIT networkPlaceAdded(place);
}

void NetworkPlacesManagerProxy::slotNetworkPlaceRemoved(const Marlin::NetworkPlaceV2& place)
{
    d->cache.update([place](NetworkPlaceListV2& list) { list.removeAll(place); });
    Q_EMIT networkPlaceRemoved(place);
}

void NetworkPlacesManagerProxy::slotNetworkPlaceUpdated(const Marlin::NetworkPlaceV2& place)
{
    d->cache.update([place](NetworkPlaceListV2& list) {
        // Matched by id and name; the service matches by name alone.
        const int index = list.indexOf(place);
        // A place missing from the copy is not added here, but the signal below is still emitted.
        if (index >= 0)
            list[index] = place;
    });
    Q_EMIT networkPlaceUpdated(place);
}

} // namespace Marlin

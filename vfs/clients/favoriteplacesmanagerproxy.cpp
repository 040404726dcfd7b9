/*
 * Serves the favourite places from a cached list and passes changes to the VFS service. Adding and
 * removing only send a request and report no result; the cache is edited in the two slots, when
 * the service announces the change, and each slot then emits the proxy's own signal. The next free
 * id is worked out from that same list.
 */
#include "clients/favoriteplacesmanagerproxy.h"

#include "clients/serviceproxy_p.h"

namespace Marlin {

class FavoritePlacesManagerProxyPrivate
{
public:
    QWeakPointer<VFSServiceInterface> interface;
    ProxyCache<FavoritePlaceList> cache;
};

FavoritePlacesManagerProxy::FavoritePlacesManagerProxy(QWeakPointer<VFSServiceInterface> interface,
                                                       QObject* parent)
    : QObject(parent)
    , d(new FavoritePlacesManagerProxyPrivate)
{
    d->interface = interface;
    if (const QSharedPointer<VFSServiceInterface> strong = interface.toStrongRef()) {
        // Both signals carry one FavoritePlace, so they share the signature taken from that type.
        const QString signature = dbusSignature<FavoritePlace>();
        strong->connectSignal(QStringLiteral("favoritePlaceAdded"), signature, this,
                              SLOT(slotFavoritePlaceAdded(Marlin::FavoritePlace)));
        strong->connectSignal(QStringLiteral("favoritePlaceRemoved"), signature, this,
                              SLOT(slotFavoritePlaceRemoved(Marlin::FavoritePlace)));
    }
}

FavoritePlacesManagerProxy::~FavoritePlacesManagerProxy()
{
    delete d;
}

void FavoritePlacesManagerProxy::addFavoritePlace(const FavoritePlace& place)
{
    callServiceIgnoringReply(d->interface, QStringLiteral("addFavoritePlace"), place);
}

void FavoritePlacesManagerProxy::removeFavoritePlace(const FavoritePlace& place)
{
    callServiceIgnoringReply(d->interface, QStringLiteral("removeFavoritePlace"), place);
}

FavoritePlaceList FavoritePlacesManagerProxy::favoritePlaces()
{
    return d->cache.get([this] {
        return callService<FavoritePlaceList>(d->interface, QStringLiteral("favoritePlaces"));
    });
}

int FavoritePlacesManagerProxy::freeNetworkPlaceId()
{
    // Reserves nothing: until the new place has come back by signal, another call gives the same
    // id.
    return nextFreeId(favoritePlaces(), FavoritePlace::firstUserFavoritePlaceId());
}

void FavoritePlacesManagerProxy::slotFavoritePlaceAdded(Marlin::FavoritePlace place)
{
    d->cache.update([place](FavoritePlaceList& list) { list.append(place); });
    Q_EMIT favoritePlaceAdded(place);
}

void FavoritePlacesManagerProxy::slotFavoritePlaceRemoved(Marlin::FavoritePlace place)
{
    // Takes out every entry equal to the place, so one that was appended twice is gone as well.
    d->cache.update([place](FavoritePlaceList& list) { list.removeAll(place); });
    Q_EMIT favoritePlaceRemoved(place);
}

} // namespace Marlin

/*
 * Forwards the D-Bus calls for favourite places to the manager, which is also the adaptor's
 * QObject parent. Each slot keeps an UnloadLocker on the service until the manager has returned.
 */
#include "favoriteplacesmanageradaptor.h"

#include "favoriteplacesmanager.h"
#include "runtime/unloadlocker_p.h"

namespace Marlin {

FavoritePlacesManagerAdaptor::FavoritePlacesManagerAdaptor(FavoritePlacesManager* manager,
                                                           Service* service)
    : QDBusAbstractAdaptor(manager), m_manager(manager), m_service(service)
{
    // Connects the manager's signals to the adaptor's signals of the same signature, which puts
    // them on the bus.
    setAutoRelaySignals(true);
}

void FavoritePlacesManagerAdaptor::addFavoritePlace(const FavoritePlace& place)
{
    const UnloadLocker lock(m_service);
    m_manager->addFavoritePlace(place);
}

void FavoritePlacesManagerAdaptor::removeFavoritePlace(const FavoritePlace& place)
{
    const UnloadLocker lock(m_service);
    m_manager->removeFavoritePlace(place);
}

FavoritePlaceList FavoritePlacesManagerAdaptor::favoritePlaces()
{
    const UnloadLocker lock(m_service);
    return m_manager->favoritePlaces();
}

} // namespace Marlin

/*
 * Forwards the D-Bus calls for network places to the manager, each under an UnloadLocker on the
 * service that lasts until the manager returns.
 */
#include "networkplacesmanageradaptor.h"

#include "networkplacesmanager.h"
#include "runtime/unloadlocker_p.h"

namespace Marlin {

NetworkPlacesManagerAdaptor::NetworkPlacesManagerAdaptor(NetworkPlacesManager* manager,
                                                         Service* service)
    : QDBusAbstractAdaptor(manager), m_manager(manager), m_service(service)
{
    // Brings the manager's added, removed and updated signals to the bus through signals of the
    // same signature.
    setAutoRelaySignals(true);
}

bool NetworkPlacesManagerAdaptor::addNetworkPlace(const NetworkPlaceV2& place)
{
    const UnloadLocker lock(m_service);
    return m_manager->addNetworkPlace(place);
}

void NetworkPlacesManagerAdaptor::removeNetworkPlace(const NetworkPlaceV2& place)
{
    const UnloadLocker lock(m_service);
    m_manager->removeNetworkPlace(place);
}

void NetworkPlacesManagerAdaptor::updateNetworkPlace(const NetworkPlaceV2& place)
{
    const UnloadLocker lock(m_service);
    // The call also returns normally when the manager finds no place of that name.
    m_manager->updateNetworkPlace(place);
}

NetworkPlaceListV2 NetworkPlacesManagerAdaptor::networkPlaces()
{
    const UnloadLocker lock(m_service);
    return m_manager->networkPlaces();
}

} // namespace Marlin

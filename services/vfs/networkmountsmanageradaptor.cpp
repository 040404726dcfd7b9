/*
 * Forwards the D-Bus calls for network mounts to the manager, under an UnloadLocker that lasts as
 * long as the call.
 */
#include "networkmountsmanageradaptor.h"

#include "networkmountsmanager.h"
#include "runtime/unloadlocker_p.h"

namespace Marlin {

NetworkMountsManagerAdaptor::NetworkMountsManagerAdaptor(NetworkMountsManager* manager,
                                                         Service* service)
    : QDBusAbstractAdaptor(manager), m_manager(manager), m_service(service)
{
    // Relays the manager's mountAdded to the signal of the same signature here, and so to the bus.
    setAutoRelaySignals(true);
}

StringEntryMap NetworkMountsManagerAdaptor::mounts()
{
    const UnloadLocker lock(m_service);
    return m_manager->mounts();
}

void NetworkMountsManagerAdaptor::addMount(const QString& url, const Entry& entry)
{
    const UnloadLocker lock(m_service);
    m_manager->addMount(url, entry);
}

} // namespace Marlin

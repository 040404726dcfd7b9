/*
 * Answers D-Bus calls for the resource list from the manager it is attached to, and has the
 * manager's signals relayed.
 */
#include "networkresourcesmanageradaptor.h"

#include "networkresourcesmanager.h"
#include "runtime/unloadlocker_p.h"

namespace Marlin {

NetworkResourcesManagerAdaptor::NetworkResourcesManagerAdaptor(NetworkResourcesManager* manager,
                                                               Service* service)
    : QDBusAbstractAdaptor(manager), m_manager(manager), m_service(service)
{
    setAutoRelaySignals(true);
}

NetworkResourceList NetworkResourcesManagerAdaptor::networkResources()
{
    // Destroyed only after the returned list has been built.
    const UnloadLocker lock(m_service);
    return m_manager->networkResources();
}

} // namespace Marlin

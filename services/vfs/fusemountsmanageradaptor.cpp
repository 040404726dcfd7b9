/*
 * Passes D-Bus calls for the FUSE mount registry to the manager, with an UnloadLocker held until
 * each returns.
 */
#include "fusemountsmanageradaptor.h"

#include "fusemountsmanager.h"
#include "runtime/unloadlocker_p.h"

namespace Marlin {

FuseMountsManagerAdaptor::FuseMountsManagerAdaptor(FuseMountsManager* manager, Service* service)
    : QDBusAbstractAdaptor(manager), m_manager(manager), m_service(service)
{
    setAutoRelaySignals(true);
}

StringMap FuseMountsManagerAdaptor::mounts()
{
    const UnloadLocker lock(m_service);
    return m_manager->mounts();
}

void FuseMountsManagerAdaptor::addMount(const QString& url, const QString& localPath)
{
    const UnloadLocker lock(m_service);
    // The manager itself answers the bus caller with an error for a key it already holds.
    m_manager->addMount(url, localPath);
}

} // namespace Marlin

/*
 * Passes the D-Bus calls for kio-fuse on to the manager.
 */
#include "kiofusemountsmanageradaptor.h"

#include "kiofusemountsmanager.h"
#include "runtime/unloadlocker_p.h"

namespace Marlin {

KioFuseMountsManagerAdaptor::KioFuseMountsManagerAdaptor(KioFuseMountsManager* manager, Service* service)
    : QDBusAbstractAdaptor(manager), m_manager(manager), m_service(service)
{
    setAutoRelaySignals(true);
}

bool KioFuseMountsManagerAdaptor::startKioFuse()
{
    // The manager may run a nested event loop while the daemon starts, so other calls can arrive
    // during this one; the locker spans that wait.
    const UnloadLocker lock(m_service);
    return m_manager->startKioFuse();
}

QString KioFuseMountsManagerAdaptor::urlForLocalPath(const QString& localPath)
{
    const UnloadLocker lock(m_service);
    return m_manager->urlForLocalPath(localPath);
}

} // namespace Marlin

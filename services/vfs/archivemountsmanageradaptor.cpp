/*
 * Passes each D-Bus call on to the manager, holding an UnloadLocker on the service until the
 * manager has returned.
 */
#include "archivemountsmanageradaptor.h"

#include "archivemountsmanager.h"
#include "runtime/unloadlocker_p.h"

namespace Marlin {

ArchiveMountsManagerAdaptor::ArchiveMountsManagerAdaptor(ArchiveMountsManager* manager, Service* service)
    : QDBusAbstractAdaptor(manager), m_manager(manager), m_service(service)
{
    // Connects the manager's signals to those of the same signature here, so mountAdded and
    // mountRemoved reach the bus without a connect of their own.
    setAutoRelaySignals(true);
}

ArchiveMounts ArchiveMountsManagerAdaptor::mounts()
{
    const UnloadLocker lock(m_service);
    return m_manager->mounts();
}

QString ArchiveMountsManagerAdaptor::mount(const QString& path, bool readOnly)
{
    const UnloadLocker lock(m_service);
    return m_manager->mount(path, readOnly, false);
}

bool ArchiveMountsManagerAdaptor::unmount(const QString& path)
{
    const UnloadLocker lock(m_service);
    return m_manager->unmount(path, false);
}

bool ArchiveMountsManagerAdaptor::commit(const QString& path)
{
    const UnloadLocker lock(m_service);
    return m_manager->commit(path);
}

} // namespace Marlin

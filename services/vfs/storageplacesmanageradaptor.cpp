/*
 * Passes the D-Bus calls about storage devices to the manager and hands its results back. Each
 * slot holds an UnloadLocker on the service while the manager works, and the manager's signals go
 * out through the adaptor's own.
 */
#include "storageplacesmanageradaptor.h"

#include "storageplacesmanager.h"
#include "runtime/unloadlocker_p.h"

namespace Marlin {

StoragePlacesManagerAdaptor::StoragePlacesManagerAdaptor(StoragePlacesManager* manager,
                                                         Service* service)
    : QDBusAbstractAdaptor(manager), m_manager(manager), m_service(service)
{
    setAutoRelaySignals(true);
}

StoragePlaceList StoragePlacesManagerAdaptor::availableStoragePlaces()
{
    const UnloadLocker lock(m_service);
    return m_manager->availableStoragePlaces();
}

bool StoragePlacesManagerAdaptor::mountStoragePlace(const StoragePlace& storagePlace)
{
    const UnloadLocker lock(m_service);
    // True here means the answer is still to come: the lock ends on return, and from then on the
    // manager's pending request is what holds back the unload.
    return m_manager->mountStoragePlace(storagePlace);
}

bool StoragePlacesManagerAdaptor::unmountStoragePlace(const StoragePlace& storagePlace)
{
    const UnloadLocker lock(m_service);
    return m_manager->unmountStoragePlace(storagePlace);
}

bool StoragePlacesManagerAdaptor::ejectStoragePlaceDevice(const StoragePlace& storagePlace)
{
    const UnloadLocker lock(m_service);
    return m_manager->ejectStoragePlaceDevice(storagePlace);
}

StorageDeviceInfo StoragePlacesManagerAdaptor::storageDeviceInfo(const StoragePlace& storagePlace)
{
    const UnloadLocker lock(m_service);
    return m_manager->storageDeviceInfo(storagePlace);
}

} // namespace Marlin

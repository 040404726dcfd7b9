/*
 * Declares the bus face of the storage device manager: slots that clients call and signals that
 * they receive. The slots work through the manager, while the service is needed only to be locked
 * during a call.
 */
#pragma once

#include "storagedeviceinfo.h"
#include "storageplace.h"

#include <QDBusAbstractAdaptor>

namespace Marlin {

class StoragePlacesManager;
class Service;

// The "kavolinux.FileManager.StoragePlacesManager" interface.
class StoragePlacesManagerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.StoragePlacesManager")
public:
    StoragePlacesManagerAdaptor(StoragePlacesManager* manager, Service* service);

Q_SIGNALS:
    // The three signals match the manager's in name and argument, which is how auto-relay pairs
    // them; change both sides together.
    void storagePlaceUpdated(Marlin::StoragePlace place);
    void storagePlaceAdded(Marlin::StoragePlace place);
    void storagePlaceRemoved(Marlin::StoragePlace place);

public Q_SLOTS:
    Marlin::StoragePlaceList availableStoragePlaces();
    bool mountStoragePlace(const Marlin::StoragePlace& storagePlace);
    bool unmountStoragePlace(const Marlin::StoragePlace& storagePlace);
    bool ejectStoragePlaceDevice(const Marlin::StoragePlace& storagePlace);
    Marlin::StorageDeviceInfo storageDeviceInfo(const Marlin::StoragePlace& storagePlace);

private:
    StoragePlacesManager* const m_manager;
    Service* const m_service;
};

} // namespace Marlin

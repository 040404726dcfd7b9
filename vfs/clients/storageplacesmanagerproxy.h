#pragma once

#include "marlinvfs_export.h"
#include "storagedeviceinfo.h"
#include "storageplace.h"

#include <QObject>
#include <QWeakPointer>

namespace Marlin {

class StoragePlaceEjectJob;
class StoragePlaceMountJob;
class StoragePlaceUnmountJob;
class StoragePlacesManagerProxyPrivate;
class VFSServiceInterface;

// Client of the VFS service's storage devices. The device list is read once
// and then follows the service's signals; device operations run as jobs.
class MARLINVFS_EXPORT StoragePlacesManagerProxy : public QObject
{
    Q_OBJECT
public:
    StoragePlacesManagerProxy(QWeakPointer<VFSServiceInterface> interface,
                              QObject* parent = nullptr);
    ~StoragePlacesManagerProxy() override;

    StoragePlaceList availableStoragePlaces();
    // Asks the service each time; a default record when that fails.
    StorageDeviceInfo storageDeviceInfo(const StoragePlace& place);

    // New jobs without parent, not started; they keep the service interface
    // alive while they exist.
    StoragePlaceMountJob* createMountJob(const StoragePlace& place);
    StoragePlaceUnmountJob* createUnmountJob(const StoragePlace& place);
    StoragePlaceEjectJob* createEjectJob(const StoragePlace& place);

Q_SIGNALS:
    // The old record is the one the list held for that device, or a default
    // record when it held none.
    void storagePlaceUpdated(Marlin::StoragePlace place, Marlin::StoragePlace oldPlace);
    void storagePlaceAdded(Marlin::StoragePlace place);
    void storagePlaceRemoved(Marlin::StoragePlace place);

public Q_SLOTS:
    void slotStoragePlaceUpdated(Marlin::StoragePlace place);
    void slotStoragePlaceAdded(Marlin::StoragePlace place);
    void slotStoragePlaceRemoved(Marlin::StoragePlace place);

private:
    StoragePlacesManagerProxyPrivate* const d;
};

} // namespace Marlin

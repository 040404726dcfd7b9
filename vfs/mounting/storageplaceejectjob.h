#pragma once

#include "mounting/storageplacejob.h"

namespace Marlin {

// Asks the VFS service to eject the medium of a storage device.
class MARLINVFS_EXPORT StoragePlaceEjectJob : public StoragePlaceJob
{
    Q_OBJECT
public:
    StoragePlaceEjectJob(const StoragePlace& place,
                         QSharedPointer<VFSServiceInterface> storagePlacesManager,
                         QObject* parent = nullptr);
    ~StoragePlaceEjectJob() override;

    void start() override;
};

} // namespace Marlin

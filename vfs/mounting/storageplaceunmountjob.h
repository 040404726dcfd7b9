#pragma once

#include "mounting/storageplacejob.h"

namespace Marlin {

// Asks the VFS service to unmount a storage device.
class MARLINVFS_EXPORT StoragePlaceUnmountJob : public StoragePlaceJob
{
    Q_OBJECT
public:
    StoragePlaceUnmountJob(const StoragePlace& place,
                           QSharedPointer<VFSServiceInterface> storagePlacesManager,
                           QObject* parent = nullptr);
    ~StoragePlaceUnmountJob() override;

    void start() override;
};

} // namespace Marlin

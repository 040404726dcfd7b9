#pragma once

#include "mounting/storageplacejob.h"

namespace Marlin {

// Asks the VFS service to mount a storage device.
class MARLINVFS_EXPORT StoragePlaceMountJob : public StoragePlaceJob
{
    Q_OBJECT
public:
    StoragePlaceMountJob(const StoragePlace& place,
                         QSharedPointer<VFSServiceInterface> storagePlacesManager,
                         QObject* parent = nullptr);
    ~StoragePlaceMountJob() override;

    void start() override;
};

} // namespace Marlin

#pragma once

#include "mounting/vfsstoragejob.h"

namespace Marlin {

// Mounts the storage device behind an entry.
class MARLINVFS_EXPORT VFSStorageMountJob : public VFSStorageJob
{
    Q_OBJECT
public:
    VFSStorageMountJob(const Entry& entry, StoragePlacesManagerProxy* proxy,
                       QObject* parent = nullptr);
    ~VFSStorageMountJob() override;

    void start() override;
};

} // namespace Marlin

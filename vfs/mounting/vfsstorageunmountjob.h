#pragma once

#include "mounting/vfsstoragejob.h"

namespace Marlin {

// Unmounts the storage device behind an entry.
class MARLINVFS_EXPORT VFSStorageUnmountJob : public VFSStorageJob
{
    Q_OBJECT
public:
    VFSStorageUnmountJob(const Entry& entry, StoragePlacesManagerProxy* proxy,
                         QObject* parent = nullptr);
    ~VFSStorageUnmountJob() override;

    void start() override;
};

} // namespace Marlin

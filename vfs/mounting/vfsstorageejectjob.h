#pragma once

#include "mounting/vfsstoragejob.h"

namespace Marlin {

// Ejects the storage device behind an entry.
class MARLINVFS_EXPORT VFSStorageEjectJob : public VFSStorageJob
{
    Q_OBJECT
public:
    VFSStorageEjectJob(const Entry& entry, StoragePlacesManagerProxy* proxy,
                       QObject* parent = nullptr);
    ~VFSStorageEjectJob() override;

    void start() override;
};

} // namespace Marlin

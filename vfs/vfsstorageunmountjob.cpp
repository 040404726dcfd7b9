/*
 * Unmounts a storage place as a job: start() first checks the entry and, only if it passes, has
 * the proxy create the unmount job that the base class then runs.
 */
#include "vfsstorageunmountjob.h"

#include "storageplaceunmountjob.h"
#include "storageplacesmanagerproxy.h"
#include "vfs.h"

namespace Marlin {

VFSStorageUnmountJob::VFSStorageUnmountJob(const Entry& entry, StoragePlacesManagerProxy* proxy,
                                           QObject* parent)
    : VFSStorageJob(entry, proxy, parent)
{
}

VFSStorageUnmountJob::~VFSStorageUnmountJob() = default;

void VFSStorageUnmountJob::start()
{
    if (!checkStoragePlace(tr("This type of point cannot be unmounted")))
        return;
    runStorageJob(proxy()->createUnmountJob(VFS::ptr()->storagePlace(entry())));
}

} // namespace Marlin

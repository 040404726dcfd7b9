/*
 * Runs the proxy's mount request for the entry's device record and takes over its result through
 * the base class. An entry that is no storage place, or a null proxy, ends the job before that.
 */
#include "mounting/vfsstoragemountjob.h"

#include "mounting/storageplacemountjob.h"
#include "clients/storageplacesmanagerproxy.h"
#include "vfs.h"

namespace Marlin {

VFSStorageMountJob::VFSStorageMountJob(const Entry& entry, StoragePlacesManagerProxy* proxy,
                                       QObject* parent)
    : VFSStorageJob(entry, proxy, parent)
{
}

VFSStorageMountJob::~VFSStorageMountJob() = default;

void VFSStorageMountJob::start()
{
    if (!checkStoragePlace(tr("This type of point cannot be mounted")))
        return;
    runStorageJob(proxy()->createMountJob(VFS::ptr()->storagePlace(entry())));
}

} // namespace Marlin

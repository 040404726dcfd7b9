/*
 * Runs the proxy's unmount request for the entry's device record, with the base class passing on
 * the result. When checkStoragePlace returns false it has already finished the job, so start()
 * just returns.
 */
#include "mounting/vfsstorageunmountjob.h"

#include "mounting/storageplaceunmountjob.h"
#include "clients/storageplacesmanagerproxy.h"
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

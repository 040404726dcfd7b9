/*
 * Looks up the device record for the entry and runs the proxy's eject request through the base
 * class, which passes its result on. The check comes first because the next line dereferences the
 * proxy.
 */
#include "mounting/vfsstorageejectjob.h"

#include "mounting/storageplaceejectjob.h"
#include "clients/storageplacesmanagerproxy.h"
#include "vfs.h"

namespace Marlin {

VFSStorageEjectJob::VFSStorageEjectJob(const Entry& entry, StoragePlacesManagerProxy* proxy,
                                       QObject* parent)
    : VFSStorageJob(entry, proxy, parent)
{
}

VFSStorageEjectJob::~VFSStorageEjectJob() = default;

void VFSStorageEjectJob::start()
{
    if (!checkStoragePlace(tr("This type of point cannot be ejected")))
        return;
    runStorageJob(proxy()->createEjectJob(VFS::ptr()->storagePlace(entry())));
}

} // namespace Marlin

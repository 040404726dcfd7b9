#include "vfs.h"
#include "vfs_p.h"

#include "archivemountsmanagerproxy.h"
#include "entryfactory_p.h"

namespace Marlin {

VFSPrivate::VFSPrivate(VFS* q)
    : q(q)
{
    rootEntry = EntryFactory::make(QStringLiteral("_"), QString(), Entry::GenericPlaceType);
    storageDevicesEntry = EntryFactory::make(VFS::tr("Storage devices"), QString(),
                                             Entry::StorageDevicesPlaceType);
}

VFS::VFS()
    : d(new VFSPrivate(this))
{
    d->archiveMountsManager =
        new ArchiveMountsManagerProxy(d->archiveMountsInterface.toWeakRef(), this);
}

VFS::~VFS()
{
    delete d;
}

VFS* VFS::ptr()
{
    static VFS instance;
    return &instance;
}

ArchiveMountsManagerProxy* VFS::archiveMountsManager() const
{
    return d->archiveMountsManager;
}

Entry VFS::rootEntry() const
{
    return d->rootEntry;
}

Entry VFS::storageDevicesEntry() const
{
    return d->storageDevicesEntry;
}

QString VFS::localPath(const Entry& entry) const
{
    // Places, storage devices and archives resolve through the places tree
    // and the mount managers; without them nothing resolves.
    Q_UNUSED(entry);
    return QString();
}

Entry VFS::parent(const Entry& entry) const
{
    Q_UNUSED(entry);
    return Entry();
}

bool VFS::isEntryExists(const Entry& entry) const
{
    Q_UNUSED(entry);
    return false;
}

} // namespace Marlin

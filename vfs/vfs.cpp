#include "vfs.h"
#include "vfs_p.h"

#include "archivemountsmanagerproxy.h"
#include "entryfactory_p.h"
#include "entrywatcher.h"
#include "mountswatcher.h"
#include "smbdircache.h"
#include "storageplace.h"
#include "vfssettings.h"

#include <QFileInfo>
#include <QStringList>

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
    d->smbDirCache = new SmbDirCache(nullptr);
    d->entryWatcher = new EntryWatcher(d->smbDirCache, this);
    d->archiveMountsManager =
        new ArchiveMountsManagerProxy(d->archiveMountsInterface.toWeakRef(), this);
    d->mountsWatcher = new MountsWatcher(this);
    d->mountsWatcher->start();
}

VFS::~VFS()
{
    delete d->smbDirCache;
    delete d;
}

VFS* VFS::ptr()
{
    static VFS instance;
    return &instance;
}

VFSSettings* VFS::settings()
{
    static VFSSettings instance;
    return &instance;
}

EntryWatcher* VFS::entryWatcher() const
{
    return d->entryWatcher;
}

MountsWatcher* VFS::mountsWatcher() const
{
    return d->mountsWatcher;
}

SmbDirCache* VFS::smbDirCache() const
{
    return d->smbDirCache;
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

QString VFS::localPath(const QString& path) const
{
    // Place paths and URLs resolve through the places tree; without it only
    // absolute paths do, cleaned of ".", ".." and repeated slashes.
    if (!path.startsWith(QLatin1Char('/')))
        return QString();
    QStringList result;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!result.isEmpty())
                result.removeLast();
            continue;
        }
        result.append(part);
    }
    return QLatin1Char('/') + result.join(QLatin1Char('/'));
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

Entry VFS::entry(const QString& path) const
{
    // Without the places tree only absolute paths resolve, typed from the
    // file system.
    const QString local = localPath(path);
    if (local.isEmpty())
        return Entry();
    // A path that names nothing on disk keeps its names, with type 0.
    const QFileInfo info(local);
    int type = Entry::NullType;
    if (info.isSymLink())
        type = !info.exists() ? Entry::BrokenSymlinkType
                              : info.isDir() ? Entry::DirLinkType : Entry::FileLinkType;
    else if (info.isDir())
        type = Entry::DirType;
    else if (info.exists())
        type = Entry::FileType;
    return EntryFactory::make(local, local, type);
}

Entry VFS::child(const Entry& parent, const QString& name) const
{
    if (parent.isPlaceBased() || name.isEmpty())
        return Entry();
    return entry(parent.path() + QLatin1Char('/') + name);
}

EntryList VFS::childs(const Entry& entry, EntryChildFilters filters, QAtomicInt* cancel) const
{
    // Folders are listed by the child listing; without it nothing is.
    Q_UNUSED(entry);
    Q_UNUSED(filters);
    Q_UNUSED(cancel);
    return EntryList();
}

StoragePlace VFS::storagePlace(const Entry& entry) const
{
    // Storage places come with the places tree and the storage proxy.
    Q_UNUSED(entry);
    return StoragePlace();
}

} // namespace Marlin

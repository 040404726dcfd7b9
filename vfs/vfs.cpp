#include "vfs.h"
#include "vfs_p.h"

#include "archivemountsmanagerproxy.h"
#include "entryfactory_p.h"
#include "vfssettings.h"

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

VFSSettings* VFS::settings()
{
    static VFSSettings instance;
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

} // namespace Marlin

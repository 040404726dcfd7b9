// The places that follow the VFS service's records: favourites, storage
// devices, network mounts, user network places and network resources.

#include "vfs.h"
#include "vfs_p.h"

#include "clients/storageplacesmanagerproxy.h"

#include <QUrl>

namespace Marlin {

// Favourites.

void VFSPrivate::_q_favoritePlaceAdded(const FavoritePlace& place, bool notify)
{
    const Entry entry =
        placeBase.createPlace(q->favoritePlacePath(place), Entry::FavoritePlaceType, place.m_path);
    addPlaceChild(entry, favoritesEntry, notify);
}

void VFSPrivate::_q_favoritePlaceRemoved(const FavoritePlace& place)
{
    removePlace(q->entry(q->favoritePlacePath(place)));
}

// Storage devices: asked for only when the Storage devices place is first used.

namespace {

// NullType tells _q_storagePlaceAdded to leave the device out of the tree, so a further device
// type needs its own case here to appear.
int storagePlaceEntryType(StoragePlace::Type type)
{
    switch (type) {
    case StoragePlace::FloppyDrive:
        return Entry::FloppyDriveStoragePlaceType;
    case StoragePlace::CdromDrive:
        return Entry::CdromDriveStoragePlaceType;
    case StoragePlace::UsbDisk:
        return Entry::UsbDiskStoragePlaceType;
    case StoragePlace::HardDiskDrive:
        return Entry::HardDiskDriveStoragePlaceType;
    case StoragePlace::SdMmc:
        return Entry::SdMmcStoragePlaceType;
    case StoragePlace::MemoryStick:
        return Entry::MemoryStickStoragePlaceType;
    case StoragePlace::CompactFlash:
        return Entry::CompactFlashStoragePlaceType;
    case StoragePlace::SmartMedia:
        return Entry::SmartMediaStoragePlaceType;
    case StoragePlace::MtpPlayer:
        return Entry::MtpStoragePlaceType;
    default:
        return Entry::NullType;
    }
}

} // namespace

// Must run only once: the connections below use lambdas, which Qt cannot recognise as duplicates,
// so after a second run each signal would be handled twice. The started and finished signals are
// paired even when there is no manager.
void VFSPrivate::_q_createStoragePlaces(const QString& path)
{
    Q_UNUSED(path);
    Q_EMIT q->longTimeOperationStarted();
    if (storagePlacesManager) {
        // Connecting before the list is fetched keeps a device that appears in between from being
        // lost. If it is reported both ways, createPlace returns the entry already stored under
        // its name.
        QObject::connect(storagePlacesManager, &StoragePlacesManagerProxy::storagePlaceUpdated, q,
                         [this](const StoragePlace& newPlace, const StoragePlace& oldPlace) {
                             _q_storagePlaceUpdated(newPlace, oldPlace);
                         });
        QObject::connect(storagePlacesManager, &StoragePlacesManagerProxy::storagePlaceAdded, q,
                         [this](const StoragePlace& place) { _q_storagePlaceAdded(place, true); });
        QObject::connect(storagePlacesManager, &StoragePlacesManagerProxy::storagePlaceRemoved, q,
                         [this](const StoragePlace& place) { _q_storagePlaceRemoved(place); });
        const StoragePlaceList places = storagePlacesManager->availableStoragePlaces();
        for (const StoragePlace& place : places)
            _q_storagePlaceAdded(place, false);
    }
    Q_EMIT q->longTimeOperationFinished();
}

void VFSPrivate::_q_storagePlaceAdded(const StoragePlace& place, bool notify)
{
    const int type = storagePlaceEntryType(place.type());
    if (type == Entry::NullType)
        return;
    const Entry entry = placeBase.createPlace(place.name(), type, place.mountPoint());
    addPlaceChild(entry, storageDevicesEntry, notify);
}

// The state signals go out only for a flag that differs between the two records. A device left out
// of the tree for its type still sends them, but setPlaceLocalPath finds no place for it and
// changes nothing.
void VFSPrivate::_q_storagePlaceUpdated(const StoragePlace& newPlace, const StoragePlace& oldPlace)
{
    if (newPlace.isMounted() != oldPlace.isMounted())
        Q_EMIT q->storagePlaceMountStateChanged(newPlace);
    if (newPlace.isMountable() != oldPlace.isMountable())
        Q_EMIT q->storagePlaceMountabilityChanged(newPlace);
    const Entry entry = q->entry(newPlace.name());
    // Set before the watchers are told, so that a watcher looking the place up again gets the new
    // mount point.
    placeBase.setPlaceLocalPath(entry, newPlace.mountPoint());
    q->notifyWatchers(entry);
}

void VFSPrivate::_q_storagePlaceRemoved(const StoragePlace& place)
{
    // Sent while the place is still in the tree, so directly connected receivers can still look it
    // up.
    Q_EMIT q->storagePlaceRemoved(place);
    removePlace(q->entry(place.name()));
}

// Network mounts, grouped under the SMB, FTP, SFTP and DAVS places. The
// service reports no removal, so none is ever taken out of the tree.

EntryList VFSPrivate::addNetworkMounts(const StringEntryMap& mounts, bool notify)
{
    StringEntryMap ftp, sftp, smb, davs;
    for (auto it = mounts.cbegin(); it != mounts.cend(); ++it) {
        const QString scheme = QUrl(it.key(), QUrl::TolerantMode).scheme();
        if (scheme == QLatin1String("ftp"))
            ftp.insert(it.key(), it.value());
        else if (scheme == QLatin1String("sftp"))
            sftp.insert(it.key(), it.value());
        else if (scheme == QLatin1String("smb"))
            smb.insert(it.key(), it.value());
        else if (VFS::isDavsUrlScheme(scheme))
            davs.insert(it.key(), it.value());
    }

    EntryList result;
    const std::pair<const StringEntryMap*, Entry> groups[] = {
        {&ftp, ftpNetworkEntry},
        {&sftp, sftpNetworkEntry},
        {&smb, smbNetworkEntry},
        {&davs, davsNetworkEntry},
    };
    for (const auto& group : groups) {
        if (group.first->isEmpty())
            continue;
        EntryList places;
        for (const Entry& mount : *group.first)
            places.append(placeBase.createPlace(mount));
        // A group place is put below Network when its first mount arrives, and ahead of that
        // mount, so the parent is there before its children. The check keeps later mounts from
        // adding it again.
        if (!placeBase.placeHasChildEntry(networkEntry, group.second))
            addPlaceChild(group.second, networkEntry, notify);
        addPlaceChildren(places, group.second, notify);
        result += places;
    }
    return result;
}

void VFSPrivate::_q_networkMountAdded(const QString& url, const Entry& entry)
{
    // A null entry is passed on to the receivers without touching the tree. They also get a null
    // entry for a scheme that addNetworkMounts does not sort into a group.
    if (entry.isNull()) {
        Q_EMIT q->fuseMountAdded(url, Entry());
        return;
    }
    StringEntryMap mount;
    mount.insert(url, entry);
    const EntryList added = addNetworkMounts(mount, true);
    Q_EMIT q->fuseMountAdded(url, added.isEmpty() ? Entry() : added.constFirst());
}

// User network places, below Network.

void VFSPrivate::_q_networkPlaceAdded(const NetworkPlaceV2& place, bool notify)
{
    const Entry entry =
        placeBase.createPlace(networkEntry.path() % QLatin1Char('/') % place.name(),
                              Entry::FavoriteNetworkPlaceType, place.localPath());
    const bool attached = addPlaceChild(entry, networkEntry, notify);
    // The signal is sent in both cases; a null entry tells receivers that the place was not
    // attached below Network.
    Q_EMIT q->networkPlaceAdded(place, attached ? entry : Entry());
}

void VFSPrivate::_q_networkPlaceRemoved(const NetworkPlaceV2& place)
{
    removePlace(Entry(networkEntry.path() % QLatin1Char('/') % place.name(), QString(),
                      Entry::FavoriteNetworkPlaceType));
}

void VFSPrivate::_q_networkPlaceUpdated(const NetworkPlaceV2& place)
{
    const Entry entry = q->entry(networkEntry.path() % QLatin1Char('/') % place.name());
    placeBase.setPlaceLocalPath(entry, place.localPath());
    q->notifyWatchers(entry);
    Q_EMIT q->networkPlaceUpdated(entry);
}

// Mounted network resources, below Network resources.

namespace {

// networkResourceName switches on the same numbers. A type added only here would get an empty path
// there, and _q_networkResourceAdded would leave the resource out.
int networkResourceEntryType(int type)
{
    switch (type) {
    case 0:
        return Entry::CifsNetworkResourceType;
    case 1:
        return Entry::XrdpNetworkResourceType;
    case 2:
        return Entry::VornNetworkResourceType;
    default:
        return Entry::NullType;
    }
}

// Empty sections are skipped, so slashes at the end do no harm: "//srv/docs/" gives "docs", and
// "/" gives an empty string.
QString lastPart(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.constLast();
}

} // namespace

QString VFSPrivate::networkResourceCifsName(const NetworkResource& resource)
{
    return lastPart(resource.getDevice());
}

// A single part is taken as a share without a host: "//srv/docs" gives "srv", but "docs" gives an
// empty string, and networkResourceName then uses the share name alone.
QString VFSPrivate::networkResourceCifsHost(const NetworkResource& resource)
{
    const QStringList parts = resource.getDevice().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.size() >= 2 ? parts.constFirst() : QString();
}

// The result is the path the place is stored under, and VFS::networkResource finds the record by
// building it again, so both must go through this method. Untranslated, a type 0 device
// "//srv/docs" is named "docs on srv", and a type 1 mount point "/mnt/x" is named "x (XRDP)".
QString VFSPrivate::networkResourceName(const NetworkResource& resource) const
{
    QString name;
    switch (resource.getType()) {
    case 0: {
        const QString share = networkResourceCifsName(resource);
        const QString host = networkResourceCifsHost(resource);
        name = host.isEmpty()
            ? share
            : VFS::tr("%1 on %2", "Shared folder \"name\" on \"host\"").arg(share, host);
        break;
    }
    case 1:
    case 2: {
        const QString folder = lastPart(resource.getMountPoint());
        if (!folder.isEmpty())
            name = (resource.getType() == 1 ? VFS::tr("%1 (XRDP)") : VFS::tr("%1 (VORN)"))
                       .arg(folder);
        break;
    }
    default:
        break;
    }
    if (name.isEmpty())
        return QString();
    // Both values go into one arg() call: with two calls in a row, a "%2" inside the first value
    // would be replaced as well.
    return QStringLiteral("%1/%2").arg(networkResourcesEntry.path(), name);
}

void VFSPrivate::_q_networkResourceAdded(const NetworkResource& resource, bool notify)
{
    const int type = networkResourceEntryType(resource.getType());
    if (type == Entry::NullType)
        return;
    const QString path = networkResourceName(resource);
    if (path.isEmpty())
        return;
    const Entry entry = placeBase.createPlace(path, type, resource.getMountPoint());
    addPlaceChild(entry, networkResourcesEntry, notify);
}

// Finds the place by its mount point, so the name does not have to be built again. childEntries
// returns a list of its own, which stays valid while removePlace changes the tree, and the loop
// ends at the first match.
void VFSPrivate::_q_networkResourceRemoved(const NetworkResource& resource)
{
    const EntryList children = placeBase.childEntries(networkResourcesEntry);
    for (const Entry& child : children) {
        if (child.localPath() == resource.getMountPoint()) {
            removePlace(child);
            return;
        }
    }
}

} // namespace Marlin

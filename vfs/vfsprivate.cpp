// Start-up of the VFS object and the places tree it keeps in step with the
// VFS service.

#include "vfs.h"
#include "vfs_p.h"

#include "archivemountsmanagerproxy.h"
#include "entrywatcher.h"
#include "favoriteplacesmanagerproxy.h"
#include "fusemountsmanagerproxy.h"
#include "kiofusemountsmanagerproxy.h"
#include "mountswatcher.h"
#include "networkmountsmanagerproxy.h"
#include "networkplacesmanagerproxy.h"
#include "networkresourcesmanagerproxy.h"
#include "smbbrowserproxy.h"
#include "smbdircache.h"
#include "standardpaths.h"
#include "storageplacesmanagerproxy.h"
#include "vfsserviceinterface.h"
#include "vfssettings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QThread>
#include <QUrl>

namespace Marlin {

VFSPrivate::VFSPrivate(VFS* q)
    : q(q)
{
}

VFSPrivate::~VFSPrivate()
{
    // In reverse order of construction.
    serviceInterfaces.clear();
    delete smbDirCache;
    delete mountsWatcher;
    delete kioFuseMountsManager;
    delete networkResourcesManager;
    delete archiveMountsManager;
    delete fuseMountsManager;
    delete networkPlacesManager;
    delete networkMountsManager;
    delete smbBrowser;
    delete favoritePlacesManager;
    delete storagePlacesManager;
    delete entryWatcher;
}

void VFSPrivate::initializeServices()
{
    smbDirCache = new SmbDirCache(nullptr);
    entryWatcher = new EntryWatcher(smbDirCache, q);
    serviceName = VFSServiceInterface::serviceName();

    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (daemon) {
        const QDBusReply<QStringList> names =
            daemon->call(QDBus::Block, QStringLiteral("ListActivatableNames"));
        if (names.isValid() && names.value().contains(serviceName)) {
            daemon->call(QDBus::Block, QStringLiteral("StartServiceByName"), serviceName, 0u);
            serviceInterface = new VFSServiceInterface(serviceName, QStringLiteral("/"),
                                                       QStringLiteral("kavolinux.FileManager.Service"),
                                                       bus);
            serviceInterface->call(QDBus::Block, QStringLiteral("capture"));
        } else {
            qCritical("%s", qPrintable(QObject::tr("service %1 is not installed").arg(serviceName)));
        }
    } else {
        qCritical("%s", qPrintable(QObject::tr("can't connect to DBus service %1, perhaps usage "
                                               "'dbus-launch <program>' can solve this problem")
                                       .arg(serviceName)));
    }

    fileSystemInterface =
        createServiceInterface(QStringLiteral("kavolinux.FileManager.FileSystem"), QStringLiteral("/"));

    const auto manager = [this](const char* name) {
        const QString object = QLatin1String(name);
        return createServiceInterface(QStringLiteral("kavolinux.FileManager.") + object,
                                      QLatin1Char('/') + object);
    };
    storagePlacesManager = new StoragePlacesManagerProxy(manager("StoragePlacesManager"), q);
    favoritePlacesManager = new FavoritePlacesManagerProxy(manager("FavoritePlacesManager"), q);
    smbBrowser = new SmbBrowserProxy(manager("SmbBrowser"), q);
    networkMountsManager = new NetworkMountsManagerProxy(manager("NetworkMountsManager"), q);
    networkPlacesManager = new NetworkPlacesManagerProxy(manager("NetworkPlacesManager"), q);
    fuseMountsManager = new FuseMountsManagerProxy(manager("FuseMountsManager"), q);
    archiveMountsManager = new ArchiveMountsManagerProxy(manager("ArchiveMountsManager"), q);
    networkResourcesManager =
        new NetworkResourcesManagerProxy(manager("NetworkResourcesManager"), q);
    kioFuseMountsManager = new KioFuseMountsManagerProxy(manager("KioFuseMountsManager"), q);

    mountsWatcher = new MountsWatcher(q);
    mountsWatcher->start();
}

QWeakPointer<VFSServiceInterface> VFSPrivate::createServiceInterface(const QString& interface,
                                                                     const QString& path)
{
    // The interface does not introspect the object: making it sends nothing.
    QSharedPointer<VFSServiceInterface> shared(
        new VFSServiceInterface(serviceName, path, interface, QDBusConnection::sessionBus()));
    serviceInterfaces.append(shared);
    return shared.toWeakRef();
}

void VFSPrivate::moveToThread(QThread* thread)
{
    q->moveToThread(thread);
    if (smbDirCache)
        smbDirCache->moveToThread(thread);
    if (serviceInterface)
        serviceInterface->moveToThread(thread);
    for (const QSharedPointer<VFSServiceInterface>& interface : qAsConst(serviceInterfaces))
        interface->moveToThread(thread);
    // Start-up made the settings object too; its file watcher needs an event
    // loop as well.
    VFSSettings* settings = VFS::settings();
    if (settings->thread() == QThread::currentThread())
        settings->moveToThread(thread);
}

void VFSPrivate::releaseServices()
{
    delete serviceInterface;
    serviceInterface = nullptr;
    serviceInterfaces.clear();
}

void VFSPrivate::initialize()
{
    const QString noLocalPath;
    rootEntry = placeBase.createPlace(QStringLiteral("_"), Entry::GenericPlaceType, noLocalPath);
    placesEntry = placeBase.createPlace(VFS::tr("Places"), Entry::GenericPlaceType, noLocalPath);
    computerEntry =
        placeBase.createPlace(VFS::tr("Computer"), Entry::ComputerPlaceType, noLocalPath);
    favoritesEntry =
        placeBase.createPlace(VFS::tr("Favorites"), Entry::FavoritesPlaceType, noLocalPath);
    storageDevicesEntry = placeBase.createPendingPlace(
        VFS::tr("Storage devices"), Entry::StorageDevicesPlaceType, q,
        [this](const QString& path) { _q_createStoragePlaces(path); });
    desktopEntry = placeBase.createPlace(VFS::tr("Desktop"), Entry::DesktopDirPlaceType,
                                         StandardPaths::desktopDirPath());
    trashEntry = placeBase.createPlace(VFS::tr("Trash"), Entry::TrashDirPlaceType,
                                       StandardPaths::trashDirPath());
    homeEntry = placeBase.createPlace(VFS::tr("Home"), Entry::HomeDirPlaceType, QDir::homePath());
    fileSystemEntry = placeBase.createPlace(VFS::tr("File System"), Entry::FileSystemRootPlaceType,
                                            StandardPaths::fileSystemRootPath());

    addPlaceChild(favoritesEntry, rootEntry, false);
    addPlaceChild(computerEntry, rootEntry, false);
    for (const Entry& place :
         {homeEntry, desktopEntry, trashEntry, storageDevicesEntry, fileSystemEntry})
        addPlaceChild(place, computerEntry, false);

    if (favoritePlacesManager) {
        const FavoritePlaceList favorites = favoritePlacesManager->favoritePlaces();
        for (const FavoritePlace& favorite : favorites)
            _q_favoritePlaceAdded(favorite, false);
        QObject::connect(favoritePlacesManager, &FavoritePlacesManagerProxy::favoritePlaceAdded, q,
                         [this](const FavoritePlace& place) { _q_favoritePlaceAdded(place, true); });
        QObject::connect(favoritePlacesManager, &FavoritePlacesManagerProxy::favoritePlaceRemoved,
                         q, [this](const FavoritePlace& place) { _q_favoritePlaceRemoved(place); });
    }

    if (const QSharedPointer<VFSServiceInterface> fileSystem = fileSystemInterface.toStrongRef()) {
        fileSystem->connectSignal(QStringLiteral("notifyWatchersSignal"), QStringLiteral("a(ssi)"),
                                  q, SLOT(_q_serviceNotifyWatchers(Marlin::EntryList)));
    }

    for (const Entry& place : {favoritesEntry, homeEntry, desktopEntry, trashEntry,
                               fileSystemEntry, storageDevicesEntry})
        addPlaceChild(place, placesEntry, false);

    networkResourcesEntry = placeBase.createPlace(
        VFS::tr("Network resources"), Entry::NetworkResourcesPlaceType, noLocalPath);
    addPlaceChild(networkResourcesEntry, rootEntry, false);
    addPlaceChild(networkResourcesEntry, placesEntry, false);

    if (networkResourcesManager) {
        const NetworkResourceList resources = networkResourcesManager->networkResources();
        for (const NetworkResource& resource : resources)
            _q_networkResourceAdded(resource, false);
        QObject::connect(networkResourcesManager,
                         &NetworkResourcesManagerProxy::networkResourceAdded, q,
                         [this](const NetworkResource& resource) {
                             _q_networkResourceAdded(resource, true);
                         });
        QObject::connect(networkResourcesManager,
                         &NetworkResourcesManagerProxy::networkResourceRemoved, q,
                         [this](const NetworkResource& resource) {
                             _q_networkResourceRemoved(resource);
                         });
    }

    initializeNetwork();

    documentsEntry = q->entry(StandardPaths::documentsDirPath());
}

void VFSPrivate::initializeNetwork()
{
    if (!VFS::settings()->isNetworkEnabled())
        return;

    const QString noLocalPath;
    networkEntry = placeBase.createPlace(VFS::tr("Network"), Entry::NetworkPlaceType, noLocalPath);
    sambaNetworkEntry = placeBase.createPendingPlace(
        VFS::tr("Samba"), Entry::SambaNetworkPlaceType, q,
        [this](const QString& path) { _q_createSambaWorkgroups(path); });
    smbNetworkEntry =
        placeBase.createPlace(VFS::tr("SMB"), Entry::SmbNetworkPlaceType, noLocalPath);
    ftpNetworkEntry =
        placeBase.createPlace(VFS::tr("FTP"), Entry::FtpNetworkPlaceType, noLocalPath);
    sftpNetworkEntry =
        placeBase.createPlace(VFS::tr("SFTP"), Entry::SFtpNetworkPlaceType, noLocalPath);
    davsNetworkEntry =
        placeBase.createPlace(VFS::tr("DAVS"), Entry::DavsNetworkPlaceType, noLocalPath);

    addPlaceChild(networkEntry, rootEntry, false);
    addPlaceChild(sambaNetworkEntry, networkEntry, false);
    addPlaceChild(networkEntry, placesEntry, false);

    if (networkMountsManager) {
        addNetworkMounts(networkMountsManager->mounts(), true);
        QObject::connect(networkMountsManager, &NetworkMountsManagerProxy::mountAdded, q,
                         [this](const QString& url, const Entry& entry) {
                             _q_networkMountAdded(url, entry);
                         });
    }

    if (smbBrowser) {
        QObject::connect(smbBrowser, &SmbBrowserProxy::workgroupsChanged, q,
                         [this](const QStringList& added, const QStringList& removed) {
                             _q_smbWorkgroupsChanged(added, removed);
                         });
        QObject::connect(smbBrowser, &SmbBrowserProxy::workgroupUpdated, q,
                         [this](const QString& workgroup, const QStringList& added,
                                const QStringList& removed) {
                             _q_smbWorkgroupUpdated(workgroup, added, removed);
                         });
        QObject::connect(smbBrowser, &SmbBrowserProxy::hostUpdated, q,
                         [this](const QString& host, const QString& workgroup,
                                const StringMap& added, const StringMap& removed) {
                             _q_smbHostUpdated(host, workgroup, added, removed);
                         });
        QObject::connect(smbBrowser, &SmbBrowserProxy::shareUpdated, q,
                         [this](const QString& share, const QString& host,
                                const QString& workgroup, const QString& localPath) {
                             _q_smbShareUpdated(share, host, workgroup, localPath);
                         });
    }

    if (networkPlacesManager) {
        const NetworkPlaceListV2 places = networkPlacesManager->networkPlaces();
        for (const NetworkPlaceV2& place : places)
            _q_networkPlaceAdded(place, false);
        QObject::connect(networkPlacesManager, &NetworkPlacesManagerProxy::networkPlaceAdded, q,
                         [this](const NetworkPlaceV2& place) { _q_networkPlaceAdded(place, true); });
        QObject::connect(networkPlacesManager, &NetworkPlacesManagerProxy::networkPlaceRemoved, q,
                         [this](const NetworkPlaceV2& place) { _q_networkPlaceRemoved(place); });
        QObject::connect(networkPlacesManager, &NetworkPlacesManagerProxy::networkPlaceUpdated, q,
                         [this](const NetworkPlaceV2& place) { _q_networkPlaceUpdated(place); });
    }
}

bool VFSPrivate::addPlaceChild(const Entry& entry, const Entry& place, bool notify)
{
    const bool added = placeBase.addEntryToPlace(entry, place);
    if (added && notify)
        entryWatcher->notifyEntryCreated(entry);
    return added;
}

EntryList VFSPrivate::addPlaceChildren(const EntryList& entries, const Entry& place, bool notify)
{
    const EntryList added = placeBase.addEntriesToPlace(entries, place);
    if (notify) {
        for (const Entry& entry : added)
            entryWatcher->notifyEntryCreated(entry);
    }
    return added;
}

void VFSPrivate::removePlace(const Entry& entry)
{
    if (placeBase.destroyPlace(entry))
        entryWatcher->notifyEntryDeleted(entry);
}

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

void VFSPrivate::_q_createStoragePlaces(const QString& path)
{
    Q_UNUSED(path);
    Q_EMIT q->longTimeOperationStarted();
    if (storagePlacesManager) {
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

void VFSPrivate::_q_storagePlaceUpdated(const StoragePlace& newPlace, const StoragePlace& oldPlace)
{
    if (newPlace.isMounted() != oldPlace.isMounted())
        Q_EMIT q->storagePlaceMountStateChanged(newPlace);
    if (newPlace.isMountable() != oldPlace.isMountable())
        Q_EMIT q->storagePlaceMountabilityChanged(newPlace);
    const Entry entry = q->entry(newPlace.name());
    placeBase.setPlaceLocalPath(entry, newPlace.mountPoint());
    q->notifyWatchers(entry);
}

void VFSPrivate::_q_storagePlaceRemoved(const StoragePlace& place)
{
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
        if (!placeBase.placeHasChildEntry(networkEntry, group.second))
            addPlaceChild(group.second, networkEntry, notify);
        addPlaceChildren(places, group.second, notify);
        result += places;
    }
    return result;
}

void VFSPrivate::_q_networkMountAdded(const QString& url, const Entry& entry)
{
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

QString lastPart(const QStringList& parts)
{
    return parts.isEmpty() ? QString() : parts.constLast();
}

} // namespace

QString VFSPrivate::networkResourceName(const NetworkResource& resource) const
{
    QString name;
    switch (resource.getType()) {
    case 0: {
        const QStringList parts = resource.getDevice().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QString share = lastPart(parts);
        const QString host = parts.size() >= 2 ? parts.constFirst() : QString();
        name = host.isEmpty()
            ? share
            : VFS::tr("%1 on %2", "Shared folder \"name\" on \"host\"").arg(share, host);
        break;
    }
    case 1:
    case 2: {
        const QStringList parts =
            resource.getMountPoint().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!parts.isEmpty())
            name = (resource.getType() == 1 ? VFS::tr("%1 (XRDP)") : VFS::tr("%1 (VORN)"))
                       .arg(parts.constLast());
        break;
    }
    default:
        break;
    }
    if (name.isEmpty())
        return QString();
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

// The SMB network below Samba: each level is a pending place filled by the
// first listing or look-up below it.

EntryList VFSPrivate::createWorkgroupPlaces(const QStringList& workgroups)
{
    EntryList places;
    for (const QString& name : workgroups) {
        places.append(placeBase.createPendingPlace(
            sambaNetworkEntry.path() % QLatin1Char('/') % name, Entry::SambaWorkgroupPlaceType, q,
            [this](const QString& workgroupPath) { _q_createSambaHosts(workgroupPath); }));
    }
    return places;
}

EntryList VFSPrivate::createHostPlaces(const Entry& workgroup, const QStringList& hosts)
{
    EntryList places;
    for (const QString& name : hosts) {
        places.append(placeBase.createPendingPlace(
            workgroup.path() % QLatin1Char('/') % name, Entry::SambaServerPlaceType, q,
            [this](const QString& hostPath) { _q_createSambaShares(hostPath); }));
    }
    return places;
}

EntryList VFSPrivate::createSharePlaces(const Entry& host, const StringMap& shares)
{
    EntryList places;
    for (auto it = shares.cbegin(); it != shares.cend(); ++it) {
        places.append(placeBase.createPlace(host.path() % QLatin1Char('/') % it.key(),
                                            Entry::SambaSharePlaceType, it.value()));
    }
    return places;
}

void VFSPrivate::attachFilledChildren(const EntryList& children, const Entry& place)
{
    // A level found empty is reset, so that views showing it list it again.
    if (!children.isEmpty())
        addPlaceChildren(children, place, false);
    else
        q->notifyWatchers(place);
}

void VFSPrivate::_q_createSambaWorkgroups(const QString& path)
{
    Q_UNUSED(path);
    Q_EMIT q->longTimeOperationStarted();
    const QStringList names = smbBrowser ? smbBrowser->workgroups() : QStringList();
    attachFilledChildren(createWorkgroupPlaces(names), sambaNetworkEntry);
    Q_EMIT q->longTimeOperationFinished();
}

void VFSPrivate::_q_createSambaHosts(const QString& workgroupPath)
{
    Q_EMIT q->longTimeOperationStarted();
    const Entry workgroup = q->entry(workgroupPath);
    if (!workgroup.isNull()) {
        const QStringList names =
            smbBrowser ? smbBrowser->hosts(workgroup.lastPathSection()) : QStringList();
        attachFilledChildren(createHostPlaces(workgroup, names), workgroup);
    }
    Q_EMIT q->longTimeOperationFinished();
}

void VFSPrivate::_q_createSambaShares(const QString& hostPath)
{
    Q_EMIT q->longTimeOperationStarted();
    const Entry host = q->entry(hostPath);
    if (!host.isNull()) {
        // The workgroup is the part of the path between Samba and the host.
        const QStringList parts = host.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QString workgroup = parts.size() >= 2 ? parts.at(1) : QString();
        const StringMap shares =
            smbBrowser ? smbBrowser->shares(host.lastPathSection(), workgroup) : StringMap();
        attachFilledChildren(createSharePlaces(host, shares), host);
    }
    Q_EMIT q->longTimeOperationFinished();
}

void VFSPrivate::_q_smbWorkgroupsChanged(const QStringList& added, const QStringList& removed)
{
    addPlaceChildren(createWorkgroupPlaces(added), sambaNetworkEntry, true);
    for (const QString& name : removed) {
        removePlace(Entry(sambaNetworkEntry.path() % QLatin1Char('/') % name, QString(),
                          Entry::SambaWorkgroupPlaceType));
    }
}

void VFSPrivate::_q_smbWorkgroupUpdated(const QString& workgroup, const QStringList& added,
                                        const QStringList& removed)
{
    const Entry place =
        placeBase.placeEntry(sambaNetworkEntry.path() % QLatin1Char('/') % workgroup);
    if (place.isNull())
        return;
    addPlaceChildren(createHostPlaces(place, added), place, true);
    for (const QString& name : removed) {
        removePlace(Entry(place.path() % QLatin1Char('/') % name, QString(),
                          Entry::SambaServerPlaceType));
    }
}

void VFSPrivate::_q_smbHostUpdated(const QString& host, const QString& workgroup,
                                   const StringMap& added, const StringMap& removed)
{
    const Entry place = placeBase.placeEntry(sambaNetworkEntry.path() % QLatin1Char('/')
                                             % workgroup % QLatin1Char('/') % host);
    if (place.isNull())
        return;
    addPlaceChildren(createSharePlaces(place, added), place, true);
    for (auto it = removed.cbegin(); it != removed.cend(); ++it) {
        removePlace(Entry(place.path() % QLatin1Char('/') % it.key(), it.value(),
                          Entry::SambaSharePlaceType));
    }
}

void VFSPrivate::_q_smbShareUpdated(const QString& share, const QString& host,
                                    const QString& workgroup, const QString& localPath)
{
    const Entry entry =
        placeBase.placeEntry(sambaNetworkEntry.path() % QLatin1Char('/') % workgroup
                             % QLatin1Char('/') % host % QLatin1Char('/') % share);
    if (entry.isNull())
        return;
    placeBase.setPlaceLocalPath(entry, localPath);
    q->notifyWatchers(entry);
    Q_EMIT q->smbShareUpdated(entry);
}

} // namespace Marlin

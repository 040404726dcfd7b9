#pragma once

#include "entry.h"
#include "entrylist.h"
#include "favoriteplace.h"
#include "networkplacev2.h"
#include "networkresource.h"
#include "storageplace.h"
#include "stringmaps.h"
#include "vfsplacebase.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>

class QThread;

namespace Marlin {

class ArchiveMountsManagerProxy;
class EntryWatcher;
class FavoritePlacesManagerProxy;
class FuseMountsManagerProxy;
class KioFuseMountsManagerProxy;
class MountsWatcher;
class NetworkMountsManagerProxy;
class NetworkPlacesManagerProxy;
class NetworkResourcesManagerProxy;
class SmbBrowserProxy;
class SmbDirCache;
class StoragePlacesManagerProxy;
class VFS;
class VFSServiceInterface;

// After every '/', drops further '/' and "./"; nothing else changes.
QString collapseSlashes(const QString& text);
// The URL text without its password; everything else stays as written.
QString withoutPassword(const QString& text);
// Whether path is the place path itself or a path below it; never for an
// empty place path (the network places of a disabled network).
bool liesInPlace(const QString& path, const QString& placePath);

class VFSPrivate
{
public:
    explicit VFSPrivate(VFS* q);
    ~VFSPrivate();

    // Start-up, in this order; both run before VFS::ptr() returns.
    void initializeServices();
    void initialize();
    void initializeNetwork();
    // Gives the object, its service interfaces, proxies and watchers to the
    // given thread (the application's, when a pool thread built them).
    void moveToThread(QThread* thread);
    void releaseServices();

    QWeakPointer<VFSServiceInterface> createServiceInterface(const QString& interface,
                                                             const QString& path);

    // Every change of the places tree goes through these, so that views hear
    // of it through the entry watcher.
    bool addPlaceChild(const Entry& entry, const Entry& place, bool notify);
    EntryList addPlaceChildren(const EntryList& entries, const Entry& place, bool notify);
    void removePlace(const Entry& entry);

    // Favourites, storage devices, network mounts, user network places and
    // network resources kept in step with the service.
    void _q_favoritePlaceAdded(const FavoritePlace& place, bool notify);
    void _q_favoritePlaceRemoved(const FavoritePlace& place);
    void _q_createStoragePlaces(const QString& path);
    void _q_storagePlaceAdded(const StoragePlace& place, bool notify);
    void _q_storagePlaceUpdated(const StoragePlace& newPlace, const StoragePlace& oldPlace);
    void _q_storagePlaceRemoved(const StoragePlace& place);
    EntryList addNetworkMounts(const StringEntryMap& mounts, bool notify);
    void _q_networkMountAdded(const QString& url, const Entry& entry);
    void _q_networkPlaceAdded(const NetworkPlaceV2& place, bool notify);
    void _q_networkPlaceRemoved(const NetworkPlaceV2& place);
    void _q_networkPlaceUpdated(const NetworkPlaceV2& place);
    void _q_networkResourceAdded(const NetworkResource& resource, bool notify);
    void _q_networkResourceRemoved(const NetworkResource& resource);
    QString networkResourceName(const NetworkResource& resource) const;
    // The share and the host of a CIFS resource's device, //host/share.
    static QString networkResourceCifsName(const NetworkResource& resource);
    static QString networkResourceCifsHost(const NetworkResource& resource);

    // The SMB network below the Samba place, filled level by level.
    void _q_createSambaWorkgroups(const QString& path);
    void _q_createSambaHosts(const QString& workgroupPath);
    void _q_createSambaShares(const QString& hostPath);
    void _q_smbWorkgroupsChanged(const QStringList& added, const QStringList& removed);
    void _q_smbWorkgroupUpdated(const QString& workgroup, const QStringList& added,
                                const QStringList& removed);
    void _q_smbHostUpdated(const QString& host, const QString& workgroup, const StringMap& added,
                           const StringMap& removed);
    void _q_smbShareUpdated(const QString& share, const QString& host, const QString& workgroup,
                            const QString& localPath);
    EntryList createWorkgroupPlaces(const QStringList& workgroups);
    EntryList createHostPlaces(const Entry& workgroup, const QStringList& hosts);
    EntryList createSharePlaces(const Entry& host, const StringMap& shares);
    // Attaches what a filler found, or resets the place when it found nothing.
    void attachFilledChildren(const EntryList& children, const Entry& place);

    // URL conversions.
    QString customUrl(const Entry& entry) const;
    // realpath(3) of a path, empty when it fails.
    static QString realFilePath(const QString& path);
    // The path under which a local path goes into a URL list: folders that
    // are symbolic links replaced by their targets, up to the desktop folder.
    static QString urlListLocalPath(const QString& localPath, const QString& realDesktopPath);

    // Parsing of a single path or URL text.
    Entry entryForUrl(const QString& text) const;
    Entry localPathEntry(const QString& path) const;
    QString localPathForPath(const QString& path) const;
    QString normalizePlacePath(const QString& text) const;
    bool isArchiveFileName(const QString& name) const;
    // The path of a child of parent, or a null string when it has none.
    QString childPath(const Entry& parent, const QString& name) const;
    // What the path of every child of parent starts with, ending in "/";
    // a null string when it has no children.
    QString childPathPrefix(const Entry& parent) const;
    // The prefix and the name, as childPath() gives them.
    static QString childPath(const QString& prefix, const QString& name);
    // Sub-folders or archives below the entry; not strict, a folder on a
    // slow file system is assumed to have some.
    bool hasContainerChildren(const Entry& entry, bool strict) const;

    VFS* const q;
    EntryWatcher* entryWatcher = nullptr;
    VFSPlaceBase placeBase;
    QWeakPointer<VFSServiceInterface> fileSystemInterface;
    StoragePlacesManagerProxy* storagePlacesManager = nullptr;
    FavoritePlacesManagerProxy* favoritePlacesManager = nullptr;
    SmbBrowserProxy* smbBrowser = nullptr;
    NetworkMountsManagerProxy* networkMountsManager = nullptr;
    NetworkPlacesManagerProxy* networkPlacesManager = nullptr;
    FuseMountsManagerProxy* fuseMountsManager = nullptr;
    ArchiveMountsManagerProxy* archiveMountsManager = nullptr;
    NetworkResourcesManagerProxy* networkResourcesManager = nullptr;
    KioFuseMountsManagerProxy* kioFuseMountsManager = nullptr;
    MountsWatcher* mountsWatcher = nullptr;
    SmbDirCache* smbDirCache = nullptr;

    Entry rootEntry;
    Entry favoritesEntry;
    Entry computerEntry;
    Entry placesEntry;
    Entry networkEntry;
    Entry sambaNetworkEntry;
    Entry smbNetworkEntry;
    Entry ftpNetworkEntry;
    Entry sftpNetworkEntry;
    Entry davsNetworkEntry;
    Entry desktopEntry;
    Entry trashEntry;
    Entry homeEntry;
    Entry fileSystemEntry;
    Entry documentsEntry;
    Entry storageDevicesEntry;
    Entry networkResourcesEntry;

    QString serviceName;
    QList<QSharedPointer<VFSServiceInterface>> serviceInterfaces;
    VFSServiceInterface* serviceInterface = nullptr;
};

} // namespace Marlin

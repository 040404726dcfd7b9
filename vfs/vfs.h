#pragma once

#include "entry.h"
#include "entrylist.h"
#include "favoriteplace.h"
#include "marlinvfs_export.h"
#include "networkplacev2.h"
#include "networkresource.h"
#include "storagedeviceinfo.h"
#include "storageplace.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

class QAtomicInt;
class QUrl;

namespace Marlin {

class ArchiveMountsManagerProxy;
class EntryWatcher;
class FavoritePlacesManagerProxy;
class FuseMountsManagerProxy;
class Job;
class KioFuseMountsManagerProxy;
class MountsWatcher;
class NetworkMountsManagerProxy;
class NetworkPlacesManagerProxy;
class SmbBrowserProxy;
class SmbDirCache;
class VFSPlaceBase;
class VFSPrivate;
class VFSSettings;

// The one object per process through which everything that can be shown is
// named, resolved, listed, watched and mounted. It lives on the application
// thread, whichever thread first asks for it.
class MARLINVFS_EXPORT VFS : public QObject
{
    Q_OBJECT
public:
    // Filters of a folder listing.
    enum EntryChildFilter {
        NoSymLinks = 0x1,
        NoArchiveContents = 0x2,
        ContainersOnly = 0x4,
        ArchivesAsFiles = 0x8,
        // The listed folder is registered with the entry watcher.
        WatchDir = 0x10,
    };
    Q_DECLARE_FLAGS(EntryChildFilters, EntryChildFilter)

    // Built on first use; concurrent first callers wait until it is complete.
    static VFS* ptr();
    // The process's one VFS settings object, made on first use.
    static VFSSettings* settings();
    ~VFS() override;

    EntryWatcher* entryWatcher() const;
    MountsWatcher* mountsWatcher() const;
    SmbDirCache* smbDirCache() const;
    SmbBrowserProxy* smbBrowser() const;
    NetworkMountsManagerProxy* networkMountsManager() const;
    NetworkPlacesManagerProxy* networkPlacesManager() const;
    FavoritePlacesManagerProxy* favoritePlacesManager() const;
    FuseMountsManagerProxy* fuseMountsManager() const;
    ArchiveMountsManagerProxy* archiveMountsManager() const;
    KioFuseMountsManagerProxy* kioFuseMountsManager() const;
    VFSPlaceBase* placeBase();
    const VFSPlaceBase* placeBase() const;

    // The well-known places, fixed at start-up. The network ones are null
    // while the network is disabled.
    Entry rootEntry() const;
    Entry placesEntry() const;
    Entry computerEntry() const;
    Entry favoritesEntry() const;
    Entry storageDevicesEntry() const;
    Entry desktopEntry() const;
    Entry trashEntry() const;
    Entry homeEntry() const;
    Entry fileSystemEntry() const;
    Entry networkResourcesEntry() const;
    // The documents folder as a folder entry, not a place.
    Entry documentsEntry() const;
    Entry networkEntry() const;
    Entry sambaNetworkEntry() const;
    Entry ftpNetworkEntry() const;
    Entry sftpNetworkEntry() const;

    // Storage devices. The jobs are children of this object and not started.
    Job* mount(const Entry& entry);
    Job* unmount(const Entry& entry);
    Job* eject(const Entry& entry);
    StorageDeviceInfo storageDeviceInfo(const StoragePlace& storagePlace) const;
    StoragePlace storagePlace(const Entry& entry) const;
    StoragePlace freshStoragePlace(const StoragePlace& storagePlace) const;
    StoragePlaceList storagePlacesByType(StoragePlace::Type type) const;

    // Favourites. The tree follows when the service reports the change.
    void addFavoritePlace(const FavoritePlace& place);
    void removeFavoritePlace(const FavoritePlace& place);
    bool hasFavoritePlace(const FavoritePlace& place) const;
    FavoritePlace favoritePlace(const Entry& entry) const;
    QString favoritePlacePath(const FavoritePlace& place) const;

    // Change notification. notifyAllWatchers reaches every process through
    // the VFS service, this one included; the others stay in this process.
    void directNotifyWatchers(const EntryList& entries, bool anyWay);
    void notifyWatchers(const EntryList& entries);
    void notifyWatchers(const Entry& entry);
    void notifyAllWatchers(const EntryList& entries);

    bool isSupportedFileArchive(const Entry& entry) const;

    // The contents of an entry: the place children, then the objects of its
    // folder. A cancel flag found at 1 is reset to 0 and ends the listing
    // with an empty list.
    EntryList childs(const Entry& entry, EntryChildFilters filters,
                     QAtomicInt* cancel = nullptr) const;
    // The same, handing the entries listed so far to part, on the calling
    // thread, each time partSize more have been listed: each call gets
    // those after the previous call's, and the list returned holds them
    // all in the same order. Where readError is given, it is set to the
    // error that kept the folder from being opened or ended its reading
    // before its end (the list then holds what was read before it), else
    // to 0.
    EntryList childs(const Entry& entry, EntryChildFilters filters, QAtomicInt* cancel,
                     int partSize, const std::function<void(const EntryList&)>& part,
                     int* readError = nullptr) const;
    // Whether a folder tree would show anything below the entry; the second
    // answers true for a folder on a slow file system without reading it.
    bool containsContainers(const Entry& entry) const;
    bool mayContainContainers(const Entry& entry) const;

    // Network entries: below the Samba, SMB, FTP, SFTP, Network or DAVS
    // place. Mounted network resources are local mounts and count as network
    // only through the mount table.
    bool isEntryPathInNetwork(const QString& path) const;
    bool isEntryInNetwork(const Entry& entry) const;
    // Files, archives or links in the network.
    bool hasNetworkFileEntries(const EntryList& entries) const;
    bool hasSambaRelativeEntries(const EntryList& entries) const;
    bool isEntryInCIFSNetworkResource(const Entry& entry) const;
    bool isOnNonHomeNetworkFileSystem(const Entry& entry) const;
    bool isEntryInDavsResource(const Entry& entry) const;
    // Where views should spare the file system (thumbnails, refreshes).
    bool isOnSlowFileSystem(const QString& path, const QString& localPath) const;

    // The records behind network entries; null or default when none.
    Entry topNetworkResourceEntry(const Entry& entry) const;
    NetworkResource networkResource(const Entry& entry) const;
    QString networkResourceCifsName(const NetworkResource& resource) const;
    QString networkResourceCifsHost(const NetworkResource& resource) const;
    // The entry below a mounted CIFS resource that an "smb:" text names.
    Entry networkResourceEntryForSmb(const QString& text) const;
    NetworkPlaceV2 networkPlace(const Entry& entry) const;
    Entry smbShareEntry(const QString& share, const QString& host, const QString& workgroup) const;
    QString smbWorkgroup(const Entry& entry) const;
    QString smbHost(const Entry& entry) const;

    // URL conversions. placeUrl gives the "marlin:" text of an entry: fixed
    // words for the well-known places, else the (translated) place path.
    QString placeUrl(const Entry& entry) const;
    Entry toCustomUrl(const Entry& entry) const;
    // The place entry under which a freshly mounted network URL is shown;
    // not registered in the places tree.
    Entry createEntryForUrl(const QString& url, const QString& localPath) const;
    // The network URL an entry stands for; a null text when there is none.
    QString getOriginalUrlForNetworkEntry(const Entry& entry) const;
    // The "marlin:" URL of an entry inside a user network place.
    QUrl networkPlaceUrl(const Entry& entry) const;
    // Clipboard and drag-and-drop lists.
    EntryList entriesFromUrls(const QList<QUrl>& urls) const;
    QList<QUrl> urlsFromEntries(const EntryList& entries) const;
    // The remote URL of a path inside the kio-fuse mount; empty elsewhere.
    QUrl urlForKioFuseLocalPath(const QString& localPath) const;

    // Resolution of texts and entries.
    Entry entry(const QString& path) const;
    QString normalizePath(const QString& path) const;
    Entry child(const Entry& parent, const QString& name) const;
    Entry sibling(const Entry& entry, const QString& name) const;
    Entry parent(const Entry& entry, const Entry& top) const;
    Entry parent(const Entry& entry) const;
    bool hasParent(const Entry& entry) const;
    QString localPath(const Entry& entry) const;
    QString localPath(const QString& path) const;
    Entry placeRelatedEntry(const Entry& entry) const;
    Entry placeUnrelatedEntry(const Entry& entry) const;
    bool isPlaceRelativeEntry(const Entry& entry) const;
    bool isStoragePlaceRelativeEntry(const Entry& entry) const;
    bool hasStoragePlaceRelativeEntries(const EntryList& entries) const;
    Entry topArchiveParent(const Entry& entry) const;
    Entry symLinkTargetEntry(const Entry& entry) const;
    EntryList pathEntryList(const Entry& entry, const Entry& top) const;
    EntryList pathEntryList(const Entry& entry) const;
    QStringList fileSystemEntryPathList(const Entry& top) const;
    QStringList exploreParentPlacesHistory(const QString& path, const Entry& top) const;
    QStringList exploreParentPlacesHistory(const QString& path) const;
    bool isEntryExists(const Entry& entry) const;

    // Pure text operations.
    static QString parentDirPath(const QString& path);
    // \\host\share becomes smb://host/share.
    static QString filterPath(const QString& path);
    static bool isDavsUrlScheme(const QString& scheme);

Q_SIGNALS:
    void storagePlaceMountStateChanged(const Marlin::StoragePlace& storagePlace);
    void storagePlaceMountabilityChanged(const Marlin::StoragePlace& storagePlace);
    void storagePlaceRemoved(const Marlin::StoragePlace& storagePlace);
    void smbShareUpdated(const Marlin::Entry& entry);
    void networkPlaceUpdated(const Marlin::Entry& entry);
    void networkPlaceAdded(const Marlin::NetworkPlaceV2& networkPlace, const Marlin::Entry& entry);
    void fuseMountAdded(const QString& url, const Marlin::Entry& entry);
    void longTimeOperationStarted();
    void longTimeOperationFinished();

private Q_SLOTS:
    // The service's rebroadcast of notifyAllWatchers.
    void _q_serviceNotifyWatchers(const Marlin::EntryList& entries);

private:
    VFS();
    Q_DISABLE_COPY(VFS)
    VFSPrivate* const d;
    friend class VFSPrivate;
};

} // namespace Marlin

Q_DECLARE_OPERATORS_FOR_FLAGS(Marlin::VFS::EntryChildFilters)
Q_DECLARE_METATYPE(Marlin::VFS::EntryChildFilters)

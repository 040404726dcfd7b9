/*
 * Builds the process's one VFS object on first request and answers its public calls from the
 * private object d. ptr() runs the build under a mutex, moves the result to the application's
 * thread and publishes it through an atomic pointer, which later calls read without locking.
 * Storage and favourite lookups scan the list a proxy holds and give a default value when there is
 * no proxy or no match. Change notices go straight to this process's entry watcher or out through
 * the service, whose rebroadcast returns to the same path.
 */
#include "vfs.h"
#include "vfs_p.h"

#include "mounting/entrywatcher.h"
#include "clients/favoriteplacesmanagerproxy.h"
#include "clients/storageplacesmanagerproxy.h"
#include "clients/vfsserviceinterface.h"
#include "vfssettings.h"
#include "mounting/vfsstorageejectjob.h"
#include "mounting/vfsstoragemountjob.h"
#include "mounting/vfsstorageunmountjob.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

namespace Marlin {

namespace {

// The object is published only once it is complete. While it is being built,
// its own thread reaches it through t_building (start-up resolves entries,
// which may ask for VFS::ptr()); every other thread waits on s_buildMutex.
QBasicAtomicPointer<VFS> s_instance = Q_BASIC_ATOMIC_INITIALIZER(nullptr);
thread_local VFS* t_building = nullptr;
QBasicMutex s_buildMutex;

// Destroys the object at process exit, like a function-local static would.
struct InstanceHolder
{
    VFS* vfs = nullptr;
    ~InstanceHolder()
    {
        // Cleared first, so that the pointer never leads to an object whose destructor is running.
        s_instance.storeRelease(nullptr);
        delete vfs;
    }
};

} // namespace

VFS::VFS()
    : d(new VFSPrivate(this))
{
    // Set here because new returns only after start-up is over. A nested ptr() call gets this
    // object with d in place, though members of d that start-up has not reached are still null.
    t_building = this;
    d->initializeServices();
    d->initialize();
}

VFS::~VFS()
{
    // Runs while d is still whole. VFSPrivate is no QObject, so it has no parent to delete it.
    d->releaseServices();
    delete d;
}

VFS* VFS::ptr()
{
    // The acquire pairs with the release at the end: a thread that sees the pointer also sees
    // everything written during the build.
    if (VFS* vfs = s_instance.loadAcquire())
        return vfs;
    // Must come before the lock: the mutex is not recursive, and the building thread already holds
    // it.
    if (t_building)
        return t_building;

    QMutexLocker lock(&s_buildMutex);
    // A thread that waited for another's build finds the object here; without this second look it
    // would build one more.
    if (VFS* vfs = s_instance.loadAcquire())
        return vfs;

    // The settings object outlives the VFS object, whose start-up reads it.
    VFS::settings();
    // Local statics are destroyed in reverse order of construction, so the settings made just
    // above go after this holder.
    static InstanceHolder holder;
    VFS* vfs = new VFS;
    // From here until the pointer is stored, nothing on this thread may call ptr(): it would wait
    // for the mutex it holds itself.
    t_building = nullptr;
    // Signals of the service, the proxies and the watchers are delivered to
    // the thread their objects belong to; a pool thread runs no event loop.
    if (const QCoreApplication* app = QCoreApplication::instance()) {
        // Qt lets an object be moved only from the thread it belongs to, so the building thread
        // does it, before others can see the object.
        if (app->thread() != QThread::currentThread())
            vfs->d->moveToThread(app->thread());
    }
    holder.vfs = vfs;
    s_instance.storeRelease(vfs);
    return vfs;
}

VFSSettings* VFS::settings()
{
    // The first ptr() call gets here with the build mutex held and no object yet, so the
    // VFSSettings constructor must not call ptr().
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

SmbBrowserProxy* VFS::smbBrowser() const
{
    return d->smbBrowser;
}

NetworkMountsManagerProxy* VFS::networkMountsManager() const
{
    return d->networkMountsManager;
}

NetworkPlacesManagerProxy* VFS::networkPlacesManager() const
{
    return d->networkPlacesManager;
}

FavoritePlacesManagerProxy* VFS::favoritePlacesManager() const
{
    return d->favoritePlacesManager;
}

FuseMountsManagerProxy* VFS::fuseMountsManager() const
{
    return d->fuseMountsManager;
}

ArchiveMountsManagerProxy* VFS::archiveMountsManager() const
{
    return d->archiveMountsManager;
}

KioFuseMountsManagerProxy* VFS::kioFuseMountsManager() const
{
    return d->kioFuseMountsManager;
}

VFSPlaceBase* VFS::placeBase()
{
    // Points into d, so it is valid as long as the VFS object and is not the caller's to delete.
    return &d->placeBase;
}

const VFSPlaceBase* VFS::placeBase() const
{
    return &d->placeBase;
}

Entry VFS::rootEntry() const
{
    return d->rootEntry;
}

Entry VFS::placesEntry() const
{
    return d->placesEntry;
}

Entry VFS::computerEntry() const
{
    return d->computerEntry;
}

Entry VFS::favoritesEntry() const
{
    return d->favoritesEntry;
}

Entry VFS::storageDevicesEntry() const
{
    return d->storageDevicesEntry;
}

Entry VFS::desktopEntry() const
{
    return d->desktopEntry;
}

Entry VFS::trashEntry() const
{
    return d->trashEntry;
}

Entry VFS::homeEntry() const
{
    return d->homeEntry;
}

Entry VFS::fileSystemEntry() const
{
    return d->fileSystemEntry;
}

Entry VFS::networkResourcesEntry() const
{
    return d->networkResourcesEntry;
}

Entry VFS::documentsEntry() const
{
    return d->documentsEntry;
}

Entry VFS::networkEntry() const
{
    return d->networkEntry;
}

Entry VFS::sambaNetworkEntry() const
{
    return d->sambaNetworkEntry;
}

Entry VFS::ftpNetworkEntry() const
{
    return d->ftpNetworkEntry;
}

Entry VFS::sftpNetworkEntry() const
{
    return d->sftpNetworkEntry;
}

Job* VFS::mount(const Entry& entry)
{
    return new VFSStorageMountJob(entry, d->storagePlacesManager, this);
}

Job* VFS::unmount(const Entry& entry)
{
    return new VFSStorageUnmountJob(entry, d->storagePlacesManager, this);
}

Job* VFS::eject(const Entry& entry)
{
    return new VFSStorageEjectJob(entry, d->storagePlacesManager, this);
}

StorageDeviceInfo VFS::storageDeviceInfo(const StoragePlace& storagePlace) const
{
    if (!d->storagePlacesManager)
        return StorageDeviceInfo();
    return d->storagePlacesManager->storageDeviceInfo(storagePlace);
}

StoragePlace VFS::storagePlace(const Entry& entry) const
{
    if (!d->storagePlacesManager || !d->placeBase.hasPlace(entry))
        return StoragePlace();
    const StoragePlaceList places = d->storagePlacesManager->availableStoragePlaces();
    for (const StoragePlace& place : places) {
        // name() is compared with the whole entry path, so for a storage place it holds the full
        // place path, not just the last part.
        if (place.name() == entry.path())
            return place;
    }
    return StoragePlace();
}

StoragePlace VFS::freshStoragePlace(const StoragePlace& storagePlace) const
{
    if (!d->storagePlacesManager)
        return StoragePlace();
    const StoragePlaceList places = d->storagePlacesManager->availableStoragePlaces();
    for (const StoragePlace& place : places) {
        // Returns the proxy's own record rather than the argument, so the caller gets what is held
        // now; a device no longer listed gives a default place.
        if (place == storagePlace)
            return place;
    }
    return StoragePlace();
}

StoragePlaceList VFS::storagePlacesByType(StoragePlace::Type type) const
{
    StoragePlaceList result;
    if (!d->storagePlacesManager)
        return result;
    const StoragePlaceList places = d->storagePlacesManager->availableStoragePlaces();
    for (const StoragePlace& place : places) {
        if (place.type() == type)
            result.append(place);
    }
    return result;
}

void VFS::addFavoritePlace(const FavoritePlace& place)
{
    if (d->favoritePlacesManager)
        d->favoritePlacesManager->addFavoritePlace(place);
}

void VFS::removeFavoritePlace(const FavoritePlace& place)
{
    if (d->favoritePlacesManager)
        d->favoritePlacesManager->removeFavoritePlace(place);
}

bool VFS::hasFavoritePlace(const FavoritePlace& place) const
{
    return d->favoritePlacesManager
        && d->favoritePlacesManager->favoritePlaces().contains(place);
}

FavoritePlace VFS::favoritePlace(const Entry& entry) const
{
    if (!d->favoritePlacesManager)
        return FavoritePlace();
    const QString local = entry.localPath();
    const FavoritePlaceList places = d->favoritePlacesManager->favoritePlaces();
    for (const FavoritePlace& place : places) {
        // Matched by the folder the favourite leads to, not by its place path; of several
        // favourites for one folder the first listed wins.
        if (place.m_path == local)
            return place;
    }
    return FavoritePlace();
}

QString VFS::favoritePlacePath(const FavoritePlace& place) const
{
    // Pure text, with no lookup: below "/fav" a place named "Work" gives "/fav/Work", whether or
    // not it is in the tree.
    return d->favoritesEntry.path() % QLatin1Char('/') % place.name();
}

void VFS::directNotifyWatchers(const EntryList& entries, bool anyWay)
{
    // The watcher is used unchecked, so start-up must have set it before the first notice is sent.
    for (const Entry& entry : entries)
        d->entryWatcher->entryChangedNotify(entry, anyWay);
}

void VFS::notifyWatchers(const EntryList& entries)
{
    directNotifyWatchers(entries, true);
}

void VFS::notifyWatchers(const Entry& entry)
{
    directNotifyWatchers(EntryList(entry), true);
}

// The strong reference keeps the interface alive during the call. If it is already gone, nobody is
// told, this process included. The call does not wait for a reply, so the caller learns of no
// failure.
void VFS::notifyAllWatchers(const EntryList& entries)
{
    // This process hears of it through the service's rebroadcast too.
    if (const QSharedPointer<VFSServiceInterface> fileSystem = d->fileSystemInterface.toStrongRef())
        fileSystem->call(QDBus::NoBlock, QStringLiteral("notifyWatchers"),
                         QVariant::fromValue(entries));
}

void VFS::_q_serviceNotifyWatchers(const EntryList& entries)
{
    // Stays with the local form: notifyAllWatchers() here would send the list to the service
    // again, without end.
    directNotifyWatchers(entries, true);
}

bool VFS::isSupportedFileArchive(const Entry& entry) const
{
    Q_UNUSED(entry);
    return false;
}

} // namespace Marlin

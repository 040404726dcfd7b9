// Start-up of the VFS object and the places tree it keeps in step with the
// VFS service.

#include "vfs.h"
#include "vfs_p.h"

#include "clients/archivemountsmanagerproxy.h"
#include "mounting/entrywatcher.h"
#include "clients/favoriteplacesmanagerproxy.h"
#include "clients/fusemountsmanagerproxy.h"
#include "clients/kiofusemountsmanagerproxy.h"
#include "mounting/mountswatcher.h"
#include "clients/networkmountsmanagerproxy.h"
#include "clients/networkplacesmanagerproxy.h"
#include "clients/networkresourcesmanagerproxy.h"
#include "clients/smbbrowserproxy.h"
#include "mounting/smbdircache.h"
#include "standardpaths.h"
#include "clients/storageplacesmanagerproxy.h"
#include "clients/vfsserviceinterface.h"
#include "vfssettings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QThread>
#include <QUrl>

namespace Marlin {

// Takes just the back pointer. initializeServices() has to run before initialize(): the first
// creates the watchers, the D-Bus interfaces and the manager proxies, and the second loads and
// connects those proxies while it builds the places tree.
VFSPrivate::VFSPrivate(VFS* q)
    : q(q)
{
}

// The proxies were built from weak pointers into serviceInterfaces, so clearing that list drops
// the strong references held here before the proxies go. Deleting a null pointer does nothing, so
// members that were not created need no test.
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

// Blocks on the session bus while the service is looked up and started. The interfaces and proxies
// are created even when the bus or the service is absent, because making an interface sends
// nothing; a missing service is logged and start-up goes on.
void VFSPrivate::initializeServices()
{
    // Has no parent, unlike the objects given q, so moving q to another thread does not take it
    // along; moveToThread() moves it by hand.
    smbDirCache = new SmbDirCache(nullptr);
    entryWatcher = new EntryWatcher(smbDirCache, q);
    // Must be set before the first createServiceInterface() call, which reads it as the bus name.
    serviceName = VFSServiceInterface::serviceName();

    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (daemon) {
        // Asking the bus which services it could start separates two failures: a bus that cannot
        // be reached and a service that is not installed each get their own message.
        const QDBusReply<QStringList> names =
            daemon->call(QDBus::Block, QStringLiteral("ListActivatableNames"));
        if (names.isValid() && names.value().contains(serviceName)) {
            // The D-Bus method takes a name and an unsigned flags word, hence 0u rather than a
            // signed 0. The call blocks, so the start request has been answered before the
            // interface below makes its own blocking call. The reply itself is not examined.
            daemon->call(QDBus::Block, QStringLiteral("StartServiceByName"), serviceName, 0u);
            // Owned through a raw pointer and kept out of serviceInterfaces, so releaseServices()
            // and moveToThread() handle it separately from the list.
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

    // Interface name and object path both come from one word: "SmbBrowser" gives
    // kavolinux.FileManager.SmbBrowser at /SmbBrowser. The word must therefore match the service's
    // spelling exactly. The FileSystem interface above lives at "/" and so does not go through
    // here.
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

    // Started last, when the cache, the entry watcher and the proxies are already in place.
    mountsWatcher = new MountsWatcher(q);
    mountsWatcher->start();
}

// The list holds the strong reference and the caller gets a weak one. An interface thus lives
// until serviceInterfaces is cleared, and users must lock the pointer and cope with null, as
// initialize() does. Append before returning: without the list's copy the object would die at the
// end of this function.
QWeakPointer<VFSServiceInterface> VFSPrivate::createServiceInterface(const QString& interface,
                                                                     const QString& path)
{
    // The interface does not introspect the object: making it sends nothing.
    QSharedPointer<VFSServiceInterface> shared(
        new VFSServiceInterface(serviceName, path, interface, QDBusConnection::sessionBus()));
    serviceInterfaces.append(shared);
    return shared.toWeakRef();
}

// Must be called from the thread the objects live in now, since Qt lets a QObject be pushed to
// another thread but not pulled from one.
void VFSPrivate::moveToThread(QThread* thread)
{
    // Takes q's child objects along; the objects handled below have no such link to q and would
    // stay behind.
    q->moveToThread(thread);
    if (smbDirCache)
        smbDirCache->moveToThread(thread);
    // Null when the service could not be started, and again after releaseServices().
    if (serviceInterface)
        serviceInterface->moveToThread(thread);
    // qAsConst keeps the loop from detaching, and so copying, the shared list.
    for (const QSharedPointer<VFSServiceInterface>& interface : qAsConst(serviceInterfaces))
        interface->moveToThread(thread);
    // Start-up made the settings object too; its file watcher needs an event
    // loop as well.
    VFSSettings* settings = VFS::settings();
    // Settings that belong to some other thread are left where they are, because they could not be
    // moved from here.
    if (settings->thread() == QThread::currentThread())
        settings->moveToThread(thread);
}

// Ends the D-Bus side while the proxies stay. Weak pointers handed out by createServiceInterface()
// lock to null from here on, unless a caller holds a strong one at that moment. Resetting
// serviceInterface makes a second call harmless and lets moveToThread() skip it.
void VFSPrivate::releaseServices()
{
    delete serviceInterface;
    serviceInterface = nullptr;
    serviceInterfaces.clear();
}

// Builds the tree in two steps: createPlace() makes an entry, addPlaceChild() hangs it under a
// parent. What exists at start-up is added with notify false; favourites, resources and network
// places that arrive later by signal pass true, so just those are announced as new.
void VFSPrivate::initialize()
{
    // A null local path marks places that stand for no folder of their own.
    const QString noLocalPath;
    rootEntry = placeBase.createPlace(QStringLiteral("_"), Entry::GenericPlaceType, noLocalPath);
    placesEntry = placeBase.createPlace(VFS::tr("Places"), Entry::GenericPlaceType, noLocalPath);
    computerEntry =
        placeBase.createPlace(VFS::tr("Computer"), Entry::ComputerPlaceType, noLocalPath);
    favoritesEntry =
        placeBase.createPlace(VFS::tr("Favorites"), Entry::FavoritesPlaceType, noLocalPath);
    // Gets a callback that creates the device places for a given path, where the neighbouring
    // places are made complete at once.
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

    // rootEntry is the default top for VFS::parent(), so what hangs below it decides how far a
    // climb goes: Home climbs to Computer and then to the root.
    addPlaceChild(favoritesEntry, rootEntry, false);
    addPlaceChild(computerEntry, rootEntry, false);
    for (const Entry& place :
         {homeEntry, desktopEntry, trashEntry, storageDevicesEntry, fileSystemEntry})
        addPlaceChild(place, computerEntry, false);

    if (favoritePlacesManager) {
        const FavoritePlaceList favorites = favoritePlacesManager->favoritePlaces();
        for (const FavoritePlace& favorite : favorites)
            _q_favoritePlaceAdded(favorite, false);
        // Passing q as the context ends the connection when q is destroyed and runs the lambda in
        // q's thread, including after moveToThread(). The other connections below rely on the
        // same.
        QObject::connect(favoritePlacesManager, &FavoritePlacesManagerProxy::favoritePlaceAdded, q,
                         [this](const FavoritePlace& place) { _q_favoritePlaceAdded(place, true); });
        QObject::connect(favoritePlacesManager, &FavoritePlacesManagerProxy::favoritePlaceRemoved,
                         q, [this](const FavoritePlace& place) { _q_favoritePlaceRemoved(place); });
    }

    // The strong reference keeps the interface alive while the signal is connected; it is null
    // once the interfaces have been released.
    if (const QSharedPointer<VFSServiceInterface> fileSystem = fileSystemInterface.toStrongRef()) {
        // The D-Bus signature means an array of structures holding two strings and an integer.
        // Both it and the slot text are matched as strings at run time, so a change to either has
        // to be made by hand, and the type needs its namespace.
        fileSystem->connectSignal(QStringLiteral("notifyWatchersSignal"), QStringLiteral("a(ssi)"),
                                  q, SLOT(_q_serviceNotifyWatchers(Marlin::EntryList)));
    }

    // These entries get a second parent here: Home is now under both Computer and Places. That is
    // why the parent lookup takes a top entry to choose the branch.
    for (const Entry& place : {favoritesEntry, homeEntry, desktopEntry, trashEntry,
                               fileSystemEntry, storageDevicesEntry})
        addPlaceChild(place, placesEntry, false);

    // Made before the network setting is looked at, so network resources are present even with the
    // network places switched off.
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

    // Comes last because entry() resolves the path against the places created above. The result is
    // an ordinary lookup, not a new child of the tree.
    documentsEntry = q->entry(StandardPaths::documentsDirPath());
}

// With the network disabled it returns before creating places or connecting signals, so the
// members set here keep their earlier values and no network manager updates the tree.
void VFSPrivate::initializeNetwork()
{
    if (!VFS::settings()->isNetworkEnabled())
        return;

    const QString noLocalPath;
    networkEntry = placeBase.createPlace(VFS::tr("Network"), Entry::NetworkPlaceType, noLocalPath);
    sambaNetworkEntry = placeBase.createPendingPlace(
        VFS::tr("Samba"), Entry::SambaNetworkPlaceType, q,
        [this](const QString& path) { _q_createSambaWorkgroups(path); });
    // This place and the three after it are created but not attached here; of the protocol places
    // just Samba goes under networkEntry below.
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

    // No list is read here. Workgroups are created by the callback given to sambaNetworkEntry, and
    // these signals carry later changes, the first three as pairs of added and removed items.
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

    // Same pattern as the favourites, plus an update signal for a place that changes without being
    // removed.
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

// Returns whether placeBase accepted the child. A refused child is not announced, so watchers hear
// of a creation just when the tree really changed.
bool VFSPrivate::addPlaceChild(const Entry& entry, const Entry& place, bool notify)
{
    const bool added = placeBase.addEntryToPlace(entry, place);
    if (added && notify)
        entryWatcher->notifyEntryCreated(entry);
    return added;
}

// Announces and returns what placeBase reports as added, not what was passed in: if it takes two
// of five entries, two notices go out. A caller that needs to know what is new should use the
// result.
EntryList VFSPrivate::addPlaceChildren(const EntryList& entries, const Entry& place, bool notify)
{
    const EntryList added = placeBase.addEntriesToPlace(entries, place);
    if (notify) {
        for (const Entry& entry : added)
            entryWatcher->notifyEntryCreated(entry);
    }
    return added;
}

// The place is destroyed before the notice goes out, so a watcher that looks at the tree in
// response no longer finds it. If nothing was destroyed, nothing is sent.
void VFSPrivate::removePlace(const Entry& entry)
{
    if (placeBase.destroyPlace(entry))
        entryWatcher->notifyEntryDeleted(entry);
}

} // namespace Marlin

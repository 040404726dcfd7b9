/*
 * Keeps a local copy of the service's device list in step with the service. The constructor
 * subscribes to the three change signals, and the list itself is fetched through the cache when a
 * caller asks for it. Each slot patches the cached list first and then passes the change on as a
 * local signal. Device details go around the cache, and mounting, unmounting and ejecting are
 * handed out as job objects.
 */
#include "clients/storageplacesmanagerproxy.h"

#include "clients/serviceproxy_p.h"
#include "mounting/storageplaceejectjob.h"
#include "mounting/storageplacemountjob.h"
#include "mounting/storageplaceunmountjob.h"

namespace Marlin {

class StoragePlacesManagerProxyPrivate
{
public:
    // Weak, so the proxy alone does not keep the interface alive; each use has to cope with it
    // being gone.
    QWeakPointer<VFSServiceInterface> interface;
    ProxyCache<StoragePlaceList> cache;
};

namespace {

// Replaces the first record of the device (records compare by udi) and
// returns the one replaced, or a default record.
StoragePlace replaceStoragePlace(StoragePlaceList& list, const StoragePlace& place)
{
    StoragePlace old;
    const int index = list.indexOf(place);
    // indexOf() gives -1 for a device that is not listed; the list then stays as it is, so an
    // update never adds a record.
    if (index >= 0) {
        old = list.at(index);
        list[index] = place;
    }
    return old;
}

} // namespace

StoragePlacesManagerProxy::StoragePlacesManagerProxy(QWeakPointer<VFSServiceInterface> interface,
                                                     QObject* parent)
    : QObject(parent)
    , d(new StoragePlacesManagerProxyPrivate)
{
    d->interface = interface;
    if (const QSharedPointer<VFSServiceInterface> strong = interface.toStrongRef()) {
        // One signature serves all three signals, since each carries a single StoragePlace. The
        // SLOT() texts must spell the parameter as the header does, namespace included, because Qt
        // matches them as text.
        const QString signature = dbusSignature<StoragePlace>();
        strong->connectSignal(QStringLiteral("storagePlaceUpdated"), signature, this,
                              SLOT(slotStoragePlaceUpdated(Marlin::StoragePlace)));
        strong->connectSignal(QStringLiteral("storagePlaceAdded"), signature, this,
                              SLOT(slotStoragePlaceAdded(Marlin::StoragePlace)));
        strong->connectSignal(QStringLiteral("storagePlaceRemoved"), signature, this,
                              SLOT(slotStoragePlaceRemoved(Marlin::StoragePlace)));
    }
}

StoragePlacesManagerProxy::~StoragePlacesManagerProxy()
{
    delete d;
}

StoragePlaceList StoragePlacesManagerProxy::availableStoragePlaces()
{
    return d->cache.get([this] {
        return callService<StoragePlaceList>(d->interface,
                                             QStringLiteral("availableStoragePlaces"));
    });
}

StorageDeviceInfo StoragePlacesManagerProxy::storageDeviceInfo(const StoragePlace& place)
{
    return callService<StorageDeviceInfo>(d->interface, QStringLiteral("storageDeviceInfo"),
                                          place);
}

StoragePlaceMountJob* StoragePlacesManagerProxy::createMountJob(const StoragePlace& place)
{
    // toStrongRef() gives null once the interface is gone, and the job is then built with that
    // null pointer.
    return new StoragePlaceMountJob(place, d->interface.toStrongRef(), nullptr);
}

StoragePlaceUnmountJob* StoragePlacesManagerProxy::createUnmountJob(const StoragePlace& place)
{
    return new StoragePlaceUnmountJob(place, d->interface.toStrongRef(), nullptr);
}

StoragePlaceEjectJob* StoragePlacesManagerProxy::createEjectJob(const StoragePlace& place)
{
    return new StoragePlaceEjectJob(place, d->interface.toStrongRef(), nullptr);
}

void StoragePlacesManagerProxy::slotStoragePlaceUpdated(Marlin::StoragePlace place)
{
    StoragePlace old;
    // The first function writes to old on this stack frame, so it may run only during this call.
    // The second captures nothing but its own copy of place and does not depend on the frame.
    d->cache.update([&](StoragePlaceList& list) { old = replaceStoragePlace(list, place); },
                    [place](StoragePlaceList& list) { replaceStoragePlace(list, place); });
    Q_EMIT storagePlaceUpdated(place, old);
}

void StoragePlacesManagerProxy::slotStoragePlaceAdded(Marlin::StoragePlace place)
{
    d->cache.update([place](StoragePlaceList& list) { list.append(place); });
    Q_EMIT storagePlaceAdded(place);
}

void StoragePlacesManagerProxy::slotStoragePlaceRemoved(Marlin::StoragePlace place)
{
    // Records compare by udi, so this drops each record of the device even when its other fields
    // differ from the signalled ones.
    d->cache.update([place](StoragePlaceList& list) { list.removeAll(place); });
    Q_EMIT storagePlaceRemoved(place);
}

} // namespace Marlin

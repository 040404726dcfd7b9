/*
 * Puts the file system service on the session bus and takes it off again. The constructor takes
 * the name, exports the root object through its adaptor, then makes, adapts and exports one
 * manager after another. Entry changes come in as a call to notifyWatchers() and leave as a signal
 * that the root adaptor relays. An unload has to wait while the storage manager still owes a
 * caller an answer.
 */
#include "vfsservice.h"

#include "archivemountsmanager.h"
#include "archivemountsmanageradaptor.h"
#include "favoriteplacesmanager.h"
#include "favoriteplacesmanageradaptor.h"
#include "fusemountsmanager.h"
#include "fusemountsmanageradaptor.h"
#include "kiofusemountsmanager.h"
#include "kiofusemountsmanageradaptor.h"
#include "networkmountsmanager.h"
#include "networkmountsmanageradaptor.h"
#include "networkplacesmanager.h"
#include "networkplacesmanageradaptor.h"
#include "networkresourcesmanager.h"
#include "networkresourcesmanageradaptor.h"
#include "smbbrowser.h"
#include "smbbrowseradaptor.h"
#include "storageplacesmanager.h"
#include "storageplacesmanageradaptor.h"
#include "vfsadaptor.h"

namespace Marlin {

namespace {

// Must equal the path exportManager builds for the storage manager, a slash and its name, or
// release() would leave that object on the bus.
const QString storagePlacesPath = QStringLiteral("/StoragePlacesManager");

} // namespace

VFSService::VFSService(QObject* parent)
    : Service(parent), m_connection(QDBusConnection::sessionBus())
{
    // The adaptor is a child of the service, which deletes it, so no pointer is kept.
    new VFSAdaptor(this);
    // Failures are not fatal: without the name the objects are simply not
    // found, and the idle timer ends the program.
    m_connection.registerService(serviceName());
    // Only adaptors are exported, so release(), a public slot of the service itself, is not
    // offered on the bus.
    m_connection.registerObject(QStringLiteral("/"), this, QDBusConnection::ExportAdaptors);

    // Each manager is made, given its adaptor and exported before the next
    // one is made: the favourite places manager builds this process's own
    // VFS object, which already finds "/" and "/StoragePlacesManager".
    const auto exportManager = [this](QObject* manager, const char* name) {
        m_connection.registerObject(QLatin1Char('/') + QLatin1String(name), manager,
                                    QDBusConnection::ExportAdaptors);
    };
    m_storagePlacesManager = new StoragePlacesManager(this);
    new StoragePlacesManagerAdaptor(m_storagePlacesManager, this);
    exportManager(m_storagePlacesManager, "StoragePlacesManager");

    m_favoritePlacesManager = new FavoritePlacesManager(this);
    new FavoritePlacesManagerAdaptor(m_favoritePlacesManager, this);
    exportManager(m_favoritePlacesManager, "FavoritePlacesManager");

    m_smbBrowser = new SmbBrowser(this);
    new SmbBrowserAdaptor(m_smbBrowser, this);
    exportManager(m_smbBrowser, "SmbBrowser");

    m_fuseMountsManager = new FuseMountsManager(this);
    new FuseMountsManagerAdaptor(m_fuseMountsManager, this);
    exportManager(m_fuseMountsManager, "FuseMountsManager");

    m_networkPlacesManager = new NetworkPlacesManager(this);
    new NetworkPlacesManagerAdaptor(m_networkPlacesManager, this);
    exportManager(m_networkPlacesManager, "NetworkPlacesManager");

    m_networkMountsManager = new NetworkMountsManager(this);
    new NetworkMountsManagerAdaptor(m_networkMountsManager, this);
    exportManager(m_networkMountsManager, "NetworkMountsManager");

    m_archiveMountsManager = new ArchiveMountsManager(this);
    new ArchiveMountsManagerAdaptor(m_archiveMountsManager, this);
    exportManager(m_archiveMountsManager, "ArchiveMountsManager");

    m_networkResourcesManager = new NetworkResourcesManager(this);
    new NetworkResourcesManagerAdaptor(m_networkResourcesManager, this);
    exportManager(m_networkResourcesManager, "NetworkResourcesManager");

    m_kioFuseMountsManager = new KioFuseMountsManager(this);
    new KioFuseMountsManagerAdaptor(m_kioFuseMountsManager, this);
    exportManager(m_kioFuseMountsManager, "KioFuseMountsManager");
}

VFSService::~VFSService()
{
    // The managers are children and die after this body, so the two objects and the name are
    // withdrawn while the managers still exist.
    release();
    m_connection = QDBusConnection(QString());
}

QString VFSService::serviceName()
{
    return QStringLiteral("kavolinux.marlin.vfs");
}

QStringList VFSService::supportedFileArchiveMimeTypes()
{
    return {QStringLiteral("application/zip")};
}

bool VFSService::isSupportedArchiveMimeType(const QString& mimeType)
{
    // The whole string must match: "application/zip" passes, "Application/Zip" does not.
    return supportedFileArchiveMimeTypes().contains(mimeType, Qt::CaseSensitive);
}

void VFSService::notifyWatchers(const EntryList& entryList)
{
    Q_EMIT notifyWatchersSignal(entryList);
}

void VFSService::release()
{
    // The objects go before the name, the reverse of the constructor. The destructor calls this
    // too, so it may run twice; withdrawing what is already gone changes nothing.
    m_connection.unregisterObject(storagePlacesPath);
    m_connection.unregisterObject(QStringLiteral("/"));
    m_connection.unregisterService(serviceName());
}

// The UnloadLocker in an adaptor's slot covers only the call itself, so delayed answers are
// checked here. Without a storage manager nothing can be pending and the unload may go ahead.
bool VFSService::unloadIsAllowed()
{
    // A mount, unmount or eject answers later: its caller gets the answer
    // rather than a vanished service.
    return !m_storagePlacesManager || !m_storagePlacesManager->hasPendingRequests();
}

} // namespace Marlin

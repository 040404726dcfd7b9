#pragma once

#include "entrylist.h"
#include "runtime/service.h"

#include <QDBusConnection>
#include <QStringList>

namespace Marlin {

class ArchiveMountsManager;
class FavoritePlacesManager;
class FuseMountsManager;
class KioFuseMountsManager;
class NetworkMountsManager;
class NetworkPlacesManager;
class NetworkResourcesManager;
class SmbBrowser;
class StoragePlacesManager;

// The root object of wren-vfs-service. It takes the bus name and exports
// itself at "/" and its nine managers at their paths before the event loop
// runs, so a client's first call is answered only when every object exists.
class VFSService : public Service
{
    Q_OBJECT
public:
    explicit VFSService(QObject* parent = nullptr);
    ~VFSService() override;

    static QString serviceName();

Q_SIGNALS:
    void notifyWatchersSignal(Marlin::EntryList entryList);

public Q_SLOTS:
    QStringList supportedFileArchiveMimeTypes();
    bool isSupportedArchiveMimeType(const QString& mimeType);
    // Tells every client, the caller included, that the entries changed.
    void notifyWatchers(const Marlin::EntryList& entryList);
    // Gives up "/StoragePlacesManager", "/" and the name; the other managers
    // leave the bus when they are destroyed.
    void release() override;

protected:
    bool unloadIsAllowed() override;

private:
    QDBusConnection m_connection;
    StoragePlacesManager* m_storagePlacesManager = nullptr;
    FavoritePlacesManager* m_favoritePlacesManager = nullptr;
    SmbBrowser* m_smbBrowser = nullptr;
    FuseMountsManager* m_fuseMountsManager = nullptr;
    NetworkPlacesManager* m_networkPlacesManager = nullptr;
    NetworkMountsManager* m_networkMountsManager = nullptr;
    ArchiveMountsManager* m_archiveMountsManager = nullptr;
    NetworkResourcesManager* m_networkResourcesManager = nullptr;
    KioFuseMountsManager* m_kioFuseMountsManager = nullptr;
};

} // namespace Marlin

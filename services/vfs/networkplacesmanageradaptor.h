/*
 * Declares the D-Bus face of the network places manager: three signals for changes, and slots to
 * add, remove, update and list places. Manager and service are plain pointers fixed at
 * construction.
 */
#pragma once

#include "networkplacev2.h"

#include <QDBusAbstractAdaptor>

namespace Marlin {

class NetworkPlacesManager;
class Service;

// The "kavolinux.FileManager.NetworkPlacesManager" interface.
class NetworkPlacesManagerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.NetworkPlacesManager")
public:
    NetworkPlacesManagerAdaptor(NetworkPlacesManager* manager, Service* service);

Q_SIGNALS:
    // The parameter types carry their namespace because moc records signatures as they are
    // written, and connections by name compare that text.
    void networkPlaceAdded(Marlin::NetworkPlaceV2 place);
    void networkPlaceRemoved(Marlin::NetworkPlaceV2 place);
    void networkPlaceUpdated(Marlin::NetworkPlaceV2 place);

public Q_SLOTS:
    bool addNetworkPlace(const Marlin::NetworkPlaceV2& place);
    void removeNetworkPlace(const Marlin::NetworkPlaceV2& place);
    void updateNetworkPlace(const Marlin::NetworkPlaceV2& place);
    Marlin::NetworkPlaceListV2 networkPlaces();

private:
    NetworkPlacesManager* const m_manager;
    Service* const m_service;
};

} // namespace Marlin

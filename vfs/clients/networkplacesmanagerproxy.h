#pragma once

#include "marlinvfs_export.h"
#include "networkplacev2.h"

#include <QObject>
#include <QWeakPointer>

namespace Marlin {

class NetworkPlacesManagerProxyPrivate;
class VFSServiceInterface;

// Client of the VFS service's user network places. The list is read once and
// then follows the service's signals.
class MARLINVFS_EXPORT NetworkPlacesManagerProxy : public QObject
{
    Q_OBJECT
public:
    NetworkPlacesManagerProxy(QWeakPointer<VFSServiceInterface> interface,
                              QObject* parent = nullptr);
    ~NetworkPlacesManagerProxy() override;

    // False when the service could not be asked or refused.
    bool addNetworkPlace(const NetworkPlaceV2& place);
    void removeNetworkPlace(const NetworkPlaceV2& place);
    void updateNetworkPlace(const NetworkPlaceV2& place);
    NetworkPlaceListV2 networkPlaces();
    // The id for a new place: one above the highest one known, at least the
    // first user id.
    int freeNetworkPlaceId();

Q_SIGNALS:
    void networkPlaceAdded(const Marlin::NetworkPlaceV2& place);
    void networkPlaceRemoved(const Marlin::NetworkPlaceV2& place);
    void networkPlaceUpdated(const Marlin::NetworkPlaceV2& place);

public Q_SLOTS:
    void slotNetworkPlaceAdded(const Marlin::NetworkPlaceV2& place);
    void slotNetworkPlaceRemoved(const Marlin::NetworkPlaceV2& place);
    void slotNetworkPlaceUpdated(const Marlin::NetworkPlaceV2& place);

private:
    NetworkPlacesManagerProxyPrivate* const d;
};

} // namespace Marlin

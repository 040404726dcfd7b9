/*
 * Declares the D-Bus face of the network resources manager: a slot that returns the list and two
 * signals for its changes.
 */
#pragma once

#include "networkresource.h"

#include <QDBusAbstractAdaptor>

namespace Marlin {

class NetworkResourcesManager;
class Service;

// The "kavolinux.FileManager.NetworkResourcesManager" interface.
class NetworkResourcesManagerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.NetworkResourcesManager")
public:
    NetworkResourcesManagerAdaptor(NetworkResourcesManager* manager, Service* service);

Q_SIGNALS:
    // Both signatures must equal those of the manager's signals, since automatic relaying pairs
    // signals by signature.
    void networkResourceAdded(Marlin::NetworkResource networkResource);
    void networkResourceRemoved(Marlin::NetworkResource networkResource);

public Q_SLOTS:
    Marlin::NetworkResourceList networkResources();

private:
    NetworkResourcesManager* const m_manager;
    Service* const m_service;
};

} // namespace Marlin

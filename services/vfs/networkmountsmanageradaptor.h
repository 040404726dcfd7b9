/*
 * Declares the D-Bus adaptor for the network mounts: slots to read and extend the map, and a
 * signal for additions.
 */
#pragma once

#include "stringmaps.h"

#include <QDBusAbstractAdaptor>

namespace Marlin {

class NetworkMountsManager;
class Service;

// The "kavolinux.FileManager.NetworkMountsManager" interface.
class NetworkMountsManagerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.NetworkMountsManager")
public:
    NetworkMountsManagerAdaptor(NetworkMountsManager* manager, Service* service);

Q_SIGNALS:
    // Must keep the manager's signature, by which the relay pairs the two signals.
    void mountAdded(const QString& url, const Marlin::Entry& entry);

public Q_SLOTS:
    Marlin::StringEntryMap mounts();
    void addMount(const QString& url, const Marlin::Entry& entry);

private:
    NetworkMountsManager* const m_manager;
    Service* const m_service;
};

} // namespace Marlin

#pragma once

#include <QDBusAbstractAdaptor>

namespace Marlin {

class NetworkMountsManager;
class Service;

// The interface of the NetworkMountsManager object.
class NetworkMountsManagerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.NetworkMountsManager")
public:
    NetworkMountsManagerAdaptor(NetworkMountsManager* manager, Service* service);
};

} // namespace Marlin

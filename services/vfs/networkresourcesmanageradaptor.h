#pragma once

#include <QDBusAbstractAdaptor>

namespace Marlin {

class NetworkResourcesManager;
class Service;

// The interface of the NetworkResourcesManager object.
class NetworkResourcesManagerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.NetworkResourcesManager")
public:
    NetworkResourcesManagerAdaptor(NetworkResourcesManager* manager, Service* service);
};

} // namespace Marlin

#pragma once

#include <QDBusAbstractAdaptor>

namespace Marlin {

class StoragePlacesManager;
class Service;

// The interface of the StoragePlacesManager object.
class StoragePlacesManagerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.StoragePlacesManager")
public:
    StoragePlacesManagerAdaptor(StoragePlacesManager* manager, Service* service);
};

} // namespace Marlin

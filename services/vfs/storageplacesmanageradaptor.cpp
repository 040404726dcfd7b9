#include "storageplacesmanageradaptor.h"

#include "storageplacesmanager.h"

namespace Marlin {

StoragePlacesManagerAdaptor::StoragePlacesManagerAdaptor(StoragePlacesManager* manager, Service* service)
    : QDBusAbstractAdaptor(manager)
{
    Q_UNUSED(service)
    setAutoRelaySignals(true);
}

} // namespace Marlin

#include "networkresourcesmanageradaptor.h"

#include "networkresourcesmanager.h"

namespace Marlin {

NetworkResourcesManagerAdaptor::NetworkResourcesManagerAdaptor(NetworkResourcesManager* manager, Service* service)
    : QDBusAbstractAdaptor(manager)
{
    Q_UNUSED(service)
    setAutoRelaySignals(true);
}

} // namespace Marlin

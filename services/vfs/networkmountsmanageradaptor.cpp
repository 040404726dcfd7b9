#include "networkmountsmanageradaptor.h"

#include "networkmountsmanager.h"

namespace Marlin {

NetworkMountsManagerAdaptor::NetworkMountsManagerAdaptor(NetworkMountsManager* manager, Service* service)
    : QDBusAbstractAdaptor(manager)
{
    Q_UNUSED(service)
    setAutoRelaySignals(true);
}

} // namespace Marlin

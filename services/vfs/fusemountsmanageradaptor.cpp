#include "fusemountsmanageradaptor.h"

#include "fusemountsmanager.h"

namespace Marlin {

FuseMountsManagerAdaptor::FuseMountsManagerAdaptor(FuseMountsManager* manager, Service* service)
    : QDBusAbstractAdaptor(manager)
{
    Q_UNUSED(service)
    setAutoRelaySignals(true);
}

} // namespace Marlin

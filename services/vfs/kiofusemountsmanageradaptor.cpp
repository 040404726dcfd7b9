#include "kiofusemountsmanageradaptor.h"

#include "kiofusemountsmanager.h"

namespace Marlin {

KioFuseMountsManagerAdaptor::KioFuseMountsManagerAdaptor(KioFuseMountsManager* manager, Service* service)
    : QDBusAbstractAdaptor(manager)
{
    Q_UNUSED(service)
    setAutoRelaySignals(true);
}

} // namespace Marlin

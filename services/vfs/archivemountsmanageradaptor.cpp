#include "archivemountsmanageradaptor.h"

#include "archivemountsmanager.h"

namespace Marlin {

ArchiveMountsManagerAdaptor::ArchiveMountsManagerAdaptor(ArchiveMountsManager* manager, Service* service)
    : QDBusAbstractAdaptor(manager)
{
    Q_UNUSED(service)
    setAutoRelaySignals(true);
}

} // namespace Marlin

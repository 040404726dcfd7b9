#include "fopsadaptor.h"

#include "fopsservice.h"
#include "unloadlocker_p.h"

namespace Marlin {

FOpsAdaptor::FOpsAdaptor(FOpsService* service) : QDBusAbstractAdaptor(service), m_service(service)
{
    setAutoRelaySignals(true);
}

qulonglong FOpsAdaptor::actualTrashSize()
{
    const UnloadLocker lock(m_service);
    return m_service->actualTrashSize();
}

int FOpsAdaptor::operationProgress(const QString& stamp)
{
    const UnloadLocker lock(m_service);
    return m_service->operationProgress(stamp);
}

} // namespace Marlin

#include "runtime/serviceadaptor.h"

#include "runtime/service.h"

namespace Marlin {

ServiceAdaptor::ServiceAdaptor(QObject* parent) : QDBusAbstractAdaptor(parent)
{
    setAutoRelaySignals(true);
    if (auto* service = qobject_cast<Service*>(parent))
        service->recallUnloader();
}

void ServiceAdaptor::capture()
{
    // The call's context is the parent's, so the service sees the caller.
    auto* service = qobject_cast<Service*>(parent());
    if (!service)
        return;
    service->lockUnloader();
    service->capture();
    service->unlockUnloader();
}

} // namespace Marlin

/*
 * Forwards the root object's D-Bus calls to VFSService, holding an UnloadLocker for the length of
 * each call.
 */
#include "vfsadaptor.h"

#include "runtime/unloadlocker_p.h"
#include "vfsservice.h"

namespace Marlin {

VFSAdaptor::VFSAdaptor(VFSService* service) : QDBusAbstractAdaptor(service), m_service(service)
{
    // Connects the service's notifyWatchersSignal to the adaptor's signal of the same signature,
    // which carries it onto the bus.
    setAutoRelaySignals(true);
}

QStringList VFSAdaptor::supportedFileArchiveMimeTypes()
{
    const UnloadLocker lock(m_service);
    return m_service->supportedFileArchiveMimeTypes();
}

bool VFSAdaptor::isSupportedArchiveMimeType(const QString& mimeType)
{
    const UnloadLocker lock(m_service);
    return m_service->isSupportedArchiveMimeType(mimeType);
}

void VFSAdaptor::notifyWatchers(const EntryList& entryList)
{
    const UnloadLocker lock(m_service);
    m_service->notifyWatchers(entryList);
}

} // namespace Marlin

/*
 * Forwards D-Bus calls to the OpenObject; the one-argument open calls the two-argument one with an
 * empty map and so takes its lock there, while canOpen hands on just the entry's path.
 */
#include "openadaptor.h"

#include "openobject.h"
#include "runtime/unloadlocker_p.h"

namespace Marlin {

OpenAdaptor::OpenAdaptor(OpenObject* object, Service* service)
    : QDBusAbstractAdaptor(object), m_object(object), m_service(service)
{
    setAutoRelaySignals(true);
}

void OpenAdaptor::open(const EntryList& entryList, const QVariantMap& data)
{
    const UnloadLocker lock(m_service);
    m_object->openEntries(entryList, data);
}

void OpenAdaptor::open(const EntryList& entryList)
{
    open(entryList, QVariantMap());
}

bool OpenAdaptor::canOpen(const Entry& entry)
{
    const UnloadLocker lock(m_service);
    return m_object->canOpen(entry.path());
}

} // namespace Marlin

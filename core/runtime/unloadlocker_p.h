#pragma once

#include "runtime/service.h"

namespace Marlin {

// Holds the service's unload lock for the life of one D-Bus method, also
// when the method ends by an exception, so the idle timer cannot end the
// program in the middle of a call.
class UnloadLocker
{
public:
    explicit UnloadLocker(Service* service) : m_service(service) { m_service->lockUnloader(); }
    ~UnloadLocker() { m_service->unlockUnloader(); }
    UnloadLocker(const UnloadLocker&) = delete;
    UnloadLocker& operator=(const UnloadLocker&) = delete;

private:
    Service* const m_service;
};

} // namespace Marlin

#pragma once

#include "marlincore_export.h"
#include "runtime/singletone.h"

#include <QString>
#include <QWeakPointer>

#include <memory>

class QDBusInterface;

namespace Marlin {

class ServiceInterfaceSingletonePrivate;

// Base of the client singletons of the session services: construction
// activates the service by name and captures it, so that it stays alive
// while this process is on the bus; the interfaces it hands out are dropped
// when the process quits.
class MARLINCORE_EXPORT ServiceInterfaceSingletone : public Singletone
{
public:
    explicit ServiceInterfaceSingletone(const QString& serviceName);
    ~ServiceInterfaceSingletone() override;

    QString serviceName() const;

    // An interface of the service's object; owned here, so callers hold it
    // only for the time of a call. Invalid when the service is missing.
    QWeakPointer<QDBusInterface> createInterface(const QString& path, const QString& interface);

    // The service was found and captured.
    bool isAvailable() const;

    void release() override;

private:
    std::unique_ptr<ServiceInterfaceSingletonePrivate> d;
};

} // namespace Marlin

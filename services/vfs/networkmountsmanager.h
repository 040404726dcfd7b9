#pragma once

#include <QDBusContext>
#include <QObject>

namespace Marlin {

// The registry of the network mounts made by the processes of the session,
// by mount key.
// Exported at "/NetworkMountsManager"; it has no D-Bus members yet, so every call
// gets the bus's unknown-method error.
class NetworkMountsManager : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    explicit NetworkMountsManager(QObject* parent);
    ~NetworkMountsManager() override;
};

} // namespace Marlin

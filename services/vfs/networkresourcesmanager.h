#pragma once

#include <QDBusContext>
#include <QObject>

namespace Marlin {

// The mounted network resources: CIFS shares, redirected remote-desktop
// folders and VORN resources.
// Exported at "/NetworkResourcesManager"; it has no D-Bus members yet, so every call
// gets the bus's unknown-method error.
class NetworkResourcesManager : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    explicit NetworkResourcesManager(QObject* parent);
    ~NetworkResourcesManager() override;
};

} // namespace Marlin

#pragma once

#include <QDBusContext>
#include <QObject>

namespace Marlin {

// The kio-fuse daemon that mounts WebDAV locations, and its mounts.
// Exported at "/KioFuseMountsManager"; it has no D-Bus members yet, so every call
// gets the bus's unknown-method error.
class KioFuseMountsManager : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    explicit KioFuseMountsManager(QObject* parent);
    ~KioFuseMountsManager() override;
};

} // namespace Marlin

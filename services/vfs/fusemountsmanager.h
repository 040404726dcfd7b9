#pragma once

#include <QDBusContext>
#include <QObject>

namespace Marlin {

// The registry of the FUSE mounts that the VFS library makes for FTP and SFTP
// locations.
// Exported at "/FuseMountsManager"; it has no D-Bus members yet, so every call
// gets the bus's unknown-method error.
class FuseMountsManager : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    explicit FuseMountsManager(QObject* parent);
    ~FuseMountsManager() override;
};

} // namespace Marlin

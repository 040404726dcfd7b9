#pragma once

#include "marlinvfs_export.h"

#include <QList>
#include <QMetaType>
#include <QString>

class QDBusArgument;
class QDebug;

namespace Marlin {

// A network resource mounted on this machine, as the VFS service finds it in
// the mount table.
class MARLINVFS_EXPORT NetworkResource
{
public:
    NetworkResource() = default;

    QString getDevice() const { return device; }
    QString getMountPoint() const { return mountPoint; }
    int getType() const { return type; }
    bool isValid() const { return !device.isEmpty() && !mountPoint.isEmpty(); }

    // All three fields count: a removal must find the very resource reported.
    bool operator==(const NetworkResource& other) const
    {
        return type == other.type && device == other.device && mountPoint == other.mountPoint;
    }
    bool operator!=(const NetworkResource& other) const { return !(*this == other); }

    void toDBusArgument(QDBusArgument& argument) const;
    void fromDBusArgument(const QDBusArgument& argument);

    // For a CIFS share "//host/share".
    QString device;
    QString mountPoint;
    // 0 CIFS share, 1 XRDP redirected drive, 2 VORN resource.
    int type = 0;
};

using NetworkResourceList = QList<NetworkResource>;

MARLINVFS_EXPORT QDBusArgument& operator<<(QDBusArgument& argument, const NetworkResource& resource);
MARLINVFS_EXPORT const QDBusArgument& operator>>(const QDBusArgument& argument,
                                                 NetworkResource& resource);
MARLINVFS_EXPORT QDebug operator<<(QDebug debug, const NetworkResource& resource);

} // namespace Marlin

Q_DECLARE_METATYPE(Marlin::NetworkResource)
Q_DECLARE_METATYPE(Marlin::NetworkResourceList)

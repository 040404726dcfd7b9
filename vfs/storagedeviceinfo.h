#pragma once

#include "marlinvfs_export.h"

#include <QMetaType>
#include <QString>

class QDBusArgument;

namespace Marlin {

// Details of one storage device, filled by the VFS service on request.
struct MARLINVFS_EXPORT StorageDeviceInfo
{
    QString product;
    // The MTP driver handle of a media player, as text.
    QString mtpHandle;
    QString bus;
    QString blockDevice;
    // The fields below are filled only for storage volumes.
    bool isVolume = false;
    QString mountPath;
    QString fsType;
    QString reserved;
    QString blockSizeText;
    QString label;
    QString uuid;
    quint64 size = 0;
    // size + 1 when the file system gives no information.
    quint64 freeBytes = 0;
    bool hasQuota = false;
    quint64 quotaHardLimit = 0;
    quint64 quotaSoftLimit = 0;
    // Local to the service; never sent over D-Bus.
    bool hasQuotaUsage = false;
    quint64 quotaUsage = 0;

    void toDBusArgument(QDBusArgument& argument) const;
    void fromDBusArgument(const QDBusArgument& argument);
};

MARLINVFS_EXPORT QDBusArgument& operator<<(QDBusArgument& argument, const StorageDeviceInfo& info);
MARLINVFS_EXPORT const QDBusArgument& operator>>(const QDBusArgument& argument,
                                                 StorageDeviceInfo& info);

} // namespace Marlin

Q_DECLARE_METATYPE(Marlin::StorageDeviceInfo)

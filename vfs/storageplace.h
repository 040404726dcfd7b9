#pragma once

#include "marlinvfs_export.h"

#include <QList>
#include <QMetaType>
#include <QString>

class QDBusArgument;

namespace Marlin {

// A storage device as the VFS service reports it. The service writes the
// fields directly; the udi is the record's identity.
class MARLINVFS_EXPORT StoragePlace
{
public:
    enum Type {
        UnknownStorage = 0,
        FloppyDrive = 1,
        CdromDrive = 2,
        UsbDisk = 3,
        HardDiskDrive = 4,
        SdMmc = 5,
        MemoryStick = 6,
        CompactFlash = 7,
        SmartMedia = 8,
        XdCard = 9,
        MtpPlayer = 10,
    };

    StoragePlace() = default;

    QString mountPoint() const { return m_mountPoint; }
    QString blockDevice() const { return m_blockDevice; }
    QString iconName() const { return m_iconName; }
    QString udi() const { return m_udi; }
    Type type() const { return m_type; }
    bool isEjectable() const { return m_ejectable; }
    bool isMounted() const { return m_mounted; }
    bool isMountable() const { return m_mountable; }

    // The device's place path below the Storage devices place. Builds the
    // VFS object on first use.
    QString name() const;
    // The label, or the stored name when there is none.
    QString labelName() const { return m_label.isEmpty() ? m_name : m_label; }

    bool isValid() const { return !m_udi.isEmpty(); }
    bool operator==(const StoragePlace& other) const { return m_udi == other.m_udi; }
    bool operator!=(const StoragePlace& other) const { return m_udi != other.m_udi; }
    bool operator<(const StoragePlace& other) const { return m_udi < other.m_udi; }

    void toDBusArgument(QDBusArgument& argument) const;
    void fromDBusArgument(const QDBusArgument& argument);

    QString m_mountPoint;
    // Local to the service; never sent over D-Bus.
    QString m_blockDevice;
    bool m_ejectable = false;
    bool m_mounted = false;
    bool m_mountable = true;
    // The last section of the place path.
    QString m_name;
    QString m_label;
    QString m_iconName;
    QString m_udi;
    Type m_type = UnknownStorage;
};

using StoragePlaceList = QList<StoragePlace>;

MARLINVFS_EXPORT QDBusArgument& operator<<(QDBusArgument& argument, const StoragePlace& place);
MARLINVFS_EXPORT const QDBusArgument& operator>>(const QDBusArgument& argument, StoragePlace& place);

} // namespace Marlin

Q_DECLARE_METATYPE(Marlin::StoragePlace)
Q_DECLARE_METATYPE(Marlin::StoragePlaceList)

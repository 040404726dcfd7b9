/*
 * Carries storage device records over D-Bus and builds a device's full place path from its stored
 * name.
 */
#include "storageplace.h"

#include "vfs.h"

#include "recordoperators_p.h"

#include <QDBusArgument>

namespace Marlin {

QString StoragePlace::name() const
{
    // With an entry path of /devices and the stored name disk1 this gives /devices/disk1.
    return VFS::ptr()->storageDevicesEntry().path() % QLatin1Char('/') % m_name;
}

void StoragePlace::toDBusArgument(QDBusArgument& argument) const
{
    // The three flags go in the order mounted, mountable, ejectable.
    argument.beginStructure();
    argument << m_mountPoint << m_mounted << m_mountable << m_ejectable << m_name << m_label
             << m_iconName << m_udi << qint32(m_type);
    argument.endStructure();
}

void StoragePlace::fromDBusArgument(const QDBusArgument& argument)
{
    // The enum is read through a qint32, the form in which it was written; m_blockDevice is left
    // untouched.
    qint32 type = 0;
    argument.beginStructure();
    argument >> m_mountPoint >> m_mounted >> m_mountable >> m_ejectable >> m_name >> m_label
        >> m_iconName >> m_udi >> type;
    argument.endStructure();
    m_type = Type(type);
}

MARLIN_RECORD_DBUS_OPERATORS(StoragePlace)

} // namespace Marlin

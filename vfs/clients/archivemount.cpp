/*
 * Marshals an archive mount to and from D-Bus as a structure; both operators must keep the same
 * field order, mount path before read-only flag.
 */
#include "clients/archivemount.h"

#include <QDBusArgument>

namespace Marlin {

QDBusArgument& operator<<(QDBusArgument& argument, const ArchiveMount& mount)
{
    argument.beginStructure();
    argument << mount.mountPath << mount.readOnly;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ArchiveMount& mount)
{
    argument.beginStructure();
    argument >> mount.mountPath >> mount.readOnly;
    argument.endStructure();
    return argument;
}

} // namespace Marlin

/*
 * Packs a mounted network resource into one D-Bus structure, unpacks it again and prints it for
 * debugging; the operators generated at the end only forward to the two member functions.
 */
#include "networkresource.h"

#include "recordoperators_p.h"

#include <QDBusArgument>
#include <QDebug>

namespace Marlin {

void NetworkResource::toDBusArgument(QDBusArgument& argument) const
{
    argument.beginStructure();
    argument << device << mountPoint << qint32(type);
    argument.endStructure();
}

void NetworkResource::fromDBusArgument(const QDBusArgument& argument)
{
    // A D-Bus integer has a fixed width, so the type crosses as a qint32 both ways.
    qint32 t = 0;
    argument.beginStructure();
    argument >> device >> mountPoint >> t;
    argument.endStructure();
    type = t;
}

QDebug operator<<(QDebug debug, const NetworkResource& resource)
{
    debug.nospace() << "Marlin::NetworkResource(" << resource.device << ", " << resource.mountPoint
                    << ", " << resource.type << ")";
    debug.space();
    return debug;
}

MARLIN_RECORD_DBUS_OPERATORS(NetworkResource)

} // namespace Marlin

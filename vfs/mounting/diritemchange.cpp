/*
 * Streams DirItemChange as a D-Bus structure: the name as a byte array, then the action as an
 * integer. Both operators must keep that field order.
 */
#include "mounting/diritemchange.h"

#include <QDBusArgument>

namespace Marlin {

QDBusArgument& operator<<(QDBusArgument& argument, const DirItemChange& change)
{
    argument.beginStructure();
    argument << change.name << change.action;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DirItemChange& change)
{
    argument.beginStructure();
    argument >> change.name >> change.action;
    argument.endStructure();
    return argument;
}

} // namespace Marlin

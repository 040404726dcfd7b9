/*
 * Turns kernel change records into DirItemChange values and carries them over D-Bus. The watcher
 * builds each change with fromEvent() and sends them in lists, which needs registerMetaTypes() to
 * have run first.
 */
#include "diritemchange.h"

#include "cifskernel.h"

#include <QDBusArgument>
#include <QDBusMetaType>

namespace Marlin {

int DirItemChange::toDirItemAction(int code)
{
    return code >= ItemAdded && code <= ItemRenamedTo ? code : ItemUnknown;
}

DirItemChange DirItemChange::fromEvent(const CifsNotifyEvent& event)
{
    DirItemChange change;
    // The bytes are copied, so the change outlives the record; a name without a NUL stops at 1028
    // bytes.
    change.name = QByteArray(event.name, int(qstrnlen(event.name, sizeof event.name)));
    change.action = toDirItemAction(event.action);
    return change;
}

void DirItemChange::registerMetaTypes()
{
    qRegisterMetaType<Marlin::DirItemChange>("Marlin::DirItemChange");
    qRegisterMetaType<QList<Marlin::DirItemChange>>("QList<Marlin::DirItemChange>");
    qDBusRegisterMetaType<Marlin::DirItemChange>();
    qDBusRegisterMetaType<QList<Marlin::DirItemChange>>();
}

QDBusArgument& operator<<(QDBusArgument& argument, const DirItemChange& change)
{
    argument.beginStructure();
    // Name before action gives (ayi); the reading operator must keep the same order.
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

/*
 * Carries process records and lists of them over D-Bus as structs of pid, name and command, and
 * registers both types at start-up.
 */
#include "runtime/processinfo.h"

#include "runtime/dbuslist_p.h"
#include "recordoperators_p.h"

#include <QDBusArgument>
#include <QDBusMetaType>

namespace Marlin {

void ProcessInfo::toDBusArgument(QDBusArgument& argument) const
{
    argument.beginStructure();
    argument << m_pid << m_name << m_command;
    argument.endStructure();
}

void ProcessInfo::fromDBusArgument(const QDBusArgument& argument)
{
    argument.beginStructure();
    // The read order must mirror the write order in toDBusArgument, since D-Bus fields have
    // positions, not names.
    argument >> m_pid >> m_name >> m_command;
    argument.endStructure();
}

void ProcessInfo::registerMetaTypes()
{
    qRegisterMetaType<ProcessInfo>("Marlin::ProcessInfo");
    qRegisterMetaType<ProcessInfoList>("Marlin::ProcessInfoList");
    // An array's signature is built from its element's, so the list depends on ProcessInfo being
    // registered too.
    qDBusRegisterMetaType<ProcessInfo>();
    qDBusRegisterMetaType<ProcessInfoList>();
}

MARLIN_RECORD_DBUS_OPERATORS(ProcessInfo)

QDBusArgument& operator<<(QDBusArgument& argument, const ProcessInfoList& list)
{
    return writeDBusList(argument, list);
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ProcessInfoList& list)
{
    return readDBusList(argument, list);
}

} // namespace Marlin

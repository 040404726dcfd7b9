/*
 * Converts process records and lists of them to and from their D-Bus form. The operators for one
 * record hand over to the member functions, and the list operators pass each element through
 * those. registerMetaTypes has to run before the types are used in D-Bus messages, since Qt looks
 * up the marshalling operators by type id.
 */
#include "processinfo.h"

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
    // The fields must come in the order toDBusArgument writes them, or the two ends disagree on
    // the structure.
    argument.beginStructure();
    argument >> m_pid >> m_name >> m_command;
    argument.endStructure();
}

void ProcessInfo::registerMetaTypes()
{
    qRegisterMetaType<ProcessInfo>("Marlin::ProcessInfo");
    qRegisterMetaType<ProcessInfoList>("Marlin::ProcessInfoList");
    qDBusRegisterMetaType<ProcessInfo>();
    qDBusRegisterMetaType<ProcessInfoList>();
}

QDBusArgument& operator<<(QDBusArgument& argument, const ProcessInfo& info)
{
    info.toDBusArgument(argument);
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ProcessInfo& info)
{
    info.fromDBusArgument(argument);
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const ProcessInfoList& list)
{
    // The element's type id gives an empty array its signature as well.
    argument.beginArray(qMetaTypeId<ProcessInfo>());
    for (const ProcessInfo& info : list)
        argument << info;
    argument.endArray();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ProcessInfoList& list)
{
    // Earlier content is replaced, not extended.
    list.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        ProcessInfo info;
        argument >> info;
        list.append(info);
    }
    argument.endArray();
    return argument;
}

} // namespace Marlin

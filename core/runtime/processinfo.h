/*
 * Holds one process's pid, name and command as a plain value that can be compared, stored in a
 * QVariant and sent over D-Bus.
 */
#pragma once

#include "marlincore_export.h"

#include <QList>
#include <QMetaType>
#include <QString>

// A forward declaration is enough here, because the class and the operators only take references;
// users of the header need not include QtDBus.
class QDBusArgument;

namespace Marlin {

// Describes one process; offered as a D-Bus data type (iss).
class MARLINCORE_EXPORT ProcessInfo
{
public:
    ProcessInfo() = default;
    ProcessInfo(int pid, const QString& name, const QString& command)
        : m_pid(pid), m_name(name), m_command(command)
    {
    }

    int pid() const { return m_pid; }
    void setPid(int pid) { m_pid = pid; }
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString command() const { return m_command; }
    void setCommand(const QString& command) { m_command = command; }

    // Compares all three fields, so two records with the same pid but different commands differ.
    bool operator==(const ProcessInfo& other) const
    {
        return m_pid == other.m_pid && m_name == other.m_name && m_command == other.m_command;
    }
    bool operator!=(const ProcessInfo& other) const { return !(*this == other); }

    void toDBusArgument(QDBusArgument& argument) const;
    void fromDBusArgument(const QDBusArgument& argument);

    // Registers ProcessInfo and ProcessInfoList with the meta-type system
    // and their D-Bus marshalling.
    static void registerMetaTypes();

private:
    // A default-constructed record has pid -1, which is no process's id, and empty strings.
    int m_pid = -1;
    QString m_name;
    QString m_command;
};

using ProcessInfoList = QList<ProcessInfo>;

MARLINCORE_EXPORT QDBusArgument& operator<<(QDBusArgument& argument, const ProcessInfo& info);
MARLINCORE_EXPORT const QDBusArgument& operator>>(const QDBusArgument& argument, ProcessInfo& info);
MARLINCORE_EXPORT QDBusArgument& operator<<(QDBusArgument& argument, const ProcessInfoList& list);
MARLINCORE_EXPORT const QDBusArgument& operator>>(const QDBusArgument& argument, ProcessInfoList& list);

} // namespace Marlin

// Must stand outside the namespace and after the full class, because the macro specialises a Qt
// template.
Q_DECLARE_METATYPE(Marlin::ProcessInfo)
Q_DECLARE_METATYPE(Marlin::ProcessInfoList)

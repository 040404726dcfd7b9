/*
 * Writes and reads the record as three strings, name, URL and local path, for both D-Bus and
 * QDataStream. Nothing in the data labels the fields, so writer and reader must keep the same
 * order.
 */
#include "networkplace.h"

#include "recordoperators_p.h"

#include <QDBusArgument>
#include <QDataStream>

namespace Marlin {

void NetworkPlace::toDBusArgument(QDBusArgument& argument) const
{
    argument.beginStructure();
    argument << m_name << m_url << m_localPath;
    argument.endStructure();
}

void NetworkPlace::fromDBusArgument(const QDBusArgument& argument)
{
    argument.beginStructure();
    argument >> m_name >> m_url >> m_localPath;
    argument.endStructure();
}

void NetworkPlace::toDataStream(QDataStream& stream) const
{
    stream << m_name << m_url << m_localPath;
}

void NetworkPlace::fromDataStream(QDataStream& stream)
{
    stream >> m_name >> m_url >> m_localPath;
}

MARLIN_RECORD_STREAM_OPERATORS(NetworkPlace)
MARLIN_RECORD_LIST_STREAM_READER(NetworkPlace)

} // namespace Marlin

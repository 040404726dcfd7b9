/*
 * Converts the record to and from two forms with the same field order: id, name, URL, local path,
 * flags. D-Bus carries the id and flags as 32-bit integers, while QDataStream carries them as
 * QVariants.
 */
#include "networkplacev2.h"

#include "placeflags_p.h"
#include "recordoperators_p.h"

#include <QDBusArgument>

namespace Marlin {

void NetworkPlaceV2::toDBusArgument(QDBusArgument& argument) const
{
    argument.beginStructure();
    argument << qint32(m_id) << m_name << m_url << m_localPath << quint32(m_flags);
    argument.endStructure();
}

void NetworkPlaceV2::fromDBusArgument(const QDBusArgument& argument)
{
    // Fixed-width locals match the types written above, since D-Bus reads by exact type.
    qint32 id = 0;
    quint32 flags = 0;
    argument.beginStructure();
    argument >> id >> m_name >> m_url >> m_localPath >> flags;
    argument.endStructure();
    m_id = id;
    m_flags = Flags(flags);
}

void NetworkPlaceV2::toDataStream(QDataStream& stream) const
{
    // Comes before the flags are streamed, as QVariant needs a custom type's stream operators
    // registered.
    ensurePlaceFlagsType<Flags>("Marlin::NetworkPlaceV2::Flags");
    stream << QVariant(m_id) << m_name << m_url << m_localPath << QVariant::fromValue(m_flags);
}

void NetworkPlaceV2::fromDataStream(QDataStream& stream)
{
    ensurePlaceFlagsType<Flags>("Marlin::NetworkPlaceV2::Flags");
    QVariant id;
    QVariant flags;
    readPlaceVariant(stream, id);
    stream >> m_name >> m_url >> m_localPath;
    readPlaceVariant(stream, flags);
    if (stream.status() != QDataStream::Ok) {
        // Whatever was read before the fault is not a record.
        *this = NetworkPlaceV2();
        return;
    }
    // toInt gives 0 when the variant holds nothing convertible to a number.
    m_id = id.toInt();
    m_flags = placeFlagsFromVariant<Flags>(flags);
}

MARLIN_RECORD_DBUS_OPERATORS(NetworkPlaceV2)
MARLIN_RECORD_STREAM_OPERATORS(NetworkPlaceV2)
MARLIN_RECORD_LIST_STREAM_READER(NetworkPlaceV2)

} // namespace Marlin

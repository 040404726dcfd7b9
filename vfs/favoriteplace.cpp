/*
 * Converts a favourite record to and from D-Bus and QDataStream. Both forms hold id, name, path
 * and flags in that order, and each reader must mirror its writer. On D-Bus the numbers are plain
 * 32-bit integers, while the stream wraps id and flags in variants.
 */
#include "favoriteplace.h"

#include "placeflags_p.h"
#include "recordoperators_p.h"

#include <QDBusArgument>

namespace Marlin {

void FavoritePlace::toDBusArgument(QDBusArgument& argument) const
{
    argument.beginStructure();
    argument << qint32(m_id) << m_name << m_path << quint32(m_flags);
    argument.endStructure();
}

void FavoritePlace::fromDBusArgument(const QDBusArgument& argument)
{
    // Fixed-width locals match the types the writer sends; the members are set from them
    // afterwards.
    qint32 id = 0;
    quint32 flags = 0;
    argument.beginStructure();
    argument >> id >> m_name >> m_path >> flags;
    argument.endStructure();
    m_id = id;
    m_flags = Flags(flags);
}

void FavoritePlace::toDataStream(QDataStream& stream) const
{
    ensurePlaceFlagsType<Flags>("Marlin::FavoritePlace::Flags");
    stream << QVariant(m_id) << m_name << m_path << QVariant::fromValue(m_flags);
}

void FavoritePlace::fromDataStream(QDataStream& stream)
{
    ensurePlaceFlagsType<Flags>("Marlin::FavoritePlace::Flags");
    QVariant id;
    QVariant flags;
    // The variants go into locals, so id and flags are converted only once the stream status is
    // known to be good.
    readPlaceVariant(stream, id);
    stream >> m_name >> m_path;
    readPlaceVariant(stream, flags);
    if (stream.status() != QDataStream::Ok) {
        // Whatever was read before the fault is not a record.
        *this = FavoritePlace();
        return;
    }
    m_id = id.toInt();
    m_flags = placeFlagsFromVariant<Flags>(flags);
}

MARLIN_RECORD_DBUS_OPERATORS(FavoritePlace)
MARLIN_RECORD_STREAM_OPERATORS(FavoritePlace)
MARLIN_RECORD_LIST_STREAM_READER(FavoritePlace)

} // namespace Marlin

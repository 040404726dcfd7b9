#include "favoriteplace.h"

#include "placeflags_p.h"

#include <QDBusArgument>

namespace Marlin {

static void ensureFlagsType()
{
    static const int id =
        registerPlaceFlags<FavoritePlace::Flags>("Marlin::FavoritePlace::Flags");
    Q_UNUSED(id);
}

void FavoritePlace::toDBusArgument(QDBusArgument& argument) const
{
    argument.beginStructure();
    argument << qint32(m_id) << m_name << m_path << quint32(m_flags);
    argument.endStructure();
}

void FavoritePlace::fromDBusArgument(const QDBusArgument& argument)
{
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
    ensureFlagsType();
    stream << QVariant(m_id) << m_name << m_path << QVariant::fromValue(m_flags);
}

void FavoritePlace::fromDataStream(QDataStream& stream)
{
    ensureFlagsType();
    QVariant id;
    QVariant flags;
    stream >> id >> m_name >> m_path >> flags;
    m_id = id.toInt();
    m_flags = placeFlagsFromVariant<Flags>(flags);
}

QDBusArgument& operator<<(QDBusArgument& argument, const FavoritePlace& place)
{
    place.toDBusArgument(argument);
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, FavoritePlace& place)
{
    place.fromDBusArgument(argument);
    return argument;
}

QDataStream& operator<<(QDataStream& stream, const FavoritePlace& place)
{
    place.toDataStream(stream);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, FavoritePlace& place)
{
    place.fromDataStream(stream);
    return stream;
}

} // namespace Marlin

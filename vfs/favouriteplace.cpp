#include "favouriteplace.h"

#include <QDBusArgument>
#include <QDataStream>

namespace Marlin {

void FavouritePlace::toDBusArgument(QDBusArgument& argument) const
{
    argument.beginStructure();
    argument << m_name << m_path;
    argument.endStructure();
}

void FavouritePlace::fromDBusArgument(const QDBusArgument& argument)
{
    argument.beginStructure();
    argument >> m_name >> m_path;
    argument.endStructure();
}

void FavouritePlace::toDataStream(QDataStream& stream) const
{
    stream << m_name << m_path;
}

void FavouritePlace::fromDataStream(QDataStream& stream)
{
    stream >> m_name >> m_path;
}

QDataStream& operator<<(QDataStream& stream, const FavouritePlace& place)
{
    place.toDataStream(stream);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, FavouritePlace& place)
{
    place.fromDataStream(stream);
    return stream;
}

} // namespace Marlin

/*
 * Converts a name and path record to and from D-Bus and QDataStream, always name first, so writer
 * and reader must change together.
 */
#include "favouriteplace.h"

#include "recordoperators_p.h"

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

// The operators are made by macros from the shared header; the class supplies the stream methods.
MARLIN_RECORD_STREAM_OPERATORS(FavouritePlace)
MARLIN_RECORD_LIST_STREAM_READER(FavouritePlace)

} // namespace Marlin

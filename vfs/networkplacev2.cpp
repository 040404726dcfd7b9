#include "networkplacev2.h"

#include "placeflags_p.h"

#include <QDBusArgument>

namespace Marlin {

static void ensureFlagsType()
{
    static const int id =
        registerPlaceFlags<NetworkPlaceV2::Flags>("Marlin::NetworkPlaceV2::Flags");
    Q_UNUSED(id);
}

void NetworkPlaceV2::toDBusArgument(QDBusArgument& argument) const
{
    argument.beginStructure();
    argument << qint32(m_id) << m_name << m_url << m_localPath << quint32(m_flags);
    argument.endStructure();
}

void NetworkPlaceV2::fromDBusArgument(const QDBusArgument& argument)
{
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
    ensureFlagsType();
    stream << QVariant(m_id) << m_name << m_url << m_localPath << QVariant::fromValue(m_flags);
}

void NetworkPlaceV2::fromDataStream(QDataStream& stream)
{
    ensureFlagsType();
    QVariant id;
    QVariant flags;
    stream >> id >> m_name >> m_url >> m_localPath >> flags;
    m_id = id.toInt();
    m_flags = placeFlagsFromVariant<Flags>(flags);
}

QDBusArgument& operator<<(QDBusArgument& argument, const NetworkPlaceV2& place)
{
    place.toDBusArgument(argument);
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, NetworkPlaceV2& place)
{
    place.fromDBusArgument(argument);
    return argument;
}

QDataStream& operator<<(QDataStream& stream, const NetworkPlaceV2& place)
{
    place.toDataStream(stream);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, NetworkPlaceV2& place)
{
    place.fromDataStream(stream);
    return stream;
}

} // namespace Marlin

#pragma once

#include "marlinvfs_export.h"

#include <QList>
#include <QMetaType>
#include <QString>

class QDBusArgument;
class QDataStream;

namespace Marlin {

// A user network place: a remote URL shown below the Network place. The
// fields are written directly by the VFS library and the service.
class MARLINVFS_EXPORT NetworkPlaceV2
{
public:
    enum Flag : quint32 {
        Hidden = 0x2,
    };
    Q_DECLARE_FLAGS(Flags, Flag)

    // Every reader assigns the id. A default record (an empty lookup result)
    // has id -1: it counts as a system place, so nothing offers to remove it.
    NetworkPlaceV2() = default;
    NetworkPlaceV2(int id, const QString& name, const QString& url, const QString& localPath)
        : m_id(id), m_name(name), m_url(url), m_localPath(localPath)
    {
    }

    int id() const { return m_id; }
    QString name() const { return m_name; }
    QString url() const { return m_url; }
    QString localPath() const { return m_localPath; }
    void setLocalPath(const QString& localPath) { m_localPath = localPath; }
    bool isSystem() const { return m_id <= 999; }
    bool isHidden() const { return m_flags.testFlag(Hidden); }
    bool isNull() const { return m_id < 0 || m_name.isEmpty(); }
    static int firstUserNetworkPlaceId() { return 1000; }

    bool operator==(const NetworkPlaceV2& other) const
    {
        return m_id == other.m_id && m_name == other.m_name;
    }
    bool operator!=(const NetworkPlaceV2& other) const { return !(*this == other); }

    void toDBusArgument(QDBusArgument& argument) const;
    void fromDBusArgument(const QDBusArgument& argument);
    void toDataStream(QDataStream& stream) const;
    void fromDataStream(QDataStream& stream);

    int m_id = -1;
    QString m_name;
    QString m_url;
    QString m_localPath;
    Flags m_flags;
};

using NetworkPlaceListV2 = QList<NetworkPlaceV2>;

MARLINVFS_EXPORT QDBusArgument& operator<<(QDBusArgument& argument, const NetworkPlaceV2& place);
MARLINVFS_EXPORT const QDBusArgument& operator>>(const QDBusArgument& argument, NetworkPlaceV2& place);
MARLINVFS_EXPORT QDataStream& operator<<(QDataStream& stream, const NetworkPlaceV2& place);
MARLINVFS_EXPORT QDataStream& operator>>(QDataStream& stream, NetworkPlaceV2& place);
// Reads element by element, reserving nothing for the count the stream claims.
MARLINVFS_EXPORT QDataStream& operator>>(QDataStream& stream, NetworkPlaceListV2& places);

} // namespace Marlin

Q_DECLARE_OPERATORS_FOR_FLAGS(Marlin::NetworkPlaceV2::Flags)
Q_DECLARE_METATYPE(Marlin::NetworkPlaceV2)
Q_DECLARE_METATYPE(Marlin::NetworkPlaceV2::Flags)
Q_DECLARE_METATYPE(Marlin::NetworkPlaceListV2)

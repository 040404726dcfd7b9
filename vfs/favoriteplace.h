#pragma once

#include "marlinvfs_export.h"

#include <QList>
#include <QMetaType>
#include <QString>

class QDBusArgument;
class QDataStream;

namespace Marlin {

// A favourite folder as the VFS service keeps it. The fields are written
// directly by the VFS library and the service.
class MARLINVFS_EXPORT FavoritePlace
{
public:
    enum Flag : quint32 {
        Hidden = 0x2,
    };
    Q_DECLARE_FLAGS(Flags, Flag)

    // Every reader assigns the id. A default record (an empty lookup result)
    // has id -1: it counts as a system place, so nothing offers to remove it.
    FavoritePlace() = default;
    FavoritePlace(int id, const QString& name, const QString& path)
        : m_id(id), m_name(name), m_path(path)
    {
    }

    int id() const { return m_id; }
    QString name() const { return m_name; }
    bool isSystem() const { return m_id <= 999; }
    bool isHidden() const { return m_flags.testFlag(Hidden); }
    static int firstUserFavoritePlaceId() { return 1000; }

    // Identity is the id and the folder; the display name does not count.
    bool operator==(const FavoritePlace& other) const
    {
        return m_id == other.m_id && m_path == other.m_path;
    }
    bool operator!=(const FavoritePlace& other) const { return !(*this == other); }
    bool operator<(const FavoritePlace& other) const { return m_id < other.m_id; }

    void toDBusArgument(QDBusArgument& argument) const;
    void fromDBusArgument(const QDBusArgument& argument);
    void toDataStream(QDataStream& stream) const;
    void fromDataStream(QDataStream& stream);

    int m_id = -1;
    QString m_name;
    QString m_path;
    Flags m_flags;
};

using FavoritePlaceList = QList<FavoritePlace>;

MARLINVFS_EXPORT QDBusArgument& operator<<(QDBusArgument& argument, const FavoritePlace& place);
MARLINVFS_EXPORT const QDBusArgument& operator>>(const QDBusArgument& argument, FavoritePlace& place);
MARLINVFS_EXPORT QDataStream& operator<<(QDataStream& stream, const FavoritePlace& place);
MARLINVFS_EXPORT QDataStream& operator>>(QDataStream& stream, FavoritePlace& place);
// Reads element by element, reserving nothing for the count the stream claims.
MARLINVFS_EXPORT QDataStream& operator>>(QDataStream& stream, FavoritePlaceList& places);

} // namespace Marlin

Q_DECLARE_OPERATORS_FOR_FLAGS(Marlin::FavoritePlace::Flags)
Q_DECLARE_METATYPE(Marlin::FavoritePlace)
Q_DECLARE_METATYPE(Marlin::FavoritePlace::Flags)
Q_DECLARE_METATYPE(Marlin::FavoritePlaceList)

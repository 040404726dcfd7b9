/*
 * Declares a record of a display name and a folder path, with its comparisons and its conversions
 * for D-Bus and QDataStream. The path alone identifies a record.
 */
#pragma once

#include "marlinvfs_export.h"

#include <QList>
#include <QMetaType>
#include <QString>

// Used only by reference below, so a declaration is enough here.
class QDBusArgument;
class QDataStream;

namespace Marlin {

// The favourite record of old settings, read only to migrate them.
class MARLINVFS_EXPORT FavouritePlace
{
public:
    FavouritePlace() = default;
    FavouritePlace(const QString& name, const QString& path) : m_name(name), m_path(path) {}

    QString name() const { return m_name; }

    // The name does not count: two records with different names and the same path are equal.
    bool operator==(const FavouritePlace& other) const { return m_path == other.m_path; }
    bool operator!=(const FavouritePlace& other) const { return !(*this == other); }
    // Compares the same field as equality, so two records are equal exactly when neither sorts
    // before the other.
    bool operator<(const FavouritePlace& other) const { return m_path < other.m_path; }

    void toDBusArgument(QDBusArgument& argument) const;
    void fromDBusArgument(const QDBusArgument& argument);
    void toDataStream(QDataStream& stream) const;
    void fromDataStream(QDataStream& stream);

    QString m_name;
    QString m_path;
};

using FavouritePlaceList = QList<FavouritePlace>;

MARLINVFS_EXPORT QDataStream& operator<<(QDataStream& stream, const FavouritePlace& place);
MARLINVFS_EXPORT QDataStream& operator>>(QDataStream& stream, FavouritePlace& place);
// Reads element by element, reserving nothing for the count the stream claims.
MARLINVFS_EXPORT QDataStream& operator>>(QDataStream& stream, FavouritePlaceList& places);

} // namespace Marlin

Q_DECLARE_METATYPE(Marlin::FavouritePlace)
Q_DECLARE_METATYPE(Marlin::FavouritePlaceList)

/*
 * Holds a network place as three strings and declares the stream operators for one record and for
 * a list. The name alone is the identity: isNull and both comparisons ignore the URL and the local
 * path.
 */
#pragma once

#include "marlinvfs_export.h"

#include <QList>
#include <QMetaType>
#include <QString>

class QDBusArgument;
class QDataStream;

namespace Marlin {

// The network place record of old settings, read only to migrate them.
class MARLINVFS_EXPORT NetworkPlace
{
public:
    NetworkPlace() = default;
    NetworkPlace(const QString& name, const QString& url, const QString& localPath)
        : m_name(name), m_url(url), m_localPath(localPath)
    {
    }

    QString name() const { return m_name; }
    QString url() const { return m_url; }
    QString localPath() const { return m_localPath; }
    void setLocalPath(const QString& localPath) { m_localPath = localPath; }
    // A record with a URL but an empty name still counts as null.
    bool isNull() const { return m_name.isEmpty(); }

    // Two records named "docs" with different URLs are equal, so comparing them does not reveal a
    // changed address or path.
    bool operator==(const NetworkPlace& other) const { return m_name == other.m_name; }
    bool operator!=(const NetworkPlace& other) const { return !(*this == other); }

    void toDBusArgument(QDBusArgument& argument) const;
    void fromDBusArgument(const QDBusArgument& argument);
    void toDataStream(QDataStream& stream) const;
    void fromDataStream(QDataStream& stream);

    QString m_name;
    QString m_url;
    QString m_localPath;
};

using NetworkPlaceList = QList<NetworkPlace>;

MARLINVFS_EXPORT QDataStream& operator<<(QDataStream& stream, const NetworkPlace& place);
MARLINVFS_EXPORT QDataStream& operator>>(QDataStream& stream, NetworkPlace& place);
// Reads element by element, reserving nothing for the count the stream claims.
MARLINVFS_EXPORT QDataStream& operator>>(QDataStream& stream, NetworkPlaceList& places);

} // namespace Marlin

// Must stand outside the namespace, as the macro specializes a Qt template.
Q_DECLARE_METATYPE(Marlin::NetworkPlace)
Q_DECLARE_METATYPE(Marlin::NetworkPlaceList)

#pragma once

#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>

namespace Marlin {

class SmbHost;

// One disk share of a host in the browser's tree. Held through shared
// pointers only; the link to the host is weak so that the tree has no cycle.
class SmbShare
{
public:
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString type() const { return m_type; }
    void setType(const QString& type) { m_type = type; }
    QString comment() const { return m_comment; }
    void setComment(const QString& comment) { m_comment = comment; }
    QString localPath() const { return m_localPath; }
    void setLocalPath(const QString& path) { m_localPath = path; }

    // Null once the host record is gone.
    QSharedPointer<SmbHost> host() const { return m_host.toStrongRef(); }
    void setHost(const QSharedPointer<SmbHost>& host) { m_host = host; }

private:
    QString m_name;
    QString m_type;
    QString m_comment;
    QString m_localPath;
    QWeakPointer<SmbHost> m_host;
};

using SmbShareMap = QMap<QString, QSharedPointer<SmbShare>>;

} // namespace Marlin

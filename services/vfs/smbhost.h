#pragma once

#include "smbrecordmerge_p.h"
#include "smbshare.h"

#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>

namespace Marlin {

class SmbWorkgroup;

// One host of a workgroup in the browser's tree, owning its shares.
class SmbHost
{
public:
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString ip() const { return m_ip; }
    void setIp(const QString& ip) { m_ip = ip; }
    QString comment() const { return m_comment; }
    void setComment(const QString& comment) { m_comment = comment; }
    bool isSharesLoaded() const { return m_sharesLoaded; }
    bool isOutdated() const { return m_outdated; }
    void setOutdated(bool outdated) { m_outdated = outdated; }

    // Null once the workgroup record is gone.
    QSharedPointer<SmbWorkgroup> workgroup() const { return m_workgroup.toStrongRef(); }
    void setWorkgroup(const QSharedPointer<SmbWorkgroup>& workgroup) { m_workgroup = workgroup; }

    SmbShareMap shares() const { return m_shares; }
    // A share listed again is always kept, and with it its local path.
    bool mergeShares(SmbShareMap fresh)
    {
        const bool changed = mergeSmbRecords(m_shares, std::move(fresh), [](const SmbShare& old, const SmbShare& now) {
            return old.name() == now.name();
        });
        m_sharesLoaded = true;
        return changed;
    }

    // Hosts are the same while their name and address are.
    static bool isSame(const SmbHost& a, const SmbHost& b) { return a.m_name == b.m_name && a.m_ip == b.m_ip; }

private:
    QString m_name;
    QString m_ip;
    QString m_comment;
    QWeakPointer<SmbWorkgroup> m_workgroup;
    bool m_sharesLoaded = false;
    SmbShareMap m_shares;
    bool m_outdated = false;
};

using SmbHostMap = QMap<QString, QSharedPointer<SmbHost>>;

} // namespace Marlin

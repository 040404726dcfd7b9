#pragma once

#include "smbhost.h"
#include "smbrecordmerge_p.h"

#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

namespace Marlin {

// One workgroup in the browser's tree, owning its hosts and its master
// browser (a record of its own, not necessarily one of the hosts).
class SmbWorkgroup
{
public:
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    bool isHostsLoaded() const { return m_hostsLoaded; }
    bool isOutdated() const { return m_outdated; }
    void setOutdated(bool outdated) { m_outdated = outdated; }
    QSharedPointer<SmbHost> masterBrowser() const { return m_masterBrowser; }
    void setMasterBrowser(const QSharedPointer<SmbHost>& host) { m_masterBrowser = host; }

    QStringList hostNames() const { return m_hosts.keys(); }
    SmbHostMap hosts() const { return m_hosts; }
    void addHost(const QString& name, const QSharedPointer<SmbHost>& host)
    {
        m_hosts.insert(name, host);
        m_hostsLoaded = true;
    }
    int removeHost(const QString& name) { return m_hosts.remove(name); }
    bool mergeHosts(SmbHostMap fresh)
    {
        const bool changed = mergeSmbRecords(m_hosts, std::move(fresh), &SmbHost::isSame);
        m_hostsLoaded = true;
        return changed;
    }

    // Workgroups are the same while their name and their master browser's
    // name and address are; one with a master browser is never the same as
    // one without.
    static bool isSame(const SmbWorkgroup& a, const SmbWorkgroup& b)
    {
        if (a.m_name != b.m_name)
            return false;
        if (a.m_masterBrowser.isNull() || b.m_masterBrowser.isNull())
            return a.m_masterBrowser.isNull() && b.m_masterBrowser.isNull();
        return SmbHost::isSame(*a.m_masterBrowser, *b.m_masterBrowser);
    }

private:
    QString m_name;
    bool m_hostsLoaded = false;
    SmbHostMap m_hosts;
    QSharedPointer<SmbHost> m_masterBrowser;
    bool m_outdated = false;
};

using SmbWorkgroupMap = QMap<QString, QSharedPointer<SmbWorkgroup>>;

// The browser's own table follows the same merge.
inline bool mergeSmbWorkgroups(SmbWorkgroupMap& stored, SmbWorkgroupMap fresh)
{
    return mergeSmbRecords(stored, std::move(fresh), &SmbWorkgroup::isSame);
}

} // namespace Marlin

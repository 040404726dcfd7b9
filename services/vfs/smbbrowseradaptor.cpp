/*
 * Passes each D-Bus call straight on to the SmbBrowser the adaptor is attached to, holding an
 * UnloadLocker on the service for as long as the call runs. No call is checked or changed on the
 * way. Signals travel the other way without any code here, through Qt's relaying.
 */
#include "smbbrowseradaptor.h"

#include "smbbrowser.h"
#include "runtime/unloadlocker_p.h"

namespace Marlin {

SmbBrowserAdaptor::SmbBrowserAdaptor(SmbBrowser* manager, Service* service)
    : QDBusAbstractAdaptor(manager), m_manager(manager), m_service(service)
{
    // Qt connects the parent's signals to the adaptor's signals of the same name and parameters,
    // so nothing is emitted by hand.
    setAutoRelaySignals(true);
}

void SmbBrowserAdaptor::rescan()
{
    // The lock needs a name: an unnamed temporary would be gone before the manager runs. It covers
    // the call only, not the scan whose outcome comes as signals.
    const UnloadLocker lock(m_service);
    m_manager->rescan();
}

void SmbBrowserAdaptor::rescanWorkgroup(const QString& workgroup)
{
    const UnloadLocker lock(m_service);
    m_manager->rescanWorkgroup(workgroup);
}

void SmbBrowserAdaptor::rescanHost(const QString& host, const QString& workgroup, const QString& user)
{
    const UnloadLocker lock(m_service);
    m_manager->rescanHost(host, workgroup, user);
}

QStringList SmbBrowserAdaptor::workgroups()
{
    const UnloadLocker lock(m_service);
    return m_manager->workgroups();
}

QStringList SmbBrowserAdaptor::hosts(const QString& workgroup)
{
    const UnloadLocker lock(m_service);
    return m_manager->hosts(workgroup);
}

StringMap SmbBrowserAdaptor::shares(const QString& host, const QString& workgroup)
{
    const UnloadLocker lock(m_service);
    return m_manager->shares(host, workgroup);
}

QString SmbBrowserAdaptor::smbNetworkLocalPath()
{
    const UnloadLocker lock(m_service);
    return m_manager->smbNetworkLocalPath();
}

QString SmbBrowserAdaptor::shareLocalPath(const QString& share, const QString& host, const QString& workgroup,
                                          const QString& hostForKerberos)
{
    const UnloadLocker lock(m_service);
    return m_manager->shareLocalPath(share, host, workgroup, hostForKerberos);
}

QString SmbBrowserAdaptor::hostIp(const QString& host, const QString& workgroup)
{
    const UnloadLocker lock(m_service);
    return m_manager->hostIp(host, workgroup);
}

} // namespace Marlin

/*
 * Refreshes a Samba entry with one of four requests, chosen by the kind of entry: network,
 * workgroup, server or share. Servers and shares first pass a login check, whose error becomes the
 * job's own. Each request follows the same order: connect the end signals, call startWaiting, then
 * send. endWaiting and the timeout share m_ending, so that the first of them decides the result.
 */
#include "mounting/updatesmbentryjob.h"

#include "mounting/checksmbauthjob.h"
#include "clients/smbbrowserproxy.h"
#include "vfs.h"

#include <QTimer>

namespace Marlin {

UpdateSmbEntryJob::UpdateSmbEntryJob(QSharedPointer<Authenticator> authenticator, const Entry& smbEntry,
                                     QObject* parent)
    : Job(parent), m_entry(smbEntry), m_authenticator(authenticator)
{
}

Entry UpdateSmbEntryJob::smbEntry() const
{
    return m_entry;
}

void UpdateSmbEntryJob::setWaitLimit(int msec)
{
    m_waitLimit = msec;
}

void UpdateSmbEntryJob::startWaiting()
{
    // A rescan the service ignores sends nothing: without a limit the job
    // would never end.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // False here means no end signal has come yet; once one has, a late timeout reports
        // nothing.
        if (!m_ending)
            finishedWithError(3, tr("Connection failed"));
        m_ending = true;
    });
    m_timer->start(m_waitLimit);
}

void UpdateSmbEntryJob::endWaiting()
{
    // The connections stay in place after the first end signal, so later ones land here and are
    // dropped.
    if (m_ending)
        return;
    m_ending = true;
    if (m_timer)
        m_timer->stop();
    finishedOkLater();
}

void UpdateSmbEntryJob::start()
{
    VFS* vfs = VFS::ptr();
    SmbBrowserProxy* proxy = vfs->smbBrowser();
    if (m_entry.isSambaNetworkPlace()) {
        // Both signals end the job as a success, because an unchanged list is up to date too.
        connect(proxy, &SmbBrowserProxy::workgroupsNotChanged, this, &UpdateSmbEntryJob::updateWorkgroupsFinished);
        connect(proxy, &SmbBrowserProxy::workgroupsChanged, this, &UpdateSmbEntryJob::updateWorkgroupsFinished);
        startWaiting();
        proxy->rescan();
    } else if (m_entry.isSambaWorkgroupPlace()) {
        const QString workgroup = vfs->smbWorkgroup(m_entry);
        // The proxy reports on whichever workgroup was scanned, so a signal that names another one
        // must not end this job.
        const auto own = [this, workgroup](const QString& name) {
            if (name == workgroup)
                updateWorkgroupFinished();
        };
        connect(proxy, &SmbBrowserProxy::workgroupUpdated, this, own);
        connect(proxy, &SmbBrowserProxy::workgroupNotUpdated, this, own);
        startWaiting();
        proxy->rescanWorkgroup(workgroup);
    } else if (m_entry.isSambaServerPlace()) {
        const QString host = vfs->smbHost(m_entry);
        const QString workgroup = vfs->smbWorkgroup(m_entry);
        // The share name is left empty because the login is checked for the host; the share branch
        // below passes a name.
        auto* check = new CheckSmbAuthJob(m_authenticator, QString(), host, workgroup, this);
        check->setHostIp(proxy->hostIp(host, workgroup));
        // The values are captured by copy since start() has returned by the time the check
        // finishes.
        connect(check, &Job::finished, this, [this, check, host, workgroup, proxy](Job*) {
            if (check->error() != 0) {
                finishedWithError(check->error(), check->errorString());
                return;
            }
            const auto own = [this, host, workgroup](const QString& h, const QString& w) {
                if (h == host && w == workgroup)
                    updateHostFinished();
            };
            connect(proxy, &SmbBrowserProxy::hostUpdated, this,
                    [own](const QString& h, const QString& w, const StringMap&, const StringMap&) { own(h, w); });
            connect(proxy, &SmbBrowserProxy::hostNotUpdated, this, own);
            // The limit starts after the login check, so time spent on the login does not count
            // against it.
            startWaiting();
            proxy->rescanHost(host, workgroup, check->user());
        });
        check->start();
    } else if (m_entry.isSambaSharePlace()) {
        // A share that has a local path needs neither a login check nor a request.
        if (!m_entry.localPath().isEmpty()) {
            finishedOk();
            return;
        }
        auto* check = new CheckSmbAuthJob(m_authenticator, m_entry.lastPathSection(), vfs->smbHost(m_entry),
                                          vfs->smbWorkgroup(m_entry), this);
        connect(check, &Job::finished, this, &UpdateSmbEntryJob::checkJobFinished);
        check->start();
    } else {
        finishedWithError(1, tr("Not a samba entry"));
    }
}

void UpdateSmbEntryJob::checkJobFinished(Job* job)
{
    // The unchecked cast holds because start() connects this slot to a CheckSmbAuthJob.
    auto* check = static_cast<CheckSmbAuthJob*>(job);
    if (check->error() != 0) {
        finishedWithError(check->error(), check->errorString());
        return;
    }
    VFS* vfs = VFS::ptr();
    const QString share = check->share();
    const QString host = check->host();
    const QString workgroup = check->workgroup();
    // All three names must match: an update for share "docs" on host A must not end a job for
    // "docs" on host B.
    connect(vfs, &VFS::smbShareUpdated, this, [this, vfs, share, host, workgroup](const Entry& entry) {
        if (entry.lastPathSection() == share && vfs->smbHost(entry) == host
            && vfs->smbWorkgroup(entry) == workgroup)
            endWaiting();
    });
    startWaiting();
    vfs->smbBrowser()->shareLocalPath(share, host, workgroup, check->hostForKerberos());
}

void UpdateSmbEntryJob::updateWorkgroupsFinished()
{
    endWaiting();
}

void UpdateSmbEntryJob::updateWorkgroupFinished()
{
    endWaiting();
}

void UpdateSmbEntryJob::updateHostFinished()
{
    endWaiting();
}

} // namespace Marlin

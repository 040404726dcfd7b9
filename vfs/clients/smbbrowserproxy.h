#pragma once

#include "marlinvfs_export.h"
#include "stringmaps.h"

#include <QObject>
#include <QStringList>
#include <QWeakPointer>

namespace Marlin {

class SmbBrowserProxyPrivate;
class VFSServiceInterface;

// Client of the VFS service's SMB browser. Keeps the network as a tree of
// workgroups, their hosts and the hosts' shares, each level fetched on first
// use; rescans are started without waiting, and when one ends the rescanned
// level is fetched again and the difference is signalled.
class MARLINVFS_EXPORT SmbBrowserProxy : public QObject
{
    Q_OBJECT
public:
    SmbBrowserProxy(QWeakPointer<VFSServiceInterface> interface, QObject* parent = nullptr);
    ~SmbBrowserProxy() override;

Q_SIGNALS:
    void workgroupsChanged(QStringList addedWorkgroups, QStringList removedWorkgroups);
    void workgroupsNotChanged();
    void workgroupUpdated(QString workgroup, QStringList addedHosts, QStringList removedHosts);
    void workgroupNotUpdated(QString workgroup);
    // The maps hold share names and local paths.
    void hostUpdated(QString host, QString workgroup, Marlin::StringMap addedShares,
                     Marlin::StringMap removedShares);
    void hostNotUpdated(QString host, QString workgroup);
    void shareUpdated(QString share, QString host, QString workgroup, QString localPath);

public Q_SLOTS:
    void rescan();
    void rescanWorkgroup(QString workgroup);
    void rescanHost(QString host, QString workgroup, QString user);

    // Names in ascending order. hosts() and shares() answer nothing for a
    // workgroup or host that the level above did not bring in.
    QStringList workgroups();
    QStringList hosts(QString workgroup);
    // Share name to local path (empty until the service made one).
    Marlin::StringMap shares(QString host, QString workgroup);

    // Not cached: each asks the service.
    QString smbNetworkLocalPath();
    QString shareLocalPath(QString share, QString host, QString workgroup, QString hostForKerberos);
    QString hostIp(QString host, QString workgroup);

    void slotRescanFinished(bool changed);
    void slotRescanWorkgroupFinished(QString workgroup, bool changed);
    void slotRescanHostFinished(QString host, QString workgroup, bool changed);
    void slotSharedUpdated(QString share, QString host, QString workgroup, QString localPath);
    void slotWorkgroupAdded(QString workgroup);
    void slotWorkgroupRemoved(QString workgroup);
    void slotHostAdded(QString workgroup, QString host);
    void slotHostRemoved(QString workgroup, QString host);

private:
    SmbBrowserProxyPrivate* const d;
};

} // namespace Marlin

/*
 * Gives the SmbBrowser its face on the session's D-Bus: the public slots are the methods callers
 * can invoke, and the signals are copies of the browser's own, relayed by Qt. The adaptor keeps no
 * state of the tree, only pointers to the browser and the service.
 */
#pragma once

#include "stringmaps.h"

#include <QDBusAbstractAdaptor>
#include <QStringList>

namespace Marlin {

class SmbBrowser;
class Service;

// The "kavolinux.FileManager.SmbBrowser" interface. No method answers with
// an error: what is not stored gives an empty answer.
class SmbBrowserAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.SmbBrowser")
public:
    // The manager also becomes the QObject parent, which deletes the adaptor with it.
    SmbBrowserAdaptor(SmbBrowser* manager, Service* service);

Q_SIGNALS:
    // These must match the signals of SmbBrowser in name and parameters, or the relay does not
    // connect them.
    void rescanFinished(bool changed);
    void rescanWorkgroupFinished(const QString& workgroup, bool changed);
    void rescanHostFinished(const QString& host, const QString& workgroup, bool changed);
    void shareUpdated(const QString& share, const QString& host, const QString& workgroup,
                      const QString& localPath);
    void workgroupAdded(const QString& workgroup);
    void workgroupRemoved(const QString& workgroup);
    void hostAdded(const QString& workgroup, const QString& host);
    void hostRemoved(const QString& workgroup, const QString& host);

public Q_SLOTS:
    void rescan();
    void rescanWorkgroup(const QString& workgroup);
    void rescanHost(const QString& host, const QString& workgroup, const QString& user);
    QStringList workgroups();
    QStringList hosts(const QString& workgroup);
    // The namespace is spelled out because moc keeps type names as written, and QtDBus looks the
    // type up by that name.
    Marlin::StringMap shares(const QString& host, const QString& workgroup);
    QString smbNetworkLocalPath();
    QString shareLocalPath(const QString& share, const QString& host, const QString& workgroup,
                           const QString& hostForKerberos);
    QString hostIp(const QString& host, const QString& workgroup);

private:
    SmbBrowser* const m_manager;
    Service* const m_service;
};

} // namespace Marlin

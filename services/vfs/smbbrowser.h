#pragma once

#include "smbworkgroup.h"
#include "stringmaps.h"

#include <QList>
#include <QObject>
#include <QProcess>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>

namespace Marlin {

// The SMB network tree of the session: workgroups, hosts and shares, learnt
// by running the Samba tools or the WS-Discovery scanner, one process at a
// time.
// Exported at "/SmbBrowser". The whole network is mounted through one
// smbnetfs process, so every share has a folder of its own.
class SmbBrowser : public QObject
{
    Q_OBJECT
public:
    enum ScanKind { NoScan, NetBiosScan, ServerListScan, ShareListScan, SmbtreeScan, WsDiscoveryScan };

    explicit SmbBrowser(QObject* parent);
    ~SmbBrowser() override;

    // A full scan of the network; its outcome comes as signals.
    void rescan();
    // The hosts of one stored workgroup.
    void rescanWorkgroup(const QString& workgroup);
    // The disk shares of one stored host, logged in with the user's stored
    // login when a user is given.
    void rescanHost(const QString& host, const QString& workgroup, const QString& user);

    // The stored names, ascending; a level never loaded is scanned first.
    QStringList workgroups();
    QStringList hosts(const QString& workgroup);
    // Share name to local path (empty until shareLocalPath gave one).
    StringMap shares(const QString& host, const QString& workgroup);
    // The smbnetfs mount point once smbnetfs is mounted there; empty when it
    // could not be mounted.
    QString smbNetworkLocalPath();
    // The share's folder below the smbnetfs mount, made on first request;
    // empty when the share is not stored or smbnetfs is not mounted.
    QString shareLocalPath(const QString& share, const QString& host, const QString& workgroup,
                           const QString& hostForKerberos);
    QString hostIp(const QString& host, const QString& workgroup);

    static QString smbnetfsMountPoint();
    bool isSmbnetfsMounted() const;
    // How long a start of smbnetfs may take to mount before it is killed;
    // 30 s unless changed.
    void setMountWaitLimit(int msec);
    // A name that is exactly one path component: not empty, no "/" or NUL,
    // not "." or "..".
    static bool isPathComponent(const QString& name);

    // Merges a fresh table into the stored one and marks the tree scanned.
    bool mergeWorkgroups(SmbWorkgroupMap fresh);

    SmbWorkgroupMap storedWorkgroups() const { return m_workgroups; }
    bool isScanned() const { return m_scanned; }
    ScanKind scanKind() const { return m_scanKind; }
    // Where the scanner was looked for: the environment's
    // MARLIN_WREN_WSDISCOVERY_PATH when set, else the installed platform's.
    static QString wsDiscoveryLocation();

Q_SIGNALS:
    void rescanFinished(bool changed);
    void rescanWorkgroupFinished(const QString& workgroup, bool changed);
    void rescanHostFinished(const QString& host, const QString& workgroup, bool changed);
    void workgroupAdded(const QString& workgroup);
    void workgroupRemoved(const QString& workgroup);
    void hostAdded(const QString& workgroup, const QString& host);
    void hostRemoved(const QString& workgroup, const QString& host);
    void shareUpdated(const QString& share, const QString& host, const QString& workgroup,
                      const QString& localPath);

private Q_SLOTS:
    void slotProcessStdOutReadyRead();
    void slotProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);

public Q_SLOTS:
    void mountSmbnetfs();
    void umountSmbnetfs();

private:
    enum class Mode { NetBios, Smbtree, WsDiscovery };
    static Mode mode();
    void startProcess(const QString& program, const QStringList& arguments, ScanKind kind,
                      const char* input);
    void stopProcess();
    void startNetBios();
    void startSmbtree();
    void startWsDiscovery();
    void startServerList();
    void endRunningScan();
    bool holdDuringLoginLookup(std::function<void()> call);
    void releaseHeldCalls();
    bool lookUpLogin(const QString& host, const QString& workgroup, const QString& user, QString* login,
                     QString* password);
    void endScan(ScanKind kind, const QByteArray& output);
    void finishNetBios(const QByteArray& output);
    void finishSmbtree(const QByteArray& output);
    void finishWsDiscovery(const QByteArray& output);
    void finishServerList(const QByteArray& output, const QByteArray& errors);
    void finishShareList(const QByteArray& output);
    void readWsDiscoveryLines(const QStringList& lines);
    void sendWorkgroupOrFullEnd(bool changed);

    SmbWorkgroupMap m_workgroups;
    bool m_scanned = false;
    QProcess* m_process;
    ScanKind m_scanKind = NoScan;
    QSharedPointer<SmbWorkgroup> m_currentWorkgroup;
    QSharedPointer<SmbHost> m_currentHost;
    int m_mountWaitLimit;
    // Where this browser's smbnetfs mounted: the one mount it undoes at its
    // end, at the path it had then.
    QString m_smbnetfsMounted;
    QString m_wsDiscoveryProgram;
    QString m_wsDiscoveryBuffer;
    // Calls that came while a host rescan looked up its login, in order.
    bool m_holdingCalls = false;
    QList<std::function<void()>> m_heldCalls;
};

} // namespace Marlin

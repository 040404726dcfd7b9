#pragma once

// A private Samba server for tests that run in their own network and mount
// namespace (marlin_add_test NET_NS). Its smb.conf, lock, state, cache,
// private, pid and ncalrpc folders and its shares all live in a temporary
// folder; smbd and nmbd run in the foreground as children of the test and
// log to it, so that the test waits on their log lines, not on the clock.
// stop() (and the destructor) also ends samba-dcerpcd, which smbd starts on
// demand and which outlives it.
//
// The static helpers shape the namespace around it: network interfaces,
// files bound over the system's (the client tools read /etc/samba/smb.conf)
// and Unix accounts that exist only in the namespace.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QProcess;

namespace MarlinTest {

class SambaServer
{
public:
    enum Daemon { Smbd, Nmbd };

    SambaServer();
    ~SambaServer();

    bool isValid() const { return m_dir.isValid(); }
    QString folder() const { return m_dir.path(); }
    QString configPath() const;

    // "option = value" lines of the [global] section, after the private
    // folders.
    void addGlobal(const QString& line);
    // A share; without a "path = " line it gets a folder of its own,
    // sharePath(name), that every account may read and write; the folders
    // above it let every account pass.
    void addShare(const QString& name, const QStringList& lines = {});
    QString sharePath(const QString& name) const;
    // Writes smb.conf; done by start() and addUser() too.
    bool writeConfig();

    // The client tools' configuration: a file with the lines given and
    // folders of its own for what the tools keep, bound over
    // /etc/samba/smb.conf. Called again, it replaces the lines.
    bool bindClientConfig(const QStringList& lines);

    // A Samba account for an existing Unix account, the password given on
    // standard input as smbpasswd -s reads it.
    bool addUser(const QString& name, const QByteArray& password);

    // Starts the daemon and waits until it listens (smbd) or has registered
    // its names (nmbd).
    bool start(Daemon daemon);
    // Waits until the daemon's log holds text; false when it ended first.
    bool waitForLog(Daemon daemon, const QByteArray& text, int timeout);
    QByteArray log(Daemon daemon) const;
    // Waits until nmbd has become the local master browser of workgroup
    // (which takes it some 25 s) and nmblookup -M finds it at address, as
    // smbtree asks it; false, with nmbd's log or nmblookup's last answer
    // printed, when that does not come.
    bool waitForMasterBrowser(const QString& workgroup, const QString& address);
    // Ends smbd, nmbd and samba-dcerpcd with its workers, and waits for them.
    void stop();

    // Whether this process runs in the network and mount namespaces that
    // tests/isolate --net-ns made for it: the helpers below, which change
    // the interfaces and system files there, refuse to work otherwise.
    static bool isInPrivateNamespaces();

    // Binds source over target (a file or a folder) in this mount namespace.
    static bool bindOver(const QString& source, const QString& target);
    // A veth pair with an IPv4 address (with its prefix length) on each end,
    // both up.
    static bool addVethPair(const QString& first, const QString& firstAddress, const QString& second,
                            const QString& secondAddress);
    // A Unix account and its group known only in this mount namespace:
    // copies of /etc/passwd and /etc/group that hold it, kept in folder, are
    // bound over the system's.
    static bool addNamespaceAccount(const QString& name, uint id, const QString& folder);

    // A watchdog for reads through smbnetfs, which can hang in the kernel:
    // kills (by process id) the smbnetfs of this mount namespace that serves
    // mountPoint; true when one was found.
    static bool killSmbnetfs(const QString& mountPoint);
    // Reads a file below mountPoint with cat in a child; when that takes
    // longer than timeout, kills the smbnetfs there, and answers
    // "hung". ok tells whether cat ended with 0.
    static QByteArray readGuarded(const QString& path, const QString& mountPoint, int timeout = 20000,
                                  bool* ok = nullptr);

private:
    SambaServer(const SambaServer&) = delete;
    SambaServer& operator=(const SambaServer&) = delete;

    QProcess* process(Daemon daemon) const;
    void stopProcess(QProcess* process);

    QTemporaryDir m_dir;
    QStringList m_globals;
    QStringList m_shares;
    std::unique_ptr<QProcess> m_smbd;
    std::unique_ptr<QProcess> m_nmbd;
};

} // namespace MarlinTest

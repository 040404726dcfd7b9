#pragma once

// sshd on 127.0.0.1 for tests that run in their own network and mount
// namespace (marlin_add_test NET_NS, or a test that made its own): a host
// key, an account with a password and a home of its own, and root's home
// moved to a temporary folder, where ssh keeps known_hosts. The accounts are
// changed through copies of passwd, group and shadow bound over /etc's
// files; /run is a tmpfs that holds sshd's privilege separation folder.

#include <QString>
#include <QStringList>

namespace MarlinTest {

class SshServer
{
public:
    // folder holds the server's files, the copies of /etc's and both homes.
    explicit SshServer(const QString& folder);
    ~SshServer();

    // The account user (uid and gid id) with password, and the namespace
    // around it; once, before start().
    bool setUp(const QString& user, uint id, const QString& password);
    QString userHome() const;
    QString rootHome() const;

    // Starts sshd on 127.0.0.1:port; it detaches and is listening on return.
    bool start(int port);
    QByteArray log(int port) const;
    // Ends every sshd started.
    void stop();

private:
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    QString m_folder;
    QList<int> m_ports;
};

} // namespace MarlinTest

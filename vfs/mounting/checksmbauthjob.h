#pragma once

#include "mounting/job.h"
#include "marlinvfs_export.h"

#include <QSharedPointer>
#include <QStringList>

namespace Marlin {

class Authenticator;

// Finds a login that opens an SMB host or share with smbclient: the user's
// Kerberos ticket, a guest login, the authenticator's stored login, then the
// user's answers until one works, the user cancels or the host cannot be
// reached. Finished when start() returns. Internal to the library.
class MARLINVFS_EXPORT CheckSmbAuthJob : public Job
{
    Q_OBJECT
public:
    CheckSmbAuthJob(QSharedPointer<Authenticator> authenticator, const QString& share, const QString& host,
                    const QString& workgroup, QObject* parent = nullptr);

    void setHostIp(const QString& ip);
    void start() override;

    QString share() const;
    QString host() const;
    QString workgroup() const;
    // The canonical host name when Kerberos opened it; empty otherwise.
    QString hostForKerberos() const;
    // The user whose login worked; empty after Kerberos or guest.
    QString user() const;

    // One Kerberos probe: 0 opened, 1 not, 3 the host cannot be reached.
    int tryKerberos();
    // One login: 0 opened, 1 access denied, 2 logon failure (or smbclient
    // did not run), 3 the host or share cannot be reached.
    int tryLogin(const QString& user, const QString& password);
    QString resourceText() const;

    // The arguments of the last smbclient run.
    QStringList lastArguments() const { return m_lastArguments; }

    // What an smbclient run printed says: the result codes of tryLogin.
    static int loginResult(const QByteArray& output, bool withShare);
    static int kerberosResult(const QByteArray& output, bool withShare);

private:
    QSharedPointer<Authenticator> m_authenticator;
    QString m_hostForKerberos;
    QString m_user;
    QString m_hostIp;
    QStringList m_lastArguments;
};

} // namespace Marlin

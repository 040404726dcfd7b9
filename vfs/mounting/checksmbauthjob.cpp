/*
 * Finds a way to log in to an SMB host or share by running smbclient and judging the text it
 * prints. start() tries Kerberos first, then a login without a user name, then a password the
 * authenticator gives without asking, and last asks the user until a login works, the user cancels
 * or the connection fails. The attempts share their result codes: 0 for a proven login, 1 for
 * denied access (with Kerberos, for no proof), 2 for a failed logon and 3 for no connection. The
 * resource is kept in the authenticator, and a run blocks the caller until smbclient ends or is
 * killed.
 */
#include "mounting/checksmbauthjob.h"

#include "mounting/authenticator.h"
#include "standardpaths.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace Marlin {

namespace {

// In milliseconds, and used twice in runSmbclient(): once for the run and once more after a kill,
// so one attempt can block for up to a minute.
const int processWait = 30000;
const char smb1Option[] = "--option=client min protocol=NT1";

QStringList linesOf(const QByteArray& output)
{
    return QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The text matches the command that was run: "du" inside a share ends with the byte total, while
// "-L" prints a table headed "Sharename". Change one and the other must follow.
QString proofText(bool withShare)
{
    return withShare ? QStringLiteral("Total number of bytes") : QStringLiteral("Sharename");
}

bool isConnectionFailure(const QString& line)
{
    return line.contains(QLatin1String("Connection")) && line.contains(QLatin1String("failed"));
}

// Whether a value can follow an option of smbclient without being read as
// an option itself.
bool isSafeValue(const QString& value)
{
    return !value.startsWith(QLatin1Char('-')) && !value.contains(QChar(0));
}

// Runs smbclient and gives what it printed on both streams; false when it
// did not finish in time (it is killed then) or could not start.
bool runSmbclient(const QStringList& arguments, const QProcessEnvironment& environment, QByteArray* output)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("smbclient"), arguments, QIODevice::ReadOnly);
    if (!process.waitForFinished(processWait)) {
        // A program that could not start is already NotRunning and needs no kill. After a kill,
        // the second wait lets the process end before the QProcess is destroyed.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(processWait);
        }
        return false;
    }
    *output = process.readAll();
    // The exit code is not passed on; callers judge the run by its text alone.
    return true;
}

} // namespace

CheckSmbAuthJob::CheckSmbAuthJob(QSharedPointer<Authenticator> authenticator, const QString& share,
                                 const QString& host, const QString& workgroup, QObject* parent)
    : Job(parent), m_authenticator(authenticator)
{
    // The job keeps no copy of these: share(), host() and workgroup() read them back from the
    // authenticator, so another setResource() on the same object would change what the job probes.
    m_authenticator->setResource(QStringLiteral("smb"), workgroup, host, share);
}

// Takes effect only for a password or guest login that lists a host, and only when the settings
// prefer the address; share logins and Kerberos keep using the name.
void CheckSmbAuthJob::setHostIp(const QString& ip)
{
    m_hostIp = ip;
}

QString CheckSmbAuthJob::share() const
{
    return m_authenticator->object();
}

QString CheckSmbAuthJob::host() const
{
    return m_authenticator->server();
}

QString CheckSmbAuthJob::workgroup() const
{
    return m_authenticator->domain();
}

QString CheckSmbAuthJob::hostForKerberos() const
{
    return m_hostForKerberos;
}

QString CheckSmbAuthJob::user() const
{
    return m_user;
}

// For the dialog texts: workgroup WG, host nas and share docs give "WG;nas/docs", and the host
// alone gives "nas".
QString CheckSmbAuthJob::resourceText() const
{
    QString text;
    if (!workgroup().isEmpty())
        text = workgroup() + QLatin1Char(';');
    text += host();
    if (!share().isEmpty())
        text += QLatin1Char('/') + share();
    return text;
}

// Proof on any line wins, even after a connection failure, so a 3 is only remembered while the
// scan goes on. In loginResult() the first telling line decides instead.
int CheckSmbAuthJob::kerberosResult(const QByteArray& output, bool withShare)
{
    const QString proof = proofText(withShare);
    int result = 1;
    for (const QString& line : linesOf(output)) {
        if (line.contains(proof))
            return 0;
        if (isConnectionFailure(line) || line.contains(QLatin1String("NT_STATUS_BAD_NETWORK_NAME")))
            result = 3;
    }
    return result;
}

int CheckSmbAuthJob::loginResult(const QByteArray& output, bool withShare)
{
    // Only a listing or a share's size proves a login: a failure may be
    // written to the error stream alone, and silence proves nothing.
    const QString proof = proofText(withShare);
    static const QList<QPair<QLatin1String, int>> failures{
        {QLatin1String("NT_STATUS_ACCESS_DENIED"), 1},      {QLatin1String("NT_STATUS_ACCOUNT_DISABLED"), 1},
        {QLatin1String("NT_STATUS_LOGON_FAILURE"), 2},      {QLatin1String("NT_STATUS_LOGON_TYPE_NOT_GRANTED"), 2},
        {QLatin1String("NT_STATUS_NO_LOGON_SERVERS"), 2},   {QLatin1String("NT_STATUS_CONNECTION_RESET"), 2},
        {QLatin1String("NT_STATUS_BAD_NETWORK_NAME"), 3},
    };
    for (const QString& line : linesOf(output)) {
        // The status codes are tested before the general connection check, so "Connection to nas
        // failed (Error NT_STATUS_CONNECTION_RESET)" gives 2, not 3, and start() may ask again
        // instead of giving up.
        for (const auto& failure : failures) {
            if (line.contains(failure.first))
                return failure.second;
        }
        if (isConnectionFailure(line))
            return 3;
        if (line.contains(proof))
            return 0;
    }
    return 2;
}

// Kerberos tickets are issued for host names, so the canonical name is probed, never the address,
// and is kept for hostForKerberos() only on success. The run gets the full environment, through
// which the ticket cache may be found.
int CheckSmbAuthJob::tryKerberos()
{
    const VFSSettings* settings = VFS::settings();
    const QString probeHost = StandardPaths::toCanonicalHostName(host());
    QStringList arguments;
    if (settings->hasSmb1Support())
        arguments << QLatin1String(smb1Option);
    if (!share().isEmpty())
        arguments << QStringLiteral("//%1/%2").arg(probeHost, share()) << QStringLiteral("-k") << QStringLiteral("-c")
                  << QStringLiteral("du");
    else if (isSafeValue(probeHost))
        arguments << QStringLiteral("-L") << probeHost << QStringLiteral("-k");
    else
        return 3;
    m_lastArguments = arguments;
    QByteArray output;
    if (!runSmbclient(arguments, QProcessEnvironment::systemEnvironment(), &output))
        return 1;
    const int result = kerberosResult(output, !share().isEmpty());
    if (result == 0)
        m_hostForKerberos = probeHost;
    return result;
}

// An empty user means a guest login, which is tried only with SMB1 support; otherwise the result
// is 2 without running anything.
int CheckSmbAuthJob::tryLogin(const QString& user, const QString& password)
{
    const VFSSettings* settings = VFS::settings();
    const bool smb1 = settings->hasSmb1Support();
    QStringList userArguments;
    // The password goes in PASSWD, the run's only variable, never on the
    // command line.
    QProcessEnvironment environment;
    if (!user.isEmpty()) {
        if (!isSafeValue(user))
            return 2;
        userArguments << QStringLiteral("-U") << user;
        environment.insert(QStringLiteral("PASSWD"), password);
    } else if (smb1) {
        // What follows "%" is the password. Leaving it empty gives smbclient an empty password, so
        // that it does not prompt for one.
        userArguments << QStringLiteral("-U") << settings->defaultSmbUser() + QLatin1Char('%');
    } else {
        return 2;
    }
    QStringList arguments;
    if (smb1)
        arguments << QLatin1String(smb1Option);
    if (!share().isEmpty()) {
        arguments << QStringLiteral("//%1/%2").arg(host(), share()) << userArguments << QStringLiteral("-c")
                  << QStringLiteral("du");
    } else {
        const QString target =
            settings->smbclientUseIpInsteadOfHost() && !m_hostIp.isEmpty() ? m_hostIp : host();
        if (!isSafeValue(target))
            return 3;
        arguments << QStringLiteral("-L") << target << userArguments;
    }
    if (!workgroup().isEmpty()) {
        if (!isSafeValue(workgroup()))
            return 3;
        arguments << QStringLiteral("-W") << workgroup();
    }
    m_lastArguments = arguments;
    QByteArray output;
    if (!runSmbclient(arguments, environment, &output))
        return 2;
    return loginResult(output, !share().isEmpty());
}

void CheckSmbAuthJob::start()
{
    const int kerberos = tryKerberos();
    if (kerberos == 0) {
        finishedOk();
        return;
    }
    if (kerberos == 3) {
        finishedWithError(3, tr("Connection failed"));
        return;
    }
    int result = tryLogin(QString(), QString());
    if (result == 0) {
        finishedOk();
        return;
    }
    QString user;
    bool userChanged = false;
    bool canceled = false;
    // Without asking, this yields only what the provider already has. If it has nothing, result
    // keeps the guest attempt's value: without SMB1 that is 2, so the first dialog is headed
    // "Logon failure".
    QString password = m_authenticator->getAuth(false, QString(), QString(), &user, &userChanged, &canceled);
    if (!canceled) {
        result = tryLogin(user, password);
        if (result == 0) {
            m_user = user;
            finishedOk();
            return;
        }
        m_authenticator->clearPassword(user);
    }
    for (;;) {
        QString title;
        QString text;
        if (result == 1) {
            title = tr("Access denied");
            text = tr("Access denied for %1").arg(resourceText());
        } else if (result == 2) {
            title = tr("Logon failure");
            text = tr("Logon failure for %1").arg(resourceText());
        }
        userChanged = false;
        canceled = false;
        // user still holds the name tried last, so the provider can offer it again or replace it.
        password = m_authenticator->getAuth(true, title, text, &user, &userChanged, &canceled);
        if (canceled) {
            finishedWithError(2, tr("Login cancelled"));
            return;
        }
        result = tryLogin(user, password);
        if (result == 0) {
            // Only a password that came from the dialog is approved; the one obtained without
            // asking returned above without this call.
            m_authenticator->approveLastPassword();
            m_user = user;
            finishedOk();
            return;
        }
        // Comes before the test for 3, so the provider is told to drop the password after a lost
        // connection too. Results 1 and 2 go round again with a matching text.
        m_authenticator->clearPassword(user);
        if (result == 3) {
            finishedWithError(3, tr("Connection failed"));
            return;
        }
    }
}

} // namespace Marlin

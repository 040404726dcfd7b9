/*
 * Mounts an sftp account by running sshfs in a pseudo-terminal and talking to it as a user would.
 * start() checks the URL and looks for a mount in the registry, then startMount() prepares the
 * folder and runs sshfs, runDialogue() answers its questions, and processEnded() turns the outcome
 * into a result or a new attempt. The flags in the private class carry the reason for the end from
 * the dialogue to processEnded(). A new user name or a refused password leads back into
 * startMount(), so attempts nest inside one start() call.
 */
#include "mounting/mountsftpurljob.h"

#include "mounting/authenticator.h"
#include "clients/fusemountsmanagerproxy.h"
#include "mounting/mountfolder_p.h"
#include "mounting/mountkey.h"
#include "ptyprocess.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QFile>
#include <QProcess>
#include <QRegExp>
#include <QUrl>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace Marlin {

namespace {

// A "," would add FUSE options and a leading "-" would be read as one; a
// ":" or "@" would move the user's or host's end in the remote argument
// and in the folder name that the service reads back, as would a "~" that
// marks the home folder there.
const QString forbiddenSftpCharacters = QStringLiteral(",:@~");

// With one password prompt allowed, ssh ends after a wrong password instead of asking again, and
// the job starts a new sshfs for the next try.
const QString sshfsOptions = QStringLiteral(
    "reconnect,ServerAliveInterval=15,ServerAliveCountMax=3,NumberOfPasswordPrompts=1,"
    "disable_hardlink");

int silenceTimeout = 30000;

// Loops because write() may take just part of the bytes; a call interrupted by a signal is
// repeated, while another error or a zero count gives false.
bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

// State that outlives one attempt: a retry may put a new user name into the URL. connectionFailed
// is set together with accessDenied; processEnded() clears the other three flags before it acts on
// them.
class MountSFtpURLJobPrivate
{
public:
    QSharedPointer<Authenticator> authenticator;
    QUrl url;
    QString localPath;
    std::unique_ptr<WrenSu::PtyProcess> process;
    QString mountFolder;
    bool accessDenied = false;
    bool connectionFailed = false;
    bool userChanged = false;
    bool canceled = false;

    QString userName() const { return url.userName(QUrl::FullyDecoded); }
    QString host() const { return url.host(QUrl::FullyDecoded); }
    bool home() const { return url.path(QUrl::FullyDecoded).startsWith(QLatin1String("/~")); }
    bool urlValuesAreSafe() const
    {
        return url.isValid() && !host().isEmpty()
            && isSafeMountUrlValue(userName(), forbiddenSftpCharacters)
            && isSafeMountUrlValue(host(), forbiddenSftpCharacters);
    }
    QString account() const
    {
        return url.userName().isEmpty() ? host() : userName() + QLatin1Char('@') + host();
    }
    // The port is part of the name, as it is of the mount key: two servers on
    // one host get two folders.
    QString folderName() const
    {
        // Example: user ann, host box, port 2222 and path /~/docs give the mount root plus
        // /sftp/ann@box:2222~, while docs stays out of the name and is added later by
        // pathBelowMountKey().
        QString name = VFS::settings()->mountRootPath() + QStringLiteral("/sftp/") + account();
        if (url.port() != -1)
            name += QLatin1Char(':') + QString::number(url.port());
        if (home())
            name += QLatin1Char('~');
        return name;
    }
};

MountSFtpURLJob::MountSFtpURLJob(QSharedPointer<Authenticator> authenticator, const QString& url,
                                 QObject* parent)
    : Job(parent), d(new MountSFtpURLJobPrivate)
{
    d->authenticator = authenticator;
    d->url = QUrl(url, QUrl::TolerantMode);
    // "sftp://@host" names no user: without this its key would keep the "@"
    // that the folder name, and so the key read back from it, lacks.
    if (d->url.userName().isEmpty())
        d->url.setUserName(QString());
}

MountSFtpURLJob::~MountSFtpURLJob()
{
    delete d;
}

void MountSFtpURLJob::setSilenceTimeout(int msecs)
{
    silenceTimeout = msecs;
}

QString MountSFtpURLJob::url() const
{
    return d->url.toString();
}

QString MountSFtpURLJob::localPath() const
{
    return d->localPath;
}

void MountSFtpURLJob::start()
{
    if (d->url.scheme() != QLatin1String("sftp")) {
        finishedWithError(5, tr("Url scheme is not sftp"));
        return;
    }
    if (!d->urlValuesAreSafe()) {
        finishedWithError(5, tr("Incorrect url"));
        return;
    }
    if (!finishIfMounted())
        startMount();
}

// Returns true when the job has finished, with success or with error 3 if the mounted account
// lacks the path; false means that the caller has to mount. A null registry counts as no mount.
bool MountSFtpURLJob::finishIfMounted()
{
    FuseMountsManagerProxy* registry = VFS::ptr()->fuseMountsManager();
    const QString folder = registry ? registry->mounts().value(mountKeyForUrl(d->url)) : QString();
    if (folder.isEmpty())
        return false;
    const QString localPath = folder + QLatin1Char('/') + pathBelowMountKey(d->url);
    if (QFile::exists(localPath)) {
        d->localPath = localPath;
        finishedOk();
    } else {
        finishedWithError(3, tr("Resource is missing"));
    }
    return true;
}

void MountSFtpURLJob::removeMountFolder()
{
    MountFolder::remove(d->mountFolder);
}

void MountSFtpURLJob::prepareMountFolder()
{
    MountFolder::prepare(d->mountFolder, d->folderName());
}

void MountSFtpURLJob::startMount()
{
    // A user name entered at the password question is checked like the URL's.
    if (!d->urlValuesAreSafe()) {
        removeMountFolder();
        finishedWithError(5, tr("Incorrect url"));
        return;
    }
    d->authenticator->setResource(QStringLiteral("sftp"), QString(), d->host(), QString());
    prepareMountFolder();

    // For sshfs "ann@box:" is the remote home folder and "ann@box:/" the server's root.
    QString remote = d->account() + QLatin1Char(':');
    if (!d->home())
        remote += QLatin1Char('/');
    QList<QByteArray> arguments{remote.toLocal8Bit(), d->mountFolder.toLocal8Bit(), "-o",
                                sshfsOptions.toLocal8Bit()};
    if (d->url.port() != -1)
        arguments << "-p" << QByteArray::number(d->url.port());

    // One terminal object serves the retries too, so the former child has to be waited for before
    // this point.
    if (!d->process)
        d->process.reset(new WrenSu::PtyProcess);
    if (d->process->exec("sshfs", arguments) != 0) {
        removeMountFolder();
        finishedWithError(5, tr("Mounting sftp resource failed"));
        return;
    }
    runDialogue();
}

// A changed user name goes into the URL, from which key, folder and remote argument are derived;
// the caller must then start over, as the running sshfs still has the old name. DecodedMode takes
// a typed "%" literally.
bool MountSFtpURLJob::askPassword(QString* password, bool* userChanged, bool* canceled)
{
    QString user = d->userName();
    *userChanged = false;
    *canceled = false;
    *password = d->authenticator->getAuth(true, tr("Access denied"),
                                          tr("Enter host password for user:"), &user, userChanged,
                                          canceled);
    if (!*canceled && *userChanged)
        d->url.setUserName(user, QUrl::DecodedMode);
    return !*canceled;
}

void MountSFtpURLJob::runDialogue()
{
    WrenSu::PtyProcess* pty = d->process.get();
    bool passwordTyped = false;
    bool hostKeyAnswered = false;
    // Text read since the last answer: a question may arrive in pieces.
    QByteArray text;
    for (;;) {
        bool timedOut = false;
        const QByteArray chunk = pty->readAll(true, silenceTimeout, &timedOut);
        if (timedOut) {
            // Waiting after the kill makes sure that sshfs has ended before its folder is removed.
            pty->kill(SIGKILL);
            pty->waitForChild();
            removeMountFolder();
            finishedWithError(5, tr("Mounting sftp resource failed"));
            return;
        }
        if (chunk.isEmpty()) {
            processEnded(pty->waitForChild());
            return;
        }
        text += chunk;

        const TerminalPrompt prompt = terminalPrompt(text);
        if (prompt == TerminalPrompt::Password) {
            // Dropped so that the next round does not find the answered question again.
            text.clear();
            QString password;
            bool userChanged = false;
            bool canceled = false;
            askPassword(&password, &userChanged, &canceled);
            if (canceled || userChanged) {
                if (canceled)
                    d->canceled = true;
                else
                    d->userChanged = true;
                // An empty line answers the pending question and lets ssh end, as it may ask just
                // once; processEnded() then goes by the flag, not by the exit code.
                writeAll(pty->fd(), "\n");
                processEnded(pty->waitForChild());
                return;
            }
            if (pty->WaitSlave() != 0) {
                pty->kill(SIGKILL);
                pty->waitForChild();
                removeMountFolder();
                finishedWithError(5, tr("Can't pass password to sshfs"));
                return;
            }
            writeAll(pty->fd(), password.toLocal8Bit() + '\n');
            passwordTyped = true;
        } else if (prompt == TerminalPrompt::ConnectionReset) {
            // After a host-key answer a reset ends the job as cancelled. Otherwise a reset after a
            // typed password counts as a refused login, and one before it as a failed connection.
            if (hostKeyAnswered) {
                d->canceled = true;
            } else {
                d->accessDenied = true;
                if (!d->url.userName().isEmpty())
                    d->authenticator->clearPassword(d->userName());
                if (!passwordTyped)
                    d->connectionFailed = true;
            }
            // The return after this call is needed: processEnded() may have run a whole new
            // attempt on the same terminal object.
            processEnded(pty->waitForChild());
            return;
        } else if (prompt == TerminalPrompt::HostKey) {
            const QString question = hostKeyQuestion(QString::fromLocal8Bit(text));
            text.clear();
            const bool yes = d->authenticator->yesNoQuestion(tr("Question"), question);
            writeAll(pty->fd(), yes ? QByteArray("yes\n") : QByteArray("no\n"));
            hostKeyAnswered = true;
        }
    }
}

// The password question is tested first, so text that also holds "yes/no" gives Password.
// "ann@box's password: " matches through the blank before the word; a piece such as "ann@box's
// pass" gives None and the reading goes on.
MountSFtpURLJob::TerminalPrompt MountSFtpURLJob::terminalPrompt(const QByteArray& text)
{
    if (text.contains(" password:"))
        return TerminalPrompt::Password;
    if (text.contains("Connection reset by peer"))
        return TerminalPrompt::ConnectionReset;
    if (text.contains("yes/no"))
        return TerminalPrompt::HostKey;
    return TerminalPrompt::None;
}

QString MountSFtpURLJob::hostKeyQuestion(const QString& terminalText)
{
    // Captures the quoted host and the fingerprint up to the first blank or dot; "\s+" spans the
    // terminal's line breaks.
    QRegExp expression(QStringLiteral(
        "The authenticity of host '([^']*)' can't be established\\.\\s+RSA key fingerprint "
        "is ([^\\s\\.]*)\\.\\s+Are you sure you want to continue connecting \\(yes/no\\)\\?\\s*"));
    if (expression.indexIn(terminalText) < 0)
        return terminalText;
    return tr("The authenticity of host '%1' can't be established.\n"
              "RSA key fingerprint is %2.\n"
              "Are you sure you want to continue connecting?")
        .arg(expression.cap(1), expression.cap(2));
}

void MountSFtpURLJob::processEnded(int exitCode)
{
    // Tested first because accessDenied is set as well, and that branch would ask for a password
    // although none was refused.
    if (d->connectionFailed) {
        removeMountFolder();
        finishedWithError(3, tr("Connection failed"));
        return;
    }
    if (d->canceled) {
        d->canceled = false;
        removeMountFolder();
        finishedWithError(2, tr("Accessing sftp resource was cancelled"));
        return;
    }
    if (d->userChanged) {
        d->userChanged = false;
        if (!finishIfMounted())
            startMount();
        return;
    }
    if (d->accessDenied) {
        // Cleared before the retry, whose own processEnded() would otherwise read it. The password
        // entered here is not passed on: the new dialogue asks the authenticator again when sshfs
        // wants one.
        d->accessDenied = false;
        QString password;
        bool userChanged = false;
        bool canceled = false;
        askPassword(&password, &userChanged, &canceled);
        if (canceled) {
            removeMountFolder();
            finishedWithError(2, tr("Accessing sftp resource was cancelled"));
        } else if (userChanged) {
            if (!finishIfMounted())
                startMount();
        } else {
            startMount();
        }
        return;
    }
    if (exitCode != 0 && !d->mountFolder.isEmpty()) {
        removeMountFolder();
        finishedWithError(5, tr("Mounting sftp resource failed"));
        return;
    }

    const QString localPath = d->mountFolder + QLatin1Char('/') + pathBelowMountKey(d->url);
    if (!QFile::exists(localPath)) {
        // sshfs has mounted the account but the path is not there, so the mount is undone; the
        // folder stays if fusermount does not start or finish within 30 seconds.
        QProcess fusermount;
        fusermount.start(QStringLiteral("fusermount"), {QStringLiteral("-u"), d->mountFolder});
        if (fusermount.waitForFinished(30000))
            removeMountFolder();
        finishedWithError(3, tr("Resource is missing"));
        return;
    }
    d->localPath = localPath;
    // Registered after the path check, so the registry gets no mount that was just undone. The
    // password is approved at this point too, once the login has led to a usable path.
    if (FuseMountsManagerProxy* registry = VFS::ptr()->fuseMountsManager())
        registry->addMount(mountKeyForUrl(d->url), d->mountFolder);
    d->authenticator->approveLastPassword();
    finishedOk();
}

} // namespace Marlin

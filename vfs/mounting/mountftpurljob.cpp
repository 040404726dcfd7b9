/*
 * Drives curlftpfs as a child process through one or more attempts until the job has a result.
 * start() validates the URL and reuses a registered mount if there is one, otherwise startMount()
 * launches the program. readStandardError() answers the password question and records what went
 * wrong in flags; processFinished() reads those flags after the exit and chooses between a retry,
 * an error and success. Retries reuse the same QProcess, so a new attempt starts only after the
 * previous one has exited.
 */
#include "mounting/mountftpurljob.h"

#include "mounting/authenticator.h"
#include "clients/fusemountsmanagerproxy.h"
#include "mounting/mountfolder_p.h"
#include "mounting/mountkey.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QFile>
#include <QUrl>

namespace Marlin {

namespace {

// A "," would add FUSE options, a ":" or "\" would be read into the host
// argument, an "@" would move the user's end in the folder name that the
// service reads back; blanks and a leading "-" are refused for every mount
// program.
const QString forbiddenFtpCharacters = QStringLiteral(",:\\@");

} // namespace

class MountFtpURLJobPrivate
{
public:
    QSharedPointer<Authenticator> authenticator;
    QUrl url;
    QString localPath;
    QProcess* process = nullptr;
    QString mountFolder;
    // Noted while curlftpfs is still running, acted on and reset in processFinished().
    bool accessDenied = false;
    bool connectionFailed = false;
    bool userChanged = false;
    bool useUtf8 = true;
    // The setting the current attempt was started with. When useUtf8 has turned false but this is
    // still true, the attempt failed because of utf8 and is repeated without it.
    bool utf8InThisAttempt = true;
    bool canceled = false;
    // Set when the result is settled outside processFinished(), so that signals still arriving
    // from the process cannot start another attempt or report again.
    bool done = false;

    QString userName() const { return url.userName(QUrl::FullyDecoded); }
    QString host() const { return url.host(QUrl::FullyDecoded); }
    bool urlValuesAreSafe() const
    {
        return url.isValid() && !host().isEmpty()
            && isSafeMountUrlValue(userName(), forbiddenFtpCharacters)
            && isSafeMountUrlValue(host(), forbiddenFtpCharacters);
    }
    QString folderName() const
    {
        QString name = VFS::settings()->mountRootPath() + QStringLiteral("/ftp/");
        if (!url.userName().isEmpty())
            name += userName() + QLatin1Char('@');
        name += host();
        if (url.port() != -1)
            name += QLatin1Char(':') + QString::number(url.port());
        return name;
    }
};

MountFtpURLJob::MountFtpURLJob(QSharedPointer<Authenticator> authenticator, const QString& url,
                               QObject* parent)
    : Job(parent), d(new MountFtpURLJobPrivate)
{
    d->authenticator = authenticator;
    d->url = QUrl(url, QUrl::TolerantMode);
    // "ftp://@host" names no user: without this its key would keep the "@"
    // that the folder name, and so the key read back from it, lacks.
    if (d->url.userName().isEmpty())
        d->url.setUserName(QString());
}

MountFtpURLJob::~MountFtpURLJob()
{
    delete d;
}

QString MountFtpURLJob::url() const
{
    return d->url.toString();
}

QString MountFtpURLJob::localPath() const
{
    return d->localPath;
}

void MountFtpURLJob::start()
{
    if (d->url.scheme() != QLatin1String("ftp")) {
        finishedWithError(5, tr("Url scheme is not ftp"));
        return;
    }
    if (!d->urlValuesAreSafe()) {
        finishedWithError(5, tr("Incorrect url"));
        return;
    }
    if (!finishIfMounted())
        startMount();
}

// Returns true when it has reported a result, including the error for a path missing from an
// existing mount; the caller must then not start a mount.
bool MountFtpURLJob::finishIfMounted()
{
    const QString key = mountKeyForUrl(d->url);
    FuseMountsManagerProxy* registry = VFS::ptr()->fuseMountsManager();
    const QString folder = registry ? registry->mounts().value(key) : QString();
    if (folder.isEmpty())
        return false;
    d->localPath = folder + QLatin1Char('/') + decodedUrlPath(d->url);
    if (QFile::exists(d->localPath)) {
        finishedOk();
    } else {
        d->localPath.clear();
        finishedWithError(3, tr("Resource is missing"));
    }
    return true;
}

void MountFtpURLJob::removeMountFolder()
{
    MountFolder::remove(d->mountFolder);
}

void MountFtpURLJob::prepareMountFolder()
{
    MountFolder::prepare(d->mountFolder, d->folderName());
}

void MountFtpURLJob::startMount()
{
    // A user name entered at a password question is checked like the URL's.
    if (!d->urlValuesAreSafe()) {
        // An earlier attempt may have made a folder; on the first attempt the name is empty and
        // nothing happens.
        removeMountFolder();
        finishedWithError(5, tr("Incorrect url"));
        return;
    }
    d->authenticator->setResource(QStringLiteral("ftp"), QString(), d->host(), QString());
    // After a change of user the folder name differs, so the folder of the previous attempt is
    // replaced here.
    prepareMountFolder();

    QStringList options{QStringLiteral("big_writes")};
    if (d->useUtf8)
        options.append(QStringLiteral("utf8"));
    d->utf8InThisAttempt = d->useUtf8;
    if (!d->url.userName().isEmpty())
        options.append(QStringLiteral("user=") + d->userName());
    QString host = d->host();
    if (d->url.port() != -1)
        host += QLatin1Char(':') + QString::number(d->url.port());
    const QStringList arguments{QStringLiteral("-o"), options.join(QLatin1Char(',')), host,
                                d->mountFolder};

    // Created once and kept for retries; connecting again on each attempt would run the handlers
    // several times per signal.
    if (!d->process) {
        d->process = new QProcess(this);
        connect(d->process, &QProcess::readyReadStandardError, this,
                &MountFtpURLJob::readStandardError);
        connect(d->process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                [this](int code, QProcess::ExitStatus status) {
                    // A crash counts as -1, so it takes the same failure path as a non-zero exit
                    // code.
                    processFinished(status == QProcess::NormalExit ? code : -1);
                });
        connect(d->process, &QProcess::errorOccurred, this, &MountFtpURLJob::processError);
    }
    d->process->start(QStringLiteral("curlftpfs"), arguments, QIODevice::ReadWrite);
}

void MountFtpURLJob::processError(QProcess::ProcessError error)
{
    // A program that never started sends no finished signal.
    if (error != QProcess::FailedToStart || d->done)
        return;
    d->done = true;
    removeMountFolder();
    finishedWithError(5, tr("Mounting ftp resource failed"));
}

void MountFtpURLJob::readStandardError()
{
    const QByteArray text = d->process->readAllStandardError();
    if (d->done)
        return;
    if (text.contains("Enter host password for user")) {
        QString user = d->userName();
        bool userChanged = false;
        bool canceled = false;
        const QString password =
            d->authenticator->getAuth(true, tr("Access denied"), tr("Enter host password for user:"),
                                      &user, &userChanged, &canceled);
        if (canceled) {
            // Both flags must be set before the wait, because waitForFinished() emits finished()
            // from within. processFinished() then sees canceled, removes the folder and returns,
            // and the result is reported once, below.
            d->canceled = true;
            d->done = true;
            // The folder goes once curlftpfs has let it go.
            d->process->terminate();
            d->process->waitForFinished(30000);
            finishedWithError(2, tr("Accessing ftp resource was cancelled"));
        } else if (userChanged) {
            d->url.setUserName(user, QUrl::DecodedMode);
            // The running program was started with the old name, so it is stopped and
            // processFinished() begins again with the new one.
            d->userChanged = true;
            d->process->terminate();
        } else {
            // curlftpfs reads the password from its standard input up to the newline.
            d->process->write(password.toLocal8Bit() + '\n');
        }
    } else if (text.contains("Access denied")) {
        // Only noted here; the user is asked again after the program has exited.
        d->accessDenied = true;
        if (!d->url.userName().isEmpty())
            d->authenticator->clearPassword(d->userName());
    } else if (text.contains("Failed to connect")) {
        d->connectionFailed = true;
    } else if (d->useUtf8 && text.contains("Error connecting to ftp: QUOT command failed with")) {
        d->useUtf8 = false;
    }
}

void MountFtpURLJob::processFinished(int res)
{
    // The order of these checks matters: a process stopped on purpose also ends with a failure
    // code, so cancellation and a changed user have to be handled before res is looked at.
    if (d->canceled) {
        d->canceled = false;
        removeMountFolder();
        return;
    }
    if (d->done)
        return;
    if (d->userChanged) {
        d->userChanged = false;
        // The new account may already be mounted, in which case no further attempt is needed.
        if (!finishIfMounted())
            startMount();
        return;
    }
    if (d->accessDenied) {
        d->accessDenied = false;
        QString user = d->userName();
        bool userChanged = false;
        bool canceled = false;
        // The returned password is not used here: the next attempt's password question calls
        // getAuth() again and passes the answer on.
        d->authenticator->getAuth(true, tr("Access denied"), tr("Enter host password for user:"),
                                  &user, &userChanged, &canceled);
        if (canceled) {
            removeMountFolder();
            finishedWithError(2, tr("Accessing ftp resource was cancelled"));
        } else if (userChanged) {
            d->url.setUserName(user, QUrl::DecodedMode);
            if (!finishIfMounted())
                startMount();
        } else {
            startMount();
        }
        return;
    }
    // This can hold only once, since startMount() copies the cleared useUtf8 into
    // utf8InThisAttempt.
    if (!d->useUtf8 && d->utf8InThisAttempt) {
        startMount();
        return;
    }
    if (res != 0 && !d->mountFolder.isEmpty()) {
        removeMountFolder();
        if (d->connectionFailed)
            finishedWithError(3, tr("Connection failed"));
        else
            finishedWithError(5, tr("Mounting ftp resource failed"));
        return;
    }

    // An exit code of 0 means the mount is up, with curlftpfs serving it from the background. What
    // remains is to check that the URL's path exists on the server.
    const QString localPath = d->mountFolder + QLatin1Char('/') + pathBelowMountKey(d->url);
    if (!QFile::exists(localPath)) {
        QProcess fusermount;
        // The folder cannot be removed while something is mounted on it, so it is removed only if
        // fusermount has finished within 30 seconds.
        fusermount.start(QStringLiteral("fusermount"), {QStringLiteral("-u"), d->mountFolder});
        if (fusermount.waitForFinished(30000))
            removeMountFolder();
        finishedWithError(3, tr("Resource is missing"));
        return;
    }
    d->localPath = localPath;
    // Registers the mount's top folder and not the URL's path, so finishIfMounted() can append a
    // different path for a later URL with the same key.
    if (FuseMountsManagerProxy* registry = VFS::ptr()->fuseMountsManager())
        registry->addMount(mountKeyForUrl(d->url), d->mountFolder);
    d->authenticator->approveLastPassword();
    finishedOk();
}

} // namespace Marlin

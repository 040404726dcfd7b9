/*
 * Hands one URL to the job class for its scheme and takes over that job's outcome. start() picks
 * and starts a child job, and protocolJobFinished() copies the child's error, or its final URL and
 * local path, into this object before finishing. Until then url() gives the constructor's value
 * and localPath() is empty.
 */
#include "mounting/mounturljob.h"

#include "mounting/mountdavsurljob.h"
#include "mounting/mountftpurljob.h"
#include "mounting/mountsftpurljob.h"
#include "mounting/mountsmburljob.h"
#include "vfs.h"

#include <QUrl>

namespace Marlin {

class MountURLJobPrivate
{
public:
    QSharedPointer<Authenticator> authenticator;
    QString url;
    QString localPath;
};

MountURLJob::MountURLJob(QSharedPointer<Authenticator> authenticator, const QString& url,
                         QObject* parent)
    : Job(parent), d(new MountURLJobPrivate)
{
    d->authenticator = authenticator;
    d->url = url;
}

MountURLJob::~MountURLJob()
{
    delete d;
}

QString MountURLJob::url() const
{
    return d->url;
}

QString MountURLJob::localPath() const
{
    return d->localPath;
}

void MountURLJob::start()
{
    const QString scheme = QUrl(d->url, QUrl::TolerantMode).scheme();
    Job* job = nullptr;
    if (scheme == QLatin1String("smb")) {
        job = new MountSmbURLJob(d->authenticator, d->url, this);
    } else if (scheme == QLatin1String("ftp")) {
        job = new MountFtpURLJob(d->authenticator, d->url, this);
    } else if (scheme == QLatin1String("sftp")) {
        job = new MountSFtpURLJob(d->authenticator, d->url, this);
    } else if (VFS::isDavsUrlScheme(scheme)) {
        job = new MountDavsURLJob(d->authenticator, d->url, this);
    } else {
        finishedWithError(5, tr("This network protocol is not supported"));
        return;
    }
    // Connected before start(), so that a child that finishes inside start() is still noticed.
    connect(job, &Job::finished, this, &MountURLJob::protocolJobFinished);
    job->start();
}

void MountURLJob::protocolJobFinished(Job* job)
{
    if (job->error() != 0) {
        finishedWithError(job->error(), job->errorString());
        return;
    }
    // The job's dynamic type tells which protocol ran, as start() keeps no record of it. Both
    // results are stored before finishedOk(), so whoever is told of the end reads the final
    // values.
    if (auto* smb = qobject_cast<MountSmbURLJob*>(job)) {
        d->url = smb->url();
        d->localPath = smb->localPath();
    } else if (auto* ftp = qobject_cast<MountFtpURLJob*>(job)) {
        d->url = ftp->url();
        d->localPath = ftp->localPath();
    } else if (auto* sftp = qobject_cast<MountSFtpURLJob*>(job)) {
        d->url = sftp->url();
        d->localPath = sftp->localPath();
    } else if (auto* davs = qobject_cast<MountDavsURLJob*>(job)) {
        d->url = davs->url();
        d->localPath = davs->localPath();
    }
    finishedOk();
}

} // namespace Marlin

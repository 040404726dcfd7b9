#include "mounting/mountfuseentryjob.h"

#include "mounting/mountkey.h"
#include "mounting/mounturljob.h"
#include "clients/networkmountsmanagerproxy.h"
#include "vfs.h"

#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace Marlin {

namespace {

int mountAddedTimeout = 30000;

QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The folder of the mounted server and account: the local path of the URL
// without the URL's path below its mount key, which the entry's path gets
// back when it is resolved. Trailing slashes differ between the jobs
// (kio-fuse's folder of "/dav/" is ".../dav"), so whole names are compared.
QString serverFolder(const QString& localPath, const QUrl& url)
{
    QString folder = withoutTrailingSlashes(localPath);
    const QString below = withoutTrailingSlashes(pathBelowMountKey(url));
    if (!below.isEmpty() && below != QLatin1String("/")
        && folder.endsWith(QLatin1Char('/') + below))
        folder.chop(below.size() + 1);
    return folder;
}

} // namespace

class MountFuseEntryJobPrivate
{
public:
    QString url;
    QString path;
    QSharedPointer<Authenticator> authenticator;
    QString registrationKey;
    QTimer* timer = nullptr;

    // A WebDAV URL is mounted without its fragment, so its path leaves the
    // fragment out too: kio-fuse shows no folder of that name.
    QString entryPath(const Entry& entry) const
    {
        QUrl parsed(url, QUrl::TolerantMode);
        if (VFS::isDavsUrlScheme(parsed.scheme()))
            parsed.setFragment(QString());
        return entry.path() + QLatin1Char('/') + pathBelowMountKey(parsed);
    }
};

MountFuseEntryJob::MountFuseEntryJob(QSharedPointer<Authenticator> authenticator,
                                     const QString& url, QObject* parent)
    : Job(parent), d(new MountFuseEntryJobPrivate)
{
    d->authenticator = authenticator;
    d->url = url;
}

MountFuseEntryJob::~MountFuseEntryJob()
{
    delete d;
}

QString MountFuseEntryJob::path() const
{
    return d->path;
}

void MountFuseEntryJob::setMountAddedTimeout(int msecs)
{
    mountAddedTimeout = msecs;
}

void MountFuseEntryJob::start()
{
    const QUrl url(d->url, QUrl::TolerantMode);
    NetworkMountsManagerProxy* registry = VFS::ptr()->networkMountsManager();
    const StringEntryMap mounts = registry ? registry->mounts() : StringEntryMap();
    const auto hit = mounts.constFind(mountKeyForUrl(url));
    // An entry whose folder is gone belongs to a mount that vanished before
    // the registry noticed: mount again rather than show an empty folder.
    if (hit != mounts.cend() && !hit.value().localPath().isEmpty()
        && QFileInfo(hit.value().localPath()).isDir()) {
        d->path = d->entryPath(hit.value());
        finishedOk();
        return;
    }

    QString urlToMount = d->url;
    if (VFS::isDavsUrlScheme(url.scheme()))
        urlToMount = url.toString(QUrl::RemoveFragment);
    auto* job = new MountURLJob(d->authenticator, urlToMount, this);
    connect(job, &Job::finished, this, &MountFuseEntryJob::slotMountUrlFinished);
    job->start();
}

void MountFuseEntryJob::slotMountUrlFinished(Job* job)
{
    auto* mountJob = qobject_cast<MountURLJob*>(job);
    if (!mountJob)
        return;
    if (mountJob->error() != 0) {
        finishedWithError(mountJob->error(), mountJob->errorString());
        return;
    }

    const QUrl mountedUrl(mountJob->url(), QUrl::TolerantMode);
    // A password never goes to the registry, whose keys every client reads.
    const QString key = VFS::isDavsUrlScheme(mountedUrl.scheme())
        ? mountKeyForUrl(mountedUrl)
        : mountedUrl.toString(QUrl::RemovePassword);

    NetworkMountsManagerProxy* registry = VFS::ptr()->networkMountsManager();
    const StringEntryMap mounts = registry ? registry->mounts() : StringEntryMap();
    const auto hit = mounts.constFind(key);
    if (hit != mounts.cend()) {
        d->path = d->entryPath(hit.value());
        finishedOk();
        return;
    }

    const Entry entry = VFS::ptr()->createEntryForUrl(
        mountedUrl.toString(QUrl::RemovePassword), serverFolder(mountJob->localPath(), mountedUrl));
    if (entry.isNull() || !registry) {
        finishedWithError(1, tr("Can't create entry for url"));
        return;
    }

    connect(VFS::ptr(), &VFS::fuseMountAdded, this, &MountFuseEntryJob::slotFuseMountAdded);
    d->registrationKey = key;
    // The service announces every addition; a service that never does would
    // leave the job waiting for ever.
    d->timer = new QTimer(this);
    d->timer->setSingleShot(true);
    connect(d->timer, &QTimer::timeout, this, &MountFuseEntryJob::mountAddedTimedOut);
    d->timer->start(mountAddedTimeout);
    registry->addMount(key, entry);
}

void MountFuseEntryJob::slotFuseMountAdded(QString urlStr, Entry entry)
{
    if (d->registrationKey.isEmpty() || urlStr != d->registrationKey)
        return;
    d->timer->stop();
    disconnect(VFS::ptr(), &VFS::fuseMountAdded, this, &MountFuseEntryJob::slotFuseMountAdded);
    if (entry.isNull()) {
        finishedWithError(1, tr("Couldn't access resource"));
        return;
    }
    d->path = d->entryPath(entry);
    finishedOkLater();
}

void MountFuseEntryJob::mountAddedTimedOut()
{
    disconnect(VFS::ptr(), &VFS::fuseMountAdded, this, &MountFuseEntryJob::slotFuseMountAdded);
    finishedWithError(1, tr("Couldn't access resource"));
}

} // namespace Marlin

/*
 * Mounts a network place, sends its new local path to the places manager and waits until VFS
 * announces the update. start() ends early when the place is unknown or already has a path;
 * otherwise control runs through the mount job to slotMountURLJobFinished, and from there either
 * the matching update signal or the timer ends the job.
 */
#include "mounting/updatenetworkplacejob.h"

#include "mounting/mounturljob.h"
#include "clients/networkplacesmanagerproxy.h"
#include "networkplacev2.h"
#include "vfs.h"

#include <QTimer>

namespace Marlin {

namespace {

// Shared by every job in the process and read when a wait begins, so a change leaves a running
// timer as it is.
int placeUpdatedTimeout = 30000;

} // namespace

class UpdateNetworkPlaceJobPrivate
{
public:
    Entry entry;
    QSharedPointer<Authenticator> authenticator;
    QTimer* timer = nullptr;
};

UpdateNetworkPlaceJob::UpdateNetworkPlaceJob(QSharedPointer<Authenticator> authenticator,
                                             const Entry& networkPlaceEntry, QObject* parent)
    : Job(parent), d(new UpdateNetworkPlaceJobPrivate)
{
    d->authenticator = authenticator;
    d->entry = networkPlaceEntry;
}

UpdateNetworkPlaceJob::~UpdateNetworkPlaceJob()
{
    delete d;
}

Entry UpdateNetworkPlaceJob::netPlaceEntry() const
{
    return d->entry;
}

void UpdateNetworkPlaceJob::setPlaceUpdatedTimeout(int msecs)
{
    placeUpdatedTimeout = msecs;
}

void UpdateNetworkPlaceJob::start()
{
    const NetworkPlaceV2 place = VFS::ptr()->networkPlace(d->entry);
    if (place.isNull()) {
        finishedWithError(5, tr("Can't find entry for network place"));
        return;
    }
    if (!place.localPath().isEmpty()) {
        finishedOk();
        return;
    }
    auto* job = new MountURLJob(d->authenticator, place.url(), this);
    connect(job, &Job::finished, this, &UpdateNetworkPlaceJob::slotMountURLJobFinished);
    job->start();
}

void UpdateNetworkPlaceJob::slotMountURLJobFinished(Job* job)
{
    auto* mountJob = qobject_cast<MountURLJob*>(job);
    // A null job or one of another type is ignored and leaves this job unfinished.
    if (!mountJob)
        return;
    if (mountJob->error() != 0) {
        finishedWithError(mountJob->error(), mountJob->errorString());
        return;
    }
    // Looked up again rather than kept from start(), since the record may have changed or gone
    // during the mount.
    NetworkPlaceV2 place = VFS::ptr()->networkPlace(d->entry);
    NetworkPlacesManagerProxy* places = VFS::ptr()->networkPlacesManager();
    // The place was removed while it was being mounted.
    if (place.isNull() || !places) {
        finishedWithError(5, tr("Can't find entry for network place"));
        return;
    }
    // The signal and the timer are set up before the update is sent: the slot uses d->timer
    // without a null check, and an early announcement would otherwise be missed.
    connect(VFS::ptr(), &VFS::networkPlaceUpdated, this,
            &UpdateNetworkPlaceJob::slotNetworkPlaceUpdatedInVFS);
    // The service announces nothing for a place it no longer stores.
    d->timer = new QTimer(this);
    d->timer->setSingleShot(true);
    connect(d->timer, &QTimer::timeout, this, &UpdateNetworkPlaceJob::placeUpdateTimedOut);
    d->timer->start(placeUpdatedTimeout);
    place.setLocalPath(mountJob->localPath());
    places->updateNetworkPlace(place);
}

void UpdateNetworkPlaceJob::slotNetworkPlaceUpdatedInVFS(Entry entry)
{
    // Another place's update says nothing about this one.
    if (entry.path() != d->entry.path())
        return;
    // Stopping the timer and dropping the connection keeps a timeout or a second update from
    // finishing the job again.
    d->timer->stop();
    disconnect(VFS::ptr(), &VFS::networkPlaceUpdated, this,
               &UpdateNetworkPlaceJob::slotNetworkPlaceUpdatedInVFS);
    finishedOkLater();
}

void UpdateNetworkPlaceJob::placeUpdateTimedOut()
{
    // An update that arrives after the timeout must not turn the reported failure into a success.
    disconnect(VFS::ptr(), &VFS::networkPlaceUpdated, this,
               &UpdateNetworkPlaceJob::slotNetworkPlaceUpdatedInVFS);
    finishedWithError(3, tr("The network place was not updated in time"));
}

} // namespace Marlin

/*
 * Sends a storage record to the service as an asynchronous D-Bus call and turns the reply into the
 * job's result. A subclass's start() calls sendRequest, which leaves the call with a watcher; the
 * watcher's finished signal leads to callFinishedSlot, which ends the job.
 */
#include "mounting/storageplacejob.h"

#include "clients/vfsserviceinterface.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace Marlin {

class StoragePlaceJobPrivate
{
public:
    StoragePlace place;
    QSharedPointer<VFSServiceInterface> interface;
};

StoragePlaceJob::StoragePlaceJob(const StoragePlace& place,
                                 QSharedPointer<VFSServiceInterface> storagePlacesManager,
                                 QObject* parent)
    : Job(parent)
    , d(new StoragePlaceJobPrivate{place, storagePlacesManager})
{
}

StoragePlaceJob::~StoragePlaceJob()
{
    delete d;
}

void StoragePlaceJob::sendRequest(const QString& method, const QString& noInterfaceText)
{
    if (!d->interface) {
        finishedWithError(1, noInterfaceText);
        return;
    }
    // The watcher is a child of the job, so deleting the job early drops the pending reply with
    // it.
    auto* watcher = new QDBusPendingCallWatcher(
        d->interface->asyncCall(method, QVariant::fromValue(d->place)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &StoragePlaceJob::callFinishedSlot);
}

void StoragePlaceJob::callFinishedSlot(QDBusPendingCallWatcher* call)
{
    // The service answers true or an error; the value itself says nothing.
    const QDBusPendingReply<bool> reply = *call;
    // Deferred, because the watcher is still emitting the signal that led here.
    call->deleteLater();
    if (reply.isError())
        finishedWithError(2, reply.error().message());
    else
        finishedOk();
}

} // namespace Marlin

/*
 * Unmounts through the base class: start() supplies the method name and the text for a missing
 * interface, and the reply ends the job.
 */
#include "mounting/storageplaceunmountjob.h"

namespace Marlin {

StoragePlaceUnmountJob::StoragePlaceUnmountJob(
    const StoragePlace& place, QSharedPointer<VFSServiceInterface> storagePlacesManager,
    QObject* parent)
    : StoragePlaceJob(place, storagePlacesManager, parent)
{
}

StoragePlaceUnmountJob::~StoragePlaceUnmountJob() = default;

void StoragePlaceUnmountJob::start()
{
    sendRequest(QStringLiteral("unmountStoragePlace"), tr("Can't get service interface"));
}

} // namespace Marlin

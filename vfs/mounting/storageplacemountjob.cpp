/*
 * Mounts by giving sendRequest the method name; the base class then waits for the reply and
 * reports the outcome as this job's.
 */
#include "mounting/storageplacemountjob.h"

namespace Marlin {

StoragePlaceMountJob::StoragePlaceMountJob(
    const StoragePlace& place, QSharedPointer<VFSServiceInterface> storagePlacesManager,
    QObject* parent)
    : StoragePlaceJob(place, storagePlacesManager, parent)
{
}

StoragePlaceMountJob::~StoragePlaceMountJob() = default;

void StoragePlaceMountJob::start()
{
    sendRequest(QStringLiteral("mountStoragePlace"), tr("Can't get service interface"));
}

} // namespace Marlin

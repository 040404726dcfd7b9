/*
 * Ejects by handing the method name to the base class's sendRequest, which makes the call and
 * finishes the job from the reply.
 */
#include "mounting/storageplaceejectjob.h"

namespace Marlin {

StoragePlaceEjectJob::StoragePlaceEjectJob(
    const StoragePlace& place, QSharedPointer<VFSServiceInterface> storagePlacesManager,
    QObject* parent)
    : StoragePlaceJob(place, storagePlacesManager, parent)
{
}

StoragePlaceEjectJob::~StoragePlaceEjectJob() = default;

void StoragePlaceEjectJob::start()
{
    sendRequest(QStringLiteral("ejectStoragePlaceDevice"), tr("Can't get service interface"));
}

} // namespace Marlin

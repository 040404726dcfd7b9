#include "mounting/vfsstoragejob.h"

namespace Marlin {

class VFSStorageJobPrivate
{
public:
    Entry entry;
    StoragePlacesManagerProxy* proxy = nullptr;
};

VFSStorageJob::VFSStorageJob(const Entry& entry, StoragePlacesManagerProxy* proxy,
                             QObject* parent)
    : Job(parent)
    , d(new VFSStorageJobPrivate{entry, proxy})
{
}

VFSStorageJob::~VFSStorageJob()
{
    delete d;
}

Entry VFSStorageJob::entry() const
{
    return d->entry;
}

StoragePlacesManagerProxy* VFSStorageJob::proxy() const
{
    return d->proxy;
}

bool VFSStorageJob::checkStoragePlace(const QString& notStorageText)
{
    // Without the proxy no device can be reached either.
    if (d->entry.isStoragePlace() && d->proxy)
        return true;
    finishedWithError(1, notStorageText);
    return false;
}

void VFSStorageJob::runStorageJob(Job* job)
{
    // The request job has no parent and deletes itself once it has finished;
    // should this job go first, only the connection goes with it.
    connect(job, &Job::finished, this, &VFSStorageJob::storageJobFinished);
    job->start();
}

void VFSStorageJob::storageJobFinished(Marlin::Job* job)
{
    if (job->error() != 0)
        finishedWithError(job->error(), job->errorString());
    else
        finishedOk();
}

} // namespace Marlin

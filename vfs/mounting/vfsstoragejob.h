#pragma once

#include "entry.h"
#include "mounting/job.h"
#include "marlinvfs_export.h"

namespace Marlin {

class StoragePlacesManagerProxy;
class VFSStorageJobPrivate;

// Acts on the storage device behind an entry: finds its record, runs the
// storage manager's matching request job and finishes with its result.
class MARLINVFS_EXPORT VFSStorageJob : public Job
{
    Q_OBJECT
public:
    VFSStorageJob(const Entry& entry, StoragePlacesManagerProxy* proxy, QObject* parent);
    ~VFSStorageJob() override;

protected:
    Entry entry() const;
    StoragePlacesManagerProxy* proxy() const;
    // Finishes at once with code 1 and the text when the entry is not a
    // storage place; returns whether the job may go on.
    bool checkStoragePlace(const QString& notStorageText);
    // Starts the request job, which finishes this one when it ends.
    void runStorageJob(Job* job);

protected Q_SLOTS:
    void storageJobFinished(Marlin::Job* job);

private:
    Q_DISABLE_COPY(VFSStorageJob)
    VFSStorageJobPrivate* const d;
};

} // namespace Marlin

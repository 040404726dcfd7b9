#pragma once

#include "entry.h"
#include "mounting/job.h"
#include "marlinvfs_export.h"

#include <QSharedPointer>

namespace Marlin {

class Authenticator;
class UpdateNetworkPlaceJobPrivate;

// Mounts a user's network place that has no local path yet and stores the
// new local path with the VFS service. It finishes only once the places
// tree holds that path, so the caller can open the entry at once.
class MARLINVFS_EXPORT UpdateNetworkPlaceJob : public Job
{
    Q_OBJECT
public:
    UpdateNetworkPlaceJob(QSharedPointer<Authenticator> authenticator,
                          const Entry& networkPlaceEntry, QObject* parent = nullptr);
    ~UpdateNetworkPlaceJob() override;

    void start() override;

    // The constructor's entry; its local path is looked up when read.
    Entry netPlaceEntry() const;

    // How long the job waits for the places tree to take the path in;
    // 30000 ms unless a test shortens it.
    static void setPlaceUpdatedTimeout(int msecs);

public Q_SLOTS:
    void slotMountURLJobFinished(Marlin::Job* job);
    void slotNetworkPlaceUpdatedInVFS(Marlin::Entry entry);

private:
    void placeUpdateTimedOut();

    Q_DISABLE_COPY(UpdateNetworkPlaceJob)
    UpdateNetworkPlaceJobPrivate* const d;
};

} // namespace Marlin

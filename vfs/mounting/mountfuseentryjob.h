#pragma once

#include "entry.h"
#include "mounting/job.h"
#include "marlinvfs_export.h"

#include <QSharedPointer>

namespace Marlin {

class Authenticator;
class MountFuseEntryJobPrivate;

// Resolves a network URL to the path of an entry of the places tree,
// mounting its server and account at most once while the VFS service runs:
// the service's network-mounts registry answers every later URL of a
// mounted account.
class MARLINVFS_EXPORT MountFuseEntryJob : public Job
{
    Q_OBJECT
public:
    MountFuseEntryJob(QSharedPointer<Authenticator> authenticator, const QString& url,
                      QObject* parent = nullptr);
    ~MountFuseEntryJob() override;

    void start() override;

    // The entry path of the URL; empty unless the job succeeded.
    QString path() const;

    // How long the job waits for the places tree to take a new mount in;
    // 30000 ms unless a test shortens it.
    static void setMountAddedTimeout(int msecs);

public Q_SLOTS:
    void slotMountUrlFinished(Marlin::Job* job);
    void slotFuseMountAdded(QString urlStr, Marlin::Entry entry);

private:
    void mountAddedTimedOut();

    Q_DISABLE_COPY(MountFuseEntryJob)
    MountFuseEntryJobPrivate* const d;
};

} // namespace Marlin

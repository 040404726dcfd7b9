#pragma once

#include "mounting/job.h"
#include "marlinvfs_export.h"

#include <QSharedPointer>

namespace Marlin {

class Authenticator;
class MountURLJobPrivate;

// Mounts one network URL with the job its scheme calls for (smb, ftp,
// sftp, davs or webdavs) and reports the URL as finally used and the local folder
// of the mounted resource.
class MARLINVFS_EXPORT MountURLJob : public Job
{
    Q_OBJECT
public:
    MountURLJob(QSharedPointer<Authenticator> authenticator, const QString& url,
                QObject* parent = nullptr);
    ~MountURLJob() override;

    void start() override;

    // Before success the constructor's URL; after it the protocol job's,
    // with the user name as finally used.
    QString url() const;
    // Empty unless the job succeeded.
    QString localPath() const;

private:
    void protocolJobFinished(Job* job);

    Q_DISABLE_COPY(MountURLJob)
    MountURLJobPrivate* const d;
};

} // namespace Marlin

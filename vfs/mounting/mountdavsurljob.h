#pragma once

#include "mounting/job.h"
#include "marlinvfs_export.h"

#include <QSharedPointer>

namespace Marlin {

class Authenticator;
class MountDavsURLJobPrivate;

// Mounts a WebDAV-over-TLS location ("davs", "webdavs") through the kio-fuse
// daemon of the VFS service and registers the mount with the service.
// The password never reaches kio-fuse in a URL: kio-fuse names its folders
// after the URL, so the login goes to KIO's password cache, filed under the
// server's realm, and kio-fuse gets the URL with the user name only.
class MARLINVFS_EXPORT MountDavsURLJob : public Job
{
    Q_OBJECT
public:
    MountDavsURLJob(QSharedPointer<Authenticator> authenticator, const QString& url,
                    QObject* parent = nullptr);
    ~MountDavsURLJob() override;

    void start() override;

    // The URL given to the constructor, without any password it held.
    QString url() const;
    // The folder that shows the location; empty unless the job succeeded.
    QString localPath() const;

private:
    MountDavsURLJobPrivate* const d;
};

} // namespace Marlin

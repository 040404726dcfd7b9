#pragma once

#include "mounting/job.h"
#include "marlinvfs_export.h"

#include <QProcess>
#include <QSharedPointer>

namespace Marlin {

class Authenticator;
class MountFtpURLJobPrivate;

// Mounts the server of an ftp URL with curlftpfs below the mount root's
// "ftp" folder, one folder per server and account, answering curlftpfs's
// password question through the authenticator. A server and account that the
// VFS service's FUSE registry already holds is reused without a new mount;
// a new mount is registered there.
class MARLINVFS_EXPORT MountFtpURLJob : public Job
{
    Q_OBJECT
public:
    MountFtpURLJob(QSharedPointer<Authenticator> authenticator, const QString& url,
                   QObject* parent = nullptr);
    ~MountFtpURLJob() override;

    void start() override;

    // With the user name as finally used.
    QString url() const;
    // The URL's local folder; empty unless the job succeeded.
    QString localPath() const;

private Q_SLOTS:
    void readStandardError();
    void processFinished(int res);

private:
    bool finishIfMounted();
    void prepareMountFolder();
    void startMount();
    void removeMountFolder();
    void processError(QProcess::ProcessError error);

    Q_DISABLE_COPY(MountFtpURLJob)
    MountFtpURLJobPrivate* const d;
};

} // namespace Marlin

#pragma once

#include "mounting/job.h"
#include "marlinvfs_export.h"

#include <QSharedPointer>

namespace Marlin {

class Authenticator;

// Resolves an smb URL to its folder below the VFS service's smbnetfs mount,
// after the login check has found a login for the host and share. Mounts
// nothing itself. Internal to the library.
class MARLINVFS_EXPORT MountSmbURLJob : public Job
{
    Q_OBJECT
public:
    MountSmbURLJob(QSharedPointer<Authenticator> authenticator, const QString& url, QObject* parent = nullptr);

    void start() override;
    QString url() const;
    // Empty unless the job succeeded.
    QString localPath() const;

    // root/host/share/tail, or an empty text when a name is not one folder
    // or the tail climbs out of the share.
    static QString joinBelow(const QString& root, const QString& host, const QString& share,
                             const QString& tailPath);

private Q_SLOTS:
    void checkSmbAuthJobFinished(Marlin::Job* job);

private:
    const QString m_url;
    QSharedPointer<Authenticator> m_authenticator;
    QString m_tailPath;
    QString m_localPath;
};

} // namespace Marlin

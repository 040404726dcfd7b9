#pragma once

#include "stringmaps.h"

#include <QDBusContext>
#include <QObject>

namespace Marlin {

class ProcMountsInfoRecord;

// The session's registry of the FTP, SFTP and WebDAV locations that the VFS
// library has mounted through FUSE daemons: mount key to local folder. It is
// rebuilt from the mount table at start, so that the mounts of an earlier
// run are found again, and every mount is unmounted when the service ends
// normally. An entry whose folder is unmounted behind the service's back is
// dropped, so that no client is sent to an empty folder.
class FuseMountsManager : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    explicit FuseMountsManager(QObject* parent);
    ~FuseMountsManager() override;

    StringMap mounts() const;
    // Refuses a key it already holds with the error MountExists.
    void addMount(const QString& url, const QString& localPath);

    // The key under which a mount job looks up the FTP or SFTP mount that
    // the record shows, or an empty text for any other record. Keys follow
    // the jobs' folder names: "user@host:port" below the mount root's ftp or
    // sftp folder, with "~" appended for an SFTP home folder.
    static QString keyForRecord(const ProcMountsInfoRecord& record, const QString& mountRoot);

private:
    void restoreMounts();
    void unmountAll();
    void recordRemoved(const Marlin::ProcMountsInfoRecord& record);

    StringMap m_mounts;
};

} // namespace Marlin

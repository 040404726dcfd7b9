#pragma once

#include "archivemount.h"

#include <QByteArray>
#include <QDBusContext>
#include <QObject>
#include <QSet>

namespace Marlin {

// The archives mounted as folders for every process of the session, each
// by its own archivemount process in a folder named after the archive's
// path. Clients count their references themselves and ask to mount,
// unmount and commit (write a writable mount back into the archive file).
// Exported at "/ArchiveMountsManager".
class ArchiveMountsManager : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    explicit ArchiveMountsManager(QObject* parent);
    // Unmounts every registered archive.
    ~ArchiveMountsManager() override;

    ArchiveMounts mounts() const;
    // The archive's mount folder, mounting it when needed; empty on failure.
    // silent: no signal (the remount of commit).
    QString mount(const QString& path, bool readOnly, bool silent);
    // Returns only when archivemount has written the archive back and ended.
    // silent: no signal, and the folder stays.
    bool unmount(const QString& path, bool silent);
    bool commit(const QString& path);

    static QString archivesRootPath();
    // The folder where the archive at path is mounted: the same in every run.
    static QString mountFolder(const QString& path);
    // Whether the last applied scan of the mount table shows an archivemount
    // mount at folder.
    static bool isMounted(const QString& folder);
    void unmountAll();

Q_SIGNALS:
    void mountAdded(QString path, QString mountPath, bool readOnly);
    void mountRemoved(QString path);

private:
    bool unmountArchive(const QString& path, bool silent, bool needProcess);
    void forget(const QString& path, bool silent);
    bool exitIfEncryptedIsKnown();
    void replyError(const char* name, const QString& message);

    ArchiveMounts m_mounts;
    // Writable mounts made or adopted when "<archive>.orig" did not exist:
    // such a file after the write-back is archivemount's backup.
    QSet<QString> m_ownBackups;
    int m_exitIfEncrypted = -1;
};

// The process id (a folder name below /proc) of the archivemount process
// that serves folder; empty when there is none.
QString findArchiveMountProcess(const QByteArray& folder);
// The last argument of the process's command line when the process is
// /usr/bin/archivemount; empty otherwise.
QByteArray archiveMountProcessTarget(const QString& processId);

} // namespace Marlin

#pragma once

#include "clients/archivemount.h"

#include <QByteArray>
#include <QDBusContext>
#include <QObject>
#include <QStringList>

namespace Marlin {

// The archives mounted as folders for every process of the session, each
// by its own archivemount process in a folder named after the archive's
// canonical path. Clients count their references themselves and ask to
// mount, unmount and commit (write a writable mount back into the archive
// file). An archive asked for under several paths (a "." segment, a linked
// folder, a hard link) has one mount that serves them all: two
// archivemounts of one file would each write it back, and the later one
// would throw the earlier one's changes away. Exported at
// "/ArchiveMountsManager".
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
    // The folder where the archive at path is mounted: the same in every run
    // and for every path of the same file name.
    static QString mountFolder(const QString& path);
    // Whether the last applied scan of the mount table shows an archivemount
    // mount at folder.
    static bool isMounted(const QString& folder);
    void unmountAll();

Q_SIGNALS:
    void mountAdded(QString path, QString mountPath, bool readOnly);
    void mountRemoved(QString path);

private:
    // One archivemount mount and the registered paths that it serves.
    struct Shared
    {
        // The canonical path that archivemount was given.
        QString archive;
        // The file's identity when it was mounted; identified false when
        // an adopted mount's file was not there.
        quint64 device = 0;
        quint64 inode = 0;
        bool identified = false;
        bool readOnly = true;
        // Made or adopted writable while "<archive>.orig" did not exist:
        // such a file after the write-back is archivemount's backup.
        bool ownBackup = false;
        QStringList paths;
    };
    enum class Unmounted { Nothing, Done, Failed };

    // Mounts shared->archive at folder (or adopts a mount found there) and
    // fills in the rest of shared; answers the call's error on failure.
    bool mountArchive(const QString& folder, Shared* shared, bool readOnly);
    // Unmounts folder and waits for the write-back. needProcess: a mount
    // that no archivemount process serves fails instead of being Nothing.
    Unmounted unmountFolder(const QString& folder, const Shared& shared, bool needProcess);
    void registerPath(const QString& path, const QString& folder, Shared* shared, bool silent);
    void forgetPath(const QString& path, bool silent);
    void forgetFolder(const QString& folder, bool silent);
    bool exitIfEncryptedIsKnown();
    void replyError(const char* name, const QString& message);

    ArchiveMounts m_mounts;
    // By mount folder.
    QMap<QString, Shared> m_shared;
    int m_exitIfEncrypted = -1;
};

// path with every link, "." and ".." resolved; for a file that is gone,
// its folder resolved and its name as given.
QString canonicalArchivePath(const QString& path);

// The process id (a folder name below /proc) of the archivemount process
// that serves folder; empty when there is none.
QString findArchiveMountProcess(const QByteArray& folder);
// The last argument of the process's command line when the process is
// /usr/bin/archivemount; empty otherwise.
QByteArray archiveMountProcessTarget(const QString& processId);

} // namespace Marlin

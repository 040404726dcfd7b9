#pragma once

#include "diritemchange.h"
#include "smbdirwatch.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QHash>
#include <QMap>

class QTimer;

namespace Marlin {

class CifsKernel;

// Turns the kernel's change notifications for folders on cifs mounts into
// batches of changes, sent to each client that watches the folder.
class SmbWatcher : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.SmbWatcher")
public:
    // The adaptor of root, using kernel (not owned).
    SmbWatcher(QObject* root, CifsKernel* kernel);
    ~SmbWatcher() override;

    // Queues a change read for a folder unless it repeats the newest queued
    // change of the same name; true when it was queued.
    static bool queueChange(QList<DirItemChange>* pending, const DirItemChange& change);

public Q_SLOTS:
    // The caller is the sender of the message, its unique bus name. A folder
    // is taken only with a descriptor that may read it (not one opened with
    // O_PATH), of the folder that the path names now, and while the caller
    // watches fewer than maxFoldersPerClient folders.
    bool addDir(const QByteArray& path, const QDBusUnixFileDescriptor& dfd,
                const QDBusMessage& message);
    void removeDir(const QByteArray& path, const QDBusMessage& message);

Q_SIGNALS:
    // Declared for the introspection data only: both are sent to each
    // client of a folder as signals addressed to it, never broadcast.
    void dirReset(const QByteArray& path);
    void dirChanges(const QByteArray& dirPath, const QList<Marlin::DirItemChange>& changes);

private Q_SLOTS:
    void flushChanges();
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    // How many folders one client may watch at a time.
    static constexpr int maxFoldersPerClient = 64;

    using WatchIterator = QMap<SmbDirKey, SmbDirWatch>::iterator;

    void dirEventsFailed(const SmbDirKey& key);
    void readDirEvent(int eventFd, int notifyFd, const SmbDirKey& key);
    void joinWatch(SmbDirWatch& watch, const QString& client);
    WatchIterator leaveWatch(WatchIterator watch, const QString& client);
    void forgetFolder(const QString& client);
    void dropClientService(const QString& client);
    void closeWatch(SmbDirWatch& watch);
    void sendToClients(const QStringList& clients, const QString& member,
                       const QList<QVariant>& arguments);

    QMap<SmbDirKey, SmbDirWatch> watches;
    // The number of folders that each client watches; a client is listed
    // while it watches one at least.
    QHash<QString, int> clientFolders;
    QMap<SmbDirKey, QList<DirItemChange>> pendingChanges;
    QTimer* flushTimer;
    CifsKernel* const kernel;
};

} // namespace Marlin

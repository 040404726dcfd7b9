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
    // watches fewer than maxFoldersPerUser folders with all the connections
    // of its user.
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

public:
    // How many folders the connections of one user (by the uid that the
    // bus knows for them) may watch together at a time, and what a watch
    // costs in descriptors.
    static constexpr int maxFoldersPerUser = 64;
    static constexpr int descriptorsPerWatch = 3;

private:

    using WatchIterator = QMap<SmbDirKey, SmbDirWatch>::iterator;

    void dirEventsFailed(const SmbDirKey& key);
    void readDirEvent(int eventFd, int notifyFd, const SmbDirKey& key);
    void joinWatch(SmbDirWatch& watch, const QString& client, uint user);
    // Whether another connection of the client's user is in the watch.
    bool userElseIn(const SmbDirWatch& watch, const QString& client, uint user) const;
    // The user's folders, less the watch when the client was the last of
    // its user's connections in it.
    void leaveUserFolder(const SmbDirWatch& watch, const QString& client);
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
    // The uid of each such client, and the number of watches that each
    // user's clients are in.
    QHash<QString, uint> clientUsers;
    QHash<uint, int> userFolders;
    QMap<SmbDirKey, QList<DirItemChange>> pendingChanges;
    QTimer* flushTimer;
    CifsKernel* const kernel;
};

} // namespace Marlin

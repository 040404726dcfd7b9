#pragma once

#include "openfolders_p.h"
#include "runtime/heldnumbers_p.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <atomic>
#include <shared_mutex>

struct stat;

namespace Marlin {

// The folders a copy or a move writes into: the folder the user chose,
// taken as given, and every folder below it that the job made or merged
// into, each known by the device, inode and owner it had then. An item
// reaches its target folder from the chosen one down without a link, and
// only while it is still the folder recorded: whatever another user puts
// in its place (a link to elsewhere, a folder of their own) is never
// written through. A folder found changed is refused for the rest of the
// job, and so is everything below it. Shared by the job's threads.
//
// Where a FUSE file system would give them new inode numbers, each folder
// recorded and each item asked about is held for the job's life
// (HeldNumbers).
class TargetFolders
{
public:
    // Records the chosen destination as it is now, and the folder it is
    // in: the target of a top-level item is named in one of them, as the
    // destination is a folder or a new name. Both are taken as given.
    explicit TargetFolders(const QString& destination);

    // Records the folder named name in the open folder dir, which is the
    // one at path: only a folder, never through a link, and only the one
    // expected when given. Its owner is recorded as it shows (a FUSE or FAT
    // disk shows its own), so that a folder another user puts in place of
    // an emptied one of the job's under the same inode number is not taken
    // for it. Otherwise path is refused, and false.
    bool recordAt(int dir, const QByteArray& name, const QString& path, const struct stat* expected = nullptr);
    // The folder at path as recorded; null with errno (ENOENT when none
    // is recorded, ESTALE when it was refused, ELOOP or ENOTDIR for a
    // link on the way) otherwise. From the calling thread's open folders:
    // the descriptor lasts a run of items (OpenFolders).
    OpenFolders::Folder* get(const QString& path) const;
    // The same, opened afresh by its path for the caller, who closes it.
    int open(const QString& path) const;
    // The folder's record is dropped for good, and with it every folder
    // below it.
    void refuse(const QString& path);
    // Why an item whose folder get() or open() could not give with error
    // stops: the folder changed (which refuses it), or the error itself.
    QString refusal(const QString& folder, int error);

    // What was at path, named name in the open folder dir, when the job
    // asked about it, so that the answer acts only on that: whatever took
    // its place meanwhile is refused.
    void asked(int dir, const QByteArray& name, const QString& path, const struct stat& st);
    // Whether st is what was asked about at path (true when nothing was).
    bool isAsked(const QString& path, const struct stat& st) const;

    // The reason an item gives when its folder changed under the job.
    static QString changedText(const QString& folder);

private:
    struct Identity
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 owner = -1;
    };
    bool lookup(const QString& path, Identity* identity) const;
    void changed();
    // The folder taken as given that path is reached from.
    const QString& baseOf(const QString& path) const;

    // The destination when it is a folder, and the folder it is in.
    QString m_base;
    QString m_outer;
    mutable std::shared_mutex m_lock;
    QHash<QString, Identity> m_folders;
    QHash<QString, Identity> m_asked;
    QSet<QString> m_refused;
    HeldNumbers m_holds;
    std::atomic<bool> m_anyRefused{false};
    // Each thread keeps the last look-up of an instance (by its number)
    // while nothing was recorded or refused since: the items of a run ask
    // for the same folder one after another, on several threads.
    const quint64 m_instance;
    std::atomic<quint64> m_generation{0};
};

} // namespace Marlin

#pragma once

#include "marlincore_export.h"

#include <QtGlobal>

class QDateTime;
class QString;
class QStringList;

namespace Marlin {

class Entry;
class EntryList;

// The one way in which the system asks about the desktop's trash and
// registers what it moves there; the bookkeeping is the desktop family's
// trash registry's. Used from the GUI thread.
class MARLINCORE_EXPORT Trash
{
public:
    static Trash* ptr();

    // Registers a file about to be trashed; trashPath receives where it
    // must be moved.
    bool registerFile(const QString& path, QString& trashPath);
    // registerFile for many files in one go: the paths in the trash, in
    // order, each empty where that file was refused. Also from a thread
    // of a job's own: it keeps no state of its own. The records are
    // durable before the paths are given, unless synced is false: then
    // syncRecords must have made them so before any file is moved.
    QStringList registerFiles(const QStringList& paths, bool synced = true);
    // The trash paths whose records could not be made durable (their
    // files must not go into the trash); also from a job's own thread.
    QStringList syncRecords(const QStringList& trashPaths);
    bool unregisterFile(const QString& path);
    // Only the record of an object in the trash; its cached folder size
    // goes with unregisterDirSizes.
    bool dropRecord(const QString& trashedPath);
    // Where a trashed object came from. For an object of another mount's
    // trash folder, topDir receives that mount's top folder, below which
    // the path is to be reached without a link; empty for the home trash.
    QString registeredFilePath(const QString& trashedPath, QString* topDir = nullptr) const;
    // When it was trashed; invalid when the registry does not know.
    QDateTime deletionDate(const QString& trashedPath) const;

    // Every entry is a file-system object lying in the trash.
    bool hasEntries(const EntryList& entries) const;
    // Every path lies below the trash folder.
    bool hasEntries(const QStringList& paths) const;
    bool isTrash(const Entry& entry) const;
    bool isTrash(const QString& path) const;
    bool isEmpty() const;
    QString actualIconName() const;

    qint64 size() const;
    void registerDirSize(const QString& path, qint64 size);
    void unregisterDirSize(const QString& path);
    // For many folders, the cache rewritten once.
    void unregisterDirSizes(const QStringList& paths);
    // The cached sizes of these folders at the top of the trash measured
    // anew, after something inside them came or went; one gone or without
    // a record any more loses its size. Paths elsewhere are passed over.
    void refreshDirSizes(const QStringList& paths);
    // Drops the records whose object is gone from the trash, those written
    // before writtenBefore (ns since the epoch), and the cached sizes of
    // folders gone; how many records went.
    int dropOrphans(qint64 writtenBefore);
    bool hasSizeCache() const;

private:
    Trash() = default;
    Trash(const Trash&) = delete;
    Trash& operator=(const Trash&) = delete;

    void registerDirSizeHelper(const QString& path, qint64 size, bool unregister);
};

} // namespace Marlin

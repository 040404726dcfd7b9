#pragma once

#include "entry.h"
#include "entrylist.h"
#include "marlinvfs_export.h"
#include "vfs.h"

#include <QObject>

namespace Marlin {

class EntryWatcherPrivate;
class SmbDirCache;

// Lists folders on pool threads and keeps what was listed current: entries
// registered under a local path hear about its changes, from inotify or,
// for folders on CIFS mounts, from the SMB directory cache.
class MARLINVFS_EXPORT EntryWatcher : public QObject
{
    Q_OBJECT
public:
    EntryWatcher(SmbDirCache* cache, QObject* parent = nullptr);
    ~EntryWatcher() override;

    // Lists the folder on a pool thread; answers with dirListed. With a
    // part size, a folder of that many objects or more is handed over in
    // parts too while it is read: dirListingPart with each next partSize
    // objects of the list dirListed gives at the end. A request equal to
    // one in flight is dropped. Call on the watcher's thread.
    void listDir(const Entry& dir, VFS::EntryChildFilters filters, int partSize = 0);

    // May be called from any thread.
    void addEntry(const Entry& entry);
    void removeEntry(const Entry& entry);
    void notifyEntryCreated(const Entry& entry);
    void notifyEntryDeleted(const Entry& entry);
    void notifyEntryChanged(const Entry& entry);
    // Records the entry's path as bad (never listed again), then reports the
    // entry deleted on the next turn of the event loop.
    void addBadEntry(const Entry& entry);
    bool isRefreshable(const QString& path) const;
    void setDisabled(bool disabled);
    void clear();

    using EntrySignal = void (EntryWatcher::*)(const Marlin::Entry&);
    void notifyPath(EntrySignal signal, const QString& path, const QString& fileName);

Q_SIGNALS:
    void entryCreated(const Marlin::Entry& entry);
    void entryDeleted(const Marlin::Entry& entry);
    void entryChanged(const Marlin::Entry& entry);
    void entryAttributesChanged(const Marlin::Entry& entry);
    // The entry must be listed again from scratch.
    void entryReset(const Marlin::Entry& entry);
    void dirListed(const Marlin::Entry& dirEntry, VFS::EntryChildFilters filters,
                   const Marlin::EntryList& entries);
    // The objects from the from'th on of a listing under way.
    void dirListingPart(const Marlin::Entry& dirEntry, VFS::EntryChildFilters filters, int from,
                        const Marlin::EntryList& part);

public Q_SLOTS:
    // With anyWay the entry is reset at once.
    void entryChangedNotify(const Marlin::Entry& entry, bool anyWay);
    void entryChangedNotify(const Marlin::Entry& entry);
    void unregisterPath(const QString& path);
    void slotPathCreated(const QString& path, const QString& fileName);
    void slotPathDeleted(const QString& path, const QString& fileName);
    void slotPathChanged(const QString& path, const QString& fileName);
    void slotPathAttributesChanged(const QString& path, const QString& fileName);

private:
    Q_DISABLE_COPY(EntryWatcher)
    EntryWatcherPrivate* const d;
};

} // namespace Marlin

#pragma once

#include "entry.h"
#include "entrylist.h"
#include "marlinvfs_export.h"

#include <QObject>

class QAtomicInt;

namespace Marlin {

class ArchiveMountsManagerProxy;
class EntryWatcher;
class MountsWatcher;
class SmbDirCache;
class StoragePlace;
class VFSPrivate;
class VFSSettings;

// The one object per process through which everything that can be shown is
// named, resolved, listed, watched and mounted.
class MARLINVFS_EXPORT VFS : public QObject
{
    Q_OBJECT
public:
    // Filters of a folder listing.
    enum EntryChildFilter {
        NoSymLinks = 0x1,
        NoArchiveContents = 0x2,
        ContainersOnly = 0x4,
        ArchivesAsFiles = 0x8,
        // The listed folder is registered with the entry watcher.
        WatchDir = 0x10,
    };
    Q_DECLARE_FLAGS(EntryChildFilters, EntryChildFilter)

    static VFS* ptr();
    // The process's one VFS settings object, made on first use.
    static VFSSettings* settings();
    ~VFS() override;

    EntryWatcher* entryWatcher() const;
    MountsWatcher* mountsWatcher() const;
    SmbDirCache* smbDirCache() const;

    ArchiveMountsManagerProxy* archiveMountsManager() const;

    Entry rootEntry() const;
    Entry storageDevicesEntry() const;

    // Resolution.
    QString localPath(const Entry& entry) const;
    QString localPath(const QString& path) const;
    Entry parent(const Entry& entry) const;
    bool isEntryExists(const Entry& entry) const;
    Entry entry(const QString& path) const;
    Entry child(const Entry& parent, const QString& name) const;

    // The contents of an entry.
    EntryList childs(const Entry& entry, EntryChildFilters filters, QAtomicInt* cancel) const;

    // The device record behind a storage place entry; a default record when
    // there is none.
    StoragePlace storagePlace(const Entry& entry) const;

private:
    VFS();
    Q_DISABLE_COPY(VFS)
    VFSPrivate* const d;
    friend class VFSPrivate;
};

} // namespace Marlin

Q_DECLARE_OPERATORS_FOR_FLAGS(Marlin::VFS::EntryChildFilters)
Q_DECLARE_METATYPE(Marlin::VFS::EntryChildFilters)

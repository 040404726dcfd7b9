#pragma once

#include "entry.h"
#include "entrylist.h"
#include "marlinvfs_export.h"

#include <QObject>

namespace Marlin {

class ArchiveMountsManagerProxy;
class VFSPrivate;
class VFSSettings;

// The one object per process through which everything that can be shown is
// named, resolved, listed, watched and mounted.
class MARLINVFS_EXPORT VFS : public QObject
{
    Q_OBJECT
public:
    static VFS* ptr();
    // The process's one VFS settings object, made on first use.
    static VFSSettings* settings();
    ~VFS() override;

    ArchiveMountsManagerProxy* archiveMountsManager() const;

    Entry rootEntry() const;
    Entry storageDevicesEntry() const;

    // Resolution.
    QString localPath(const Entry& entry) const;
    QString localPath(const QString& path) const;
    Entry parent(const Entry& entry) const;
    bool isEntryExists(const Entry& entry) const;

private:
    VFS();
    Q_DISABLE_COPY(VFS)
    VFSPrivate* const d;
    friend class VFSPrivate;
};

} // namespace Marlin

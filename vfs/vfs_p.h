#pragma once

#include "entry.h"
#include "vfsserviceinterface.h"

#include <QSharedPointer>

namespace Marlin {

class ArchiveMountsManagerProxy;
class EntryWatcher;
class MountsWatcher;
class SmbDirCache;
class VFS;

class VFSPrivate
{
public:
    explicit VFSPrivate(VFS* q);

    VFS* const q;
    QSharedPointer<VFSServiceInterface> archiveMountsInterface;
    ArchiveMountsManagerProxy* archiveMountsManager = nullptr;
    SmbDirCache* smbDirCache = nullptr;
    EntryWatcher* entryWatcher = nullptr;
    MountsWatcher* mountsWatcher = nullptr;

    Entry rootEntry;
    Entry storageDevicesEntry;
};

} // namespace Marlin

#pragma once

#include "entry.h"

#include <QDBusInterface>
#include <QSharedPointer>

namespace Marlin {

class ArchiveMountsManagerProxy;
class VFS;

class VFSPrivate
{
public:
    explicit VFSPrivate(VFS* q);

    VFS* const q;
    QSharedPointer<QDBusInterface> archiveMountsInterface;
    ArchiveMountsManagerProxy* archiveMountsManager = nullptr;

    Entry rootEntry;
    Entry storageDevicesEntry;
};

} // namespace Marlin

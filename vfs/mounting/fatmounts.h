#pragma once

#include "marlinvfs_export.h"

#include <QByteArray>
#include <QtGlobal>

namespace Marlin {

// Which mounted file systems are FAT or exFAT, whichever driver serves
// them: the kernel's, known by the type statfs gives, or a FUSE one, known
// by the mount table: by the subtype where the driver names one, else by
// what the block device it serves holds, as udev's database records it or,
// where the device may be read, as the device shows. Never told by a name
// the user chose (a label, a mount point). A FUSE mount is looked at once;
// what is known is forgotten when the mounts change. Any thread may ask.
class MARLINVFS_EXPORT FatMounts
{
public:
    // Whether the open fd (O_PATH too) is on such a file system.
    static bool isFat(int fd);
    // Whether the node at name in the folder dirFd, on device (its stat's),
    // is; an empty name asks of dirFd itself. False when nothing on that
    // device can be reached there.
    static bool isFat(int dirFd, const QByteArray& name, quint64 device);
};

} // namespace Marlin

#pragma once

#include "marlinvfs_export.h"

#include <QByteArray>

#include <sys/types.h>

namespace Marlin {

// Exported for the tests and the fuzz target, which read fixture tables and
// device records.
class MARLINVFS_EXPORT FatMountsPrivate
{
public:
    // Whether a file system type as a FUSE driver's subtype or a device's
    // record names it is FAT or exFAT.
    static bool isFatType(const QByteArray& type);
    // The value of the property name ("ID_FS_TYPE") in a device's record of
    // udev's database (lines "E:NAME=value"); empty when it holds none.
    static QByteArray udevProperty(const QByteArray& record, const QByteArray& name);
    // Whether the FUSE mount of device in the table (mountinfo format)
    // serves FAT or exFAT; udevData is the folder of udev's device records.
    static bool fuseMountIsFat(const char* table, const QByteArray& udevData, dev_t device);
};

} // namespace Marlin

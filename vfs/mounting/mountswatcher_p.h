#pragma once

#include "marlinvfs_export.h"

#include <QReadWriteLock>
#include <QSet>

#include <sys/types.h>

namespace Marlin {

class MountsWatcher;

// The devices of one reading of a mount table, by class.
struct MARLINVFS_EXPORT MountDeviceSets
{
    QSet<dev_t> homeCifsDevices;
    QSet<dev_t> cifsDevices;
    QSet<dev_t> remoteDevices;
    QSet<dev_t> redirectDevices;
    QSet<dev_t> readOnlyDevices;

    // The MountClass value of a device.
    int classify(dev_t device) const;
};

// Exported for the tests, which read fixture tables.
class MARLINVFS_EXPORT MountsWatcherPrivate
{
public:
    // Reads a table in mountinfo format; false when libmount cannot read it.
    // homePath is the home folder in the local 8-bit encoding.
    static bool readTable(const char* fileName, const QByteArray& homePath,
                          MountDeviceSets* sets);
    // The state of a watcher, for tests that classify fixture devices.
    static MountsWatcherPrivate* get(MountsWatcher* watcher);

    mutable QReadWriteLock lock;
    MountDeviceSets sets;
};

} // namespace Marlin

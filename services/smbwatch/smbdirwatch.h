#pragma once

#include <QByteArray>
#include <QStringList>

class QSocketNotifier;

namespace Marlin {

// What a watch is kept under: the canonical path that its clients named and
// the folder itself. A folder put where a watched one was (renamed or
// removed) is another folder, with a watch of its own under the same path.
struct SmbDirKey
{
    QByteArray path;
    quint64 device = 0;
    quint64 inode = 0;

    bool operator<(const SmbDirKey& other) const
    {
        if (path != other.path)
            return path < other.path;
        if (device != other.device)
            return device < other.device;
        return inode < other.inode;
    }
};

// One watched folder: one kernel registration, whatever the number of its
// clients.
struct SmbDirWatch
{
    // Unique bus names, in the order they joined; never empty, no repeats.
    QStringList clients;
    // Reads the watch's eventfd; a child of the adaptor.
    QSocketNotifier* notifier = nullptr;
    // Duplicate of the folder descriptor that the first client passed.
    int dirFd = -1;
    // The descriptor that the kernel's notify request returned.
    int notifyFd = -1;
};

} // namespace Marlin

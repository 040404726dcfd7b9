#pragma once

#include <QStringList>

class QSocketNotifier;

namespace Marlin {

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

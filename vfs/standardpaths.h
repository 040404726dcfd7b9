#pragma once

#include "marlinvfs_export.h"

#include <QString>

namespace Marlin {

// The fixed folders the places tree needs, asked of the desktop family each
// time (nothing is cached), and host-name canonicalisation for SMB logins.
class MARLINVFS_EXPORT StandardPaths
{
public:
    static QString fileSystemRootPath();
    static QString desktopDirPath();
    static QString documentsDirPath();
    static QString trashDirPath();
    // The canonical DNS name, or the host unchanged when it does not resolve.
    // Blocks for as long as name resolution takes.
    static QString toCanonicalHostName(const QString& host);
};

} // namespace Marlin

#pragma once

#include "marlinvfs_export.h"
#include "mounting/smbdircache.h"

#include <QAtomicPointer>
#include <QReadWriteLock>

namespace Marlin {

class SmbWatcherInterface;

class SmbDirCache::DirContents
{
public:
    QReadWriteLock lock;
    QMap<QString, unsigned char> entries;
    // False until the folder has been read and registered with the service;
    // a listing that waited for a failed load must not take it for empty.
    bool loaded = false;
};

// Exported for the tests and fuzz targets, which fill the cache directly.
class MARLINVFS_EXPORT SmbDirCachePrivate
{
public:
    static SmbDirCachePrivate* get(SmbDirCache* cache);

    QMap<QString, QSharedPointer<SmbDirCache::DirContents>> dirs;
    mutable QReadWriteLock dirsLock;
    // Null once the service said the kernel cannot watch CIFS folders.
    QAtomicPointer<SmbWatcherInterface> watcherInterface;
};

} // namespace Marlin

#pragma once

#include "smbdircache.h"

#include <QString>

#include <memory>

class QDirIterator;

namespace Marlin {

// Reads the objects of one folder for a listing: from the SMB directory
// cache when it holds the folder (no request to the server), otherwise from
// the file system. A fresh iterator stands on the first object, if any.
//
// The cache branch holds the cached folder's read lock for its lifetime, so
// keep it only for the loop over the folder.
class DirEntryIterator
{
public:
    // With mayLoadCache, the cache may load a CIFS folder that it does not
    // hold yet (listings of watched folders only).
    DirEntryIterator(const QString& dirPath, bool mayLoadCache);
    // Runs on cacheIterator when it is valid, else on the file system.
    DirEntryIterator(const QString& dirPath, SmbDirCache::Iterator&& cacheIterator);
    ~DirEntryIterator();

    bool atEnd() const;
    void next();
    QString fileName() const;
    QString filePath() const;
    // The file-system branch follows symbolic links for isDir() and isFile()
    // (a link to a folder is a folder and a link); the cache reports a link
    // only as a link.
    bool isDir() const;
    bool isFile() const;
    bool isSymLink() const;

private:
    DirEntryIterator(const DirEntryIterator&) = delete;
    DirEntryIterator& operator=(const DirEntryIterator&) = delete;

    const QString dirPath;
    std::unique_ptr<SmbDirCache::Iterator> cacheIterator;
    std::unique_ptr<QDirIterator> dirIterator;
    bool atEndFlag = false;
};

} // namespace Marlin

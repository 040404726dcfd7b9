#pragma once

#include "mounting/smbdircache.h"

#include <QString>

#include <memory>

#include <dirent.h>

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
    // What filePath() puts before the name: the folder path and a "/"
    // unless it ends with one.
    QString filePathPrefix() const { return prefix; }
    // The file-system branch follows symbolic links for isDir() and isFile()
    // as the kernel resolves them (a link to a folder is a folder and a
    // link; a dangling link or a loop is neither); the cache reports a link
    // only as a link.
    bool isDir() const;
    bool isFile() const;
    bool isSymLink() const;
    // Whether the SMB directory cache supplies the objects.
    bool isCached() const { return bool(cacheIterator); }
    // A guess at the number of objects, to reserve a listing's room at
    // once: the folder's size over about the least that common file
    // systems take for a short name's record, so rather more than fewer;
    // 0 when unknown.
    int sizeHint() const;
    // The error with which opening the folder or reading its records failed
    // (the listing then ends early, as at the folder's end), or 0.
    int readError() const { return readErrno; }

private:
    DirEntryIterator(const DirEntryIterator&) = delete;
    DirEntryIterator& operator=(const DirEntryIterator&) = delete;

    enum Kind : unsigned char { Unknown, Dir, File, Other };
    void readRecord();
    void closeDir();
    void resolveKinds() const;
    void resolveTarget() const;

    const QString dirPath;
    const QString prefix;
    std::unique_ptr<SmbDirCache::Iterator> cacheIterator;
    // The file-system branch: the open folder, the records last read from
    // it and the current one.
    static constexpr int kBufferSize = 32768;
    int dirFd = -1;
    std::unique_ptr<char[]> buffer;
    int bufferFill = 0;
    int bufferPos = 0;
    // The locale codec decodes ASCII to itself: ASCII names skip it.
    bool asciiAsIs = false;
    // -1 until sizeHint() is first asked.
    mutable int estimate = -1;
    const char* recordName = nullptr;
    unsigned char recordType = DT_UNKNOWN;
    QString name;
    // Resolved on the first type question: what the object itself is, and
    // on the first that needs it, what a link leads to.
    mutable Kind ownKind = Unknown;
    mutable Kind targetKind = Unknown;
    mutable bool link = false;
    bool atEndFlag = false;
    int readErrno = 0;
};

} // namespace Marlin

#include "direntryiterator_p.h"

#include "followlinks_p.h"
#include "longpath_p.h"
#include "nativenames_p.h"
#include "vfs.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

namespace {

QString withSlash(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

} // namespace

DirEntryIterator::DirEntryIterator(const QString& dirPath, bool mayLoadCache)
    : DirEntryIterator(dirPath, VFS::ptr()->smbDirCache()->getDirEntries(dirPath, mayLoadCache))
{
}

DirEntryIterator::DirEntryIterator(const QString& dirPath, SmbDirCache::Iterator&& cached)
    : dirPath(dirPath)
    , prefix(cached.isValid() ? dirPath + QLatin1Char('/') : withSlash(dirPath))
{
    if (cached.isValid()) {
        cacheIterator.reset(new SmbDirCache::Iterator(std::move(cached)));
        return;
    }
    // Every object but "." and "..": hidden ones, sockets, devices and
    // dangling links too; links are not followed into.
    const QByteArray native = QFile::encodeName(dirPath);
    // A folder deeper than one lookup takes is reached a part at a time.
    const int fd = native.isEmpty()
        ? -1
        : LongPath::open(native, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && !native.isEmpty())
        readErrno = errno;
    // Read with getdents64 on the descriptor itself: a DIR stream would
    // only add an fstat of the open folder.
    if (fd >= 0) {
        dirFd = fd;
        buffer.reset(new char[kBufferSize]);
    }
    asciiAsIs = localeCodecKeepsAscii();
    if (dirFd < 0) {
        atEndFlag = true;
        return;
    }
    readRecord();
}

DirEntryIterator::~DirEntryIterator()
{
    closeDir();
}

void DirEntryIterator::closeDir()
{
    if (dirFd >= 0)
        ::close(dirFd);
    dirFd = -1;
    buffer.reset();
}

void DirEntryIterator::readRecord()
{
    ownKind = Unknown;
    targetKind = Unknown;
    link = false;
    // An error while reading ends the listing as the end of the folder does;
    // readError() tells the two apart.
    for (;;) {
        if (bufferPos >= bufferFill) {
            const ssize_t got = ::getdents64(dirFd, buffer.get(), kBufferSize);
            if (got < 0)
                readErrno = errno;
            if (got <= 0)
                break;
            bufferFill = int(got);
            bufferPos = 0;
        }
        const auto* record = reinterpret_cast<const struct dirent64*>(buffer.get() + bufferPos);
        bufferPos += record->d_reclen;
        const char* n = record->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        recordName = n;
        recordType = record->d_type;
        const int length = int(std::strlen(n));
        if (asciiAsIs && isAscii(n, length)) {
            // Into the last name's room, which no copy holds any longer
            // in a loop that reads one name at a time.
            name.resize(length);
            widenAscii(n, length, name.data());
        } else
            name = QFile::decodeName(QByteArray::fromRawData(n, length));
        return;
    }
    recordName = nullptr;
    name.clear();
    atEndFlag = true;
    closeDir();
}

int DirEntryIterator::sizeHint() const
{
    // The stat of the open folder only for a caller that reserves room by
    // it; a room too large is only address space until it is written.
    if (estimate < 0) {
        estimate = 0;
        struct stat st;
        if (dirFd >= 0 && ::fstat(dirFd, &st) == 0 && st.st_size > 0)
            estimate = int(std::min<qint64>(st.st_size / 16, 1 << 21));
    }
    return estimate;
}

bool DirEntryIterator::atEnd() const
{
    return cacheIterator ? cacheIterator->atEnd() : atEndFlag;
}

void DirEntryIterator::next()
{
    if (cacheIterator) {
        cacheIterator->advance();
        return;
    }
    if (!atEndFlag)
        readRecord();
}

QString DirEntryIterator::fileName() const
{
    if (cacheIterator)
        return cacheIterator->name();
    return name;
}

QString DirEntryIterator::filePath() const
{
    const QString current = fileName();
    if (atEnd())
        return QString();
    QString result;
    result.reserve(prefix.size() + current.size());
    result.append(prefix);
    result.append(current);
    return result;
}

namespace {

unsigned char kindOfMode(mode_t mode)
{
    if (S_ISDIR(mode))
        return 1;
    if (S_ISREG(mode))
        return 2;
    return 3;
}

} // namespace

// One fstatat relative to the folder for an object whose type the folder
// record does not give.
void DirEntryIterator::resolveKinds() const
{
    if (ownKind != Unknown || atEndFlag)
        return;
    struct stat st;
    switch (recordType) {
    case DT_DIR:
        ownKind = Dir;
        return;
    case DT_REG:
        ownKind = File;
        return;
    case DT_LNK:
        link = true;
        break;
    case DT_UNKNOWN:
        if (::fstatat(dirFd, recordName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ownKind = Other;
            return;
        }
        if (!S_ISLNK(st.st_mode)) {
            ownKind = Kind(kindOfMode(st.st_mode));
            return;
        }
        link = true;
        break;
    default:
        ownKind = Other;
        return;
    }
    ownKind = Other;
}

// One fstatat for the target of a link, only when its type is asked: what
// opening the link would reach. A dangling link or a loop reaches nothing.
void DirEntryIterator::resolveTarget() const
{
    resolveKinds();
    if (!link || targetKind != Unknown || atEndFlag)
        return;
    struct stat st;
    targetKind = statFollowingLinks(dirFd, recordName, &st) == 0
        ? Kind(kindOfMode(st.st_mode))
        : Other;
}

bool DirEntryIterator::isDir() const
{
    if (cacheIterator)
        return !cacheIterator->atEnd() && **cacheIterator == DT_DIR;
    resolveTarget();
    return !atEndFlag && (ownKind == Dir || (link && targetKind == Dir));
}

bool DirEntryIterator::isFile() const
{
    if (cacheIterator)
        return !cacheIterator->atEnd() && **cacheIterator == DT_REG;
    resolveTarget();
    return !atEndFlag && (ownKind == File || (link && targetKind == File));
}

bool DirEntryIterator::isSymLink() const
{
    if (cacheIterator)
        return !cacheIterator->atEnd() && **cacheIterator == DT_LNK;
    resolveKinds();
    return !atEndFlag && link;
}

} // namespace Marlin

#include "direntryiterator_p.h"

#include "vfs.h"

#include <QDirIterator>

#include <dirent.h>

namespace Marlin {

DirEntryIterator::DirEntryIterator(const QString& dirPath, bool mayLoadCache)
    : DirEntryIterator(dirPath, VFS::ptr()->smbDirCache()->getDirEntries(dirPath, mayLoadCache))
{
}

DirEntryIterator::DirEntryIterator(const QString& dirPath, SmbDirCache::Iterator&& cached)
    : dirPath(dirPath)
{
    if (cached.isValid()) {
        cacheIterator.reset(new SmbDirCache::Iterator(std::move(cached)));
        return;
    }
    // Hidden objects, sockets, devices and broken links too; links are not
    // followed into.
    dirIterator.reset(new QDirIterator(dirPath, QDir::AllEntries | QDir::Hidden | QDir::System
                                                    | QDir::NoDotAndDotDot));
    if (dirIterator->hasNext())
        dirIterator->next();
    else
        atEndFlag = true;
}

DirEntryIterator::~DirEntryIterator() = default;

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
    if (atEndFlag)
        return;
    if (!dirIterator->hasNext() || dirIterator->next().isEmpty())
        atEndFlag = true;
}

QString DirEntryIterator::fileName() const
{
    if (cacheIterator)
        return cacheIterator->name();
    return atEndFlag ? QString() : dirIterator->fileName();
}

QString DirEntryIterator::filePath() const
{
    if (cacheIterator) {
        if (cacheIterator->atEnd())
            return QString();
        return dirPath % QLatin1Char('/') % cacheIterator->name();
    }
    return atEndFlag ? QString() : dirIterator->filePath();
}

bool DirEntryIterator::isDir() const
{
    if (cacheIterator)
        return **cacheIterator == DT_DIR;
    return !atEndFlag && dirIterator->fileInfo().isDir();
}

bool DirEntryIterator::isFile() const
{
    if (cacheIterator)
        return **cacheIterator == DT_REG;
    return !atEndFlag && dirIterator->fileInfo().isFile();
}

bool DirEntryIterator::isSymLink() const
{
    if (cacheIterator)
        return **cacheIterator == DT_LNK;
    return !atEndFlag && dirIterator->fileInfo().isSymLink();
}

} // namespace Marlin

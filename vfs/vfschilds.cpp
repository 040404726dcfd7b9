// Listing the contents of an entry: the places the place store holds below
// it, then the objects of the folder it stands for on disk.

#include "vfs.h"
#include "vfs_p.h"

#include "direntryiterator_p.h"
#include "entryfactory_p.h"
#include "entrywatcher.h"
#include "vfssettings.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSet>

namespace Marlin {

namespace {

// Follows a chain of symbolic links one link at a time; a cycle ends at its
// first repeated path, a broken link in nothing.
bool linkChainEndsInFolder(const QString& path)
{
    QFileInfo info(path);
    QSet<QString> visited{info.absoluteFilePath()};
    info.setFile(info.symLinkTarget());
    while (info.isSymLink() && !visited.contains(info.absoluteFilePath())) {
        visited.insert(info.absoluteFilePath());
        info.setFile(info.symLinkTarget());
    }
    return info.isDir();
}

bool isListable(const Entry& entry)
{
    return entry.isDir() || entry.isDirPlace() || entry.isArchiveMountPoint();
}

} // namespace

EntryList VFS::childs(const Entry& entry, EntryChildFilters filters, QAtomicInt* cancel) const
{
    EntryList result;
    if (entry.isPlace() && d->placeBase.hasPlace(entry))
        result = d->placeBase.childEntries(entry);

    // An archive is entered through the folder where it is mounted, unless
    // the caller wants archives as files.
    const bool enterArchives = !(filters & (NoArchiveContents | ArchivesAsFiles));
    const QString dirPath = enterArchives && entry.isArchiveMountPoint()
        ? entry.archiveMountPointOrLocalPath()
        : entry.localPath();

    QSet<QString> skipped;
    const QStringList badPaths = settings()->badPaths();
    for (const QString& badPath : badPaths) {
        if (badPath == dirPath)
            return result;
        const QFileInfo info(badPath);
        if (info.path() == dirPath)
            skipped.insert(info.fileName());
    }
    if (dirPath.isEmpty() || !isListable(entry))
        return result;

    const bool watch = filters.testFlag(WatchDir);
    const bool containersOnly = filters.testFlag(ContainersOnly);
    const bool archivesAsFiles = filters.testFlag(ArchivesAsFiles);
    const bool noSymLinks = filters.testFlag(NoSymLinks);

    DirEntryIterator it(dirPath, watch);
    if (watch)
        entryWatcher()->addEntry(entry);

    for (; !it.atEnd(); it.next()) {
        // One compare-and-swap per object, so a request is consumed once.
        if (cancel && cancel->testAndSetOrdered(1, 0))
            return EntryList();

        const QString name = it.fileName();
        if (skipped.contains(name))
            continue;

        const bool isDir = it.isDir();
        const bool isLink = it.isSymLink();
        // -1 until the name has been tested.
        int archiveName = -1;
        const auto isArchiveName = [&] {
            if (archiveName < 0)
                archiveName = d->isArchiveFileName(name) ? 1 : 0;
            return archiveName == 1;
        };

        if (containersOnly && !isDir && !isLink) {
            if (archivesAsFiles || !isArchiveName())
                continue;
        }
        if (noSymLinks && isLink)
            continue;

        int type;
        if (isDir)
            type = isLink ? Entry::DirLinkType : Entry::DirType;
        else if (isLink) {
            if (linkChainEndsInFolder(it.filePath()))
                type = Entry::DirLinkType;
            else if (!archivesAsFiles && isArchiveName())
                type = Entry::ArchiveMountPointLinkType;
            else
                type = Entry::FileLinkType;
        } else if (!archivesAsFiles && isArchiveName())
            type = Entry::ArchiveMountPointType;
        else
            type = Entry::FileType;

        if (containersOnly && (type == Entry::FileType || type == Entry::FileLinkType))
            continue;

        // An archive's local path is derived on demand.
        const bool archive =
            type == Entry::ArchiveMountPointType || type == Entry::ArchiveMountPointLinkType;
        result.append(EntryFactory::make(d->childPath(entry, name),
                                         archive ? QString() : it.filePath(), type));
    }
    return result;
}

bool VFS::containsContainers(const Entry& entry) const
{
    return d->hasContainerChildren(entry, true);
}

bool VFS::mayContainContainers(const Entry& entry) const
{
    return d->hasContainerChildren(entry, false);
}

bool VFSPrivate::hasContainerChildren(const Entry& entry, bool strict) const
{
    if (entry.isPlace() && placeBase.hasChilds(entry))
        return true;
    if (!isListable(entry))
        return false;
    QString path = entry.localPath();
    if (path.isEmpty())
        return false;
    if (!strict && q->isOnSlowFileSystem(entry.path(), path))
        return true;
    if (entry.isArchiveMountPoint()) {
        path = entry.archiveMountPointOrLocalPath();
        if (path.isEmpty())
            return false;
    }
    // Never loads the folder into the SMB directory cache.
    for (DirEntryIterator it(path, false); !it.atEnd(); it.next()) {
        if (it.isDir() || (it.isFile() && isArchiveFileName(it.fileName())))
            return true;
    }
    return false;
}

} // namespace Marlin

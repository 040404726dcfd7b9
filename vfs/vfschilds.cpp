// Listing the contents of an entry: the places the place store holds below
// it, then the objects of the folder it stands for on disk.

#include "vfs.h"
#include "vfs_p.h"

#include "direntryiterator_p.h"
#include "entryfactory_p.h"
#include "mounting/entrywatcher.h"
#include "followlinks_p.h"
#include "vfssettings.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

namespace Marlin {

namespace {

// What opening the path reaches, as the kernel resolves the chain of links:
// a dangling link or a loop is no folder.
bool opensAsFolder(const QString& path)
{
    struct stat st;
    return statFollowingLinks(AT_FDCWD, QFile::encodeName(path).constData(), &st) == 0
        && S_ISDIR(st.st_mode);
}

bool isListable(const Entry& entry)
{
    return entry.isDir() || entry.isDirPlace() || entry.isArchiveMountPoint();
}

} // namespace

EntryList VFS::childs(const Entry& entry, EntryChildFilters filters, QAtomicInt* cancel) const
{
    return childs(entry, filters, cancel, 0, {});
}

EntryList VFS::childs(const Entry& entry, EntryChildFilters filters, QAtomicInt* cancel,
                      int partSize, const std::function<void(const EntryList&)>& part,
                      int* readError) const
{
    if (readError)
        *readError = 0;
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
    // Growing the list by doubling would copy it and touch new memory
    // each time; the room left over goes with the squeeze below.
    result.reserve(result.size() + it.sizeHint());
    if (watch)
        entryWatcher()->addEntry(entry);

    // Every child path is this prefix and a name, and where it equals the
    // iterator's path the entry keeps one string for both.
    const QString childPrefix = d->childPathPrefix(entry);
    const bool pathIsLocalPath = childPrefix == it.filePathPrefix();
    int handed = 0;

    for (; !it.atEnd(); it.next()) {
        // One compare-and-swap per object, so a request is consumed once.
        if (cancel && cancel->testAndSetOrdered(1, 0))
            return EntryList();

        const QString name = it.fileName();
        if (!skipped.isEmpty() && skipped.contains(name))
            continue;

        // A link is known from the folder record; where it leads is asked
        // of the kernel only for a link that is kept.
        const bool isLink = it.isSymLink();
        if (noSymLinks && isLink)
            continue;
        const bool isDir = it.isDir();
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

        int type;
        if (isDir)
            type = isLink ? Entry::DirLinkType : Entry::DirType;
        else if (isLink) {
            // The file-system branch has asked the kernel already; the
            // cache knows links only as links.
            if (it.isCached() && opensAsFolder(it.filePath()))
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
        QString path = d->childPath(childPrefix, name);
        if (archive)
            result.append(EntryFactory::make(path, QString(), type));
        else if (pathIsLocalPath)
            result.append(EntryFactory::make(path, path, type));
        else
            result.append(EntryFactory::make(path, it.filePath(), type));
        if (partSize > 0 && result.size() - handed >= partSize) {
            part(result.mid(handed));
            handed = result.size();
        }
    }
    if (readError)
        *readError = it.readError();
    // The list is kept by models for as long as the folder is shown.
    result.squeeze();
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

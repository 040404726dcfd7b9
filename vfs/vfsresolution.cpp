// Resolution of paths, place paths and URLs into entries, and the walks
// between entries (parent, child, ancestors).

#include "vfs.h"
#include "vfs_p.h"

#include "clients/archivemountsmanagerproxy.h"
#include "entryfactory_p.h"
#include "fileurls.h"
#include "followlinks_p.h"
#include "vfssettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstring>

#include <sys/stat.h>

namespace Marlin {

namespace {

// A relative name with a colon counts as a URL too: "notes:old.txt" has the scheme "notes". An
// absolute path has none, since it starts with "/". QUrl also lowers the case, so "FTP:" compares
// equal to "ftp".
QString urlScheme(const QString& text)
{
    return QUrl(text, QUrl::TolerantMode).scheme();
}

// The password is removed here, so callers can hand over the text as typed. The entry gets no
// local path.
Entry urlEntry(const QString& text, int type)
{
    return EntryFactory::make(withoutPassword(text), QString(), type);
}

// Both ends belong to the range.
bool inRange(int type, int low, int high)
{
    return type >= low && type <= high;
}

// The object at a local path and what opening it reaches: nothing for a
// dangling link or a loop.
struct LocalObject
{
    bool link = false;
    bool reached = false;
    bool dir = false;
    bool file = false;
};

// Looks at the object twice: lstat sees the link itself, the second call what it leads to. A
// missing path gives a result with all four flags false, while a dangling link has link set and
// the rest false.
LocalObject localObject(const QString& path)
{
    LocalObject result;
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return result;
    result.link = S_ISLNK(st.st_mode);
    // For a link, a successful call overwrites st with the target's data, which the two lines
    // below then test. For anything else st still holds the object itself, so it counts as
    // reached.
    result.reached = !result.link || statFollowingLinks(AT_FDCWD, native.constData(), &st) == 0;
    result.dir = result.reached && S_ISDIR(st.st_mode);
    result.file = result.reached && S_ISREG(st.st_mode);
    return result;
}

} // namespace

// Copies the text and, after a "/", skips further slashes and "./" parts: "/a//b/./c" becomes
// "/a/b/c". A "./" at the very start, a final "." and ".." parts stay. It would also shorten the
// "//" of a URL, so callers check for a scheme first.
QString collapseSlashes(const QString& text)
{
    QString result;
    result.reserve(text.size());
    const int size = text.size();
    int i = 0;
    while (i < size) {
        const QChar c = text.at(i++);
        result.append(c);
        if (c != QLatin1Char('/'))
            continue;
        while (i < size) {
            if (text.at(i) == QLatin1Char('/'))
                ++i;
            else if (text.at(i) == QLatin1Char('.') && i + 1 < size
                     && text.at(i + 1) == QLatin1Char('/'))
                i += 2;
            else
                break;
        }
    }
    return result;
}

// A password written into a URL must not become part of an entry's path,
// which is stored in histories and settings, broadcast and logged. The rest
// of the text is kept as it was written.
QString withoutPassword(const QString& text)
{
    const QUrl url(text, QUrl::TolerantMode);
    if (url.password(QUrl::FullyDecoded).isEmpty())
        return text;
    int authority = url.scheme().size() + 1;
    if (text.midRef(authority, 2) == QLatin1String("//")) {
        authority += 2;
        int end = authority;
        while (end < text.size() && text.at(end) != QLatin1Char('/')
               && text.at(end) != QLatin1Char('?') && text.at(end) != QLatin1Char('#'))
            ++end;
        // Takes the last "@" before the path, so a password that itself contains "@" is removed
        // whole.
        const int at = text.lastIndexOf(QLatin1Char('@'), end - 1);
        const int colon = text.indexOf(QLatin1Char(':'), authority);
        if (at >= authority && colon >= authority && colon < at) {
            QString result = text;
            result.remove(colon, at - colon);
            return result;
        }
    }
    // The password was not found in the expected spot of the text, so QUrl writes the URL anew.
    // The spelling may change, but the password is gone.
    return url.toString(QUrl::RemovePassword);
}

// Parsing of one text.

bool VFSPrivate::isArchiveFileName(const QString& name) const
{
    return VFS::settings()->isArchiveFileName(name);
}

// Reduces the ways to write one file to a single form. With C and F as the paths of the computer
// and file system places, "C/F/etc" and "F/etc" both become "/etc", and "C/x" stays as it is.
// Absolute paths and URLs pass through untouched.
QString VFSPrivate::normalizePlacePath(const QString& text) const
{
    if (text.startsWith(QLatin1Char('/')) || !urlScheme(text).isEmpty())
        return text;

    QStringList parts = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString fileSystemPath = fileSystemEntry.path();
    QString prefix;
    // A lone place name must stay a place path, and with two parts the list still has a first
    // element after takeFirst().
    if (parts.size() >= 2) {
        if (parts.constFirst() == computerEntry.path()) {
            prefix = parts.takeFirst();
            if (parts.constFirst() == fileSystemPath)
                prefix = parts.takeFirst();
        } else if (parts.constFirst() == fileSystemPath) {
            prefix = parts.takeFirst();
        }
    }
    const QString rest = collapseSlashes(parts.join(QLatin1Char('/')));
    if (prefix.isEmpty())
        return rest;
    if (prefix == fileSystemPath)
        return QLatin1Char('/') + rest;
    return rest.isEmpty() ? prefix : prefix % QLatin1Char('/') % rest;
}

// Turns a path in place form or through archives into the one the system can open. Null means
// there is none: an empty path, an unknown first place, or a place without a folder. A bare "/"
// also gives null here; entry() answers that one with fileSystemEntry.
QString VFSPrivate::localPathForPath(const QString& path) const
{
    if (path.isEmpty())
        return QString();
    // A plain absolute path without empty parts is its own local path unless
    // a folder on the way is an archive: listed archives ask this often.
    if (path.startsWith(QLatin1Char('/')) && path.size() > 1 && !path.endsWith(QLatin1Char('/'))
        && !path.contains(QLatin1String("//"))) {
        // Tests the folders on the way but not the last name: for "/a/x.zip/f" it asks about "/a"
        // and "/a/x.zip". fromRawData() avoids a copy per question, and its string is valid just
        // while path is.
        bool throughArchive = false;
        if (archiveMountsManager) {
            for (int slash = path.indexOf(QLatin1Char('/'), 1); slash > 0 && !throughArchive;
                 slash = path.indexOf(QLatin1Char('/'), slash + 1))
                throughArchive = isArchiveFileName(QString::fromRawData(path.constData(), slash));
        }
        if (!throughArchive)
            return path;
    }
    const QString normalized = normalizePlacePath(path);
    const QStringList parts = normalized.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QString();

    QString result;
    int next = 0;
    if (!normalized.startsWith(QLatin1Char('/'))) {
        // Walk the place path as far as it names places, then go on from the
        // folder of the last place.
        Entry current = placeBase.placeEntry(parts.constFirst());
        if (current.isNull())
            return QString();
        // Stops at the deepest place on the path; next then points at the first name that is a
        // plain file or folder below it.
        for (next = 1; next < parts.size(); ++next) {
            const Entry place =
                placeBase.placeEntry(current.path() % QLatin1Char('/') % parts.at(next));
            if (place.isNull())
                break;
            current = place;
        }
        result = current.localPath();
        if (result.isEmpty())
            return QString();
    }

    // For an absolute path this starts from an empty result and rebuilds it from "/". A place
    // folder that already ends in "/" gets no second slash.
    for (int i = next; i < parts.size(); ++i) {
        if (!result.endsWith(QLatin1Char('/')))
            result += QLatin1Char('/');
        result += parts.at(i);
        // Inside a mounted archive, the files are in its mount folder.
        if (i + 1 < parts.size() && archiveMountsManager && isArchiveFileName(result)) {
            // Continuing the "/a/x.zip/f" case with a mount folder M: result becomes M and then
            // "M/f". An archive as the last name is left alone, as there the file itself is meant,
            // and one that does not resolve keeps its own path.
            const QString resolved = archiveMountsManager->resolveLocalPath(result);
            if (!resolved.isEmpty())
                result = resolved;
        }
    }
    return result;
}

// Classifies by what is on the disk. Archive names are checked before places, and places before
// ordinary files, so the order of the blocks decides the type.
Entry VFSPrivate::localPathEntry(const QString& path) const
{
    const QString normalized = q->normalizePath(path);
    if (normalized.isEmpty())
        return Entry();

    if (isArchiveFileName(normalized)) {
        const QString local = localPathForPath(normalized);
        if (!local.isEmpty()) {
            const LocalObject object = localObject(local);
            int type = Entry::NullType;
            if (object.file)
                type = object.link ? Entry::ArchiveMountPointLinkType
                                   : Entry::ArchiveMountPointType;
            else if (object.link && !object.dir)
                type = Entry::BrokenSymlinkType;
            // An archive entry carries no local path; parent() has a branch of its own for that
            // reason.
            return Entry(normalized, QString(), type);
        }
    }

    const Entry place = placeBase.placeEntry(normalized);
    if (!place.isNull())
        return place;

    const QString local = localPathForPath(normalized);
    if (local.isEmpty())
        return Entry();

    const LocalObject object = localObject(local);
    const bool link = object.link;
    if (object.dir)
        return Entry(normalized, local, link ? Entry::DirLinkType : Entry::DirType);
    if (object.file && isArchiveFileName(local)) {
        return Entry(normalized, QString(),
                     link ? Entry::ArchiveMountPointLinkType : Entry::ArchiveMountPointType);
    }
    // Anything that exists and is not a folder counts as a file.
    if (object.reached)
        return Entry(normalized, local, link ? Entry::FileLinkType : Entry::FileType);
    if (link)
        return Entry(normalized, local, Entry::BrokenSymlinkType);
    // An absent object still yields an entry with both paths, typed NullType, so a name that does
    // not exist yet can be represented.
    return Entry(normalized, local, Entry::NullType);
}

// Sorts by scheme: file URLs become local entries, "marlin:" names map to places, and known
// network schemes become FuseUrlType. Other schemes become CustomUrlType, and text without a
// scheme gives a null entry.
Entry VFSPrivate::entryForUrl(const QString& text) const
{
    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme();

    if (isLocalFileUrl(url)) {
        // Escaped bytes are a name's own bytes; a NUL is in no name.
        const QString local = localPathFromFileUrl(url);
        return local.isNull() ? Entry() : localPathEntry(local);
    }

    if (scheme == QLatin1String("marlin")) {
        const QString path = url.path(QUrl::FullyDecoded);
        if (path == QLatin1String("Computer"))
            return computerEntry;
        if (path == QLatin1String("Home"))
            return homeEntry;
        if (path == QLatin1String("Trash"))
            return trashEntry;
        if (path == QLatin1String("Desktop"))
            return desktopEntry;
        if (path == QLatin1String("Documents"))
            return documentsEntry;
        if (path == QLatin1String("FileSystem"))
            return fileSystemEntry;
        if (path == QLatin1String("Favorites") || path == QLatin1String("Favourites"))
            return favoritesEntry;
        if (path == QLatin1String("StorageDevices"))
            return storageDevicesEntry;
        if (path == QLatin1String("Network"))
            return networkEntry;
        // The slash in the prefix keeps a name such as "Networks" out. The entry keeps the whole
        // URL as its path, not just the part after the scheme.
        if (path.startsWith(QLatin1String("Network/")))
            return urlEntry(text, Entry::FuseUrlType);
        return placeBase.placeEntry(path);
    }

    if (scheme == QLatin1String("qthelp"))
        return urlEntry(text, Entry::CustomUrlType);
    if (scheme == QLatin1String("ftp") || scheme == QLatin1String("sftp")
        || scheme == QLatin1String("smb") || VFS::isDavsUrlScheme(scheme))
        return urlEntry(text, Entry::FuseUrlType);
    if (!scheme.isEmpty())
        return urlEntry(text, Entry::CustomUrlType);
    return Entry();
}

// Returns null for a parent that cannot hold children, which childPath() tests with isNull().
// Asking once for the prefix and reusing it spares repeated work when many names share a parent.
QString VFSPrivate::childPathPrefix(const Entry& parent) const
{
    if (!parent.isStoragePlace() && !parent.isDir() && !parent.isDirPlace()
        && !parent.isArchiveMountPoint())
        return QString();
    // The file system place has a path of its own, but its children are plain absolute paths, so
    // the prefix is "/" instead.
    if (parent.path() == fileSystemEntry.path())
        return QStringLiteral("/");
    return collapseSlashes(parent.path() + QLatin1Char('/'));
}

// The collapsed prefix ends in "/" and a name without "/" holds nothing that
// collapsing would drop, so only names with "/" need the whole text
// collapsed.
QString VFSPrivate::childPath(const QString& prefix, const QString& name)
{
    if (prefix.isNull())
        return QString();
    if (name.contains(QLatin1Char('/')))
        return collapseSlashes(prefix + name);
    // The buffer starts uninitialised, so the two copies must fill it exactly: "/home/" and
    // "a.txt" take 6 and 5 of its 11 characters. Sizes count QChar units, hence the multiplication
    // for memcpy.
    QString result(prefix.size() + name.size(), Qt::Uninitialized);
    QChar* out = result.data();
    std::memcpy(out, prefix.constData(), size_t(prefix.size()) * sizeof(QChar));
    std::memcpy(out + prefix.size(), name.constData(), size_t(name.size()) * sizeof(QChar));
    return result;
}

QString VFSPrivate::childPath(const Entry& parent, const QString& name) const
{
    return childPath(childPathPrefix(parent), name);
}

// The public resolution operations.

Entry VFS::entry(const QString& path) const
{
    // No name holds a NUL: the system would take the text before it for the
    // path, another file.
    if (path.contains(QChar(0)))
        return Entry();
    if (path == QLatin1String("."))
        return d->localPathEntry(QDir::currentPath());
    // midRef(1) keeps the slash: with "/home/u" as the current folder, "./a" becomes "/home/u/a".
    if (path.startsWith(QLatin1String("./")))
        return d->localPathEntry(QDir::currentPath() + path.midRef(1));
    // Must come before collapsing, which would damage the "//" of a URL.
    if (!urlScheme(path).isEmpty())
        return d->entryForUrl(path);

    const QString collapsed = collapseSlashes(path);
    if (collapsed.isEmpty())
        return Entry();
    if (!collapsed.startsWith(QLatin1Char('/'))) {
        // Relative to the current folder, unless it begins with a place.
        if (!d->placeBase.isPathContainsPlace(collapsed))
            return d->localPathEntry(QDir::currentPath() % QLatin1Char('/') % collapsed);
        // The text starts with a place but may go on below it: a full match returns the place, and
        // the rest is resolved from the place's folder.
        const Entry place = d->placeBase.placeEntry(collapsed);
        return place.isNull() ? d->localPathEntry(collapsed) : place;
    }
    if (collapsed == QLatin1String("/"))
        return d->fileSystemEntry;
    return d->localPathEntry(collapsed);
}

// Removes "." and resolves ".." by text and by the places tree, without reading links from the
// disk. "/a/b/../c" builds "/a/b", falls back to "/a" and ends as "/a/c". URLs are returned
// unchanged.
QString VFS::normalizePath(const QString& path) const
{
    if (!urlScheme(path).isEmpty())
        return path;
    if (path == QLatin1String("/"))
        return path;

    const QString text = path.startsWith(QLatin1Char('/')) ? path : d->normalizePlacePath(path);
    const bool absolute = text.startsWith(QLatin1Char('/'));
    const QStringList parts = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);

    QString result;
    for (const QString& part : parts) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // A place climbs to its parent place; a folder to its folder.
            const Entry place = d->placeBase.placeEntry(result);
            const Entry parentPlace =
                place.isNull() ? Entry() : d->placeBase.checkAndGetParentPlace(place, d->rootEntry);
            if (!parentPlace.isNull()) {
                result = parentPlace.path();
            } else if (result.contains(QLatin1Char('/'))) {
                result.truncate(result.lastIndexOf(QLatin1Char('/')));
                // Climbing out of a top-level folder empties the text, so the path of the place
                // for "/" is used, from which a further ".." can climb to its parent place.
                if (result.isEmpty())
                    result = d->placeBase.dirPlaceEntry(QStringLiteral("/")).path();
            }
            continue;
        }
        // The first part of a place path gets no leading slash; adding one would turn it into an
        // absolute path.
        if (result.isEmpty() && !absolute)
            result = part;
        else
            result += QLatin1Char('/') + part;
    }
    return result;
}

// A parent that cannot hold children gives a null path, which entry() turns into a null entry.
// sibling() works the same way through the parent.
Entry VFS::child(const Entry& parent, const QString& name) const
{
    return entry(d->childPath(parent, name));
}

Entry VFS::sibling(const Entry& entry, const QString& name) const
{
    return this->entry(d->childPath(parent(entry), name));
}

// Tries the places tree first, then the folder holding an archive, then the local path. Null means
// there is nothing above, or that the parent folder no longer exists. The existence test reads the
// disk, so long climbs are not free.
Entry VFS::parent(const Entry& entry, const Entry& top) const
{
    const Entry parentPlace = d->placeBase.checkAndGetParentPlace(entry, top);
    if (!parentPlace.isNull())
        return parentPlace;

    if (entry.isArchiveMountPoint()) {
        const Entry folder = d->localPathEntry(parentDirPath(entry.path()));
        if (!folder.isNull())
            return folder;
    }
    // The tree has already been asked, so a place that gets here is at the top.
    if (entry.isPlace())
        return Entry();

    const QString local = entry.localPath();
    const int slash = local.lastIndexOf(QLatin1Char('/'));
    if (local.isEmpty() || local == QLatin1String("/") || slash < 0)
        return Entry();
    if (slash == 0)
        return d->fileSystemEntry;

    const QString parentLocal = local.left(slash);
    if (!QDir(parentLocal).exists())
        return Entry();

    // The same number of trailing names comes off the entry's own path, so a
    // place-based child climbs to its place.
    const QString tail = local.mid(slash);
    // For "/a/x.zip/f" stored locally as "M/f", the tail "/f" comes off both: the parent has the
    // path "/a/x.zip" and the local path M. This keeps the climb in the visible path and out of
    // the mount folder.
    QString parentPath = entry.path();
    const int at = parentPath.lastIndexOf(tail);
    if (at >= 0)
        parentPath.remove(at, tail.size());

    const Entry place = d->placeBase.placeEntry(parentPath);
    if (!place.isNull())
        return place;

    const bool link = QFileInfo(parentPath).isSymLink();
    int type;
    // Judged by name, since the local path of an opened archive is just a folder.
    if (d->isArchiveFileName(parentPath))
        type = link ? Entry::ArchiveMountPointLinkType : Entry::ArchiveMountPointType;
    else
        type = link ? Entry::DirLinkType : Entry::DirType;
    return Entry(parentPath, parentLocal, type);
}

Entry VFS::parent(const Entry& entry) const
{
    return parent(entry, d->rootEntry);
}

// Costs a full parent() lookup, disk test included.
bool VFS::hasParent(const Entry& entry) const
{
    return !parent(entry).isNull();
}

QString VFS::localPath(const Entry& entry) const
{
    // Reads stored local paths directly: Entry::localPath() of a place
    // without one would ask here again.
    // A path that starts with "/" has no scheme: listed archives need no
    // URL parse each time they are asked.
    if (!entry.path().startsWith(QLatin1Char('/'))) {
        const QUrl url(entry.path(), QUrl::TolerantMode);
        if (!url.scheme().isEmpty()) {
            // A file URL naming another host is no local file.
            if (isLocalFileUrl(url))
                return localPathFromFileUrl(url);
            return QString();
        }
    }
    if (!entry.isPlace())
        return d->localPathForPath(entry.path());
    // The mount point is looked up afresh instead of taken from the entry, which may be older than
    // the latest mount. Share and favourite network places below are read from the tree for the
    // same reason.
    if (entry.isStoragePlace())
        return storagePlace(entry).mountPoint();
    const int type = entry.type();
    if (type == Entry::SambaSharePlaceType || type == Entry::FavoriteNetworkPlaceType)
        return d->placeBase.placeEntry(entry.path()).m_localPath;
    // For these two type ranges the path stored in the entry itself is used; remaining place types
    // have none and give null.
    if (inRange(type, 2000, 2999) || inRange(type, 3500, 4499))
        return entry.m_localPath;
    return QString();
}

QString VFS::localPath(const QString& path) const
{
    return entry(path).localPath();
}

// Rewrites an entry into place form through its local path. Places, and entries without a local
// path, come back unchanged. placeUnrelatedEntry() goes the other way.
Entry VFS::placeRelatedEntry(const Entry& entry) const
{
    if (entry.isPlace())
        return entry;
    const QString local = entry.localPath();
    if (local.isEmpty())
        return entry;
    return d->localPathEntry(d->placeBase.placeRelatedPath(local));
}

Entry VFS::placeUnrelatedEntry(const Entry& entry) const
{
    if (entry.isPlace()) {
        const QString local = entry.localPath();
        return local.isEmpty() ? entry : d->localPathEntry(local);
    }
    QString tail = entry.fileName();
    // Collects names until a place is met. For P/a/b with P at /mnt/usb, the tail grows from "b"
    // to "a/b" and the result is "/mnt/usb/a/b". For a place at "/" the doubled slash is dropped
    // by localPathEntry(). Without a place above, the entry is returned as it is.
    for (Entry ancestor = parent(entry);; ancestor = parent(ancestor)) {
        if (ancestor.isNull())
            return entry;
        if (ancestor.isPlace())
            return d->localPathEntry(ancestor.localPath() % QLatin1Char('/') % tail);
        tail = ancestor.fileName() % QLatin1Char('/') % tail;
    }
}

bool VFS::isPlaceRelativeEntry(const Entry& entry) const
{
    for (Entry e = entry; !e.isNull(); e = parent(e)) {
        // A plain absolute path climbs to the file system place, so counting that one or Computer
        // would make ordinary files place-relative too.
        if (e.isPlace() && !e.isFileSystemRootPlace() && !e.isComputerPlace())
            return true;
    }
    return false;
}

// The entry itself is tested first, so a storage place counts as relative to itself.
bool VFS::isStoragePlaceRelativeEntry(const Entry& entry) const
{
    for (Entry e = entry; !e.isNull(); e = parent(e)) {
        if (e.isStoragePlace())
            return true;
    }
    return false;
}

bool VFS::hasStoragePlaceRelativeEntries(const EntryList& entries) const
{
    for (const Entry& entry : entries) {
        if (isStoragePlaceRelativeEntry(entry))
            return true;
    }
    return false;
}

// Starts at the parent, so an archive is not its own answer, and later finds overwrite earlier
// ones: for "/a/x.zip/y.zip/f" the result is x.zip. Null when no archive is above.
Entry VFS::topArchiveParent(const Entry& entry) const
{
    Entry outermost;
    for (Entry e = parent(entry); !e.isNull(); e = parent(e)) {
        if (e.isArchiveMountPoint())
            outermost = e;
    }
    return outermost;
}

Entry VFS::symLinkTargetEntry(const Entry& entry) const
{
    QString target = entry.symLinkTarget();
    if (!target.startsWith(QLatin1Char('/')))
        target = entry.localPath() % QLatin1Char('/') % target;
    const Entry result = this->entry(target);
    // Keeps the target in the form of the link: followed from inside a place, it is expressed
    // through a place where possible.
    return isPlaceRelativeEntry(entry) ? placeRelatedEntry(result) : result;
}

// Prepending while climbing puts the topmost entry first and the entry itself last. A null entry
// gives an empty list.
EntryList VFS::pathEntryList(const Entry& entry, const Entry& top) const
{
    EntryList list;
    for (Entry e = entry; !e.isNull(); e = parent(e, top))
        list.prepend(e);
    return list;
}

EntryList VFS::pathEntryList(const Entry& entry) const
{
    return pathEntryList(entry, d->rootEntry);
}

// Computer is part of the trail just when the trail starts at the root; below another top it would
// lie outside.
QStringList VFS::fileSystemEntryPathList(const Entry& top) const
{
    if (top.path() == d->rootEntry.path())
        return QStringList(d->computerEntry.path());
    return QStringList();
}

QStringList VFS::exploreParentPlacesHistory(const QString& path, const Entry& top) const
{
    if (d->placeBase.isPathContainsPlace(path)) {
        QStringList history = d->placeBase.exploreParentPlacesHistory(path, top.path());
        // The caller already knows top, so it is left out of the trail.
        if (!history.isEmpty() && history.constFirst() == top.path())
            history.removeFirst();
        return history;
    }
    // A plain path below the root gets Computer and then the file system place. Other text that
    // names no place has no trail.
    if (path.startsWith(QLatin1Char('/')))
        return fileSystemEntryPathList(top) << d->fileSystemEntry.path();
    return QStringList();
}

QStringList VFS::exploreParentPlacesHistory(const QString& path) const
{
    return exploreParentPlacesHistory(path, d->rootEntry);
}

// Places are checked against the tree, not the disk, since many have no folder. Mail and "marlin:"
// addresses count as existing by their prefix alone.
bool VFS::isEntryExists(const Entry& entry) const
{
    if (entry.isPlace())
        return d->placeBase.hasPlace(entry);
    if (entry.exists())
        return true;
    return entry.path().startsWith(QLatin1String("mailto:"))
        || entry.path().startsWith(QLatin1String("marlin:"));
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", "a/b" gives "a", and a bare "a"
// gives null.
QString VFS::parentDirPath(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (path.startsWith(QLatin1Char('/')))
        return slash == 0 ? QStringLiteral("/") : path.left(slash);
    return slash < 0 ? QString() : path.left(slash);
}

QString VFS::filterPath(const QString& path)
{
    if (!path.startsWith(QLatin1String("\\\\")))
        return path;
    QString result = path;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QLatin1String("smb:") + result;
}

} // namespace Marlin

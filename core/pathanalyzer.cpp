#include "pathanalyzer.h"

#include "corepaths.h"
#include "vfs.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QSet>

#include "nativenames_p.h"

#include <QFile>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

class PathAnalyzerPrivate
{
public:
    EntryList sources;
    // Consumed from the front, so not a vector.
    std::deque<PathAnalyzerPair> pairs;
    qint64 totalSize = 0;
    int error = 0;
    QString errorText;
    QAtomicInt stop;
    // Interrupts the first-level listing of a folder source.
    QAtomicInt listingCancel;
    // The last resolveEntry() ended on a stop request.
    bool stopped = false;

    // Folder sources one step may take whole, not listed.
    PathAnalyzer::WholeFolders wholeFolders = PathAnalyzer::ListEveryFolder;
    QSet<QString> unlisted;

    void setError(int code, const char* text)
    {
        error = code;
        errorText = QCoreApplication::translate("PathAnalyzer", text);
    }

    // The pairs of source's tree in path order and their bytes; false on a
    // stop request of the resolving q (none without q).
    bool listTree(PathAnalyzer* q, const Entry& source, const Entry& destination, PathAnalyzer::Mode mode,
                  const QString& root, std::vector<PathAnalyzerPair>* out, qint64* size);
    // Whether the folder pair's target is free and one rename could take
    // the folder there, and then the bytes of its tree.
    bool movableWhole(const PathAnalyzerPair& pair, qint64* size);
    // Whether the folder source may be left unlisted, and then the bytes
    // of its tree.
    bool takenWhole(const PathAnalyzerPair& pair, qint64* size);
};

namespace {

bool isListedFolder(const Entry& entry)
{
    return !entry.isSymLink() && (entry.isDir() || entry.isPlace());
}

// An object of a source's tree and the bytes it counts for.
struct Listed
{
    Entry entry;
    qint64 size;
    // Seen as a regular file by the look at its size.
    bool regular = false;
};

bool isCounted(const Entry& entry)
{
    return entry.isFile() || entry.isArchiveMountPoint();
}

qint64 countedSize(const Entry& entry)
{
    return isCounted(entry) ? qint64(entry.fileSize()) : 0;
}

// Appends the objects in folder with their bytes. A file right in the
// folder is asked about relative to it: a look-up of one name instead of
// the whole path, for each of many thousand files.
void listFolder(VFS* vfs, const Entry& folder, QAtomicInt* cancel, std::vector<Listed>* listed)
{
    const EntryList children = vfs->childs(folder, VFS::NoArchiveContents, cancel);
    QString prefix = folder.localPath();
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    int fd = -1;
    bool opened = false;
    for (const Entry& child : children) {
        qint64 size = 0;
        bool regular = false;
        if (isCounted(child)) {
            const QString local = child.localPath();
            const bool inFolder = prefix.size() > 1 && local.size() > prefix.size() && local.startsWith(prefix)
                && local.indexOf(QLatin1Char('/'), prefix.size()) < 0;
            if (inFolder && !opened) {
                opened = true;
                fd = ::open(QFile::encodeName(prefix).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            }
            if (inFolder && fd >= 0) {
                char ascii[NAME_MAX + 1];
                const QChar* name = local.constData() + prefix.size();
                const int length = local.size() - prefix.size();
                struct stat st;
                const int result = asciiBytes(name, length, ascii, int(sizeof ascii))
                    ? ::fstatat(fd, ascii, &st, AT_SYMLINK_NOFOLLOW)
                    : ::fstatat(fd, QFile::encodeName(local.mid(prefix.size())).constData(), &st,
                                AT_SYMLINK_NOFOLLOW);
                size = result == 0 ? qint64(st.st_size) : 0;
                regular = result == 0 && S_ISREG(st.st_mode);
            } else {
                size = qint64(child.fileSize());
            }
        }
        listed->push_back({child, size, regular});
    }
    if (fd >= 0)
        ::close(fd);
}

// The folders of one listing waiting to be read, shared by the threads
// that read them; what they find goes into one list, whose order does not
// matter as it is sorted after.
struct Listing
{
    Listing(VFS* fileSystem, const QAtomicInt* stopRequest, std::vector<Listed>* found)
        : vfs(fileSystem)
        , stop(stopRequest)
        , objects(found)
    {
    }

    bool stopped() const { return stop && stop->loadAcquire() == 1; }

    // Adds found objects, and their folders to the waiting ones; under the lock.
    void add(const std::vector<Listed>& found)
    {
        for (const Listed& item : found) {
            objects->push_back(item);
            // Links are never entered, archives never opened.
            if (isListedFolder(item.entry))
                waiting.push_back(item.entry);
        }
    }

    // Reads folders until none is left or a stop is requested.
    void work()
    {
        std::vector<Listed> found;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !waiting.empty() || reading == 0 || stopped(); });
            if (waiting.empty() || stopped())
                break;
            const Entry folder = waiting.back();
            waiting.pop_back();
            ++reading;
            lock.unlock();
            found.clear();
            listFolder(vfs, folder, nullptr, &found);
            lock.lock();
            --reading;
            add(found);
            changed.notify_all();
        }
    }

    VFS* const vfs;
    const QAtomicInt* const stop;
    std::vector<Listed>* const objects;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Entry> waiting;
    int reading = 0;
};

// Adds the bytes of what the folder fd (which it closes) holds to size, as
// the listing counts them: everything but folders, links by their own
// size, a link to a folder not at all; its folders are appended, opened.
// False on a stop request or what cannot be read.
bool folderSize(int fd, const QAtomicInt& stop, qint64* size, std::vector<int>* folders)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (const struct dirent* item = ::readdir(dir)) {
        const char* name = item->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (stop.loadAcquire() == 1) {
            ok = false;
            break;
        }
        struct stat st;
        const bool folderType = item->d_type == DT_DIR;
        if (!folderType && ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (folderType || S_ISDIR(st.st_mode)) {
            const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                ok = false;
                break;
            }
            folders->push_back(child);
            continue;
        }
        struct stat target;
        if (S_ISLNK(st.st_mode) && ::fstatat(fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode))
            continue;
        *size += qint64(st.st_size);
    }
    ::closedir(dir);
    return ok;
}

// The folders of one tree waiting to be read, shared by the threads that
// read them.
struct TreeWalk
{
    explicit TreeWalk(const QAtomicInt& stopRequest) : stop(stopRequest) {}

    // Reads folders until none is left or one failed.
    void work()
    {
        qint64 own = 0;
        std::vector<int> below;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return failed || !waiting.empty() || reading == 0; });
            if (failed || waiting.empty())
                break;
            const int folder = waiting.back();
            waiting.pop_back();
            ++reading;
            lock.unlock();
            below.clear();
            const bool ok = folderSize(folder, stop, &own, &below);
            lock.lock();
            --reading;
            failed = failed || !ok;
            waiting.insert(waiting.end(), below.begin(), below.end());
            changed.notify_all();
        }
        size += own;
    }

    const QAtomicInt& stop;
    std::mutex mutex;
    std::condition_variable changed;
    // Open, not read yet; few at once in a deep tree, as each waits only
    // while its parent is read.
    std::vector<int> waiting;
    int reading = 0;
    bool failed = false;
    qint64 size = 0;
};

// The bytes of the objects below the folder (never a link to one) that
// the listing would count; false on a stop request or an unreadable
// folder. A folder holding several folders has them read by a few threads
// at once: on a tree of thousands of files the look at each one is most of
// the time.
bool treeSize(const QByteArray& path, const QAtomicInt& stop, qint64* size)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    TreeWalk walk(stop);
    if (!folderSize(fd, stop, &walk.size, &walk.waiting)) {
        for (const int left : walk.waiting)
            ::close(left);
        return false;
    }
    std::vector<std::thread> helpers;
    if (walk.waiting.size() > 1) {
        const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
        const size_t count = std::min<size_t>({walk.waiting.size() - 1, cores - 1, 3});
        for (size_t i = 0; i < count; ++i)
            helpers.emplace_back([&walk] { walk.work(); });
    }
    walk.work();
    for (std::thread& helper : helpers)
        helper.join();
    for (const int left : walk.waiting)
        ::close(left);
    *size += walk.size;
    return !walk.failed;
}

} // namespace

bool PathAnalyzerPrivate::movableWhole(const PathAnalyzerPair& pair, qint64* size)
{
    const QString source = pair.sourceLocalPath();
    const QString target = pair.destinationLocalPath();
    const QString parent = VFS::parentDirPath(target);
    if (source.isEmpty() || target.isEmpty() || parent.isEmpty())
        return false;
    struct stat existing;
    if (::lstat(QFile::encodeName(target).constData(), &existing) == 0 || errno != ENOENT)
        return false;
    // One mount on both sides (a bind mount has the device but not the
    // mount of the other), and both folders writable, as the rename needs.
    struct statx from;
    struct statx to;
    const QByteArray sourceName = QFile::encodeName(source);
    const QByteArray parentName = QFile::encodeName(parent);
    if (::statx(AT_FDCWD, sourceName.constData(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MNT_ID, &from) != 0
        || ::statx(AT_FDCWD, parentName.constData(), 0, STATX_TYPE | STATX_MNT_ID, &to) != 0
        || !(from.stx_mask & STATX_MNT_ID) || !(to.stx_mask & STATX_MNT_ID) || !S_ISDIR(from.stx_mode)
        || !S_ISDIR(to.stx_mode) || from.stx_mnt_id != to.stx_mnt_id
        || ::access(parentName.constData(), W_OK | X_OK) != 0
        || ::access(QFile::encodeName(VFS::parentDirPath(source)).constData(), W_OK | X_OK) != 0)
        return false;
    return treeSize(sourceName, stop, size);
}

bool PathAnalyzerPrivate::takenWhole(const PathAnalyzerPair& pair, qint64* size)
{
    const Entry source = pair.source();
    if (!source.isDir() || source.isSymLink())
        return false;
    if (wholeFolders == PathAnalyzer::WholeFolderMoves)
        return movableWhole(pair, size);
    if (wholeFolders != PathAnalyzer::WholeFolderRemovals || source.isArchiveMountPoint())
        return false;
    const QString local = pair.sourceLocalPath();
    return !local.isEmpty() && treeSize(QFile::encodeName(local), stop, size);
}

bool PathAnalyzerPrivate::listTree(PathAnalyzer* q, const Entry& source, const Entry& destination,
                                   PathAnalyzer::Mode mode, const QString& root, std::vector<PathAnalyzerPair>* out,
                                   qint64* size)
{
    VFS* vfs = VFS::ptr();
    std::vector<Listed> objects{{source, countedSize(source)}};
    if (isListedFolder(source)) {
        listingCancel.storeRelease(0);
        std::vector<Listed> first;
        listFolder(vfs, source, q ? &listingCancel : nullptr, &first);
        Listing listing(vfs, q ? &stop : nullptr, &objects);
        listing.add(first);
        // Several folders are read by a few threads at once: in a tree of
        // thousands of files the listing is most of the analysis, and the
        // job waits for it.
        std::vector<std::thread> helpers;
        if (listing.waiting.size() > 1) {
            const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
            const size_t count = std::min<size_t>({listing.waiting.size() - 1, cores - 1, 3});
            for (size_t i = 0; i < count; ++i)
                helpers.emplace_back([&listing] { listing.work(); });
        }
        listing.work();
        for (std::thread& helper : helpers)
            helper.join();
        if (q && q->hasToStopResolving())
            return false;
    }

    // In path order (code units), each object once.
    std::stable_sort(objects.begin(), objects.end(),
                     [](const Listed& a, const Listed& b) { return a.entry < b.entry; });
    objects.erase(std::unique(objects.begin(), objects.end(),
                              [](const Listed& a, const Listed& b) { return a.entry == b.entry; }),
                  objects.end());

    const Entry sameFolderTest = mode == PathAnalyzer::CopyMode && destination.isSymLink()
        ? vfs->symLinkTargetEntry(destination)
        : destination;

    out->reserve(out->size() + objects.size());
    QString groupPath;
    Entry pairDestination;
    PathAnalyzerPair::Mode pairMode = PathAnalyzerPair::MoveMode;
    for (const Listed& object : objects) {
        if (q && q->hasToStopResolving())
            return false;
        const Entry& key = object.entry;
        *size += object.size;

        if (groupPath.isEmpty() || !key.path().startsWith(groupPath)) {
            groupPath = key.path();
            if (mode == PathAnalyzer::CopyMode) {
                const QString keyLocal = key.localPath();
                if (sameFolderTest.localPath() == vfs->parent(key).localPath()) {
                    pairDestination = vfs->sibling(key, pathForCopy(keyLocal).second);
                    pairMode = PathAnalyzerPair::TrashMode;
                } else {
                    pairDestination = destination;
                    pairMode = PathAnalyzerPair::MoveMode;
                }
            } else {
                pairDestination = destination;
                pairMode = mode == PathAnalyzer::TrashMode ? PathAnalyzerPair::TrashMode
                                             : PathAnalyzerPair::MoveMode;
            }
        }
        out->emplace_back(root, key, pairDestination, pairMode, object.size);
        out->back().setRegularFile(object.regular);
    }
    return true;
}


PathAnalyzer::PathAnalyzer(const EntryList& sources, const Entry& destination, Mode mode)
    : d(new PathAnalyzerPrivate)
{
    resolve(sources, destination, mode);
}

PathAnalyzer::~PathAnalyzer()
{
    delete d;
}

void PathAnalyzer::resolve(const EntryList& list, const Entry& destination, Mode mode)
{
    d->error = 0;
    d->errorText = QString();
    d->pairs.clear();
    d->unlisted.clear();
    d->totalSize = 0;
    d->sources.clear();

    // Folders first; symbolic links are typed by what they point to.
    d->sources << list.dirs() << list.files() << list.archiveFileMountPoints()
               << list.brokenSymlinks();
    if (d->sources.isEmpty())
        return;

    if (d->sources.size() > 1 && destination.isFile()) {
        d->setError(2, QT_TRANSLATE_NOOP("PathAnalyzer",
                                         "Can't make operation over entries and file entry"));
        return;
    }

    const EntryList sources = d->sources;
    for (const Entry& source : sources) {
        if (hasToStopResolving())
            return;
        resolveEntry(source, destination, mode);
        if (d->error != 0 || d->stopped)
            return;
    }
}

void PathAnalyzer::resolveEntry(const Entry& source, const Entry& destination, Mode mode)
{
    d->stopped = false;
    const bool dirKind = PathAnalyzerPair::isDirKindEntry(source);
    if (dirKind && destination.isFile()) {
        d->setError(2, QT_TRANSLATE_NOOP("PathAnalyzer",
                                         "Can't make operation over pair of dir and file entries"));
        return;
    }

    const QString local = source.localPath();
    const QString root = VFS::parentDirPath(local);

    // A folder is put below its destination under its own name; a folder
    // without one (the file-system root) cannot be, and would drag the whole
    // file system into the walk.
    if (dirKind) {
        const QString tail = local.startsWith(root) ? local.mid(root.size()) : local;
        if (tail.split(QLatin1Char('/'), Qt::SkipEmptyParts).isEmpty()) {
            d->setError(3, QT_TRANSLATE_NOOP("PathAnalyzer",
                                             "Can't make operation over the file system root"));
            return;
        }
    }

    if (mode == MoveMode && d->wholeFolders != ListEveryFolder) {
        qint64 size = 0;
        const PathAnalyzerPair pair(root, source, destination, PathAnalyzerPair::MoveMode);
        if (d->takenWhole(pair, &size)) {
            if (hasToStopResolving()) {
                d->stopped = true;
                return;
            }
            d->totalSize += size;
            d->pairs.emplace_back(root, source, destination, PathAnalyzerPair::MoveMode, size);
            d->unlisted.insert(source.path());
            return;
        }
    }
    std::vector<PathAnalyzerPair> pairs;
    qint64 size = 0;
    if (!d->listTree(this, source, destination, mode, root, &pairs, &size)) {
        d->stopped = true;
        return;
    }
    d->totalSize += size;
    d->pairs.insert(d->pairs.end(), std::make_move_iterator(pairs.begin()), std::make_move_iterator(pairs.end()));
}

bool PathAnalyzer::isUnlisted(const PathAnalyzerPair& pair) const
{
    return !d->unlisted.isEmpty() && d->unlisted.contains(pair.sourcePath());
}

void PathAnalyzer::setWholeFolders(WholeFolders kind)
{
    d->wholeFolders = kind;
}

void PathAnalyzer::listBelow(const PathAnalyzerPair& pair)
{
    if (!d->unlisted.remove(pair.sourcePath()))
        return;
    const Entry source = pair.source();
    std::vector<PathAnalyzerPair> pairs;
    qint64 size = 0;
    // The total counted the tree already; the source's own pair is the
    // caller's.
    if (!d->listTree(nullptr, source, pair.destination(), MoveMode, VFS::parentDirPath(source.localPath()), &pairs,
                     &size)
        || pairs.empty())
        return;
    d->pairs.insert(d->pairs.begin(), std::make_move_iterator(pairs.begin() + 1),
                    std::make_move_iterator(pairs.end()));
}

bool PathAnalyzer::isValid(const EntryList& entries)
{
    VFS* vfs = VFS::ptr();
    return std::any_of(entries.cbegin(), entries.cend(),
                       [vfs](const Entry& entry) { return vfs->isEntryExists(entry); });
}

bool PathAnalyzer::isEmpty() const
{
    return d->pairs.empty();
}

PathAnalyzerPair PathAnalyzer::getNext() const
{
    return d->pairs.front();
}

void PathAnalyzer::removeNext()
{
    d->pairs.pop_front();
}

qint64 PathAnalyzer::removeChildren(const Entry& entry)
{
    QString prefix = entry.path();
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    // Path order puts "a b" between "a" and "a/x": every pair is looked at.
    // The sizes are those of the analysis: the files may be gone from
    // there already (moved with their folder).
    qint64 size = 0;
    const auto below = [&prefix, &size](const PathAnalyzerPair& pair) {
        const QString path = pair.sourcePath();
        if (!path.startsWith(prefix) || path.size() == prefix.size())
            return false;
        size += pair.size();
        return true;
    };
    d->pairs.erase(std::remove_if(d->pairs.begin(), d->pairs.end(), below), d->pairs.end());
    return size;
}

void PathAnalyzer::prepend(const PathAnalyzerPair& pair)
{
    d->pairs.push_front(pair);
}

int PathAnalyzer::count(bool filesOnly) const
{
    if (!filesOnly)
        return int(d->pairs.size());
    return int(std::count_if(d->pairs.cbegin(), d->pairs.cend(),
                             [](const PathAnalyzerPair& pair) { return pair.source().isFile(); }));
}

qint64 PathAnalyzer::totalSize() const
{
    return d->totalSize;
}

int PathAnalyzer::error() const
{
    return d->error;
}

QString PathAnalyzer::errorText() const
{
    return d->errorText;
}

EntryList PathAnalyzer::sources() const
{
    return d->sources;
}

bool PathAnalyzer::isSourceEntry(const Entry& entry) const
{
    return d->sources.contains(entry);
}

void PathAnalyzer::clear()
{
    d->sources.clear();
    d->pairs.clear();
    d->unlisted.clear();
    d->totalSize = 0;
}

void PathAnalyzer::stopResolving()
{
    d->stop.fetchAndStoreOrdered(1);
    d->listingCancel.fetchAndStoreOrdered(1);
}

bool PathAnalyzer::hasToStopResolving()
{
    if (!d->stop.testAndSetOrdered(1, 0))
        return false;
    clear();
    return true;
}

} // namespace Marlin

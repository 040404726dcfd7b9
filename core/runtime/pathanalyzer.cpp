#include "runtime/pathanalyzer.h"

#include "runtime/corepaths.h"
#include "runtime/heldnumbers_p.h"
#include "vfs.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QSet>

#include "longpath_p.h"
#include "nativenames_p.h"

#include <QFile>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <functional>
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
    // Pairs are added by the resolving thread while another may take them.
    mutable std::mutex mutex;
    // Called, under the lock, when pairs were added.
    std::function<void()> pairsAdded;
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
    bool (*nameMark)(const QString&) = nullptr;
    // A top-level source has a marked name.
    bool topMarked = false;
    QSet<QString> unlisted;
    // The folders listed, where their numbers last only while held: each
    // pair is checked by the number of its folder until the job ends.
    HeldNumbers holds;

    void setError(int code, const char* text)
    {
        error = code;
        errorText = QCoreApplication::translate("PathAnalyzer", text);
    }

    // Hands the pairs of source's tree in path order, a group at a time
    // while the tree is read, to add (which may take them) with their
    // bytes; false on a stop request of the resolving q (none without q).
    using Add = std::function<void(std::vector<PathAnalyzerPair>& pairs, qint64 size)>;
    bool listTree(PathAnalyzer* q, const Entry& source, const Entry& destination, PathAnalyzer::Mode mode,
                  const QString& root, const Add& add);
    // Appends pairs (taking them) and their bytes, and tells the listener.
    void append(std::vector<PathAnalyzerPair>& added, qint64 size)
    {
        std::lock_guard<std::mutex> lock(mutex);
        totalSize += size;
        pairs.insert(pairs.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
        added.clear();
        if (pairsAdded)
            pairsAdded();
    }
    // Whether the folder pair's target is free and one rename could take
    // the folder there, and then the bytes of its tree.
    bool movableWhole(const PathAnalyzerPair& pair, qint64* size);
    // Sets the error for a source that cannot go to destination.
    bool refuses(const Entry& source, const Entry& destination);
    // Whether the folder source may be left unlisted, and then the bytes
    // of its tree.
    bool takenWhole(const PathAnalyzerPair& pair, qint64* size);
};

namespace {

bool isListedFolder(const Entry& entry)
{
    return !entry.isSymLink() && (entry.isDir() || entry.isPlace());
}

// Whether an entry's type only labels what its path is: a file-system
// object's kind, or no kind this system knows (the null type of a name
// given before its item existed). Places, archives and URLs keep theirs.
bool isLabel(int type)
{
    if (type >= Entry::FileType && type <= Entry::DirLinkType)
        return true;
    if (type >= Entry::GenericPlaceType && type < Entry::FileType)
        return false;
    return type != Entry::ArchiveMountPointType && type != Entry::ArchiveMountPointLinkType
        && type != Entry::CustomUrlType && type != Entry::FuseUrlType;
}

// The entry typed by what its path is now: a type that came with it (over
// the bus, or from a listing a while ago) is a label only, and a folder
// that has become a link since must be handled as the link.
Entry lookedAt(const Entry& entry)
{
    const int type = entry.type();
    if (!isLabel(type))
        return entry;
    const QString local = entry.localPath();
    if (!local.startsWith(QLatin1Char('/')))
        return entry;
    const QByteArray native = QFile::encodeName(local);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return entry;
    int now = S_ISDIR(st.st_mode) ? Entry::DirType : Entry::FileType;
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        now = ::stat(native.constData(), &target) != 0 ? Entry::BrokenSymlinkType
            : S_ISDIR(target.st_mode)                   ? Entry::DirLinkType
                                                        : Entry::FileLinkType;
    }
    if (now == type)
        return entry;
    // The VFS's own look at the path, which is what it is now.
    const Entry looked = VFS::ptr()->entry(entry.path());
    return looked.localPath() == local ? looked : entry;
}

// An object of a source's tree and the bytes it counts for.
struct Listed
{
    Entry entry;
    qint64 size;
    // Seen as a regular file by the look at its size.
    bool regular = false;
    // The folder it was listed in, as opened for the listing.
    quint64 folderDevice = 0;
    quint64 folderInode = 0;
    // A name in the same folder is marked.
    bool nearMarked = false;
    // Stands for the folder's contents, which could not be listed.
    int listingError = 0;
};

// Links count for nothing, whatever they point to: no worker moves bytes
// for one, and a removal counts none for it either.
bool isCounted(const Entry& entry)
{
    return !entry.isSymLink() && (entry.isFile() || entry.isArchiveMountPoint());
}

qint64 countedSize(const Entry& entry)
{
    return isCounted(entry) ? qint64(entry.fileSize()) : 0;
}

// Appends the objects in folder with their bytes. A file right in the
// folder is asked about relative to it: a look-up of one name instead of
// the whole path, for each of many thousand files. A folder of the file
// system is held by holds where its number would not last. 0, or the error
// for which a folder of the file system could not be listed.
int listFolder(VFS* vfs, const Entry& folder, QAtomicInt* cancel, HeldNumbers* holds, std::vector<Listed>* listed)
{
    QString prefix = folder.localPath();
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    // A folder of the file system is opened itself, never through a link:
    // its items are taken from the folder with this device and inode, and
    // nowhere else. A place lists what it lists.
    const bool ownFolder = folder.type() == Entry::DirType;
    int fd = LongPath::open(QFile::encodeName(prefix.size() > 1 ? prefix.left(prefix.size() - 1) : prefix),
                            O_RDONLY | O_DIRECTORY | (ownFolder ? O_NOFOLLOW : 0) | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    struct stat self = {};
    if (fd >= 0 && ::fstat(fd, &self) != 0) {
        error = errno;
        ::close(fd);
        fd = -1;
    }
    // Not a folder (any more), or not to be read: nothing below it is
    // taken, and the job says so.
    if (ownFolder && fd < 0)
        return error != 0 ? error : EIO;
    if (!ownFolder)
        self = {};
    else
        holds->holdFolder(self.st_dev, fd);
    // A folder whose reading fails part way is not listed at all: what was
    // read of it would pass for all it holds.
    int readError = 0;
    const EntryList children = vfs->childs(folder, VFS::NoArchiveContents, cancel, 0, {}, &readError);
    if (readError != 0) {
        if (fd >= 0)
            ::close(fd);
        return readError;
    }
    for (const Entry& child : children) {
        qint64 size = 0;
        bool regular = false;
        if (isCounted(child)) {
            const QString local = child.localPath();
            const bool inFolder = prefix.size() > 1 && local.size() > prefix.size() && local.startsWith(prefix)
                && local.indexOf(QLatin1Char('/'), prefix.size()) < 0;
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
        listed->push_back({child, size, regular, quint64(self.st_dev), quint64(self.st_ino)});
    }
    if (fd >= 0)
        ::close(fd);
    return 0;
}

// What a folder holds, or why it could not be listed.
struct FolderListing
{
    std::vector<Listed> objects;
    int error = 0;
};

// The folders of one tree, read ahead by a few threads while the pairs
// are made from what they found, in path order.
class TreeListing
{
public:
    TreeListing(VFS* fileSystem, const QAtomicInt* stopRequest, HeldNumbers* holds)
        : m_vfs(fileSystem)
        , m_stop(stopRequest)
        , m_holds(holds)
    {
    }

    // Folders to read before those asked for earlier, in this order: the
    // pairs need them next.
    void want(const std::vector<Entry>& folders)
    {
        if (folders.empty())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_waiting.insert(m_waiting.begin(), folders.begin(), folders.end());
        }
        m_changed.notify_all();
    }

    // Reads folders until end().
    void work()
    {
        FolderListing found;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_ended || !m_waiting.empty(); });
            if (m_ended)
                break;
            const Entry folder = m_waiting.front();
            m_waiting.pop_front();
            m_reading.insert(folder.path());
            lock.unlock();
            found.objects.clear();
            found.error = 0;
            if (!(m_stop && m_stop->loadAcquire() == 1))
                found.error = listFolder(m_vfs, folder, nullptr, m_holds, &found.objects);
            lock.lock();
            m_reading.remove(folder.path());
            m_read.insert(folder.path(), std::move(found));
            found = FolderListing();
            m_changed.notify_all();
        }
    }

    // Whether what the folder holds is there to take without a wait.
    bool isRead(const Entry& folder)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_read.contains(folder.path());
    }

    // What the folder holds; read here when no thread has begun it.
    FolderListing take(const Entry& folder)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            const auto read = m_read.find(folder.path());
            if (read != m_read.end()) {
                FolderListing found = std::move(read.value());
                m_read.erase(read);
                return found;
            }
            if (!m_reading.contains(folder.path())) {
                const auto waiting = std::find(m_waiting.begin(), m_waiting.end(), folder);
                if (waiting != m_waiting.end())
                    m_waiting.erase(waiting);
                lock.unlock();
                FolderListing found;
                found.error = listFolder(m_vfs, folder, nullptr, m_holds, &found.objects);
                return found;
            }
            m_changed.wait(lock);
        }
    }

    void end()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
        }
        m_changed.notify_all();
    }

private:
    VFS* const m_vfs;
    const QAtomicInt* const m_stop;
    HeldNumbers* const m_holds;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Entry> m_waiting;
    QSet<QString> m_reading;
    QHash<QString, FolderListing> m_read;
    bool m_ended = false;
};

// Adds the bytes of what the folder fd (which it closes) holds to size, as
// the listing counts them: everything but folders and links; its folders
// are appended, opened.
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
        if (!S_ISLNK(st.st_mode))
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
                                   PathAnalyzer::Mode mode, const QString& root, const Add& add)
{
    VFS* vfs = VFS::ptr();
    const Entry sameFolderTest = mode == PathAnalyzer::CopyMode && destination.isSymLink()
        ? vfs->symLinkTargetEntry(destination)
        : destination;

    // Handed on a group at a time; a small first one lets a job start on
    // it while the rest of the tree is read, and what is there goes before
    // a wait for a folder.
    std::vector<PathAnalyzerPair> group;
    qint64 groupSize = 0;
    size_t groupLength = 64;
    const auto handOn = [&] {
        if (group.empty())
            return;
        add(group, groupSize);
        group.clear();
        groupSize = 0;
        groupLength = 1024;
    };
    QString groupPath;
    Entry pairDestination;
    PathAnalyzerPair::Mode pairMode = PathAnalyzerPair::MoveMode;
    const auto pairOf = [&](const Listed& object) {
        const Entry& key = object.entry;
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
        group.emplace_back(root, key, pairDestination, pairMode, object.size);
        group.back().setRegularFile(object.regular);
        group.back().setFolder(object.folderDevice, object.folderInode);
        group.back().setNearMarkedName(object.nearMarked);
        group.back().setListingError(object.listingError);
        groupSize += object.size;
        if (group.size() >= groupLength)
            handOn();
    };
    // A folder that could not be listed is reported where its contents
    // would have come: nothing below it is handled, and the job must say so.
    const auto listingFailed = [&](const Listed& folder, int error) {
        pairOf({folder.entry, 0, false, folder.folderDevice, folder.folderInode, folder.nearMarked, error});
    };

    Listed top{source, countedSize(source)};
    top.nearMarked = topMarked;
    pairOf(top);
    if (isListedFolder(source)) {
        listingCancel.storeRelease(0);
        std::vector<Listed> first;
        const int firstError = listFolder(vfs, source, q ? &listingCancel : nullptr, &holds, &first);
        if (firstError != 0)
            listingFailed(top, firstError);
        TreeListing listing(vfs, q ? &stop : nullptr, &holds);
        // Several folders are read by a few threads at once: in a tree of
        // thousands of files the reading is most of the analysis.
        std::vector<std::thread> helpers;
        const size_t folders = size_t(std::count_if(first.cbegin(), first.cend(),
                                                    [](const Listed& item) { return isListedFolder(item.entry); }));
        if (folders > 0) {
            const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
            const size_t count = std::min<size_t>({folders, cores - 1, 3});
            for (size_t i = 0; i < count; ++i)
                helpers.emplace_back([&listing] { listing.work(); });
        }

        // Depth first, each folder's objects and the trees of its folders
        // in path order: the order a sort of the whole tree by path gives
        // (code units; a folder's tree sorts as its path and "/"). Links
        // are never entered, archives never opened.
        struct Step
        {
            QString key;
            size_t index;
            bool below;
        };
        struct Folder
        {
            std::vector<Listed> objects;
            std::vector<Step> steps;
            size_t next = 0;
        };
        std::vector<Folder> open;
        const auto enter = [&](std::vector<Listed> objects) {
            Folder folder;
            folder.objects = std::move(objects);
            if (nameMark) {
                const bool marked = std::any_of(folder.objects.cbegin(), folder.objects.cend(), [this](const Listed& item) {
                    return nameMark(PathAnalyzerPair::cutFileName(item.entry.path()));
                });
                for (Listed& item : folder.objects)
                    item.nearMarked = marked;
            }
            std::vector<Entry> below;
            for (size_t i = 0; i < folder.objects.size(); ++i) {
                const Entry& entry = folder.objects[i].entry;
                folder.steps.push_back({entry.path(), i, false});
                if (isListedFolder(entry)) {
                    const QString path = entry.path();
                    folder.steps.push_back(
                        {path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'), i, true});
                }
            }
            std::sort(folder.steps.begin(), folder.steps.end(),
                      [](const Step& a, const Step& b) { return a.key < b.key; });
            for (const Step& step : folder.steps) {
                if (step.below)
                    below.push_back(folder.objects[step.index].entry);
            }
            listing.want(below);
            open.push_back(std::move(folder));
        };
        enter(std::move(first));
        while (!open.empty() && !(q && stop.loadAcquire() == 1)) {
            Folder& folder = open.back();
            if (folder.next == folder.steps.size()) {
                open.pop_back();
                continue;
            }
            const Step step = folder.steps[folder.next++];
            if (!step.below) {
                pairOf(folder.objects[step.index]);
                continue;
            }
            const Listed listed = folder.objects[step.index];
            if (!listing.isRead(listed.entry))
                handOn();
            FolderListing found = listing.take(listed.entry);
            if (found.error != 0)
                listingFailed(listed, found.error);
            enter(std::move(found.objects));
        }
        listing.end();
        for (std::thread& helper : helpers)
            helper.join();
    }
    if (q && q->hasToStopResolving())
        return false;
    handOn();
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
    d->topMarked = false;
    d->error = 0;
    d->errorText = QString();
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->pairs.clear();
        d->totalSize = 0;
    }
    d->unlisted.clear();
    d->sources.clear();

    // Typed by what the paths are now. Folders first; symbolic links are
    // typed by what they point to.
    EntryList looked;
    looked.reserve(list.size());
    for (const Entry& entry : list)
        looked.append(lookedAt(entry));
    d->sources << looked.dirs() << looked.files() << looked.archiveFileMountPoints()
               << looked.brokenSymlinks();
    if (d->sources.isEmpty())
        return;

    if (d->sources.size() > 1 && destination.isFile()) {
        d->setError(2, QT_TRANSLATE_NOOP("PathAnalyzer",
                                         "Can't make operation over entries and file entry"));
        return;
    }

    const EntryList sources = d->sources;
    d->topMarked = d->nameMark && std::any_of(sources.cbegin(), sources.cend(), [this](const Entry& source) {
        return d->nameMark(PathAnalyzerPair::cutFileName(source.path()));
    });
    // Every source is checked before any pair is there: a job may start on
    // the pairs while the rest are made.
    for (const Entry& source : sources) {
        if (d->refuses(source, destination))
            return;
    }
    for (const Entry& source : sources) {
        if (hasToStopResolving())
            return;
        resolveEntry(source, destination, mode);
        if (d->error != 0 || d->stopped)
            return;
    }
}

bool PathAnalyzerPrivate::refuses(const Entry& source, const Entry& destination)
{
    const bool dirKind = PathAnalyzerPair::isDirKindEntry(source);
    if (dirKind && destination.isFile()) {
        setError(2, QT_TRANSLATE_NOOP("PathAnalyzer", "Can't make operation over pair of dir and file entries"));
        return true;
    }
    // A folder is put below its destination under its own name; a folder
    // without one (the file-system root) cannot be, and would drag the whole
    // file system into the walk.
    if (dirKind) {
        const QString local = source.localPath();
        const QString root = VFS::parentDirPath(local);
        const QString tail = local.startsWith(root) ? local.mid(root.size()) : local;
        if (tail.split(QLatin1Char('/'), Qt::SkipEmptyParts).isEmpty()) {
            setError(3, QT_TRANSLATE_NOOP("PathAnalyzer", "Can't make operation over the file system root"));
            return true;
        }
    }
    return false;
}

void PathAnalyzer::resolveEntry(const Entry& given, const Entry& destination, Mode mode)
{
    const Entry source = lookedAt(given);
    d->stopped = false;
    if (d->refuses(source, destination))
        return;

    const QString local = source.localPath();
    const QString root = VFS::parentDirPath(local);

    if (mode == MoveMode && d->wholeFolders != ListEveryFolder) {
        qint64 size = 0;
        const PathAnalyzerPair pair(root, source, destination, PathAnalyzerPair::MoveMode);
        if (d->takenWhole(pair, &size)) {
            if (hasToStopResolving()) {
                d->stopped = true;
                return;
            }
            d->unlisted.insert(source.path());
            std::vector<PathAnalyzerPair> whole{
                PathAnalyzerPair(root, source, destination, PathAnalyzerPair::MoveMode, size)};
            d->append(whole, size);
            return;
        }
    }
    // The pairs are there as they are made.
    if (!d->listTree(this, source, destination, mode, root,
                     [this](std::vector<PathAnalyzerPair>& pairs, qint64 size) { d->append(pairs, size); })) {
        d->stopped = true;
        return;
    }
}

bool PathAnalyzer::isUnlisted(const PathAnalyzerPair& pair) const
{
    return !d->unlisted.isEmpty() && d->unlisted.contains(pair.sourcePath());
}

void PathAnalyzer::setWholeFolders(WholeFolders kind)
{
    d->wholeFolders = kind;
}

void PathAnalyzer::setNameMark(bool (*test)(const QString& name))
{
    d->nameMark = test;
}

void PathAnalyzer::listBelow(const PathAnalyzerPair& pair)
{
    if (!d->unlisted.remove(pair.sourcePath()))
        return;
    // A folder that has become a link since is not entered.
    const Entry source = lookedAt(pair.source());
    std::vector<PathAnalyzerPair> pairs;
    // The total counted the tree already; the source's own pair is the
    // caller's.
    if (!d->listTree(nullptr, source, pair.destination(), MoveMode, VFS::parentDirPath(source.localPath()),
                     [&pairs](std::vector<PathAnalyzerPair>& group, qint64) {
                         pairs.insert(pairs.end(), std::make_move_iterator(group.begin()),
                                      std::make_move_iterator(group.end()));
                     })
        || pairs.empty())
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->pairs.insert(d->pairs.begin(), std::make_move_iterator(pairs.begin() + 1),
                    std::make_move_iterator(pairs.end()));
}

bool PathAnalyzer::isValid(const EntryList& entries)
{
    VFS* vfs = VFS::ptr();
    return std::any_of(entries.cbegin(), entries.cend(),
                       [vfs](const Entry& entry) { return vfs->isEntryExists(entry); });
}

Entry PathAnalyzer::typedNow(const Entry& entry)
{
    return lookedAt(entry);
}

namespace {

// A path in which every name is one: the way nearly every path comes.
bool isPlainSpelling(const QString& path)
{
    return path.size() <= 1
        || (!path.endsWith(QLatin1Char('/')) && !path.contains(QLatin1String("//"))
            && !path.contains(QLatin1String("/./")) && !path.endsWith(QLatin1String("/."))
            && !path.contains(QLatin1String("/../")) && !path.endsWith(QLatin1String("/..")));
}

} // namespace

Entry PathAnalyzer::named(const Entry& spelled)
{
    const QString path = spelled.path();
    if (!path.startsWith(QLatin1Char('/')) || !isLabel(spelled.type()))
        return spelled;
    // The local path a client sent along is spelled too.
    if (isPlainSpelling(path) && isPlainSpelling(spelled.localPath()))
        return spelled;
    QString named;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part != QLatin1String("..")) {
            named += QLatin1Char('/') + part;
            continue;
        }
        // Up from the folder reached, which a link may have led elsewhere:
        // the text before it does not say where that is.
        char* real = ::realpath(QFile::encodeName(named + QLatin1String("/..")).constData(), nullptr);
        if (!real)
            return spelled;
        named = QFile::decodeName(real);
        ::free(real);
        if (named == QLatin1String("/"))
            named.clear();
    }
    return VFS::ptr()->entry(named.isEmpty() ? QStringLiteral("/") : named);
}

EntryList PathAnalyzer::named(const EntryList& spelled)
{
    EntryList entries;
    entries.reserve(spelled.size());
    for (const Entry& entry : spelled)
        entries.append(named(entry));
    return entries;
}

EntryList PathAnalyzer::typedNow(const EntryList& entries)
{
    EntryList looked;
    looked.reserve(entries.size());
    for (const Entry& entry : entries)
        looked.append(lookedAt(entry));
    return looked;
}

bool PathAnalyzer::isEmpty() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->pairs.empty();
}

PathAnalyzerPair PathAnalyzer::getNext() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->pairs.front();
}

void PathAnalyzer::removeNext()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->pairs.pop_front();
}

bool PathAnalyzer::takeNext(PathAnalyzerPair* pair)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->pairs.empty())
        return false;
    *pair = std::move(d->pairs.front());
    d->pairs.pop_front();
    return true;
}

void PathAnalyzer::setPairsAdded(const std::function<void()>& listener)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->pairsAdded = listener;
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
        // The folder's own report that it could not be listed goes too.
        if (pair.listingError() != 0 && path.size() == prefix.size() - 1 && prefix.startsWith(path))
            return true;
        if (!path.startsWith(prefix) || path.size() == prefix.size())
            return false;
        size += pair.size();
        return true;
    };
    std::lock_guard<std::mutex> lock(d->mutex);
    d->pairs.erase(std::remove_if(d->pairs.begin(), d->pairs.end(), below), d->pairs.end());
    return size;
}

void PathAnalyzer::prepend(const PathAnalyzerPair& pair)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->pairs.push_front(pair);
}

void PathAnalyzer::append(const PathAnalyzerPair& pair)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->pairs.push_back(pair);
}

int PathAnalyzer::count(bool filesOnly) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!filesOnly)
        return int(d->pairs.size());
    return int(std::count_if(d->pairs.cbegin(), d->pairs.cend(),
                             [](const PathAnalyzerPair& pair) { return pair.source().isFile(); }));
}

qint64 PathAnalyzer::totalSize() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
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
    d->unlisted.clear();
    std::lock_guard<std::mutex> lock(d->mutex);
    d->pairs.clear();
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

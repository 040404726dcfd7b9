#include "pathanalyzer.h"

#include "corepaths.h"
#include "vfs.h"

#include <QAtomicInt>
#include <QCoreApplication>

#include <algorithm>
#include <deque>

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

    void setError(int code, const char* text)
    {
        error = code;
        errorText = QCoreApplication::translate("PathAnalyzer", text);
    }
};

namespace {

bool isListedFolder(const Entry& entry)
{
    return !entry.isSymLink() && (entry.isDir() || entry.isPlace());
}

} // namespace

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

    VFS* vfs = VFS::ptr();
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

    EntryList objects{source};
    if (isListedFolder(source)) {
        d->listingCancel.storeRelease(0);
        EntryList queue = vfs->childs(source, VFS::NoArchiveContents, &d->listingCancel);
        // Breadth-first; links are never entered, archives never opened.
        for (int next = 0; next < queue.size(); ++next) {
            if (d->stop.loadAcquire() == 1)
                break;
            const Entry entry = queue.at(next);
            objects.append(entry);
            if (isListedFolder(entry))
                queue.append(vfs->childs(entry, VFS::NoArchiveContents));
        }
        if (hasToStopResolving()) {
            d->stopped = true;
            return;
        }
    }

    // In path order (code units), each object once.
    std::stable_sort(objects.begin(), objects.end());
    objects.erase(std::unique(objects.begin(), objects.end()), objects.end());

    const Entry sameFolderTest = mode == CopyMode && destination.isSymLink()
        ? vfs->symLinkTargetEntry(destination)
        : destination;

    QString groupPath;
    Entry pairDestination;
    PathAnalyzerPair::Mode pairMode = PathAnalyzerPair::MoveMode;
    for (const Entry& key : qAsConst(objects)) {
        if (hasToStopResolving()) {
            d->stopped = true;
            return;
        }
        if (key.isFile() || key.isArchiveMountPoint())
            d->totalSize += qint64(key.fileSize());

        if (groupPath.isEmpty() || !key.path().startsWith(groupPath)) {
            groupPath = key.path();
            if (mode == CopyMode) {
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
                pairMode = mode == TrashMode ? PathAnalyzerPair::TrashMode
                                             : PathAnalyzerPair::MoveMode;
            }
        }
        d->pairs.emplace_back(root, key, pairDestination, pairMode);
    }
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
    qint64 size = 0;
    const auto below = [&prefix, &size](const PathAnalyzerPair& pair) {
        const QString path = pair.sourcePath();
        if (!path.startsWith(prefix) || path.size() == prefix.size())
            return false;
        const Entry source = pair.source();
        if (source.isFile() || source.isArchiveMountPoint())
            size += qint64(source.fileSize());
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

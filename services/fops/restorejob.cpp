#include "restorejob.h"

#include "copyjob.h"
#include "descriptor_p.h"
#include "fopsservice.h"
#include "fopsthread.h"
#include "iterationresult.h"
#include "longpath_p.h"
#include "moveback.h"
#include "movebackthread.h"
#include "movefilethread.h"
#include "openfolders_p.h"
#include "restorejournal.h"
#include "runtime/movebackitem.h"
#include "runtime/trash.h"
#include "runtime/treereader.h"
#include "vfs.h"

#include <QFile>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace Marlin {

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Files whose records are read, and pairs made, at a time.
constexpr int runLength = 256;
// As many links as the kernel follows in one path.
constexpr int maxLinks = 40;

struct Step
{
    QByteArray name;
    // No link at all is followed for it.
    bool strict;
};

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? QByteArray(folder + name) : QByteArray(folder + '/' + name);
}

QByteArray parentOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// Whether a link found in the open folder may be followed: nobody but root
// or the user can have put it there, as it and the folder are theirs and
// nobody else may write the folder. A link that another user could have
// put where a folder was never is, and neither is one of the kernel's
// per-process links (/proc/self, /proc/PID/cwd, /dev/fd and /dev/stdin,
// which lead there): they are root's, yet lead wherever the process that
// follows them happens to be.
bool trustedLink(int folder, const struct stat& link, const QByteArray& target)
{
    const uid_t me = ::geteuid();
    struct stat st;
    struct statfs fs;
    if (target == "/proc" || target.startsWith("/proc/") || ::fstatfs(folder, &fs) != 0
        || fs.f_type == PROC_SUPER_MAGIC)
        return false;
    return (link.st_uid == 0 || link.st_uid == me) && ::fstat(folder, &st) == 0
        && (st.st_uid == 0 || st.st_uid == me) && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

// The folder the steps lead to from the open folder start (at its path
// at), one name at a time; with make, a missing folder is made in the
// folder the walk has reached. -1 with errno: ELOOP, and the path of the
// link in link, for a link met where a folder should be that may not be
// followed.
int walk(int start, QByteArray at, std::deque<Step> steps, bool make, QByteArray* link)
{
    // The whole way in one call where the kernel has it and nothing on it
    // is a link or missing.
    QByteArray whole;
    for (const Step& step : steps)
        whole = whole.isEmpty() ? step.name : QByteArray(whole + '/' + step.name);
    const int reached = LongPath::openWithoutLinks(start, whole, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (reached >= 0)
        return reached;

    int fd = ::fcntl(start, F_DUPFD_CLOEXEC, 0);
    const auto fail = [&fd](int error) {
        if (fd >= 0)
            ::close(fd);
        errno = error;
        return -1;
    };
    int links = 0;
    bool made = false;
    while (fd >= 0 && !steps.empty()) {
        const Step step = steps.front();
        if (step.name.isEmpty() || step.name == ".") {
            steps.pop_front();
            continue;
        }
        const int next = ::openat(fd, step.name.constData(), folderFlags);
        if (next < 0 && errno == ENOENT && make && !made && step.name != "..") {
            // Made in the folder reached; whatever is there when it is
            // opened is looked at as anything found on the way.
            if (::mkdirat(fd, step.name.constData(), 0777) != 0 && errno != EEXIST)
                return fail(errno);
            made = true;
            continue;
        }
        made = false;
        if (next < 0 && (errno == ELOOP || errno == ENOTDIR)) {
            struct stat st;
            if (::fstatat(fd, step.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return fail(errno);
            if (!S_ISLNK(st.st_mode))
                return fail(ENOTDIR);
            char buffer[PATH_MAX];
            const ssize_t n = step.strict ? 0 : ::readlinkat(fd, step.name.constData(), buffer, sizeof buffer);
            if (n < 0 || n == ssize_t(sizeof buffer))
                return fail(n < 0 ? errno : ENAMETOOLONG);
            const QByteArray target(buffer, int(n));
            if (step.strict || n == 0 || ++links > maxLinks || !trustedLink(fd, st, target)) {
                *link = joined(at, step.name);
                return fail(ELOOP);
            }
            steps.pop_front();
            const QList<QByteArray> names = target.split('/');
            for (auto it = names.crbegin(); it != names.crend(); ++it)
                steps.push_front({*it, false});
            if (target.startsWith('/')) {
                const int root = ::open("/", folderFlags);
                if (root < 0)
                    return fail(errno);
                ::close(fd);
                fd = root;
                at = "/";
            }
            continue;
        }
        if (next < 0)
            return fail(errno);
        struct stat st;
        if (::fstat(next, &st) != 0 || !S_ISDIR(st.st_mode)) {
            ::close(next);
            return fail(ENOTDIR);
        }
        ::close(fd);
        fd = next;
        at = step.name == ".." ? parentOf(at) : joined(at, step.name);
        steps.pop_front();
    }
    return fd;
}

QByteArray nameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The path of the open folder fd as the kernel names it, without a link;
// empty where it has none to give (gone, or longer than one call takes).
QByteArray pathOf(int fd)
{
    char buffer[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    if (n <= 0 || n == ssize_t(sizeof buffer) || buffer[0] != '/')
        return QByteArray();
    const QByteArray path(buffer, int(n));
    return path.endsWith(" (deleted)") ? QByteArray() : path;
}

// The bytes of the files below the open folder fd, links not followed.
qint64 bytesBelow(int fd, const std::atomic<bool>& stop)
{
    qint64 total = 0;
    for (const QByteArray& name : TreeReader::namesIn(fd)) {
        struct stat st;
        if (stop.load() || ::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(st.st_mode))
            total += qint64(st.st_size);
        if (!S_ISDIR(st.st_mode))
            continue;
        const Descriptor folder(::openat(fd, name.constData(), folderFlags));
        if (folder.isValid())
            total += bytesBelow(folder.get(), stop);
    }
    return total;
}

// The bytes the items at paths take back: their files', links not
// followed, as the pairs count them.
qint64 bytesOf(const QList<QByteArray>& paths, const std::atomic<bool>& stop)
{
    qint64 total = 0;
    for (const QByteArray& path : paths) {
        struct stat st;
        if (stop.load() || LongPath::lstat(path, &st) != 0)
            continue;
        if (S_ISREG(st.st_mode))
            total += qint64(st.st_size);
        if (!S_ISDIR(st.st_mode))
            continue;
        const Descriptor folder(LongPath::open(path, folderFlags));
        if (folder.isValid())
            total += bytesBelow(folder.get(), stop);
    }
    return total;
}

std::deque<Step> stepsOf(const QByteArray& path, int strictFrom)
{
    std::deque<Step> steps;
    for (const QByteArray& name : path.split('/')) {
        if (!name.isEmpty())
            steps.push_back({name, int(steps.size()) >= strictFrom});
    }
    return steps;
}

// The folder at the absolute path, reached from the root and made where it
// is missing; below topDir (when given) no link at all is followed.
int openOriginalFolder(const QByteArray& path, const QByteArray& topDir, QByteArray* link)
{
    int strictFrom = INT_MAX;
    if (!topDir.isEmpty()) {
        const bool below = topDir == "/" || path == topDir || path.startsWith(topDir + '/');
        strictFrom = below ? int(stepsOf(topDir, INT_MAX).size()) : 0;
    }
    const int root = ::open("/", folderFlags);
    if (root < 0)
        return -1;
    const int fd = walk(root, "/", stepsOf(path, strictFrom), true, link);
    const int error = errno;
    ::close(root);
    errno = error;
    return fd;
}

} // namespace

RestoreJob::RestoreJob(const EntryList& sources, FOpsService* service)
    : FOpsJob(service)
    , m_sources(sources)
    , m_service(service)
{
    setSources(sources);
}

RestoreJob::~RestoreJob()
{
    m_stopMeasuring->store(true);
}

QString RestoreJob::title() const
{
    return tr("Restore from Trash");
}

void RestoreJob::start()
{
    // The row's total is the whole job's from the start, its bar never
    // going back as each source is analysed: the items are measured off
    // this thread first.
    Q_EMIT progress(tr("Preparing to restore"), false);
    QList<QByteArray> paths;
    paths.reserve(m_sources.size());
    for (const Entry& source : m_sources)
        paths.append(QFile::encodeName(source.localPath()));
    auto* measure = new QFutureWatcher<qint64>(this);
    connect(measure, &QFutureWatcherBase::finished, this, [this, measure] {
        measure->deleteLater();
        // Cancelled meanwhile: it has ended already.
        if (state() == StateFinished)
            return;
        setJobTotal(measure->result());
        Q_EMIT progress(QString(), true);
        startIteration();
    });
    const std::shared_ptr<std::atomic<bool>> stop = m_stopMeasuring;
    measure->setFuture(QtConcurrent::run([paths, stop] { return bytesOf(paths, *stop); }));
}

void RestoreJob::beforeIteration()
{
    // The next sources once every pair of those before has had its turn,
    // or gone ahead in a run.
    if (hasPairsLeft())
        return;
    // Nothing of the last source is named in its folders any more.
    m_folder.reset();
    m_below.reset();
    m_belowPath.clear();
    int inRun = 0;
    for (;;) {
        const bool firstTurn = m_nextSource < m_sources.size();
        if (!firstTurn && m_asked.empty())
            return;
        const Entry source = firstTurn ? m_sources.at(m_nextSource) : m_asked.front();
        // Files go in runs, their items one after another on the item
        // thread; a folder or a mounted archive goes on its own.
        const bool file = PathAnalyzerPair::isFileKindEntry(source) && !source.isArchiveMountPoint();
        if (inRun > 0 && (!file || inRun >= runLength))
            return;
        if (firstTurn)
            ++m_nextSource;
        else
            m_asked.pop_front();
        QString topDir;
        const QString target = Trash::ptr()->registeredFilePath(source.localPath(), &topDir);
        if (target.isEmpty()) {
            m_unknown.insert(source.path());
            resolveRefusedSource(source, true);
            if (!file)
                return;
            ++inRun;
            continue;
        }
        // An item whose place is taken is asked about once the others are
        // back: its question holds up none of them. Only the order hangs
        // on this look; the move itself finds what is there.
        struct stat st;
        if (firstTurn && LongPath::lstat(QFile::encodeName(target), &st) == 0) {
            m_asked.push_back(source);
            continue;
        }
        if (file) {
            analyzer().resolveEntry(source, VFS::ptr()->entry(target), PathAnalyzer::TrashMode);
            m_run.insert(source.path(), RunItem{topDir, source.isSymLink() ? 0 : qint64(source.fileSize())});
            ++inRun;
            continue;
        }
        // The place it came from is reached, and made again where it is
        // gone, when the item goes there. The analysis of one source starts
        // its total afresh: the total is this item's size, whatever came
        // before it.
        m_topDir = topDir;
        m_sourceSize = resolveSource(source, target);
        return;
    }
}

FOpsThread* RestoreJob::batchWorker(const PathAnalyzerPair& pair, int yesMask, int skipMask)
{
    const auto item = m_run.constFind(pair.sourcePath());
    if (item == m_run.cend() || (yesMask & IterationResult::CaseIncompleteFile))
        return nullptr;
    // Consecutive files of one folder go back into it opened once; one that
    // cannot be reached is refused in processPair, which tries afresh.
    const QString folder = VFS::parentDirPath(pair.destinationLocalPath());
    if (!m_runFolder || folder != m_runFolderPath || item->topDir != m_runTopDir) {
        m_runFolder.reset();
        QByteArray link;
        const int fd = folder.isEmpty()
            ? -1
            : openOriginalFolder(QFile::encodeName(folder), QFile::encodeName(item->topDir), &link);
        if (fd < 0)
            return nullptr;
        m_runFolder = std::make_shared<const HeldFolder>(fd);
        m_runFolderPath = folder;
        m_runTopDir = item->topDir;
    }
    noteLeaving(pair);
    auto* mover = new MoveFileThread(pair, yesMask, skipMask);
    mover->setTargetFolder(m_runFolder);
    return mover;
}

void RestoreJob::batchPairStarted(const PathAnalyzerPair& pair, int, int)
{
    m_whole = false;
    m_trashSizeDelta = m_run.value(pair.sourcePath()).size;
    Q_EMIT updateLabelText(CopyJob::label(pair));
}

void RestoreJob::noteLeaving(const PathAnalyzerPair& pair)
{
    if (!m_journal)
        m_journal = std::make_shared<RestoreJournal>();
    // Without the note the restore is as sound; only an end of the service
    // in the middle of an item would leave its record.
    const int error = m_journal->note(QFile::encodeName(pair.sourceLocalPath()));
    if (error != 0)
        qWarning("RestoreJob: cannot note an item about to leave the trash: %s", ::strerror(error));
}

std::shared_ptr<const HeldFolder> RestoreJob::targetFolder(const PathAnalyzerPair& pair, bool top, QString* refusal)
{
    const QString folder = VFS::parentDirPath(pair.destinationLocalPath());
    QByteArray link;
    const auto refused = [&](int error) {
        *refusal = link.isEmpty()
            ? tr("Can't restore '%1'.").arg(pair.source().path()) + QLatin1Char('\n')
                + QString::fromLocal8Bit(::strerror(error))
            : tr("The folder %1 is now a link; the item stays in the trash").arg(QFile::decodeName(link));
        return nullptr;
    };
    if (folder.isEmpty())
        return refused(ENOENT);
    if (top) {
        // Afresh for every try: an answer may come long after the question.
        m_folder.reset();
        m_below.reset();
        m_belowPath.clear();
        m_originalFolder = folder;
        const int fd = openOriginalFolder(QFile::encodeName(folder), QFile::encodeName(m_topDir), &link);
        if (fd < 0)
            return refused(errno);
        m_folder = std::make_shared<const HeldFolder>(fd);
        return m_folder;
    }
    if (!m_folder)
        return refused(ENOENT);
    if (folder == m_originalFolder)
        return m_folder;
    if (m_below && folder == m_belowPath)
        return m_below;
    // Below the item's own folder: what the restore made or merged into,
    // where no link belongs.
    const QString prefix = m_originalFolder.endsWith(QLatin1Char('/')) ? m_originalFolder
                                                                        : m_originalFolder + QLatin1Char('/');
    if (!folder.startsWith(prefix))
        return refused(EXDEV);
    m_below.reset();
    m_belowPath.clear();
    const int fd = walk(m_folder->fd(), QFile::encodeName(m_originalFolder),
                        stepsOf(QFile::encodeName(folder.mid(prefix.size())), 0), false, &link);
    if (fd < 0)
        return refused(errno);
    m_below = std::make_shared<const HeldFolder>(fd);
    m_belowPath = folder;
    return m_below;
}

void RestoreJob::processPair(const PathAnalyzerPair& pair, int yesMask, int skipMask)
{
    m_trashSizeDelta = 0;
    m_whole = false;
    Q_EMIT updateLabelText(CopyJob::label(pair));
    const Entry source = pair.source();
    const bool top = isSource(source);
    if (top && m_unknown.remove(source.path())) {
        Q_EMIT requestIterationFinish(IterationResult::CaseError, IterationResult::CaseTypeError,
                                      tr("Can't restore '%1'.").arg(source.path()));
        return;
    }
    // A file of a run whose item did not go on the item thread.
    const auto runItem = m_run.constFind(source.path());
    if (top && runItem != m_run.cend())
        m_topDir = runItem->topDir;
    QString refusal;
    const std::shared_ptr<const HeldFolder> folder = targetFolder(pair, top, &refusal);
    if (!folder) {
        Q_EMIT requestIterationFinish(IterationResult::CaseError, IterationResult::CaseTypeError, refusal);
        return;
    }
    if (!releaseArchiveSource(pair))
        return;
    if (top)
        noteLeaving(pair);
    if (PathAnalyzerPair::isFileKindEntry(source)) {
        if (!source.isSymLink())
            m_trashSizeDelta = qint64(source.fileSize());
        auto* mover = new MoveFileThread(pair, yesMask, skipMask);
        mover->setTargetFolder(folder);
        startThread(mover);
        return;
    }
    if (top && restoreWhole(pair, folder->fd()))
        return;
    m_whole = moveFolderPair(pair, yesMask, skipMask, top, folder->fd());
    if (m_whole)
        m_trashSizeDelta = m_sourceSize;
}

bool RestoreJob::restoreWhole(const PathAnalyzerPair& pair, int folder)
{
    const Entry source = pair.source();
    if (!source.isDir() || source.isSymLink() || source.isArchiveMountPoint())
        return false;
    const QByteArray trashed = QFile::encodeName(pair.sourceLocalPath());
    const QByteArray name = nameOf(trashed);
    const QByteArray backName = nameOf(QFile::encodeName(pair.destinationLocalPath()));
    const Descriptor files(LongPath::open(parentOf(trashed), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat item;
    struct stat back;
    struct stat taken;
    // On the trash's own file system it goes by one rename; a taken place
    // is asked about by the folder steps, which merge into a folder.
    if (!files.isValid() || name.isEmpty() || backName.isEmpty()
        || ::fstatat(files.get(), name.constData(), &item, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(item.st_mode)
        || ::fstat(folder, &back) != 0 || back.st_dev == item.st_dev
        || ::fstatat(folder, backName.constData(), &taken, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return false;
    // Both folders as held now, by paths without a link: the move back
    // reaches each again only while it is still the one held.
    MoveBackItem record;
    record.folder = pathOf(files.get());
    record.name = name;
    record.identity = ItemIdentity::of(files.get(), name);
    record.back = pathOf(folder);
    record.backDevice = quint64(back.st_dev);
    record.backInode = quint64(back.st_ino);
    record.backName = backName;
    struct stat held;
    if (::fstat(files.get(), &held) != 0 || record.folder.isEmpty() || record.back.isEmpty()
        || record.identity.isNull())
        return false;
    record.folderDevice = quint64(held.st_dev);
    record.folderInode = quint64(held.st_ino);
    const auto moveBack = std::make_shared<MoveBack>(record);
    const MoveBack::Result result = moveBack->rename();
    if (result == MoveBack::Done) {
        // By one rename after all.
        m_whole = true;
        m_trashSizeDelta = m_sourceSize;
        const qint64 size = analyzer().removeChildren(source);
        if (size > 0)
            processed(qulonglong(size));
        Q_EMIT requestIterationFinish(0, IterationResult::CaseTypeNone, QString());
        return true;
    }
    // Onto FAT served by FUSE it goes in steps, as a move goes there; a
    // place taken or a folder changed since the look above is the folder
    // steps' to see.
    if (result != MoveBack::AcrossFileSystems)
        return false;
    m_whole = true;
    m_trashSizeDelta = m_sourceSize;
    analyzer().removeChildren(source);
    auto* worker = new MoveBackThread(moveBack);
    worker->setFailureText(tr("Can't restore '%1'.").arg(source.path()));
    // What the next start needs to finish it once its copy has a name:
    // noted before anything goes into the copy.
    const std::shared_ptr<RestoreJournal> journal = m_journal;
    worker->setCopyMade([journal, trashed, record](const ItemIdentity& copy) {
        return journal ? journal->notePlaced(trashed, record.identity, record.back, record.backDevice,
                                             record.backInode, record.backName, copy)
                       : 0;
    });
    startThread(worker);
    return true;
}

void RestoreJob::afterFinish()
{
    Trash::ptr()->unregisterDirSizes(m_restoredFolders);
    m_restoredFolders.clear();
}

void RestoreJob::pairFinished(const PathAnalyzerPair& pair, bool success)
{
    if (isCancelled())
        clearRemovals();
    const Entry source = pair.source();
    const bool folder = source.isDir() && !source.isSymLink();
    const QString local = pair.sourceLocalPath();
    m_run.remove(source.path());
    // A file the user chose to leave (its place taken) counts as done but
    // is still in the trash, with its record.
    struct stat st;
    if (success && !folder && ::lstat(QFile::encodeName(local).constData(), &st) == 0) {
        m_trashSizeDelta = 0;
        return;
    }
    if (success) {
        // The service counts the home trash only; another disk's trash
        // holds none of its bytes.
        if (m_trashSizeDelta > 0 && m_service && Trash::ptr()->hasEntries(QStringList(local)))
            m_service->decreaseTrashSize(qulonglong(m_trashSizeDelta));
        if (folder && !m_whole) {
            // Its record goes when the end of the job removes it emptied.
            if (!isCancelled())
                markForRemoval(source);
        } else if (Trash::ptr()->dropRecord(local) && folder) {
            // The cached sizes of all at the end, in one rewrite.
            m_restoredFolders.append(local);
        }
    } else if (folder && !isCancelled() && !isSource(source)) {
        // Nothing below a folder that stays is moved out of it.
        analyzer().removeChildren(source);
        addSkippedFolder(source);
    } else if (isSource(source) && !(PathAnalyzerPair::isFileKindEntry(source) && !source.isArchiveMountPoint())) {
        // What is left of a source that goes on its own: a file of a run
        // has nothing below it, and the run's other files go on.
        analyzer().clear();
    }
    m_trashSizeDelta = 0;
    m_whole = false;
}

} // namespace Marlin

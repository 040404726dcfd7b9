#include "restorejob.h"

#include "copyjob.h"
#include "fopsservice.h"
#include "iterationresult.h"
#include "longpath_p.h"
#include "movefilethread.h"
#include "openfolders_p.h"
#include "runtime/trash.h"
#include "vfs.h"

#include <QFile>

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

RestoreJob::~RestoreJob() = default;

QString RestoreJob::title() const
{
    return tr("Restore from Trash");
}

void RestoreJob::beforeIteration()
{
    if (!analyzer().isEmpty() || m_nextSource >= m_sources.size())
        return;
    // Nothing of the last source is named in its folders any more.
    m_folder.reset();
    m_below.reset();
    m_belowPath.clear();
    const Entry source = m_sources.at(m_nextSource++);
    const QString target = Trash::ptr()->registeredFilePath(source.localPath(), &m_topDir);
    m_unknown = target.isEmpty();
    if (m_unknown) {
        resolveRefusedSource(source);
        return;
    }
    // The place it came from is reached, and made again where it is gone,
    // when the item goes there. The analysis of one source starts its
    // total afresh: the total is this item's size, whatever came before it.
    m_sourceSize = resolveSource(source, target);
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
    if (top && m_unknown) {
        Q_EMIT requestIterationFinish(IterationResult::CaseError, IterationResult::CaseTypeError,
                                      tr("Can't restore '%1'.").arg(source.path()));
        return;
    }
    QString refusal;
    const std::shared_ptr<const HeldFolder> folder = targetFolder(pair, top, &refusal);
    if (!folder) {
        Q_EMIT requestIterationFinish(IterationResult::CaseError, IterationResult::CaseTypeError, refusal);
        return;
    }
    if (!releaseArchiveSource(pair))
        return;
    if (PathAnalyzerPair::isFileKindEntry(source)) {
        if (!source.isSymLink())
            m_trashSizeDelta = qint64(source.fileSize());
        auto* mover = new MoveFileThread(pair, yesMask, skipMask);
        mover->setTargetFolder(folder);
        startThread(mover);
        return;
    }
    m_whole = moveFolderPair(pair, yesMask, skipMask, top, folder->fd());
    if (m_whole)
        m_trashSizeDelta = m_sourceSize;
}

void RestoreJob::pairFinished(const PathAnalyzerPair& pair, bool success)
{
    if (isCancelled())
        clearRemovals();
    const Entry source = pair.source();
    const bool folder = source.isDir() && !source.isSymLink();
    const QString local = pair.sourceLocalPath();
    // A file the user chose to leave (its place taken) counts as done but
    // is still in the trash, with its record.
    struct stat st;
    if (success && !folder && ::lstat(QFile::encodeName(local).constData(), &st) == 0) {
        m_trashSizeDelta = 0;
        return;
    }
    if (success) {
        if (m_trashSizeDelta > 0 && m_service)
            m_service->decreaseTrashSize(qulonglong(m_trashSizeDelta));
        if (folder && !m_whole) {
            // Its record goes when the end of the job removes it emptied.
            if (!isCancelled())
                markForRemoval(source);
        } else if (!Trash::ptr()->registeredFilePath(local).isEmpty()) {
            Trash::ptr()->unregisterFile(local);
            if (folder)
                Trash::ptr()->unregisterDirSize(local);
        }
    } else if (folder && !isCancelled() && !isSource(source)) {
        // Nothing below a folder that stays is moved out of it.
        analyzer().removeChildren(source);
        addSkippedFolder(source);
    } else if (isSource(source)) {
        analyzer().clear();
    }
    m_trashSizeDelta = 0;
    m_whole = false;
}

} // namespace Marlin

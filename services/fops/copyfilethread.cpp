#include "copyfilethread.h"

#include "clients/archivemountsmanagerproxy.h"
#include "descriptor_p.h"
#include "itemacl_p.h"
#include "runtime/core.h"
#include "runtime/corepaths.h"
#include "mounting/fatmounts.h"
#include "mounting/mountswatcher.h"
#include "longpath_p.h"
#include "nativepath_p.h"
#include "openfolders_p.h"
#include "targetfolders_p.h"
#include "vfs.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QMimeDatabase>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace Marlin {

namespace {

constexpr size_t blockSize = 131072;
constexpr qulonglong syncInterval = 8388608;
// Writeback of each finished MiB starts at once, so that the wait at the
// next interval mostly waits for writes that are already under way.
constexpr qulonglong writebackWindow = 1048576;
// The most one call copies in the kernel, and how long a call may take for
// the next to be larger, or before the next is smaller (ns).
constexpr size_t largestChunk = 8388608;
constexpr qint64 quickCall = 10000000;
constexpr qint64 slowCall = 50000000;
constexpr int nameMax = 255;
// Items of one block at most are written before their target is looked
// at: the look would cost about as much as the copy.
constexpr off_t lateLookSize = off_t(blockSize);
constexpr __fsword_t fuseSuperMagic = 0x65735546;
constexpr __fsword_t tmpfsMagic = 0x01021994;

// The type of the file system of fd, whose device is device; the items of
// a job mostly come from one and go to one, which are asked once.
__fsword_t fileSystemType(int fd, dev_t device)
{
    thread_local dev_t devices[2] = {0, 0};
    thread_local __fsword_t types[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        if (types[i] != 0 && devices[i] == device)
            return types[i];
    }
    struct statfs st;
    if (::fstatfs(fd, &st) != 0)
        return 0;
    devices[1] = devices[0];
    types[1] = types[0];
    devices[0] = device;
    types[0] = st.f_type;
    return st.f_type;
}

// Whether the source's mount is read-only; asked once per run for the
// files of an open folder.
bool sourceReadOnly(OpenFolders::Folder* folder, dev_t device)
{
    if (!folder || folder->device != device)
        return VFS::ptr()->mountsWatcher()->isReadOnly(device);
    if (folder->readOnly < 0)
        folder->readOnly = VFS::ptr()->mountsWatcher()->isReadOnly(device) ? 1 : 0;
    return folder->readOnly == 1;
}

// Gives the unnamed file fd the name in the folder dir: straight where the
// kernel lets the file's opener do so, else through its entry in procfs
// (descriptors, "/proc/self/fd"). 0 or the error.
int nameFile(int fd, int descriptors, int dir, const char* name)
{
    // Whether the straight way works, once known.
    thread_local int straight = -1;
    int error = 0;
    if (straight != 0) {
        if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) {
            straight = 1;
            return 0;
        }
        error = errno;
        // Refused without a capability: ENOENT, or EPERM.
        if (straight == 1 || (error != ENOENT && error != EPERM))
            return error;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%d", fd);
    if (::linkat(descriptors, number, dir, name, AT_SYMLINK_FOLLOW) != 0)
        return errno;
    if (error != 0)
        straight = 0;
    return 0;
}

qint64 monotonicNs()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

ssize_t readSome(int fd, char* buffer, size_t size)
{
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Writes the whole buffer; a write of 0 bytes counts as a full disk.
bool writeAll(int fd, const char* buffer, size_t size, int* error)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n == 0 ? ENOSPC : errno;
            return false;
        }
        buffer += n;
        size -= size_t(n);
    }
    return true;
}

// Data syncs report a failure unless the file system has no such call.
bool syncData(int fd, int* error)
{
    if (::fdatasync(fd) == 0 || errno == EINVAL)
        return true;
    *error = errno;
    return false;
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(::strerror(error));
}

// The status of a folder the job holds, as the open folders keep theirs;
// the descriptor stays the job's.
OpenFolders::Folder* describeHeld(int fd, OpenFolders::Folder* folder)
{
    struct stat st;
    struct statfs fs;
    if (::fstat(fd, &st) != 0 || ::fstatfs(fd, &fs) != 0)
        return nullptr;
    folder->fd = fd;
    folder->device = st.st_dev;
    folder->inode = st.st_ino;
    folder->type = fs.f_type;
    folder->checked = true;
    return folder;
}

// The four values the overwrite question shows of one file, escaped.
QStringList describe(const QString& path, const struct stat& st)
{
    const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(qint64(st.st_mtim.tv_sec)).toLocalTime();
    return {mime.toHtmlEscaped(), path.toHtmlEscaped(),
            Core::dataSizeAsString(qint64(st.st_size)).toHtmlEscaped(),
            QLocale().toString(modified, QLocale::LongFormat).toHtmlEscaped()};
}

} // namespace

CopyFileThread::CopyFileThread(const PathAnalyzerPair& pair, int yesMask, int skipMask,
                               QObject* parent)
    : FOpsThread(yesMask, skipMask, parent)
    , m_pair(pair)
    , m_sourceIsArchive(pair.source().isArchiveMountPoint())
{
    // Only read on the item's threads.
    m_pair.destinationPath();
}

QString CopyFileThread::partialName(const QString& name)
{
    return QLatin1Char('.') + name + QLatin1String(".wren-part");
}

bool CopyFileThread::looksPartial(const QString& name)
{
    return name.startsWith(QLatin1Char('.'))
        && (name.endsWith(QLatin1String(".wren-part")) || name.startsWith(QLatin1String(".wren-part-")));
}

QString CopyFileThread::heldTargetPath() const
{
    const QString target = m_pair.destinationLocalPath();
    return OpenFolders::pathIn(m_targetFolder->fd(), target.mid(target.lastIndexOf(QLatin1Char('/')) + 1));
}

OpenFolders::Folder* CopyFileThread::reachTargetFolder(QString* reason)
{
    reason->clear();
    if (!m_targets)
        return nullptr;
    const QString folder = VFS::parentDirPath(m_pair.destinationLocalPath());
    OpenFolders::Folder* reached = folder.isEmpty() ? nullptr : m_targets->get(folder);
    if (!reached) {
        *reason = m_targets->refusal(folder, folder.isEmpty() ? ENOENT : errno);
        return nullptr;
    }
    if (m_targetFolder != reached->held) {
        m_targetFolder = reached->held;
        m_localsJoined = false;
    }
    return reached;
}

CopyFileThread::~CopyFileThread()
{
    // A copy prepared for a turn that never came goes without a trace.
    if (m_preparedFd >= 0)
        ::close(m_preparedFd);
}

void CopyFileThread::run()
{
    if (m_preparedFd >= 0 && placePrepared())
        return;
    copyItem(false);
}

bool CopyFileThread::prepare()
{
    // Only the plainest item: a small regular file copied into memory,
    // under a name of its own in a folder that exists, with no answer
    // about an existing target. Its whole copy is made without a name;
    // the item's turn names it. Anything else is the turn's.
    joinLocals();
    if (stopRequested() || m_givenFolder || ((yesMask() | skipMask()) & IterationResult::CaseTargetExists)
        || !m_pair.isRegularFile()
        || m_sourceIsArchive || m_sourceLocal.isEmpty() || m_targetLocal.isEmpty() || m_sourceLocal == m_targetLocal)
        return false;
    const int sourceSlash = m_sourceLocal.lastIndexOf(QLatin1Char('/'));
    const int slash = m_targetLocal.lastIndexOf(QLatin1Char('/'));
    if (sourceSlash < 0 || slash <= 0)
        return false;
    OpenFolders::Folder* sourceFolder = OpenFolders::sourceFolder(m_pair, m_sourceLocal);
    // Where the job records its target folders, only the one recorded; a
    // folder the item cannot reach so is the turn's to report.
    OpenFolders::Folder* targetFolder = !sourceFolder ? nullptr
        : m_targets                                  ? m_targets->get(m_targetLocal.left(slash))
                                                     : OpenFolders::get(m_targetLocal.left(slash));
    const int descriptors = OpenFolders::descriptors();
    if (!targetFolder || targetFolder->type != tmpfsMagic || targetFolder->noTmpFile || descriptors < 0)
        return false;
    Descriptor source(::openat(sourceFolder->fd, nativePath(m_sourceLocal.mid(sourceSlash + 1)).constData(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    // A file with holes keeps them on the usual way.
    if (!source.isValid() || ::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > lateLookSize
        || qint64(st.st_blocks) * 512 < qint64(st.st_size))
        return false;
    const mode_t wantedMode = !sourceReadOnly(sourceFolder, st.st_dev) ? mode_t(st.st_mode & 0777) : mode_t(-1);
    const mode_t createMode = wantedMode == mode_t(-1) ? 0666 : wantedMode;
    // A source with an ACL is the turn's, which gives the copy its ACL.
    ItemAcl acl;
    if (wantedMode != mode_t(-1) && (acl.read(source.get(), false) != 0 || !acl.isEmpty()))
        return false;
    Descriptor target(::openat(targetFolder->fd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, createMode));
    if (!target.isValid())
        return false;
    mode_t made = 0;
    if (targetFolder->asked == createMode) {
        made = targetFolder->made;
    } else {
        struct stat written;
        if (::fstat(target.get(), &written) != 0 || written.st_dev != targetFolder->device)
            return false;
        targetFolder->asked = createMode;
        made = targetFolder->made = written.st_mode & 07777;
    }
    if (wantedMode != mode_t(-1) && made != wantedMode && ::fchmod(target.get(), wantedMode) != 0)
        return false;
    // At most a block and a byte: a file that grew meanwhile is the turn's.
    char buffer[lateLookSize + 1];
    qulonglong copied = 0;
    for (;;) {
        const ssize_t n = readSome(source.get(), buffer, sizeof buffer - copied);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        int error = 0;
        if (!writeAll(target.get(), buffer, size_t(n), &error))
            return false;
        copied += qulonglong(n);
        if (copied > qulonglong(lateLookSize))
            return false;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(target.get(), times) != 0)
        return false;
    m_preparedSize = copied;
    m_preparedFd = target.take();
    return true;
}

bool CopyFileThread::placePrepared()
{
    Descriptor file(m_preparedFd);
    m_preparedFd = -1;
    joinLocals();
    // Named in the folder as it is now; a name taken meanwhile, or any
    // other refusal, leaves the item to the usual way, which asks. Where
    // the job records its target folders, in the one recorded, as this
    // thread reaches it: a folder that changed is the usual way's to
    // report.
    const int slash = m_targetLocal.lastIndexOf(QLatin1Char('/'));
    const QString folderPath = m_targetLocal.left(slash);
    OpenFolders::Folder* folder = m_targets ? m_targets->get(folderPath) : OpenFolders::get(folderPath);
    if (!folder
        || nameFile(file.get(), OpenFolders::descriptors(), folder->fd, nativePath(m_targetLocal.mid(slash + 1)).constData())
            != 0)
        return false;
    if (m_preparedSize > 0)
        addProcessed(m_preparedSize);
    return true;
}


CopyFileThread::Copied CopyFileThread::copyItem(bool moving, const struct stat* known, Target seen)
{
    m_moving = moving;
    m_copiedSource = {};
    m_unsent = 0;
    // Only the item runner says when a run ends; elsewhere the folders
    // opened for this item go with it.
    const OwnedFolders ownFolders(!mayDefer());
    const auto genericError = [&](const QString& reason = QString()) {
        QString text = tr("%1 '%2'.").arg(moving ? tr("Can't move") : tr("Can't copy"), m_pair.source().path());
        if (!reason.isEmpty())
            text += QLatin1Char('\n') + reason;
        setResult({IterationResult::CaseError, text, IterationResult::CaseTypeError});
        return Copied::Failed;
    };

    // Where the job records its target folders, the target is named in
    // the one recorded, reached now; what changed under the job is never
    // written through.
    QString refusal;
    OpenFolders::Folder* reachedFolder = m_targets ? reachTargetFolder(&refusal) : nullptr;
    if (m_targets && !reachedFolder)
        return genericError(refusal);
    const QString src = sourceLocal();
    QString dst = targetLocal();
    const QByteArray srcName = nativePath(src);

    struct stat& st = m_sourceStat;
    if (src.isEmpty() || dst.isEmpty())
        return genericError();
    // The source is named relative to its folder, which is reached
    // without a link below the job's base and is the folder the analysis
    // listed: a folder replaced by a link meanwhile is never entered.
    const int sourceSlash = src.lastIndexOf(QLatin1Char('/'));
    const bool checkedFolder = m_pair.folderDevice() != 0 || m_pair.folderInode() != 0;
    OpenFolders::Folder* sourceFolder = nullptr;
    if (sourceSlash >= 0 && !m_sourceIsArchive) {
        sourceFolder = OpenFolders::sourceFolder(m_pair, src);
        if (!sourceFolder && (checkedFolder || OpenFolders::refused(errno)))
            return genericError(errorText(errno == ENOTDIR ? ELOOP : errno));
    }
    // The source's folder took no slot of the target's.
    if (reachedFolder && reachedFolder->held != m_targetFolder)
        return genericError(TargetFolders::changedText(VFS::parentDirPath(m_pair.destinationLocalPath())));
    const int sourceFd = sourceFolder ? sourceFolder->fd : -1;
    const QByteArray sourceBase = sourceFd >= 0 ? nativePath(src.mid(sourceSlash + 1)) : QByteArray();
    const auto openSource = [&] {
        // Never a terminal of ours, never a wait for a writer.
        constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        const int fd = sourceFd >= 0 ? ::openat(sourceFd, sourceBase.constData(), flags) : -1;
        // The path of a top-level item may lead to another folder by now;
        // one below it is the listed folder's or none.
        return fd >= 0 || (sourceFd >= 0 && (errno != ENOENT || checkedFolder)) ? fd
                                                                                : LongPath::open(srcName, flags);
    };
    Descriptor source;
    // What the analysis saw as a regular file is opened without a look
    // first: the open refuses a link, and the status of what it opened
    // tells the rest. An archive is written back before it is opened.
    if (!known && m_pair.isRegularFile() && !m_sourceIsArchive) {
        source.reset(openSource());
        if (!source.isValid() && errno != ELOOP)
            return genericError();
        if (source.isValid() && (::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode)))
            return genericError();
    }
    if (source.isValid()) {
        // Opened above.
    } else if (known) {
        st = *known;
    } else if ((sourceFd >= 0 ? ::fstatat(sourceFd, sourceBase.constData(), &st, AT_SYMLINK_NOFOLLOW)
                              : LongPath::lstat(srcName, &st))
               != 0) {
        return genericError();
    }
    const bool isLink = S_ISLNK(st.st_mode);
    // A FIFO, socket or device is never opened: a read could block forever
    // or have effects.
    if (!isLink && !S_ISREG(st.st_mode))
        return genericError();

    // Read once per thread: the items of a job share one.
    thread_local const rlim_t sizeLimit = [] {
        struct rlimit limit;
        return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 ? limit.rlim_cur : RLIM_INFINITY;
    }();
    if (!isLink && sizeLimit != RLIM_INFINITY && rlim_t(st.st_size) > sizeLimit) {
        if (skipMask() & IterationResult::CaseFileTooLarge) {
            setSkipped();
            return Copied::Failed;
        }
        setResult({IterationResult::CaseFileTooLarge,
                   tr("Size of file '%1' exceeds limit:\n%2 b > %3 b.")
                       .arg(m_pair.sourcePath(), QString::number(qulonglong(st.st_size)),
                            QString::number(qulonglong(sizeLimit))),
                   IterationResult::CaseTypeError});
        return Copied::Failed;
    }

    if (!moving && src == (m_targetFolder ? m_pair.destinationLocalPath() : dst)) {
        const QPair<QString, QString> copy = pathForCopy(src);
        if (copy.second.isEmpty())
            return genericError();
        dst = m_targetFolder ? OpenFolders::pathIn(m_targetFolder->fd(), copy.second)
                             : copy.first + QLatin1Char('/') + copy.second;
    }
    const QByteArray dstName = nativePath(dst);

    if (!moving && m_sourceIsArchive
        && !VFS::ptr()->archiveMountsManager()->commit(src))
        return genericError();

    if (!isLink && !source.isValid()) {
        source.reset(openSource());
        struct stat opened;
        if (!source.isValid() || ::fstat(source.get(), &opened) != 0 || !S_ISREG(opened.st_mode)
            || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
            return genericError();
    }

    // The target is looked at itself: a dangling link is a target too, and
    // a link is replaced, never written through. Without an answer about
    // an existing target, an item of one block is written first and
    // refused its name where one exists: the question comes then.
    const int yes = yesMask() & IterationResult::CaseTargetExists;
    const int skip = skipMask() & IterationResult::CaseTargetExists;
    const bool lookFirst = seen == Target::Unseen && (yes || skip || (!isLink && st.st_size > lateLookSize));
    m_lateLook = seen == Target::Unseen && !lookFirst;
    m_mayReplace = seen == Target::Replaced;
    struct stat existing;
    if (lookFirst && LongPath::lstat(dstName, &existing) == 0) {
        if (existing.st_dev == st.st_dev && existing.st_ino == st.st_ino)
            return genericError(tr("Destination coincides with source"));
        if (!yes && !skip) {
            targetExists(src, dst, existing);
            return Copied::Failed;
        }
        if (skip) {
            setSkipped();
            return Copied::Failed;
        }
        m_mayReplace = true;
    }

    const int slash = dst.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash > 0 ? dst.left(slash) : QString();
    const QString name = dst.mid(slash + 1);
    // Names in the target folder are given relative to it where it is open;
    // a folder the job holds is taken as it is, never looked up by a path.
    OpenFolders::Folder held;
    OpenFolders::Folder* targetFolder = reachedFolder ? reachedFolder
        : m_targetFolder                              ? describeHeld(m_targetFolder->fd(), &held)
        : folder.isEmpty()                            ? nullptr
                                                      : OpenFolders::get(folder);

    QByteArray linkText;
    if (isLink) {
        char buffer[4096];
        const ssize_t n = sourceFd >= 0 ? ::readlinkat(sourceFd, sourceBase.constData(), buffer, sizeof buffer)
                                        : ::readlink(srcName.constData(), buffer, sizeof buffer);
        if (n < 0 || n == ssize_t(sizeof buffer))
            return genericError();
        linkText = QByteArray(buffer, int(n));
    }

    // A moved file keeps its permissions even from a read-only mount; a
    // copy from one gets the default ones. The file is made with them
    // (never wider, the umask applies) and changed only when they differ.
    // Where the source has an ACL, the copy is made with the mode narrowed
    // to it and gets the ACL before any data.
    const bool sourcePermissions = moving || !sourceReadOnly(sourceFolder, st.st_dev);
    ItemAcl acl;
    if (sourcePermissions && !isLink) {
        const int error = acl.read(source.get(), false);
        if (error != 0)
            return genericError(errorText(error));
    }
    const mode_t wantedMode = sourcePermissions ? acl.narrowed(st.st_mode & 0777) : mode_t(-1);
    const mode_t createMode = wantedMode == mode_t(-1) ? 0666 : wantedMode;
    // The new file under a hidden name of its own, made here and nowhere
    // else: nothing that exists is opened for writing.
    const QString base = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
    // The hidden name, its path, and the new file.
    QString partialBase;
    QString partial;
    Descriptor target;
    const auto folderFd = [&] { return targetFolder ? targetFolder->fd : AT_FDCWD; };
    // The folder is made only when it is found missing.
    bool folderMade = false;
    // Gives the new file a hidden name of its own: make(folder, name)
    // returns 0 or the error of one attempt. The result is 0 or the error.
    const auto hide = [&](const auto& make) {
        const auto attempt = [&](const QString& candidate) {
            const auto once = [&] { return make(folderFd(), nativePath(targetFolder ? candidate : base + candidate)); };
            int error = once();
            if (error == ENOENT && !folder.isEmpty() && !folderMade && !m_targetFolder) {
                folderMade = true;
                OpenFolders::forget(folder);
                if (LongPath::makePath(nativePath(folder))) {
                    targetFolder = OpenFolders::get(folder);
                    error = once();
                }
            }
            if (error == 0) {
                partialBase = candidate;
                partial = base + candidate;
            }
            return error;
        };
        // Beside a source named like a partial file the usual name may be
        // one the job copies too: the copy of that source would find it
        // taken by this one. Then only a name the source folder does not
        // hold is taken.
        const bool nearPartials = m_pair.isNearMarkedName();
        const auto copiedToo = [&](const QString& candidate) {
            struct stat there;
            return nearPartials && sourceFd >= 0
                && (::fstatat(sourceFd, nativePath(candidate).constData(), &there, AT_SYMLINK_NOFOLLOW) == 0
                    || errno != ENOENT);
        };
        const QString hidden = partialName(name);
        int error = EEXIST;
        if (nativePath(hidden).size() <= nameMax && !nearPartials)
            error = attempt(hidden);
        // Too long or taken: a name of its own.
        static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int tries = 0; error == EEXIST && tries < 100; ++tries) {
            QString suffix;
            for (int i = 0; i < 6; ++i)
                suffix += QLatin1Char(letters[QRandomGenerator::global()->bounded(62)]);
            const QString candidate = QLatin1String(".wren-part-") + suffix;
            error = copiedToo(candidate) ? EEXIST : attempt(candidate);
        }
        return error;
    };
    // A small file on a memory file system is written without a name and
    // gets the target's name when complete: one call instead of a hidden
    // name and a rename, and still nothing partial under the target's
    // name. A larger one keeps a hidden name, which outlives a crash.
    const int descriptors = !isLink && !m_mayReplace && st.st_size <= lateLookSize && targetFolder
            && targetFolder->type == tmpfsMagic && !targetFolder->noTmpFile
        ? OpenFolders::descriptors()
        : -1;
    bool unnamed = false;
    if (descriptors >= 0) {
        const int fd = ::openat(targetFolder->fd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, createMode);
        if (fd >= 0) {
            target.reset(fd);
            unnamed = true;
        } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            targetFolder->noTmpFile = true;
        }
    }
    if (!unnamed) {
        const int createError = hide([&](int dir, const QByteArray& native) {
            if (isLink)
                return ::symlinkat(linkText.constData(), dir, native.constData()) == 0 ? 0 : errno;
            const int fd = ::openat(dir, native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
            if (fd < 0)
                return errno;
            target.reset(fd);
            return 0;
        });
        if (createError != 0)
            return genericError(errorText(createError));
    }
    // The unnamed copy gets a hidden name where it is reported, kept or
    // is to replace a target, as a named one would have; 0 or the error.
    const auto nameUnnamed = [&] {
        if (!unnamed)
            return 0;
        unnamed = false;
        return hide([&](int dir, const QByteArray& native) {
            return nameFile(target.get(), descriptors, dir, native.constData());
        });
    };
    const QByteArray partialNative = nativePath(partial);
    bool deferSync = false;
    struct stat written = {};
    const auto incomplete = [&](const QString& text) {
        nameUnnamed();
        IterationResult result;
        result.caseId = IterationResult::CaseIncompleteFile;
        result.caseType = IterationResult::CaseTypeFatal;
        result.message = text;
        result.partialPath = partial;
        result.targetPath = dst;
        result.folder = m_targetFolder;
        setResult(result);
        return Copied::Failed;
    };
    const auto readFailure = [&](int error) {
        return incomplete(QStringLiteral("%1 '%2':\n%3.\n%4")
                       .arg(tr("Failed to read source file"), m_pair.sourcePath(), errorText(error),
                            tr("Incomplete file was retrieved. Remove it?")));
    };
    const auto writeFailure = [&](const QString& error) {
        nameUnnamed();
        writeFailed(partial, dst, error);
        return Copied::Failed;
    };

    // Both times, as read before the copy read the source: some drivers of
    // FAT and exFAT store the time of the call for the modification time
    // too when the access time is left as it is.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // A FUSE driver of FAT gives a file the time of its rename: on FAT
    // through FUSE the file is held past its rename and given its times
    // again.
    Descriptor retimed;
    struct timespec placedTimes[2] = {};
    if (isLink) {
        LongPath::utimens(partialNative, times, AT_SYMLINK_NOFOLLOW);
    } else {
        checkSuspend();
        // In memory the folder tells the device, and the last file made
        // there with this mode what the umask or a default ACL made of it.
        const bool inMemory = targetFolder && targetFolder->type == tmpfsMagic;
        if (inMemory && targetFolder->asked == createMode) {
            written.st_dev = targetFolder->device;
            written.st_mode = S_IFREG | targetFolder->made;
        } else {
            if (::fstat(target.get(), &written) != 0)
                return writeFailure(errorText(errno));
            if (inMemory && written.st_dev == targetFolder->device) {
                targetFolder->asked = createMode;
                targetFolder->made = written.st_mode & 07777;
            }
        }
        if (wantedMode != mode_t(-1) && (written.st_mode & 07777) != wantedMode)
            ::fchmod(target.get(), wantedMode);
        if (const int error = acl.giveTo(target.get())) {
            target.reset(-1);
            if (!unnamed)
                LongPath::unlink(partialNative);
            return genericError(errorText(error));
        }
        const __fsword_t targetType =
            inMemory ? targetFolder->type : fileSystemType(target.get(), written.st_dev);
        // An item that may wait for its data sync looks at its target now:
        // it gets its name after the items behind it have run, and they
        // must not run before the user's answer.
        if (m_lateLook && mayDefer() && targetType != tmpfsMagic && targetType != fuseSuperMagic) {
            m_lateLook = false;
            struct stat existing;
            if (LongPath::lstat(dstName, &existing) == 0) {
                target.reset(-1);
                LongPath::unlink(partialNative);
                if (existing.st_dev == st.st_dev && existing.st_ino == st.st_ino)
                    return genericError(tr("Destination coincides with source"));
                targetExists(src, dst, existing);
                return Copied::Failed;
            }
        }
        // A pair of file systems that cannot share blocks is not asked
        // again by the items after this one.
        thread_local dev_t noCloneFrom = 0;
        thread_local dev_t noCloneTo = 0;
        const bool mayClone = st.st_size > 0 && !(noCloneFrom == st.st_dev && noCloneTo == written.st_dev);
        if (mayClone && ::ioctl(target.get(), FICLONE, source.get()) == 0) {
            count(qulonglong(st.st_size));
        } else {
            if (mayClone && (errno == EXDEV || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOTTY)) {
                noCloneFrom = st.st_dev;
                noCloneTo = written.st_dev;
            }
            // Only a long read gains from the hint.
            if (st.st_size >= off_t(blockSize)) {
                ::posix_fadvise(source.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
                ::posix_fadvise(target.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
            }
            // How the copy's data reaches the disk. Memory has nothing to
            // write back. A remote target gets one data sync at the end. A
            // disk's writeback is started for each finished MiB and waited
            // for a window behind, so that the progress shown is what the
            // disk has and little is left for the one data sync at the end;
            // a data sync every window would commit the journal each time.
            // FUSE has no writeback of its own to wait for: its file gets
            // the data syncs.
            enum class Syncs { None, End, Window, Periodic };
            Syncs syncs = Syncs::None;
            if (targetType != tmpfsMagic) {
                if (VFS::ptr()->mountsWatcher()->mountTypes(written.st_dev) & MountsWatcher::RemoteMount)
                    syncs = Syncs::End;
                else
                    syncs = targetType == fuseSuperMagic ? Syncs::Periodic : Syncs::Window;
            }
            qulonglong unsynced = 0;
            qulonglong copied = 0;
            qulonglong writebackStart = 0;
            qulonglong waitedFor = 0;
            char buffer[blockSize];
            bool complete = false;
            int error = 0;
            // The kernel copies between two files without the data passing
            // through here: within a file system with copy_file_range,
            // across two with sendfile. Where it cannot, or a block fails,
            // the block is read and written here, which also tells which
            // side failed. FUSE gets plain reads and writes: its fallback
            // splices through the page cache and loses a block cut short.
            const bool sameDevice = written.st_dev == st.st_dev;
            bool inKernel = targetType != fuseSuperMagic
                && (sameDevice || fileSystemType(source.get(), st.st_dev) != fuseSuperMagic);
            // A file with holes keeps them, as cp does: only its data is
            // read and written, the holes are skipped (and counted), and
            // the size is set at the end. Fewer blocks than its size tell.
            bool sparse = S_ISREG(st.st_mode) && qint64(st.st_blocks) * 512 < qint64(st.st_size);
            off_t position = 0;
            off_t dataEnd = 0;
            // The first block is a block; in the kernel the next ones grow
            // while each is quick, so that a large file takes few calls,
            // and shrink when one is slow, so that a pause or a cancel
            // still comes within a moment.
            size_t chunk = blockSize;
            while (!stopRequested()) {
                checkSuspend();
                if (stopRequested())
                    break;
                size_t length = inKernel ? chunk : blockSize;
                if (sparse && position >= dataEnd) {
                    const off_t data = ::lseek(source.get(), position, SEEK_DATA);
                    const off_t hole = data < 0 ? -1 : ::lseek(source.get(), data, SEEK_HOLE);
                    if (data < 0 && errno == ENXIO) {
                        // Nothing but a hole up to the end.
                        const off_t end = ::lseek(source.get(), 0, SEEK_END);
                        if (end > position)
                            count(qulonglong(end - position));
                        position = std::max(position, end);
                        complete = true;
                        break;
                    }
                    if (data < 0 || hole < data || ::lseek(source.get(), data, SEEK_SET) != data
                        || ::lseek(target.get(), data, SEEK_SET) != data) {
                        // No such look here: every byte is copied.
                        sparse = false;
                        ::lseek(source.get(), position, SEEK_SET);
                        ::lseek(target.get(), position, SEEK_SET);
                    } else {
                        if (data > position)
                            count(qulonglong(data - position));
                        position = data;
                        dataEnd = hole;
                    }
                }
                if (sparse)
                    length = size_t(std::min<off_t>(off_t(length), std::max<off_t>(dataEnd - position, 1)));
                ssize_t n = -1;
                if (inKernel) {
                    const qint64 started = monotonicNs();
                    do {
                        n = sameDevice ? ::copy_file_range(source.get(), nullptr, target.get(), nullptr, length, 0)
                                       : ::sendfile(target.get(), source.get(), nullptr, length);
                    } while (n < 0 && errno == EINTR);
                    if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
                                  || errno == EBADF || errno == ETXTBSY))
                        inKernel = false;
                    const qint64 took = monotonicNs() - started;
                    if (n == ssize_t(length) && took < quickCall && chunk < largestChunk)
                        chunk *= 2;
                    else if (took > slowCall && chunk > blockSize)
                        chunk /= 2;
                }
                if (n < 0) {
                    n = readSome(source.get(), buffer, std::min(length, blockSize));
                    if (n < 0)
                        return readFailure(errno);
                    if (n > 0 && !writeAll(target.get(), buffer, size_t(n), &error))
                        return writeFailure(errorText(error));
                }
                if (n == 0) {
                    complete = true;
                    break;
                }
                position += off_t(n);
                unsynced += qulonglong(n);
                copied += qulonglong(n);
                if (syncs == Syncs::Window || syncs == Syncs::Periodic) {
                    // Only a start, for every MiB finished so far in one
                    // call: its errors come with the wait or the data sync.
                    const qulonglong finished = (copied - writebackStart) / writebackWindow * writebackWindow;
                    if (finished > 0) {
                        ::sync_file_range(target.get(), off64_t(writebackStart), off64_t(finished),
                                          SYNC_FILE_RANGE_WRITE);
                        writebackStart += finished;
                    }
                }
                if (syncs == Syncs::Window && copied >= waitedFor + 2 * syncInterval) {
                    // The windows before the last one are on the disk.
                    const qulonglong upTo = (copied - syncInterval) / syncInterval * syncInterval;
                    if (::sync_file_range(target.get(), off64_t(waitedFor), off64_t(upTo - waitedFor),
                                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE
                                              | SYNC_FILE_RANGE_WAIT_AFTER)
                        == 0) {
                        waitedFor = upTo;
                    } else if (errno == EINVAL || errno == ESPIPE || errno == ENOSYS || errno == EOPNOTSUPP) {
                        // No writeback to wait for: data syncs instead.
                        syncs = Syncs::Periodic;
                    } else {
                        return writeFailure(errorText(errno));
                    }
                }
                if (syncs == Syncs::Periodic && unsynced >= syncInterval) {
                    if (!syncData(target.get(), &error))
                        return writeFailure(errorText(error));
                    unsynced -= syncInterval;
                }
                // Progress goes a block at a time, however much one call
                // copied.
                for (qulonglong left = qulonglong(n); left > 0;) {
                    const qulonglong part = std::min<qulonglong>(left, blockSize);
                    count(part);
                    left -= part;
                }
                // In memory the size is the file's own: a copy that reached
                // it in less than was asked is complete without a look for
                // more.
                if (inKernel && !sparse && targetType == tmpfsMagic && n < ssize_t(length)
                    && copied == qulonglong(st.st_size)) {
                    complete = true;
                    break;
                }
            }
            // A hole at the end is the size.
            if (complete && sparse && ::ftruncate(target.get(), position) != 0)
                return writeFailure(errorText(errno));
            if (!complete) {
                char probe;
                const ssize_t n = readSome(source.get(), &probe, 1);
                if (n != 0) {
                    return incomplete(QStringLiteral("%1\n%2").arg(
                        moving ? tr("Moving was cancelled.") : tr("Copying was cancelled."),
                        tr("Remove incomplete file '%1'?").arg(m_pair.destinationPath())));
                }
            }
            // A small file copied or moved to a local disk may have its
            // data sync, and then its name, together with the files after
            // it (and before any of their sources goes). Also the only
            // sync of a remote target.
            deferSync = mayDefer() && syncs == Syncs::Window && copied < syncInterval;
            // Memory has nothing to sync to.
            if (!deferSync && unsynced > 0 && syncs != Syncs::None && !syncData(target.get(), &error))
                return writeFailure(errorText(error));
            if (deferSync)
                m_deferredSize = copied;
        }
        // The source as it was read to its end: a move deletes it only
        // while it is still so, and the copy has its time.
        if (!moving || ::fstat(source.get(), &m_copiedSource) != 0)
            m_copiedSource = st;
        // Where the kernel may number it anew once no one holds it, the
        // file a move deletes later is held until then.
        if (moving
            && HeldNumber::isNeeded(sourceFolder && sourceFolder->device == st.st_dev
                                        ? sourceFolder->type
                                        : fileSystemType(source.get(), st.st_dev))
            && OpenFolders::descriptors() >= 0)
            m_sourceHeld.hold(::openat(OpenFolders::descriptors(), QByteArray::number(source.get()).constData(),
                                       O_PATH | O_CLOEXEC));
        const struct timespec copiedTimes[2] = {st.st_atim, m_copiedSource.st_mtim};
        ::futimens(target.get(), copiedTimes);
        // Only there: a FUSE driver that hides a file unlinked while open
        // would show the held one under a name of its own meanwhile.
        if (targetType == fuseSuperMagic && FatMounts::isFat(target.get())) {
            retimed.reset(::fcntl(target.get(), F_DUPFD_CLOEXEC, 0));
            placedTimes[0] = copiedTimes[0];
            placedTimes[1] = copiedTimes[1];
        }
        if (unnamed) {
            // The link refuses a name that exists. Memory has nothing to
            // report at the close.
            if (nameFile(target.get(), descriptors, targetFolder->fd, nativePath(name).constData()) == 0) {
                target.close();
                sendUnsent();
                return Copied::Placed;
            }
            // Taken meanwhile, or no link here: named as any copy, then on
            // the usual way.
            const int error = nameUnnamed();
            if (error != 0)
                return genericError(errorText(error));
        }
        const int closeError = target.close();
        if (closeError != 0 && closeError != EINVAL)
            return writeFailure(errorText(closeError));
        if (deferSync) {
            m_sourceInMemory = moving && fileSystemType(source.get(), st.st_dev) == tmpfsMagic;
            m_partial = partial;
            m_target = dst;
            m_partialDevice = written.st_dev;
            m_partialInode = written.st_ino;
            return Copied::Deferred;
        }
    }

    const auto placed = [&] {
        if (retimed.isValid())
            ::futimens(retimed.get(), placedTimes);
        return Copied::Placed;
    };
    // The copy is complete: only now may it take the place of a target.
    if (!m_mayReplace && targetFolder
        && ::renameat2(targetFolder->fd, nativePath(partialBase).constData(), targetFolder->fd,
                       nativePath(name).constData(), RENAME_NOREPLACE)
            == 0) {
        sendUnsent();
        return placed();
    }
    // Each case of a refused name, and a name that may replace one.
    return place(partial, dst) ? placed() : Copied::Failed;
}

void CopyFileThread::count(qulonglong size)
{
    // Bytes of an item whose name may still be refused are told when it
    // has it: a skipped or asked item counts nothing.
    if (!m_lateLook)
        addProcessed(size);
    else
        m_unsent += size;
}

void CopyFileThread::sendUnsent()
{
    if (m_unsent > 0)
        addProcessed(m_unsent);
    m_unsent = 0;
}

void CopyFileThread::targetExists(const QString& src, const QString& dst, const struct stat& existing)
{
    QStringList target = describe(dst, existing);
    // Named through the held folder, it is shown by its own path.
    if (m_targetFolder)
        target[1] = m_pair.destinationPath().toHtmlEscaped();
    const QStringList from = describe(src, m_sourceStat);
    IterationResult question;
    question.caseId = IterationResult::CaseTargetExists;
    question.caseType = IterationResult::CaseTypeQuestion;
    question.richText = true;
    question.message =
        tr("Overwrite existing file<table><tr valign=\"middle\"><td><img "
           "src=\"mimeicon://%1\"/></td><td>%2<br>(%3, modified: "
           "%4)</td></table>with the following file?<table><tr valign=\"middle\"><td><img "
           "src=\"mimeicon://%5\"/></td><td>%6<br>(%7, modified: %8)</td></table>")
            .arg(target[0], target[1], target[2], target[3], from[0], from[1], from[2], from[3]);
    setResult(question);
}

bool CopyFileThread::place(const QString& partial, const QString& dst)
{
    const QByteArray partialNative = nativePath(partial);
    const QByteArray dstName = nativePath(dst);
    const auto failed = [&](int error) {
        setResult({IterationResult::CaseError,
                   tr("%1 '%2'.").arg(m_moving ? tr("Can't move") : tr("Can't copy"), m_pair.source().path())
                       + QLatin1Char('\n') + errorText(error),
                   IterationResult::CaseTypeError});
        return false;
    };
    if (!m_mayReplace) {
        // Nothing that exists there is replaced without the user's Yes.
        const int placed = LongPath::renameNoReplaceFrom(AT_FDCWD, partialNative, dstName);
        struct stat existing;
        if (placed == 0) {
            sendUnsent();
            return true;
        }
        const int renameError = errno;
        if (renameError == EEXIST && LongPath::lstat(dstName, &existing) == 0)
            return targetFound(partial, dst, existing);
        LongPath::unlink(partialNative);
        return failed(renameError);
    }
    if (LongPath::rename(partialNative, dstName) == 0)
        return true;
    const int renameError = errno;
    struct stat old;
    if (LongPath::lstat(dstName, &old) != 0 || S_ISDIR(old.st_mode)) {
        LongPath::unlink(partialNative);
        return failed(renameError);
    }
    // A mount that does not replace on rename.
    if (LongPath::unlink(dstName) != 0) {
        const int error = errno;
        LongPath::unlink(partialNative);
        return failed(error);
    }
    if (LongPath::rename(partialNative, dstName) != 0)
        return writeFailed(partial, dst, errorText(errno));
    return true;
}

bool CopyFileThread::targetFound(const QString& partial, const QString& dst, const struct stat& existing)
{
    const QByteArray partialNative = nativePath(partial);
    const bool same = existing.st_dev == m_sourceStat.st_dev && existing.st_ino == m_sourceStat.st_ino;
    if (!same && (yesMask() & IterationResult::CaseTargetExists)) {
        m_mayReplace = true;
        return place(partial, dst);
    }
    // Nothing of the copy is kept: the answer makes it again.
    LongPath::unlink(partialNative);
    m_unsent = 0;
    if (same) {
        setResult({IterationResult::CaseError,
                   tr("%1 '%2'.").arg(m_moving ? tr("Can't move") : tr("Can't copy"), m_pair.source().path())
                       + QLatin1Char('\n') + tr("Destination coincides with source"),
                   IterationResult::CaseTypeError});
    } else if (!(skipMask() & IterationResult::CaseTargetExists)) {
        targetExists(sourceLocal(), dst, existing);
    } else {
        setSkipped();
    }
    return false;
}

bool CopyFileThread::writeFailed(const QString& partial, const QString& target, const QString& reason)
{
    IterationResult result;
    result.caseId = IterationResult::CaseIncompleteFile;
    result.caseType = IterationResult::CaseTypeFatal;
    result.message = QStringLiteral("%1 '%2':\n%3.\n%4")
                         .arg(tr("Can't write target file"), m_pair.destinationPath(), reason,
                              tr("Incomplete file was retrieved. Remove it?"));
    result.partialPath = partial;
    result.targetPath = target;
    result.folder = m_targetFolder;
    setResult(result);
    return false;
}

QString CopyFileThread::deferredFolder() const
{
    const int slash = m_partial.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : m_partial.left(slash);
}

bool CopyFileThread::placeDeferred(bool synced)
{
    const QString partial = m_partial;
    m_partial.clear();
    if (partial.isEmpty())
        return false;
    // The hidden file must still be the one written here.
    Descriptor file(LongPath::open(nativePath(partial), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    int error = 0;
    if (!file.isValid() || ::fstat(file.get(), &st) != 0 || st.st_dev != m_partialDevice
        || st.st_ino != m_partialInode) {
        setResult({IterationResult::CaseError,
                   tr("%1 '%2'.").arg(m_moving ? tr("Can't move") : tr("Can't copy"), m_pair.source().path()) + QLatin1Char('\n')
                       + errorText(file.isValid() ? ESTALE : errno),
                   IterationResult::CaseTypeError});
        return false;
    }
    // A write error of the data, seen by no one yet, comes with this sync;
    // after the file system's own, waiting for the data written is enough
    // (a data sync per file would flush the disk's cache each time).
    const bool written = synced
        ? ::sync_file_range(file.get(), 0, 0,
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)
                == 0
            || (error = errno, false)
        : syncData(file.get(), &error);
    if (!written)
        return writeFailed(partial, m_target, errorText(error));
    file.close();
    return place(partial, m_target);
}

void CopyFileThread::dropDeferred()
{
    if (!m_partial.isEmpty())
        LongPath::unlink(nativePath(m_partial));
    m_partial.clear();
}

} // namespace Marlin

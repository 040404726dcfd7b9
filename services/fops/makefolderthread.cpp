#include "makefolderthread.h"

#include "descriptor_p.h"
#include "fopsjob.h"
#include "longpath_p.h"
#include "mounting/mountswatcher.h"
#include "nativepath_p.h"
#include "openfolders_p.h"
#include "targetfolders_p.h"
#include "vfs.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

MakeFolderThread::MakeFolderThread(const PathAnalyzerPair& pair, bool moving, int yesMask, int skipMask,
                                   QObject* parent)
    : FOpsThread(yesMask, skipMask, parent)
    , m_pair(pair)
    , m_moving(moving)
{
}

bool MakeFolderThread::makeFolder(const QString& target, mode_t mode, const ItemAcl& acl, struct stat* made)
{
    const QByteArray name = nativePath(target);
    const auto make = [&] {
        const LongPath::At at(name);
        errno = at.isValid() ? makeFolderAt(at.dir(), at.name(), mode, acl, made) : errno;
        return errno == 0;
    };
    if (make())
        return true;
    if (errno != ENOENT)
        return false;
    const QString parent = VFS::parentDirPath(target);
    if (parent.isEmpty() || !LongPath::makePath(nativePath(parent))) {
        // Not the target's own EEXIST: a parent that is no folder.
        if (errno == EEXIST)
            errno = ENOTDIR;
        return false;
    }
    return make();
}

int MakeFolderThread::makeFolderAt(int dir, const char* name, mode_t mode, const ItemAcl& acl, struct stat* made)
{
    // The owner's to write into until the end of the job.
    const mode_t wanted = (mode & (S_ISVTX | 0777)) | S_IRWXU;
    // Where a default ACL applies, the folder inherits an access ACL whose
    // named users and groups get the group bits it is made with: no more
    // than the others', all that anyone the source does not name gets
    // there. The umask does not apply then.
    const mode_t closed = (wanted & ~mode_t(S_IRWXG)) | (wanted & S_IRWXG & ((wanted & S_IRWXO) << 3));
    if (::mkdirat(dir, name, closed) != 0)
        return errno;
    const Descriptor folder(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isValid() || ::fstat(folder.get(), made) != 0)
        return errno;
    // A source with ACLs: what goes into it inherits as in the source, and
    // nobody gets more than there. Without, an ACL it inherited stays, as
    // any new folder's would; its named entries get the group's rights
    // with the source's mode at the end of the job. Where it inherited
    // none, the group gets its rights now.
    bool kept = true;
    if (!acl.isEmpty()) {
        if (const int error = acl.giveWhileFilling(folder.get(), &kept))
            return error;
    } else if (closed != wanted) {
        kept = ItemAcl::hasAccessAcl(folder.get());
    }
    // A folder made in a setgid folder keeps the bit it inherits. A file
    // system that keeps no modes keeps the folder as made.
    if (!kept && (made->st_mode & (S_ISVTX | 0777)) != wanted)
        (void)::fchmod(folder.get(), wanted | (made->st_mode & S_ISGID));
    return 0;
}

mode_t MakeFolderThread::folderMode(const struct stat& source, bool moving, const ItemAcl& acl)
{
    return !moving && VFS::ptr()->mountsWatcher()->isReadOnly(source.st_dev) ? mode_t(0777)
                                                                               : acl.narrowed(source.st_mode);
}

int MakeFolderThread::readSourceAcl(int parent, const QByteArray& name, const struct stat& st, bool moving,
                                    ItemAcl* acl)
{
    *acl = ItemAcl();
    if (!moving && VFS::ptr()->mountsWatcher()->isReadOnly(st.st_dev))
        return 0;
    // The folder looked at, whatever its rights let the user open.
    const Descriptor folder(::openat(parent, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened;
    if (!folder.isValid() || ::fstat(folder.get(), &opened) != 0)
        return errno;
    if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
        return ESTALE;
    return acl->read(folder.get(), true);
}

int MakeFolderThread::syncDescriptor(int fd)
{
    return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
}

namespace {

// Makes the names in the open folder fd durable and closes it; 0 or the
// error.
int syncFolder(int fd)
{
    if (fd < 0)
        return errno;
    const int error = MakeFolderThread::syncDescriptor(fd);
    ::close(fd);
    return error;
}

} // namespace

int MakeFolderThread::syncParentOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    return syncFolder(LongPath::open(nativePath(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

int MakeFolderThread::syncParentOf(const QString& path, const TargetFolders& folders)
{
    const QString folder = VFS::parentDirPath(path);
    return syncFolder(folders.open(folder.isEmpty() ? QStringLiteral("/") : folder));
}

QString MakeFolderThread::existsQuestion(const QString& target)
{
    return FOpsJob::tr("%1 '%2' %3.\n%4?")
        .arg(FOpsJob::tr("Folder"), target, FOpsJob::tr("already exists"), FOpsJob::tr("Overwrite"));
}

void MakeFolderThread::run()
{
    const QString source = m_pair.source().localPath();
    const QString target = m_pair.destinationLocalPath();
    struct stat& st = m_sourceStat;
    if (source.isEmpty() || target.isEmpty())
        return fail();
    // The folder itself, in the folder the analysis listed: one that has
    // become a link meanwhile is not entered.
    const int folder = OpenFolders::openSourceFolder(m_pair, source);
    if (folder < 0)
        return fail();
    const QByteArray name = nativePath(source.mid(source.lastIndexOf(QLatin1Char('/')) + 1));
    const bool isFolder = ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)
        && ::faccessat(folder, name.constData(), X_OK, 0) == 0;
    const int aclError = isFolder ? readSourceAcl(folder, name, st, m_moving, &m_sourceAcl) : 0;
    ::close(folder);
    if (!isFolder)
        return fail();
    if (aclError != 0)
        return fail(QString::fromLocal8Bit(::strerror(aclError)));
    if (m_targets)
        return makeInRecordedFolder(target);
    const QByteArray targetName = nativePath(target);
    // What exists there is the job's to ask about or merge into, also
    // when another job made it just before this one could.
    for (int look = 0; look < 2; ++look) {
        struct stat existing;
        if (LongPath::lstat(targetName, &existing) == 0) {
            struct stat followed;
            if (target == m_pair.sourceLocalPath()
                || (LongPath::stat(targetName, &followed) == 0 && followed.st_dev == st.st_dev
                    && followed.st_ino == st.st_ino))
                return fail();
            return setResult({IterationResult::CaseTargetExists, existsQuestion(target),
                              IterationResult::CaseTypeQuestion});
        }
        struct stat made;
        if (makeFolder(target, folderMode(st, m_moving, m_sourceAcl), m_sourceAcl, &made))
            break;
        if (errno != EEXIST || look > 0)
            return fail();
    }
    // The files moved into it are deleted from their source only once
    // their names are durable; so must the folder's own name be.
    if (m_moving)
        (void)syncParentOf(target);
}

void MakeFolderThread::fail(const QString& reason)
{
    QString text = FOpsJob::tr("%1 '%2'.").arg(m_moving ? FOpsJob::tr("Can't move") : FOpsJob::tr("Can't copy"),
                                                m_pair.source().localPath());
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    setResult({IterationResult::CaseError, text, IterationResult::CaseTypeError});
}

void MakeFolderThread::makeInRecordedFolder(const QString& target)
{
    const QString parent = VFS::parentDirPath(target);
    if (parent.isEmpty())
        return fail();
    const QByteArray name = nativePath(target.mid(target.lastIndexOf(QLatin1Char('/')) + 1));
    // The folder it goes into is looked at afresh for each new folder, not
    // taken from the run's: one that changed since is found here, and
    // nothing below it is made.
    OpenFolders::forget(parent);
    OpenFolders::Folder* folder = m_targets->get(parent);
    if (!folder)
        return fail(m_targets->refusal(parent, errno));
    // What exists there is the job's to ask about or merge into: the
    // answer acts on what was asked about only. So is a folder another job
    // made there just before this one could.
    struct stat made;
    for (int look = 0; look < 2; ++look) {
        struct stat existing;
        if (::fstatat(folder->fd, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            struct stat followed;
            if (target == m_pair.sourceLocalPath()
                || (::fstatat(folder->fd, name.constData(), &followed, 0) == 0
                    && followed.st_dev == m_sourceStat.st_dev && followed.st_ino == m_sourceStat.st_ino))
                return fail();
            m_targets->asked(folder->fd, name, target, existing);
            return setResult({IterationResult::CaseTargetExists, existsQuestion(m_pair.destinationLocalPath()),
                              IterationResult::CaseTypeQuestion});
        }
        const int error = makeFolderAt(folder->fd, name.constData(), folderMode(m_sourceStat, m_moving, m_sourceAcl),
                                       m_sourceAcl, &made);
        if (error == 0)
            break;
        if (error != EEXIST || look > 0)
            return fail(QString::fromLocal8Bit(::strerror(error)));
    }
    // The folder made and given its rights, nothing in its place.
    if (!m_targets->recordAt(folder->fd, name, target, &made))
        return fail(TargetFolders::changedText(target));
    // The files moved into it are deleted from their source only once
    // their names are durable; so must the folder's own name be.
    if (m_moving)
        (void)::fsync(folder->fd);
}

} // namespace Marlin

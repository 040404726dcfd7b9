#include "makefolderthread.h"

#include "fopsjob.h"
#include "longpath_p.h"
#include "nativepath_p.h"
#include "openfolders_p.h"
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

bool MakeFolderThread::makeFolder(const QString& target, mode_t mode)
{
    const QByteArray name = nativePath(target);
    const mode_t wanted = (mode & 07777) | 0700;
    if (LongPath::mkdir(name, wanted) == 0)
        return true;
    if (errno == ENOENT) {
        const QString parent = VFS::parentDirPath(target);
        if (!parent.isEmpty() && LongPath::makePath(nativePath(parent)) && LongPath::mkdir(name, wanted) == 0)
            return true;
    }
    struct stat st;
    return errno == EEXIST && LongPath::lstat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

int MakeFolderThread::syncParentOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    const int fd = LongPath::open(nativePath(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // A file system without the call keeps its names as it keeps them.
    const int error = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
    ::close(fd);
    return error;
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
    const auto failed = [&] {
        setResult({IterationResult::CaseError,
                   FOpsJob::tr("%1 '%2'.").arg(m_moving ? FOpsJob::tr("Can't move") : FOpsJob::tr("Can't copy"),
                                               source),
                   IterationResult::CaseTypeError});
    };
    struct stat& st = m_sourceStat;
    if (source.isEmpty() || target.isEmpty())
        return failed();
    // The folder itself, in the folder the analysis listed: one that has
    // become a link meanwhile is not entered.
    const int folder = OpenFolders::openSourceFolder(m_pair, source);
    if (folder < 0)
        return failed();
    const QByteArray name = nativePath(source.mid(source.lastIndexOf(QLatin1Char('/')) + 1));
    const bool isFolder = ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)
        && ::faccessat(folder, name.constData(), X_OK, 0) == 0;
    ::close(folder);
    if (!isFolder)
        return failed();
    const QByteArray targetName = nativePath(target);
    struct stat existing;
    // What exists there is the job's to ask about or merge into.
    if (LongPath::lstat(targetName, &existing) == 0) {
        struct stat followed;
        if (target == m_pair.sourceLocalPath()
            || (LongPath::stat(targetName, &followed) == 0 && followed.st_dev == st.st_dev
                && followed.st_ino == st.st_ino))
            return failed();
        return setResult({IterationResult::CaseTargetExists, existsQuestion(target),
                          IterationResult::CaseTypeQuestion});
    }
    if (!makeFolder(target, st.st_mode))
        return failed();
    // The files moved into it are deleted from their source only once
    // their names are durable; so must the folder's own name be.
    if (m_moving)
        (void)syncParentOf(target);
}

} // namespace Marlin

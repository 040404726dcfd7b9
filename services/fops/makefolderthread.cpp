#include "makefolderthread.h"

#include "fopsjob.h"
#include "nativepath_p.h"
#include "vfs.h"

#include <QDir>
#include <QFile>

#include <cerrno>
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
    if (::mkdir(name.constData(), wanted) == 0)
        return true;
    if (errno == ENOENT) {
        const QString parent = VFS::parentDirPath(target);
        if (!parent.isEmpty() && QDir::root().mkpath(parent) && ::mkdir(name.constData(), wanted) == 0)
            return true;
    }
    struct stat st;
    return errno == EEXIST && ::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode);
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
    const QByteArray sourceName = nativePath(source);
    const auto failed = [&] {
        setResult({IterationResult::CaseError,
                   FOpsJob::tr("%1 '%2'.").arg(m_moving ? FOpsJob::tr("Can't move") : FOpsJob::tr("Can't copy"),
                                               source),
                   IterationResult::CaseTypeError});
    };
    struct stat& st = m_sourceStat;
    if (source.isEmpty() || target.isEmpty() || ::stat(sourceName.constData(), &st) != 0 || !S_ISDIR(st.st_mode)
        || ::access(sourceName.constData(), X_OK) != 0)
        return failed();
    const QByteArray targetName = nativePath(target);
    struct stat existing;
    // What exists there is the job's to ask about or merge into.
    if (::lstat(targetName.constData(), &existing) == 0) {
        struct stat followed;
        if (target == m_pair.sourceLocalPath()
            || (::stat(targetName.constData(), &followed) == 0 && followed.st_dev == st.st_dev
                && followed.st_ino == st.st_ino))
            return failed();
        return setResult({IterationResult::CaseTargetExists, existsQuestion(target),
                          IterationResult::CaseTypeQuestion});
    }
    if (!makeFolder(target, st.st_mode))
        return failed();
}

} // namespace Marlin

#include "movefilethread.h"

#include "clients/archivemountsmanagerproxy.h"
#include "makefolderthread.h"
#include "longpath_p.h"
#include "nativepath_p.h"
#include "openfolders_p.h"
#include "vfs.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

MoveFileThread::MoveFileThread(const PathAnalyzerPair& pair, int yesMask, int skipMask,
                               QObject* parent)
    : CopyFileThread(pair, yesMask, skipMask, parent)
{
}

void MoveFileThread::run()
{
    const PathAnalyzerPair& item = pair();
    const auto moveError = [&](const QString& reason = QString()) {
        QString text = tr("%1 '%2'.").arg(tr("Can't move"), item.source().path());
        if (!reason.isEmpty())
            text += QLatin1Char('\n') + reason;
        setResult({IterationResult::CaseError, text, IterationResult::CaseTypeError});
    };

    // Where the job records its target folders, the target is named in
    // the one recorded, reached now.
    QString refusal;
    if (targetFolders() && !reachTargetFolder(&refusal))
        return moveError(refusal);
    const QString& src = sourceLocal();
    const QString& dst = targetLocal();
    if (src.isEmpty())
        return moveError(tr("Source doesn't exist"));
    if (dst.isEmpty())
        return moveError();
    const QByteArray srcName = nativePath(src);
    const QByteArray dstName = nativePath(dst);

    if (sourceIsArchive() && !VFS::ptr()->archiveMountsManager()->commit(src))
        return moveError(tr("Can't unmount the archive"));

    // The source relative to its folder, reached without a link below the
    // job's base: a folder replaced by a link meanwhile is never entered.
    const OwnedFolders ownFolders(!mayDefer());
    OpenFolders::Folder* from = sourceIsArchive() ? nullptr : OpenFolders::sourceFolder(item, src);
    if (!from && !sourceIsArchive())
        return moveError(errno == ENOENT ? tr("Source doesn't exist")
                                         : QString::fromLocal8Bit(::strerror(errno == ENOTDIR ? ELOOP : errno)));
    const int fromFd = from ? from->fd : AT_FDCWD;
    const QByteArray fromName = from ? nativePath(src.mid(src.lastIndexOf(QLatin1Char('/')) + 1)) : srcName;
    struct stat st;
    if (::fstatat(fromFd, fromName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return moveError(tr("Source doesn't exist"));

    // The target itself, not what a link there points to; the same file
    // under another name or through another mount is the source. A link
    // to the source is another item, asked about as any, and replaced by
    // a rename, never written through.
    struct stat existing;
    const bool exists = LongPath::lstat(dstName, &existing) == 0;
    if (exists) {
        if (existing.st_dev == st.st_dev && existing.st_ino == st.st_ino)
            return moveError(tr("Destination coincides with source"));
        const int yes = yesMask() & IterationResult::CaseTargetExists;
        const int skip = skipMask() & IterationResult::CaseTargetExists;
        if (!yes && !skip) {
            setResult({IterationResult::CaseTargetExists,
                       tr("%1 '%2' %3.\n%4?")
                           .arg(tr("File"), item.destinationPath(), tr("is already exists"), tr("Overwrite")),
                       IterationResult::CaseTypeQuestion});
            return;
        }
        if (skip)
            return setSkipped();
        if (S_ISDIR(existing.st_mode))
            return moveError(tr("Destination is a folder"));
    }

    // The folder is made only when it is found missing.
    const QString folder = VFS::parentDirPath(dst);
    const QByteArray folderName = nativePath(folder.isEmpty() ? QStringLiteral("/") : folder);
    struct stat target;
    if (LongPath::stat(folderName, &target) != 0) {
        if (errno != ENOENT || folder.isEmpty() || !LongPath::makePath(folderName))
            return moveError(tr("Can't create dir '%1'").arg(folder));
        if (LongPath::stat(folderName, &target) != 0)
            return moveError(tr("Can't get information about destination"));
    }

    if (target.st_dev == st.st_dev) {
        // Without the user's Yes nothing that appeared meanwhile is replaced.
        bool oldNameKept = false;
        const int moved = exists ? LongPath::renameFrom(fromFd, fromName, dstName)
                                 : LongPath::renameNoReplaceFrom(fromFd, fromName, dstName, &oldNameKept);
        if (oldNameKept)
            return keepSource(errno);
        if (moved == 0) {
            if (S_ISREG(st.st_mode))
                addProcessed(qulonglong(st.st_size));
            return;
        }
        if (errno == EEXIST)
            return moveError(tr("Destination appeared during the move"));
        if (errno != EXDEV)
            return moveError(QString::fromLocal8Bit(::strerror(errno)));
    }

    // Across devices: the copy of CopyFileThread, then the source goes,
    // at once or when the copy's data sync has been made with others.
    if (copyItem(true, &st, exists ? Target::Replaced : Target::Absent) != Copied::Placed)
        return;
    // The new name is kept before the source goes: a crash between the two
    // leaves the file whole in one place at least.
    const int error = MakeFolderThread::syncParentOf(dst);
    if (error != 0)
        return keepSource(error);
    completeDeferred();
}

void MoveFileThread::keepSource(int error)
{
    sourceStays(tr("Can't remove source") + QStringLiteral(": ") + QString::fromLocal8Bit(::strerror(error)));
}

void MoveFileThread::sourceStays(const QString& reason)
{
    // The complete target stays; the source is reported, not lost.
    setResult({IterationResult::CaseError,
               tr("%1 '%2'.").arg(tr("Can't move"), pair().source().path()) + QLatin1Char('\n') + reason,
               IterationResult::CaseTypeError});
}

void MoveFileThread::completeDeferred()
{
    const auto done = qScopeGuard([this] { releaseSource(); });
    const QString& local = sourceLocal();
    // Deleted in the folder the copy was read from, never through a link
    // that took its place.
    const int folder = sourceIsArchive() ? AT_FDCWD : OpenFolders::openSourceFolder(pair(), local);
    if (folder < 0 && !sourceIsArchive())
        return keepSource(errno);
    const QByteArray source =
        sourceIsArchive() ? nativePath(local) : nativePath(local.mid(local.lastIndexOf(QLatin1Char('/')) + 1));
    // The folders made for the move hold their names durably before any
    // source goes.
    if (m_madeFolders) {
        std::lock_guard<std::mutex> lock(m_madeFolders->mutex);
        while (!m_madeFolders->paths.isEmpty()) {
            const QString& made = m_madeFolders->paths.first();
            const int error = targetFolders() ? MakeFolderThread::syncParentOf(made, *targetFolders())
                                              : MakeFolderThread::syncParentOf(made);
            if (error != 0) {
                if (folder >= 0)
                    ::close(folder);
                return keepSource(error);
            }
            m_madeFolders->paths.removeFirst();
        }
    }
    // What was written to the source after the copy read it would go
    // with it.
    const struct stat& copied = copiedSource();
    struct stat now;
    if (copied.st_ino != 0 && ::fstatat(folder, source.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0
        && (now.st_dev != copied.st_dev || now.st_ino != copied.st_ino || now.st_size != copied.st_size
            || now.st_mtim.tv_sec != copied.st_mtim.tv_sec || now.st_mtim.tv_nsec != copied.st_mtim.tv_nsec)) {
        if (folder >= 0)
            ::close(folder);
        return sourceStays(tr("The source changed while it was moved"));
    }
    if (::unlinkat(folder, source.constData(), 0) != 0)
        keepSource(errno);
    if (folder >= 0)
        ::close(folder);
}

} // namespace Marlin

// The folder steps of the copying and moving jobs. Folder pairs never
// remove or rename their source, but for the one rename of a whole folder
// that moves everything below it at once.
#include "fopsjob.h"

#include "clients/archivemountsmanagerproxy.h"
#include "descriptor_p.h"
#include "itemacl_p.h"
#include "iterationresult.h"
#include "longpath_p.h"
#include "makefolderthread.h"
#include "mounting/mountswatcher.h"
#include "openfolders_p.h"
#include "targetfolders_p.h"
#include "vfs.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

namespace {

// The result of a folder pair whose target folder was not made.
void reportFolderFailure(FOpsJob* job, int caseId, const QString& verb, const PathAnalyzerPair& pair,
                         const QString& reason = QString())
{
    switch (caseId) {
    case IterationResult::CaseError: {
        QString text = FOpsJob::tr("%1 '%2'.").arg(verb, pair.source().localPath());
        if (!reason.isEmpty())
            text += QLatin1Char('\n') + reason;
        Q_EMIT job->requestIterationFinish(caseId, IterationResult::CaseTypeError, text);
        return;
    }
    case IterationResult::CaseTargetExists:
        Q_EMIT job->requestIterationFinish(caseId, IterationResult::CaseTypeQuestion,
                                           MakeFolderThread::existsQuestion(pair.destinationLocalPath()));
        return;
    case IterationResult::CaseFolderSkipped:
        Q_EMIT job->requestIterationFinish(caseId, IterationResult::CaseTypeNone, QString());
        return;
    default:
        Q_EMIT job->requestIterationFinish(0, IterationResult::CaseTypeNone, QString());
        return;
    }
}

qint64 nanoseconds(const struct timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The path the folder steps name the pair's target by: through the folder
// the job holds where it gave one (OpenFolders::pathIn).
QString targetPath(const PathAnalyzerPair& pair, int heldFolder)
{
    const QString target = pair.destinationLocalPath();
    if (heldFolder < 0 || target.isEmpty())
        return target;
    return OpenFolders::pathIn(heldFolder, target.mid(target.lastIndexOf(QLatin1Char('/')) + 1));
}

// The recorded folder the pair's target goes into, opened afresh for the
// caller, who closes it; -1 with the reason otherwise.
int openRecordedParent(TargetFolders* targets, const PathAnalyzerPair& pair, QString* reason)
{
    const QString parent = VFS::parentDirPath(pair.destinationLocalPath());
    const int fd = parent.isEmpty() ? -1 : targets->open(parent);
    if (fd < 0)
        *reason = targets->refusal(parent, parent.isEmpty() ? ENOENT : errno);
    return fd;
}

} // namespace

bool FOpsJob::makeTargetFolder(const PathAnalyzerPair& pair, bool moving, int yesMask, int skipMask, int* caseId,
                               int heldFolder, QString* reason)
{
    *caseId = 0;
    noteTargetMerged(false);
    QString ignored;
    if (!reason)
        reason = &ignored;
    const QString sourceLocal = pair.source().localPath();
    struct stat source;
    // The folder itself: one that has become a link is not entered.
    const int folder = sourceLocal.isEmpty() ? -1 : OpenFolders::openSourceFolder(pair, sourceLocal);
    const QByteArray name = QFile::encodeName(sourceLocal.mid(sourceLocal.lastIndexOf(QLatin1Char('/')) + 1));
    const bool isFolder = folder >= 0 && ::fstatat(folder, name.constData(), &source, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(source.st_mode) && ::faccessat(folder, name.constData(), X_OK, 0) == 0;
    const int aclError =
        isFolder ? MakeFolderThread::readSourceAcl(folder, name, source, moving, folderAcl()) : 0;
    if (folder >= 0)
        ::close(folder);
    if (!isFolder) {
        *caseId = IterationResult::CaseError;
        return false;
    }
    if (aclError != 0) {
        *reason = QString::fromLocal8Bit(::strerror(aclError));
        *caseId = IterationResult::CaseError;
        return false;
    }
    // Where the job records its target folders, the folder it goes into is
    // the recorded one, reached afresh.
    TargetFolders* const targets = targetFolders();
    const Descriptor recorded(targets && heldFolder < 0 ? openRecordedParent(targets, pair, reason) : -1);
    if (targets && heldFolder < 0) {
        if (!recorded.isValid()) {
            *caseId = IterationResult::CaseError;
            return false;
        }
        heldFolder = recorded.get();
    }
    const QString destination = pair.destinationLocalPath();
    const QString target = targetPath(pair, heldFolder);
    const QByteArray targetName = QFile::encodeName(target);
    // The target's name in the held folder.
    const QByteArray nameInFolder = QFile::encodeName(destination.mid(destination.lastIndexOf(QLatin1Char('/')) + 1));
    // Records the folder now at the target as one the items may go into,
    // the one merged into only while it is the one looked at.
    const auto recordTarget = [&](const struct stat* expected) {
        if (!targets || targets->recordAt(heldFolder, nameInFolder, destination, expected))
            return true;
        *reason = TargetFolders::changedText(destination);
        *caseId = IterationResult::CaseError;
        return false;
    };
    if (target.isEmpty()) {
        *caseId = IterationResult::CaseError;
        return false;
    }
    // A name another job took just before this one could is looked at as
    // one that was there: asked about, or merged into with the answer.
    for (int look = 0;; ++look) {
        struct stat existing;
        if (LongPath::lstat(targetName, &existing) == 0) {
            struct stat followed;
            const bool same = target == pair.sourceLocalPath()
                || (LongPath::stat(targetName, &followed) == 0 && followed.st_dev == source.st_dev
                    && followed.st_ino == source.st_ino);
            if (same) {
                *caseId = IterationResult::CaseError;
                return false;
            }
            if (!((yesMask | skipMask) & IterationResult::CaseTargetExists)) {
                *caseId = IterationResult::CaseTargetExists;
                // The answer acts on what it was asked about, nothing else.
                if (targets)
                    targets->asked(heldFolder, nameInFolder, destination, existing);
                return false;
            }
            if (skipMask & IterationResult::CaseTargetExists) {
                *caseId = IterationResult::CaseFolderSkipped;
                addSkippedFolder(pair.source());
                return false;
            }
            if (targets && !targets->isAsked(destination, existing)) {
                *reason = targets->refusal(destination, ESTALE);
                *caseId = IterationResult::CaseError;
                return false;
            }
            // Merged into a folder; anything else there is replaced only
            // when it is a link, never followed.
            if (S_ISDIR(existing.st_mode)) {
                noteTargetMerged(true);
                return recordTarget(&existing);
            }
            if (!S_ISLNK(existing.st_mode) || LongPath::unlink(targetName) != 0) {
                *caseId = IterationResult::CaseError;
                return false;
            }
        }
        // Never wider while it fills than it ends: a private folder stays
        // private; the owner may write into it until the end of the job.
        struct stat made;
        if (MakeFolderThread::makeFolder(target, MakeFolderThread::folderMode(source, moving, *folderAcl()),
                                         *folderAcl(), &made))
            return recordTarget(&made);
        if (errno != EEXIST || look > 0) {
            *caseId = IterationResult::CaseError;
            return false;
        }
    }
}

void FOpsJob::recordFolderMode(const PathAnalyzerPair& pair, bool moving, const struct stat* source,
                               const ItemAcl* acl)
{
    struct stat st;
    if (source)
        st = *source;
    else if (LongPath::lstat(QFile::encodeName(pair.sourceLocalPath()), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode))
        return;
    const int mode = int(acl ? acl->narrowed(st.st_mode) : st.st_mode);
    if (moving)
        addFolderMode(pair.destinationLocalPath(), mode, nanoseconds(st.st_atim), nanoseconds(st.st_mtim), acl);
    else if (!VFS::ptr()->mountsWatcher()->isReadOnly(st.st_dev))
        addFolderMode(pair.destinationLocalPath(), mode, -1, -1, acl);
}

void FOpsJob::copyFolderPair(const PathAnalyzerPair& pair, int yesMask, int skipMask)
{
    int caseId = 0;
    QString reason;
    if (!makeTargetFolder(pair, false, yesMask, skipMask, &caseId, -1, &reason)) {
        reportFolderFailure(this, caseId, tr("Can't copy"), pair, reason);
        return;
    }
    recordFolderMode(pair, false, nullptr, folderAcl());
    Q_EMIT requestIterationFinish(0, IterationResult::CaseTypeNone, QString());
}

bool FOpsJob::moveFolderPair(const PathAnalyzerPair& pair, int yesMask, int skipMask, bool oneRename,
                             int heldFolder)
{
    const QString sourceLocal = pair.sourceLocalPath();
    // Where the job records its target folders, the folder it goes into is
    // the recorded one, reached afresh.
    QString reason;
    TargetFolders* const targets = targetFolders();
    const Descriptor recorded(targets && heldFolder < 0 ? openRecordedParent(targets, pair, &reason) : -1);
    if (targets && heldFolder < 0) {
        if (!recorded.isValid()) {
            reportFolderFailure(this, IterationResult::CaseError, tr("Can't move"), pair, reason);
            return false;
        }
        heldFolder = recorded.get();
    }
    const QString targetLocal = targetPath(pair, heldFolder);
    const QString targetFolder = QFileInfo(QFileInfo(targetLocal).path()).canonicalFilePath() + QLatin1Char('/');
    const QString sourceFolder = QFileInfo(sourceLocal).canonicalFilePath() + QLatin1Char('/');
    if (sourceFolder.size() > 1 && targetFolder.startsWith(sourceFolder)) {
        Q_EMIT requestIterationFinish(
            IterationResult::CaseError, IterationResult::CaseTypeError,
            tr("Can't move folder '%1'\nto its own subfolder '%2'.").arg(sourceLocal, pair.destinationLocalPath()));
        return false;
    }
    QString sourceParent = sourceFolder;
    sourceParent.chop(1);
    sourceParent = QFileInfo(sourceParent).path() + QLatin1Char('/');
    if (targetFolder == sourceParent) {
        Q_EMIT requestIterationFinish(IterationResult::CaseError, IterationResult::CaseTypeError,
                                      tr("Can't move folder '%1' to itself.").arg(sourceLocal));
        return false;
    }

    // A source the analysis left unlisted, expecting the one rename, is
    // listed when the rename is not made.
    const bool unlisted = analyzer().isUnlisted(pair);
    const QByteArray targetName = QFile::encodeName(targetLocal);
    struct stat source;
    struct stat existing;
    // Renamed in the folder the analysis listed, never through a link that
    // took the place of a folder on the way.
    const int from = oneRename ? OpenFolders::openSourceFolder(pair, sourceLocal) : -1;
    const QByteArray fromName = QFile::encodeName(sourceLocal.mid(sourceLocal.lastIndexOf(QLatin1Char('/')) + 1));
    const Descriptor closer(from);
    if (from >= 0 && ::fstatat(from, fromName.constData(), &source, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(source.st_mode) && LongPath::lstat(targetName, &existing) != 0 && errno == ENOENT) {
        // A new target on the source's file system: the whole folder goes
        // by one rename, and the pairs below it are done with it.
        const QString parent = VFS::parentDirPath(targetLocal);
        const QByteArray parentName = QFile::encodeName(parent.isEmpty() ? QStringLiteral("/") : parent);
        struct stat parentStat;
        if ((LongPath::stat(parentName, &parentStat) == 0
             || (LongPath::makePath(parentName) && LongPath::stat(parentName, &parentStat) == 0))
            && parentStat.st_dev == source.st_dev
            && LongPath::renameFrom(from, fromName, targetName, RENAME_NOREPLACE) == 0) {
            const qint64 size = analyzer().removeChildren(pair.source()) + (unlisted ? pair.size() : 0);
            if (size > 0)
                processed(qulonglong(size));
            Q_EMIT requestIterationFinish(0, IterationResult::CaseTypeNone, QString());
            return true;
        }
        // EXDEV, EEXIST, EINVAL and the rest: item by item.
    }
    if (unlisted)
        listBelow(pair);

    int caseId = 0;
    if (makeTargetFolder(pair, true, yesMask, skipMask, &caseId, heldFolder, &reason)) {
        // The files moved into it are deleted from their source only once
        // their names are durable; so must the folder's own name be, which
        // the item thread sees to (this thread never waits for a disk).
        madeForMove(pair.destinationLocalPath());
        // Like mv: the folder gets its source's mode and time after its
        // contents arrived.
        recordFolderMode(pair, true, nullptr, folderAcl());
        Q_EMIT requestIterationFinish(0, IterationResult::CaseTypeNone, QString());
        return false;
    }
    reportFolderFailure(this, caseId, tr("Can't move"), pair, reason);
    return false;
}

qint64 FOpsJob::resolveSource(const Entry& source, const QString& target)
{
    // The analysis of one source starts its total afresh.
    analyzer().resolve(EntryList() << source, VFS::ptr()->entry(target), PathAnalyzer::TrashMode);
    return std::max<qint64>(0, analyzer().totalSize());
}

void FOpsJob::resolveRefusedSource(const Entry& source, bool behind)
{
    const PathAnalyzerPair pair(VFS::parentDirPath(source.localPath()), source, Entry(), PathAnalyzerPair::TrashMode);
    if (behind)
        analyzer().append(pair);
    else
        analyzer().prepend(pair);
}

bool FOpsJob::releaseArchiveSource(const PathAnalyzerPair& pair)
{
    const Entry source = pair.source();
    if (!source.isArchiveMountPoint()
        || VFS::ptr()->archiveMountsManager()->unrefMountPath(pair.sourceLocalPath()) == 0)
        return true;
    Q_EMIT requestIterationFinish(IterationResult::CaseError, IterationResult::CaseTypeError,
                                  tr("%1 \"%2\".").arg(tr("Can't unmount archive"), source.path()));
    return false;
}

} // namespace Marlin

#include "trashjob.h"

#include "copyjob.h"
#include "fopsservice.h"
#include "iterationresult.h"
#include "movefilethread.h"
#include "removefilethread.h"
#include "settings.h"
#include "trash.h"
#include "vfs.h"

#include <QFile>

#include <sys/statvfs.h>
#include <unistd.h>

namespace Marlin {

namespace {

// Whether the item can leave its folder: a copy into the trash of an item
// that cannot be deleted afterwards would leave it twice.
bool canLeave(const QString& local)
{
    const QString parent = VFS::parentDirPath(local);
    if (local.isEmpty() || parent.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(parent);
    struct statvfs st;
    if (::statvfs(native.constData(), &st) != 0 || (st.f_flag & ST_RDONLY))
        return false;
    return ::access(native.constData(), W_OK | X_OK) == 0;
}

} // namespace

TrashJob::TrashJob(const EntryList& sources, FOpsService* service)
    : FOpsJob(service)
    , m_sources(sources)
    , m_service(service)
{
    setSources(sources);
    // The source stays whole: a partial copy would lie in the trash with
    // no record.
    setIncompleteFilesKept(false);
}

QString TrashJob::title() const
{
    return tr("Move to Trash");
}

bool TrashJob::fits(qulonglong size) const
{
    const qulonglong limit = qulonglong(Settings::ptr()->trashSize()) << 20;
    const qulonglong cached = m_service ? m_service->actualTrashSize() : 0;
    return cached + size <= limit;
}

void TrashJob::beforeIteration()
{
    if (!analyzer().isEmpty() || m_nextSource >= m_sources.size())
        return;
    const Entry source = m_sources.at(m_nextSource++);
    const QString local = source.localPath();
    QString trashPath;
    m_refused = !canLeave(local) || !Trash::ptr()->registerFile(local, trashPath);
    if (m_refused) {
        resolveRefusedSource(source);
        return;
    }
    m_sourceSize = resolveSource(source, trashPath);
}

void TrashJob::processPair(const PathAnalyzerPair& pair, int yesMask, int skipMask)
{
    if (yesMask & IterationResult::CaseIncompleteFile) {
        // Yes to removing the partial copy ends the job, as for a move.
        discardIncompleteFile();
        cancel();
        return;
    }
    m_trashSizeDelta = 0;
    m_kept = false;
    Q_EMIT updateLabelText(CopyJob::label(pair));
    const Entry source = pair.source();
    const bool top = isSource(source);
    if (top && m_refused) {
        Q_EMIT requestIterationFinish(IterationResult::CaseError, IterationResult::CaseTypeError,
                                      tr("%1 '%2' %3").arg(tr("Can't move file"), source.path(), tr("to Trash.")));
        return;
    }
    if (!releaseArchiveSource(pair))
        return;
    if (PathAnalyzerPair::isFileKindEntry(source)) {
        const qulonglong size = source.isSymLink() ? 0 : source.fileSize();
        if (fits(size)) {
            m_trashSizeDelta = qint64(size);
            startThread(new MoveFileThread(pair, yesMask, skipMask));
        } else if (yesMask & IterationResult::CaseTrashFull) {
            m_kept = true;
            Trash::ptr()->unregisterFile(source.localPath());
            startThread(new RemoveFileThread(pair, yesMask, skipMask));
        } else if (skipMask & IterationResult::CaseTrashFull) {
            // The file stays, and so does its folder: it is not empty.
            m_kept = true;
            Trash::ptr()->unregisterFile(source.localPath());
            Q_EMIT requestIterationFinish(0, IterationResult::CaseTypeNone, QString());
        } else {
            Q_EMIT requestIterationFinish(
                IterationResult::CaseTrashFull, IterationResult::CaseTypeQuestion,
                tr("%1 '%2' %3\n%4")
                    .arg(tr("Can't move file"), source.path(), tr("to Trash."),
                         tr("Not enough space in Trash.\nDo you want to remove file forever?")));
        }
        return;
    }
    // A folder goes whole only when all of it fits; else its files meet
    // the limit one by one.
    const bool whole = top && fits(qulonglong(m_sourceSize));
    if (moveFolderPair(pair, yesMask, skipMask, whole))
        m_trashSizeDelta = m_sourceSize;
}

void TrashJob::pairFinished(const PathAnalyzerPair& pair, bool success)
{
    if (isCancelled())
        clearRemovals();
    const Entry source = pair.source();
    const bool top = isSource(source);
    const bool folder = source.isDir() && !source.isSymLink();
    if (success) {
        if (m_trashSizeDelta > 0 && m_service)
            m_service->increaseTrashSize(qulonglong(m_trashSizeDelta));
        if (!isCancelled() && folder) {
            markForRemoval(source);
            if (top)
                m_trashedFolders << pair.destinationLocalPath();
        }
        if (!m_kept)
            addResult(pair);
    } else if (top) {
        if (!m_refused)
            Trash::ptr()->unregisterFile(pair.destinationLocalPath());
        analyzer().clear();
    } else if (folder && !isCancelled()) {
        // Nothing below a folder that stays is moved out of it.
        analyzer().removeChildren(source);
        addSkippedFolder(source);
    }
    m_trashSizeDelta = 0;
}

void TrashJob::afterFinish()
{
    for (const QString& path : qAsConst(m_trashedFolders))
        Trash::ptr()->registerDirSize(path, -1);
}

} // namespace Marlin

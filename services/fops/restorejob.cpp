#include "restorejob.h"

#include "copyjob.h"
#include "fopsservice.h"
#include "iterationresult.h"
#include "movefilethread.h"
#include "runtime/trash.h"
#include "vfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>

namespace Marlin {

RestoreJob::RestoreJob(const EntryList& sources, FOpsService* service)
    : FOpsJob(service)
    , m_sources(sources)
    , m_service(service)
{
    setSources(sources);
}

QString RestoreJob::title() const
{
    return tr("Restore from Trash");
}

void RestoreJob::beforeIteration()
{
    if (!analyzer().isEmpty() || m_nextSource >= m_sources.size())
        return;
    const Entry source = m_sources.at(m_nextSource++);
    const QString local = source.localPath();
    const QString target = Trash::ptr()->registeredFilePath(local);
    m_unknown = target.isEmpty();
    if (m_unknown) {
        resolveRefusedSource(source);
        return;
    }
    // The place it came from may be gone.
    const QString parent = QFileInfo(target).path();
    if (!QFileInfo::exists(parent))
        QDir::root().mkpath(parent);
    // The analysis of one source starts its total afresh: the total is
    // this item's size, whatever came before it.
    m_sourceSize = resolveSource(source, target);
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
    if (!releaseArchiveSource(pair))
        return;
    if (PathAnalyzerPair::isFileKindEntry(source)) {
        if (!source.isSymLink())
            m_trashSizeDelta = qint64(source.fileSize());
        startThread(new MoveFileThread(pair, yesMask, skipMask));
        return;
    }
    m_whole = moveFolderPair(pair, yesMask, skipMask, top);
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

#include "removejob.h"

#include "copyjob.h"
#include "fopsservice.h"
#include "iterationresult.h"
#include "removefilethread.h"
#include "trash.h"

namespace Marlin {

RemoveJob::RemoveJob(const EntryList& sources, FOpsService* service)
    : FOpsJob(service)
    , m_sources(sources)
    , m_service(service)
{
    setKeptFoldersReported(true);
}

QString RemoveJob::title() const
{
    return tr("Remove");
}

void RemoveJob::start()
{
    Q_EMIT progress(tr("Preparing to remove"), false);
    analyse(m_sources, Entry(), PathAnalyzer::MoveMode);
}

void RemoveJob::cancel()
{
    // Folders are marked before their contents are handled: a cancelled
    // remove deletes none of them, also when it stops at a question.
    clearRemovals();
    FOpsJob::cancel();
}

void RemoveJob::fileStarted(const PathAnalyzerPair& pair, bool inTrash)
{
    m_inTrash = inTrash;
    m_trashSizeDelta = -1;
    Q_EMIT updateLabelText(CopyJob::label(pair));
    const Entry source = pair.source();
    if (!source.isSymLink() && inTrash)
        m_trashSizeDelta = qint64(source.fileSize());
}

FOpsThread* RemoveJob::batchWorker(const PathAnalyzerPair& pair, int yesMask, int skipMask)
{
    // A file in the trash has its size taken in processPair, before it is
    // gone: the item thread may be ahead of its turn here.
    const Entry source = pair.source();
    if (!PathAnalyzerPair::isFileKindEntry(source) || Trash::ptr()->hasEntries(EntryList() << source))
        return nullptr;
    return new RemoveFileThread(pair, yesMask, skipMask);
}

void RemoveJob::batchPairStarted(const PathAnalyzerPair& pair, int, int)
{
    // Only files outside the trash are batched.
    fileStarted(pair, false);
}

void RemoveJob::processPair(const PathAnalyzerPair& pair, int yesMask, int skipMask)
{
    const Entry source = pair.source();
    const bool inTrash = Trash::ptr()->hasEntries(EntryList() << source);
    // Without a destination the pair names no target file: the source's
    // own kind decides.
    if (PathAnalyzerPair::isFileKindEntry(source)) {
        fileStarted(pair, inTrash);
        startThread(new RemoveFileThread(pair, yesMask, skipMask));
    } else {
        m_inTrash = inTrash;
        m_trashSizeDelta = -1;
        Q_EMIT updateLabelText(CopyJob::label(pair));
        // Deleted by the end of the job, after its contents.
        markForRemoval(source);
        Q_EMIT requestIterationFinish(0, IterationResult::CaseTypeNone, QString());
    }
}

void RemoveJob::pairFinished(const PathAnalyzerPair& pair, bool success)
{
    if (isCancelled())
        clearRemovals();
    const qint64 delta = m_trashSizeDelta;
    const bool inTrash = m_inTrash;
    m_trashSizeDelta = -1;
    m_inTrash = false;
    if (!success)
        return;
    if (delta > 0 && m_service)
        m_service->decreaseTrashSize(qulonglong(delta));
    if (delta != -1 || inTrash)
        Trash::ptr()->unregisterFile(pair.source().localPath());
}

} // namespace Marlin

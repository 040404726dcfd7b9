#include "removejob.h"

#include "copyjob.h"
#include "fopsservice.h"
#include "iterationresult.h"
#include "longpath_p.h"
#include "clients/archivemountsmanagerproxy.h"
#include "removefilethread.h"
#include "runtime/trash.h"
#include "vfs.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace Marlin {

namespace {

// The service counts the bytes of the home trash only; another disk's
// trash holds none of them.
bool inHomeTrash(const PathAnalyzerPair& pair)
{
    return Trash::ptr()->hasEntries(QStringList(pair.sourceLocalPath()));
}

} // namespace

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
    // A folder emptied by one worker needs no pair per item unless that
    // worker leaves some.
    analyzer().setWholeFolders(PathAnalyzer::WholeFolderRemovals);
    analyse(m_sources, Entry(), PathAnalyzer::MoveMode);
}

void RemoveJob::cancel()
{
    // Folders are marked before their contents are handled: a cancelled
    // remove deletes none of them, also when it stops at a question.
    clearRemovals();
    FOpsJob::cancel();
}

qint64 RemoveJob::trashSizeDelta(const Entry& source, bool inTrash)
{
    return inTrash && !source.isSymLink() ? qint64(source.fileSize()) : -1;
}

void RemoveJob::fileStarted(const PathAnalyzerPair& pair, bool inTrash, qint64 trashSizeDelta)
{
    m_inTrash = inTrash;
    m_trashSizeDelta = trashSizeDelta;
    Q_EMIT updateLabelText(CopyJob::label(pair));
}

bool RemoveJob::wholeFolder(const PathAnalyzerPair& pair) const
{
    const Entry source = pair.source();
    if (!source.isDir() || source.isSymLink() || source.isArchiveMountPoint())
        return false;
    const QString local = pair.sourceLocalPath();
    if (local.isEmpty() || goneWithFolder(pair))
        return false;
    const QString below = local + QLatin1Char('/');
    for (const QString& folder : m_partialTrees) {
        if (below.startsWith(folder))
            return false;
    }
    // A mounted archive is let go of before it is deleted.
    const ArchiveMounts mounts = VFS::ptr()->archiveMountsManager()->mounts();
    for (auto it = mounts.cbegin(); it != mounts.cend(); ++it) {
        if (it.key().startsWith(below) || VFS::ptr()->localPath(it.key()).startsWith(below))
            return false;
    }
    return true;
}

bool RemoveJob::goneWithFolder(const PathAnalyzerPair& pair) const
{
    const QString path = pair.sourcePath();
    bool below = !m_lastTree.isEmpty() && path.startsWith(m_lastTree);
    for (int i = 0; !below && i < m_partialTrees.size(); ++i)
        below = path.startsWith(m_partialTrees.at(i));
    struct stat st;
    return below && LongPath::lstat(QFile::encodeName(pair.sourceLocalPath()), &st) != 0 && errno == ENOENT;
}

FOpsThread* RemoveJob::batchWorker(const PathAnalyzerPair& pair, int yesMask, int skipMask)
{
    // What comes after a folder being deleted whole waits for that worker:
    // what it leaves inside comes first.
    const Entry source = pair.source();
    if (!PathAnalyzerPair::isFileKindEntry(source) || m_tree || goneWithFolder(pair))
        return nullptr;
    // A file in the trash has its size taken now, while it is still there.
    if (Trash::ptr()->hasEntries(EntryList() << source))
        m_aheadInTrash.insert(pair.sourcePath(), trashSizeDelta(source, true));
    return new RemoveFileThread(pair, yesMask, skipMask);
}

void RemoveJob::batchPairStarted(const PathAnalyzerPair& pair, int, int)
{
    const auto found = m_aheadInTrash.constFind(pair.sourcePath());
    if (found == m_aheadInTrash.cend()) {
        fileStarted(pair, false, -1);
        return;
    }
    fileStarted(pair, true, *found);
    m_aheadInTrash.erase(found);
}

void RemoveJob::beforeIteration()
{
    if (m_untakenQueued)
        return;
    m_untakenQueued = true;
    // A source that names nothing (any more), or nothing of a kind to
    // delete, is reported after the rest: never passed over as removed.
    QSet<QString> taken;
    for (const Entry& source : analyzer().sources())
        taken.insert(source.path());
    for (const Entry& source : m_sources) {
        if (taken.contains(source.path()))
            continue;
        const Entry now = PathAnalyzer::typedNow(source);
        if (!now.isDir() && !PathAnalyzerPair::isFileKindEntry(now))
            resolveRefusedSource(source, true);
    }
}

void RemoveJob::processPair(const PathAnalyzerPair& pair, int yesMask, int skipMask)
{
    const Entry source = pair.source();
    if (goneWithFolder(pair)) {
        // Its bytes were counted by the folder's worker.
        m_inTrash = false;
        m_trashSizeDelta = -1;
        Q_EMIT requestIterationFinish(0, IterationResult::CaseTypeNone, QString());
        return;
    }
    if (!source.isDir() && !PathAnalyzerPair::isFileKindEntry(source)) {
        m_inTrash = false;
        m_trashSizeDelta = -1;
        QString text = tr("%1 \"%2\".").arg(tr("Can't remove"), source.path());
        // A path that names nothing says so, as a failed removal says why.
        // Only looked at for the reason: the analysis resolves no path
        // for what names nothing.
        QString local = pair.sourceLocalPath();
        if (local.isEmpty())
            local = source.localPath();
        struct stat st;
        if (!local.isEmpty() && LongPath::lstat(QFile::encodeName(local), &st) != 0)
            text += QLatin1Char('\n') + QString::fromLocal8Bit(::strerror(errno));
        Q_EMIT requestIterationFinish(IterationResult::CaseError, IterationResult::CaseTypeError, text);
        return;
    }
    m_aheadInTrash.remove(pair.sourcePath());
    const bool inTrash = Trash::ptr()->hasEntries(EntryList() << source);
    // Without a destination the pair names no target file: the source's
    // own kind decides.
    if (PathAnalyzerPair::isFileKindEntry(source)) {
        fileStarted(pair, inTrash, trashSizeDelta(source, inTrash));
        startThread(new RemoveFileThread(pair, yesMask, skipMask));
        return;
    }
    m_inTrash = inTrash;
    m_trashSizeDelta = -1;
    Q_EMIT updateLabelText(CopyJob::label(pair));
    // Deleted by the end of the job, after its contents.
    markForRemoval(source);
    if (!wholeFolder(pair)) {
        // Item by item, listed now if the analysis left it unlisted.
        listBelow(pair);
        Q_EMIT requestIterationFinish(0, IterationResult::CaseTypeNone, QString());
        return;
    }
    // Its contents at once, as far as that goes; what it leaves goes item
    // by item.
    m_tree = std::make_shared<RemoveTreeThread::Outcome>();
    m_lastTree = pair.sourcePath() + QLatin1Char('/');
    startThread(new RemoveTreeThread(pair, m_tree));
}

void RemoveJob::pairFinished(const PathAnalyzerPair& pair, bool success)
{
    if (isCancelled())
        clearRemovals();
    const qint64 delta = m_trashSizeDelta;
    const bool inTrash = m_inTrash;
    const std::shared_ptr<RemoveTreeThread::Outcome> tree = std::move(m_tree);
    m_tree.reset();
    m_trashSizeDelta = -1;
    m_inTrash = false;
    if (tree) {
        if (tree->complete) {
            // The folder's own pairs follow it in path order: its contents
            // are the next ones. One of them may already wait to come back,
            // and a source given again below it comes later: both find
            // themselves gone.
            const QString below = pair.sourcePath() + QLatin1Char('/');
            while (!analyzer().isEmpty() && analyzer().getNext().sourcePath().startsWith(below))
                analyzer().removeNext();
        } else {
            m_partialTrees << pair.sourcePath() + QLatin1Char('/');
            // What the worker left, when the analysis did not list it.
            if (!isCancelled())
                listBelow(pair);
        }
        // Files below a folder in the trash leave it too.
        if (inTrash && tree->fileBytes > 0 && m_service && inHomeTrash(pair))
            m_service->decreaseTrashSize(tree->fileBytes);
    }
    if (!success)
        return;
    if (delta > 0 && m_service && inHomeTrash(pair))
        m_service->decreaseTrashSize(qulonglong(delta));
    if (delta != -1 || inTrash)
        Trash::ptr()->unregisterFile(pair.source().localPath());
}

} // namespace Marlin

#include "trashjob.h"

#include "copyjob.h"
#include "fopsservice.h"
#include "iterationresult.h"
#include "movefilethread.h"
#include "removefilethread.h"
#include "runtime/settings.h"
#include "runtime/trash.h"
#include "vfs.h"

#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <mutex>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Marlin {

namespace {

// Sources registered together: enough that the registry's and the item
// thread's costs per call vanish, few enough that the records of a job
// cut short are dropped at once. The first runs are shorter, so that the
// first files move while the rest are registered.
constexpr int registrationRun = 256;
constexpr int firstRegistrationRun = 32;
// Sources registered and not yet ended, at most: the records are written a
// while ahead of the moves, not all at once.
constexpr int registrationAhead = 2048;

// Whether an item of the folder can leave it: a copy into the trash of an
// item that cannot be deleted afterwards would leave it twice.
bool canLeaveFolder(const QString& parent)
{
    if (parent.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(parent);
    struct statvfs st;
    if (::statvfs(native.constData(), &st) != 0 || (st.f_flag & ST_RDONLY))
        return false;
    return ::access(native.constData(), W_OK | X_OK) == 0;
}

bool canLeave(const QString& local)
{
    return !local.isEmpty() && canLeaveFolder(VFS::parentDirPath(local));
}

bool lexists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

TrashJob::TrashJob(const EntryList& sources, FOpsService* service)
    : FOpsJob(service)
    , m_sources(sources)
    , m_service(service)
{
    setSources(sources);
    setTrashTouched();
    // The source stays whole: a partial copy would lie in the trash with
    // no record.
    setIncompleteFilesKept(false);
}

TrashJob::~TrashJob()
{
    stopRegistrar();
    // Stopped and waited for, no worker runs any more; else one given a
    // source may still move it, and the others never will.
    dropUnreached(state() == StateFinished);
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

void TrashJob::startRegistrar()
{
    m_registrar = std::make_unique<Registrar>();
    m_registrar->next = m_nextSource;
    m_registrar->syncer = std::thread([this] { syncRuns(); });
    m_registrar->thread = std::thread([this] { registerRuns(); });
}

void TrashJob::registerRuns()
{
    Registrar& registrar = *m_registrar;
    int length = firstRegistrationRun;
    int next = registrar.next;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            registrar.wake.wait(lock, [&] { return registrar.stop || registrar.ahead < registrationAhead; });
            if (registrar.stop)
                break;
        }
        EntryList run;
        QList<bool> leaves;
        QStringList paths;
        // Whether the folders of the run let their items go, asked once each.
        QHash<QString, bool> leaving;
        while (next + run.size() < m_sources.size() && run.size() < length) {
            const Entry& source = m_sources.at(next + run.size());
            // A folder is measured, and a mounted archive let go, on its own.
            if (!PathAnalyzerPair::isFileKindEntry(source) || source.isArchiveMountPoint())
                break;
            const QString local = source.localPath();
            const QString parent = VFS::parentDirPath(local);
            auto known = leaving.constFind(parent);
            if (known == leaving.cend())
                known = leaving.insert(parent, canLeaveFolder(parent));
            const bool leave = !local.isEmpty() && *known;
            run << source;
            leaves << leave;
            // What cannot leave is not registered.
            if (leave)
                paths << local;
        }
        if (run.isEmpty())
            break;
        // The records are synced on the other thread, before the pairs.
        const QStringList targets = Trash::ptr()->registerFiles(paths, false);
        // Each is known to the job before its pair is there.
        Registrar::Run registered{run, QStringList()};
        int made = 0;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            for (int i = 0; i < run.size(); ++i) {
                const Entry& source = run.at(i);
                const QString target = leaves.at(i) ? targets.at(made++) : QString();
                if (target.isEmpty())
                    m_refused.insert(source.path());
                else
                    m_unreached.insert(source.path(), target);
                registered.targets << target;
                ++registrar.ahead;
            }
            registrar.unsynced.push_back(std::move(registered));
            next += run.size();
            registrar.next = next;
        }
        registrar.syncWake.notify_all();
        length = std::min(2 * length, registrationRun);
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        registrar.registering = false;
    }
    registrar.syncWake.notify_all();
    // Ended once the pairs of what it registered are there.
    registrar.syncer.join();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        registrar.done = true;
    }
    registrar.wake.notify_all();
    QMetaObject::invokeMethod(this, [this] { pairsReady(); }, Qt::QueuedConnection);
}

void TrashJob::syncRuns()
{
    Registrar& registrar = *m_registrar;
    for (;;) {
        std::deque<Registrar::Run> runs;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            registrar.syncWake.wait(
                lock, [&] { return registrar.stop || !registrar.unsynced.empty() || !registrar.registering; });
            // Told to stop, the job ends: its records that were never
            // synced go with the rest of what it did not reach.
            if (registrar.stop || registrar.unsynced.empty())
                return;
            runs.swap(registrar.unsynced);
        }
        QStringList targets;
        for (const Registrar::Run& run : runs) {
            for (const QString& target : run.targets) {
                if (!target.isEmpty())
                    targets << target;
            }
        }
        const QStringList failed = Trash::ptr()->syncRecords(targets);
        // In the order given, each behind the pairs still waiting; a
        // refused one, or one whose record may not outlive a power cut, as
        // a pair without a target, which reports it in its turn.
        for (const Registrar::Run& run : runs) {
            for (int i = 0; i < run.sources.size(); ++i) {
                const Entry& source = run.sources.at(i);
                const QString& target = run.targets.at(i);
                if (!target.isEmpty() && failed.contains(target)) {
                    Trash::ptr()->unregisterFile(target);
                    std::lock_guard<std::mutex> lock(m_lock);
                    m_unreached.remove(source.path());
                    m_refused.insert(source.path());
                }
                if (target.isEmpty() || failed.contains(target))
                    resolveRefusedSource(source, true);
                else
                    analyzer().resolveEntry(source, VFS::ptr()->entry(target), PathAnalyzer::TrashMode);
            }
        }
        {
            // Taken after the pairs were added: a wait that looked for them
            // before is woken.
            std::lock_guard<std::mutex> lock(m_lock);
        }
        registrar.wake.notify_all();
        QMetaObject::invokeMethod(this, [this] { pairsReady(); }, Qt::QueuedConnection);
    }
}

bool TrashJob::awaitRegistrar()
{
    if (!m_registrar)
        return false;
    // Items ahead have their turns first; the pairs after them come
    // without a wait.
    if (hasItemsAhead())
        return true;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_registrar->wake.wait(lock, [this] { return m_registrar->done || !analyzer().isEmpty(); });
        if (!m_registrar->done)
            return true;
    }
    stopRegistrar();
    return !analyzer().isEmpty();
}

void TrashJob::stopRegistrar()
{
    if (!m_registrar)
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_registrar->stop = true;
    }
    m_registrar->wake.notify_all();
    m_registrar->syncWake.notify_all();
    m_registrar->thread.join();
    m_nextSource = m_registrar->next;
    m_registrar.reset();
}

void TrashJob::beforeIteration()
{
    if (!analyzer().isEmpty())
        return;
    // The registering thread's next pairs, or its end.
    if (awaitRegistrar())
        return;
    if (m_nextSource >= m_sources.size())
        return;
    const Entry first = m_sources.at(m_nextSource);
    if (PathAnalyzerPair::isFileKindEntry(first) && !first.isArchiveMountPoint()) {
        // A run of files: registered on a thread of their own, a run
        // ahead of their moves.
        startRegistrar();
        awaitRegistrar();
        return;
    }
    const Entry source = m_sources.at(m_nextSource++);
    const QString local = source.localPath();
    const QString trashPath = canLeave(local) ? Trash::ptr()->registerFiles({local}, false).value(0) : QString();
    if (trashPath.isEmpty()) {
        m_refused.insert(source.path());
        resolveRefusedSource(source);
        return;
    }
    // Its record is made durable while it is analysed: nothing of it moves
    // before.
    QStringList failed;
    std::thread sync([&failed, &trashPath] { failed = Trash::ptr()->syncRecords({trashPath}); });
    m_unreached.insert(source.path(), trashPath);
    // The analysis of one source starts its total afresh: the total is
    // this folder's size, whatever came before it.
    m_sourceSize = resolveSource(source, trashPath);
    sync.join();
    if (!failed.isEmpty()) {
        Trash::ptr()->unregisterFile(trashPath);
        m_unreached.remove(source.path());
        analyzer().clear();
        m_refused.insert(source.path());
        resolveRefusedSource(source);
    }
}

FOpsThread* TrashJob::batchWorker(const PathAnalyzerPair& pair, int yesMask, int skipMask)
{
    // Files that plainly fit go on the item thread one after another; the
    // rest, and every question, wait for processPair.
    const Entry source = pair.source();
    if (!PathAnalyzerPair::isFileKindEntry(source) || source.isArchiveMountPoint())
        return nullptr;
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_refused.contains(source.path()))
        return nullptr;
    const bool registered = m_unreached.contains(source.path());
    lock.unlock();
    const qint64 size = source.isSymLink() ? 0 : qint64(source.fileSize());
    if (!fits(qulonglong(m_aheadSize - m_ahead.value(source.path(), 0) + size)))
        return nullptr;
    holdAhead(source.path(), size);
    if (registered)
        m_handedOut.insert(source.path());
    return new MoveFileThread(pair, yesMask, skipMask);
}

void TrashJob::holdAhead(const QString& path, qint64 size)
{
    m_aheadSize += size - m_ahead.value(path, 0);
    m_ahead.insert(path, size);
}

void TrashJob::batchPairStarted(const PathAnalyzerPair& pair, int, int)
{
    m_kept = false;
    // As measured when its worker was made.
    m_trashSizeDelta = m_ahead.value(pair.sourcePath(), 0);
    Q_EMIT updateLabelText(CopyJob::label(pair));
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
    std::unique_lock<std::mutex> lock(m_lock);
    const bool refused = top && m_refused.contains(source.path());
    const bool registered = top && m_unreached.contains(source.path());
    lock.unlock();
    if (refused) {
        Q_EMIT requestIterationFinish(IterationResult::CaseError, IterationResult::CaseTypeError,
                                      tr("%1 '%2' %3").arg(tr("Can't move file"), source.path(), tr("to Trash.")));
        return;
    }
    if (registered)
        m_handedOut.insert(source.path());
    if (!releaseArchiveSource(pair))
        return;
    if (PathAnalyzerPair::isFileKindEntry(source)) {
        const qulonglong size = source.isSymLink() ? 0 : source.fileSize();
        bool fit = fits(size);
        if (!fit && !((yesMask | skipMask) & IterationResult::CaseTrashFull) && m_service) {
            // Yes to the question deletes for good: it is asked only of the
            // trash as it is now, which another program may have emptied.
            m_service->measureTrashSize();
            fit = fits(size);
        }
        if (fit) {
            m_trashSizeDelta = qint64(size);
            // Files batched behind it count it already.
            holdAhead(source.path(), qint64(size));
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
    m_whole = moveFolderPair(pair, yesMask, skipMask, whole);
    if (m_whole)
        m_trashSizeDelta = m_sourceSize;
}

void TrashJob::pairFinished(const PathAnalyzerPair& pair, bool success)
{
    if (isCancelled())
        clearRemovals();
    const Entry source = pair.source();
    const QString path = source.path();
    const bool top = isSource(source);
    const bool folder = source.isDir() && !source.isSymLink();
    m_aheadSize -= m_ahead.take(path);
    std::unique_lock<std::mutex> lock(m_lock);
    const bool refused = top && m_refused.remove(path);
    if (top && (m_unreached.remove(path) > 0 || refused) && m_registrar) {
        // Room for the registering thread.
        --m_registrar->ahead;
        m_registrar->wake.notify_all();
    }
    lock.unlock();
    if (top)
        m_handedOut.remove(path);
    if (success) {
        if (m_trashSizeDelta > 0 && m_service)
            m_service->increaseTrashSize(qulonglong(m_trashSizeDelta));
        if (!isCancelled() && folder) {
            markForRemoval(source);
            if (top) {
                // Gone whole, it holds what the analysis measured: no
                // second walk. Else the registry measures what arrived.
                m_trashedFolders << pair.destinationLocalPath();
                m_trashedSizes << (m_whole ? m_sourceSize : -1);
            }
        }
        if (!m_kept)
            addResult(pair);
    } else if (top) {
        if (!refused)
            Trash::ptr()->unregisterFile(pair.destinationLocalPath());
        // The rest of this source goes with it; the analyzer holds the
        // pairs of a folder source alone.
        if (!PathAnalyzerPair::isFileKindEntry(source))
            analyzer().clear();
    } else if (folder && !isCancelled()) {
        // Nothing below a folder that stays is moved out of it.
        analyzer().removeChildren(source);
        addSkippedFolder(source);
    }
    m_trashSizeDelta = 0;
    m_kept = false;
    m_whole = false;
}

void TrashJob::dropUnreached(bool all)
{
    for (auto it = m_unreached.cbegin(); it != m_unreached.cend(); ++it) {
        if ((all || !m_handedOut.contains(it.key())) && !lexists(it.value()))
            Trash::ptr()->unregisterFile(it.value());
    }
    m_unreached.clear();
    m_handedOut.clear();
}

void TrashJob::afterFinish()
{
    // A job cut short leaves sources it registered but never reached.
    stopRegistrar();
    dropUnreached(true);
    for (int i = 0; i < m_trashedFolders.size(); ++i)
        Trash::ptr()->registerDirSize(m_trashedFolders.at(i), m_trashedSizes.at(i));
}

} // namespace Marlin

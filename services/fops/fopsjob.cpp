#include "fopsjob.h"

#include "copyfilethread.h"
#include "fopsinitthread.h"
#include "fopsthread.h"
#include "itemacl_p.h"
#include "itemrunner_p.h"
#include "makefolderthread.h"
#include "movefilethread.h"
#include "iterationresult.h"
#include "longpath_p.h"
#include "openfolders_p.h"
#include "runtime/trash.h"
#include "standardpaths.h"
#include "targetfolders_p.h"
#include "vfs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Marlin {

namespace {

struct FolderMode
{
    QString path;
    int mode;
    // Nanoseconds since the epoch, or -1 to leave the times.
    qint64 atime;
    qint64 mtime;
    ItemAcl acl;
};

// Workers of a run that the item thread takes one after another; also the
// most items whose data syncs are made together.
constexpr int batchLength = 1024;
// Workers waiting for the item thread, topped up once half of them have
// started: enough for it not to run out while this thread is held up for
// a while (a turn of closing items, or the machine's other work).
constexpr int queueDepth = 4 * batchLength;
// Workers handed over and not closed here yet, at most: a run whose syncs
// finish beside the next one, that one, and the queue.
constexpr int aheadLimit = 2 * batchLength + queueDepth;
// Workers handed over at once at first, so that the item thread starts on
// them while the rest of a top-up are made; then twice as many each time,
// up to a quarter run, so that it is not woken for every few.
constexpr int firstHandOver = 64;
// Items prepared ahead of the one running at most, each holding its file
// open until its turn.
constexpr int prepareWindow = 64;
// Threads that prepare them: with the item thread, which only names what
// they made, they keep up with a copy of small files in memory.
constexpr int preparers = 2;
// How often the bytes of a running item are counted, in ms.
constexpr int progressInterval = 100;
// How long one turn of this thread may close succeeded items, in ms.
constexpr qint64 closingTurn = 10;

// A pair of a run, handed to the item thread before its turn here.
struct BatchItem
{
    PathAnalyzerPair pair;
    FOpsThread* worker;
    int yesMask;
    int skipMask;
    bool ended;
};

// The items handed over, in order: taken from the front as their turns
// come, without a node or a copy of its pair per item as a list of them
// would have.
class BatchQueue
{
public:
    int size() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    BatchItem& operator[](int i) { return m_items[size_t(i)]; }
    void append(BatchItem&& item) { m_items.push_back(std::move(item)); }
    BatchItem takeFirst()
    {
        BatchItem item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }
    BatchItem takeLast()
    {
        BatchItem item = std::move(m_items.back());
        m_items.pop_back();
        return item;
    }
    void clear() { m_items.clear(); }
    std::deque<BatchItem>::const_iterator begin() const { return m_items.begin(); }
    std::deque<BatchItem>::const_iterator end() const { return m_items.end(); }

private:
    std::deque<BatchItem> m_items;
};

// What the job waits for, if anything: an answer to a shown result, or the
// answer to a removal error before it ends.
enum class Waiting { Nothing, Reply, FinishReply };

} // namespace

class FOpsJobPrivate
{
public:
    FOpsInitThread* initThread = nullptr;
    int yesMask = 0;
    int skipMask = 0;
    FOpsThread* worker = nullptr;
    // Runs the items; worker is running there while itemRunning is set.
    ItemRunner* runner = nullptr;
    // Items may run while the analysis goes on; a call for new pairs is
    // on its way.
    bool itemsDuringAnalysis = false;
    bool itemsPrepared = false;
    std::atomic<bool> pairsCalled{false};
    bool itemRunning = false;
    // Of worker's processedTotal, what the job has counted.
    qulonglong workerCounted = 0;
    // The pairs after the current one whose workers went to the runner,
    // in order, and pairs taken back, which come before the analyzer's.
    BatchQueue ahead;
    // How many of the first of ahead are known to have ended: items end in
    // the order they were handed over, so the next to end is looked for
    // there first.
    int aheadEnded = 0;
    QList<PathAnalyzerPair> returned;
    bool cancelledEmitted = false;
    qulonglong processedSize = 0;
    // The whole job's bytes, known before its first pair; -1 when each
    // analysis gives its own.
    qint64 jobTotal = -1;
    qint64 total() const { return jobTotal >= 0 ? jobTotal : std::max<qint64>(0, analyzer.totalSize()); }
    bool isSuspended = false;
    bool isCancelled = false;
    int state = FOpsJob::StateNew;
    EntryList resultEntries;
    QSet<QString> sourcePaths;
    // The job changes what the home trash holds; the items at its top that
    // its sources or destination are, or lie in.
    bool trashTouched = false;
    QSet<QString> trashItems;
    PathAnalyzer analyzer{EntryList(), Entry(), PathAnalyzer::MoveMode};
    PathAnalyzerPair currentPair;
    int lastCaseId = 0;
    int lastCaseType = 0;
    // Each with the pair it came with, which says how its folder is
    // reached.
    QList<PathAnalyzerPair> foldersToRemove;
    EntryList skippedFolders;
    QList<FolderMode> folderModes;

    // The current pair was handed to processPair and has not been closed
    // with pairFinished yet.
    bool pairOpen = false;
    // Its target folder was made by a MakeFolderThread (moving or not),
    // from a source folder that was so when the item ran: the item thread
    // may have moved its contents since.
    bool folderMadeAhead = false;
    bool folderMoved = false;
    // The last makeTargetFolder() merged into a folder that was there.
    bool targetMerged = false;
    // The current pair's item was left as it was by a Skip.
    bool pairSkipped = false;
    struct stat folderSource = {};
    // The ACLs of the source folder of the last target folder made, by
    // makeTargetFolder() or a MakeFolderThread.
    ItemAcl folderAcl;
    // doNextIteration stopped at the suspension; release() goes on there.
    bool parked = false;
    Waiting waiting = Waiting::Nothing;
    Qt::TextFormat nextFormat = Qt::PlainText;
    Qt::TextFormat messageFormat = Qt::PlainText;
    bool keptFoldersReported = false;
    bool incompleteFilesKept = true;
    QTimer* progressTimer = nullptr;
    // Items that simply succeeded are closed in one turn while it is short;
    // the next one's end found during that turn.
    bool closingRun = false;
    bool runGoesOn = false;
    // The same for the items that end after a cancel.
    bool closingCancelled = false;
    bool cancelGoesOn = false;
    // Ends of pairs asked for and not yet delivered; a cancel that comes
    // meanwhile is completed by the next of them.
    int pendingFinishes = 0;
    bool cancelAwaitsFinish = false;
    QString finishError;
    // The incomplete file of the last worker, until removed or kept.
    QString partialPath;
    QString partialTarget;
    // Target folders made for a move, to be made durable by the next item
    // that deletes a source.
    std::shared_ptr<MoveFileThread::MadeFolders> madeFolders = std::make_shared<MoveFileThread::MadeFolders>();
    // The target folders of a copy or move, once recorded.
    std::shared_ptr<TargetFolders> targets;
    // The folder the incomplete file is named through.
    std::shared_ptr<const HeldFolder> partialFolder;

    void shareFolders(FOpsThread* item)
    {
        if (auto* move = qobject_cast<MoveFileThread*>(item))
            move->setMadeFolders(madeFolders);
        if (!targets)
            return;
        if (auto* copy = qobject_cast<CopyFileThread*>(item))
            copy->setTargetFolders(targets);
        else if (auto* folder = qobject_cast<MakeFolderThread*>(item))
            folder->setTargetFolders(targets);
    }

    void closePair(FOpsJob* job, bool success)
    {
        if (!pairOpen)
            return;
        pairOpen = false;
        if (folderMadeAhead && success)
            job->recordFolderMode(currentPair, folderMoved, &folderSource, &folderAcl);
        folderMadeAhead = false;
        job->pairFinished(currentPair, success);
        pairSkipped = false;
    }

    void keepIncompleteFile()
    {
        if (partialPath.isEmpty())
            return;
        if (!incompleteFilesKept) {
            LongPath::unlink(QFile::encodeName(partialPath));
        } else if (!partialTarget.isEmpty()) {
            // Never under the name it was meant to get, where it would be
            // taken for the complete file: under a visible name that says
            // it is not, and that no file has yet.
            const int slash = partialTarget.lastIndexOf(QLatin1Char('/'));
            const QString folder = partialTarget.left(slash + 1);
            const QString name = partialTarget.mid(slash + 1);
            for (int number = 1; number < 100; ++number) {
                const QByteArray kept = QFile::encodeName(folder + FOpsJob::incompleteName(name, number));
                if (LongPath::renameNoReplaceFrom(AT_FDCWD, QFile::encodeName(partialPath), kept) == 0 || errno != EEXIST)
                    break;
            }
        }
        partialPath.clear();
        partialTarget.clear();
        partialFolder.reset();
    }

    // False stops with the message in finishError; the job's
    // afterFinish() follows once the user has answered it.
    bool finishJob(FOpsJob* job);
    void noteTrashPaths(const EntryList& entries);
    void endJob(FOpsJob* job)
    {
        if (progressTimer)
            progressTimer->stop();
        keepIncompleteFile();
        state = FOpsJob::StateFinished;
        Q_EMIT job->finished();
    }
    // The end of the current pair of a cancelled job, then the items that
    // still end in order, then the job's.
    void closeCancelled(FOpsJob* job, const IterationResult& result);
    void finishCancelled(FOpsJob* job);
    void emitCancelled(FOpsJob* job)
    {
        if (cancelledEmitted)
            return;
        cancelledEmitted = true;
        Q_EMIT job->cancelled();
    }

    bool takeNextPair(PathAnalyzerPair* pair)
    {
        for (;;) {
            if (!returned.isEmpty())
                *pair = returned.takeFirst();
            else if (!analyzer.takeNext(pair))
                break;
            const QString source = pair->sourcePath();
            // A folder left out leaves out the report that its contents
            // could not be listed too.
            const bool marker = pair->listingError() != 0;
            const bool skipped = std::any_of(
                skippedFolders.cbegin(), skippedFolders.cend(), [&source, marker](const Entry& folder) {
                    return source.startsWith(folder.path() + QLatin1Char('/')) || (marker && source == folder.path());
                });
            if (!skipped)
                return true;
        }
        return false;
    }
    bool hasPairs() const { return !returned.isEmpty() || !analyzer.isEmpty(); }

    void fillBatch(FOpsJob* job);
    // New pairs of a running analysis: their items start ahead of their
    // turns, which come when the analysis has ended.
    void pairsAdded(FOpsJob* job)
    {
        pairsCalled.store(false);
        if (!initThread || isCancelled || isSuspended)
            return;
        if (!runner)
            runner = makeRunner(job);
        fillBatch(job);
    }
    void startBatched(FOpsJob* job);
    // The workers that have not started go; their pairs come next.
    void takeBack(FOpsJob* job);
    // Counts what the current worker has processed. The bytes of a worker
    // ahead wait for its turn; when it has ended, its late signals find
    // nothing left.
    void countProcessed(FOpsJob* job)
    {
        if (!worker)
            return;
        const qulonglong total = worker->processedTotal();
        if (total > workerCounted) {
            const qulonglong size = total - workerCounted;
            workerCounted = total;
            job->processed(size);
        }
    }
    void watch(FOpsJob* job, FOpsThread* item)
    {
        item->setParent(nullptr);
        // The bytes of a long item, and items that ended without waking
        // this thread, are looked at a few times a second: a wake-up per
        // block or per small item would cost more than the item.
        if (!progressTimer) {
            progressTimer = new QTimer(job);
            progressTimer->setInterval(progressInterval);
            QObject::connect(progressTimer, &QTimer::timeout, job, [this, job] {
                countProcessed(job);
                // Items that ended without a wake-up for them.
                if (runner && worker && itemRunning)
                    collectEnded(job);
            });
        }
        if (!progressTimer->isActive())
            progressTimer->start();
    }

    // Takes the items that have ended; while the current one runs, its end
    // is to be reported.
    void collectEnded(FOpsJob* job)
    {
        const QList<FOpsThread*> ended = runner->takeEnded();
        // Every item behind the current one is marked before the current
        // one is closed: closing it starts the next ones, which then close
        // at once instead of being looked for again.
        bool workerEnded = false;
        for (FOpsThread* item : ended) {
            if (item == worker) {
                workerEnded = true;
                continue;
            }
            if (aheadEnded < ahead.size() && ahead[aheadEnded].worker == item) {
                ahead[aheadEnded++].ended = true;
                continue;
            }
            // Those before aheadEnded are known to have ended.
            for (int i = aheadEnded; i < ahead.size(); ++i) {
                if (ahead[i].worker == item) {
                    ahead[i].ended = true;
                    break;
                }
            }
        }
        if (workerEnded) {
            itemRunning = false;
            job->threadFinished();
        }
        if (worker && itemRunning)
            runner->notifyWhenEnded();
    }
    static void itemsDone(QObject* job)
    {
        auto* self = static_cast<FOpsJob*>(job);
        if (self->d->runner)
            self->d->collectEnded(self);
    }
    static void queueLow(QObject* job)
    {
        auto* self = static_cast<FOpsJob*>(job);
        if (self->d->runner)
            self->d->fillBatch(self);
    }
    ItemRunner* makeRunner(FOpsJob* job)
    {
        auto* made = new ItemRunner(job, &FOpsJobPrivate::itemsDone);
        made->setLowWater(queueDepth / 2, &FOpsJobPrivate::queueLow);
        if (itemsPrepared)
            made->setPrepareAhead(prepareWindow, preparers);
        return made;
    }
};

void FOpsJobPrivate::fillBatch(FOpsJob* job)
{
    // Topped up half a queue at a time, well before the item thread runs
    // out of items to start: it is woken once per quarter run, not per
    // item, and neither thread waits for the other to wake. Items that
    // ended there without being closed here yet do not count: small items
    // may end there faster than they are closed here for a while, and a
    // top-up that waited for their closing would leave that thread idle.
    // A top-up adds a quarter run at least.
    if (!runner || isSuspended || isCancelled || runner->queuedCount() > queueDepth / 2
        || ahead.size() > aheadLimit - batchLength / 4)
        return;
    const int wanted = queueDepth - runner->queuedCount();
    QList<FOpsThread*> items;
    PathAnalyzerPair pair;
    int added = 0;
    int handOver = firstHandOver;
    while (added < wanted && ahead.size() < aheadLimit && takeNextPair(&pair)) {
        FOpsThread* item = pair.listingError() != 0 ? nullptr : job->batchWorker(pair, yesMask, skipMask);
        if (!item) {
            returned.prepend(pair);
            break;
        }
        shareFolders(item);
        watch(job, item);
        ahead.append({pair, item, yesMask, skipMask, false});
        items.append(item);
        ++added;
        if (items.size() == handOver) {
            runner->post(items);
            items.clear();
            handOver = std::min(2 * handOver, batchLength / 4);
        }
    }
    if (!items.isEmpty())
        runner->post(items);
}

void FOpsJobPrivate::startBatched(FOpsJob* job)
{
    BatchItem item = ahead.takeFirst();
    aheadEnded = std::max(0, aheadEnded - 1);
    currentPair = std::move(item.pair);
    pairOpen = true;
    const auto* folder = qobject_cast<MakeFolderThread*>(item.worker);
    folderMadeAhead = folder;
    folderMoved = folder && folder->isMoving();
    worker = item.worker;
    workerCounted = 0;
    itemRunning = !item.ended;
    job->batchPairStarted(currentPair, item.yesMask, item.skipMask);
    countProcessed(job);
    fillBatch(job);
    if (item.ended)
        job->threadFinished();
    else
        collectEnded(job);
}

void FOpsJobPrivate::takeBack(FOpsJob* job)
{
    if (!runner)
        return;
    QList<FOpsThread*> queued = runner->takeQueued();
    // The current item still runs, as it would have on a thread of its own.
    if (!queued.isEmpty() && queued.first() == worker)
        runner->post(queued.takeFirst());
    // The rest are the last of ahead.
    while (!queued.isEmpty()) {
        FOpsThread* item = queued.takeLast();
        const BatchItem batched = ahead.takeLast();
        aheadEnded = std::min(aheadEnded, int(ahead.size()));
        Q_ASSERT(batched.worker == item);
        returned.prepend(batched.pair);
        item->disconnect(job);
        delete item;
    }
}


FOpsJob::FOpsJob(QObject* parent)
    : QObject(parent)
    , d(new FOpsJobPrivate)
{
    // A write past the file-size limit must fail with EFBIG, not end the
    // process with every other job in it.
    // A partial file of the job never takes a name that it copies.
    d->analyzer.setNameMark(&CopyFileThread::looksPartial);
    static std::once_flag ignoreFileSizeSignal;
    std::call_once(ignoreFileSizeSignal, [] { ::signal(SIGXFSZ, SIG_IGN); });
    connect(this, &FOpsJob::requestIterationFinish, this, [this] { ++d->pendingFinishes; }, Qt::DirectConnection);
    connect(this, &FOpsJob::requestIterationFinish, this,
            [this](int caseId, int caseType, const QString& message) {
                --d->pendingFinishes;
                if (d->cancelAwaitsFinish) {
                    d->cancelAwaitsFinish = false;
                    d->closeCancelled(this, {caseId, message, caseType});
                    return;
                }
                iterationFinished(caseId, caseType, message);
            },
            Qt::QueuedConnection);
}

FOpsJob::~FOpsJob()
{
    // No call about new pairs comes after this.
    d->analyzer.setPairsAdded(nullptr);
    // Never blocks on an item that hangs: the runner and the item go once
    // the item has ended by itself.
    if (d->runner) {
        QList<FOpsThread*> workers;
        if (d->worker)
            workers.append(d->worker);
        for (const BatchItem& batched : qAsConst(d->ahead))
            workers.append(batched.worker);
        for (FOpsThread* item : qAsConst(workers)) {
            item->disconnect(this);
            item->requestStop();
            item->release();
        }
        const QList<FOpsThread*> kept = d->runner->abandon();
        if (kept.isEmpty())
            delete d->runner;
        for (FOpsThread* item : qAsConst(workers)) {
            if (!kept.contains(item))
                delete item;
        }
        d->worker = nullptr;
        d->ahead.clear();
        d->aheadEnded = 0;
    }
    delete d->worker;
    if (d->initThread) {
        d->initThread->disconnect(this);
        d->initThread->requestStop();
        // The analysis needs its analyzer; both stay until it ends.
        if (d->initThread->isRunning()) {
            auto* orphan = d;
            QObject::connect(d->initThread, &QThread::finished, d->initThread, [orphan] {
                orphan->initThread->deleteLater();
                delete orphan;
            });
            return;
        }
        delete d->initThread;
    }
    delete d;
}

void FOpsJob::stopAndWait()
{
    d->analyzer.setPairsAdded(nullptr);
    d->isCancelled = true;
    if (d->progressTimer)
        d->progressTimer->stop();
    if (d->initThread) {
        d->initThread->disconnect(this);
        d->initThread->requestStop();
        d->initThread->wait();
        delete d->initThread;
        d->initThread = nullptr;
    }
    if (d->runner) {
        if (d->worker) {
            d->worker->requestStop();
            d->worker->release();
        }
        // Ends after the current item; its call back is dropped below.
        delete d->runner;
        d->runner = nullptr;
        d->itemRunning = false;
        for (const BatchItem& batched : qAsConst(d->ahead)) {
            if (batched.worker != d->worker)
                delete batched.worker;
        }
        d->ahead.clear();
        d->aheadEnded = 0;
    }
    if (d->worker) {
        const IterationResult* result = d->worker->result();
        if (result && !result->partialPath.isEmpty())
            LongPath::unlink(QFile::encodeName(result->partialPath));
        delete d->worker;
        d->worker = nullptr;
    }
    discardIncompleteFile();
    d->state = StateFinished;
}

QString FOpsJob::title() const
{
    return tr("FOps Job");
}

int FOpsJob::progressPercent() const
{
    const qint64 total = d->total();
    if (total <= 0)
        return 0;
    const double percent = double(d->processedSize) * 100.0 / double(total);
    return percent >= 100.0 ? 100 : int(percent);
}

int FOpsJob::state() const
{
    return d->state;
}

EntryList FOpsJob::entries() const
{
    return d->resultEntries;
}

PathAnalyzer& FOpsJob::analyzer()
{
    return d->analyzer;
}

const PathAnalyzer& FOpsJob::analyzer() const
{
    return d->analyzer;
}

qulonglong FOpsJob::processedSize() const
{
    return d->processedSize;
}

Qt::TextFormat FOpsJob::messageFormat() const
{
    return d->messageFormat;
}

void FOpsJob::setJobTotal(qint64 total)
{
    d->jobTotal = std::max<qint64>(0, total);
}

void FOpsJob::setState(int state)
{
    d->state = state;
}

bool FOpsJob::isSuspended() const
{
    return d->isSuspended;
}

bool FOpsJob::hasItemsAhead() const
{
    return !d->ahead.isEmpty();
}

bool FOpsJob::hasPairsLeft() const
{
    return d->hasPairs();
}

bool FOpsJob::isCancelled() const
{
    return d->isCancelled;
}

const PathAnalyzerPair& FOpsJob::currentPair() const
{
    return d->currentPair;
}

void FOpsJob::start()
{
    startIteration();
}

void FOpsJob::startIteration()
{
    Q_EMIT updateTotal(qulonglong(d->total()));
    d->state = d->isCancelled ? int(StateCancelled) : d->isSuspended ? int(StateSuspended) : int(StateRunning);
    Q_EMIT started();
    doNextIteration();
}

void FOpsJob::analyse(const EntryList& sources, const Entry& destination, PathAnalyzer::Mode mode)
{
    Q_ASSERT(!d->initThread);
    d->noteTrashPaths(EntryList(sources) << destination);
    if (d->itemsDuringAnalysis) {
        // On the analysing thread: one call at a time is on its way here.
        d->analyzer.setPairsAdded([this] {
            if (!d->pairsCalled.exchange(true))
                QMetaObject::invokeMethod(this, [this] { d->pairsAdded(this); }, Qt::QueuedConnection);
        });
    }
    d->initThread = new FOpsInitThread(sources, destination, &d->analyzer, mode);
    connect(d->initThread, &QThread::finished, this, &FOpsJob::analysisFinished,
            Qt::QueuedConnection);
    d->initThread->start();
}

void FOpsJob::analysisFinished()
{
    if (!d->initThread)
        return;
    d->analyzer.setPairsAdded(nullptr);
    d->initThread->wait();
    delete d->initThread;
    d->initThread = nullptr;
    Q_EMIT progress(QString(), true);
    startIteration();
}

void FOpsJob::suspend()
{
    if (d->state == StateFinished || d->isCancelled)
        return;
    d->isSuspended = true;
    if (d->worker)
        d->worker->suspend();
    // A run stops here: what has not started waits for the release.
    d->takeBack(this);
    for (const BatchItem& batched : qAsConst(d->ahead))
        batched.worker->suspend();
    d->state = StateSuspended;
    Q_EMIT suspended();
}

void FOpsJob::release()
{
    if (d->state == StateFinished || d->isCancelled)
        return;
    d->isSuspended = false;
    d->state = StateRunning;
    Q_EMIT released();
    for (const BatchItem& batched : qAsConst(d->ahead))
        batched.worker->release();
    if (d->worker)
        d->worker->release();
    else if (d->parked) {
        d->parked = false;
        doNextIteration();
    }
}

void FOpsJob::cancel()
{
    if (d->state == StateFinished)
        return;
    if (d->isCancelled) {
        // The first request completes when its thread has ended, or the
        // end on its way has come.
        if (d->initThread || d->worker || d->cancelAwaitsFinish)
            return;
        d->finishCancelled(this);
        return;
    }
    d->isCancelled = true;
    if (d->initThread) {
        d->initThread->requestStop();
        // Items that ran or run during the analysis still end in order
        // once it has; the rest never start.
        d->takeBack(this);
        for (const BatchItem& batched : qAsConst(d->ahead)) {
            batched.worker->release();
            batched.worker->requestStop();
        }
        d->state = StateCancelled;
        d->emitCancelled(this);
        return;
    }
    // Items of a run that have not started never will; those that ran or
    // run now still end here in order.
    d->takeBack(this);
    for (const BatchItem& batched : qAsConst(d->ahead)) {
        batched.worker->release();
        batched.worker->requestStop();
    }
    if (d->worker) {
        // A read that hangs must not hang this thread: the worker's end
        // completes the cancellation in threadFinished.
        d->worker->release();
        d->worker->requestStop();
        d->state = StateCancelled;
        return;
    }
    // The end of the current pair is on its way: it completes the cancel,
    // or one more item would start.
    if (d->pendingFinishes > 0) {
        d->cancelAwaitsFinish = true;
        d->state = StateCancelled;
        return;
    }
    d->finishCancelled(this);
}

void FOpsJobPrivate::closeCancelled(FOpsJob* job, const IterationResult& result)
{
    state = FOpsJob::StateCancelled;
    // A file cut short is asked about; either answer ends the job.
    if (result.caseId != 0 && result.caseType == IterationResult::CaseTypeFatal) {
        job->iterationFinished(result.caseId, result.caseType, result.message);
        return;
    }
    nextFormat = Qt::PlainText;
    closePair(job, result.caseId == 0);
    // One item after another in a loop: each that has ended already would
    // otherwise call the next one's end, thousands deep.
    if (closingCancelled) {
        cancelGoesOn = true;
        return;
    }
    closingCancelled = true;
    do {
        cancelGoesOn = false;
        finishCancelled(job);
    } while (cancelGoesOn);
    closingCancelled = false;
}

void FOpsJobPrivate::finishCancelled(FOpsJob* job)
{
    state = FOpsJob::StateCancelled;
    const bool finishing = waiting == Waiting::FinishReply;
    waiting = Waiting::Nothing;
    emitCancelled(job);
    if (finishing) {
        job->afterFinish();
        endJob(job);
    }
    else
        job->doNextIteration();
}

void FOpsJob::reply(const QVariant& mode)
{
    if (d->waiting == Waiting::Nothing)
        return;
    if (d->waiting == Waiting::FinishReply) {
        d->waiting = Waiting::Nothing;
        afterFinish();
        d->endJob(this);
        return;
    }
    d->waiting = Waiting::Nothing;
    int yes = d->yesMask;
    int skip = d->skipMask;
    switch (mode.toInt()) {
    case IterationResult::ReplyYes:
        yes |= d->lastCaseId;
        break;
    case IterationResult::ReplyYesAll:
        d->yesMask |= d->lastCaseId;
        yes = d->yesMask;
        break;
    case IterationResult::ReplySkip:
        skip |= d->lastCaseId;
        break;
    case IterationResult::ReplySkipAll:
        d->skipMask |= d->lastCaseId;
        skip = d->skipMask;
        break;
    default:
        break;
    }
    d->lastCaseId = -1;
    d->messageFormat = Qt::PlainText;
    d->folderMadeAhead = false;
    if (d->lastCaseType == IterationResult::CaseTypeError) {
        doNextIteration();
        return;
    }
    if (!(yes & IterationResult::CaseIncompleteFile))
        d->keepIncompleteFile();
    d->pairOpen = true;
    processPair(d->currentPair, yes, skip);
}

void FOpsJob::beforeIteration()
{
}

void FOpsJob::pairFinished(const PathAnalyzerPair&, bool)
{
}

void FOpsJob::afterFinish()
{
}

FOpsThread* FOpsJob::batchWorker(const PathAnalyzerPair&, int, int)
{
    return nullptr;
}

void FOpsJob::batchPairStarted(const PathAnalyzerPair&, int, int)
{
}

void FOpsJob::pairsReady()
{
    // Nothing starts while an answer is awaited: it may change what runs.
    if (d->state == StateRunning && !d->initThread && d->waiting == Waiting::Nothing)
        d->fillBatch(this);
}

void FOpsJob::doNextIteration()
{
    d->keepIncompleteFile();
    if (d->isCancelled)
        d->closePair(this, false);
    else
        beforeIteration();

    if (d->analyzer.error() != 0) {
        Q_EMIT fatal(d->analyzer.errorText());
        d->endJob(this);
        return;
    }
    // Items of a run that have run, or run now, have their turn even in a
    // cancelled job.
    if (!d->ahead.isEmpty() || (d->hasPairs() && !d->isCancelled)) {
        if (d->isSuspended && !d->isCancelled) {
            d->parked = true;
            return;
        }
        if (!d->ahead.isEmpty()) {
            d->startBatched(this);
            return;
        }
        PathAnalyzerPair pair;
        if (d->takeNextPair(&pair)) {
            d->currentPair = pair;
            d->folderMadeAhead = false;
            if (pair.listingError() != 0) {
                // Never handed to the job: it only says what was left out.
                d->pairOpen = false;
                Q_EMIT requestIterationFinish(
                    IterationResult::CaseError, IterationResult::CaseTypeError,
                    tr("Can't read folder '%1'.\n%2")
                        .arg(pair.sourcePath(), QString::fromLocal8Bit(::strerror(pair.listingError()))));
                return;
            }
            d->pairOpen = true;
            processPair(d->currentPair, d->yesMask, d->skipMask);
            return;
        }
    }
    if (!d->finishJob(this)) {
        // The job ends once the user has seen why a folder stayed.
        d->waiting = Waiting::FinishReply;
        d->messageFormat = Qt::PlainText;
        Q_EMIT error(d->finishError);
        return;
    }
    if (!d->hasPairs())
        Q_EMIT updateValue(qulonglong(d->total()));
    d->endJob(this);
}

void FOpsJob::iterationFinished(int caseId, int caseType, const QString& message)
{
    if (d->state == StateFinished || d->waiting != Waiting::Nothing)
        return;
    const Qt::TextFormat format = d->nextFormat;
    d->nextFormat = Qt::PlainText;
    if (caseId == 0) {
        d->closePair(this, true);
        doNextIteration();
        return;
    }
    d->lastCaseId = caseId;
    d->lastCaseType = caseType;
    if (caseId & (d->yesMask | d->skipMask)) {
        d->closePair(this, false);
        doNextIteration();
        return;
    }
    switch (caseType) {
    case IterationResult::CaseTypeError:
        d->closePair(this, false);
        d->waiting = Waiting::Reply;
        d->messageFormat = format;
        Q_EMIT error(message);
        return;
    case IterationResult::CaseTypeWait:
        d->waiting = Waiting::Reply;
        return;
    case IterationResult::CaseTypeQuestion:
        d->waiting = Waiting::Reply;
        d->messageFormat = format;
        Q_EMIT question(message);
        return;
    case IterationResult::CaseTypeFatal:
        d->waiting = Waiting::Reply;
        d->messageFormat = format;
        Q_EMIT fatal2(message);
        return;
    default:
        d->closePair(this, false);
        doNextIteration();
        return;
    }
}

void FOpsJob::startThread(FOpsThread* worker)
{
    if (d->worker && d->worker != worker) {
        d->worker->disconnect(this);
        delete d->worker;
    }
    d->shareFolders(worker);
    // Owned by the job, or by the runner when the job goes first.
    d->watch(this, worker);
    d->worker = worker;
    d->workerCounted = 0;
    if (d->isSuspended)
        worker->suspend();
    if (!d->runner)
        d->runner = d->makeRunner(this);
    d->itemRunning = true;
    d->runner->resume();
    d->runner->post(worker);
    d->fillBatch(this);
    // Its end comes in a later turn, never within processPair.
    d->runner->notifyWhenEnded();
}

void FOpsJob::listBelow(const PathAnalyzerPair& pair)
{
    if (!d->analyzer.isUnlisted(pair))
        return;
    while (!d->returned.isEmpty())
        d->analyzer.prepend(d->returned.takeLast());
    d->analyzer.listBelow(pair);
}

void FOpsJob::processed(qulonglong size)
{
    d->processedSize += size;
    Q_EMIT updateValue(d->processedSize);
}

void FOpsJob::threadFinished()
{
    FOpsThread* worker = d->worker;
    if (!worker || d->itemRunning)
        return;
    // Every byte of the item is counted before its end.
    d->countProcessed(this);
    d->worker = nullptr;
    IterationResult result;
    if (worker->result())
        result = *worker->result();
    if (d->folderMadeAhead) {
        d->folderSource = static_cast<MakeFolderThread*>(worker)->sourceStat();
        d->folderAcl = static_cast<MakeFolderThread*>(worker)->sourceAcl();
    }
    d->pairSkipped = worker->skipped();
    delete worker;
    if (result.caseId != 0 && d->runner) {
        // The runner stopped after this item: what it has not started
        // goes through the answer first.
        d->takeBack(this);
        d->runner->resume();
    }

    if (result.caseId == IterationResult::CaseIncompleteFile && !result.partialPath.isEmpty()) {
        d->partialPath = result.partialPath;
        d->partialTarget = result.targetPath;
        d->partialFolder = result.folder;
    }
    d->nextFormat = result.richText ? Qt::RichText : Qt::PlainText;
    if (result.caseId == 0 && !d->isCancelled) {
        if (d->closingRun) {
            d->runGoesOn = true;
            return;
        }
        // Straight on to the next item while the turn is short; then the
        // rest in a later turn, so that the window stays responsive.
        QElapsedTimer turn;
        turn.start();
        d->closingRun = true;
        do {
            d->runGoesOn = false;
            iterationFinished(0, 0, QString());
        } while (d->runGoesOn && !turn.hasExpired(closingTurn));
        d->closingRun = false;
        if (!d->runGoesOn)
            return;
        d->runGoesOn = false;
    }
    if (d->isCancelled) {
        d->closeCancelled(this, result);
        return;
    }
    Q_EMIT requestIterationFinish(result.caseId, result.caseType, result.message);
}

QString FOpsJob::incompleteName(const QString& name, int number)
{
    const auto named = [number](const QString& text) {
        return number <= 1 ? tr("%1 (incomplete)").arg(text) : tr("%1 (incomplete %2)").arg(text).arg(number);
    };
    // The note stays whole; a name too long for it is shortened.
    QString base = name;
    while (!base.isEmpty() && QFile::encodeName(named(base)).size() > NAME_MAX)
        base.chop(1);
    return named(base);
}

void FOpsJob::recordTargetFolders(const Entry& destination)
{
    d->targets = std::make_shared<TargetFolders>(destination.archiveMountPointOrLocalPath());
}

TargetFolders* FOpsJob::targetFolders() const
{
    return d->targets.get();
}

bool FOpsJob::discardIncompleteFile()
{
    if (d->partialPath.isEmpty())
        return false;
    const bool removed = LongPath::unlink(QFile::encodeName(d->partialPath)) == 0;
    d->partialPath.clear();
    d->partialTarget.clear();
    d->partialFolder.reset();
    return removed;
}

void FOpsJob::setSources(const EntryList& sources)
{
    d->sourcePaths.clear();
    d->sourcePaths.reserve(sources.size());
    for (const Entry& source : sources)
        d->sourcePaths.insert(source.path());
    d->noteTrashPaths(sources);
}

void FOpsJobPrivate::noteTrashPaths(const EntryList& entries)
{
    const QString files = StandardPaths::trashDirPath();
    if (files.isEmpty())
        return;
    const QString prefix = files + QLatin1Char('/');
    for (const Entry& entry : entries) {
        const QString local = entry.localPath();
        if (local == files) {
            trashTouched = true;
        } else if (local.startsWith(prefix)) {
            trashTouched = true;
            const int slash = local.indexOf(QLatin1Char('/'), prefix.size());
            trashItems.insert(slash < 0 ? local : local.left(slash));
        }
    }
}

void FOpsJob::setTrashTouched()
{
    d->trashTouched = true;
}

bool FOpsJob::touchesTrash() const
{
    return d->trashTouched;
}

QStringList FOpsJob::trashItemsTouched() const
{
    return QStringList(d->trashItems.cbegin(), d->trashItems.cend());
}

bool FOpsJob::isSource(const Entry& entry) const
{
    return d->sourcePaths.contains(entry.path());
}

void FOpsJob::addResult(const PathAnalyzerPair& pair)
{
    if (!d->pairSkipped && isSource(pair.source()))
        d->resultEntries.append(VFS::ptr()->entry(pair.destinationPath()));
}

void FOpsJob::appendResultEntry(const Entry& entry)
{
    d->resultEntries.append(entry);
}

void FOpsJob::markForRemoval(const Entry& entry)
{
    // Marked at its pair's end: removed in the folder that pair's item was
    // taken from, reached the same way. Anything else in the folder it is
    // in, taken as given.
    if (d->currentPair.sourcePath() == entry.path())
        d->foldersToRemove.append(d->currentPair);
    else
        d->foldersToRemove.append(
            PathAnalyzerPair(VFS::parentDirPath(entry.localPath()), entry, Entry(), PathAnalyzerPair::MoveMode));
}

void FOpsJob::clearRemovals()
{
    d->foldersToRemove.clear();
}

bool FOpsJob::pairSkipped() const
{
    return d->pairSkipped;
}

bool FOpsJob::targetFolderMerged() const
{
    return d->targetMerged;
}

void FOpsJob::noteTargetMerged(bool merged)
{
    d->targetMerged = merged;
}

ItemAcl* FOpsJob::folderAcl()
{
    return &d->folderAcl;
}

void FOpsJob::addSkippedFolder(const Entry& entry)
{
    d->skippedFolders.append(entry);
}

void FOpsJob::madeForMove(const QString& path)
{
    std::lock_guard<std::mutex> lock(d->madeFolders->mutex);
    d->madeFolders->paths.append(path);
}

void FOpsJob::addFolderMode(const QString& path, int mode, qint64 atime, qint64 mtime, const ItemAcl* acl)
{
    d->folderModes.append({path, mode, atime, mtime, acl ? *acl : ItemAcl()});
}

void FOpsJob::setKeptFoldersReported(bool reported)
{
    d->keptFoldersReported = reported;
}

void FOpsJob::setIncompleteFilesKept(bool kept)
{
    d->incompleteFilesKept = kept;
}

void FOpsJob::setItemsDuringAnalysis(bool items)
{
    d->itemsDuringAnalysis = items;
}

void FOpsJob::setItemsPrepared(bool prepared)
{
    d->itemsPrepared = prepared;
}

bool FOpsJobPrivate::finishJob(FOpsJob* job)
{
    // Deeper paths sort before their parents.
    std::sort(foldersToRemove.begin(), foldersToRemove.end(),
              [](const PathAnalyzerPair& a, const PathAnalyzerPair& b) { return a.sourcePath() > b.sourcePath(); });
    while (!foldersToRemove.isEmpty()) {
        const PathAnalyzerPair pair = foldersToRemove.takeFirst();
        const Entry entry = pair.source();
        Q_EMIT job->updateLabelText(FOpsJob::tr("Remove dir: %1...").arg(entry.path()));
        const QString local = entry.localPath();
        if (local.isEmpty())
            continue;
        const auto failed = [this, &local] {
            finishError = QStringLiteral("%1: '%2'").arg(FOpsJob::tr("Can't remove"), local);
            return false;
        };
        // Removed in the folder it was listed in, reached without a link
        // below the job's base (however deep): a folder whose way leads
        // elsewhere now, or that is gone, has nothing of the job's to
        // remove.
        const int parent = OpenFolders::openSourceFolder(pair, local);
        if (parent < 0) {
            if (errno == ENOENT || OpenFolders::refused(errno))
                continue;
            return failed();
        }
        const QByteArray name = QFile::encodeName(local.mid(local.lastIndexOf(QLatin1Char('/')) + 1));
        struct stat st;
        // Only an empty folder goes, never anything behind a link: a link
        // or a file that took the folder's place stays, and so does a
        // folder that kept an item.
        if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
            ::close(parent);
            continue;
        }
        const int removed = ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
        const int error = errno;
        ::close(parent);
        if (removed != 0) {
            const bool kept = error == ENOTEMPTY || error == EEXIST;
            if (kept && !keptFoldersReported)
                continue;
            return failed();
        }
        if (Trash::ptr()->hasEntries(EntryList() << entry)) {
            Trash::ptr()->unregisterFile(local);
            Trash::ptr()->unregisterDirSize(local);
        }
    }
    // The first folder that could not get its ACLs; the others still get
    // theirs.
    QString aclFailure;
    while (!folderModes.isEmpty()) {
        const FolderMode record = folderModes.takeFirst();
        // A recorded target folder only while it is the one the job made or
        // merged into, reached without a link: one that changed meanwhile
        // keeps the mode it has.
        const int fd = targets ? targets->open(record.path)
                               : LongPath::open(QFile::encodeName(record.path),
                                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A folder made or merged into in a setgid folder keeps the bit,
        // which gives what goes into it later the folder's group.
        struct stat st;
        const mode_t inherited = ::fstat(fd, &st) == 0 ? st.st_mode & S_ISGID : 0;
        (void)::fchmod(fd, (mode_t(record.mode) & 07777) | inherited);
        const int aclError = record.acl.giveTo(fd);
        if (aclError != 0 && aclFailure.isEmpty())
            aclFailure = QStringLiteral("%1 '%2':\n%3")
                             .arg(FOpsJob::tr("Can't set the permissions of"), record.path,
                                  QString::fromLocal8Bit(::strerror(aclError)));
        if (record.atime >= 0 && record.mtime >= 0) {
            // Both: some drivers of FAT and exFAT store the time of the
            // call when the access time is left out.
            const struct timespec times[2] = {{time_t(record.atime / 1000000000), long(record.atime % 1000000000)},
                                              {time_t(record.mtime / 1000000000), long(record.mtime % 1000000000)}};
            (void)::futimens(fd, times);
        }
        ::close(fd);
    }
    if (!aclFailure.isEmpty()) {
        finishError = aclFailure;
        return false;
    }
    job->afterFinish();
    return true;
}

} // namespace Marlin

#pragma once

#include "iterationresult.h"

#include <QObject>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace Marlin {

// Base of the workers that handle one item of a job. The job runs them one
// after another on its item thread (work()); start() runs one on a thread
// of its own. The job reads result() only after the item has ended. Not a
// QThread: a job makes one per item, thousands of them on its thread, and
// only the objects a QThread needs would cost more than many an item.
class FOpsThread : public QObject
{
    Q_OBJECT
public:
    FOpsThread(int yesMask, int skipMask, QObject* parent = nullptr);
    ~FOpsThread() override;

    // Runs the item on a thread of its own; wait() for its end, true once
    // it has ended (at once when it never started).
    void start();
    bool wait(unsigned long ms = ULONG_MAX);

    // From the controlling thread: the item blocks at its next
    // checkSuspend() until release(). A second suspend() does nothing.
    void suspend();
    void release();
    // Called by the item between its steps: returns at once while it runs,
    // blocks while it is suspended. Always returns true.
    bool checkSuspend();

    int yesMask() const { return m_yesMask; }
    int skipMask() const { return m_skipMask; }

    // Null when the item succeeded.
    const IterationResult* result() const { return m_result.get(); }
    // Without a result: the item was left as it was by the user's Skip
    // (its target there, or the file too large), so nothing of it went.
    bool skipped() const { return m_skipped; }
    // Any thread: the bytes of every processed() so far.
    qulonglong processedTotal() const { return m_processedTotal.load(std::memory_order_acquire); }

    // Runs the item on the calling thread; the job runs its items one
    // after another on one thread of its own, which allows the last steps
    // to wait (mayDefer).
    void work(bool mayDefer = false)
    {
        m_mayDefer = mayDefer;
        run();
    }

    // An item may leave its last steps waiting: the data sync and final
    // name of a small copy, and for a move then deleting its source. A run of them is
    // finished together: one sync of their file system, placeDeferred() for
    // each, one more sync for the names, completeDeferred() for each placed
    // one. dropDeferred() instead removes what the item wrote; its source
    // stays. The folder is one on the file system that needs the sync,
    // empty when nothing waits.
    virtual QString deferredFolder() const { return QString(); }
    virtual qulonglong deferredSize() const { return 0; }
    // False with the result set. Unless the file system was synced since
    // the item, it syncs its own data.
    virtual bool placeDeferred(bool /*synced*/) { return true; }
    virtual void completeDeferred() {}
    // Instead of completeDeferred(): the new name could not be kept
    // (error), so the source stays, and the item says so.
    virtual void keepSource(int /*error*/) {}
    // Whether the new name must be kept before completeDeferred(): not
    // when what it deletes does not outlive the system anyway (tmpfs).
    virtual bool deferredNameFirst() const { return true; }
    virtual void dropDeferred() {}

    // Work that a second thread may do for the item ahead of its turn,
    // where nobody can see it: work() then only finishes it, and the
    // item's destruction drops it when the item never gets its turn. It
    // sets no result; whatever keeps it from being done leaves the whole
    // item to work(). Called at most once, never beside work().
    virtual bool prepare() { return false; }
    // Whether items after this one may be prepared before it has run: not
    // when they may need what it makes.
    virtual bool mayPrepareBehind() const { return false; }
    // Who has the item, for the item runner: nobody yet, a thread preparing
    // it, or the item's own turn (also once prepared).
    enum class Claim { Free, Preparing, Taken };
    Claim claim() const { return m_claim; }
    void setClaim(Claim claim) { m_claim = claim; }

    // Called by the job's thread; the worker ends at its next block.
    void requestStop() { m_stopRequested.store(true, std::memory_order_release); }
    bool stopRequested() const { return m_stopRequested.load(std::memory_order_acquire); }

Q_SIGNALS:
    // Bytes that reached the target since the last emission.
    void processed(qulonglong size);

protected:
    virtual void run() = 0;

    // Keeps the first result; later ones are dropped.
    void setResult(const IterationResult& result);
    void setSkipped() { m_skipped = true; }
    // Counts bytes that reached the target, then tells processed() about
    // them: the job reads the count, so the signal has no receiver of its
    // own to call per item.
    void addProcessed(qulonglong size)
    {
        m_processedTotal.fetch_add(size, std::memory_order_acq_rel);
        Q_EMIT processed(size);
    }

    bool mayDefer() const { return m_mayDefer; }

private:
    const int m_yesMask;
    const int m_skipMask;
    bool m_mayDefer = false;
    // Read, as the result, only once the item has ended.
    bool m_skipped = false;
    // Under the item runner's lock.
    Claim m_claim = Claim::Free;
    std::unique_ptr<IterationResult> m_result;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<qulonglong> m_processedTotal{0};
    std::mutex m_suspendMutex;
    std::condition_variable m_suspendChanged;
    bool m_suspended = false;
    // The thread of start(), and whether the item has ended there.
    std::thread m_thread;
    bool m_ended = false;
};

} // namespace Marlin

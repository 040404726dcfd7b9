#pragma once

#include "iterationresult.h"
#include "thread.h"

#include <atomic>
#include <memory>

namespace Marlin {

// Base of the workers that handle one item of a job on their own thread.
// The job reads result() only after the thread has ended.
class FOpsThread : public Thread
{
    Q_OBJECT
public:
    FOpsThread(int yesMask, int skipMask, QObject* parent = nullptr);
    ~FOpsThread() override;

    int yesMask() const { return m_yesMask; }
    int skipMask() const { return m_skipMask; }

    // Null when the item succeeded.
    const IterationResult* result() const { return m_result.get(); }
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
    // Keeps the first result; later ones are dropped.
    void setResult(const IterationResult& result);

    bool mayDefer() const { return m_mayDefer; }

private:
    const int m_yesMask;
    const int m_skipMask;
    bool m_mayDefer = false;
    // Under the item runner's lock.
    Claim m_claim = Claim::Free;
    std::unique_ptr<IterationResult> m_result;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<qulonglong> m_processedTotal{0};
};

} // namespace Marlin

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
    // after another on one thread of its own.
    void work() { run(); }

    // Called by the job's thread; the worker ends at its next block.
    void requestStop() { m_stopRequested.store(true, std::memory_order_release); }
    bool stopRequested() const { return m_stopRequested.load(std::memory_order_acquire); }

Q_SIGNALS:
    // Bytes that reached the target since the last emission.
    void processed(qulonglong size);

protected:
    // Keeps the first result; later ones are dropped.
    void setResult(const IterationResult& result);

private:
    const int m_yesMask;
    const int m_skipMask;
    std::unique_ptr<IterationResult> m_result;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<qulonglong> m_processedTotal{0};
};

} // namespace Marlin

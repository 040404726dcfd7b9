/*
 * Runs an item on a thread of its own and lets another thread suspend, resume and await it.
 * Suspension and the item's end share one mutex and condition variable, each waiter testing its
 * own flag. A started thread stays joinable until wait() joins it.
 */
#include "fopsthread.h"

#include <chrono>

namespace Marlin {

FOpsThread::FOpsThread(int yesMask, int skipMask, QObject* parent)
    : QObject(parent)
    , m_yesMask(yesMask)
    , m_skipMask(skipMask)
{
}

FOpsThread::~FOpsThread()
{
    // A stop request reaches a worker that is still copying; it must not
    // outlive its object.
    requestStop();
    // After the stop request: a suspended worker sleeps in checkSuspend(), and wait() would block
    // forever.
    release();
    wait();
}

void FOpsThread::start()
{
    // Also true for an ended item not yet joined; assigning over a joinable std::thread would
    // terminate the process.
    if (m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_suspendMutex);
        m_ended = false;
    }
    m_thread = std::thread([this] {
        run();
        {
            std::lock_guard<std::mutex> lock(m_suspendMutex);
            // Set under the lock, so that a timed wait() cannot miss the wake-up between its test
            // and its sleep.
            m_ended = true;
        }
        m_suspendChanged.notify_all();
    });
}

bool FOpsThread::wait(unsigned long ms)
{
    if (!m_thread.joinable())
        return true;
    if (ms != ULONG_MAX) {
        std::unique_lock<std::mutex> lock(m_suspendMutex);
        // On a timeout the thread stays joinable, so wait() can be called again.
        if (!m_suspendChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_ended; }))
            return false;
    }
    m_thread.join();
    return true;
}

void FOpsThread::suspend()
{
    std::lock_guard<std::mutex> lock(m_suspendMutex);
    m_suspended = true;
}

void FOpsThread::release()
{
    {
        std::lock_guard<std::mutex> lock(m_suspendMutex);
        if (!m_suspended)
            return;
        m_suspended = false;
    }
    m_suspendChanged.notify_all();
}

bool FOpsThread::checkSuspend()
{
    std::unique_lock<std::mutex> lock(m_suspendMutex);
    m_suspendChanged.wait(lock, [this] { return !m_suspended; });
    return true;
}

void FOpsThread::setResult(const IterationResult& result)
{
    if (!m_result)
        m_result.reset(new IterationResult(result));
}

} // namespace Marlin

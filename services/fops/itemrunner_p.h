#pragma once

#include <QList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Marlin {

class FOpsThread;

// The one thread on which a job's items run, one after another, so that an
// item costs a hand-over instead of a thread of its own. Items posted
// while one runs wait in order; the runner holds (starts none of them)
// after an item that left a result, until resume(). The receiver collects
// ended items with takeEnded(); when it waits for one, notifyWhenEnded()
// has done called on its thread, queued, once a run of items has ended or
// the runner has nothing left to start; the receiver also looks by itself
// now and then. While the runner is ahead no call is made at all.
// Items that left their last steps waiting (FOpsThread::deferredFolder)
// end together, in order with the items between them, once the receiver
// waits for the first of them, nothing is queued or a run is full: one
// sync of their file system serves them all. A run that is full while more
// items wait finishes on a thread of its own beside the next run, so that
// the disk's work and this thread's overlap; its items still end before
// any after them.
class ItemRunner : public QThread
{
public:
    ItemRunner(QObject* receiver, void (*done)(QObject*));
    ~ItemRunner() override;

    void post(FOpsThread* item) { post(QList<FOpsThread*>{item}); }
    // In one hand-over: the thread is woken once.
    void post(const QList<FOpsThread*>& items);
    void resume();
    // The items that have ended since the last call, in order.
    QList<FOpsThread*> takeEnded();
    void notifyWhenEnded();
    // The items that have not started, in order; they never will.
    QList<FOpsThread*> takeQueued();
    // Any thread: how many items wait to start, as of a moment ago.
    int queuedCount() const { return m_queuedCount.load(std::memory_order_relaxed); }
    // low is called on the receiver's thread, queued, when that many items
    // are left to start, so that it tops the queue up before it runs out;
    // while a run of deferred items fills, nothing ends and the receiver
    // is not woken otherwise. Before post().
    void setLowWater(int count, void (*low)(QObject*))
    {
        m_lowWater = count;
        m_low = low;
    }
    // Items up to window places ahead of the one running are prepared
    // (FOpsThread::prepare) on threads beside this one (up to threads of
    // them, more than one once an item could be prepared), and on this
    // one while the next item is still being prepared there:
    // they share the work of a run of items that can be, and the items
    // still end in order, each finished in its turn. Before post().
    void setPrepareAhead(int window, int threads = 1)
    {
        m_prepareWindow = window;
        m_preparerCount = std::max(1, threads);
    }
    // Leaves the runner to itself: no waiting item starts. Returns the
    // items that run now or have run without having ended, which the
    // runner deletes with itself once they have ended; none when none are
    // there, and then the caller deletes the runner.
    QList<FOpsThread*> abandon();

protected:
    void run() override;

private:
    // Under the lock.
    void notify();
    // Under the lock: the first free item from place from on among the
    // first within, none behind an item that must run first.
    FOpsThread* nextToPrepare(int from, int within) const;
    // Under the lock, which it leaves while it prepares.
    void prepareOne(FOpsThread* item, std::unique_lock<std::mutex>& lock);
    // Under the lock: until none of items is being prepared.
    void awaitPrepared(const QList<FOpsThread*>& items, std::unique_lock<std::mutex>& lock);
    // A preparing thread's loop.
    void prepareAhead();
    // Without the lock: the waiting steps of m_waiting's deferred items.
    static void finishDeferred(const QList<FOpsThread*>& items);
    // Under the lock, which it leaves for the wait: the run finishing
    // beside ends now (ifDone: only when it is through), unless the runner
    // was abandoned. True when its items have ended.
    bool joinFinisher(std::unique_lock<std::mutex>& lock, bool ifDone = false);

    QObject* const m_receiver;
    void (*const m_done)(QObject*);
    void (*m_low)(QObject*) = nullptr;
    int m_lowWater = 0;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    QList<FOpsThread*> m_queue;
    // m_queue's size, read without the lock.
    std::atomic<int> m_queuedCount{0};
    QList<FOpsThread*> m_ended;
    // Have run, in order, and wait for the deferred steps among them.
    QList<FOpsThread*> m_waiting;
    // A full run finishing beside the next one, and its thread.
    QList<FOpsThread*> m_finishing;
    std::thread m_finisher;
    int m_prepareWindow = 0;
    int m_preparerCount = 1;
    std::vector<std::thread> m_preparers;
    // Preparing threads that wait for an item they may prepare.
    int m_preparersIdle = 0;
    std::atomic<bool> m_finisherDone{false};
    FOpsThread* m_running = nullptr;
    bool m_held = false;
    bool m_notify = false;
    bool m_quit = false;
    bool m_abandoned = false;
};

} // namespace Marlin

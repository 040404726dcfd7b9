#pragma once

#include <QList>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace Marlin {

class FOpsThread;

// The one thread on which a job's items run, one after another, so that an
// item costs a hand-over instead of a thread of its own. Items posted
// while one runs wait in order; the runner holds (starts none of them)
// after an item that left a result, until resume(). The receiver collects
// ended items with takeEnded(); when it waits for one, notifyWhenEnded()
// has done called on its thread, queued, once an item has ended. While the
// runner is ahead no call is made at all.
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
    // Leaves the runner to itself: no waiting item starts. Returns the
    // item that runs now, which the runner deletes with itself once it has
    // ended; null when none runs, and then the caller deletes the runner.
    FOpsThread* abandon();

protected:
    void run() override;

private:
    // Under the lock.
    void notify();

    QObject* const m_receiver;
    void (*const m_done)(QObject*);
    std::mutex m_mutex;
    std::condition_variable m_wake;
    QList<FOpsThread*> m_queue;
    QList<FOpsThread*> m_ended;
    FOpsThread* m_running = nullptr;
    bool m_held = false;
    bool m_notify = false;
    bool m_quit = false;
    bool m_abandoned = false;
};

} // namespace Marlin

#include "itemrunner_p.h"

#include "fopsthread.h"

#include <QMetaObject>

namespace Marlin {

ItemRunner::ItemRunner(QObject* receiver, void (*done)(QObject*))
    : m_receiver(receiver)
    , m_done(done)
{
}

ItemRunner::~ItemRunner()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    wait();
}

void ItemRunner::post(const QList<FOpsThread*>& items)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.append(items);
    }
    m_wake.notify_all();
    if (!isRunning())
        start(QThread::InheritPriority);
}

void ItemRunner::resume()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
    }
    m_wake.notify_all();
}

QList<FOpsThread*> ItemRunner::takeEnded()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<FOpsThread*> ended;
    ended.swap(m_ended);
    return ended;
}

void ItemRunner::notifyWhenEnded()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ended.isEmpty())
        m_notify = true;
    else
        notify();
}

void ItemRunner::notify()
{
    // Under the lock: abandon() comes before the receiver goes, and a call
    // posted before is dropped with it.
    m_notify = false;
    QObject* receiver = m_receiver;
    auto done = m_done;
    QMetaObject::invokeMethod(
        m_receiver, [receiver, done] { done(receiver); }, Qt::QueuedConnection);
}

QList<FOpsThread*> ItemRunner::takeQueued()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<FOpsThread*> queued;
    queued.swap(m_queue);
    return queued;
}

FOpsThread* ItemRunner::abandon()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.clear();
    m_quit = true;
    m_wake.notify_all();
    if (!m_running)
        return nullptr;
    // The item ends after this, under the same lock.
    m_abandoned = true;
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    return m_running;
}

void ItemRunner::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || (!m_held && !m_queue.isEmpty()); });
        if (m_quit)
            return;
        FOpsThread* item = m_queue.takeFirst();
        m_running = item;
        lock.unlock();
        item->work();
        lock.lock();
        m_running = nullptr;
        if (m_abandoned) {
            delete item;
            return;
        }
        // The job looks at a result before anything after it may run.
        if (item->result())
            m_held = true;
        // The receiver's thread is woken only when it waits.
        m_ended.append(item);
        if (m_notify)
            notify();
    }
}

} // namespace Marlin

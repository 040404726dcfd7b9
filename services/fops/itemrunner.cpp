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

void ItemRunner::post(FOpsThread* item)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_item = item;
    }
    m_wake.notify_all();
    if (!isRunning())
        start(QThread::InheritPriority);
}

void ItemRunner::abandon()
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_abandoned = true;
        m_quit = true;
    }
    m_wake.notify_all();
    // Never started, or ended before the connection.
    if (!isRunning())
        deleteLater();
}

void ItemRunner::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_item || m_quit; });
        if (!m_item)
            return;
        FOpsThread* item = m_item;
        lock.unlock();
        item->work();
        lock.lock();
        m_item = nullptr;
        if (m_abandoned) {
            delete item;
            return;
        }
        // Under the lock: abandon() comes before the receiver goes, and a
        // call posted before is dropped with the receiver.
        QObject* receiver = m_receiver;
        auto done = m_done;
        QMetaObject::invokeMethod(
            m_receiver, [receiver, done] { done(receiver); }, Qt::QueuedConnection);
    }
}

} // namespace Marlin

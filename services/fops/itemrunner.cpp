#include "itemrunner_p.h"

#include "fopsthread.h"
#include "longpath_p.h"
#include "nativepath_p.h"
#include "openfolders_p.h"

#include <QFile>
#include <QMetaObject>
#include <QSet>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        m_queuedCount.store(m_queue.size(), std::memory_order_relaxed);
        // One to begin with; the others once an item could be prepared.
        if (m_prepareWindow > 0 && m_preparers.empty() && !m_quit)
            m_preparers.emplace_back([this] { prepareAhead(); });
    }
    m_wake.notify_all();
    if (!isRunning())
        start(QThread::InheritPriority);
}

FOpsThread* ItemRunner::nextToPrepare(int from, int within) const
{
    const int end = std::min(int(m_queue.size()), within);
    for (int i = 0; i < end; ++i) {
        FOpsThread* item = m_queue.at(i);
        if (i >= from && item->claim() == FOpsThread::Claim::Free)
            return item;
        if (!item->mayPrepareBehind())
            break;
    }
    return nullptr;
}

void ItemRunner::prepareOne(FOpsThread* item, std::unique_lock<std::mutex>& lock)
{
    item->setClaim(FOpsThread::Claim::Preparing);
    lock.unlock();
    const bool prepared = item->prepare();
    lock.lock();
    // Items that cannot be prepared (their target needs the usual way)
    // keep one thread trying, not more. The list is complete once m_quit
    // is set.
    if (prepared && int(m_preparers.size()) < m_preparerCount && !m_quit)
        m_preparers.emplace_back([this] { prepareAhead(); });
    // Its turn finishes it.
    item->setClaim(FOpsThread::Claim::Taken);
    m_wake.notify_all();
}

void ItemRunner::awaitPrepared(const QList<FOpsThread*>& items, std::unique_lock<std::mutex>& lock)
{
    m_wake.wait(lock, [&] {
        return std::none_of(items.cbegin(), items.cend(),
                            [](const FOpsThread* item) { return item->claim() == FOpsThread::Claim::Preparing; });
    });
}

void ItemRunner::prepareAhead()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        FOpsThread* item = nullptr;
        const auto ready = [&] { return m_quit || (!m_held && (item = nextToPrepare(0, m_prepareWindow)) != nullptr); };
        // Its open folders last while it has work, as the item thread's.
        if (!ready()) {
            OpenFolders::clear();
            ++m_preparersIdle;
            m_wake.wait(lock, ready);
            --m_preparersIdle;
        }
        if (m_quit)
            break;
        prepareOne(item, lock);
    }
    lock.unlock();
    OpenFolders::clear();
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
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_ended.isEmpty()) {
            notify();
            return;
        }
        m_notify = true;
    }
    // Deferred items end now.
    m_wake.notify_all();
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
    std::unique_lock<std::mutex> lock(m_mutex);
    QList<FOpsThread*> queued;
    queued.swap(m_queue);
    m_queuedCount.store(0, std::memory_order_relaxed);
    // The caller may delete them once nothing prepares them.
    awaitPrepared(queued, lock);
    return queued;
}

QList<FOpsThread*> ItemRunner::abandon()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    awaitPrepared(m_queue, lock);
    m_queue.clear();
    m_queuedCount.store(0, std::memory_order_relaxed);
    m_quit = true;
    m_wake.notify_all();
    QList<FOpsThread*> kept = m_finishing + m_waiting;
    if (m_running)
        kept.append(m_running);
    if (kept.isEmpty())
        return kept;
    // They end after this, under the same lock.
    m_abandoned = true;
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    return kept;
}

void ItemRunner::finishDeferred(const QList<FOpsThread*>& items)
{
    QList<FOpsThread*> deferred;
    for (FOpsThread* item : items) {
        if (!item->deferredFolder().isEmpty())
            deferred.append(item);
    }
    // One descriptor per file system for its syncs; a single item syncs
    // its own file.
    std::vector<int> systems;
    if (deferred.size() > 1) {
        std::vector<dev_t> devices;
        // The items of a run mostly share a few folders: each is opened once.
        QSet<QString> folders;
        for (FOpsThread* item : qAsConst(deferred)) {
            const QString folder = item->deferredFolder();
            if (folders.contains(folder))
                continue;
            folders.insert(folder);
            const int fd = LongPath::open(nativePath(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat st;
            if (fd < 0)
                continue;
            if (::fstat(fd, &st) != 0 || std::find(devices.begin(), devices.end(), st.st_dev) != devices.end()) {
                ::close(fd);
                continue;
            }
            devices.push_back(st.st_dev);
            systems.push_back(fd);
        }
    }
    // The data of all first, so that each item's own wait below finds
    // little or nothing left and tells which failed; when a sync fails,
    // each item syncs its own file instead.
    bool synced = !systems.empty();
    for (const int fd : systems)
        synced = ::syncfs(fd) == 0 && synced;
    QList<FOpsThread*> placed;
    // The folders of the items whose names must be kept, where no file
    // system is synced whole (a lone item).
    QSet<QString> nameFolders;
    for (FOpsThread* item : qAsConst(deferred)) {
        const QString folder = item->deferredFolder();
        if (item->placeDeferred(synced)) {
            placed.append(item);
            if (systems.empty() && item->deferredNameFirst())
                nameFolders.insert(folder);
        }
    }
    // The new names are kept before any source goes that would survive
    // a crash; when they may not be, no source goes.
    const bool names = std::any_of(placed.cbegin(), placed.cend(),
                                   [](const FOpsThread* item) { return item->deferredNameFirst(); });
    int namesError = 0;
    for (const int fd : systems) {
        if (names && namesError == 0 && ::syncfs(fd) != 0)
            namesError = errno;
        ::close(fd);
    }
    for (const QString& folder : qAsConst(nameFolders)) {
        const int fd = LongPath::open(nativePath(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (namesError == 0 && (fd < 0 || (::fsync(fd) != 0 && errno != EINVAL)))
            namesError = errno;
        if (fd >= 0)
            ::close(fd);
    }
    for (FOpsThread* item : qAsConst(placed)) {
        if (namesError != 0 && item->deferredNameFirst())
            item->keepSource(namesError);
        else
            item->completeDeferred();
    }
}

bool ItemRunner::joinFinisher(std::unique_lock<std::mutex>& lock, bool ifDone)
{
    if (!m_finisher.joinable() || (ifDone && !m_finisherDone.load(std::memory_order_acquire)))
        return false;
    lock.unlock();
    m_finisher.join();
    lock.lock();
    // An abandoned runner deletes them at its end.
    if (m_abandoned)
        return false;
    for (FOpsThread* item : qAsConst(m_finishing)) {
        if (item->result())
            m_held = true;
        m_ended.append(item);
    }
    m_finishing.clear();
    return true;
}

void ItemRunner::run()
{
    // Ended items the receiver is woken for while more run.
    constexpr int endedRun = 32;
    // A run of deferred items ends at this many, or this many bytes.
    constexpr int deferredItems = 1024;
    constexpr qulonglong deferredBytes = 64ULL << 20;
    std::unique_lock<std::mutex> lock(m_mutex);
    int deferred = 0;
    qulonglong bytes = 0;
    for (;;) {
        // Deferred items wait for more while the receiver is busy with
        // what ended before them and more may come.
        const auto ready = [this] {
            return m_quit || (!m_held && !m_queue.isEmpty())
                || ((!m_waiting.isEmpty() || !m_finishing.isEmpty()) && m_notify);
        };
        // The items' open folders last one run: while this thread waits,
        // the job may change what their paths lead to.
        if (!ready())
            OpenFolders::clear();
        m_wake.wait(lock, ready);
        if (m_quit)
            break;
        if (m_queue.isEmpty() || m_held) {
            // The receiver waits for a deferred item.
        } else if (FOpsThread* head = m_queue.first(); head->claim() == FOpsThread::Claim::Preparing) {
            // Being prepared beside: one behind it is prepared here
            // meanwhile, or its end is awaited.
            if (FOpsThread* other = nextToPrepare(1, m_prepareWindow))
                prepareOne(other, lock);
            else
                m_wake.wait(lock, [&] {
                    return m_quit || m_queue.isEmpty() || m_queue.first() != head
                        || head->claim() != FOpsThread::Claim::Preparing;
                });
            continue;
        } else {
            FOpsThread* item = m_queue.takeFirst();
            item->setClaim(FOpsThread::Claim::Taken);
            m_queuedCount.store(m_queue.size(), std::memory_order_relaxed);
            m_running = item;
            lock.unlock();
            item->work(true);
            lock.lock();
            m_running = nullptr;
            // The preparing threads, idle since the window was full or held
            // by an item that had to run first, go on once half of the
            // window can be prepared again or that item has run: woken per
            // item, they would cost more than they save.
            if (m_preparersIdle > 0 && !m_held && nextToPrepare(0, std::max(1, m_prepareWindow / 2)))
                m_wake.notify_all();
            if (m_abandoned) {
                m_waiting.append(item);
                break;
            }
            m_waiting.append(item);
            // A run that finished beside ends as soon as it is seen.
            if (joinFinisher(lock, true) && m_notify)
                notify();
            if (!item->deferredFolder().isEmpty()) {
                ++deferred;
                bytes += item->deferredSize();
            }
            if (m_low && m_queue.size() == m_lowWater) {
                QObject* receiver = m_receiver;
                auto low = m_low;
                QMetaObject::invokeMethod(
                    m_receiver, [receiver, low] { low(receiver); }, Qt::QueuedConnection);
            }
            // More of the run may come before the receiver needs its first.
            const bool full = deferred >= deferredItems || bytes >= deferredBytes;
            if (deferred > 0 && !item->result() && !full && (!m_queue.isEmpty() || !m_notify))
                continue;
            // A full run with more to do finishes beside the next one:
            // its syncs wait for the disk while this thread goes on.
            if (deferred > 0 && !item->result() && !m_queue.isEmpty()) {
                joinFinisher(lock);
                if (m_abandoned)
                    break;
                m_finishing.swap(m_waiting);
                m_finisherDone.store(false, std::memory_order_relaxed);
                m_finisher = std::thread([this, items = m_finishing] {
                    finishDeferred(items);
                    m_finisherDone.store(true, std::memory_order_release);
                });
                deferred = 0;
                bytes = 0;
                if (m_notify && (m_ended.size() >= endedRun || m_held))
                    notify();
                continue;
            }
        }
        // What finishes beside ends before these.
        joinFinisher(lock);
        if (m_abandoned)
            break;
        if (deferred > 0) {
            lock.unlock();
            finishDeferred(m_waiting);
            lock.lock();
            deferred = 0;
            bytes = 0;
            if (m_abandoned)
                break;
        }
        for (FOpsThread* item : qAsConst(m_waiting)) {
            // The job looks at a result before anything after it may run.
            if (item->result())
                m_held = true;
            m_ended.append(item);
        }
        m_waiting.clear();
        // The receiver's thread is woken only when it waits, and then for a
        // run of ended items unless this thread has nothing more to do: a
        // wake-up per small item costs both threads more than the item.
        // The receiver also looks on its own a few times a second.
        if (m_notify && (m_ended.size() >= endedRun || m_queue.isEmpty() || m_held))
            notify();
    }
    // What is being prepared is finished first; it goes with its item.
    if (!m_preparers.empty()) {
        lock.unlock();
        for (std::thread& preparer : m_preparers)
            preparer.join();
        m_preparers.clear();
        lock.lock();
    }
    // A run finishing beside has its syncs made, not cut short.
    joinFinisher(lock);
    m_waiting = m_finishing + m_waiting;
    m_finishing.clear();
    // What has not ended never will: what the deferred items wrote goes,
    // their sources stay.
    for (FOpsThread* item : qAsConst(m_waiting)) {
        item->dropDeferred();
        if (m_abandoned)
            delete item;
    }
    m_waiting.clear();
    OpenFolders::clear();
}

} // namespace Marlin

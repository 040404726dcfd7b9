#include "runtime/workshare_p.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace Marlin {

namespace {

struct Shared
{
    std::function<void(int)> job;
    int count = 0;
    std::atomic<int> next{0};
    std::mutex lock;
    std::condition_variable allDone;
    int done = 0;

    // Runs jobs until none is left to take.
    void work()
    {
        for (;;) {
            const int i = next.fetch_add(1);
            if (i >= count)
                return;
            job(i);
            std::lock_guard<std::mutex> locker(lock);
            if (++done == count)
                allDone.notify_all();
        }
    }
};

} // namespace

int WorkShare::parts()
{
    return std::clamp(QThread::idealThreadCount(), 1, 8);
}

void WorkShare::run(int count, const std::function<void(int)>& job)
{
    if (count <= 0)
        return;
    if (count == 1) {
        job(0);
        return;
    }
    // Helpers that start after the last job was taken find nothing to do;
    // the shared part outlives the call for them.
    auto shared = std::make_shared<Shared>();
    shared->job = job;
    shared->count = count;
    QThreadPool* pool = QThreadPool::globalInstance();
    const int helpers = std::min(count - 1, parts() - 1);
    for (int i = 0; i < helpers; ++i) {
        if (!pool->tryStart([shared] { shared->work(); }))
            break;
    }
    shared->work();
    std::unique_lock<std::mutex> locker(shared->lock);
    shared->allDone.wait(locker, [&] { return shared->done == shared->count; });
}

} // namespace Marlin

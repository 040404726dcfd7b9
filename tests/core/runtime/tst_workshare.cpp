// Jobs shared between the calling thread and the idle threads of the pool.

#include "runtime/workshare_p.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

using namespace Marlin;

class TestWorkShare : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyJobOnce_data();
    void everyJobOnce();
    void busyPool();
};

void TestWorkShare::everyJobOnce_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("two") << 2;
    QTest::newRow("more than threads") << 257;
}

void TestWorkShare::everyJobOnce()
{
    QFETCH(int, count);
    std::vector<std::atomic<int>> runs(size_t(std::max(count, 1)));
    std::mutex lock;
    std::set<Qt::HANDLE> threads;
    WorkShare::run(count, [&](int job) {
        QThread::usleep(200);
        runs[size_t(job)].fetch_add(1);
        std::lock_guard<std::mutex> locker(lock);
        threads.insert(QThread::currentThreadId());
    });
    // Every job has ended when the call returns.
    for (int i = 0; i < count; ++i)
        QCOMPARE(runs[size_t(i)].load(), 1);
    QVERIFY(int(threads.size()) <= WorkShare::parts());
}

// With every thread of the pool blocked, the caller runs all jobs itself
// instead of waiting for a thread.
void TestWorkShare::busyPool()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    QSemaphore release;
    QSemaphore started;
    const int blockers = pool->maxThreadCount();
    for (int i = 0; i < blockers; ++i) {
        pool->start([&] {
            started.release();
            release.acquire();
        });
    }
    QVERIFY(started.tryAcquire(blockers, 20000));
    std::set<Qt::HANDLE> threads;
    int runs = 0;
    WorkShare::run(16, [&](int) {
        ++runs;
        threads.insert(QThread::currentThreadId());
    });
    release.release(blockers);
    QVERIFY(pool->waitForDone(20000));
    QCOMPARE(runs, 16);
    QCOMPARE(threads, std::set<Qt::HANDLE>{QThread::currentThreadId()});
}

QTEST_GUILESS_MAIN(TestWorkShare)
#include "tst_workshare.moc"

#include "runtime/thread.h"

#include <QAtomicInt>
#include <QSemaphore>
#include <QtTest>

using namespace Marlin;

namespace {

// A worker that takes one step each time the test allows it, checking the
// suspend switch before it counts the step as done.
class StepWorker : public Thread
{
public:
    QSemaphore allowed;
    QSemaphore done;
    QAtomicInt stop = 0;

protected:
    void run() override
    {
        for (;;) {
            allowed.acquire();
            if (stop.loadAcquire())
                return;
            checkSuspend();
            done.release();
        }
    }
};

// A worker that loops on the suspend switch as fast as it can, counting
// its passes.
class SpinWorker : public Thread
{
public:
    QAtomicInt passes = 0;
    QAtomicInt stop = 0;

protected:
    void run() override
    {
        while (checkSuspend() && !stop.loadAcquire())
            passes.fetchAndAddOrdered(1);
    }
};

// Waiting this long without progress shows a blocked worker; a wrong
// result can only make the test pass falsely, never fail falsely.
const int blockedProbeMs = 200;
const int progressTimeoutMs = 10000;

} // namespace

class TestThread : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void runningWorkerPasses();
    void suspendedWorkerBlocksAndResumes_data();
    void suspendedWorkerBlocksAndResumes();
    void releaseWhileRunningIsHarmless();
    void waitForSuspendReturnsAfterSuspend();
    void suspendNeverMissesBusyWorker();

private:
    StepWorker* worker = nullptr;
};

void TestThread::init()
{
    worker = new StepWorker;
    worker->start();
}

void TestThread::cleanup()
{
    worker->release();
    worker->stop = 1;
    worker->allowed.release();
    QVERIFY(worker->wait(progressTimeoutMs));
    delete worker;
    worker = nullptr;
}

void TestThread::runningWorkerPasses()
{
    worker->allowed.release(3);
    QVERIFY(worker->done.tryAcquire(3, progressTimeoutMs));
}

void TestThread::suspendedWorkerBlocksAndResumes_data()
{
    QTest::addColumn<int>("suspendCalls");
    QTest::newRow("once") << 1;
    QTest::newRow("twice") << 2;
}

void TestThread::suspendedWorkerBlocksAndResumes()
{
    QFETCH(int, suspendCalls);
    for (int i = 0; i < suspendCalls; ++i)
        worker->suspend();
    worker->allowed.release();
    QVERIFY(!worker->done.tryAcquire(1, blockedProbeMs));

    worker->release();
    QVERIFY(worker->done.tryAcquire(1, progressTimeoutMs));

    // Running again: the following steps pass without a new release().
    worker->allowed.release(2);
    QVERIFY(worker->done.tryAcquire(2, progressTimeoutMs));
}

void TestThread::releaseWhileRunningIsHarmless()
{
    worker->release();
    worker->release();
    worker->allowed.release();
    QVERIFY(worker->done.tryAcquire(1, progressTimeoutMs));

    // The switch still works afterwards.
    worker->suspend();
    worker->allowed.release();
    QVERIFY(!worker->done.tryAcquire(1, blockedProbeMs));
    worker->release();
    QVERIFY(worker->done.tryAcquire(1, progressTimeoutMs));
}

void TestThread::waitForSuspendReturnsAfterSuspend()
{
    QAtomicInt returned = 0;
    QThread* waiter = QThread::create([&] {
        worker->waitForSuspend();
        returned = 1;
    });
    waiter->start();
    // The waiter may arrive after a given suspend(); it then waits for the
    // next one, so keep switching until it has seen one.
    QTRY_VERIFY_WITH_TIMEOUT((worker->suspend(), worker->release(), returned.loadAcquire() == 1),
                             progressTimeoutMs);
    QVERIFY(waiter->wait(progressTimeoutMs));
    delete waiter;
}

// The worker is inside checkSuspend() most of the time: a suspend() arriving
// then must still hold it, so that after it the count moves by at most the
// pass under way.
void TestThread::suspendNeverMissesBusyWorker()
{
    SpinWorker spinner;
    spinner.start();
    QTRY_VERIFY_WITH_TIMEOUT(spinner.passes.loadAcquire() > 0, progressTimeoutMs);
    int missed = 0;
    for (int cycle = 0; cycle < 10000; ++cycle) {
        spinner.suspend();
        const int at = spinner.passes.loadAcquire();
        for (int i = 0; i < 20; ++i)
            QThread::yieldCurrentThread();
        if (spinner.passes.loadAcquire() > at + 1)
            ++missed;
        spinner.release();
    }
    spinner.stop = 1;
    QVERIFY(spinner.wait(progressTimeoutMs));
    QCOMPARE(missed, 0);
}

QTEST_GUILESS_MAIN(TestThread)

#include "tst_thread.moc"

#include "runtime/thread.h"

#include <QAtomicInt>
#include <QMutex>
#include <QWaitCondition>

namespace Marlin {

class ThreadPrivate
{
public:
    int exitCode = 0;
    QString errorString;
    QWaitCondition suspendCondition;
    QMutex waitMutex;
    // Held by the controlling thread while the worker is suspended.
    QMutex suspendMutex;
    // Set while the controlling thread holds suspendMutex, so that release()
    // only ever unlocks a lock it took itself.
    QAtomicInt suspended = 0;
};

Thread::Thread(QObject* parent)
    : QThread(parent)
    , d(new ThreadPrivate)
{
}

Thread::~Thread()
{
    // A worker blocked in checkSuspend() must not outlive its mutex.
    if (d->suspended.loadAcquire())
        release();
    delete d;
}

int Thread::exitCode() const
{
    return d->exitCode;
}

void Thread::setExitCode(int code)
{
    d->exitCode = code;
}

QString Thread::errorString() const
{
    return d->errorString;
}

void Thread::setErrorString(const QString& text)
{
    d->errorString = text;
}

void Thread::suspend()
{
    // Only the controlling thread ever holds the mutex for long; the worker
    // holds it for an instant inside checkSuspend(), so waiting for it never
    // blocks, and a pause asked for at that instant is not lost.
    if (d->suspended.loadAcquire())
        return;
    d->suspendMutex.lock();
    d->suspended.storeRelease(1);
    QMutexLocker locker(&d->waitMutex);
    d->suspendCondition.wakeAll();
}

void Thread::release()
{
    if (!d->suspended.testAndSetOrdered(1, 0))
        return;
    d->suspendMutex.unlock();
}

bool Thread::checkSuspend()
{
    d->suspendMutex.lock();
    d->suspendMutex.unlock();
    return true;
}

void Thread::waitForSuspend()
{
    QMutexLocker locker(&d->waitMutex);
    d->suspendCondition.wait(&d->waitMutex);
}

} // namespace Marlin

/*
 * Carries a job from start to its single result: the finishing slots store the error code and
 * text, then finish() marks the job finished, ends a waiting exec() and emits finished(). exec()
 * makes a subclass's start() blocking by running a nested event loop, which finish() quits through
 * the shared private object.
 */
#include "mounting/job.h"
#include "mounting/job_p.h"

#include <QEventLoop>
#include <QTimer>

namespace Marlin {

Job::Job(QObject* parent)
    : Job(*new JobPrivate, parent)
{
}

Job::Job(JobPrivate& dd, QObject* parent)
    : QObject(parent)
    , d_ptr(&dd)
{
    qRegisterMetaType<Marlin::Job*>();
    d_ptr->q = this;
}

Job::~Job()
{
    delete d_ptr;
}

void Job::exec()
{
    Q_D(Job);
    start();
    // A start() that reports synchronously must not reach the loop below, since its quit() has
    // already been missed.
    if (d->finished)
        return;
    // Held back during the nested loop, which could otherwise run the deferred delete and destroy
    // d before the lines after it use it.
    const bool deleteOnFinish = d->deleteOnFinish;
    d->deleteOnFinish = false;
    QEventLoop loop;
    d->eventLoop = &loop;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    d->eventLoop = nullptr;
    d->deleteOnFinish = deleteOnFinish;
    if (deleteOnFinish)
        deleteLater();
}

int Job::error() const
{
    return d_func()->error;
}

QString Job::errorString() const
{
    return d_func()->errorString;
}

QVariant Job::data() const
{
    return d_func()->data;
}

void Job::setData(const QVariant& data)
{
    d_func()->data = data;
}

bool Job::isDeleteOnFinish() const
{
    return d_func()->deleteOnFinish;
}

void Job::setDeleteOnFinish(bool deleteOnFinish)
{
    d_func()->deleteOnFinish = deleteOnFinish;
}

void Job::setError(int code, const QString& text)
{
    Q_D(Job);
    d->error = code;
    d->errorString = text;
}

void Job::finishedOkLater()
{
    QTimer::singleShot(0, Qt::PreciseTimer, this, &Job::finishedOk);
}

void Job::finishedOk()
{
    // A job reports once: a late finish (say, a deferred success after an
    // error was reported) must not overwrite the result callers have read.
    if (d_func()->finished)
        return;
    setError(0, QString());
    finish();
}

void Job::finishedWithError(int errorCode, QString errorString)
{
    if (d_func()->finished)
        return;
    setError(errorCode, errorString);
    finish();
}

void Job::finish()
{
    Q_D(Job);
    // Set before the signal goes out, so a connected slot that reports again is ignored.
    d->finished = true;
    if (d->eventLoop)
        d->eventLoop->quit();
    if (d->deleteOnFinish)
        deleteLater();
    Q_EMIT finished(this);
}

} // namespace Marlin

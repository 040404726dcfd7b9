#include "fopsservice.h"

#include "runtime/core.h"
#include "fopsadaptor.h"
#include "fopsjob.h"
#include "fopswidget.h"
#include "jobslot.h"
#include "movebackjob.h"
#include "runtime/trash.h"

#include <QDBusConnectionInterface>
#include <QLoggingCategory>
#include <QProcess>

#include <algorithm>

namespace Marlin {

FOpsService::FOpsService(QObject* parent)
    : Service(parent), m_connection(QDBusConnection::sessionBus())
{
    MoveBackItem::registerMetaTypes();
    MadeItem::registerMetaTypes();
    new FOpsAdaptor(this);
    m_connection.unregisterService(serviceName());
    // Without the name the service is simply not found and ends by its
    // idle timer; the warning tells why it stayed silent.
    if (!m_connection.registerService(serviceName()))
        qWarning("wren-fops-service: cannot register %s: %s", qPrintable(serviceName()),
                 qPrintable(m_connection.lastError().message()));
    m_connection.registerObject(QStringLiteral("/"), this, QDBusConnection::ExportAdaptors);
    measureTrashSize();
    recoverNotes();
    // Started by a call that is not one of its methods (an introspection),
    // it still ends when idle.
    recallUnloader();
}

FOpsService::~FOpsService()
{
    // A template's command still running ends without a report.
    for (QProcess* process : findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly)) {
        process->disconnect(this);
        disconnect(process, nullptr, this, nullptr);
        delete process;
    }
    // A job destroyed while its worker runs would leave the thread to a
    // process that is going away.
    stopJobs();
    release();
    m_connection = QDBusConnection(QString());
}

QString FOpsService::serviceName()
{
    return QStringLiteral("kavolinux.marlin.fops");
}

void FOpsService::increaseTrashSize(qulonglong size)
{
    m_trashSize += size;
}

void FOpsService::decreaseTrashSize(qulonglong size)
{
    m_trashSize = size > m_trashSize ? 0 : m_trashSize - size;
}

qulonglong FOpsService::measureTrashSize()
{
    m_trashSize = qulonglong(std::max<qint64>(0, Trash::ptr()->size()));
    return m_trashSize;
}

void FOpsService::settleTrashSize(const FOpsJob* ended)
{
    if (!ended->touchesTrash())
        return;
    // What came into or left a trashed folder changed its size, which the
    // trash keeps for its folders.
    Trash::ptr()->refreshDirSizes(ended->trashItemsTouched());
    // Measured once no job changes the trash any more: the bytes of an item
    // that arrived, whose job has yet to count them, would count twice.
    for (const QPointer<FOpsJob>& job : qAsConst(m_running)) {
        if (job && job != ended && job->touchesTrash())
            return;
    }
    measureTrashSize();
}

FOpsWidget* FOpsService::progressWindow() const
{
    return m_progressWindow.get();
}

int FOpsService::jobCount() const
{
    return m_jobs.size();
}

int FOpsService::waitingCount() const
{
    return int(m_waiting.size());
}

void FOpsService::startJob(const QString& stamp, FOpsJob* job, JobSlot* row)
{
    // Not drawn in the window until it has its place there.
    row->hide();
    const QPointer<FOpsJob> guardedJob(job);
    const QPointer<JobSlot> guardedRow(row);
    startWhenFree(
        stamp, [this, stamp, job, row] { runJob(stamp, job, row); },
        [guardedJob, guardedRow] {
            delete guardedJob.data();
            delete guardedRow.data();
        });
}

void FOpsService::startWhenFree(const QString& stamp, const std::function<void()>& start,
                                const std::function<void()>& drop)
{
    // Behind those already waiting: requests start in the order they came.
    if (m_waiting.empty() && m_running.size() < maxRunningJobs) {
        start();
        return;
    }
    m_waiting.push_back(Waiting{stamp, start, drop});
    ensureProgressWindow()->setWaitingCount(int(m_waiting.size()));
}

void FOpsService::startWaiting()
{
    const bool any = !m_waiting.empty();
    while (!m_waiting.empty() && m_running.size() < maxRunningJobs) {
        const Waiting next = m_waiting.front();
        m_waiting.pop_front();
        next.start();
    }
    if (any && m_progressWindow)
        m_progressWindow->setWaitingCount(int(m_waiting.size()));
}

void FOpsService::cancelWaiting()
{
    std::deque<Waiting> waiting;
    waiting.swap(m_waiting);
    if (m_progressWindow)
        m_progressWindow->setWaitingCount(0);
    for (const Waiting& request : waiting) {
        if (request.drop)
            request.drop();
        if (!request.stamp.isEmpty())
            releaseOperation(request.stamp, FOpsJob::StateCancelled);
    }
    recallUnloader();
}

FOpsWidget* FOpsService::ensureProgressWindow()
{
    if (!m_progressWindow) {
        m_progressWindow.reset(new FOpsWidget);
        Core::moveForPresentation(m_progressWindow.get());
        connect(m_progressWindow.get(), &FOpsWidget::cancelWaitingRequested, this, &FOpsService::cancelWaiting);
    }
    return m_progressWindow.get();
}

void FOpsService::runJob(const QString& stamp, FOpsJob* job, JobSlot* row)
{
    ensureProgressWindow();
    job->setParent(this);
    if (!stamp.isEmpty())
        m_jobs.insert(stamp, job);
    m_running.append(job);
    row->setTitle(job->title());
    row->connectJob(job);
    // Queued: neither the job nor the row goes inside its own emission.
    const QPointer<FOpsJob> guarded(job);
    connect(job, &FOpsJob::finished, this,
            [this, stamp, guarded, row] {
                // Stopped and gone meanwhile.
                if (guarded)
                    jobFinished(stamp, guarded, row);
            },
            Qt::QueuedConnection);
    connect(row, &JobSlot::releaseTimeout, this, [this, row] { removeRow(row); }, Qt::QueuedConnection);
    m_progressWindow->addJobSlot(row);
    job->start();
}

void FOpsService::jobFinished(const QString& stamp, FOpsJob* job, JobSlot* row)
{
    row->markFinished();
    // Before the client hears of it: a question about the trash's size
    // that follows sees what the job left.
    settleTrashSize(job);
    // A job without a stamp answers its requests as they end.
    if (!stamp.isEmpty())
        Q_EMIT operationFinished(stamp, job->state(), job->entries());
    // The first of two jobs under one stamp to end removes it.
    m_jobs.remove(stamp);
    m_running.removeAll(job);
    delete job;
    startWaiting();
}

void FOpsService::removeRow(JobSlot* row)
{
    if (m_progressWindow)
        m_progressWindow->removeJobSlot(row);
    delete row;
    // The idle time counts from the end of the last job.
    recallUnloader();
}

void FOpsService::stopJobs()
{
    // Those waiting never start.
    std::deque<Waiting> waiting;
    waiting.swap(m_waiting);
    for (const Waiting& request : waiting) {
        if (request.drop)
            request.drop();
    }
    if (m_progressWindow)
        m_progressWindow->setWaitingCount(0);
    const QList<QPointer<FOpsJob>> running = m_running;
    m_running.clear();
    m_jobs.clear();
    for (const QPointer<FOpsJob>& job : running) {
        if (!job)
            continue;
        job->stopAndWait();
        delete job.data();
    }
}

qulonglong FOpsService::actualTrashSize()
{
    return m_trashSize;
}

int FOpsService::operationProgress(const QString& stamp)
{
    const FOpsJob* job = m_jobs.value(stamp);
    if (job)
        return job->progressPercent();
    const bool waiting = std::any_of(m_waiting.cbegin(), m_waiting.cend(),
                                     [&stamp](const Waiting& request) { return request.stamp == stamp; });
    // The move backs that wait with their job.
    const bool joined =
        m_moveBacks && m_moveBacks->state() == FOpsJob::StateNew && m_moveBacks->stamps().contains(stamp);
    return waiting || joined ? 0 : -1;
}

void FOpsService::releaseOperation(const QString& stamp, int res)
{
    Q_EMIT operationFinished(stamp, res, EntryList());
}

void FOpsService::releaseOperation(const QString& stamp, int res, const EntryList& entries)
{
    Q_EMIT operationFinished(stamp, res, entries);
}

void FOpsService::release()
{
    m_connection.unregisterObject(QStringLiteral("/"));
    m_connection.unregisterService(serviceName());
}

bool FOpsService::unloadIsAllowed()
{
    // A job's first half second runs with the window still hidden.
    if (!m_running.isEmpty() || !m_waiting.empty())
        return false;
    return !m_progressWindow || !m_progressWindow->isVisible();
}

void FOpsService::haltHandler(Core::HaltReason reason)
{
    if (reason == Core::Interrupted)
        stopJobs();
    release();
}

} // namespace Marlin

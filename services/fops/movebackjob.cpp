#include "movebackjob.h"

#include "copyjob.h"
#include "moveback.h"
#include "movebackthread.h"
#include "movejob.h"

#include <QFile>

#include <algorithm>

namespace Marlin {

namespace {

// How often the bytes copied are shown, in ms.
constexpr int progressInterval = 100;

} // namespace

MoveBackJob::MoveBackJob(QObject* parent)
    : FOpsJob(parent)
{
    m_progressTimer.setInterval(progressInterval);
    connect(&m_progressTimer, &QTimer::timeout, this, &MoveBackJob::countProcessed);
}

MoveBackJob::~MoveBackJob()
{
    // A job stopped with the service: the worker takes its partial copy
    // away before it ends.
    m_worker.reset();
}

QString MoveBackJob::title() const
{
    // The undo runs as the move it takes back.
    return MoveJob::tr("Move");
}

int MoveBackJob::progressPercent() const
{
    if (m_total == 0)
        return 0;
    return int(std::min<qulonglong>(100, m_counted * 100 / m_total));
}

void MoveBackJob::add(const QString& stamp, std::shared_ptr<MoveBack> back)
{
    m_waiting.append(Waiting{stamp, std::move(back), MoveBackItem()});
}

void MoveBackJob::add(const QString& stamp, const MoveBackItem& item)
{
    m_waiting.append(Waiting{stamp, nullptr, item});
    // Waiting for an answer of nobody's: the next item starts now.
    if (state() == StateRunning && !m_worker)
        next();
}

bool MoveBackJob::takesItems() const
{
    return state() == StateNew || state() == StateRunning || state() == StateSuspended;
}

void MoveBackJob::start()
{
    if (state() != StateNew)
        return;
    setState(StateRunning);
    Q_EMIT progress(MoveJob::tr("Preparing to move"), false);
    Q_EMIT started();
    next();
}

void MoveBackJob::next()
{
    while (!m_waiting.isEmpty() && state() == StateRunning) {
        Waiting item = m_waiting.takeFirst();
        std::shared_ptr<MoveBack> back = std::move(item.back);
        if (!back) {
            // Checked again now: much may have changed while it waited.
            back = std::make_shared<MoveBack>(item.item);
            const MoveBack::Result result = back->rename();
            if (result != MoveBack::AcrossFileSystems && result != MoveBack::InSteps) {
                Q_EMIT itemEnded(item.stamp, back, int(result));
                continue;
            }
        }
        m_stamp = item.stamp;
        m_back = std::move(back);
        m_worker.reset(new MoveBackThread(m_back));
        // From the worker's thread: queued.
        connect(m_worker.get(), &MoveBackThread::measured, this, &MoveBackJob::measured);
        connect(m_worker.get(), &MoveBackThread::ended, this, &MoveBackJob::workerEnded);
        m_worker->start();
        return;
    }
    if (state() == StateSuspended)
        return;
    // Cancelled: the items still waiting stay where they are.
    for (const Waiting& item : qAsConst(m_waiting))
        Q_EMIT itemEnded(item.stamp, item.back, int(MoveBack::Cancelled));
    m_waiting.clear();
    m_progressTimer.stop();
    if (state() == StateRunning)
        setState(StateFinished);
    Q_EMIT finished();
}

void MoveBackJob::measured(qulonglong total)
{
    m_total += total;
    Q_EMIT progress(QString(), true);
    Q_EMIT updateTotal(m_total);
    Q_EMIT updateLabelText(
        CopyJob::label(QFile::decodeName(m_back->sourcePath()), QFile::decodeName(m_back->targetPath())));
    m_progressTimer.start();
}

void MoveBackJob::countProcessed()
{
    const qulonglong total = m_ended + (m_worker ? m_worker->processedTotal() : 0);
    if (total == m_counted)
        return;
    m_counted = total;
    Q_EMIT updateValue(total);
}

void MoveBackJob::suspend()
{
    if (state() != StateRunning)
        return;
    if (m_worker)
        m_worker->suspend();
    setState(StateSuspended);
    Q_EMIT suspended();
}

void MoveBackJob::release()
{
    if (state() != StateSuspended)
        return;
    setState(StateRunning);
    Q_EMIT released();
    if (m_worker)
        m_worker->release();
    else
        next();
}

void MoveBackJob::cancel()
{
    if (state() != StateRunning && state() != StateSuspended)
        return;
    setState(StateCancelled);
    Q_EMIT cancelled();
    if (m_worker) {
        m_worker->requestStop();
        m_worker->release();
    } else {
        next();
    }
}

void MoveBackJob::reply(const QVariant&)
{
    // The job asks nothing.
}

void MoveBackJob::processPair(const PathAnalyzerPair&, int, int)
{
}

void MoveBackJob::workerEnded()
{
    m_worker->wait();
    countProcessed();
    m_ended = m_counted;
    const MoveBack::Result result = m_worker->outcome();
    m_worker.reset();
    const std::shared_ptr<MoveBack> back = std::move(m_back);
    Q_EMIT itemEnded(m_stamp, back, int(result));
    next();
}

} // namespace Marlin

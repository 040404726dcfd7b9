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
    m_measurer.setMaxThreadCount(1);
}

MoveBackJob::~MoveBackJob()
{
    // A job stopped with the service: the worker takes its partial copy
    // away before it ends.
    m_worker.reset();
    m_stopMeasuring->store(true);
    m_measurer.clear();
    m_measurer.waitForDone();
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
    m_waiting.append(Waiting{stamp, std::move(back), MoveBackItem(), {}});
}

void MoveBackJob::add(const QString& stamp, const MoveBackItem& item, std::shared_ptr<MoveBack> checked)
{
    m_waiting.append(Waiting{stamp, nullptr, item, checked ? checked->madeFolders() : QList<MoveBack::MadeFolder>()});
    if (checked) {
        m_measuring.insert(stamp);
        const std::shared_ptr<std::atomic<bool>> stop = m_stopMeasuring;
        m_measurer.start([this, stamp, checked, stop] {
            const qulonglong total = checked->measure([stop] { return !stop->load(); });
            // Gone with the job unless it still runs.
            QMetaObject::invokeMethod(
                this, [this, stamp, total] { estimated(stamp, total); }, Qt::QueuedConnection);
        });
    }
    // Waiting for an answer of nobody's: the next item starts now.
    if (state() == StateRunning && !m_worker)
        next();
}

bool MoveBackJob::takesItems() const
{
    return state() == StateNew || state() == StateRunning || state() == StateSuspended;
}

QStringList MoveBackJob::stamps() const
{
    QStringList stamps;
    if (m_worker)
        stamps.append(m_stamp);
    for (const Waiting& item : m_waiting)
        stamps.append(item.stamp);
    return stamps;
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
        // Measured by now or by its worker.
        m_measuring.remove(item.stamp);
        m_share = m_estimates.take(item.stamp);
        std::shared_ptr<MoveBack> back = std::move(item.back);
        if (!back) {
            // Checked again now: much may have changed while it waited.
            back = std::make_shared<MoveBack>(item.item);
            back->adoptMadeFolders(item.made);
            const MoveBack::Result result = back->rename();
            if (result != MoveBack::AcrossFileSystems && result != MoveBack::InSteps) {
                // Nothing of it to copy: its part counts as done.
                m_ended += m_share;
                m_share = 0;
                countProcessed();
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
    // Cancelled: the items still waiting stay where they are, and the
    // folders their checks made again go where nothing came into them.
    m_stopMeasuring->store(true);
    m_measuring.clear();
    m_estimates.clear();
    for (const Waiting& item : qAsConst(m_waiting)) {
        MoveBack::removeMadeFolders(item.made);
        Q_EMIT itemEnded(item.stamp, item.back, int(MoveBack::Cancelled));
    }
    m_waiting.clear();
    m_progressTimer.stop();
    if (state() == StateRunning)
        setState(StateFinished);
    Q_EMIT finished();
}

void MoveBackJob::estimated(const QString& stamp, qulonglong total)
{
    // Its turn came first: its worker measured it.
    if (!m_measuring.remove(stamp))
        return;
    m_estimates.insert(stamp, total);
    m_total += total;
    // The bar moves on at the next count, once the current item's own
    // measure is in the total too.
    Q_EMIT updateTotal(m_total);
}

void MoveBackJob::measured(qulonglong total)
{
    // The total grows only where the item grew since it was measured: the
    // bar never goes back for what was known.
    if (total > m_share) {
        m_total += total - m_share;
        m_share = total;
    }
    Q_EMIT progress(QString(), true);
    Q_EMIT updateTotal(m_total);
    Q_EMIT updateLabelText(
        CopyJob::label(QFile::decodeName(m_back->sourcePath()), QFile::decodeName(m_back->targetPath())));
    m_progressTimer.start();
}

void MoveBackJob::countProcessed()
{
    // Not while the total still grows by an item that joined.
    if (!m_measuring.isEmpty())
        return;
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
    if (state() != StateNew && state() != StateRunning && state() != StateSuspended)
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
    // Its whole part counts as done, however much of it was copied, and
    // more where it grew.
    m_ended += std::max(m_share, m_worker->processedTotal());
    m_share = 0;
    const MoveBack::Result result = m_worker->outcome();
    m_worker.reset();
    countProcessed();
    const std::shared_ptr<MoveBack> back = std::move(m_back);
    Q_EMIT itemEnded(m_stamp, back, int(result));
    next();
}

} // namespace Marlin

#include "movebackjob.h"

#include "copyjob.h"
#include "moveback.h"
#include "movebackthread.h"
#include "movejob.h"
#include "runtime/userdirsfile.h"
#include "vfs.h"

#include <QFile>

#include <algorithm>

namespace Marlin {

namespace {

// How often the bytes copied are shown, in ms.
constexpr int progressInterval = 100;

Entry entryAt(const QByteArray& path)
{
    return VFS::ptr()->entry(QFile::decodeName(path));
}

} // namespace

MoveBackJob::MoveBackJob(std::shared_ptr<MoveBack> back, QObject* parent)
    : FOpsJob(parent)
    , m_back(std::move(back))
    , m_worker(new MoveBackThread(m_back))
{
    m_progressTimer.setInterval(progressInterval);
    connect(&m_progressTimer, &QTimer::timeout, this, &MoveBackJob::countProcessed);
    // From the worker's thread: queued.
    connect(m_worker.get(), &MoveBackThread::measured, this, &MoveBackJob::measured);
    connect(m_worker.get(), &MoveBackThread::ended, this, &MoveBackJob::workerEnded);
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

void MoveBackJob::start()
{
    if (state() != StateNew)
        return;
    setState(StateRunning);
    Q_EMIT progress(MoveJob::tr("Preparing to move"), false);
    Q_EMIT started();
    m_worker->start();
}

void MoveBackJob::measured(qulonglong total)
{
    m_total = total;
    Q_EMIT progress(QString(), true);
    Q_EMIT updateTotal(total);
    Q_EMIT updateLabelText(
        CopyJob::label(QFile::decodeName(m_back->sourcePath()), QFile::decodeName(m_back->targetPath())));
    m_progressTimer.start();
}

void MoveBackJob::countProcessed()
{
    const qulonglong total = m_worker->processedTotal();
    if (total == m_counted)
        return;
    m_counted = total;
    Q_EMIT updateValue(total);
}

void MoveBackJob::suspend()
{
    if (state() != StateRunning)
        return;
    m_worker->suspend();
    setState(StateSuspended);
    Q_EMIT suspended();
}

void MoveBackJob::release()
{
    if (state() != StateSuspended)
        return;
    setState(StateRunning);
    m_worker->release();
    Q_EMIT released();
}

void MoveBackJob::cancel()
{
    if (state() != StateRunning && state() != StateSuspended)
        return;
    setState(StateCancelled);
    m_worker->requestStop();
    m_worker->release();
    Q_EMIT cancelled();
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
    m_progressTimer.stop();
    countProcessed();
    const MoveBack::Result result = m_worker->outcome();
    if (result == MoveBack::Done) {
        // A folder the user-dirs list named goes on by its name there.
        if (m_back->isFolder())
            UserDirsFile::folderRenamed(m_back->sourcePath(), m_back->targetPath());
        appendResultEntry(entryAt(m_back->sourcePath()));
        appendResultEntry(entryAt(m_back->targetPath()));
    }
    // What the service reports for the request.
    setState(int(result));
    Q_EMIT finished();
}

} // namespace Marlin

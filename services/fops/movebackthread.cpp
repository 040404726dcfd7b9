/*
 * Runs MoveBack::complete() on a thread and ties its callbacks to that thread's byte count, pause
 * and stop. The outcome is stored before ended() is emitted, so a receiver that then waits for the
 * thread can read it.
 */
#include "movebackthread.h"

#include <cerrno>
#include <cstring>

namespace Marlin {

MoveBackThread::MoveBackThread(std::shared_ptr<MoveBack> back, QObject* parent)
    : FOpsThread(0, 0, parent)
    , m_back(std::move(back))
{
}

MoveBackThread::~MoveBackThread()
{
    // Its copy ends, taken away, before the members it runs with go.
    requestStop();
    // After the stop request, so that a paused worker finds it on waking and wait() can return.
    release();
    wait();
}

QString MoveBackThread::reason() const
{
    switch (m_outcome) {
    case MoveBack::Failed:
        return m_back->failure();
    case MoveBack::ItemChanged:
        return tr("It changed meanwhile and stays where it is.");
    case MoveBack::BackChanged:
        return tr("The folder it goes to changed meanwhile; it stays where it is.");
    case MoveBack::ItemGone:
        return QString::fromLocal8Bit(::strerror(ENOENT));
    default:
        return QString();
    }
}

void MoveBackThread::run()
{
    MoveBack::Progress progress;
    progress.measured = [this](qulonglong total) { Q_EMIT measured(total); };
    progress.copied = [this](qulonglong bytes) { addProcessed(bytes); };
    // The stop is tested after the pause, so one requested during a pause counts as soon as it
    // ends.
    progress.goOn = [this] { return checkSuspend() && !stopRequested(); };
    progress.copyMade = m_copyMade;
    m_outcome = m_back->complete(progress);
    // Without a failure text no result is set here, and the owner goes by outcome() alone.
    if (!m_failureText.isNull() && m_outcome != MoveBack::Done)
        setResult(IterationResult(IterationResult::CaseError, m_failureText + QLatin1Char('\n') + reason(),
                                  IterationResult::CaseTypeError));
    Q_EMIT ended();
}

} // namespace Marlin

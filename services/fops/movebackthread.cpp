#include "movebackthread.h"

namespace Marlin {

MoveBackThread::MoveBackThread(std::shared_ptr<MoveBack> back, QObject* parent)
    : FOpsThread(0, 0, parent)
    , m_back(std::move(back))
{
}

void MoveBackThread::run()
{
    MoveBack::Progress progress;
    progress.measured = [this](qulonglong total) { Q_EMIT measured(total); };
    progress.copied = [this](qulonglong bytes) { addProcessed(bytes); };
    progress.goOn = [this] { return checkSuspend() && !stopRequested(); };
    m_outcome = m_back->complete(progress);
    Q_EMIT ended();
}

} // namespace Marlin

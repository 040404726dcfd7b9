#pragma once

#include "fopsthread.h"
#include "moveback.h"

#include <memory>

namespace Marlin {

// The worker of a move back that needs a job: MoveBack::complete on a
// thread of its own, paused and stopped as the job's items are, its bytes
// counted as they reach the copy.
class MoveBackThread : public FOpsThread
{
    Q_OBJECT
public:
    explicit MoveBackThread(std::shared_ptr<MoveBack> back, QObject* parent = nullptr);

    // Once ended() was emitted and the thread waited for.
    MoveBack::Result outcome() const { return m_outcome; }

Q_SIGNALS:
    // The bytes to copy, measured before the copy begins.
    void measured(qulonglong total);
    // Emitted last on the worker's thread.
    void ended();

protected:
    void run() override;

private:
    const std::shared_ptr<MoveBack> m_back;
    MoveBack::Result m_outcome = MoveBack::Failed;
};

} // namespace Marlin

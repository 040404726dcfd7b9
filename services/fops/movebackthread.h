#pragma once

#include "fopsthread.h"
#include "moveback.h"

#include <QString>

#include <functional>
#include <memory>

namespace Marlin {

// The worker of a move back that needs a job: MoveBack::complete on a
// thread of its own, or as an item of a job's run, paused and stopped as
// the job's items are, its bytes counted as they reach the copy.
class MoveBackThread : public FOpsThread
{
    Q_OBJECT
public:
    explicit MoveBackThread(std::shared_ptr<MoveBack> back, QObject* parent = nullptr);
    ~MoveBackThread() override;

    // Once ended() was emitted and the thread waited for.
    MoveBack::Result outcome() const { return m_outcome; }

    // For a job that runs it as one of its items: an outcome but Done is
    // the item's error, text with the reason below it.
    void setFailureText(const QString& text) { m_failureText = text; }
    // Called on the worker's thread once the hidden copy was made
    // (MoveBack::Progress::copyMade).
    void setCopyMade(const std::function<int(const ItemIdentity&)>& copyMade) { m_copyMade = copyMade; }

Q_SIGNALS:
    // The bytes to copy, measured before the copy begins.
    void measured(qulonglong total);
    // Emitted last on the worker's thread.
    void ended();

protected:
    void run() override;

private:
    // Why the outcome is not Done, for the user.
    QString reason() const;

    const std::shared_ptr<MoveBack> m_back;
    MoveBack::Result m_outcome = MoveBack::Failed;
    QString m_failureText;
    std::function<int(const ItemIdentity&)> m_copyMade;
};

} // namespace Marlin

#pragma once

#include "fopsjob.h"

#include <QTimer>

#include <memory>

namespace Marlin {

class MoveBack;
class MoveBackThread;

// The undo's move back of one item across file systems, shown as the move
// it takes back is: a row with the bytes copied, Suspend and Cancel. Its
// worker copies and removes the source (MoveBack::copyAcross); the job
// ends with the move back's result as its state, and on success with the
// item's old and new place as its entries. A cancel leaves the item where
// it is and takes the partial copy away; once the copy has its name, the
// move back goes on to its end.
class MoveBackJob : public FOpsJob
{
    Q_OBJECT
public:
    // back: rename() answered AcrossFileSystems.
    explicit MoveBackJob(std::shared_ptr<MoveBack> back, QObject* parent = nullptr);
    ~MoveBackJob() override;

    QString title() const override;
    int progressPercent() const override;

public Q_SLOTS:
    void start() override;
    void suspend() override;
    void release() override;
    void cancel() override;
    void reply(const QVariant& mode) override;

protected:
    void processPair(const PathAnalyzerPair& pair, int yesMask, int skipMask) override;

private:
    void measured(qulonglong total);
    void countProcessed();
    void workerEnded();

    const std::shared_ptr<MoveBack> m_back;
    std::unique_ptr<MoveBackThread> m_worker;
    QTimer m_progressTimer;
    qulonglong m_total = 0;
    qulonglong m_counted = 0;
};

} // namespace Marlin

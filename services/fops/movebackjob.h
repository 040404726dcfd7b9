#pragma once

#include "fopsjob.h"
#include "moveback.h"
#include "runtime/movebackitem.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>

namespace Marlin {

class MoveBackThread;

// The undo's move backs that take long (a copy across file systems, a
// folder in steps), one after another, shown as the move they take back
// is: one row with the bytes copied, Suspend and Cancel. Each item's
// worker runs MoveBack::complete; each item ends with itemEnded(), its
// request answered by it. Items that come while it runs join it, to be
// checked again at their turn; each is measured as it joins, so that the
// row's total is the whole of what the job has to copy, and the bar waits
// for those measures rather than go back. A cancel leaves the current
// item where it is (its partial copy taken away) and the items still
// waiting with it; once a copy has its name, its move back goes on to its
// end.
class MoveBackJob : public FOpsJob
{
    Q_OBJECT
public:
    explicit MoveBackJob(QObject* parent = nullptr);
    ~MoveBackJob() override;

    QString title() const override;
    int progressPercent() const override;

    // The first item: rename() answered that it needs the job.
    void add(const QString& stamp, std::shared_ptr<MoveBack> back);
    // A later one, as checked when it came (checked: rename() answered
    // that it needs the job), measured through checked now and checked
    // again at its turn.
    void add(const QString& stamp, const MoveBackItem& item, std::shared_ptr<MoveBack> checked);
    // Whether items may still join: it has not been cancelled or ended.
    bool takesItems() const;
    // The requests of the items that have not ended.
    QStringList stamps() const;

public Q_SLOTS:
    void start() override;
    void suspend() override;
    void release() override;
    void cancel() override;
    void reply(const QVariant& mode) override;

Q_SIGNALS:
    // The end of an item: its move back (null when it never began, as
    // after a cancel) and the request's result.
    void itemEnded(const QString& stamp, const std::shared_ptr<Marlin::MoveBack>& back, int result);

protected:
    void processPair(const PathAnalyzerPair& pair, int yesMask, int skipMask) override;

private:
    struct Waiting
    {
        QString stamp;
        std::shared_ptr<MoveBack> back;
        MoveBackItem item;
        // The folders its check made again.
        QList<MoveBack::MadeFolder> made;
    };

    // The next item's turn, or the end.
    void next();
    // The bytes of an item waiting, measured as it joined.
    void estimated(const QString& stamp, qulonglong total);
    void measured(qulonglong total);
    void countProcessed();
    void workerEnded();

    QList<Waiting> m_waiting;
    QString m_stamp;
    std::shared_ptr<MoveBack> m_back;
    std::unique_ptr<MoveBackThread> m_worker;
    QTimer m_progressTimer;
    // The bytes of the items measured so far, of those that ended, and
    // what the row shows.
    qulonglong m_total = 0;
    qulonglong m_ended = 0;
    qulonglong m_counted = 0;
    // The current item's part of the total.
    qulonglong m_share = 0;
    // The items waiting whose measure has not come yet, and the measures
    // of those waiting.
    QSet<QString> m_measuring;
    QHash<QString, qulonglong> m_estimates;
    // Set once the measures are no longer wanted.
    const std::shared_ptr<std::atomic<bool>> m_stopMeasuring = std::make_shared<std::atomic<bool>>(false);
    // The measures, one after another, off the service's thread; its end
    // waits for the one under way.
    QThreadPool m_measurer;
};

} // namespace Marlin

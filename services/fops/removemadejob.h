#pragma once

#include "fopsjob.h"
#include "removemadethread.h"
#include "runtime/madeitem.h"

#include <QVector>

#include <memory>

namespace Marlin {

// The job behind the service's removal of what a copy or creation made,
// for its undo: one RemoveMadeThread per item, each of which goes only as
// far as it is still what the operation left. Its entries are the items
// left in place for that reason.
class RemoveMadeJob : public FOpsJob
{
    Q_OBJECT
public:
    // entries: the items as the user knows them, one for each.
    RemoveMadeJob(const EntryList& entries, const QVector<MadeItem>& items, QObject* parent = nullptr);

    QString title() const override;
    // Of the bytes of the items measured so far.
    int progressPercent() const override;

public Q_SLOTS:
    void start() override;

protected:
    void processPair(const PathAnalyzerPair& pair, int yesMask, int skipMask) override;
    void pairFinished(const PathAnalyzerPair& pair, bool success) override;

private:
    void measured(qulonglong bytes);

    const EntryList m_entries;
    const QVector<MadeItem> m_items;
    // The item of the pair handed to processPair last; the pairs are the
    // items in order.
    int m_next = 0;
    int m_current = -1;
    std::shared_ptr<RemoveMadeThread::Outcome> m_outcome;
    qulonglong m_total = 0;
};

} // namespace Marlin

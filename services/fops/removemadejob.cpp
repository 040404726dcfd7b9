/*
 * Queues one pair per recorded item and gives each in turn to its own worker, whose outcome comes
 * back through a shared pointer once the pair finishes. Counters, not paths, tie a pair to its
 * item and entry, so pairs must be processed in the order start() appended them.
 */
#include "removemadejob.h"

#include "copyjob.h"

#include <QFile>

namespace Marlin {

RemoveMadeJob::RemoveMadeJob(const EntryList& entries, const QVector<MadeItem>& items, QObject* parent)
    : FOpsJob(parent)
    , m_entries(entries)
    , m_items(items)
{
}

QString RemoveMadeJob::title() const
{
    return tr("Remove");
}

int RemoveMadeJob::progressPercent() const
{
    // Stays 0 until a worker has measured something; an item recorded with an empty state never
    // is.
    if (m_total == 0)
        return 0;
    const double percent = double(processedSize()) * 100.0 / double(m_total);
    return percent >= 100.0 ? 100 : int(percent);
}

void RemoveMadeJob::start()
{
    Q_EMIT progress(tr("Preparing to remove"), false);
    // One pair per item, each only naming it: what is removed is what the
    // worker finds the item to be.
    for (int i = 0; i < m_items.size(); ++i) {
        const MadeItem& item = m_items.at(i);
        analyzer().append(PathAnalyzerPair(QFile::decodeName(item.folder), m_entries.value(i), Entry(),
                                           PathAnalyzerPair::MoveMode, 0));
    }
    Q_EMIT progress(QString(), true);
    startIteration();
}

void RemoveMadeJob::processPair(const PathAnalyzerPair& pair, int, int)
{
    m_current = m_next++;
    Q_EMIT updateLabelText(CopyJob::label(pair));
    // Preset to Failed, so a worker that sets no outcome is not listed as left in place.
    m_outcome = std::make_shared<RemoveMadeThread::Outcome>(RemoveMadeThread::Outcome::Failed);
    auto* worker = new RemoveMadeThread(m_items.value(m_current), pair.sourcePath(), m_outcome);
    connect(worker, &RemoveMadeThread::measured, this, &RemoveMadeJob::measured);
    startThread(worker);
}

void RemoveMadeJob::pairFinished(const PathAnalyzerPair&, bool)
{
    const std::shared_ptr<RemoveMadeThread::Outcome> outcome = std::move(m_outcome);
    m_outcome.reset();
    if (outcome && *outcome == RemoveMadeThread::Outcome::Left)
        appendResultEntry(m_entries.value(m_current));
}

void RemoveMadeJob::measured(qulonglong bytes)
{
    // Grows item by item, so the percentage can fall: 100 of 100 bytes done, then 300 more
    // measured, gives 25.
    m_total += bytes;
    Q_EMIT updateTotal(m_total);
}

} // namespace Marlin

#pragma once

#include "fopsjob.h"

#include <QHash>
#include <QSet>

#include <atomic>
#include <deque>
#include <memory>

namespace Marlin {

class FOpsService;
class HeldFolder;
class RestoreJournal;

// The job behind the service's restore request: moves trashed items back to
// the paths the trash recorded for them, recreating missing parents. A
// record goes only with what it describes: a folder's when the folder
// itself is gone from the trash, so a restore cut short can be finished
// later.
//
// The folder an item goes back to is reached from the root one name at a
// time, following no link that anyone but root or the user could have put
// there (and none at all below the top folder of another mount's trash),
// and the item is named in that open folder: a folder of the way that
// another user swapped for a link is never entered, and the item stays in
// the trash with its record.
//
// Files go back in runs, one after another on the item thread, each run's
// records read at once. An item whose place is taken comes last, so that
// its question holds up none of the others. Each item is noted (RestoreJournal) before it leaves the trash: its
// record goes only once it has, and a service that ends in between has
// its next start drop the record.
//
// A folder that goes back across file systems to a free place goes whole,
// as the undo's move back takes a folder (MoveBack): copied under a hidden
// name beside its place, synced, named by one rename, and only then
// deleted from the trash, its record last. A service that ends on the way
// leaves it whole in the trash with its record, its hidden copy for the
// next start to remove; or named in its place, the rest of it in the trash
// for the next start to remove with the record (RestoreJournal). The
// bytes of all items are measured before the first goes: the row's total
// from the start.
class RestoreJob : public FOpsJob
{
    Q_OBJECT
public:
    RestoreJob(const EntryList& sources, FOpsService* service);
    ~RestoreJob() override;

    QString title() const override;

public Q_SLOTS:
    void start() override;

protected:
    void beforeIteration() override;
    void processPair(const PathAnalyzerPair& pair, int yesMask, int skipMask) override;
    FOpsThread* batchWorker(const PathAnalyzerPair& pair, int yesMask, int skipMask) override;
    void batchPairStarted(const PathAnalyzerPair& pair, int yesMask, int skipMask) override;
    void pairFinished(const PathAnalyzerPair& pair, bool success) override;
    void afterFinish() override;

private:
    // The folder the pair's target goes into, opened afresh for the
    // current source's own pair and reached from that one for the pairs
    // below it; null with the text to show.
    std::shared_ptr<const HeldFolder> targetFolder(const PathAnalyzerPair& pair, bool top, QString* refusal);
    // The journal's note of the pair's item, which is about to leave the
    // trash.
    void noteLeaving(const PathAnalyzerPair& pair);
    // The pair's folder, a source, to a free place in the open folder
    // across file systems: whole, by a move back. False when it is not one
    // to go so, and the folder steps take it.
    bool restoreWhole(const PathAnalyzerPair& pair, int folder);

    int m_nextSource = 0;
    const EntryList m_sources;
    // The sources whose place was taken when their turn came: they go once
    // all others have.
    std::deque<Entry> m_asked;
    FOpsService* const m_service;
    // The size of the current item as it leaves the trash.
    qint64 m_trashSizeDelta = 0;
    qint64 m_sourceSize = 0;
    // The sources without a recorded path, by path, until their turn.
    QSet<QString> m_unknown;
    // The files of runs, by path, until their turn has ended: the top
    // folder of the mount whose trash holds each, and its size.
    struct RunItem
    {
        QString topDir;
        qint64 size = 0;
    };
    QHash<QString, RunItem> m_run;
    // The folder the last item of a run went to.
    std::shared_ptr<const HeldFolder> m_runFolder;
    QString m_runFolderPath;
    QString m_runTopDir;
    // The current folder went back whole by one rename.
    bool m_whole = false;
    // The current source's recorded folder, and the top folder of its
    // mount when it lies in that mount's trash.
    QString m_originalFolder;
    QString m_topDir;
    // That folder opened, and the last folder below it that a pair went to.
    std::shared_ptr<const HeldFolder> m_folder;
    std::shared_ptr<const HeldFolder> m_below;
    QString m_belowPath;
    // Shared with the item that notes its copy, which may outlive the job.
    std::shared_ptr<RestoreJournal> m_journal;
    // Set once the job ends before the measure of its bytes came.
    const std::shared_ptr<std::atomic<bool>> m_stopMeasuring = std::make_shared<std::atomic<bool>>(false);
    // The folders back whole, whose cached sizes go at the end.
    QStringList m_restoredFolders;
};

} // namespace Marlin

#pragma once

#include "fopsjob.h"
#include "removetreethread.h"

#include <QHash>
#include <QStringList>

#include <memory>

namespace Marlin {

class FOpsService;

// The job behind the service's remove request: deletes items for good.
// Files and links go to a RemoveFileThread (a link never takes its target
// along); a folder's contents to one RemoveTreeThread, what it leaves item
// by item; folders are deleted at the end, once emptied, and one that keeps
// an item is reported.
class RemoveJob : public FOpsJob
{
    Q_OBJECT
public:
    RemoveJob(const EntryList& sources, FOpsService* service);

    QString title() const override;

public Q_SLOTS:
    void start() override;
    void cancel() override;

protected:
    void processPair(const PathAnalyzerPair& pair, int yesMask, int skipMask) override;
    void pairFinished(const PathAnalyzerPair& pair, bool success) override;
    FOpsThread* batchWorker(const PathAnalyzerPair& pair, int yesMask, int skipMask) override;
    void batchPairStarted(const PathAnalyzerPair& pair, int yesMask, int skipMask) override;
    void beforeIteration() override;

private:
    // What a file takes from the trash's size: its size when it lies in
    // the trash and is no link, else -1.
    static qint64 trashSizeDelta(const Entry& source, bool inTrash);
    // The label and trash bookkeeping of a file about to be deleted.
    void fileStarted(const PathAnalyzerPair& pair, bool inTrash, qint64 trashSizeDelta);
    // Whether a folder may be deleted whole by one worker: a real folder,
    // holding no mounted archive, not below a folder that worker left.
    bool wholeFolder(const PathAnalyzerPair& pair) const;
    // The item lay below a folder deleted whole, and is gone with it.
    bool goneWithFolder(const PathAnalyzerPair& pair) const;

    const EntryList m_sources;
    FOpsService* const m_service;
    // The sources the analysis did not take have a pair that reports them.
    bool m_untakenQueued = false;
    // The size of the current file when it lies in the trash, else -1.
    qint64 m_trashSizeDelta = -1;
    // The current item lies in the trash, asked once.
    bool m_inTrash = false;
    // Files in the trash whose worker went ahead, with their trashSizeDelta.
    QHash<QString, qint64> m_aheadInTrash;
    // The current folder's worker's outcome, when it is deleted whole.
    std::shared_ptr<RemoveTreeThread::Outcome> m_tree;
    // The folders, each with a slash, deleted whole last and left partly.
    QString m_lastTree;
    QStringList m_partialTrees;
};

} // namespace Marlin

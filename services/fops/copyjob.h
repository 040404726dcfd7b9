#pragma once

#include "fopsjob.h"

namespace Marlin {

class FOpsService;

// The job behind the service's copy request: files and links go to a
// CopyFileThread, folders are made by the job itself.
//
// Its entries are what it made, for the undo to take back that and nothing
// else: each source it copied, by its target; of a source folder merged
// into one that was there, each item it copied into it and each folder it
// made there, and so on below the folders it merged into. Nothing the
// user's Skip left as it was is among them.
class CopyJob : public FOpsJob
{
    Q_OBJECT
public:
    CopyJob(const EntryList& sources, const Entry& destination, FOpsService* service);

    QString title() const override;
    // The row's text for a pair of a copying or moving job.
    static QString label(const PathAnalyzerPair& pair);
    // The same for one item from source to destination.
    static QString label(const QString& source, const QString& destination);

public Q_SLOTS:
    void start() override;

protected:
    void processPair(const PathAnalyzerPair& pair, int yesMask, int skipMask) override;
    void pairFinished(const PathAnalyzerPair& pair, bool success) override;
    FOpsThread* batchWorker(const PathAnalyzerPair& pair, int yesMask, int skipMask) override;
    void batchPairStarted(const PathAnalyzerPair& pair, int yesMask, int skipMask) override;

private:
    // Whether the pair goes to a copy worker; resolves it.
    bool copiedAsFile(const PathAnalyzerPair& pair);
    // Whether the destination lies in the tree of one of the sources.
    bool destinationInsideASource() const;

    EntryList m_sources;
    // A destination found to exist during this turn of the job's thread.
    QString m_destinationSeen;
    const Entry m_destination;
    // The current folder pair merged into a folder that was there.
    bool m_merged = false;
    // The source paths of the folders merged into that the entries list
    // the items of: a source's, and those merged into below one.
    QSet<QString> m_mergedFolders;
};

} // namespace Marlin

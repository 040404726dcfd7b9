#pragma once

#include "fopsjob.h"

namespace Marlin {

class FOpsService;

// The job behind the service's copy request: files and links go to a
// CopyFileThread, folders are made by the job itself.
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
};

} // namespace Marlin

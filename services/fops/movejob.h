#pragma once

#include "fopsjob.h"

#include <sys/types.h>

namespace Marlin {

class FOpsService;

// The job behind the service's move request: files and links go to a
// MoveFileThread (a rename, or a checked copy across disks), folders are
// made by the job itself and the emptied sources removed at its end.
class MoveJob : public FOpsJob
{
    Q_OBJECT
public:
    MoveJob(const EntryList& sources, const Entry& destination, FOpsService* service);

    QString title() const override;

public Q_SLOTS:
    void start() override;

protected:
    void processPair(const PathAnalyzerPair& pair, int yesMask, int skipMask) override;
    void pairFinished(const PathAnalyzerPair& pair, bool success) override;
    FOpsThread* batchWorker(const PathAnalyzerPair& pair, int yesMask, int skipMask) override;
    void batchPairStarted(const PathAnalyzerPair& pair, int yesMask, int skipMask) override;

private:
    EntryList m_sources;
    const Entry m_destination;
    FOpsService* const m_service;
    // The size of the current file when it leaves the trash, else -1.
    qint64 m_trashSizeDelta = -1;
    // The file system of the target folder; 0 when unknown.
    dev_t m_destinationDevice = 0;
};

} // namespace Marlin

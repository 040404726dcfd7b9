#pragma once

#include "fopsjob.h"

namespace Marlin {

class FOpsService;

// The job behind the service's restore request: moves trashed items back to
// the paths the trash recorded for them, recreating missing parents. A
// record goes only with what it describes: a folder's when the folder
// itself is gone from the trash, so a restore cut short can be finished
// later.
class RestoreJob : public FOpsJob
{
    Q_OBJECT
public:
    RestoreJob(const EntryList& sources, FOpsService* service);

    QString title() const override;

protected:
    void beforeIteration() override;
    void processPair(const PathAnalyzerPair& pair, int yesMask, int skipMask) override;
    void pairFinished(const PathAnalyzerPair& pair, bool success) override;

private:
    int m_nextSource = 0;
    const EntryList m_sources;
    FOpsService* const m_service;
    // The size of the current item as it leaves the trash.
    qint64 m_trashSizeDelta = 0;
    qint64 m_sourceSize = 0;
    // The current source has no recorded path.
    bool m_unknown = false;
    // The current folder went back whole by one rename.
    bool m_whole = false;
};

} // namespace Marlin

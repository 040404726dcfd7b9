#pragma once

#include "fopsjob.h"

#include <QStringList>

namespace Marlin {

class FOpsService;

// The job behind the service's trash request: each source is registered
// with the trash and moved there (a folder on the trash's file system by
// one rename when it fits), within the trash's size limit; a file that
// does not fit may be deleted for good instead, on the user's word.
class TrashJob : public FOpsJob
{
    Q_OBJECT
public:
    TrashJob(const EntryList& sources, FOpsService* service);

    QString title() const override;

protected:
    void beforeIteration() override;
    void processPair(const PathAnalyzerPair& pair, int yesMask, int skipMask) override;
    void pairFinished(const PathAnalyzerPair& pair, bool success) override;
    void afterFinish() override;

private:
    bool fits(qulonglong size) const;

    int m_nextSource = 0;
    const EntryList m_sources;
    FOpsService* const m_service;
    // The size of the current item as it enters the trash.
    qint64 m_trashSizeDelta = 0;
    // The size of the source now analysed, and whether the registry
    // refused it.
    qint64 m_sourceSize = 0;
    bool m_refused = false;
    // The current file did not fit and was deleted or left in its place.
    bool m_kept = false;
    // Paths in the trash of the folders moved there, for the size cache.
    QStringList m_trashedFolders;
};

} // namespace Marlin

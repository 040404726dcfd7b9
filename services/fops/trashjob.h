#pragma once

#include "fopsjob.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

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
    ~TrashJob() override;

    QString title() const override;

protected:
    void beforeIteration() override;
    void processPair(const PathAnalyzerPair& pair, int yesMask, int skipMask) override;
    void pairFinished(const PathAnalyzerPair& pair, bool success) override;
    FOpsThread* batchWorker(const PathAnalyzerPair& pair, int yesMask, int skipMask) override;
    void batchPairStarted(const PathAnalyzerPair& pair, int yesMask, int skipMask) override;
    void afterFinish() override;

private:
    // Registers the runs of file-like sources from nextSource on, and
    // analyses them into pairs, on a thread of its own a while ahead of
    // their moves, up to the first source that is no file. A second
    // thread makes the records durable before their pairs are there: the
    // runs registered meanwhile, all with one sync, while the next are
    // written.
    struct Registrar
    {
        // A run of sources and their paths in the trash (empty: refused).
        struct Run
        {
            EntryList sources;
            QStringList targets;
        };
        std::thread thread;
        std::thread syncer;
        std::condition_variable wake;
        std::condition_variable syncWake;
        // Under the job's lock: the next source it registers, how many it
        // registered whose pairs have not ended, the runs whose records
        // are not synced yet, whether it was told to stop, whether it
        // still registers and whether it has ended with its last pairs.
        int next = 0;
        int ahead = 0;
        std::deque<Run> unsynced;
        bool stop = false;
        bool registering = true;
        bool done = false;
    };

    bool fits(qulonglong size) const;
    void startRegistrar();
    // The registering thread's loop, and the syncing thread's.
    void registerRuns();
    void syncRuns();
    // Waits for the registering thread's next pairs unless items are ahead;
    // when it has ended, it goes. Whether the iteration goes on without
    // the next source.
    bool awaitRegistrar();
    // Stops it, waits for it, and goes on after what it registered.
    void stopRegistrar();
    // The bytes of a file whose worker is on its way, for later checks.
    void holdAhead(const QString& path, qint64 size);
    // Records of sources that were registered and never reached, dropped;
    // all of them, or those that no worker was given.
    void dropUnreached(bool all);

    int m_nextSource = 0;
    std::unique_ptr<Registrar> m_registrar;
    // Guards the registrar's state and the refused and registered sources,
    // which it adds.
    std::mutex m_lock;
    const EntryList m_sources;
    FOpsService* const m_service;
    // The size of the current item as it enters the trash.
    qint64 m_trashSizeDelta = 0;
    // The size of the folder source now analysed.
    qint64 m_sourceSize = 0;
    // Sources the registry refused, by path.
    QSet<QString> m_refused;
    // Registered sources whose pair has not ended yet: source path to the
    // path in the trash; and those of them that went to a worker.
    QHash<QString, QString> m_unreached;
    QSet<QString> m_handedOut;
    // Files handed to the item thread, by source path, with the bytes they
    // bring into the trash: the size limit counts them before they have
    // ended.
    QHash<QString, qint64> m_ahead;
    qint64 m_aheadSize = 0;
    // The current file did not fit and was deleted or left in its place.
    bool m_kept = false;
    // The current folder went by one rename.
    bool m_whole = false;
    // Paths in the trash of the folders moved there, for the size cache,
    // and their sizes when known (else -1).
    QStringList m_trashedFolders;
    QList<qint64> m_trashedSizes;
};

} // namespace Marlin

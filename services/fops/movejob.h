#pragma once

#include "fopsjob.h"

#include <QHash>
#include <QVector>

#include <sys/types.h>

namespace Marlin {

class FOpsService;

// The job behind the service's move request: files and links go to a
// MoveFileThread (a rename, or a checked copy across disks), folders are
// made by the job itself and the emptied sources removed at its end.
//
// Its entries are (source, target) pairs of what it moved, for the undo to
// take back exactly that: a source that went whole (by one rename, or into
// a folder made for it that it left empty and gone) as one pair; of one
// merged into a folder that was there, or that kept an item, the items it
// moved, and the folders it made for them, each as a pair of its own.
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
    void afterFinish() override;

private:
    // How a pair that ended well went: whole (a file, a link, a folder by
    // one rename), or a folder made anew for its items, or one merged into.
    enum class Went { Whole, Made, Merged };
    // Of a top-level source its entry, target and local path (name); of
    // anything below, its name in the folder moved before it (folder, by
    // its index).
    struct Moved
    {
        Entry source;
        QString destination;
        QString name;
        int folder;
        Went went;
    };

    EntryList m_sources;
    const Entry m_destination;
    FOpsService* const m_service;
    // The size of the current file when it leaves the trash, else -1.
    qint64 m_trashSizeDelta = -1;
    // The file system of the target folder; 0 when unknown.
    dev_t m_destinationDevice = 0;
    // How the current folder pair went, once processPair knows.
    Went m_went = Went::Whole;
    // Every pair that ended well, in the job's order: a folder before
    // what is in it; the folders' indexes by their local paths.
    QVector<Moved> m_moved;
    QHash<QString, int> m_folders;
};

} // namespace Marlin

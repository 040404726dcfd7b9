#pragma once

#include "fopsthread.h"
#include "runtime/pathanalyzerpair.h"

#include <QByteArray>

#include <memory>
#include <sys/types.h>

namespace Marlin {

// Empties a folder and deletes what it held, as one item: never following
// a link, never entering another file system. It stops, leaving the rest,
// at anything it cannot delete, at another file system and at a stop
// request; the folders below go only once all of it is gone, so a job cut
// short keeps every folder it reached. It reports no error: what is left
// goes item by item.
class RemoveTreeThread : public FOpsThread
{
    Q_OBJECT
public:
    struct Outcome
    {
        // Everything below the folder is gone.
        bool complete = false;
        // The bytes of the files (not links) deleted.
        qulonglong fileBytes = 0;
    };

    // The outcome is written before the worker ends.
    // The folder of the pair's source.
    RemoveTreeThread(const PathAnalyzerPair& pair, std::shared_ptr<Outcome> outcome, QObject* parent = nullptr);

protected:
    void run() override;

private:
    // Deletes what the open folder fd (taken over) holds but its folders,
    // which it appends to folders, deepest first.
    bool emptyFolder(int fd, const QByteArray& path, dev_t device, QList<QByteArray>* folders);

    const PathAnalyzerPair m_pair;
    const QByteArray m_folder;
    const std::shared_ptr<Outcome> m_outcome;
};

} // namespace Marlin

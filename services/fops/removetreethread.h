#pragma once

#include "fopsthread.h"
#include "runtime/pathanalyzerpair.h"

#include <QByteArray>
#include <QVector>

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
    // A folder below the pair's, emptied: its name in its folder, its
    // identity, and where the folders below it end in the list.
    struct Folder
    {
        QByteArray name;
        dev_t device;
        ino_t inode;
        int end;
    };

    // Deletes what the open folder fd (taken over) holds but its folders,
    // which it appends to m_folders, each before those below it.
    bool emptyFolder(int fd, dev_t device);
    // Deletes the folders [begin, end) of m_folders, which fd holds, each
    // after those below it; each is entered from the one above it, never
    // through a link, and only while it is the folder that was emptied.
    bool removeFolders(int fd, int begin, int end);

    const PathAnalyzerPair m_pair;
    const std::shared_ptr<Outcome> m_outcome;
    QVector<Folder> m_folders;
};

} // namespace Marlin

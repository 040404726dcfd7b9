#pragma once

#include "copyfilethread.h"

#include <QStringList>

#include <memory>
#include <mutex>

namespace Marlin {

// Moves one file, symbolic link or mounted archive of a pair: a rename on
// one file system, else the checked copy of CopyFileThread followed by
// deleting the source once the copy has the target's name.
class MoveFileThread : public CopyFileThread
{
    Q_OBJECT
public:
    MoveFileThread(const PathAnalyzerPair& pair, int yesMask, int skipMask,
                   QObject* parent = nullptr);

    // Target folders a job made for a move whose names are not durable
    // yet: the first item to delete a source afterwards makes them so.
    struct MadeFolders
    {
        std::mutex mutex;
        QStringList paths;
    };
    void setMadeFolders(std::shared_ptr<MadeFolders> folders) { m_madeFolders = std::move(folders); }

    // A move deletes its source: it is never done ahead of its turn.
    bool prepare() override { return false; }
    bool mayPrepareBehind() const override { return false; }

    // Deletes the source of a placed copy.
    void completeDeferred() override;
    void keepSource(int error) override;

protected:
    void run() override;

private:
    // The item's error: the source stays, for reason.
    void sourceStays(const QString& reason);

    std::shared_ptr<MadeFolders> m_madeFolders;
};

} // namespace Marlin

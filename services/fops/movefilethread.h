#pragma once

#include "copyfilethread.h"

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

    // Deletes the source of a placed copy.
    void completeDeferred() override;
    void keepSource(int error) override;

protected:
    void run() override;

private:
    // The item's error: the source stays, for reason.
    void sourceStays(const QString& reason);
};

} // namespace Marlin

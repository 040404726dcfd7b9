#pragma once

#include "fopsthread.h"
#include "runtime/pathanalyzerpair.h"

namespace Marlin {

// Deletes one item of a pair: a file, a link (never what it points to), a
// mounted archive no one else holds, or an empty folder.
class RemoveFileThread : public FOpsThread
{
    Q_OBJECT
public:
    RemoveFileThread(const PathAnalyzerPair& pair, int yesMask, int skipMask,
                     QObject* parent = nullptr);

protected:
    void run() override;

private:
    const PathAnalyzerPair m_pair;
};

} // namespace Marlin

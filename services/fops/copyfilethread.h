#pragma once

#include "fopsthread.h"
#include "pathanalyzerpair.h"

namespace Marlin {

// Copies one file or symbolic link of a pair. The copy is written under a
// hidden name beside the target and takes the target's name only when it
// is complete, so whatever fails, the source and an existing target stay
// as they were.
class CopyFileThread : public FOpsThread
{
    Q_OBJECT
public:
    CopyFileThread(const PathAnalyzerPair& pair, int yesMask, int skipMask,
                   QObject* parent = nullptr);

    // The hidden name under which a copy of name is written.
    static QString partialName(const QString& name);

protected:
    void run() override;

private:
    const PathAnalyzerPair m_pair;
};

} // namespace Marlin

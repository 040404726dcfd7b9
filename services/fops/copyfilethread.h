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
    // True when the complete copy has the target's name. A move keeps the
    // source's permissions also from a read-only mount, has its own texts
    // and has written back an archive and compared the target already.
    bool copyItem(bool moving);
    const PathAnalyzerPair& pair() const { return m_pair; }

private:
    const PathAnalyzerPair m_pair;
};

} // namespace Marlin

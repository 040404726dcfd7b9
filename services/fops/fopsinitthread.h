#pragma once

#include "entrylist.h"
#include "runtime/pathanalyzer.h"

#include <QThread>

namespace Marlin {

// Expands a job's sources into its analyzer's pairs on its own thread, so
// that the job's thread stays free; the job learns the end from finished().
class FOpsInitThread : public QThread
{
    Q_OBJECT
public:
    FOpsInitThread(const EntryList& sources, const Entry& destination, PathAnalyzer* analyzer,
                   PathAnalyzer::Mode mode);
    ~FOpsInitThread() override;

    // Any thread: the analysis stops and leaves the analyzer empty.
    void requestStop();

protected:
    void run() override;

private:
    const EntryList m_sources;
    const Entry m_destination;
    PathAnalyzer* const m_analyzer;
    const PathAnalyzer::Mode m_mode;
};

} // namespace Marlin

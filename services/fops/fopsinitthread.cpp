#include "fopsinitthread.h"

namespace Marlin {

FOpsInitThread::FOpsInitThread(const EntryList& sources, const Entry& destination,
                               PathAnalyzer* analyzer, PathAnalyzer::Mode mode)
    : m_sources(sources)
    , m_destination(destination)
    , m_analyzer(analyzer)
    , m_mode(mode)
{
}

FOpsInitThread::~FOpsInitThread()
{
    // A request left behind would stop the analyzer's next resolve.
    if (isRunning())
        requestStop();
    wait();
}

void FOpsInitThread::requestStop()
{
    m_analyzer->stopResolving();
}

void FOpsInitThread::run()
{
    m_analyzer->resolve(m_sources, m_destination, m_mode);
}

} // namespace Marlin

#include "fopsthread.h"

namespace Marlin {

FOpsThread::FOpsThread(int yesMask, int skipMask, QObject* parent)
    : Thread(parent)
    , m_yesMask(yesMask)
    , m_skipMask(skipMask)
{
}

FOpsThread::~FOpsThread()
{
    // A stop request reaches a worker that is still copying; it must not
    // outlive its object.
    requestStop();
    release();
    wait();
}

void FOpsThread::setResult(const IterationResult& result)
{
    if (!m_result)
        m_result.reset(new IterationResult(result));
}

} // namespace Marlin

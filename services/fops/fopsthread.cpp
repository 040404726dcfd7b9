#include "fopsthread.h"

namespace Marlin {

FOpsThread::FOpsThread(int yesMask, int skipMask, QObject* parent)
    : Thread(parent)
    , m_yesMask(yesMask)
    , m_skipMask(skipMask)
{
    // Counted where it is emitted, before any queued receiver hears of it.
    connect(this, &FOpsThread::processed, this,
            [this](qulonglong size) { m_processedTotal.fetch_add(size, std::memory_order_acq_rel); },
            Qt::DirectConnection);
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

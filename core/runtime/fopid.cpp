/*
 * Builds the stamp from a process-wide counter that is atomic, so that calls on several threads
 * still draw different sequence numbers.
 */
#include "runtime/fopid.h"

#include <QDateTime>

#include <atomic>

#include <unistd.h>

namespace Marlin {

namespace {
std::atomic<quint64> lastSequence{0};
}

FOpId::FOpId(const QString& method)
{
    const quint64 sequence = ++lastSequence;
    m_stamp = method % QString::number(::getpid())
              % QString::number(QDateTime::currentSecsSinceEpoch()) % QLatin1Char('-')
              % QString::number(sequence);
}

} // namespace Marlin

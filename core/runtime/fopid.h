#pragma once

#include "marlincore_export.h"

#include <QMetaType>
#include <QString>

namespace Marlin {

// Identifies one file operation. The stamp names the request's method, the
// process, the second it was made and a per-process sequence number, so
// that two requests of one kind within the same second differ. The service
// only echoes it; on the bus it is a plain string.
class MARLINCORE_EXPORT FOpId
{
public:
    FOpId() = default;
    // A new stamp for a request of the given method.
    explicit FOpId(const QString& method);

    bool isNull() const { return m_stamp.isEmpty(); }
    QString stamp() const { return m_stamp; }
    void setStamp(const QString& stamp) { m_stamp = stamp; }

    bool operator==(const FOpId& other) const { return m_stamp == other.m_stamp; }
    bool operator!=(const FOpId& other) const { return m_stamp != other.m_stamp; }
    bool operator<(const FOpId& other) const { return m_stamp < other.m_stamp; }

private:
    QString m_stamp;
};

} // namespace Marlin

Q_DECLARE_METATYPE(Marlin::FOpId)

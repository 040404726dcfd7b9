#pragma once

#include "marlingui_export.h"

#include <QPointer>

namespace Marlin {

// Blocks one object's signals for its own lifetime and then restores what
// was there before; the object may be null or be deleted meanwhile.
class MARLINGUI_EXPORT GuardedSignalBlocker
{
public:
    explicit GuardedSignalBlocker(QObject* object);
    ~GuardedSignalBlocker();

    GuardedSignalBlocker(const GuardedSignalBlocker&) = delete;
    GuardedSignalBlocker& operator=(const GuardedSignalBlocker&) = delete;

private:
    QPointer<QObject> m_object;
    bool m_wasBlocked = false;
};

} // namespace Marlin

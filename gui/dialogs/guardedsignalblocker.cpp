/*
 * Remembers whether signals were already blocked, so that of properly nested blockers only the
 * outermost one unblocks them.
 */
#include "dialogs/guardedsignalblocker.h"

namespace Marlin {

GuardedSignalBlocker::GuardedSignalBlocker(QObject* object)
    : m_object(object)
{
    if (!object)
        return;
    m_wasBlocked = object->signalsBlocked();
    object->blockSignals(true);
}

GuardedSignalBlocker::~GuardedSignalBlocker()
{
    if (m_object && !m_wasBlocked)
        m_object->blockSignals(false);
}

} // namespace Marlin

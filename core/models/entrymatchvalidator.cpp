/*
 * Implements the default priority and a stop flag that starts clear and keeps its last value:
 * nothing here resets it between two matches.
 */
#include "models/entrymatchvalidator.h"

namespace Marlin {

EntryMatchValidator::EntryMatchValidator()
    : m_terminated(false)
{
}

EntryMatchValidator::~EntryMatchValidator() = default;

int EntryMatchValidator::priority() const
{
    return 10;
}

void EntryMatchValidator::setTerminated(bool terminated)
{
    m_terminated.store(terminated, std::memory_order_seq_cst);
}

bool EntryMatchValidator::isTerminated() const
{
    return m_terminated.load(std::memory_order_seq_cst);
}

} // namespace Marlin

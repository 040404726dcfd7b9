#pragma once

#include "marlincore_export.h"

#include <atomic>

namespace Marlin {

class Entry;

// A test of entries that plug-ins supply to the filters and the find
// dialog. Another thread may ask a running match to stop through
// setTerminated(); a long matchEntry() polls isTerminated().
class MARLINCORE_EXPORT EntryMatchValidator
{
public:
    EntryMatchValidator();
    virtual ~EntryMatchValidator();

    virtual bool matchEntry(const Entry& entry) = 0;
    // Order of the validators in the find dialog.
    virtual int priority() const;

    void setTerminated(bool terminated);
    bool isTerminated() const;

private:
    EntryMatchValidator(const EntryMatchValidator&) = delete;
    EntryMatchValidator& operator=(const EntryMatchValidator&) = delete;

    std::atomic<bool> m_terminated;
};

} // namespace Marlin

#pragma once

#include "entry.h"
#include "entrylist.h"
#include "marlincore_export.h"

#include <QVector>

namespace Marlin {

// Walks the entries below a start entry one at a time, depth first in
// listing order, listing each folder only when its turn comes. The start
// entry itself is never returned. For one thread at a time.
class MARLINCORE_EXPORT EntryEnumerator
{
public:
    EntryEnumerator();

    void setIncludeSubdirs(bool include);
    bool includeSubdirs() const;
    void setIncludeArchives(bool include);
    bool includeArchives() const;
    void setIncludeHidden(bool include);
    bool includeHidden() const;

    // Drops what is pending; the next walk begins with entry's children.
    void setStartEntry(const Entry& entry);
    // The next entry, hidden ones skipped unless included; null at the end.
    Entry nextEntry();
    // One step of the walk, hidden entries included.
    Entry getNextEntry();

private:
    void push(EntryList&& list);

    // The folders being walked, each list with the index of its next entry:
    // a list is taken as the listing made it, never copied.
    struct Pending
    {
        EntryList list;
        int next = 0;
    };
    QVector<Pending> m_pending;
    Entry m_start;
    bool m_includeSubdirs = true;
    bool m_includeArchives = false;
    bool m_includeHidden = true;
};

} // namespace Marlin

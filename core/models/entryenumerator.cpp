/*
 * Walks with a stack of listings, the folder entered last on top. getNextEntry() takes one entry
 * from the top list and pushes that entry's children, so with x inside a and b beside a the order
 * is a, x, b. nextEntry() repeats such steps until an entry may be shown.
 */
#include "models/entryenumerator.h"

#include "vfs.h"

#include <utility>

namespace Marlin {

EntryEnumerator::EntryEnumerator() = default;

void EntryEnumerator::setIncludeSubdirs(bool include)
{
    m_includeSubdirs = include;
}

bool EntryEnumerator::includeSubdirs() const
{
    return m_includeSubdirs;
}

void EntryEnumerator::setIncludeArchives(bool include)
{
    m_includeArchives = include;
}

bool EntryEnumerator::includeArchives() const
{
    return m_includeArchives;
}

void EntryEnumerator::setIncludeHidden(bool include)
{
    m_includeHidden = include;
}

bool EntryEnumerator::includeHidden() const
{
    return m_includeHidden;
}

void EntryEnumerator::setStartEntry(const Entry& entry)
{
    m_pending.clear();
    m_start = entry;
}

void EntryEnumerator::push(EntryList&& list)
{
    // An empty list is not pushed, so the top one has an entry to read.
    if (list.isEmpty())
        return;
    m_pending.append(Pending{std::move(list), 0});
}

Entry EntryEnumerator::getNextEntry()
{
    if (m_pending.isEmpty() && !m_start.isNull()) {
        push(VFS::ptr()->childs(m_start, VFS::NoSymLinks));
        // Cleared so that the start is listed once; after the end, calls return null until
        // setStartEntry().
        m_start = Entry();
    }
    if (m_pending.isEmpty())
        return Entry();
    Pending& top = m_pending.last();
    Entry result = top.list.at(top.next);
    if (++top.next == top.list.size())
        m_pending.removeLast();
    // A file has no children to list, and neither has an archive that is
    // not entered: its path is no folder.
    if (!m_includeSubdirs || result.isFile()
        || (!m_includeArchives && result.isArchiveMountPoint() && !result.isPlace()))
        return result;
    VFS::EntryChildFilters filters = VFS::NoSymLinks;
    if (!m_includeArchives)
        filters |= VFS::NoArchiveContents;
    push(VFS::ptr()->childs(result, filters));
    return result;
}

Entry EntryEnumerator::nextEntry()
{
    for (;;) {
        const Entry entry = getNextEntry();
        // A hidden folder is passed over, but its children are already pushed and are judged on
        // their own.
        if (entry.isNull() || m_includeHidden || !entry.isHidden())
            return entry;
    }
}

} // namespace Marlin

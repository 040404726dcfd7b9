/*
 * Answers questions about a list of entries, copies out parts of it and carries it over D-Bus. The
 * yes-or-no queries stop at the first entry that decides them, the filters share one template, and
 * the projections turn entries into texts. Only sort, mergeWith and reading from D-Bus change a
 * list.
 */
#include "entrylist.h"

#include <QDBusArgument>
#include <QDBusMetaType>

#include <algorithm>

namespace Marlin {

namespace {

// Copies the matching entries in list order and leaves the source as it was.
template<typename Pred>
EntryList select(const EntryList& list, Pred pred)
{
    EntryList result;
    for (const Entry& e : list) {
        if (pred(e))
            result.append(e);
    }
    return result;
}

} // namespace

bool EntryList::hasPlace() const
{
    return std::any_of(cbegin(), cend(), [](const Entry& e) { return e.isPlace(); });
}

bool EntryList::hasPurePlace() const
{
    return std::any_of(cbegin(), cend(), [](const Entry& e) { return e.isPurePlace(); });
}

bool EntryList::hasDir() const
{
    return std::any_of(cbegin(), cend(), [](const Entry& e) { return e.isDir(); });
}

bool EntryList::hasFile() const
{
    return std::any_of(cbegin(), cend(), [](const Entry& e) { return e.isFile(); });
}

bool EntryList::hasArchiveMountPoint() const
{
    return std::any_of(cbegin(), cend(), [](const Entry& e) { return e.isArchiveMountPoint(); });
}

bool EntryList::hasSimilar(const Entry& entry) const
{
    return std::any_of(cbegin(), cend(), [&](const Entry& e) { return e.isSimilar(entry); });
}

bool EntryList::hasChildOfType(int mask) const
{
    return std::any_of(cbegin(), cend(), [mask](const Entry& e) { return (e.type() & mask) != 0; });
}

// True for an empty list, unlike the other queries here, which need at least one matching entry.
bool EntryList::hasOnlyFilesAndArchiveMountPoints() const
{
    return std::all_of(cbegin(), cend(),
                       [](const Entry& e) { return e.isFile() || e.isArchiveMountPoint(); });
}

EntryList EntryList::places() const
{
    return select(*this, [](const Entry& e) { return e.isPlace(); });
}

EntryList EntryList::dirs() const
{
    return select(*this, [](const Entry& e) { return e.isDir(); });
}

EntryList EntryList::files() const
{
    return select(*this, [](const Entry& e) { return e.isFile(); });
}

EntryList EntryList::archiveFileMountPoints() const
{
    return select(*this, [](const Entry& e) { return e.isArchiveMountPoint(); });
}

EntryList EntryList::brokenSymlinks() const
{
    return select(*this, [](const Entry& e) { return e.isBrokenSymlink(); });
}

// One common bit is enough: mask 6 takes types 2 and 4 but not 1, and mask 0 takes nothing.
EntryList EntryList::sublistOfType(int mask) const
{
    return select(*this, [mask](const Entry& e) { return (e.type() & mask) != 0; });
}

QStringList EntryList::paths() const
{
    QStringList result;
    result.reserve(size());
    for (const Entry& e : *this)
        result.append(e.path());
    return result;
}

// An entry with an empty local path still gets its slot, so each index here matches the same index
// in the list.
QStringList EntryList::localPaths() const
{
    QStringList result;
    result.reserve(size());
    for (const Entry& e : *this)
        result.append(e.localPath());
    return result;
}

// Entries that yield an empty text are left out, so the result can be shorter than the list and
// its indexes need not match.
QStringList EntryList::localPathsWithScheme() const
{
    QStringList result;
    for (const Entry& e : *this) {
        const QString url = e.localPathWithScheme();
        if (!url.isEmpty())
            result.append(url);
    }
    return result;
}

void EntryList::sort(bool ascending)
{
    // Other lists may share this data; sorting works on a private copy so that they keep their
    // order.
    detach();
    if (ascending)
        std::sort(begin(), end(), [](const Entry& a, const Entry& b) { return a.path() < b.path(); });
    else
        std::sort(begin(), end(), [](const Entry& a, const Entry& b) { return a.path() > b.path(); });
}

// Changes this list and also returns a copy of it. Each entry is checked against the growing list,
// so repeats within other are dropped too: a, b merged with b, c, c gives a, b, c.
EntryList EntryList::mergeWith(const EntryList& other)
{
    // other may be this very list: walk a copy.
    const EntryList incoming = other;
    for (const Entry& e : incoming) {
        if (!contains(e))
            append(e);
    }
    return *this;
}

QDBusArgument& operator<<(QDBusArgument& argument, const EntryList& list)
{
    // The element type is named up front, so that even an empty list has a D-Bus signature.
    argument.beginArray(qMetaTypeId<Entry>());
    for (const Entry& e : list)
        argument << e;
    argument.endArray();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, EntryList& list)
{
    argument.beginArray();
    list.clear();
    while (!argument.atEnd()) {
        // A fresh entry for each element, so that nothing carries over from the one before.
        Entry e;
        argument >> e;
        list.append(e);
    }
    argument.endArray();
    return argument;
}

} // namespace Marlin

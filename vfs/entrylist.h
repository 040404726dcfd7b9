#pragma once

#include "entry.h"
#include "marlinvfs_export.h"

#include <QStringList>
#include <QVector>

namespace Marlin {

// An ordered list of entries with the queries, filters and projections that
// callers ask for most. Used as the vector it derives from.
class MARLINVFS_EXPORT EntryList : public QVector<Entry>
{
public:
    EntryList() = default;
    EntryList(const QVector<Entry>& entries) : QVector<Entry>(entries) {}
    EntryList(const Entry& entry) { append(entry); }

    bool hasPlace() const;
    bool hasPurePlace() const;
    bool hasDir() const;
    bool hasFile() const;
    bool hasArchiveMountPoint() const;
    bool hasSimilar(const Entry& entry) const;
    // Some entry's type code shares a bit with the mask.
    bool hasChildOfType(int mask) const;
    bool hasOnlyFilesAndArchiveMountPoints() const;

    EntryList places() const;
    EntryList dirs() const;
    EntryList files() const;
    EntryList archiveFileMountPoints() const;
    EntryList brokenSymlinks() const;
    EntryList sublistOfType(int mask) const;

    QStringList paths() const;
    QStringList localPaths() const;
    QStringList localPathsWithScheme() const;

    // Sorts by path; equal paths may come out in either order.
    void sort(bool ascending);
    // Appends the entries of other whose path is not in this list yet.
    EntryList mergeWith(const EntryList& other);
};

MARLINVFS_EXPORT QDBusArgument& operator<<(QDBusArgument& argument, const EntryList& list);
MARLINVFS_EXPORT const QDBusArgument& operator>>(const QDBusArgument& argument, EntryList& list);

} // namespace Marlin

Q_DECLARE_METATYPE(Marlin::EntryList)

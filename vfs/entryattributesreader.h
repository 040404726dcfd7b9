#pragma once

#include "entryattributes.h"
#include "marlinvfs_export.h"

#include <QString>

namespace Marlin {

class Entry;

// Reads the attributes of the objects of one folder relative to the open
// folder, so that the kernel looks up the folder's path once rather than
// once per object. For callers that go through a listing.
class MARLINVFS_EXPORT EntryAttributesReader
{
public:
    // The folder's local path, as the listed entries' local paths start.
    explicit EntryAttributesReader(const QString& folderPath);
    ~EntryAttributesReader();

    // One fstatat for an entry whose local path lies directly in the folder;
    // an lstat of the whole path for any other.
    EntryAttributes read(const Entry& entry) const;

private:
    EntryAttributesReader(const EntryAttributesReader&) = delete;
    EntryAttributesReader& operator=(const EntryAttributesReader&) = delete;

    QString m_prefix;
    int m_fd = -1;
};

} // namespace Marlin

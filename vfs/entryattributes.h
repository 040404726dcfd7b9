#pragma once

#include "marlinvfs_export.h"

#include <QtGlobal>

struct stat;

namespace Marlin {

class Entry;

// The attributes of one entry's local file, as lstat reports them (a link's
// own), read with one system call where each of Entry's getters makes one
// of its own. A failed read gives the getters' failure values.
class MARLINVFS_EXPORT EntryAttributes
{
public:
    EntryAttributes() = default;
    // One lstat of the entry's local path.
    explicit EntryAttributes(const Entry& entry);

    bool isValid() const { return m_valid; }
    qint64 lastModified() const { return m_lastModified; }
    qint64 lastStatusChange() const { return m_lastStatusChange; }
    quint64 fileSize() const { return m_fileSize; }
    uint ownerId() const { return m_ownerId; }
    uint groupId() const { return m_groupId; }
    // The st_mode bits: file type and permissions; 0 when the read failed.
    uint mode() const { return m_mode; }

    // While one lives, the attributes of its entry read on its thread (and
    // so Entry's getters) are the ones it was given, which its maker read
    // a moment before, rather than a new lstat. Scopes nest.
    class MARLINVFS_EXPORT Scope
    {
    public:
        Scope(const Entry& entry, const EntryAttributes& attributes);
        ~Scope();

    private:
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        friend class EntryAttributes;

        const Entry& m_entry;
        const EntryAttributes& m_attributes;
        const Scope* m_outer;
    };

private:
    friend class EntryAttributesReader;
    void set(const struct stat& st);

    qint64 m_lastModified = -1;
    qint64 m_lastStatusChange = -1;
    quint64 m_fileSize = 0;
    uint m_ownerId = 4294967294u; // the bit pattern of -2
    uint m_groupId = 4294967294u;
    uint m_mode = 0;
    bool m_valid = false;
};

} // namespace Marlin

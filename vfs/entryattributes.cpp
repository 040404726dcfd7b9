#include "entryattributes.h"

#include "entry.h"
#include "longpath_p.h"
#include "nativenames_p.h"

#include <QFile>

#include <climits>

#include <sys/stat.h>

namespace Marlin {

namespace {

thread_local const EntryAttributes::Scope* t_scope = nullptr;

bool samePath(const QString& a, const QString& b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

} // namespace

EntryAttributes::Scope::Scope(const Entry& entry, const EntryAttributes& attributes)
    : m_entry(entry), m_attributes(attributes), m_outer(t_scope)
{
    t_scope = this;
}

EntryAttributes::Scope::~Scope()
{
    t_scope = m_outer;
}

EntryAttributes::EntryAttributes(const Entry& entry)
{
    for (const Scope* scope = t_scope; scope; scope = scope->m_outer) {
        // The scope's own entry is the usual asker: known without reading
        // either path, which a large listing has long let out of the cache.
        if (&scope->m_entry == &entry || samePath(scope->m_entry.path(), entry.path())) {
            *this = scope->m_attributes;
            return;
        }
    }
    // A listed entry's own path, without a copy; others as the VFS gives.
    QString derived;
    const QString* localPath = entry.storedLocalPath();
    if (!localPath) {
        derived = entry.localPath();
        if (derived.isEmpty())
            return;
        localPath = &derived;
    }
    // The locale codec restores raw file-name bytes that are not UTF-8; an
    // ASCII path is its own bytes. A path longer than one lookup takes is
    // reached a part at a time.
    char ascii[PATH_MAX];
    struct stat st;
    const int result = asciiBytes(localPath->constData(), localPath->size(), ascii, PATH_MAX)
                           ? ::lstat(ascii, &st)
                           : LongPath::lstat(QFile::encodeName(*localPath), &st);
    if (result == 0)
        set(st);
}

void EntryAttributes::set(const struct stat& st)
{
    m_lastModified = qint64(st.st_mtime);
    m_lastStatusChange = qint64(st.st_ctime);
    m_fileSize = quint64(st.st_size);
    m_ownerId = uint(st.st_uid);
    m_groupId = uint(st.st_gid);
    m_mode = uint(st.st_mode);
    m_valid = true;
}

} // namespace Marlin

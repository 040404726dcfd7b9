/*
 * Keeps a folder open for the reader's lifetime and stats listed entries by name against that
 * descriptor. An entry outside the folder or without a stored path, or a folder that could not be
 * opened, goes to the EntryAttributes constructor, which works from the whole path. The destructor
 * closes the descriptor if there is one.
 */
#include "entryattributesreader.h"

#include "entry.h"
#include "longpath_p.h"
#include "nativenames_p.h"

#include <QFile>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

EntryAttributesReader::EntryAttributesReader(const QString& folderPath)
    : m_prefix(folderPath.endsWith(QLatin1Char('/')) ? folderPath : folderPath + QLatin1Char('/'))
{
    const QByteArray native = QFile::encodeName(folderPath);
    if (!native.isEmpty())
        m_fd = LongPath::open(native, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

EntryAttributesReader::~EntryAttributesReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

EntryAttributes EntryAttributesReader::read(const Entry& entry) const
{
    if (m_fd < 0)
        return EntryAttributes(entry);
    // A listed entry's own path, without a copy.
    const QString* localPath = entry.storedLocalPath();
    if (!localPath)
        return EntryAttributes(entry);
    // With the prefix /a/b/ and the path /a/b/c.txt the name has 10 - 5 = 5 characters; the folder
    // itself, /a/b, gives -1 and falls back.
    const int length = localPath->size() - m_prefix.size();
    if (length <= 0 || !localPath->startsWith(m_prefix)
        || localPath->indexOf(QLatin1Char('/'), m_prefix.size()) >= 0)
        return EntryAttributes(entry);

    // An ASCII name is its own bytes; any other goes through the codec.
    const QChar* name = localPath->constData() + m_prefix.size();
    char ascii[NAME_MAX + 1];
    // Declared outside the branch because native may point into it until fstatat returns.
    QByteArray encoded;
    const char* native = ascii;
    if (!asciiBytes(name, length, ascii, NAME_MAX + 1)) {
        encoded = QFile::encodeName(QString(name, length));
        native = encoded.constData();
    }

    EntryAttributes result;
    struct stat st;
    if (::fstatat(m_fd, native, &st, AT_SYMLINK_NOFOLLOW) == 0)
        result.set(st);
    return result;
}

} // namespace Marlin

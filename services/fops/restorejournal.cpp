#include "restorejournal.h"

#include "descriptor_p.h"
#include "longpath_p.h"
#include "wrentrash.h"

#include <QDataStream>
#include <QIODevice>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

namespace {

constexpr quint32 noteMark = 0x57525331; // "WRS1"
constexpr quint32 itemMark = 0x4954454d; // "ITEM"
// A few hundred bytes an item; a note larger than this is none of ours.
constexpr qint64 largestNote = qint64(256) << 20;
const QByteArray kind = QByteArrayLiteral("restore");

qint64 changeTime(const struct stat& st)
{
    return qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

QByteArray folderOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The item's record, when the item is no longer in its trash and the
// record is still the file noted, is removed. Each is looked at in the
// folder that holds it, opened once and without a link at its end.
void dropStaleRecord(const RestoreJournal::Item& item)
{
    const QByteArray name = nameOf(item.trashedPath);
    const Descriptor files(LongPath::open(folderOf(item.trashedPath), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    // Still in the trash, or its trash not to be seen: the record stays.
    if (!files.isValid() || name.isEmpty()
        || ::fstatat(files.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return;
    const QByteArray infoName = nameOf(item.infoPath);
    const Descriptor info(LongPath::open(folderOf(item.infoPath), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!info.isValid() || infoName.isEmpty()
        || ::fstatat(info.get(), infoName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
        || quint64(st.st_dev) != item.device || quint64(st.st_ino) != item.inode || changeTime(st) != item.changed)
        return;
    if (::unlinkat(info.get(), infoName.constData(), 0) == 0)
        WrenTrash::unregisterDirSize(name);
}

} // namespace

RestoreJournal::RestoreJournal() : m_note(kind)
{
}

RestoreJournal::~RestoreJournal() = default;

int RestoreJournal::note(const QByteArray& trashedPath)
{
    const QByteArray infoPath = WrenTrash::getInfoPath(trashedPath);
    struct stat st;
    if (infoPath.isEmpty() || ::lstat(infoPath.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    if (!m_begun) {
        const int error = m_note.create([](const QByteArray&) {
            QByteArray header;
            QDataStream stream(&header, QIODevice::WriteOnly);
            stream.setVersion(QDataStream::Qt_5_15);
            stream << noteMark;
            return header;
        });
        if (error != 0)
            return error;
        m_begun = true;
    }
    QByteArray record;
    QDataStream stream(&record, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_15);
    stream << itemMark << trashedPath << infoPath << quint64(st.st_dev) << quint64(st.st_ino) << changeTime(st);
    // Only the service's own end comes between the item's move and its
    // record's removal: the note has to outlive the process, not the
    // machine.
    return m_note.append(record, false);
}

QList<QByteArray> RestoreJournal::names()
{
    return NoteFile::names(kind);
}

bool RestoreJournal::parse(const QByteArray& data, QList<Item>* items)
{
    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_5_15);
    quint32 mark = 0;
    stream >> mark;
    if (stream.status() != QDataStream::Ok || mark != noteMark)
        return false;
    for (;;) {
        Item item;
        stream >> mark >> item.trashedPath >> item.infoPath >> item.device >> item.inode >> item.changed;
        // The last item's addition may not have become whole.
        if (stream.status() != QDataStream::Ok || mark != itemMark)
            return true;
        items->append(item);
    }
}

void RestoreJournal::recover(const QByteArray& name)
{
    NoteFile note(kind);
    QByteArray data;
    if (!note.resume(name, largestNote, &data))
        return;
    QList<Item> items;
    if (!parse(data, &items)) {
        note.keep();
        return;
    }
    for (const Item& item : qAsConst(items)) {
        // The record where the trash keeps it for that item, and nowhere
        // else.
        if (item.trashedPath.startsWith('/') && WrenTrash::getInfoPath(item.trashedPath) == item.infoPath)
            dropStaleRecord(item);
    }
}

} // namespace Marlin

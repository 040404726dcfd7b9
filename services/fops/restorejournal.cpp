#include "restorejournal.h"

#include "descriptor_p.h"
#include "longpath_p.h"
#include "runtime/movebackitem.h"
#include "runtime/treereader.h"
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
constexpr quint32 placeMark = 0x504c4143; // "PLAC"
// A few hundred bytes an item; a note larger than this is none of ours.
constexpr qint64 largestNote = qint64(256) << 20;
const QByteArray kind = QByteArrayLiteral("restore");

QDataStream& operator<<(QDataStream& stream, const ItemIdentity& identity)
{
    return stream << identity.device << identity.inode << identity.owner << identity.born << identity.generation
                  << identity.kind;
}

QDataStream& operator>>(QDataStream& stream, ItemIdentity& identity)
{
    return stream >> identity.device >> identity.inode >> identity.owner >> identity.born >> identity.generation
        >> identity.kind;
}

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

bool isNode(int fd, const struct stat& st)
{
    struct stat now;
    return fd >= 0 && ::fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// The folder at name in dirFd as st found it, opened without a link.
int openFolder(int dirFd, const QByteArray& name, const struct stat& st)
{
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && !isNode(fd, st)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes below the open folder from each node whose data its counterpart
// below the open folder copy holds, as the copy wrote it (the same kind,
// size, time and a link's text) and as the user's own, made by the
// restore: no other user's node there stands for it. A folder goes once
// emptied. False when anything stays: what is not in the copy, or has
// other data there, is nobody's to remove.
bool removeCopied(int from, int copy, qint64* removed)
{
    const uid_t user = ::geteuid();
    bool all = true;
    for (const QByteArray& name : TreeReader::namesIn(from)) {
        struct stat st;
        struct stat copied;
        if (::fstatat(from, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (::fstatat(copy, name.constData(), &copied, AT_SYMLINK_NOFOLLOW) != 0 || copied.st_uid != user) {
            all = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const Descriptor below(openFolder(from, name, st));
            const Descriptor copyBelow(S_ISDIR(copied.st_mode) ? openFolder(copy, name, copied) : -1);
            if (!below.isValid() || !copyBelow.isValid() || !removeCopied(below.get(), copyBelow.get(), removed)
                || ::unlinkat(from, name.constData(), AT_REMOVEDIR) != 0)
                all = false;
            continue;
        }
        // Held from the look on: the node looked at is the one removed.
        const Descriptor held(holdNode(from, name.constData()));
        if (!isNode(held.get(), st) || !TreeReader::holdsDataOf({from, name, st}, copy, name, copied)
            || ::unlinkat(from, name.constData(), 0) != 0) {
            all = false;
            continue;
        }
        if (S_ISREG(st.st_mode))
            *removed += qint64(st.st_size);
    }
    return all;
}

// A folder copied across file systems whose copy got its name before the
// service ended: what is left of it in the trash goes, as far as the copy,
// still the one noted, holds it. Nothing is done while either is not as
// noted. The bytes of the files removed.
qint64 finishPlaced(const RestoreJournal::Item& item)
{
    qint64 removed = 0;
    const QByteArray name = nameOf(item.trashedPath);
    const Descriptor files(LongPath::open(folderOf(item.trashedPath), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!files.isValid() || name.isEmpty() || ::fstatat(files.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISDIR(st.st_mode) || !item.identity.isStill(ItemIdentity::of(files.get(), name)))
        return removed;
    const Descriptor back(MoveBackItem::reachFolder(item.back, item.backDevice, item.backInode));
    struct stat copied;
    if (!back.isValid() || item.backName.isEmpty() || item.backName.contains('/')
        || ::fstatat(back.get(), item.backName.constData(), &copied, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISDIR(copied.st_mode) || !item.copy.isStill(ItemIdentity::of(back.get(), item.backName)))
        return removed;
    const Descriptor left(openFolder(files.get(), name, st));
    const Descriptor copy(openFolder(back.get(), item.backName, copied));
    if (!left.isValid() || !copy.isValid() || !removeCopied(left.get(), copy.get(), &removed))
        return removed;
    // Emptied: the folder goes by its name while it is still the one noted.
    if (item.identity.isStill(ItemIdentity::of(files.get(), name)))
        ::unlinkat(files.get(), name.constData(), AT_REMOVEDIR);
    return removed;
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

int RestoreJournal::begin()
{
    if (m_begun)
        return 0;
    const int error = m_note.create([](const QByteArray&) {
        QByteArray header;
        QDataStream stream(&header, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_5_15);
        stream << noteMark;
        return header;
    });
    m_begun = error == 0;
    return error;
}

int RestoreJournal::note(const QByteArray& trashedPath)
{
    const QByteArray infoPath = WrenTrash::getInfoPath(trashedPath);
    struct stat st;
    if (infoPath.isEmpty() || ::lstat(infoPath.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    const std::lock_guard<std::mutex> locked(m_lock);
    const int error = begin();
    if (error != 0)
        return error;
    QByteArray record;
    QDataStream stream(&record, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_15);
    stream << itemMark << trashedPath << infoPath << quint64(st.st_dev) << quint64(st.st_ino) << changeTime(st);
    // Only the service's own end comes between the item's move and its
    // record's removal: the note has to outlive the process, not the
    // machine.
    return m_note.append(record, false);
}

int RestoreJournal::notePlaced(const QByteArray& trashedPath, const ItemIdentity& item, const QByteArray& back,
                               quint64 backDevice, quint64 backInode, const QByteArray& backName,
                               const ItemIdentity& copy)
{
    const std::lock_guard<std::mutex> locked(m_lock);
    const int error = begin();
    if (error != 0)
        return error;
    QByteArray record;
    QDataStream stream(&record, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_15);
    stream << placeMark << trashedPath << item << back << backDevice << backInode << backName << copy;
    // The copy may get its name, and the trash lose what it holds, before
    // the machine ends too.
    return m_note.append(record, true);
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
    // The last addition may not have become whole.
    for (;;) {
        stream >> mark;
        if (stream.status() != QDataStream::Ok)
            return true;
        if (mark == itemMark) {
            Item item;
            stream >> item.trashedPath >> item.infoPath >> item.device >> item.inode >> item.changed;
            if (stream.status() != QDataStream::Ok)
                return true;
            items->append(item);
            continue;
        }
        if (mark != placeMark)
            return true;
        Item placed;
        stream >> placed.trashedPath >> placed.identity >> placed.back >> placed.backDevice >> placed.backInode
            >> placed.backName >> placed.copy;
        if (stream.status() != QDataStream::Ok)
            return true;
        // Of the item noted last under that path.
        for (auto it = items->rbegin(); it != items->rend(); ++it) {
            if (it->trashedPath != placed.trashedPath)
                continue;
            it->placed = true;
            it->identity = placed.identity;
            it->back = placed.back;
            it->backDevice = placed.backDevice;
            it->backInode = placed.backInode;
            it->backName = placed.backName;
            it->copy = placed.copy;
            break;
        }
    }
}

qint64 RestoreJournal::recover(const QByteArray& name)
{
    NoteFile note(kind);
    QByteArray data;
    if (!note.resume(name, largestNote, &data))
        return 0;
    QList<Item> items;
    if (!parse(data, &items)) {
        note.keep();
        return 0;
    }
    qint64 removed = 0;
    for (const Item& item : qAsConst(items)) {
        // The record where the trash keeps it for that item, and nowhere
        // else.
        if (!item.trashedPath.startsWith('/') || WrenTrash::getInfoPath(item.trashedPath) != item.infoPath)
            continue;
        if (item.placed)
            removed += finishPlaced(item);
        dropStaleRecord(item);
    }
    return removed;
}

} // namespace Marlin

#include "moveback.h"

#include "caserename.h"
#include "descriptor_p.h"
#include "itemacl_p.h"
#include "makefolderthread.h"
#include "movebackjournal.h"
#include "mounting/fatmounts.h"
#include "runtime/treereader.h"

#include <QFile>
#include <QHash>
#include <QList>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace Marlin {

namespace {

// The most one call copies: the job is asked between two calls whether to
// go on, and its bar moves by as much.
constexpr size_t chunkSize = 1 << 20;
// A top made before its identity could be noted is taken for the copy
// only when it was born after the note began, give or take the coarse
// clock of a file system's times (ns).
constexpr qint64 birthSlack = 10 * qint64(1000000000);

bool isPlainName(const QByteArray& name)
{
    return !name.isEmpty() && name.size() <= NAME_MAX && !name.contains('/') && name != "." && name != "..";
}

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? QByteArray(folder + name) : QByteArray(folder + '/' + name);
}

// rename(2) that never replaces; where the file system cannot refuse a
// replacement, the plain rename after a look.
int renameNoReplace(int fromFd, const QByteArray& from, int toFd, const QByteArray& to)
{
    if (::renameat2(fromFd, from.constData(), toFd, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    struct stat st;
    if (::fstatat(toFd, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(fromFd, from.constData(), toFd, to.constData()) == 0 ? 0 : errno;
}

// The flags a node of this kind is opened with for its copy: a file to
// read (a fifo put in its place meanwhile does not block), anything else
// as itself.
int openFlags(mode_t mode)
{
    const int kind = S_ISDIR(mode) ? O_RDONLY | O_DIRECTORY : S_ISREG(mode) ? O_RDONLY | O_NONBLOCK : O_PATH;
    return kind | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
}

QByteArray nodeKey(const struct stat& st)
{
    const quint64 fields[] = {quint64(st.st_dev), quint64(st.st_ino)};
    return QByteArray(reinterpret_cast<const char*>(fields), int(sizeof fields));
}

// Whether the held node fd is the one of that device and inode.
bool isNode(int fd, quint64 device, quint64 inode)
{
    struct stat st;
    return fd >= 0 && ::fstat(fd, &st) == 0 && quint64(st.st_dev) == device && quint64(st.st_ino) == inode;
}

// What a node's copy was made from: a file that changed since it was read
// is not what was copied.
QByteArray contentKey(const struct stat& st)
{
    const qint64 fields[] = {qint64(st.st_mode), qint64(st.st_size), qint64(st.st_mtim.tv_sec),
                             qint64(st.st_mtim.tv_nsec)};
    return QByteArray(reinterpret_cast<const char*>(fields), int(sizeof fields));
}

// The rights of a copy's top while it is hidden: the user's alone, so that
// nobody else can open it or reach anything below it. A folder made in a
// setgid folder keeps the bit it inherits.
mode_t hiddenMode(bool folder)
{
    return folder ? 0700 : 0600;
}

// Whether the error of a change of the mode of fd says that its file system
// keeps no modes, so that there is none to set: no such call at all, or
// FAT and exFAT, whose drivers refuse a mode other than their mount's.
bool modeNotKept(int fd, int error)
{
    return error == ENOSYS || error == EOPNOTSUPP || (error == EPERM && FatMounts::isFat(fd));
}

// Gives the open node fd the mode, unless its file system keeps none; 0 or
// the error.
int setMode(int fd, mode_t mode)
{
    if (::fchmod(fd, mode) == 0)
        return 0;
    const int error = errno;
    return modeNotKept(fd, error) ? 0 : error;
}

// Whether the file system of the open node fd keeps no modes: FAT or
// exFAT, whichever driver serves it (exfat-fuse takes a change of mode and
// keeps nothing), or one that refuses the node the mode it has, which
// changes nothing where modes are kept.
bool keepsNoModes(int fd, const struct stat& st)
{
    return FatMounts::isFat(fd) || (::fchmod(fd, st.st_mode & 07777) != 0 && (errno == ENOSYS || errno == EOPNOTSUPP));
}

// Whether a node made in the folder dirFd is the user's own: the user's,
// or, where the file system shows the user's new nodes under another owner
// (sshfs without its uid mapping), that of the folder when nobody but its
// owner may change the names in it, so that nobody else can have put the
// node there.
bool isUsersOwn(const struct stat& st, int dirFd)
{
    if (st.st_uid == ::geteuid())
        return true;
    struct stat folder;
    return ::fstat(dirFd, &folder) == 0 && folder.st_uid == st.st_uid
        && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The open node fd in the folder dirFd, with the rights of a hidden copy;
// on a file system without modes, whatever rights it gives the user's own.
bool hasHiddenMode(int fd, const struct stat& st, int dirFd)
{
    const bool folder = S_ISDIR(st.st_mode);
    return (folder || S_ISREG(st.st_mode)) && isUsersOwn(st, dirFd)
        && ((st.st_mode & 07777 & ~mode_t(S_ISGID)) == hiddenMode(folder) || keepsNoModes(fd, st));
}

// The file or folder at name in dirFd, opened when it is one of that kind
// (anything else is never opened, so no device acts on it); -1 otherwise.
// st is what was opened.
int openNode(int dirFd, const QByteArray& name, bool folder, struct stat* st)
{
    if (::fstatat(dirFd, name.constData(), st, AT_SYMLINK_NOFOLLOW) != 0
        || (folder ? !S_ISDIR(st->st_mode) : !S_ISREG(st->st_mode)))
        return -1;
    const int flags = (folder ? O_DIRECTORY : O_NONBLOCK | O_NOCTTY) | O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
    const int fd = ::openat(dirFd, name.constData(), flags);
    struct stat opened;
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || nodeKey(opened) != nodeKey(*st))) {
        ::close(fd);
        return -1;
    }
    if (fd >= 0)
        *st = opened;
    return fd;
}

// Removes everything below the open folder fd, a copy of the service's own
// that nobody else can enter; false when anything stays.
bool removeBelow(int fd)
{
    bool all = true;
    for (const QByteArray& name : TreeReader::namesIn(fd)) {
        if (::unlinkat(fd, name.constData(), 0) == 0 || errno == ENOENT)
            continue;
        if (errno != EISDIR && errno != EPERM) {
            all = false;
            continue;
        }
        // A folder copied without the owner's rights to change it.
        ::fchmodat(fd, name.constData(), 0700, 0);
        const Descriptor folder(::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.isValid() || !removeBelow(folder.get())
            || ::unlinkat(fd, name.constData(), AT_REMOVEDIR) != 0)
            all = false;
    }
    return all;
}

// Whether a folder goes back onto the file system of the open fd in steps:
// FAT or exFAT through a FUSE driver, which cannot rename without
// replacing, and of which fusefat renames a folder without what is in it.
bool goesInSteps(int fd)
{
    struct statfs fs;
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == FUSE_SUPER_MAGIC && FatMounts::isFat(fd);
}

int syncFolder(int dirFd)
{
    const Descriptor folder(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.isValid() ? MakeFolderThread::syncDescriptor(folder.get()) : errno;
}

// What came in place under its name in the folder back, open as fd, gets
// its mode and times, and its source's ACLs where it had any (the mode
// narrowed to them first), durable with its name; 0 or the error.
int settle(int fd, int back, mode_t mode, const struct timespec times[2], const ItemAcl& acl = ItemAcl())
{
    int error = setMode(fd, acl.narrowed(mode));
    if (error == 0)
        error = acl.giveTo(fd);
    if (error == 0 && ::futimens(fd, times) != 0)
        error = errno;
    if (error == 0)
        error = MakeFolderThread::syncDescriptor(fd);
    return error == 0 ? syncFolder(back) : error;
}

qint64 nanoseconds(const struct timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Whether the node opened with st at name in the folder back is the copy
// the note names: of the identity noted, or, with none noted yet, born
// after the note began. FAT and exFAT number their items anew once the
// kernel forgets them (a kill and any drop of the caches on the machine),
// and their FUSE drivers give no birth: there the copy is known by what
// the file system keeps, its device and a folder the user may write, and
// by its last change, which the copy made after the note began and its
// writes only move on.
bool isNotedCopy(int back, const QByteArray& name, const struct stat& st, const MoveBackJournal& journal)
{
    const ItemIdentity found = ItemIdentity::of(back, name);
    // Another node by now than the one opened.
    if (found.device != quint64(st.st_dev) || found.inode != quint64(st.st_ino))
        return false;
    const ItemIdentity& copy = journal.copy();
    const qint64 since = journal.begun() - birthSlack;
    const bool bornSince = found.born < 0 || found.born >= since;
    if (!found.renumbered)
        return copy.isNull() ? bornSince : found == copy;
    return found.usersOwn && found.device == journal.item().backDevice && (copy.isNull() || copy.isStill(found))
        && bornSince && nanoseconds(st.st_mtim) >= since;
}

// Where the note left it: a copy in place that never got its mode gets
// it, with its times, while it is still the copy and has only the user's
// rights; anything else at the name is the user's.
void finishInPlace(int back, const MoveBackJournal& journal)
{
    const QByteArray& name = journal.item().backName;
    struct stat st;
    const Descriptor top(openNode(back, name, journal.isFolder(), &st));
    if (!top.isValid() || !hasHiddenMode(top.get(), st, back) || !isNotedCopy(back, name, st, journal))
        return;
    settle(top.get(), back, journal.mode(), journal.times());
}

// What is under the hidden name goes when it is the copy the note names
// (isNotedCopy), with none noted yet only while it is empty; either way
// the user's alone with only the user's rights, so that nothing below it
// can be anyone else's. False when it is the copy and not all of it could
// go.
bool clearHidden(int back, const QByteArray& hidden, const MoveBackJournal& journal)
{
    const bool folder = journal.isFolder();
    struct stat st;
    Descriptor top(openNode(back, hidden, folder, &st));
    if (!top.isValid() || !hasHiddenMode(top.get(), st, back) || !isNotedCopy(back, hidden, st, journal))
        return true;
    if (journal.copy().isNull() && (folder ? !TreeReader::namesIn(top.get()).isEmpty() : st.st_size != 0))
        return true;
    const bool all = !folder || removeBelow(top.get());
    // Its name, while it is still that node: held, so that FAT and exFAT
    // keep its number, while the open one is closed first (an open file
    // that is deleted stays on FUSE under a hidden name of its own until
    // it is closed).
    const Descriptor held(holdNode(back, hidden.constData()));
    top.close();
    if (!isNode(held.get(), quint64(st.st_dev), quint64(st.st_ino)))
        return true;
    return ::unlinkat(back, hidden.constData(), folder ? AT_REMOVEDIR : 0) == 0 && all;
}

} // namespace

// Copies opened nodes, links never followed, each file and folder durable
// once written (its data, its attributes and a folder's names), and keeps
// what it copied so that only that is deleted at the source. The job is
// asked between chunks of data and between nodes whether to go on.
class Copier
{
public:
    explicit Copier(const MoveBack::Progress& progress) : m_progress(progress) {}

    // Whether to go on: waits while the job is suspended.
    bool goOn() const { return !m_progress.goOn || m_progress.goOn(); }
    // The hidden copy was made, as copy: 0 or the error of what the job
    // notes of it.
    int copyMade(const ItemIdentity& copy) const { return m_progress.copyMade ? m_progress.copyMade(copy) : 0; }
    // Adds the bytes of the files below the open folder fd to total; false
    // once the job is cancelled.
    bool measureBelow(int fd, qulonglong* total) const;
    // The data of the open file from into the file to; 0, ECANCELED or the
    // error.
    int copyData(int from, int to);
    // Copies from a file system that numbers its items anew once the
    // kernel forgets them (FAT, exFAT through FUSE), which any drop of the
    // caches on the machine may make it do before the source goes: what
    // was copied is then known by its place below the item instead.
    void setRenumbered(bool renumbered) { m_renumbered = renumbered; }
    // What is below the open folder source into the folder to; 0,
    // ECANCELED or the error. place: the folder's below the item.
    int copyBelow(int source, int to, const QByteArray& place = QByteArray());
    // source: the node opened (openFlags) with its stat; made new as name
    // in dirFd with its mode and times, durable. 0, ECANCELED or the error.
    int copyNode(int source, const struct stat& st, int dirFd, const QByteArray& name,
                 const QByteArray& place = QByteArray());
    void noteCopied(const struct stat& st, const QByteArray& place = QByteArray())
    {
        m_copied.insert(keyOf(st, place), contentKey(st));
    }
    // Deletes below the folder source what was copied and is unchanged;
    // false when anything stays.
    bool removeCopiedBelow(int source, const QByteArray& place = QByteArray());
    bool wasCopied(const struct stat& st, const QByteArray& place = QByteArray()) const
    {
        return m_copied.value(keyOf(st, place)) == contentKey(st);
    }

private:
    QByteArray keyOf(const struct stat& st, const QByteArray& place) const
    {
        return m_renumbered ? place : nodeKey(st);
    }
    static QByteArray below(const QByteArray& place, const QByteArray& child)
    {
        return place.isEmpty() ? child : place + '/' + child;
    }

    const MoveBack::Progress& m_progress;
    QHash<QByteArray, QByteArray> m_copied;
    bool m_renumbered = false;
};

bool Copier::measureBelow(int fd, qulonglong* total) const
{
    for (const QByteArray& child : TreeReader::namesIn(fd)) {
        if (!goOn())
            return false;
        struct stat st;
        if (::fstatat(fd, child.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(st.st_mode))
            *total += qulonglong(st.st_size);
        if (!S_ISDIR(st.st_mode))
            continue;
        const Descriptor folder(::openat(fd, child.constData(), openFlags(st.st_mode)));
        if (folder.isValid() && !measureBelow(folder.get(), total))
            return false;
    }
    return true;
}

int Copier::copyData(int from, int to)
{
    bool plain = false;
    for (;;) {
        if (!goOn())
            return ECANCELED;
        ssize_t n = -1;
        if (!plain) {
            n = ::copy_file_range(from, nullptr, to, nullptr, chunkSize, 0);
            plain = n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP);
        }
        if (plain)
            n = ::sendfile(to, from, nullptr, chunkSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        if (m_progress.copied)
            m_progress.copied(qulonglong(n));
    }
}

int Copier::copyBelow(int source, int to, const QByteArray& place)
{
    for (const QByteArray& child : TreeReader::namesIn(source)) {
        if (!goOn())
            return ECANCELED;
        struct stat st;
        if (::fstatat(source, child.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const Descriptor opened(::openat(source, child.constData(), openFlags(st.st_mode)));
        // Gone or replaced meanwhile: not copied, and so not deleted.
        if (!opened.isValid() || ::fstat(opened.get(), &st) != 0)
            continue;
        const int error = copyNode(opened.get(), st, to, child, below(place, child));
        if (error != 0)
            return error;
    }
    return 0;
}

int Copier::copyNode(int source, const struct stat& st, int dirFd, const QByteArray& name,
                     const QByteArray& place)
{
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // A file or folder keeps its ACLs, given after the mode narrowed to
    // them.
    ItemAcl acl;
    int error = S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ? acl.read(source, S_ISDIR(st.st_mode)) : 0;
    if (error != 0)
        return error;
    const auto givePermissions = [&](int fd) {
        const int modeError = setMode(fd, acl.narrowed(st.st_mode & 07777));
        return modeError != 0 ? modeError : acl.giveTo(fd);
    };
    if (S_ISREG(st.st_mode)) {
        const Descriptor target(::openat(dirFd, name.constData(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!target.isValid())
            return errno;
        error = copyData(source, target.get());
        if (error == 0)
            error = givePermissions(target.get());
        if (error == 0 && ::futimens(target.get(), times) != 0)
            error = errno;
        if (error == 0)
            error = MakeFolderThread::syncDescriptor(target.get());
    } else if (S_ISLNK(st.st_mode)) {
        QByteArray text(PATH_MAX, Qt::Uninitialized);
        const ssize_t size = ::readlinkat(source, "", text.data(), size_t(text.size()));
        if (size < 0 || size >= text.size())
            return size < 0 ? errno : ENAMETOOLONG;
        text.truncate(int(size));
        if (::symlinkat(text.constData(), dirFd, name.constData()) != 0
            || ::utimensat(dirFd, name.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
            error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        if (::mkdirat(dirFd, name.constData(), 0700) != 0)
            return errno;
        const Descriptor target(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!target.isValid())
            return errno;
        // What goes into it inherits as it did in the source.
        error = acl.giveDefaultTo(target.get());
        if (error == 0)
            error = copyBelow(source, target.get(), place);
        if (error == 0)
            error = givePermissions(target.get());
        if (error == 0 && ::futimens(target.get(), times) != 0)
            error = errno;
        // The names in it; its own name goes with the folder that holds it.
        if (error == 0)
            error = MakeFolderThread::syncDescriptor(target.get());
    } else if (::mknodat(dirFd, name.constData(), st.st_mode & (S_IFMT | 07777), st.st_rdev) != 0) {
        error = errno;
    }
    if (error == 0)
        noteCopied(st, place);
    return error;
}

bool Copier::removeCopiedBelow(int source, const QByteArray& place)
{
    bool all = true;
    for (const QByteArray& child : TreeReader::namesIn(source)) {
        struct stat st;
        if (::fstatat(source, child.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const Descriptor folder(
                ::openat(source, child.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat opened;
            if (!folder.isValid() || ::fstat(folder.get(), &opened) != 0
                || !m_copied.contains(keyOf(opened, below(place, child)))) {
                all = false;
                continue;
            }
            // A folder that kept anything stays.
            if (!removeCopiedBelow(folder.get(), below(place, child))
                || ::unlinkat(source, child.constData(), AT_REMOVEDIR) != 0)
                all = false;
        } else if (!wasCopied(st, below(place, child)) || ::unlinkat(source, child.constData(), 0) != 0) {
            all = false;
        }
    }
    return all;
}

MoveBack::MoveBack(const MoveBackItem& item)
    : m_item(item)
{
}

MoveBack::~MoveBack()
{
    if (m_from >= 0)
        ::close(m_from);
    if (m_back >= 0)
        ::close(m_back);
    if (m_held >= 0)
        ::close(m_held);
}

QByteArray MoveBack::sourcePath() const
{
    return joined(m_item.folder, m_item.name);
}

QByteArray MoveBack::targetPath() const
{
    return joined(backPath(), m_item.backName);
}

QByteArray MoveBack::backPath() const
{
    return m_item.backFolders.isEmpty() ? m_item.back : joined(m_item.back, m_item.backFolders);
}

QByteArray MoveBack::hiddenName(const QByteArray& token)
{
    return ".undo-" + token;
}



MoveBack::Result MoveBack::failed(int error)
{
    m_failure = error == EEXIST ? tr("Such entry is already exists") : QString::fromLocal8Bit(::strerror(error));
    return Failed;
}

MoveBack::Result MoveBack::rename()
{
    if (!isPlainName(m_item.name) || !isPlainName(m_item.backName))
        return failed(EINVAL);
    m_from = MoveBackItem::reachFolder(m_item.folder, m_item.folderDevice, m_item.folderInode);
    if (m_from < 0)
        return MoveBackItem::isGone(m_item.folder) ? ItemGone : ItemChanged;
    m_back = MoveBackItem::reachFolder(m_item.back, m_item.backDevice, m_item.backInode);
    if (m_back < 0)
        return BackChanged;
    struct stat st;
    if (::fstatat(m_from, m_item.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? ItemGone : ItemChanged;
    m_folder = S_ISDIR(st.st_mode);
    // The item itself, last before the rename: what the user wrote into it
    // since goes back with it, and so does the user's own file that an
    // editor saved under its name. Held from before the look until the move
    // back ends, so that every later look at its name finds it as checked,
    // whatever the file system's numbers.
    m_held = holdNode(m_from, m_item.name.constData());
    m_checked = ItemIdentity::of(m_from, m_item.name);
    if (!isNode(m_held, m_checked.device, m_checked.inode) || !m_item.takesBack(m_checked))
        return ItemChanged;
    if (!m_item.backFolders.isEmpty()) {
        const Result made = makeBackFolders();
        if (made != Done)
            return made;
    }
    // Never by the plain rename a folder would get there; a rename within
    // its folder goes as the one it takes back went.
    struct stat from;
    struct stat back;
    if (m_folder && ::fstat(m_from, &from) == 0 && ::fstat(m_back, &back) == 0 && nodeKey(from) != nodeKey(back)
        && goesInSteps(m_back)) {
        m_inSteps = true;
        return InSteps;
    }
    const bool isPrivate = backIsPrivate();
    int error = renameNoReplace(m_from, m_item.name, m_back, m_item.backName);
    // Back to its name in another case, on a file system that compares
    // names without case: the name is found as the item itself.
    if (error == EEXIST && ::fstat(m_from, &from) == 0 && ::fstat(m_back, &back) == 0
        && nodeKey(from) == nodeKey(back) && CaseRename::isSameItem(m_from, m_item.name, m_item.backName))
        error = CaseRename::rename(m_from, m_item.name, m_item.backName);
    if (error == EXDEV)
        return AcrossFileSystems;
    if (error != 0)
        return failed(error);
    // Another user who may write the folder it was in can swap names
    // between the look and the rename; into a folder of the user's alone,
    // only the item may arrive.
    if (isPrivate && ItemIdentity::of(m_back, m_item.backName) != m_checked) {
        putBack(m_back, m_item.backName);
        return ItemChanged;
    }
    return Done;
}

MoveBack::Result MoveBack::makeBackFolders()
{
    // The folder each is made in.
    MadeFolder in{m_item.back, m_item.backDevice, m_item.backInode, QByteArray(), ItemIdentity()};
    for (const QByteArray& name : m_item.backFolders.split('/')) {
        if (!isPlainName(name))
            return failed(EINVAL);
        const bool made = ::mkdirat(m_back, name.constData(), 0777) == 0;
        if (!made && errno != EEXIST)
            return failed(errno);
        // Made now, or by the move back of another item of the folder or
        // by the user meanwhile: gone into while it is a folder of the
        // user's own.
        const Descriptor folder(::openat(m_back, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const ItemIdentity found = ItemIdentity::of(m_back, name);
        if (!folder.isValid() || found.kind != S_IFDIR || !found.usersOwn
            || !isNode(folder.get(), found.device, found.inode))
            return BackChanged;
        // Ours to remove again where nothing comes into it.
        if (made)
            m_made.append(MadeFolder{in.folder, in.folderDevice, in.folderInode, name, found});
        in = MadeFolder{joined(in.folder, name), found.device, found.inode, QByteArray(), ItemIdentity()};
        // Its name durable before anything goes into it.
        if (made) {
            const int error = syncFolder(m_back);
            if (error != 0)
                return failed(error);
        }
        ::close(m_back);
        m_back = ::dup(folder.get());
        if (m_back < 0)
            return failed(errno);
    }
    return Done;
}

bool MoveBack::backIsPrivate() const
{
    const uid_t user = ::geteuid();
    const auto othersMayWrite = [user](const struct stat& st) {
        return st.st_uid != user || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    };
    struct stat st;
    if (::fstat(m_back, &st) != 0 || othersMayWrite(st))
        return false;
    // The folders on the way: the user's likewise, or root's.
    QList<QByteArray> names = backPath().split('/');
    names.removeAll(QByteArray());
    if (!names.isEmpty())
        names.removeLast();
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool all = true;
    for (int i = 0; all && fd >= 0; ++i) {
        all = ::fstat(fd, &st) == 0 && (st.st_uid == 0 || !othersMayWrite(st));
        if (!all || i == names.size())
            break;
        const int next = ::openat(fd, names.at(i).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    ::close(fd);
    return all;
}

void MoveBack::putBack(int folder, const QByteArray& name)
{
    QByteArray free = m_item.name;
    for (int n = 2; n < 1000; ++n) {
        const int error = renameNoReplace(folder, name, m_from, free);
        if (error == 0)
            return;
        if (error != EEXIST)
            break;
        const QByteArray suffix = " (" + QByteArray::number(n) + ')';
        free = m_item.name.left(NAME_MAX - suffix.size()) + suffix;
    }
    qWarning("Cannot put back what took the place of %s", sourcePath().constData());
}

MoveBack::Result MoveBack::complete(const Progress& progress)
{
    return m_inSteps ? moveInSteps(progress) : copyAcross(progress);
}

MoveBack::Result MoveBack::copyAcross(const Progress& progress)
{
    // The item stays where the user sees it until its copy is whole: it is
    // copied from the descriptor it is checked by.
    struct stat st;
    if (::fstatat(m_from, m_item.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? ItemGone : ItemChanged;
    Descriptor source(::openat(m_from, m_item.name.constData(), openFlags(st.st_mode)));
    if (!source.isValid() || ::fstat(source.get(), &st) != 0
        || ItemIdentity::of(source.get(), QByteArray()) != m_checked)
        return ItemChanged;
    m_folder = S_ISDIR(st.st_mode);
    // A name taken where it goes back refuses it now, not after the copy.
    struct stat taken;
    if (::fstatat(m_back, m_item.backName.constData(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
        return failed(EEXIST);
    Copier copier(progress);
    copier.setRenumbered(m_folder && FatMounts::isFat(source.get()));
    qulonglong total = S_ISREG(st.st_mode) ? qulonglong(st.st_size) : 0;
    if (m_folder && !copier.measureBelow(source.get(), &total))
        return Cancelled;
    if (progress.measured)
        progress.measured(total);
    // A link or other node is whole once made: under its name at once.
    if (!m_folder && !S_ISREG(st.st_mode))
        return placeNode(source.get(), st, copier);
    const Result copied = copyHidden(copier, source.get(), st);
    if (copied != Done)
        return copied;
    // An open file that is deleted stays on FUSE under a hidden name of its
    // own until it is closed.
    if (!m_folder)
        source.close();
    return removeSource(copier, source.get(), st);
}

MoveBack::Result MoveBack::copyHidden(Copier& copier, int source, const struct stat& st)
{
    // The note names the hidden copy for as long as it is hidden, or in
    // place without its mode.
    MoveBackJournal journal;
    // The folder it goes into, as the note knows it: the last of those
    // made again, where any were.
    MoveBackItem noted = m_item;
    struct stat back;
    if (::fstat(m_back, &back) != 0)
        return failed(errno);
    noted.back = backPath();
    noted.backDevice = quint64(back.st_dev);
    noted.backInode = quint64(back.st_ino);
    noted.backFolders.clear();
    // The copy in place gets the source's ACLs; the note keeps the mode
    // narrowed to them, which is all a copy left without them may get.
    ItemAcl acl;
    int error = acl.read(source, m_folder);
    if (error != 0)
        return failed(error);
    struct stat narrowed = st;
    narrowed.st_mode = acl.narrowed(st.st_mode);
    error = journal.begin(noted, narrowed);
    if (error != 0)
        return failed(error);
    m_hidden = hiddenName(journal.token());
    Descriptor top;
    bool made = false;
    if (!m_folder)
        top.reset(::openat(m_back, m_hidden.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           hiddenMode(false)));
    else if ((made = ::mkdirat(m_back, m_hidden.constData(), hiddenMode(true)) == 0))
        top.reset(::openat(m_back, m_hidden.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!top.isValid()) {
        error = errno;
        // Only an empty folder goes.
        if (made)
            ::unlinkat(m_back, m_hidden.constData(), AT_REMOVEDIR);
        return failed(error);
    }
    // A folder is opened by its name once made: another user who may
    // write the folder it is in can swap names meanwhile, and only the
    // empty folder of the user's is the one made.
    struct stat opened;
    if (::fstat(top.get(), &opened) != 0 || !isUsersOwn(opened, m_back)
        || (m_folder && (!S_ISDIR(opened.st_mode) || !TreeReader::namesIn(top.get()).isEmpty()))) {
        top.close();
        if (m_folder)
            ::unlinkat(m_back, m_hidden.constData(), AT_REMOVEDIR);
        m_failure = tr("Its copy cannot be made where nobody else may enter it: what was made there is not "
                       "the user's own.");
        return Failed;
    }
    // Exactly the hidden rights, whatever the umask took away: the next
    // start knows the copy by them. A file system without modes has no
    // rights of anyone's to take away.
    const ItemIdentity copy = ItemIdentity::of(top.get(), QByteArray());
    error = setMode(top.get(), hiddenMode(m_folder) | (opened.st_mode & S_ISGID));
    // What goes into a folder inherits as it did in the source, not what
    // the folder it goes back into gives.
    if (error == 0)
        error = acl.giveDefaultTo(top.get());
    if (error == 0)
        error = journal.noteCopy(copy);
    if (error == 0)
        error = copier.copyMade(copy);
    if (error == 0)
        error = m_folder ? copier.copyBelow(source, top.get()) : copier.copyData(source, top.get());
    if (error == 0)
        error = MakeFolderThread::syncDescriptor(top.get());
    // The last moment a cancel is heard.
    if (error == 0 && !copier.goOn())
        error = ECANCELED;
    // What the hidden folder holds, to be there still under its name.
    const QList<QByteArray> held = m_folder && error == 0 ? TreeReader::namesIn(top.get()) : QList<QByteArray>();
    // Moved or replaced meanwhile: the item stays, and nothing comes.
    const bool moved = error == 0 && ItemIdentity::of(m_from, m_item.name) != m_checked;
    if (error == 0 && !moved)
        error = renameNoReplace(m_back, m_hidden, m_back, m_item.backName);
    if (error != 0 || moved) {
        if (!removeHidden(top, copy))
            journal.keep();
        return moved ? ItemChanged : error == ECANCELED ? Cancelled : failed(error);
    }
    // Another user who may write the folder swapped names before the
    // rename: what came under the name stays where it is, and the copy,
    // wherever it went, is emptied.
    if (ItemIdentity::of(m_back, m_item.backName) != copy) {
        if (m_folder)
            removeBelow(top.get());
        else
            ::ftruncate(top.get(), 0);
        m_failure = tr("Another item took the place of its copy meanwhile; the item stays where it is.");
        return Failed;
    }
    // A FUSE driver of FAT renames a folder without what is in it: the
    // source goes only once its copy holds under its name what it held
    // hidden. The copy goes while it is empty and still the copy.
    if (m_folder && TreeReader::namesIn(top.get()) != held) {
        if (TreeReader::namesIn(top.get()).isEmpty() && ItemIdentity::of(m_back, m_item.backName) == copy)
            ::unlinkat(m_back, m_item.backName.constData(), AT_REMOVEDIR);
        m_failure = tr("Its copy lost what was in it as it got its name; the item stays where it is.");
        return Failed;
    }
    // In place: now anybody its mode lets in may enter.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    error = settle(top.get(), m_back, st.st_mode & 07777, times, acl);
    if (error != 0) {
        // The next start gives it its mode if it never got it.
        journal.keep();
        return failed(error);
    }
    copier.noteCopied(st);
    m_copy = copy;
    return Done;
}

MoveBack::Result MoveBack::moveInSteps(const Progress& progress)
{
    struct stat st;
    Descriptor source(::openat(m_from, m_item.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.isValid() || ::fstat(source.get(), &st) != 0
        || ItemIdentity::of(source.get(), QByteArray()) != m_checked)
        return source.isValid() || errno != ENOENT ? ItemChanged : ItemGone;
    struct stat back;
    if (::fstat(m_back, &back) != 0)
        return failed(errno);
    struct stat taken;
    if (::fstatat(m_back, m_item.backName.constData(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
        return failed(EEXIST);
    if (progress.measured) {
        qulonglong total = 0;
        if (back.st_dev != st.st_dev && !Copier(progress).measureBelow(source.get(), &total))
            return Cancelled;
        progress.measured(total);
    }
    // Under its name at once, the user's alone while it fills; its name
    // durable before anything leaves the source.
    if (::mkdirat(m_back, m_item.backName.constData(), hiddenMode(true)) != 0)
        return failed(errno);
    const Descriptor top(
        ::openat(m_back, m_item.backName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The user's own on a disk without owners: one in a folder the user
    // may write.
    const ItemIdentity madeIdentity = ItemIdentity::of(m_back, m_item.backName);
    struct stat made;
    if (!top.isValid() || ::fstat(top.get(), &made) != 0 || !S_ISDIR(made.st_mode) || !madeIdentity.usersOwn
        || !isNode(top.get(), madeIdentity.device, madeIdentity.inode) || !TreeReader::namesIn(top.get()).isEmpty()) {
        m_failure = tr("Another item took the place of the folder meanwhile; the item stays where it is.");
        return Failed;
    }
    // What is copied into it inherits as it did in the source.
    ItemAcl acl;
    int error = acl.read(source.get(), true);
    if (error == 0)
        error = acl.giveDefaultTo(top.get());
    if (error == 0)
        error = syncFolder(m_back);
    if (error != 0)
        return failed(error);
    // Each item by a move back of its own, checked as it goes: the folder
    // it is in is the one held here, and the folder made for it.
    const Progress step{nullptr, progress.copied, progress.goOn, nullptr};
    const QByteArray from = sourcePath();
    const QByteArray to = targetPath();
    for (const QByteArray& name : TreeReader::namesIn(source.get())) {
        if (progress.goOn && !progress.goOn())
            return Cancelled;
        MoveBackItem item;
        item.folder = from;
        item.folderDevice = quint64(st.st_dev);
        item.folderInode = quint64(st.st_ino);
        item.name = name;
        item.identity = ItemIdentity::of(source.get(), name);
        // Gone meanwhile: nothing of it to move.
        if (item.identity.isNull())
            continue;
        item.back = to;
        item.backDevice = quint64(made.st_dev);
        item.backInode = quint64(made.st_ino);
        item.backName = name;
        MoveBack part(item);
        Result result = part.rename();
        if (result == AcrossFileSystems || result == InSteps)
            result = part.complete(step);
        if (result == Cancelled)
            return Cancelled;
        if (result != Done) {
            const QString path = QFile::decodeName(part.sourcePath());
            m_failure = result == Failed ? QStringLiteral("%1: %2").arg(path, part.failure())
                                         : tr("%1 changed meanwhile and stays where it is.").arg(path);
            return Failed;
        }
    }
    // In place: its mode, ACLs and times, then the emptied source goes
    // while it is still the folder moved.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    error = settle(top.get(), m_back, st.st_mode & 07777, times, acl);
    if (error != 0)
        return failed(error);
    source.close();
    if (ItemIdentity::of(m_from, m_item.name) != m_checked
        || ::unlinkat(m_from, m_item.name.constData(), AT_REMOVEDIR) != 0) {
        m_failure = tr("It was moved back, and the folder it was in stays: it holds something new or cannot be "
                       "removed.");
        return Failed;
    }
    return Done;
}

qulonglong MoveBack::measure(const std::function<bool()>& goOn) const
{
    struct stat st;
    struct stat back;
    // Within one file system a folder goes in steps by renames alone.
    if (m_held < 0 || ::fstat(m_held, &st) != 0 || ::fstat(m_back, &back) != 0 || back.st_dev == st.st_dev)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return S_ISREG(st.st_mode) ? qulonglong(st.st_size) : 0;
    const Descriptor folder(::openat(m_held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Progress progress{nullptr, nullptr, goOn, nullptr};
    qulonglong total = 0;
    if (folder.isValid() && !Copier(progress).measureBelow(folder.get(), &total))
        return 0;
    return total;
}

void MoveBack::removeMadeFolders(const QList<MadeFolder>& made)
{
    for (auto it = made.crbegin(); it != made.crend(); ++it) {
        const Descriptor folder(MoveBackItem::reachFolder(it->folder, it->folderDevice, it->folderInode));
        if (!folder.isValid())
            continue;
        // Held while it is looked at: FAT and exFAT keep the number of a
        // held node, and know the one made by what they keep.
        const Descriptor held(holdNode(folder.get(), it->name.constData()));
        const ItemIdentity found = ItemIdentity::of(folder.get(), it->name);
        if (found.kind != S_IFDIR || !found.usersOwn || !it->identity.isStill(found)
            || !isNode(held.get(), found.device, found.inode))
            continue;
        // By name, which takes only an empty folder: whatever took the name
        // meanwhile has nothing in it to lose.
        ::unlinkat(folder.get(), it->name.constData(), AT_REMOVEDIR);
    }
}

MoveBack::Result MoveBack::placeNode(int source, const struct stat& st, Copier& copier)
{
    int error = copier.copyNode(source, st, m_back, m_item.backName);
    // Its name durable before the source goes.
    if (error == 0)
        error = syncFolder(m_back);
    if (error != 0)
        return failed(error);
    return removeSource(copier, -1, st);
}

bool MoveBack::removeHidden(Descriptor& top, const ItemIdentity& copy)
{
    struct stat st;
    const bool folder = ::fstat(top.get(), &st) == 0 && S_ISDIR(st.st_mode);
    // Below it nobody else could enter: through the descriptor.
    const bool all = folder ? removeBelow(top.get()) : ::ftruncate(top.get(), 0) == 0;
    const Descriptor held(holdNode(m_back, m_hidden.constData()));
    top.close();
    // Its name, while it is still the copy.
    if (!isNode(held.get(), quint64(st.st_dev), quint64(st.st_ino)) || ItemIdentity::of(m_back, m_hidden) != copy)
        return true;
    return ::unlinkat(m_back, m_hidden.constData(), folder ? AT_REMOVEDIR : 0) == 0 && all;
}

MoveBack::Result MoveBack::removeSource(Copier& copier, int source, const struct stat& st)
{
    // Only while the item at its name is the one copied, and of a folder
    // only what was copied and is unchanged; a source that keeps anything
    // stays, and so does what changed since its copy. Held from the look
    // on: the node looked at is the node removed.
    const QByteArray& name = m_item.name;
    const Descriptor held(holdNode(m_from, name.constData()));
    struct stat now;
    const bool same = held.isValid() && ::fstat(held.get(), &now) == 0
        && ItemIdentity::of(m_from, name) == m_checked && isNode(held.get(), m_checked.device, m_checked.inode)
        && (m_folder ? nodeKey(now) == nodeKey(st) : copier.wasCopied(now));
    // Moved, replaced or changed since its copy took its place, with
    // nothing of it removed yet: the copy goes again, and the item stays
    // where it is now, as one found so before the copy gets its name.
    if (!same && takeBackCopy())
        return ItemChanged;
    bool removed = same && m_folder && copier.removeCopiedBelow(source)
        && ::unlinkat(m_from, name.constData(), AT_REMOVEDIR) == 0;
    if (same && !m_folder) {
        removed = ::unlinkat(m_from, name.constData(), 0) == 0;
        // A folder swapped in at its name just then: the file is whole
        // wherever it went.
        if (!removed && errno == EISDIR && takeBackCopy())
            return ItemChanged;
    }
    if (!removed) {
        m_failure = tr("It was copied back, and the source stays: it changed meanwhile or cannot be removed.");
        return Failed;
    }
    return Done;
}

bool MoveBack::takeBackCopy()
{
    if (m_copy.isNull())
        return false;
    // Held while it is looked at and removed by its name: FAT and exFAT
    // keep the number of a held node.
    const QByteArray& name = m_item.backName;
    const Descriptor held(holdNode(m_back, name.constData()));
    if (!held.isValid() || ItemIdentity::of(m_back, name) != m_copy || !isNode(held.get(), m_copy.device, m_copy.inode))
        return false;
    if (m_folder) {
        // Closed to everyone else again before what it holds goes.
        const Descriptor top(::openat(held.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!top.isValid())
            return false;
        ::fchmod(top.get(), hiddenMode(true));
        if (!removeBelow(top.get()))
            return false;
    }
    if (::unlinkat(m_back, name.constData(), m_folder ? AT_REMOVEDIR : 0) != 0)
        return false;
    syncFolder(m_back);
    return true;
}

void MoveBack::recover(const QByteArray& note)
{
    MoveBackJournal journal;
    if (!journal.resume(note))
        return;
    const MoveBackItem& item = journal.item();
    if (!isPlainName(item.backName)) {
        journal.keep();
        return;
    }
    // A folder that cannot be reached (a disk not mounted) is looked at
    // again at the next start.
    const Descriptor back(MoveBackItem::reachFolder(item.back, item.backDevice, item.backInode));
    if (!back.isValid()) {
        journal.keep();
        return;
    }
    if (!clearHidden(back.get(), hiddenName(journal.token()), journal))
        journal.keep();
    if (!journal.copy().isNull())
        finishInPlace(back.get(), journal);
}

} // namespace Marlin

#include "moveback.h"

#include "descriptor_p.h"
#include "makefolderthread.h"
#include "movebackjournal.h"
#include "runtime/treereader.h"

#include <QHash>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

namespace {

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

// What a node's copy was made from: a file that changed since it was read
// is not what was copied.
QByteArray contentKey(const struct stat& st)
{
    const qint64 fields[] = {qint64(st.st_mode), qint64(st.st_size), qint64(st.st_mtim.tv_sec),
                             qint64(st.st_mtim.tv_nsec)};
    return QByteArray(reinterpret_cast<const char*>(fields), int(sizeof fields));
}

int copyData(int from, int to)
{
    for (;;) {
        ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
            n = ::sendfile(to, from, nullptr, 1 << 30);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
    }
}

// Removes a partial copy of the service's own, below a folder nobody else
// changes.
void removeTree(int dirFd, const QByteArray& name)
{
    if (::unlinkat(dirFd, name.constData(), 0) == 0 || (errno != EISDIR && errno != EPERM))
        return;
    {
        const Descriptor folder(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.isValid())
            return;
        ::fchmod(folder.get(), 0700);
        for (const QByteArray& child : TreeReader::namesIn(folder.get()))
            removeTree(folder.get(), child);
    }
    ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR);
}

// Deletes the node st at name in dirFd as far as the copy at copyName in
// copyFd holds it: a file (or link, or other node) that the copy holds as
// a copy writes it, a folder once all in it went. False when anything
// stays.
bool removeHeldBy(int dirFd, const QByteArray& name, const struct stat& st, int copyFd, const QByteArray& copyName)
{
    struct stat copySt;
    if (::fstatat(copyFd, copyName.constData(), &copySt, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        return TreeReader::holdsDataOf(TreeReader::Counterpart{dirFd, name, st}, copyFd, copyName, copySt)
            && ::unlinkat(dirFd, name.constData(), 0) == 0;
    if (!S_ISDIR(copySt.st_mode))
        return false;
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const Descriptor folder(::openat(dirFd, name.constData(), flags));
    const Descriptor copied(::openat(copyFd, copyName.constData(), flags));
    struct stat opened;
    if (!folder.isValid() || !copied.isValid() || ::fstat(folder.get(), &opened) != 0
        || nodeKey(opened) != nodeKey(st))
        return false;
    bool all = true;
    for (const QByteArray& child : TreeReader::namesIn(folder.get())) {
        struct stat childSt;
        if (::fstatat(folder.get(), child.constData(), &childSt, AT_SYMLINK_NOFOLLOW) == 0
            && !removeHeldBy(folder.get(), child, childSt, copied.get(), child))
            all = false;
    }
    return all && ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0;
}

} // namespace

// Copies opened nodes, links never followed, each file and folder durable
// once written (its data, its attributes and a folder's names), and keeps
// what it copied so that only that is deleted at the source.
class Copier
{
public:
    // source: the node opened (openFlags) with its stat; made new as name
    // in dirFd. made, when given, is called with the new file or folder
    // before anything is written into it; its error ends the copy. 0 or
    // the error.
    int copy(int source, const struct stat& st, int dirFd, const QByteArray& name,
             const std::function<int(int)>& made = nullptr);
    // Deletes below the folder source what was copied and is unchanged;
    // false when anything stays.
    bool removeCopiedBelow(int source);
    bool wasCopied(const struct stat& st) const { return m_copied.value(nodeKey(st)) == contentKey(st); }

private:
    QHash<QByteArray, QByteArray> m_copied;
};

int Copier::copy(int source, const struct stat& st, int dirFd, const QByteArray& name,
                 const std::function<int(int)>& made)
{
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    int error = 0;
    if (S_ISREG(st.st_mode)) {
        // Nobody else may read it while it is being written.
        const Descriptor target(::openat(dirFd, name.constData(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!target.isValid())
            return errno;
        if (made && (error = made(target.get())) != 0)
            return error;
        error = copyData(source, target.get());
        if (error == 0 && (::fchmod(target.get(), st.st_mode & 07777) != 0 || ::futimens(target.get(), times) != 0))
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
        if (made && (error = made(target.get())) != 0)
            return error;
        for (const QByteArray& child : TreeReader::namesIn(source)) {
            struct stat childSt;
            if (::fstatat(source, child.constData(), &childSt, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const Descriptor opened(::openat(source, child.constData(), openFlags(childSt.st_mode)));
            // Gone or replaced meanwhile: not copied, and so not deleted.
            if (!opened.isValid() || ::fstat(opened.get(), &childSt) != 0)
                continue;
            error = copy(opened.get(), childSt, target.get(), child);
            if (error != 0)
                return error;
        }
        if (::fchmod(target.get(), st.st_mode & 07777) != 0 || ::futimens(target.get(), times) != 0)
            error = errno;
        // The names in it, its own name goes with the folder that holds it.
        if (error == 0)
            error = MakeFolderThread::syncDescriptor(target.get());
    } else if (::mknodat(dirFd, name.constData(), st.st_mode & (S_IFMT | 07777), st.st_rdev) != 0) {
        error = errno;
    }
    if (error == 0)
        m_copied.insert(nodeKey(st), contentKey(st));
    return error;
}

bool Copier::removeCopiedBelow(int source)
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
            if (!folder.isValid() || ::fstat(folder.get(), &opened) != 0 || nodeKey(opened) != nodeKey(st)
                || !m_copied.contains(nodeKey(st))) {
                all = false;
                continue;
            }
            // A folder that kept anything stays.
            if (!removeCopiedBelow(folder.get()) || ::unlinkat(source, child.constData(), AT_REMOVEDIR) != 0)
                all = false;
        } else if (!wasCopied(st) || ::unlinkat(source, child.constData(), 0) != 0) {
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
}

QByteArray MoveBack::sourcePath() const
{
    return joined(m_item.folder, m_item.name);
}

QByteArray MoveBack::targetPath() const
{
    return joined(m_item.back, m_item.backName);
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
    const bool isPrivate = backIsPrivate();
    // The item itself, last before the rename: what the user wrote into it
    // since goes back with it, and so does the user's own file that an
    // editor saved under its name.
    m_checked = ItemIdentity::of(m_from, m_item.name);
    if (!m_item.takesBack(m_checked))
        return ItemChanged;
    const int error = renameNoReplace(m_from, m_item.name, m_back, m_item.backName);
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
    QList<QByteArray> names = m_item.back.split('/');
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
    putBack(folder, name, m_from, m_item.name);
}

void MoveBack::putBack(int folder, const QByteArray& name, int to, const QByteArray& base)
{
    QByteArray free = base;
    for (int n = 2; n < 1000; ++n) {
        const int error = renameNoReplace(folder, name, to, free);
        if (error == 0)
            return;
        if (error != EEXIST)
            break;
        const QByteArray suffix = " (" + QByteArray::number(n) + ')';
        free = base.left(NAME_MAX - suffix.size()) + suffix;
    }
    qWarning("Cannot put back what took the place of %s", sourcePath().constData());
}

MoveBack::Result MoveBack::copyAcross()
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
    // One token names the copy while it is made, beside where it goes, and
    // the folder of the service's own that the source goes by, beside it.
    const QByteArray token = MoveBackJournal::newToken();
    m_hidden = ".undo-" + token;
    MoveBackJournal journal;
    int error = journal.begin(m_item, token);
    if (error != 0)
        return failed(error);
    // A file or folder is made under the hidden name and named once whole
    // and durable; anything else is whole once made, under its own name.
    const bool named = S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
    Copier copier;
    ItemIdentity copy;
    error = copier.copy(source.get(), st, m_back, named ? m_hidden : m_item.backName, [&](int made) {
        copy = ItemIdentity::of(made, QByteArray());
        return journal.noteCopy(copy);
    });
    if (error == 0 && !named) {
        copy = ItemIdentity::of(m_back, m_item.backName);
        error = journal.noteCopy(copy);
    }
    if (error == 0 && named)
        error = renameNoReplace(m_back, m_hidden, m_back, m_item.backName);
    // Its name durable before anything of the source goes.
    if (error == 0) {
        const Descriptor back(::openat(m_back, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        error = back.isValid() ? MakeFolderThread::syncDescriptor(back.get()) : errno;
    }
    if (error != 0) {
        if (!copy.isNull() && ItemIdentity::of(m_back, m_hidden) == copy)
            removeTree(m_back, m_hidden);
        else if (!copy.isNull())
            withdraw(copy);
        return failed(error);
    }

    if (::mkdirat(m_from, m_hidden.constData(), 0700) != 0) {
        error = errno;
        withdraw(copy);
        return failed(error);
    }
    const Descriptor own(::openat(m_from, m_hidden.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat ownSt;
    if (!own.isValid() || ::fstat(own.get(), &ownSt) != 0 || ownSt.st_uid != ::geteuid()
        || (ownSt.st_mode & 077) != 0) {
        withdraw(copy);
        journal.keep();
        return failed(EPERM);
    }
    // An open file that is deleted stays on FUSE under a hidden name of its
    // own until it is closed.
    if (!m_folder)
        source.close();
    const Result result = removeSource(own.get(), copier, source.get(), copy);
    // The folder of its own goes while it is still that folder; one that
    // cannot go is seen to at the next start.
    struct stat now;
    if (::fstatat(m_from, m_hidden.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || nodeKey(now) != nodeKey(ownSt)
        || ::unlinkat(m_from, m_hidden.constData(), AT_REMOVEDIR) != 0)
        journal.keep();
    return result;
}

MoveBack::Result MoveBack::removeSource(int own, Copier& copier, int source, const ItemIdentity& copy)
{
    // Checked by name, moved by one rename into the folder of the
    // service's own and checked there again: another user who may write
    // the folder it is in may have swapped names meanwhile. The item is
    // then left where it is, and so is not copied back either.
    if (ItemIdentity::of(m_from, m_item.name) != m_checked) {
        withdraw(copy);
        return ItemChanged;
    }
    const int moved = renameNoReplace(m_from, m_item.name, own, m_item.name);
    if (moved != 0) {
        withdraw(copy);
        return moved == ENOENT ? ItemChanged : failed(moved);
    }
    if (ItemIdentity::of(own, m_item.name) != m_checked) {
        putBack(own, m_item.name);
        withdraw(copy);
        return ItemChanged;
    }
    // Of a folder only what was copied and is unchanged goes, and a file
    // only as it was copied; a source that keeps anything stays.
    struct stat st;
    const bool removed = m_folder
        ? copier.removeCopiedBelow(source) && ::unlinkat(own, m_item.name.constData(), AT_REMOVEDIR) == 0
        : ::fstatat(own, m_item.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && copier.wasCopied(st)
            && ::unlinkat(own, m_item.name.constData(), 0) == 0;
    if (!removed) {
        putBack(own, m_item.name);
        m_failure = tr("It was copied back, and the source stays: it changed meanwhile or cannot be removed.");
        return Failed;
    }
    return Done;
}

void MoveBack::withdraw(const ItemIdentity& copy)
{
    // Under the hidden name again by one rename, and checked there: in a
    // folder others may write, a swap may have brought something else.
    if (renameNoReplace(m_back, m_item.backName, m_back, m_hidden) != 0)
        return;
    if (ItemIdentity::of(m_back, m_hidden) != copy)
        putBack(m_back, m_hidden, m_back, m_item.backName);
    else
        removeTree(m_back, m_hidden);
}

void MoveBack::recover()
{
    const Descriptor locked(MoveBackJournal::lockFolder());
    if (!locked.isValid())
        return;
    for (const QByteArray& name : MoveBackJournal::names()) {
        MoveBackJournal journal;
        if (!journal.resume(name))
            continue;
        const MoveBackItem& item = journal.item();
        if (!isPlainName(item.name) || !isPlainName(item.backName))
            continue;
        MoveBack back(item);
        back.m_hidden = ".undo-" + journal.token();
        if (!back.clearLeftovers(journal.copy()))
            journal.keep();
    }
}

bool MoveBack::clearLeftovers(const ItemIdentity& copy)
{
    m_back = MoveBackItem::reachFolder(m_item.back, m_item.backDevice, m_item.backInode);
    m_from = MoveBackItem::reachFolder(m_item.folder, m_item.folderDevice, m_item.folderInode);
    const uid_t user = ::geteuid();
    struct stat st;
    // A copy not yet in place, or taken away again: the service's own by
    // its identity; without one noted, only the empty file or folder just
    // made can be its own.
    if (m_back >= 0 && ::fstatat(m_back, m_hidden.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!copy.isNull() && ItemIdentity::of(m_back, m_hidden) == copy)
            removeTree(m_back, m_hidden);
        else if (copy.isNull() && st.st_uid == user && S_ISREG(st.st_mode) && st.st_size == 0)
            ::unlinkat(m_back, m_hidden.constData(), 0);
        else if (copy.isNull() && st.st_uid == user && S_ISDIR(st.st_mode))
            ::unlinkat(m_back, m_hidden.constData(), AT_REMOVEDIR);
    }
    if (m_from < 0)
        return false;
    // The folder of the service's own beside the source: the source came
    // into it once the copy was in place and durable.
    if (::fstatat(m_from, m_hidden.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)
        || st.st_uid != user || (st.st_mode & 07777) != 0700)
        return m_back >= 0;
    const Descriptor own(::openat(m_from, m_hidden.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat ownSt;
    if (!own.isValid() || ::fstat(own.get(), &ownSt) != 0 || nodeKey(ownSt) != nodeKey(st))
        return false;
    const bool copyInPlace = !copy.isNull() && m_back >= 0 && ItemIdentity::of(m_back, m_item.backName) == copy;
    for (const QByteArray& name : TreeReader::namesIn(own.get())) {
        struct stat childSt;
        if (::fstatat(own.get(), name.constData(), &childSt, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // What the copy holds of the source goes; the rest, and anything
        // else, back where the user sees it.
        if (copyInPlace && name == m_item.name && ItemIdentity::of(own.get(), name) == m_item.identity
            && removeHeldBy(own.get(), name, childSt, m_back, m_item.backName))
            continue;
        putBack(own.get(), name, m_from, name);
    }
    return ::fstatat(m_from, m_hidden.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && nodeKey(st) == nodeKey(ownSt)
        && ::unlinkat(m_from, m_hidden.constData(), AT_REMOVEDIR) == 0 && m_back >= 0;
}

} // namespace Marlin

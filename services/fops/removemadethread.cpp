#include "removemadethread.h"

#include "descriptor_p.h"
#include "runtime/movebackitem.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

namespace {

bool sameNode(const struct stat& st, quint64 device, quint64 inode)
{
    return quint64(st.st_dev) == device && quint64(st.st_ino) == inode;
}

// Whether name in fd is still that node, a link not followed.
bool stillAt(int fd, const QByteArray& name, quint64 device, quint64 inode)
{
    struct stat st;
    return ::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && sameNode(st, device, inode);
}

// The folder name in fd while it is that node; -1 with errno 0 when it is
// another one.
int openFolder(int fd, const QByteArray& name, quint64 device, quint64 inode)
{
    const int folder = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (folder >= 0 && (::fstat(folder, &st) != 0 || !sameNode(st, device, inode))) {
        ::close(folder);
        errno = 0;
        return -1;
    }
    return folder;
}

// After an act on the node read at name in fd failed with error: whether
// the failure is that node's own. An act that met something else there (a
// folder where a file was or the reverse, a folder with something put in
// it, or another node by now: a swap that landed between the look and the
// act) leaves it, as a change the look sees does.
bool failedOnItself(int fd, const QByteArray& name, quint64 device, quint64 inode, int error)
{
    if (error == EISDIR || error == ENOTDIR || error == ENOTEMPTY || error == EEXIST)
        return false;
    struct stat st;
    if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno != ENOENT;
    return sameNode(st, device, inode);
}

} // namespace

RemoveMadeThread::RemoveMadeThread(const MadeItem& item, const QString& path, std::shared_ptr<Outcome> outcome,
                                   QObject* parent)
    : FOpsThread(0, 0, parent)
    , m_item(item)
    , m_path(path)
    , m_outcome(std::move(outcome))
{
}

void RemoveMadeThread::run()
{
    *m_outcome = removeItem();
    m_seen.clear();
}

RemoveMadeThread::Outcome RemoveMadeThread::failed(int error, const QByteArray& below)
{
    m_failed = true;
    const QString path = below.isEmpty() ? m_path : m_path + QLatin1Char('/') + QFile::decodeName(below);
    setResult({IterationResult::CaseError,
               tr("%1 \"%2\".").arg(tr("Can't remove"), path) + QLatin1Char('\n')
                   + QString::fromLocal8Bit(::strerror(error)),
               IterationResult::CaseTypeError});
    return Outcome::Failed;
}

RemoveMadeThread::Outcome RemoveMadeThread::removeItem()
{
    if (!m_item.isWellFormed())
        return failed(EINVAL);
    const QByteArray& name = m_item.name;
    const Descriptor folder(MoveBackItem::reachFolder(m_item.folder, m_item.folderDevice, m_item.folderInode));
    if (!folder.isValid())
        return MoveBackItem::isGone(m_item.folder) ? Outcome::Gone : Outcome::Left;
    // Held from before the look until it is gone: FAT and exFAT number an
    // item anew once the kernel forgets it, which a drop of the caches
    // anywhere on the machine may make it do, but not a held one.
    const Descriptor held(holdNode(folder.get(), name.constData()));
    struct stat st;
    if (!held.isValid() || ::fstat(held.get(), &st) != 0)
        return errno == ENOENT ? Outcome::Gone : failed(errno);
    // From here on the node by the number it has now: on FAT and exFAT
    // another than when it was recorded.
    const ItemIdentity found = ItemIdentity::of(folder.get(), name);
    if (!m_item.identity.isStill(found) || !sameNode(st, found.device, found.inode))
        return Outcome::Left;
    if (m_item.state.isEmpty())
        return removeEmptied(folder.get(), st);
    // All of it as the operation left it, read below the held folder: the
    // state holds the device and inode of every node (on FAT and exFAT
    // what the file system keeps), and the nodes seen tie what is removed
    // below to what was read.
    TreeReader reader(false, -1);
    reader.seen = &m_seen;
    if (reader.read(folder.get(), name, st, QByteArray(), {}).state != m_item.state)
        return Outcome::Left;
    qulonglong bytes = S_ISREG(st.st_mode) ? qulonglong(st.st_size) : 0;
    for (const TreeReader::Seen& node : qAsConst(m_seen))
        bytes += qulonglong(node.size);
    Q_EMIT measured(bytes);
    const quint64 device = found.device;
    const quint64 inode = found.inode;

    if (!S_ISDIR(st.st_mode)) {
        if (!stillAt(folder.get(), name, device, inode))
            return Outcome::Left;
        if (::unlinkat(folder.get(), name.constData(), 0) != 0) {
            const int error = errno;
            if (error == ENOENT)
                return Outcome::Gone;
            return failedOnItself(folder.get(), name, device, inode, error) ? failed(error) : Outcome::Left;
        }
        addProcessed(bytes);
        return Outcome::Removed;
    }
    const Descriptor top(openFolder(folder.get(), name, device, inode));
    if (!top.isValid()) {
        const int error = errno;
        if (error == EACCES && failedOnItself(folder.get(), name, device, inode, error))
            return failed(error);
        return Outcome::Left;
    }
    const bool emptied = removeBelow(top.get(), QByteArray());
    if (m_failed || stopRequested())
        return Outcome::Failed;
    if (!emptied || !stillAt(folder.get(), name, device, inode))
        return Outcome::Left;
    // By name, which takes only an empty folder: whatever took the name
    // meanwhile has nothing in it to lose.
    if (::unlinkat(folder.get(), name.constData(), AT_REMOVEDIR) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return Outcome::Gone;
        return failedOnItself(folder.get(), name, device, inode, error) ? failed(error) : Outcome::Left;
    }
    return Outcome::Removed;
}

RemoveMadeThread::Outcome RemoveMadeThread::removeEmptied(int folder, const struct stat& st)
{
    const QByteArray& name = m_item.name;
    const quint64 device = quint64(st.st_dev);
    const quint64 inode = quint64(st.st_ino);
    // Whether the folder still holds anything: a FUSE driver may refuse
    // its removal with another error than ENOTEMPTY (fusefat: EPERM).
    const auto holdsAnything = [&] {
        const Descriptor top(openFolder(folder, name, device, inode));
        return !top.isValid() || !TreeReader::namesIn(top.get()).isEmpty();
    };
    if (!S_ISDIR(st.st_mode) || holdsAnything())
        return Outcome::Left;
    // By name, which takes only an empty folder: what came into it since,
    // or whatever took its name meanwhile, loses nothing.
    if (::unlinkat(folder, name.constData(), AT_REMOVEDIR) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return Outcome::Gone;
        if (holdsAnything())
            return Outcome::Left;
        return failedOnItself(folder, name, device, inode, error) ? failed(error) : Outcome::Left;
    }
    return Outcome::Removed;
}

bool RemoveMadeThread::removeBelow(int fd, const QByteArray& path)
{
    bool all = true;
    for (const QByteArray& child : TreeReader::namesIn(fd)) {
        checkSuspend();
        if (stopRequested())
            return false;
        const QByteArray childPath = path.isEmpty() ? child : path + '/' + child;
        const auto seen = m_seen.constFind(childPath);
        // Held while it is dealt with, and known by the number it has
        // now: on FAT and exFAT another than when it was read, once the
        // kernel forgot it meanwhile.
        const Descriptor held(seen == m_seen.cend() ? -1 : holdNode(fd, child.constData()));
        struct stat st;
        // Not read as the operation's, or another node by now: it stays.
        if (!held.isValid() || ::fstat(held.get(), &st) != 0 || !seen->isStill(st)) {
            all = false;
            continue;
        }
        const quint64 device = quint64(st.st_dev);
        const quint64 inode = quint64(st.st_ino);
        if (!S_ISDIR(st.st_mode)) {
            if (::unlinkat(fd, child.constData(), 0) == 0) {
                addProcessed(qulonglong(seen->size));
                continue;
            }
            const int error = errno;
            if (error == ENOENT)
                continue;
            if (failedOnItself(fd, child, device, inode, error)) {
                failed(error, childPath);
                return false;
            }
            all = false;
            continue;
        }
        const Descriptor sub(openFolder(fd, child, device, inode));
        if (!sub.isValid()) {
            const int error = errno;
            if (error == EACCES && failedOnItself(fd, child, device, inode, error)) {
                failed(error, childPath);
                return false;
            }
            all = false;
            continue;
        }
        if (!removeBelow(sub.get(), childPath)) {
            if (m_failed || stopRequested())
                return false;
            all = false;
            continue;
        }
        if (!stillAt(fd, child, device, inode)) {
            all = false;
            continue;
        }
        if (::unlinkat(fd, child.constData(), AT_REMOVEDIR) != 0) {
            const int error = errno;
            if (error != ENOENT && failedOnItself(fd, child, device, inode, error)) {
                failed(error, childPath);
                return false;
            }
            all = false;
            continue;
        }
    }
    return all;
}

} // namespace Marlin

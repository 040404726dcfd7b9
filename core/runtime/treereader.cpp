#include "runtime/treereader.h"

#include "descriptor_p.h"
#include "mounting/fatmounts.h"

#include <QCryptographicHash>
#include <QList>

#include <algorithm>
#include <climits>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace Marlin {

namespace {

qint64 nanoseconds(const struct timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

bool sameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The inode number only where it stays the node's.
void addFields(QCryptographicHash* hash, const struct stat& st, bool renumbered)
{
    const qint64 fields[] = {qint64(st.st_dev), renumbered ? 0 : qint64(st.st_ino), qint64(st.st_mode),
                             qint64(st.st_size), qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec)};
    hash->addData(reinterpret_cast<const char*>(fields), int(sizeof fields));
}

// What a node holds apart from where it lies (Node::content): a folder's
// mode alone, its times telling only what came and went in it.
void addContentFields(QCryptographicHash* hash, const struct stat& st)
{
    const bool folder = S_ISDIR(st.st_mode);
    const qint64 fields[] = {qint64(st.st_mode), folder ? 0 : qint64(st.st_size),
                             folder ? 0 : qint64(st.st_mtim.tv_sec), folder ? 0 : qint64(st.st_mtim.tv_nsec)};
    hash->addData(reinterpret_cast<const char*>(fields), int(sizeof fields));
}

// The state of a node: what it holds and what it is apart from its change
// time, and, of a file, that time. A write into a file in place puts its
// size and times back at will, but not its change time, which only the
// kernel sets. A folder holds only what is in it, which counts with its own
// times, and a link cannot be written in place: their change time would
// tell only a rename, of no data. FAT and exFAT keep none on the disk:
// there a file read again once the kernel forgot it shows another, so none
// is taken.
QByteArray withChangeTime(const QByteArray& apart, const struct stat& st, bool renumbered)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(apart);
    const bool kept = S_ISREG(st.st_mode) && !renumbered;
    const qint64 changed[] = {kept ? qint64(st.st_ctim.tv_sec) : 0, kept ? qint64(st.st_ctim.tv_nsec) : 0};
    hash.addData(reinterpret_cast<const char*>(changed), int(sizeof changed));
    return hash.result();
}

// A copy keeps its source's modification time as far as the target's file
// system keeps times: to the nanosecond, or cut to 100 ns, 1 us, 1 ms,
// 10 ms (exFAT), 1 s (SFTP) or 2 s (FAT).
bool sameTime(const struct timespec& copy, const struct timespec& source)
{
    const qint64 copied = nanoseconds(copy);
    const qint64 original = nanoseconds(source);
    if (copied == original)
        return true;
    if (copied < 0)
        return false;
    for (const qint64 step : {Q_INT64_C(2000000000), Q_INT64_C(1000000000), Q_INT64_C(10000000),
                              Q_INT64_C(1000000), Q_INT64_C(1000), Q_INT64_C(100)}) {
        if (copied % step == 0)
            return original > copied && original - copied < step;
    }
    return false;
}

QByteArray linkText(int dirFd, const QByteArray& name)
{
    QByteArray text(PATH_MAX, Qt::Uninitialized);
    const ssize_t size = ::readlinkat(dirFd, name.constData(), text.data(), size_t(text.size()));
    if (size < 0 || size >= text.size())
        return QByteArray();
    text.truncate(int(size));
    return text;
}

} // namespace

// A copy writes new files that keep their sources' kind, size and time
// (a link also its text): a file that differs from its source in these, or
// that is the source itself, is not one the copy made as it made it.
bool TreeReader::holdsDataOf(const Counterpart& source, int dirFd, const QByteArray& name, const struct stat& st)
{
    const struct stat& original = source.st;
    if ((original.st_mode & S_IFMT) != (st.st_mode & S_IFMT) || original.st_size != st.st_size
        || sameInode(original, st) || !sameTime(st.st_mtim, original.st_mtim))
        return false;
    if (!S_ISLNK(st.st_mode))
        return true;
    const QByteArray text = linkText(dirFd, name);
    return !text.isNull() && text == linkText(source.dirFd, source.name);
}

namespace {

// A folder below dirFd as lstat saw it, never through a link.
int openFolder(int dirFd, const QByteArray& name, const struct stat& st)
{
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened;
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || !sameInode(opened, st))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool TreeReader::Seen::isStill(const struct stat& st) const
{
    if (quint64(st.st_dev) != device || quint32(st.st_mode & S_IFMT) != kind)
        return false;
    if (quint64(st.st_ino) == inode)
        return true;
    return renumbered && (!S_ISREG(st.st_mode) || qint64(st.st_size) == size);
}

bool TreeReader::Seen::isStill(const Seen& now) const
{
    if (now.device != device || now.kind != kind)
        return false;
    return now.inode == inode || (renumbered && now.renumbered);
}

bool TreeReader::renumbers(int dirFd, const QByteArray& name, const struct stat& st)
{
    const quint64 device = quint64(st.st_dev);
    const auto it = m_renumbers.constFind(device);
    if (it != m_renumbers.cend())
        return *it;
    const bool renumbered = FatMounts::isFat(dirFd, name, device);
    m_renumbers.insert(device, renumbered);
    return renumbered;
}

QList<QByteArray> TreeReader::namesIn(int fd)
{
    QList<QByteArray> names;
    const int listed = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        return names;
    }
    // The copy shares its place in the folder with fd: from the start,
    // however often the folder is read.
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

TreeReader::Node TreeReader::read(int dirFd, const QByteArray& name, const struct stat& st, const QByteArray& path,
                                  const QVector<Counterpart>& counterparts)
{
    Node node;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const bool renumbered = renumbers(dirFd, name, st);
    addFields(&hash, st, renumbered);
    std::unique_ptr<QCryptographicHash> content;
    if (withContent) {
        content.reset(new QCryptographicHash(QCryptographicHash::Sha256));
        addContentFields(content.get(), st);
        if (S_ISLNK(st.st_mode))
            content->addData(linkText(dirFd, name));
    }
    const auto setState = [&] {
        node.state = withChangeTime(hash.result(), st, renumbered);
        if (content)
            node.content = content->result();
    };
    const auto addOwn = [&] {
        if (own && node.own) {
            const qint64 size = S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
            own->append(OwnNode{path, node.state, node.content,
                                Seen{quint64(st.st_dev), quint64(st.st_ino), size, quint32(st.st_mode & S_IFMT),
                                     renumbered}});
        }
    };
    if (!S_ISDIR(st.st_mode)) {
        node.own = !m_fromSources
            || std::any_of(counterparts.begin(), counterparts.end(),
                           [&](const Counterpart& source) { return holdsDataOf(source, dirFd, name, st); });
        node.anyOwn = node.own;
        setState();
        addOwn();
        return node;
    }
    Descriptors sources;
    for (const Counterpart& source : counterparts) {
        if (S_ISDIR(source.st.st_mode) && !sameInode(source.st, st)) {
            const int fd = openFolder(source.dirFd, source.name, source.st);
            if (fd >= 0)
                sources.append(fd);
        }
    }
    // Nothing below a folder that is not at a source is the copy's.
    if (m_fromSources && sources.fds().isEmpty())
        return node;
    Descriptors folder;
    const int fd = openFolder(dirFd, name, st);
    if (fd < 0) {
        // Swapped or unreadable: of a copy, nothing here is known as its own.
        hash.addData("unreadable", 11);
        if (content)
            content->addData("unreadable", 11);
        node.own = !m_fromSources;
        node.anyOwn = node.own;
        setState();
        addOwn();
        return node;
    }
    folder.append(fd);
    const int mark = parts.size();
    bool allOwn = true;
    for (const QByteArray& child : namesIn(fd)) {
        struct stat childSt;
        if (::fstatat(fd, child.constData(), &childSt, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (m_left >= 0 && m_left-- == 0) {
            m_exhausted = true;
            return node;
        }
        QVector<Counterpart> childCounterparts;
        for (const int sourceFd : sources.fds()) {
            struct stat sourceSt;
            if (::fstatat(sourceFd, child.constData(), &sourceSt, AT_SYMLINK_NOFOLLOW) == 0)
                childCounterparts.append(Counterpart{sourceFd, child, sourceSt});
        }
        const QByteArray childPath = path.isEmpty() ? child : path + '/' + child;
        if (seen) {
            seen->insert(childPath, Seen{quint64(childSt.st_dev), quint64(childSt.st_ino),
                                         S_ISREG(childSt.st_mode) ? qint64(childSt.st_size) : 0,
                                         quint32(childSt.st_mode & S_IFMT), renumbers(fd, child, childSt)});
        }
        const Node sub = read(fd, child, childSt, childPath, childCounterparts);
        if (m_exhausted)
            return node;
        if (content) {
            content->addData(child.constData(), child.size() + 1);
            content->addData(sub.content);
        }
        if (sub.own) {
            hash.addData(child.constData(), child.size() + 1);
            hash.addData(sub.state);
            node.anyOwn = true;
            if (m_fromSources)
                parts.append(Part{childPath, sub.state});
        } else {
            allOwn = false;
            if (sub.anyOwn)
                node.anyOwn = true;
            else
                parts.append(Part{childPath, QByteArray()});
        }
    }
    node.own = allOwn;
    if (node.own) {
        // One part, the folder, for all of it.
        parts.resize(mark);
        node.anyOwn = true;
        setState();
        addOwn();
    } else if (!node.anyOwn) {
        parts.resize(mark);
    }
    return node;
}

} // namespace Marlin

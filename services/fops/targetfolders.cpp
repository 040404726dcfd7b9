/*
 * Keeps the identity (device, inode, owner) of the folders a job writes into and opens them again
 * only as those same folders. The constructor records the destination and its parent, and
 * recordAt() adds folders below them. get() and open() then pass through lookup(), which turns
 * away refused and unrecorded paths before OpenFolders reaches the folder from its base. refusal()
 * turns a failure there into text and, for a changed folder, a lasting refusal. The tables are
 * shared between threads under one lock, with a small cache per thread in front.
 */
#include "targetfolders_p.h"

#include "fopsjob.h"
#include "longpath_p.h"
#include "nativepath_p.h"
#include "vfs.h"

#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

namespace {

std::atomic<quint64> instances{0};

bool isBelow(const QString& path, const QString& folder)
{
    // The character after the prefix has to be a slash: "/a/bc" is not below "/a/b", as index 4
    // holds 'c'. A folder ending in a slash, such as "/", needs no such look. A path is not below
    // itself.
    return path.size() > folder.size() && path.startsWith(folder)
        && (folder.endsWith(QLatin1Char('/')) || path.at(folder.size()) == QLatin1Char('/'));
}

} // namespace

TargetFolders::TargetFolders(const QString& destination)
    : m_instance(++instances)
{
    QString target = destination;
    // Paths are compared as strings, so "/a/b//" is recorded as "/a/b"; the size check keeps "/"
    // from becoming empty.
    while (target.size() > 1 && target.endsWith(QLatin1Char('/')))
        target.chop(1);
    // Each taken as the user gave it: a link of theirs to the folder is
    // theirs.
    const auto recordAsGiven = [this](const QString& path) {
        const Descriptor fd(path.isEmpty() ? -1 : LongPath::open(nativePath(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        const bool recorded = fd.isValid() && ::fstat(fd.get(), &st) == 0;
        if (recorded) {
            m_folders.insert(path, {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_uid)});
            m_holds.holdFolder(st.st_dev, fd.get());
        }
        return recorded;
    };
    if (recordAsGiven(target))
        m_base = target;
    const QString outer = VFS::parentDirPath(target);
    if (outer != target && recordAsGiven(outer))
        m_outer = outer;
}

const QString& TargetFolders::baseOf(const QString& path) const
{
    // The check for an empty m_base matters: isBelow() would find any absolute path below an empty
    // folder. With a destination "/d/new" that does not exist yet, the base is "/d".
    return !m_base.isEmpty() && (path == m_base || isBelow(path, m_base)) ? m_base : m_outer;
}

void TargetFolders::changed()
{
    m_generation.fetch_add(1, std::memory_order_release);
}

bool TargetFolders::lookup(const QString& path, Identity* identity) const
{
    struct Last
    {
        quint64 instance = 0;
        quint64 generation = 0;
        QString path;
        Identity identity;
    };
    // One entry per thread serves all instances. Numbers start at 1, so the initial 0 matches
    // none, and a new object at a freed one's address cannot match the old entry.
    thread_local Last last;
    // Loaded before the lock: if a change moves it from 4 to 5 in between, the entry is stored
    // under 4 and the next call misses it, which costs only another look-up.
    const quint64 generation = m_generation.load(std::memory_order_acquire);
    if (last.instance == m_instance && last.generation == generation && last.path == path) {
        *identity = last.identity;
        return true;
    }
    std::shared_lock<std::shared_mutex> lock(m_lock);
    if (m_anyRefused.load(std::memory_order_relaxed)) {
        // Refusals come before the records, which stay in m_folders: recording a refused path
        // again does not bring it back.
        for (const QString& refused : m_refused) {
            if (path == refused || isBelow(path, refused)) {
                errno = ESTALE;
                return false;
            }
        }
    }
    const auto it = m_folders.constFind(path);
    if (it == m_folders.cend()) {
        errno = ENOENT;
        return false;
    }
    *identity = *it;
    // Read under the lock: a change after it has a later generation.
    last = {m_instance, generation, path, *it};
    return true;
}

OpenFolders::Folder* TargetFolders::get(const QString& path) const
{
    Identity identity;
    // The errno of lookup() goes out unchanged, so ENOENT here still means never recorded.
    if (!lookup(path, &identity))
        return nullptr;
    OpenFolders::Folder* folder = OpenFolders::get(path, baseOf(path), identity.device, identity.inode, identity.owner);
    // A recorded folder that is gone has changed too.
    if (!folder && errno == ENOENT)
        errno = ESTALE;
    return folder;
}

int TargetFolders::open(const QString& path) const
{
    Identity identity;
    if (!lookup(path, &identity))
        return -1;
    const int fd = OpenFolders::open(path, baseOf(path), identity.device, identity.inode, identity.owner);
    // As ESTALE, a vanished folder makes refusal() refuse it instead of only reporting the error.
    if (fd < 0 && errno == ENOENT)
        errno = ESTALE;
    return fd;
}

void TargetFolders::refuse(const QString& path)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_refused.insert(path);
    m_anyRefused.store(true, std::memory_order_relaxed);
    changed();
}

QString TargetFolders::refusal(const QString& folder, int error)
{
    // A link on the way, another folder in its place, or its record
    // refused before.
    if (error != ESTALE && !OpenFolders::refused(error))
        return QString::fromLocal8Bit(::strerror(error));
    refuse(folder);
    return changedText(folder);
}

bool TargetFolders::recordAt(int dir, const QByteArray& name, const QString& path, const struct stat* expected)
{
    const Descriptor fd(::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    const bool same = fd.isValid() && ::fstat(fd.get(), &st) == 0
        && (!expected || (st.st_dev == expected->st_dev && st.st_ino == expected->st_ino));
    if (!same) {
        // refuse() takes the lock itself, so it has to run before this method locks.
        refuse(path);
        return false;
    }
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_folders.insert(path, {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_uid)});
    m_holds.holdFolder(st.st_dev, fd.get());
    changed();
    return true;
}

void TargetFolders::asked(int dir, const QByteArray& name, const QString& path, const struct stat& st)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_asked.insert(path, {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_uid)});
    // Whatever it is, held only while it is what was asked about.
    if (!m_holds.mayNeed(st.st_dev))
        return;
    // O_PATH needs no read permission on the item and, with O_NOFOLLOW, opens a link itself.
    Descriptor fd(::openat(dir, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat now;
    if (fd.isValid() && ::fstat(fd.get(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
        m_holds.hold(st.st_dev, fd.take());
}

bool TargetFolders::isAsked(const QString& path, const struct stat& st) const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    const auto it = m_asked.constFind(path);
    return it == m_asked.cend()
        || (it->device == quint64(st.st_dev) && it->inode == quint64(st.st_ino) && it->owner == qint64(st.st_uid));
}

QString TargetFolders::changedText(const QString& folder)
{
    return FOpsJob::tr("The folder '%1' changed during the operation").arg(folder);
}

} // namespace Marlin

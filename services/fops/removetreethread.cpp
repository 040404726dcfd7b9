#include "removetreethread.h"

#include "openfolders_p.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

RemoveTreeThread::RemoveTreeThread(const PathAnalyzerPair& pair, std::shared_ptr<Outcome> outcome, QObject* parent)
    : FOpsThread(0, 0, parent)
    , m_pair(pair)
    , m_outcome(std::move(outcome))
{
}

void RemoveTreeThread::run()
{
    m_outcome->complete = false;
    // Entered from the folder the analysis listed it in, never through a
    // link on the way.
    const QString local = m_pair.sourceLocalPath();
    const int parent = OpenFolders::openSourceFolder(m_pair, local);
    if (parent < 0)
        return;
    const int fd = ::openat(parent, QFile::encodeName(local.mid(local.lastIndexOf(QLatin1Char('/')) + 1)).constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(parent);
    struct stat st;
    if (fd < 0)
        return;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return;
    }
    // Kept open for the folders' removal: emptyFolder takes its own.
    const int top = ::dup(fd);
    if (top < 0) {
        ::close(fd);
        return;
    }
    m_folders.clear();
    const bool emptied = emptyFolder(fd, st.st_dev);
    // Only once all of it is gone: a job cut short keeps every folder.
    m_outcome->complete = emptied && removeFolders(top, 0, m_folders.size());
    ::close(top);
    m_folders.clear();
}

bool RemoveTreeThread::removeFolders(int fd, int begin, int end)
{
    for (int i = begin; i < end;) {
        if (stopRequested())
            return false;
        const Folder& folder = m_folders.at(i);
        const int sub = ::openat(fd, folder.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (sub < 0)
            return false;
        const bool same = ::fstat(sub, &st) == 0 && st.st_dev == folder.device && st.st_ino == folder.inode;
        const bool emptied = same && removeFolders(sub, i + 1, folder.end);
        ::close(sub);
        if (!emptied || ::unlinkat(fd, folder.name.constData(), AT_REMOVEDIR) != 0)
            return false;
        i = folder.end;
    }
    return true;
}

bool RemoveTreeThread::emptyFolder(int fd, dev_t device)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // All names first: the folder is not changed while it is read.
    QList<QByteArray> names;
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            ok = errno == 0;
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        names.append(QByteArray(name));
    }
    // Progress in steps, not per file.
    qulonglong counted = 0;
    int uncounted = 0;
    for (const QByteArray& name : qAsConst(names)) {
        if (!ok || stopRequested()) {
            ok = false;
            break;
        }
        if (uncounted >= 256) {
            addProcessed(counted);
            counted = 0;
            uncounted = 0;
        }
        // Its size counts for the progress, and in the trash for its size.
        struct stat st;
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            // A mount inside is left to the items one by one.
            if (st.st_dev != device) {
                ok = false;
                break;
            }
            const int sub = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat opened;
            if (sub < 0 || ::fstat(sub, &opened) != 0) {
                if (sub >= 0)
                    ::close(sub);
                ok = false;
                break;
            }
            const int at = m_folders.size();
            m_folders.append({name, opened.st_dev, opened.st_ino, 0});
            ok = emptyFolder(sub, device);
            m_folders[at].end = m_folders.size();
            continue;
        }
        // A folder that took the name meanwhile fails here and stays.
        if (::unlinkat(fd, name.constData(), 0) != 0) {
            ok = false;
            break;
        }
        // The progress counts as the analysis does: a link for nothing.
        if (!S_ISLNK(st.st_mode)) {
            const qulonglong size = qulonglong(st.st_size > 0 ? st.st_size : 0);
            m_outcome->fileBytes += size;
            counted += size;
        }
        ++uncounted;
    }
    ::closedir(dir);
    if (counted > 0)
        addProcessed(counted);
    return ok;
}

} // namespace Marlin

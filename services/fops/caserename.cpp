#include "caserename.h"

#include "descriptor_p.h"
#include "runtime/treereader.h"

#include <QList>
#include <QRandomGenerator>
#include <QString>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

namespace {

// Names equal without case: as text where both are UTF-8, else by their
// ASCII letters, every other byte as it is.
bool sameWithoutCase(const QByteArray& a, const QByteArray& b)
{
    const QString textA = QString::fromUtf8(a);
    const QString textB = QString::fromUtf8(b);
    if (textA.toUtf8() == a && textB.toUtf8() == b)
        return textA.compare(textB, Qt::CaseInsensitive) == 0;
    return a.size() == b.size() && qstricmp(a.constData(), b.constData()) == 0;
}

// rename(2) within the folder dirFd that never replaces. Where the file
// system takes no flags (FUSE drivers), the plain rename after a look that
// asks the file system itself: the kernel keeps a name a FUSE driver found
// for a while after the item left it.
int renameFree(int dirFd, const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(dirFd, from.constData(), dirFd, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    struct statx sx;
    if (::statx(dirFd, to.constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_TYPE, &sx) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return ::renameat(dirFd, from.constData(), dirFd, to.constData()) == 0 ? 0 : errno;
}

// The item at the temporary name goes back under its name, or under a free
// name beside it when something took that meanwhile.
void putBack(int dirFd, const QByteArray& temporary, const QByteArray& name)
{
    QByteArray free = name;
    for (int n = 2; n < 1000; ++n) {
        const int error = renameFree(dirFd, temporary, free);
        if (error == 0)
            return;
        if (error != EEXIST)
            break;
        const QByteArray suffix = " (" + QByteArray::number(n) + ')';
        free = name.left(NAME_MAX - suffix.size()) + suffix;
    }
    qWarning("Cannot give back its name to %s", temporary.constData());
}

} // namespace

bool CaseRename::isSameItem(int dirFd, const QByteArray& from, const QByteArray& to)
{
    if (from == to || !sameWithoutCase(from, to))
        return false;
    struct stat item;
    struct stat found;
    if (::fstatat(dirFd, from.constData(), &item, AT_SYMLINK_NOFOLLOW) != 0
        || ::fstatat(dirFd, to.constData(), &found, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const Descriptor folder(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid())
        return false;
    const QList<QByteArray> names = TreeReader::namesIn(folder.get());
    if (names.contains(to) || !names.contains(from))
        return false;
    if (item.st_dev == found.st_dev && item.st_ino == found.st_ino)
        return true;
    for (const QByteArray& name : names) {
        if (name != from && sameWithoutCase(name, to))
            return false;
    }
    return true;
}

int CaseRename::rename(int dirFd, const QByteArray& from, const QByteArray& to)
{
    QByteArray temporary;
    int error = EEXIST;
    for (int tries = 0; error == EEXIST && tries < 16; ++tries) {
        temporary = ".rename-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        error = renameFree(dirFd, from, temporary);
    }
    if (error != 0)
        return error;
    // Whatever else is found at the new name now is another item's.
    error = renameFree(dirFd, temporary, to);
    if (error != 0)
        putBack(dirFd, temporary, from);
    return error;
}

} // namespace Marlin

#include "removefilethread.h"

#include "clients/archivemountsmanagerproxy.h"
#include "openfolders_p.h"
#include "vfs.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

RemoveFileThread::RemoveFileThread(const PathAnalyzerPair& pair, int yesMask, int skipMask,
                                   QObject* parent)
    : FOpsThread(yesMask, skipMask, parent)
    , m_pair(pair)
{
}

void RemoveFileThread::run()
{
    const Entry source = m_pair.source();
    // Why, where a call failed: the item gone meanwhile (a network file
    // system may show it for a while after) is said as on a local disk.
    const auto removeError = [&](int error = 0) {
        QString text = tr("%1 \"%2\".").arg(tr("Can't remove"), source.path());
        if (error != 0)
            text += QLatin1Char('\n') + QString::fromLocal8Bit(::strerror(error));
        setResult({IterationResult::CaseError, text, IterationResult::CaseTypeError});
    };
    const QString local = m_pair.sourceLocalPath();
    if (local.isEmpty())
        return removeError();
    // One look at the item itself, never at what a link points to, in the
    // folder the analysis listed: a folder replaced by a link meanwhile is
    // never entered.
    // Kept open for the items after it on the item thread, which lets go
    // of them when it waits; else closed with the item.
    const OwnedFolders ownFolders(!mayDefer());
    OpenFolders::Folder* const open = OpenFolders::sourceFolder(m_pair, local);
    if (!open)
        return removeError(errno == ENOTDIR ? ELOOP : errno);
    const int folder = open->fd;
    const QByteArray native = QFile::encodeName(local.mid(local.lastIndexOf(QLatin1Char('/')) + 1));
    struct stat st;
    if (::fstatat(folder, native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return removeError(errno);
    const qulonglong size = qulonglong(std::max<off_t>(st.st_size, 0));
    // As the analysis counts: a link for nothing, whatever it points to.
    const bool counted =
        !S_ISLNK(st.st_mode) && !source.isSymLink() && (source.isFile() || source.isArchiveMountPoint());
    if (source.isArchiveMountPoint()
        && VFS::ptr()->archiveMountsManager()->unrefMountPath(local) != 0)
        return removeError();
    // An archive is a file again once its mount went.
    if (source.isArchiveMountPoint() && ::fstatat(folder, native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return removeError(errno);
    if (::unlinkat(folder, native.constData(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0)
        return removeError(errno);
    if (counted)
        addProcessed(size);
}

} // namespace Marlin

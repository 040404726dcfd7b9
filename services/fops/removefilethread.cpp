#include "removefilethread.h"

#include "archivemountsmanagerproxy.h"
#include "vfs.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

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
    const auto removeError = [&] {
        setResult({IterationResult::CaseError,
                   tr("%1 \"%2\".").arg(tr("Can't remove"), source.path()),
                   IterationResult::CaseTypeError});
    };
    const QString local = m_pair.sourceLocalPath();
    if (local.isEmpty())
        return removeError();
    // One look at the item itself, never at what a link points to.
    const QByteArray native = QFile::encodeName(local);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return removeError();
    const qulonglong size = qulonglong(std::max<off_t>(st.st_size, 0));
    // As the analysis counts: a link for nothing, whatever it points to.
    const bool counted =
        !S_ISLNK(st.st_mode) && !source.isSymLink() && (source.isFile() || source.isArchiveMountPoint());
    if (source.isArchiveMountPoint()
        && VFS::ptr()->archiveMountsManager()->unrefMountPath(local) != 0)
        return removeError();
    if (::remove(native.constData()) != 0)
        return removeError();
    if (counted)
        Q_EMIT processed(size);
}

} // namespace Marlin

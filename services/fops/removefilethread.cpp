#include "removefilethread.h"

#include "archivemountsmanagerproxy.h"
#include "vfs.h"

#include <QFile>

#include <cstdio>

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
    if (!source.isSymLink() && !source.exists())
        return removeError();
    const qulonglong size = source.fileSize();
    const bool counted = source.isFile() || source.isArchiveMountPoint() || source.isSymLink();
    const QString local = m_pair.sourceLocalPath();
    if (local.isEmpty())
        return removeError();
    if (source.isArchiveMountPoint()
        && VFS::ptr()->archiveMountsManager()->unrefMountPath(local) != 0)
        return removeError();
    if (::remove(QFile::encodeName(local).constData()) != 0)
        return removeError();
    if (counted)
        Q_EMIT processed(size);
}

} // namespace Marlin

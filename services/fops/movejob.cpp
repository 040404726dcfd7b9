#include "movejob.h"

#include "copyjob.h"
#include "fopsservice.h"
#include "iterationresult.h"
#include "longpath_p.h"
#include "makefolderthread.h"
#include "movefilethread.h"
#include "runtime/trash.h"
#include "vfs.h"

#include <QFile>
#include <QHash>

#include <cerrno>

#include <sys/stat.h>

namespace Marlin {

namespace {

// Whether the source is an item of a trash. Only a path with a "files"
// folder can be: the rest, nearly every item of a job, skip the look-up.
bool inTrash(const Entry& source)
{
    return source.localPath().contains(QLatin1String("/files")) && Trash::ptr()->hasEntries(EntryList() << source);
}

} // namespace

MoveJob::MoveJob(const EntryList& sources, const Entry& destination, FOpsService* service)
    : FOpsJob(service)
    , m_sources(sources)
    , m_destination(destination)
    , m_service(service)
{
}

QString MoveJob::title() const
{
    return tr("Move");
}

void MoveJob::start()
{
    Q_EMIT progress(tr("Preparing to move"), false);
    // An item moved into the folder it is in stays where it is.
    const QString destination = m_destination.localPath();
    EntryList kept;
    for (const Entry& source : qAsConst(m_sources)) {
        if (destination.isEmpty() || VFS::ptr()->parent(source).localPath() != destination)
            kept.append(source);
    }
    m_sources = kept;
    setSources(m_sources);
    struct stat st;
    m_destinationDevice =
        !destination.isEmpty() && ::stat(QFile::encodeName(destination).constData(), &st) == 0 ? st.st_dev : 0;
    analyzer().setWholeFolders(PathAnalyzer::WholeFolderMoves);
    recordTargetFolders(m_destination);
    analyse(m_sources, m_destination, PathAnalyzer::MoveMode);
}

void MoveJob::processPair(const PathAnalyzerPair& pair, int yesMask, int skipMask)
{
    if (yesMask & IterationResult::CaseIncompleteFile) {
        discardIncompleteFile();
        cancel();
        return;
    }
    m_trashSizeDelta = -1;
    m_went = Went::Whole;
    Q_EMIT updateLabelText(CopyJob::label(pair));
    const Entry source = pair.source();
    if (pair.isFiles()) {
        if (!source.isSymLink() && inTrash(source))
            m_trashSizeDelta = qint64(source.fileSize());
        startThread(new MoveFileThread(pair, yesMask, skipMask));
    } else if (source.isDir()) {
        const qulonglong before = processedSize();
        const bool whole = moveFolderPair(pair, yesMask, skipMask);
        m_went = whole ? Went::Whole : targetFolderMerged() ? Went::Merged : Went::Made;
        // Gone by one rename, it takes all its bytes out of the trash.
        if (whole && !source.isSymLink() && inTrash(source))
            m_trashSizeDelta = qint64(processedSize() - before);
    } else {
        Q_EMIT requestIterationFinish(IterationResult::CaseError, IterationResult::CaseTypeError,
                                      tr("%1 '%2'.").arg(tr("Can't move"), pair.sourcePath()));
    }
}

FOpsThread* MoveJob::batchWorker(const PathAnalyzerPair& pair, int yesMask, int skipMask)
{
    // A file out of the trash has its bookkeeping in processPair.
    if ((yesMask & IterationResult::CaseIncompleteFile) || inTrash(pair.source()))
        return nullptr;
    if (pair.isFiles())
        return new MoveFileThread(pair, yesMask, skipMask);
    // A folder below a source on another disk than the target is made new
    // in the same run as the files around it; a source folder itself may
    // go by one rename, and merges are the job's.
    const Entry source = pair.source();
    struct stat st;
    if (source.isDir() && !source.isSymLink() && !isSource(source)
        && !((yesMask | skipMask) & IterationResult::CaseTargetExists) && m_destinationDevice != 0
        && LongPath::lstat(QFile::encodeName(source.localPath()), &st) == 0 && st.st_dev != m_destinationDevice)
        return new MakeFolderThread(pair, true, yesMask, skipMask);
    return nullptr;
}

void MoveJob::batchPairStarted(const PathAnalyzerPair& pair, int, int)
{
    m_trashSizeDelta = -1;
    // A folder of a run is made new: one that is there is asked about and
    // comes again through processPair.
    m_went = pair.isFiles() ? Went::Whole : Went::Made;
    Q_EMIT updateLabelText(CopyJob::label(pair));
}

void MoveJob::pairFinished(const PathAnalyzerPair& pair, bool success)
{
    // Nothing of a cancelled move is deleted at its end.
    if (isCancelled())
        clearRemovals();
    const Entry source = pair.source();
    if (!success) {
        // Nothing below a folder that stays is moved out of it.
        if (!isCancelled() && source.isDir() && !source.isSymLink()) {
            analyzer().removeChildren(source);
            addSkippedFolder(source);
        }
        return;
    }
    // Left where it was by a Skip (its target there, or too large): not
    // moved, and an item of the trash keeps its record there.
    if (pairSkipped()) {
        m_trashSizeDelta = -1;
        m_went = Went::Whole;
        return;
    }
    if (m_trashSizeDelta > 0 && m_service && Trash::ptr()->hasEntries(QStringList(source.localPath())))
        m_service->decreaseTrashSize(qulonglong(m_trashSizeDelta));
    if (m_trashSizeDelta != -1 || inTrash(source))
        Trash::ptr()->unregisterFile(source.localPath());
    m_trashSizeDelta = -1;
    // Emptied source folders go at the end; one that kept an item stays.
    if (source.isDir() && !source.isSymLink() && !isCancelled())
        markForRemoval(source);
    // By its name in the folder moved before it: a move of many items
    // keeps little of each.
    const QString local = pair.sourceLocalPath();
    const int slash = local.lastIndexOf(QLatin1Char('/'));
    const int folder = isSource(source) ? -1 : m_folders.value(local.left(slash), -1);
    if (m_went != Went::Whole)
        m_folders.insert(local, m_moved.size());
    if (folder < 0)
        m_moved.append(Moved{source, pair.destinationPath(), local, -1, m_went});
    else
        m_moved.append(Moved{Entry(), QString(), local.mid(slash + 1), folder, m_went});
    m_went = Went::Whole;
}

void MoveJob::afterFinish()
{
    // Emptied source folders are gone by now. A folder made for its items
    // went whole when its source is gone; otherwise, and below a folder
    // merged into, each item that went stands for itself.
    QVector<bool> whole(m_moved.size());
    QVector<bool> covered(m_moved.size());
    // The paths of the folders, the items' names are in.
    QHash<int, QPair<QString, QString>> folderPaths;
    const auto pathsOf = [&](const Moved& moved) -> QPair<QString, QString> {
        if (moved.folder < 0)
            return {moved.name, moved.destination};
        const QPair<QString, QString>& folder = folderPaths[moved.folder];
        return {QString(folder.first + QLatin1Char('/') + moved.name),
                QString(folder.second + QLatin1Char('/') + moved.name)};
    };
    for (int i = 0; i < m_moved.size(); ++i) {
        const Moved& moved = m_moved.at(i);
        const int parent = moved.folder;
        covered[i] = parent >= 0 && (covered.at(parent) || whole.at(parent));
        // Nothing to report below a folder that went whole.
        if (covered.at(i))
            continue;
        const QPair<QString, QString> paths = pathsOf(moved);
        struct stat st;
        whole[i] = moved.went == Went::Whole
            || (moved.went == Went::Made && LongPath::lstat(QFile::encodeName(paths.first), &st) != 0
                && errno == ENOENT);
        if (moved.went != Went::Whole)
            folderPaths.insert(i, paths);
        if (moved.went != Went::Merged) {
            appendResultEntry(moved.folder < 0 ? moved.source : VFS::ptr()->entry(paths.first));
            appendResultEntry(VFS::ptr()->entry(paths.second));
        }
    }
    m_moved.clear();
    m_folders.clear();
}

} // namespace Marlin

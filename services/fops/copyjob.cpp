#include "copyjob.h"

#include "copyfilethread.h"
#include "fopsservice.h"
#include "iterationresult.h"
#include "makefolderthread.h"
#include "vfs.h"

#include <QFileInfo>
#include <QMetaObject>

namespace Marlin {

bool CopyJob::copiedAsFile(const PathAnalyzerPair& pair)
{
    if (!pair.isRegularFile())
        return pair.isFiles();
    // A file the analysis saw as a regular file is not looked for again
    // here (a look by its whole path for each of many thousand files): the
    // worker finds it gone just as well, and says so in the same words.
    // The pairs made ready in one turn of this thread share one look at
    // their destination.
    const Entry destination = pair.destination();
    if (m_destinationSeen != destination.path()) {
        if (!VFS::ptr()->isEntryExists(destination)) {
            pair.resolve(PathAnalyzerPair::Destination::Missing);
            return !pair.destinationTailFileName(false).isNull();
        }
        if (m_destinationSeen.isNull())
            QMetaObject::invokeMethod(this, [this] { m_destinationSeen = QString(); }, Qt::QueuedConnection);
        m_destinationSeen = destination.path();
    }
    pair.resolve(PathAnalyzerPair::Destination::Exists);
    return !pair.destinationTailFileName(false).isNull();
}

CopyJob::CopyJob(const EntryList& sources, const Entry& destination, FOpsService* service)
    : FOpsJob(service)
    , m_sources(sources)
    , m_destination(destination)
{
}

bool CopyJob::destinationInsideASource() const
{
    const QString target = QFileInfo(m_destination.localPath()).canonicalFilePath();
    if (target.isEmpty())
        return false;
    for (const Entry& source : m_sources) {
        QString folder = QFileInfo(source.localPath()).canonicalFilePath();
        if (folder.isEmpty())
            continue;
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        if (QString(target + QLatin1Char('/')).startsWith(folder))
            return true;
    }
    return false;
}

QString CopyJob::title() const
{
    return tr("Copy");
}

void CopyJob::start()
{
    Q_EMIT progress(tr("Preparing to copy"), false);
    setSources(m_sources);
    // A copy into a source's own tree would be read as part of that tree
    // while it is read: such a tree is read whole before anything goes.
    setItemsDuringAnalysis(!destinationInsideASource());
    setItemsPrepared(true);
    recordTargetFolders(m_destination);
    analyse(m_sources, m_destination, PathAnalyzer::CopyMode);
}

QString CopyJob::label(const PathAnalyzerPair& pair)
{
    return label(pair.sourcePath(), pair.destinationPath());
}

QString CopyJob::label(const QString& source, const QString& destination)
{
    // Made for every item of a job, thousands in a row: the words are
    // looked up in the catalogue once, with the language the service
    // started in.
    static const QString from = tr("From") + QStringLiteral(": ");
    static const QString to = QLatin1Char('\n') + tr("to") + QStringLiteral(": ");
    return from + source + to + destination;
}

void CopyJob::processPair(const PathAnalyzerPair& pair, int yesMask, int skipMask)
{
    if (yesMask & IterationResult::CaseIncompleteFile) {
        // Only the worker's own partial file: the target's name may be the
        // source's or an older file's.
        discardIncompleteFile();
        cancel();
        return;
    }
    Q_EMIT updateLabelText(label(pair));
    m_merged = false;
    if (copiedAsFile(pair)) {
        startThread(new CopyFileThread(pair, yesMask, skipMask));
    } else if (pair.source().isDir()) {
        copyFolderPair(pair, yesMask, skipMask);
        m_merged = targetFolderMerged();
    } else {
        Q_EMIT requestIterationFinish(IterationResult::CaseError, IterationResult::CaseTypeError,
                                      tr("%1 '%2'.").arg(tr("Can't copy"), pair.sourcePath()));
    }
}

FOpsThread* CopyJob::batchWorker(const PathAnalyzerPair& pair, int yesMask, int skipMask)
{
    if (yesMask & IterationResult::CaseIncompleteFile)
        return nullptr;
    if (copiedAsFile(pair))
        return new CopyFileThread(pair, yesMask, skipMask);
    // A new folder among the files is made in the same run; merging into
    // an existing one is the job's.
    const Entry source = pair.source();
    if (source.isDir() && !source.isSymLink() && !((yesMask | skipMask) & IterationResult::CaseTargetExists))
        return new MakeFolderThread(pair, false, yesMask, skipMask);
    return nullptr;
}

void CopyJob::batchPairStarted(const PathAnalyzerPair& pair, int, int)
{
    // A folder of a run is made new: one that is there is asked about and
    // comes again through processPair.
    m_merged = false;
    Q_EMIT updateLabelText(label(pair));
}

void CopyJob::pairFinished(const PathAnalyzerPair& pair, bool success)
{
    const bool merged = m_merged;
    m_merged = false;
    if (success) {
        // What a Skip left as it is, and what a folder merged into held,
        // is the user's, however like the source it is: never a result,
        // which the undo would take back.
        if (pairSkipped())
            return;
        const QString source = pair.sourcePath();
        const bool listed = isSource(pair.source())
            || (!m_mergedFolders.isEmpty()
                && m_mergedFolders.contains(source.left(source.lastIndexOf(QLatin1Char('/')))));
        if (!listed)
            return;
        if (merged)
            m_mergedFolders.insert(source);
        else
            appendResultEntry(VFS::ptr()->entry(pair.destinationPath()));
        return;
    }
    // Nothing goes below a folder that was not made or merged into: its
    // place is not the job's.
    const Entry source = pair.source();
    if (!isCancelled() && source.isDir() && !source.isSymLink()) {
        analyzer().removeChildren(source);
        addSkippedFolder(source);
    }
}

} // namespace Marlin

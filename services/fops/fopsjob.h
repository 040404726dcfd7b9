#pragma once

#include "entrylist.h"
#include "runtime/pathanalyzer.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariant>

struct stat;

namespace Marlin {

class FOpsJobPrivate;
class FOpsThread;
class ItemAcl;
struct IterationResult;
class TargetFolders;

// Base of the long file operations. A job analyses its sources into pairs,
// handles them one at a time (folders on this thread, file-like items on
// one worker thread) and turns every item that does not simply succeed
// into an error, a question or a notice for its progress row, which
// answers through reply(). It lives on the GUI thread and never blocks it.
class FOpsJob : public QObject
{
    Q_OBJECT
public:
    enum State {
        StateNew = -1,
        StateFinished = 0,
        StateRunning = 1,
        StateSuspended = 2,
        StateCancelled = 3,
    };

    explicit FOpsJob(QObject* parent = nullptr);
    ~FOpsJob() override;

    virtual QString title() const;
    // Never more than 100, also when files grew after the analysis.
    virtual int progressPercent() const;

    int state() const;
    EntryList entries() const;
    PathAnalyzer& analyzer();
    const PathAnalyzer& analyzer() const;
    qulonglong processedSize() const;
    // Whether the question, error or notice now shown is rich text.
    Qt::TextFormat messageFormat() const;
    // Whether the job changes what the home trash holds: a source or its
    // destination lies there, or it trashes. The items at the top of the
    // trash that its sources or destination are, or lie in: their cached
    // sizes are measured again once it has ended.
    bool touchesTrash() const;
    QStringList trashItemsTouched() const;

    // Ends the job for good without finished(): its threads are told to
    // stop and waited for, and the partial file a worker made is removed.
    // For a program that quits with jobs running.
    void stopAndWait();

    // The name under which an incomplete file that the user keeps stays,
    // beside the name it was meant to get: "NAME (incomplete)", and with
    // the number from 2 on when that is taken.
    static QString incompleteName(const QString& name, int number = 1);

public Q_SLOTS:
    virtual void start();
    virtual void suspend();
    virtual void release();
    virtual void cancel();
    virtual void reply(const QVariant& mode);

    void iterationFinished(int caseId, int caseType = 0, const QString& message = QString());
    void processed(qulonglong size);
    void threadFinished();

Q_SIGNALS:
    void finished();
    void updateLabelText(const QString& text);
    void requestIterationFinish(int caseId, int caseType, const QString& message);
    void progress(const QString& text, bool determinate);
    void started();
    void suspended();
    void released();
    void cancelled();
    void question(const QString& text);
    void error(const QString& text);
    void fatal(const QString& text);
    void fatal2(const QString& text);
    void updateValue(qulonglong value);
    void updateTotal(qulonglong total);

protected:
    virtual void beforeIteration();
    // The trash and restore jobs' steps for one source of theirs: the
    // source's pairs towards target, whose bytes are returned; or, refused,
    // one pair that only reports it, so the next source still goes.
    qint64 resolveSource(const Entry& source, const QString& target);
    // behind: after the pairs still waiting, else before them.
    void resolveRefusedSource(const Entry& source, bool behind = false);
    // A source that is a mounted archive gives up its mount first; false,
    // with the pair's error requested, when it is still in use.
    bool releaseArchiveSource(const PathAnalyzerPair& pair);
    // Must lead to exactly one result for the pair: requestIterationFinish,
    // a worker given to startThread, or cancel().
    virtual void processPair(const PathAnalyzerPair& pair, int yesMask, int skipMask) = 0;
    // Called once per pair that was handed to processPair or batchWorker.
    virtual void pairFinished(const PathAnalyzerPair& pair, bool success);
    // A worker for a pair that may run on the item thread straight after
    // the item before it, or null (the default) when the pair needs
    // processPair. Called on this thread, ahead of the pair's turn; a worker
    // that does not get to run is deleted, and its pair goes through this
    // again later. Items of such a run still end here one by one, in order.
    virtual FOpsThread* batchWorker(const PathAnalyzerPair& pair, int yesMask, int skipMask);
    // The pair whose worker came from batchWorker has its turn: what
    // processPair would do on this thread besides starting it (the label).
    virtual void batchPairStarted(const PathAnalyzerPair& pair, int yesMask, int skipMask);
    // Called once the iteration has ended, cancelled or not, and the
    // marked folders were removed (or the user has seen why one could not
    // be), before finished().
    virtual void afterFinish();

    // Analyses the sources on the initialising thread and returns at once;
    // the iteration starts when the analysis has ended.
    void analyse(const EntryList& sources, const Entry& destination, PathAnalyzer::Mode mode);
    // Emits the total, starts and takes the first pair.
    void startIteration();
    void startThread(FOpsThread* worker);
    void doNextIteration();
    // Pairs were added from another thread of the job's own: the item
    // thread's queue is topped up with them.
    void pairsReady();
    // Lists the tree below a folder pair the analysis left unlisted: its
    // pairs come next, before any pair already taken for a later turn.
    void listBelow(const PathAnalyzerPair& pair);

    // The job's own sources, for isSource() and addResult(): a set, as a
    // request may name many thousand.
    void setSources(const EntryList& sources);
    bool isSource(const Entry& entry) const;
    // For a job whose items go into the trash from elsewhere.
    void setTrashTouched();
    // The pair's target as a result entry when its source is one of the
    // job's own and the pair was not skipped.
    void addResult(const PathAnalyzerPair& pair);
    void appendResultEntry(const Entry& entry);
    void markForRemoval(const Entry& entry);
    void clearRemovals();
    void addSkippedFolder(const Entry& entry);
    // Applied by the end of the job, after the folder's contents; a move
    // also gives the folder its source's access and modification times (ns
    // since the epoch). With acl, the folder gets the source's ACLs after
    // the mode, which is narrowed to them (ItemAcl).
    void addFolderMode(const QString& path, int mode, qint64 atime = -1, qint64 mtime = -1,
                       const ItemAcl* acl = nullptr);

    // The folder steps of the copying and moving jobs. makeTargetFolder
    // leaves in caseId why the target folder does not exist afterwards.
    // Given heldFolder, an open folder that the job reached without a
    // link, the target is named in it and never by its folder's path.
    // Where the job records its target folders (recordTargetFolders), the
    // target is made or merged into in the recorded folder and recorded in
    // turn; reason says why not where there is more to say. A new folder
    // is made with the mode MakeFolderThread::folderMode gives.
    bool makeTargetFolder(const PathAnalyzerPair& pair, bool moving, int yesMask, int skipMask, int* caseId,
                          int heldFolder = -1, QString* reason = nullptr);
    // Whether the last makeTargetFolder() merged into a folder that was
    // there rather than making a new one.
    bool targetFolderMerged() const;
    void copyFolderPair(const PathAnalyzerPair& pair, int yesMask, int skipMask);
    // True when the whole folder went by one rename, which is tried only
    // when allowed (the trash's size limit may need the items one by one).
    bool moveFolderPair(const PathAnalyzerPair& pair, int yesMask, int skipMask, bool oneRename = true,
                        int heldFolder = -1);
    // The source mode and ACLs (and for a move the times) that the folder
    // pair's new target gets at the end of the job; a copy from a read-only
    // mount keeps the default mode.
    // source is the source folder's status when known, else it is read;
    // acl its ACLs as the folder step read them, if any.
    void recordFolderMode(const PathAnalyzerPair& pair, bool moving, const struct stat* source = nullptr,
                          const ItemAcl* acl = nullptr);
    // Deleting jobs report a marked folder that still holds something;
    // moving jobs leave it silently.
    void setKeptFoldersReported(bool reported);
    // A job whose partial copies are worth nothing (the trash's: the source
    // stays whole) removes them whatever the answer.
    void setIncompleteFilesKept(bool kept);
    // Set before analyse(): the items of a run may start while the analysis
    // goes on, as its pairs come. Their ends are handled in order once it
    // has ended, as if they had started then; only the time differs. For
    // jobs whose batchWorker needs nothing the analysis finds later, and
    // that change nothing before their first pair.
    void setItemsDuringAnalysis(bool items);
    // Set before the first item: the items of a run may be prepared ahead
    // of their turns on a second thread (FOpsThread::prepare).
    void setItemsPrepared(bool prepared);

    // A target folder made for a move: its name is made durable before a
    // source is deleted (MoveFileThread::MadeFolders).
    void madeForMove(const QString& path);

    // Before the analysis of a copy or move: its target folders are the
    // chosen destination as it is now and what the job makes or merges
    // into below it, each reached only while it is still the folder
    // recorded (TargetFolders). Null until then.
    void recordTargetFolders(const Entry& destination);
    TargetFolders* targetFolders() const;

    // Before the iteration starts: the whole job's bytes, which the row
    // shows as its total from the start, whatever each analysis of a
    // source adds up (the trash and restore jobs analyse one source at a
    // time), so that its bar never goes back.
    void setJobTotal(qint64 total);
    // For jobs that run a state machine of their own instead of the pairs.
    void setState(int state);

    bool isSuspended() const;
    bool isCancelled() const;
    // Items of a run that have not had their turn here yet.
    bool hasItemsAhead() const;
    // Pairs not handed to processPair or a run yet: the analysis's, and
    // those a run took and gave back.
    bool hasPairsLeft() const;
    const PathAnalyzerPair& currentPair() const;
    // In pairFinished: the pair ended well only because the user's Skip
    // left its item as it was (FOpsThread::skipped); nothing of it went,
    // and it is no result of the job's.
    bool pairSkipped() const;

    // The partly written file of the last worker, when it left one: removes
    // it (the user's Yes to the incomplete-file question). Nothing else is
    // ever removed. Without that answer the file is kept when the job goes
    // on, under incompleteName() beside the name it was meant to get.
    bool discardIncompleteFile();

private Q_SLOTS:
    void analysisFinished();

private:
    void noteTargetMerged(bool merged);
    // The ACLs of the source folder of the last target folder made, which
    // it gets at the end of the job.
    ItemAcl* folderAcl();

    Q_DISABLE_COPY(FOpsJob)
    FOpsJobPrivate* const d;
    friend class FOpsJobPrivate;
};

} // namespace Marlin

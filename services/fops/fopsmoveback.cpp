// The undo's move or rename of one item back, checked where it is done.

#include "fopsservice.h"
#include "fopsservice_p.h"

#include "jobslot.h"
#include "moveback.h"
#include "movebackjob.h"
#include "movebackjournal.h"
#include "restorejournal.h"
#include "runtime/userdirsfile.h"
#include "vfs.h"

#include <QFile>
#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace Marlin {

namespace {

Entry entryAt(const QByteArray& path)
{
    return VFS::ptr()->entry(QFile::decodeName(path));
}

void showFailure(const MoveBack& back)
{
    const QString from = QFile::decodeName(back.sourcePath());
    const QString to = QFile::decodeName(back.targetPath());
    showFailureBox(FOpsService::tr("Undo"),
                   QStringLiteral("%1 \"%2\"\n%3 \"%4\".").arg(FOpsService::tr("Can't move"), from, FOpsService::tr("to"), to),
                   back.failure());
}

} // namespace

void FOpsService::moveBack(const QString& stamp, const MoveBackItem& item)
{
    const auto back = std::make_shared<MoveBack>(item);
    const MoveBack::Result result = back->rename();
    if (result != MoveBack::AcrossFileSystems && result != MoveBack::InSteps) {
        moveBackEnded(stamp, back, result);
        return;
    }
    // A copy takes as long as the item is large: a job with its row, as
    // the move it takes back had, one for the items of an undo, which go
    // one after another. One that joins is measured now, as checked here,
    // and checked again at its turn.
    if (m_moveBacks && m_moveBacks->takesItems()) {
        // Registered once the job runs; until then it waits with them.
        if (m_moveBacks->state() != FOpsJob::StateNew)
            m_jobs.insert(stamp, m_moveBacks);
        m_moveBacks->add(stamp, item, back);
        return;
    }
    auto* job = new MoveBackJob(this);
    job->add(stamp, back);
    connect(job, &MoveBackJob::itemEnded, this,
            [this, job](const QString& ended, const std::shared_ptr<MoveBack>& endedBack, int endedResult) {
                if (m_jobs.value(ended) == job)
                    m_jobs.remove(ended);
                moveBackEnded(ended, endedBack, endedResult, true);
            });
    m_moveBacks = job;
    // Its items answer their requests themselves. It takes its turn as any
    // job does, the move backs of the undo joining it meanwhile: the one
    // job stands for them all. Cancelled while it waits, each of them ends
    // as cancelled, the folders made again on the way gone.
    const QPointer<MoveBackJob> guarded(job);
    startWhenFree(
        QString(),
        [this, guarded] {
            if (!guarded)
                return;
            for (const QString& joined : guarded->stamps())
                m_jobs.insert(joined, guarded.data());
            runJob(QString(), guarded.data(), newRow(QStringLiteral("edit-copy")));
        },
        [guarded] {
            if (!guarded)
                return;
            guarded->cancel();
            delete guarded.data();
        });
}

void FOpsService::moveBackEnded(const QString& stamp, const std::shared_ptr<MoveBack>& back, int result, bool inJob)
{
    // Before the answer: the undo finds them gone where nothing came back
    // into them.
    if (result != MoveBack::Done && back)
        MoveBack::removeMadeFolders(back->madeFolders());
    if (result == MoveBack::Done) {
        // A moved folder the user-dirs list named goes on by its name
        // there.
        if (back->isFolder())
            UserDirsFile::folderRenamed(back->sourcePath(), back->targetPath());
        releaseOperation(stamp, 0, EntryList(QVector<Entry>{entryAt(back->sourcePath()), entryAt(back->targetPath())}));
        return;
    }
    releaseOperation(stamp, result);
    if (result != MoveBack::Failed || !back)
        return;
    if (!inJob) {
        showFailure(*back);
        return;
    }
    // Not within the job's own turn.
    QTimer::singleShot(0, this, [back] { showFailure(*back); });
}

void FOpsService::recoverNotes()
{
    // A note each on a thread of its own: one whose file system does not
    // answer holds up neither the others nor any new request.
    // The bytes it took from the trash: what a restore left there of a
    // folder that is back.
    const auto seeTo = [this](const std::function<qint64()>& task) {
        lockUnloader();
        auto* watcher = new QFutureWatcher<qint64>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            watcher->deleteLater();
            if (watcher->result() > 0)
                decreaseTrashSize(qulonglong(watcher->result()));
            unlockUnloader();
        });
        watcher->setFuture(QtConcurrent::run(task));
    };
    for (const QByteArray& note : MoveBackJournal::names())
        seeTo([note] {
            MoveBack::recover(note);
            return qint64(0);
        });
    for (const QByteArray& note : RestoreJournal::names())
        seeTo([note] { return RestoreJournal::recover(note); });
}

} // namespace Marlin

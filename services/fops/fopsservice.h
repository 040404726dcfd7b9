#pragma once

#include "entry.h"
#include "entrylist.h"
#include "runtime/madeitem.h"
#include "runtime/movebackitem.h"
#include "runtime/service.h"

#include <QDBusConnection>
#include <QMap>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>

namespace Marlin {

class MoveBack;
class MoveBackJob;
class FOpsJob;
class FOpsWidget;
class JobSlot;

// The root object of wren-fops-service: runs the file operations as jobs,
// each with a row in one progress window, and reports every request's
// outcome under the client's stamp with operationFinished. The jobs are
// its children.
class FOpsService : public Service
{
    Q_OBJECT
public:
    explicit FOpsService(QObject* parent = nullptr);
    ~FOpsService() override;

    static QString serviceName();

    // For the jobs: the trash's size as they change it; a job that changed
    // the trash has it measured afresh at its end (settleTrashSize).
    void increaseTrashSize(qulonglong size);
    void decreaseTrashSize(qulonglong size);
    // Measures the trash anew and keeps that figure: other programs empty
    // and fill it too.
    qulonglong measureTrashSize();

    // How many jobs run at once, whatever the clients ask for: each holds
    // threads and descriptors while it runs.
    static constexpr int maxRunningJobs = 8;

    // Registers job under stamp (replacing a job registered before), shows
    // it in row and starts it; with maxRunningJobs running, once one of
    // them has ended, the request counted meanwhile on the progress
    // window's waiting line. The service owns both from here on. A job
    // without a stamp answers its requests itself.
    void startJob(const QString& stamp, FOpsJob* job, JobSlot* row);

    // Null until the first job started.
    FOpsWidget* progressWindow() const;
    // The requests whose job runs.
    int jobCount() const;
    // The requests waiting for a job to end before theirs starts.
    int waitingCount() const;

    // Ends every job at once: each worker is told to stop and waited for,
    // and the partial files the workers made are removed. The rows stay.
    void stopJobs();

    // How long a template's command may run before it is killed and counts
    // as not having made the file; a minute unless set.
    void setTemplateCommandTimeout(int milliseconds);

    // The phrase that names entries in the questions: "this file", "these
    // dirs", ...; empty for entries of none of the three kinds. The kinds
    // are what the paths are now, not the types the entries came with.
    static QString entriesDescription(const EntryList& entries);
    // Asks whether entries are to be removed; true on Ok.
    static bool confirmRemove(const EntryList& entries);
    // Copies source to destination, which must not exist yet, in full;
    // a destination that did not get every byte is deleted again.
    static bool copyTemplateFile(const QString& source, const QString& destination);

Q_SIGNALS:
    void operationFinished(const QString& stamp, int res, const Marlin::EntryList& entries);

public Q_SLOTS:
    // The requests of the bus interface. Each does its questions, dialogs
    // and messages before it returns and reports only through
    // operationFinished; one that starts a job reports when the job ends.
    void makeDir(const QString& stamp, const Marlin::Entry& entry);
    void makeFile(const QString& stamp, const Marlin::Entry& entry);
    void makeShortcut(const QString& stamp, const Marlin::Entry& entry);
    void makeFromTemplate(const QString& stamp, const Marlin::Entry& entry, const QString& templatePath);
    void makeShortcuts(const QString& stamp, const Marlin::EntryList& entryList, const Marlin::Entry& dest);
    void makeTitledShortcut(const QString& stamp, const QString& url, const QString& title,
                            const Marlin::Entry& dest);
    void copy(const QString& stamp, const Marlin::EntryList& sources, const Marlin::Entry& dest);
    void rename(const QString& stamp, const Marlin::Entry& source, const Marlin::Entry& dest);
    void move(const QString& stamp, const Marlin::EntryList& sources, const Marlin::Entry& dest);
    void remove(const QString& stamp, const Marlin::EntryList& entryList, bool silent);
    // The undo's removal of what a copy or creation made, asked about as
    // remove() is: each item goes only as far as it is still what the
    // operation left, checked where it is removed. 0 with the entries of
    // the items left in place for that reason; 0 when declined; -1 refused.
    void removeMade(const QString& stamp, const Marlin::EntryList& entries, const QVector<Marlin::MadeItem>& items);
    void trash(const QString& stamp, const Marlin::EntryList& entryList, bool silent);
    void restore(const QString& stamp, const Marlin::EntryList& entryList);
    void cleanTrash(const QString& stamp);
    void removeFromDavs(const QString& stamp, const Marlin::Entry& dest, const Marlin::EntryList& entries,
                        bool silent);
    void uploadToDavs(const QString& stamp, const Marlin::EntryList& sources, const Marlin::Entry& dest);
    // The undo's move or rename of one item back, where the item is still
    // the one recorded: 0 with the item and its new place; -4 left in
    // place, not the item recorded; -5 left in place, the folder it goes
    // back to changed; -6 nothing at its place; 3 left in place, cancelled
    // by the user; -1 failed (and the user is told). Across file systems,
    // and a folder going back in steps, it runs in a job with a row, like
    // a move, which waits its turn as any job: the move backs that come
    // while one waits or runs join it and go one after another. A folder
    // made again on the way goes again where nothing came back into it.
    void moveBack(const QString& stamp, const Marlin::MoveBackItem& item);

    qulonglong actualTrashSize();
    // 0 to 100 for a running job, -1 for a stamp without one.
    int operationProgress(const QString& stamp);
    void releaseOperation(const QString& stamp, int res);
    void releaseOperation(const QString& stamp, int res, const Marlin::EntryList& entries);
    void release() override;

protected:
    bool unloadIsAllowed() override;
    void haltHandler(Core::HaltReason reason) override;

private:
    // Sees to what move backs across file systems left that never ended,
    // on a thread of its own; the service stays meanwhile.
    void recoverNotes();
    // copy and move: the checks, the folder dialog and the job.
    void copyOrMove(const QString& stamp, const EntryList& sources, const Entry& dest, bool moving);
    // A new row of the progress window with the theme icon name.
    JobSlot* newRow(const QString& iconName) const;
    // The template's command ran; made tells whether the file is there.
    void templateCommandEnded(const QString& stamp, const Entry& target, const QString& templatePath,
                              bool made);
    // makeFromTemplate from its copy on: source is the template or the
    // file its desktop entry names.
    void copyTemplate(const QString& stamp, const Entry& target, const QString& templatePath,
                      const QString& source);
    // Runs start, which makes a job and its row and hands them to runJob,
    // now or once fewer than maxRunningJobs run; drop, if given, is run
    // instead when the request is cancelled while it waits.
    void startWhenFree(const QString& stamp, const std::function<void()>& start,
                       const std::function<void()>& drop = std::function<void()>());
    // The progress window, made when first needed.
    FOpsWidget* ensureProgressWindow();
    // startJob without a turn to wait for.
    void runJob(const QString& stamp, FOpsJob* job, JobSlot* row);
    // Starts the waiting requests that may run now.
    void startWaiting();
    // The waiting line's Cancel: every waiting request ends as cancelled.
    void cancelWaiting();
    void jobFinished(const QString& stamp, FOpsJob* job, JobSlot* row);
    // After a job that changed the trash: the cached sizes of the trashed
    // folders it changed, and the trash's size measured afresh once no
    // other such job runs. Copies and moves into trashed folders, and what
    // other programs did meanwhile, come into the figure this way.
    void settleTrashSize(const FOpsJob* ended);
    // Answers a move back; inJob: the end of an item of the move backs'
    // job.
    void moveBackEnded(const QString& stamp, const std::shared_ptr<MoveBack>& back, int result, bool inJob = false);
    void removeRow(JobSlot* row);

    QDBusConnection m_connection;
    // The running jobs by stamp; a stamp started again keeps the later job.
    QMap<QString, FOpsJob*> m_jobs;
    // Every job not yet finished, also one whose stamp was taken over.
    QList<QPointer<FOpsJob>> m_running;
    // The requests waiting their turn, oldest first.
    struct Waiting
    {
        QString stamp;
        std::function<void()> start;
        std::function<void()> drop;
    };
    std::deque<Waiting> m_waiting;
    std::unique_ptr<FOpsWidget> m_progressWindow;
    // The job of the move backs that take long, while it runs.
    QPointer<MoveBackJob> m_moveBacks;
    qulonglong m_trashSize = 0;
    int m_templateCommandTimeout = 60000;
};

} // namespace Marlin

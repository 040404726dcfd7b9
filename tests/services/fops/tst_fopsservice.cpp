// The file-operation service made in the test's process on its private
// bus and called from a second connection, as a client calls it: the job
// registry, the results, the trash size, and when the progress window
// shows and hides for jobs that end when told.

#include "gatedjob.h"
#include "scratchmounts.h"

#include "fopsservice.h"
#include "fopswidget.h"
#include "jobslot.h"
#include "runtime/itemidentity.h"
#include "runtime/movebackitem.h"
#include "runtime/trash.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const QString fopsInterface = QStringLiteral("kavolinux.FileManager.FileOperation");

// Counts the window's show and hide events and when they came.
class WindowWatch : public QObject
{
public:
    explicit WindowWatch(QElapsedTimer* clock) : m_clock(clock) {}
    QList<qint64> shown;
    QList<qint64> hidden;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            shown.append(m_clock->elapsed());
        else if (event->type() == QEvent::Hide)
            hidden.append(m_clock->elapsed());
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer* const m_clock;
};

// The undo's record of a file that a move took from back into from, as
// the file is now.
MoveBackItem movedFile(const QString& from, const QByteArray& name, const QString& back)
{
    MoveBackItem item;
    item.folder = QFile::encodeName(from);
    item.name = name;
    item.back = QFile::encodeName(back);
    item.backName = name;
    struct stat st;
    if (::stat(item.folder.constData(), &st) == 0) {
        item.folderDevice = st.st_dev;
        item.folderInode = st.st_ino;
    }
    if (::stat(item.back.constData(), &st) == 0) {
        item.backDevice = st.st_dev;
        item.backInode = st.st_ino;
    }
    const int fd = ::open(item.folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    item.identity = ItemIdentity::of(fd, name);
    ::close(fd);
    return item;
}

} // namespace

class TestFOpsService : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void clientFinished(const QString& stamp, int result, const Marlin::EntryList& entries)
    {
        Q_UNUSED(entries)
        m_finished.append({stamp, result});
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void progressOfRunningAndFinishedJobs();
    void secondJobUnderOneStamp();
    void finishedOncePerJobAfterTheRowFinished();
    void trashSize();
    void registrationFailureWarned();
    void destroyedWithARunningWorker();
    void busyWhileJobsRunOrTheWindowShows();

    void shortJobNeverShowsTheWindow();
    void longerJobShowsAndHidesTheWindow();
    void burstShowsTheWindowOnce();
    void jobsBeyondTheBoundWait();
    void moveBackBeyondTheBoundWaits_data();
    void moveBackBeyondTheBoundWaits();

private:
    GatedJob* startJob(const QString& stamp, JobSlot** row = nullptr);
    QDBusMessage call(const QString& method, const QVariantList& arguments = {});
    int operationProgress(const QString& stamp);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FOpsService> m_service;
    QDBusConnection m_client{QString()};
    QStringList m_log;
    // (stamp, result) of the signals the client received.
    QList<QPair<QString, int>> m_finished;
};

void TestFOpsService::initTestCase()
{
    m_client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
    QVERIFY(m_client.isConnected());
}

void TestFOpsService::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(writeBytes(m_dir->filePath(QStringLiteral("a")), 100));
    QVERIFY(writeBytes(m_dir->filePath(QStringLiteral("b")), 300));
    m_service.reset(new FOpsService);
    m_finished.clear();
    m_log.clear();
    QVERIFY(m_client.connect(FOpsService::serviceName(), QStringLiteral("/"), fopsInterface,
                             QStringLiteral("operationFinished"), this,
                             SLOT(clientFinished(QString, int, Marlin::EntryList))));
}

void TestFOpsService::cleanup()
{
    m_client.disconnect(FOpsService::serviceName(), QStringLiteral("/"), fopsInterface,
                        QStringLiteral("operationFinished"), this,
                        SLOT(clientFinished(QString, int, Marlin::EntryList)));
    m_service.reset();
    m_dir.reset();
}

GatedJob* TestFOpsService::startJob(const QString& stamp, JobSlot** rowOut)
{
    auto* row = new JobSlot(QIcon(), m_service->progressWindow());
    auto* job = new GatedJob(m_dir->path(), {QStringLiteral("a"), QStringLiteral("b")}, &m_log);
    m_service->startJob(stamp, job, row);
    if (rowOut)
        *rowOut = row;
    return job;
}

QDBusMessage TestFOpsService::call(const QString& method, const QVariantList& arguments)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(FOpsService::serviceName(), QStringLiteral("/"), fopsInterface, method);
    message.setArguments(arguments);
    // The service answers from this thread's event loop.
    return m_client.call(message, QDBus::BlockWithGui);
}

int TestFOpsService::operationProgress(const QString& stamp)
{
    const QDBusMessage reply = call(QStringLiteral("operationProgress"), {stamp});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return -100;
    return reply.arguments().at(0).toInt();
}

void TestFOpsService::progressOfRunningAndFinishedJobs()
{
    GatedJob* first = startJob(QStringLiteral("one"));
    startJob(QStringLiteral("two"));
    QCOMPARE(m_service->jobCount(), 2);
    QCOMPARE(operationProgress(QStringLiteral("one")), 0);
    QCOMPARE(operationProgress(QStringLiteral("two")), 0);
    QCOMPARE(operationProgress(QStringLiteral("unknown")), -1);

    // The 100 bytes of a of the 400 of the job.
    first->open();
    QTRY_COMPARE(operationProgress(QStringLiteral("one")), 25);
    QCOMPARE(operationProgress(QStringLiteral("two")), 0);

    first->open();
    QTRY_COMPARE(m_finished.size(), 1);
    QCOMPARE(m_finished.at(0), qMakePair(QStringLiteral("one"), 0));
    QCOMPARE(operationProgress(QStringLiteral("one")), -1);
    QCOMPARE(operationProgress(QStringLiteral("two")), 0);
    QCOMPARE(m_service->jobCount(), 1);
}

void TestFOpsService::secondJobUnderOneStamp()
{
    GatedJob* first = startJob(QStringLiteral("same"));
    GatedJob* second = startJob(QStringLiteral("same"));
    // The registry answers for the later job.
    second->open();
    QTRY_COMPARE(operationProgress(QStringLiteral("same")), 25);
    QCOMPARE(m_service->jobCount(), 1);

    // The first to end removes the stamp, though the second runs on.
    first->open(2);
    QTRY_COMPARE(m_finished.size(), 1);
    QCOMPARE(operationProgress(QStringLiteral("same")), -1);
    second->open();
    QTRY_COMPARE(m_finished.size(), 2);
    QCOMPARE(m_finished.at(1), qMakePair(QStringLiteral("same"), 0));
    QCOMPARE(operationProgress(QStringLiteral("same")), -1);
}

void TestFOpsService::finishedOncePerJobAfterTheRowFinished()
{
    JobSlot* row = nullptr;
    GatedJob* job = startJob(QStringLiteral("stamp"), &row);
    QPointer<JobSlot> guardedRow(row);
    QStringList seen;
    connect(m_service.get(), &FOpsService::operationFinished, this,
            [&](const QString& stamp, int result, const EntryList& entries) {
                Q_UNUSED(entries)
                seen.append(QStringLiteral("%1 %2 cancel:%3 suspend:%4")
                                .arg(stamp)
                                .arg(result)
                                .arg(int(guardedRow && guardedRow->cancelButton()->isEnabled()))
                                .arg(int(guardedRow && guardedRow->suspendButton()->isVisibleTo(guardedRow))));
            });
    job->open(2);
    QTRY_COMPARE(seen.size(), 1);
    // The row goes one pass later, then the window hides.
    QTRY_VERIFY(!guardedRow);
    QTRY_VERIFY(!m_service->progressWindow()->isVisible());
    QCoreApplication::processEvents();
    // The row was finishing already.
    QCOMPARE(seen, QStringList{QStringLiteral("stamp 0 cancel:0 suspend:0")});
    // The client's copy comes over the bus, in its own time; the answer to
    // a call made after it comes after any second one.
    QTRY_COMPARE(m_finished.size(), 1);
    QCOMPARE(operationProgress(QStringLiteral("stamp")), -1);
    QCoreApplication::processEvents();
    QCOMPARE(m_finished.size(), 1);
}

void TestFOpsService::trashSize()
{
    const qulonglong atStart = qulonglong(std::max<qint64>(0, Trash::ptr()->size()));
    const auto size = [this] {
        const QDBusMessage reply = call(QStringLiteral("actualTrashSize"));
        return reply.arguments().value(0).toULongLong();
    };
    QCOMPARE(size(), atStart);
    m_service->increaseTrashSize(5000);
    QCOMPARE(size(), atStart + 5000);
    m_service->decreaseTrashSize(2000);
    QCOMPARE(size(), atStart + 3000);
    m_service->decreaseTrashSize(atStart + 10000);
    QCOMPARE(size(), 0ULL);
}

void TestFOpsService::registrationFailureWarned()
{
    m_service.reset();
    // Another owner holds the name: the service stays silent, and says why.
    QVERIFY(m_client.registerService(FOpsService::serviceName()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot register kavolinux\\.marlin\\.fops")));
    m_service.reset(new FOpsService);
    QVERIFY(m_client.unregisterService(FOpsService::serviceName()));
}

void TestFOpsService::destroyedWithARunningWorker()
{
    QAtomicInt destroyed;
    GatedJob* job = startJob(QStringLiteral("running"));
    job->workersDestroyed = &destroyed;
    // The first item's worker waits at the gate.
    QTRY_VERIFY(m_log.contains(QStringLiteral("process a 0 0")));
    m_service.reset();
    // Stopped and waited for, not left to a process that is going away.
    QCOMPARE(destroyed.loadRelaxed(), 1);
}

// What a client that would end the bus asks: busy from a job's start, its
// first half second with the window hidden included, while any job runs
// and while the window shows.
void TestFOpsService::busyWhileJobsRunOrTheWindowShows()
{
    const auto busy = [this] { return call(QStringLiteral("busy")).arguments(); };
    const QVariantList yes{true};
    const QVariantList no{false};
    QCOMPARE(busy(), no);
    GatedJob* first = startJob(QStringLiteral("one"));
    GatedJob* second = startJob(QStringLiteral("two"));
    FOpsWidget* window = m_service->progressWindow();
    QVERIFY(!window->isVisible());
    QCOMPARE(busy(), yes);
    first->open(2);
    QTRY_COMPARE(m_finished.size(), 1);
    QCOMPARE(busy(), yes);
    second->open(2);
    QTRY_COMPARE(m_finished.size(), 2);
    QTRY_VERIFY(!window->isVisible());
    QCOMPARE(m_service->jobCount(), 0);
    QCOMPARE(busy(), no);

    // The window shown without a job: the user has it before them.
    window->show();
    QCOMPARE(busy(), yes);
    window->hide();
    QCOMPARE(busy(), no);
}

void TestFOpsService::shortJobNeverShowsTheWindow()
{
    QElapsedTimer clock;
    clock.start();
    GatedJob* job = startJob(QStringLiteral("short"));
    FOpsWidget* window = m_service->progressWindow();
    WindowWatch watch(&clock);
    window->installEventFilter(&watch);
    QTimer::singleShot(300, job, [job] { job->open(2); });
    QTRY_COMPARE(window->rowCount(), 0);
    // Stopped while the row went, if that was before the half second.
    if (clock.elapsed() < 500)
        QVERIFY(!window->showTimer()->isActive());
    else
        QSKIP("the machine was too slow to end the job within half a second");
    QTest::qWait(700);
    QVERIFY(watch.shown.isEmpty());
    QVERIFY(!window->isVisible());
}

void TestFOpsService::longerJobShowsAndHidesTheWindow()
{
    QElapsedTimer clock;
    clock.start();
    JobSlot* row = nullptr;
    GatedJob* job = startJob(QStringLiteral("longer"), &row);
    qint64 rowGone = -1;
    connect(row, &QObject::destroyed, this, [&] { rowGone = clock.elapsed(); });
    FOpsWidget* window = m_service->progressWindow();
    WindowWatch watch(&clock);
    window->installEventFilter(&watch);
    QTimer::singleShot(700, job, [job] { job->open(2); });
    QTRY_COMPARE(watch.shown.size(), 1);
    QVERIFY(watch.shown.at(0) >= 475);
    QTRY_VERIFY(rowGone >= 0);
    QCOMPARE(window->rowCount(), 0);
    QTRY_COMPARE(watch.hidden.size(), 1);
    QVERIFY2(watch.hidden.at(0) - rowGone >= 94, qPrintable(QString::number(watch.hidden.at(0) - rowGone)));
    QCOMPARE(watch.shown.size(), 1);

    // A later job uses the hidden window again.
    GatedJob* later = startJob(QStringLiteral("later"));
    QCOMPARE(m_service->progressWindow(), window);
    QCOMPARE(window->rowCount(), 1);
    QTRY_COMPARE(watch.shown.size(), 2);
    later->open(2);
    QTRY_COMPARE(watch.hidden.size(), 2);
}

void TestFOpsService::burstShowsTheWindowOnce()
{
    QElapsedTimer clock;
    clock.start();
    QList<GatedJob*> jobs{startJob(QStringLiteral("j1"))};
    FOpsWidget* window = m_service->progressWindow();
    WindowWatch watch(&clock);
    window->installEventFilter(&watch);
    QTest::qWait(100);
    jobs.append(startJob(QStringLiteral("j2")));
    QTest::qWait(100);
    jobs.append(startJob(QStringLiteral("j3")));
    QCOMPARE(window->rowCount(), 3);
    QTRY_COMPARE(watch.shown.size(), 1);
    // Half a second after the first job, not after the last.
    QVERIFY(watch.shown.at(0) >= 475);
    QTest::qWait(600);
    QCOMPARE(watch.shown.size(), 1);
    for (GatedJob* job : jobs)
        job->open(2);
    QTRY_COMPARE(watch.hidden.size(), 1);
    QCOMPARE(m_service->jobCount(), 0);
}

// More requests than may run at once: the others wait, counted on the
// window's waiting line, and start in the order they came as running jobs
// end; the line's Cancel ends each waiting one as cancelled without its
// job ever running. The window never holds more rows than may run.
void TestFOpsService::jobsBeyondTheBoundWait()
{
    const int bound = FOpsService::maxRunningJobs;
    QList<QPointer<GatedJob>> jobs;
    QList<QPointer<JobSlot>> rows;
    for (int i = 0; i < bound + 3; ++i) {
        JobSlot* row = nullptr;
        jobs.append(startJob(QStringLiteral("j%1").arg(i), &row));
        rows.append(row);
    }
    const QString next = QStringLiteral("j%1").arg(bound);
    const QString later = QStringLiteral("j%1").arg(bound + 1);
    const QString last = QStringLiteral("j%1").arg(bound + 2);
    FOpsWidget* window = m_service->progressWindow();
    QCOMPARE(window->rowCount(), bound);
    QCOMPARE(m_service->jobCount(), bound);
    QCOMPARE(m_service->waitingCount(), 3);
    QVERIFY(window->waitingLine()->isVisibleTo(window));
    QCOMPARE(window->waitingLabel()->text(), QStringLiteral("3 more operations wait to start"));
    // Known to the registry, and not begun.
    QCOMPARE(operationProgress(later), 0);
    // Their rows are not drawn anywhere in the window meanwhile.
    for (int i = bound; i < bound + 3; ++i) {
        QCOMPARE(jobs.at(i)->state(), int(FOpsJob::StateNew));
        QVERIFY(!rows.at(i)->isVisibleTo(window));
    }

    jobs.at(0)->open(2);
    QTRY_COMPARE(m_service->waitingCount(), 2);
    // Started: it leaves its new state once its analysis has ended.
    QTRY_VERIFY(jobs.at(bound)->state() != int(FOpsJob::StateNew));
    QVERIFY(rows.at(bound)->isVisibleTo(window));
    QCOMPARE(jobs.at(bound + 1)->state(), int(FOpsJob::StateNew));
    QCOMPARE(m_service->jobCount(), bound);
    QTRY_COMPARE(window->rowCount(), bound);
    QCOMPARE(window->waitingLabel()->text(), QStringLiteral("2 more operations wait to start"));
    QCOMPARE(m_finished, (QList<QPair<QString, int>>{{QStringLiteral("j0"), 0}}));

    window->waitingCancelButton()->click();
    QVERIFY(!window->waitingLine()->isVisibleTo(window));
    QCOMPARE(m_service->waitingCount(), 0);
    QVERIFY(!jobs.at(bound + 1));
    QVERIFY(!jobs.at(bound + 2));
    QTRY_COMPARE(m_finished.size(), 3);
    QCOMPARE(m_finished.at(1), qMakePair(later, int(FOpsJob::StateCancelled)));
    QCOMPARE(m_finished.at(2), qMakePair(last, int(FOpsJob::StateCancelled)));
    QCOMPARE(operationProgress(last), -1);

    // The running ones go on to their end, the one that waited among them.
    for (int i = 1; i <= bound; ++i)
        jobs.at(i)->open(2);
    QTRY_COMPARE(m_finished.size(), bound + 3);
    QVERIFY(m_finished.contains(qMakePair(next, 0)));
    QCOMPARE(m_service->jobCount(), 0);
}

void TestFOpsService::moveBackBeyondTheBoundWaits_data()
{
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("its turn comes") << false;
    QTest::newRow("the waiting line's Cancel") << true;
}

// The undo of a move across file systems is a job like any other: past
// the bound it waits behind those that came before it, the other move
// backs of the undo joining it meanwhile, and no more jobs run than may.
void TestFOpsService::moveBackBeyondTheBoundWaits()
{
    QFETCH(bool, cancelled);
    const int bound = FOpsService::maxRunningJobs;
    // Moved from the home onto another disk, to go back.
    const QString disk = m_dir->filePath(QStringLiteral("disk"));
    QVERIFY(mountTmpfs(disk, 1 << 20));
    const auto unmount = qScopeGuard([&disk] { ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH); });
    const QByteArray names[] = {QByteArray("-moved b\n%\xff"), QByteArray("second")};
    for (const QByteArray& name : names)
        QVERIFY(writeBytes(disk + QLatin1Char('/') + QFile::decodeName(name), 1000));
    const auto isBack = [this](const QByteArray& name) {
        return QFileInfo::exists(m_dir->filePath(QFile::decodeName(name)));
    };

    QList<QPointer<GatedJob>> jobs;
    for (int i = 0; i <= bound; ++i)
        jobs.append(startJob(QStringLiteral("j%1").arg(i)));
    FOpsWidget* window = m_service->progressWindow();
    // The jobs that run, those begun and not ended.
    int mostRunning = 0;
    QTimer running;
    connect(&running, &QTimer::timeout, this, [&] {
        const QList<FOpsJob*> jobs = m_service->findChildren<FOpsJob*>();
        mostRunning = std::max<int>(mostRunning, int(std::count_if(jobs.cbegin(), jobs.cend(), [](FOpsJob* job) {
                                        return job->state() != FOpsJob::StateNew && job->state() != FOpsJob::StateFinished;
                                    })));
    });
    running.start(1);
    m_service->moveBack(QStringLiteral("back"), movedFile(disk, names[0], m_dir->path()));
    m_service->moveBack(QStringLiteral("back2"), movedFile(disk, names[1], m_dir->path()));
    // One request more waits: the move backs of the undo wait as one job.
    QCOMPARE(m_service->waitingCount(), 2);
    QCOMPARE(window->rowCount(), bound);
    QCOMPARE(m_service->jobCount(), bound);
    QCOMPARE(operationProgress(QStringLiteral("back")), 0);
    QCOMPARE(operationProgress(QStringLiteral("back2")), 0);
    QVERIFY(!isBack(names[0]) && !isBack(names[1]));

    if (cancelled) {
        window->waitingCancelButton()->click();
        QCOMPARE(m_service->waitingCount(), 0);
        QTRY_COMPARE(m_finished.size(), 3);
        QVERIFY(m_finished.contains(qMakePair(QStringLiteral("j%1").arg(bound), int(FOpsJob::StateCancelled))));
        QVERIFY(m_finished.contains(qMakePair(QStringLiteral("back"), int(MoveBackItem::Cancelled))));
        QVERIFY(m_finished.contains(qMakePair(QStringLiteral("back2"), int(MoveBackItem::Cancelled))));
        QCOMPARE(operationProgress(QStringLiteral("back")), -1);
        QVERIFY(!isBack(names[0]) && !isBack(names[1]));
        for (int i = 0; i < bound; ++i)
            jobs.at(i)->open(2);
        QTRY_COMPARE(m_finished.size(), bound + 3);
    } else {
        // The job that came before it starts first.
        jobs.at(0)->open(2);
        QTRY_VERIFY(jobs.at(bound)->state() != int(FOpsJob::StateNew));
        QCOMPARE(m_service->waitingCount(), 1);
        QCOMPARE(operationProgress(QStringLiteral("back")), 0);
        QTRY_COMPARE(window->rowCount(), bound);
        QVERIFY(!isBack(names[0]) && !isBack(names[1]));
        jobs.at(1)->open(2);
        QTRY_VERIFY(m_finished.contains(qMakePair(QStringLiteral("back"), 0)));
        QTRY_VERIFY(m_finished.contains(qMakePair(QStringLiteral("back2"), 0)));
        QVERIFY(isBack(names[0]) && isBack(names[1]));
        QCOMPARE(m_service->waitingCount(), 0);
        for (int i = 2; i <= bound; ++i)
            jobs.at(i)->open(2);
        QTRY_COMPARE(m_finished.size(), bound + 3);
        // It ran after those that came before it.
        QCOMPARE(m_finished.at(0).first, QStringLiteral("j0"));
        QCOMPARE(m_finished.at(1).first, QStringLiteral("j1"));
    }
    QTRY_COMPARE(m_service->jobCount(), 0);
    running.stop();
    QVERIFY2(mostRunning <= bound, qPrintable(QString::number(mostRunning)));
}

QTEST_MAIN(TestFOpsService)
#include "tst_fopsservice.moc"

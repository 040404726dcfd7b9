/*
 * Exercises the life cycle that Job gives its subclasses, plus the resource fields of
 * Authenticator, with no real mount involved. ScriptedJob ends either inside start() or on a later
 * turn of the event loop, and the tests check what the caller then sees: the finished signal, the
 * error code and text, and whether the object survives. Deletion goes through the event loop, so
 * tests with a heap job watch it through a QPointer, while stack jobs that finish first switch off
 * deleteOnFinish.
 */
#include "mounting/authenticator.h"
#include "mounting/job.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Marlin;

namespace {

// A job whose start() does what the test sets up.
class ScriptedJob : public Job
{
public:
    enum Mode { FailAtOnce, OkAtOnce, OkLater, OkFromTimer };

    explicit ScriptedJob(Mode mode, QObject* parent = nullptr) : Job(parent), mode(mode) {}

    void start() override
    {
        ++starts;
        switch (mode) {
        case FailAtOnce:
            finishedWithError(3, QStringLiteral("Connection failed"));
            break;
        case OkAtOnce:
            finishedOk();
            break;
        case OkLater:
            finishedOkLater();
            break;
        case OkFromTimer:
            // Ends with error 2 on the next turn of the event loop, so a test can tell this ending
            // from finishedOkLater(), which leaves 0. With the job as context object, the timer
            // does nothing if the job is gone by then.
            QTimer::singleShot(0, this, [this] { finishedWithError(2, QStringLiteral("refused")); });
            break;
        }
        // Copies the flag as the last step of start(). It is true only if a slot has already set
        // finishedSeen, which proves that the signal was delivered synchronously.
        finishedBeforeReturn = finishedSeen;
    }

    Mode mode;
    int starts = 0;
    bool finishedSeen = false;
    bool finishedBeforeReturn = false;
};

class EmptyAuthenticator : public Authenticator
{
public:
    // Reports a cancelled login through the out parameter. Both pointers are written without a
    // check, so callers must pass valid ones.
    QString getAuth(bool, const QString&, const QString&, QString*, bool* userChanged,
                    bool* canceled) override
    {
        *userChanged = false;
        *canceled = true;
        return QString();
    }
    void clearPassword(const QString&) override {}
    void approveLastPassword() override {}
    bool yesNoQuestion(const QString&, const QString&) override { return false; }
};

} // namespace

class TestJob : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void unfinishedJobHasNoError()
    {
        ScriptedJob job(ScriptedJob::OkLater);
        QCOMPARE(job.error(), 0);
        QVERIFY(job.errorString().isNull());
        QVERIFY(job.isDeleteOnFinish());
        QVERIFY(!job.data().isValid());
    }

    void finishInsideStartIsSignalledBeforeStartReturns()
    {
        auto* job = new ScriptedJob(ScriptedJob::FailAtOnce);
        QPointer<Job> guard(job);
        // A failing QCOMPARE here leaves only the lambda. finishedSeen then stays false, so the
        // check of finishedBeforeReturn below fails too.
        connect(job, &Job::finished, job, [job](Job* j) {
            QCOMPARE(j, job);
            job->finishedSeen = true;
        });
        QSignalSpy spy(job, &Job::finished);
        job->start();
        QVERIFY(job->finishedBeforeReturn);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(job->error(), 3);
        QCOMPARE(job->errorString(), QStringLiteral("Connection failed"));
        // Deletion is only scheduled.
        QVERIFY(guard);
        QTRY_VERIFY(guard.isNull());
    }

    void finishedSignalCanBeConnectedBySignature()
    {
        ScriptedJob job(ScriptedJob::OkAtOnce);
        // The job lives on the stack, so it must not schedule its own deletion when it finishes.
        job.setDeleteOnFinish(false);
        // The string form is matched against the signature text that moc recorded, so it works
        // only while the signal's parameter is declared with its namespace, as Marlin::Job*.
        QSignalSpy spy(&job, SIGNAL(finished(Marlin::Job*)));
        QVERIFY(spy.isValid());
        job.start();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<Marlin::Job*>(), &job);
    }

    void execOfJobFinishedInsideStartReturnsAtOnce_data()
    {
        QTest::addColumn<bool>("deleteOnFinish");
        QTest::newRow("delete on finish") << true;
        QTest::newRow("kept") << false;
    }

    void execOfJobFinishedInsideStartReturnsAtOnce()
    {
        QFETCH(bool, deleteOnFinish);
        auto* job = new ScriptedJob(ScriptedJob::FailAtOnce);
        job->setDeleteOnFinish(deleteOnFinish);
        QPointer<Job> guard(job);
        QSignalSpy spy(job, &Job::finished);
        // The job is already finished when start() returns inside exec(). Waiting for a further
        // signal at that point would block for good.
        job->exec();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(job->error(), 3);
        // Delivers pending deletions by hand, so both rows can be checked without running an event
        // loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(guard.isNull(), deleteOnFinish);
        // The guard is null if the job deleted itself, and deleting null does nothing. In the
        // "kept" row this frees the job.
        delete guard.data();
    }

    void execRunsLoopUntilLaterFinish_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("error");
        QTest::newRow("finishedOkLater") << int(ScriptedJob::OkLater) << 0;
        QTest::newRow("finish from a timer") << int(ScriptedJob::OkFromTimer) << 2;
    }

    void execRunsLoopUntilLaterFinish()
    {
        QFETCH(int, mode);
        QFETCH(int, error);
        auto* job = new ScriptedJob(ScriptedJob::Mode(mode));
        QPointer<Job> guard(job);
        QSignalSpy spy(job, &Job::finished);
        job->exec();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(job->starts, 1);
        QCOMPARE(job->error(), error);
        // Readable until control returns to the event loop, then deleted.
        QVERIFY(guard);
        QVERIFY(job->isDeleteOnFinish());
        QTRY_VERIFY(guard.isNull());
    }

    void execWithoutDeleteOnFinishKeepsJob()
    {
        auto* job = new ScriptedJob(ScriptedJob::OkLater);
        job->setDeleteOnFinish(false);
        QPointer<Job> guard(job);
        job->exec();
        QCOMPARE(job->error(), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QVERIFY(guard);
        QVERIFY(!job->isDeleteOnFinish());
        delete job;
    }

    void successClearsEarlierError()
    {
        ScriptedJob job(ScriptedJob::OkAtOnce);
        job.setDeleteOnFinish(false);
        // Sets an error without finishing the job, to show that finishedOk() resets both the code
        // and the text.
        job.setError(5, QStringLiteral("pending"));
        QCOMPARE(job.error(), 5);
        job.start();
        QCOMPARE(job.error(), 0);
        QVERIFY(job.errorString().isNull());
    }

    void laterSuccessDoesNotOverwriteError()
    {
        ScriptedJob job(ScriptedJob::OkLater);
        job.setDeleteOnFinish(false);
        QSignalSpy spy(&job, &Job::finished);
        job.start();
        // Ends the job while the success queued by start() is still pending. The first report
        // wins: one signal, error 2.
        job.finishedWithError(2, QStringLiteral("cancelled"));
        QCOMPARE(spy.count(), 1);
        // Let the deferred success fire: it must not report a second time.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(job.error(), 2);
        QCOMPARE(job.errorString(), QStringLiteral("cancelled"));
    }

    void dataIsTheCallers()
    {
        ScriptedJob job(ScriptedJob::OkAtOnce);
        job.setDeleteOnFinish(false);
        job.setData(42);
        job.start();
        QCOMPARE(job.data().toInt(), 42);
    }

    void authenticatorResource()
    {
        EmptyAuthenticator auth;
        QVERIFY(auth.protocol().isEmpty() && auth.domain().isEmpty() && auth.server().isEmpty()
                && auth.object().isEmpty());
        auth.setResource(QStringLiteral("smb"), QStringLiteral("WG"), QStringLiteral("host"),
                         QStringLiteral("share"));
        QCOMPARE(auth.protocol(), QStringLiteral("smb"));
        QCOMPARE(auth.domain(), QStringLiteral("WG"));
        QCOMPARE(auth.server(), QStringLiteral("host"));
        QCOMPARE(auth.object(), QStringLiteral("share"));
        // Empty arguments replace the old values too: "WG" and "share" must not survive from the
        // first call.
        auth.setResource(QStringLiteral("ftp"), QString(), QStringLiteral("h"), QString());
        QVERIFY(auth.domain().isEmpty() && auth.object().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestJob)
#include "tst_job.moc"

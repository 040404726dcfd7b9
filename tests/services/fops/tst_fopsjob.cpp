// The job engine driven by a scripted job: results, questions and replies,
// suspend, cancel, the end of a job and the removal of marked folders.

#include "scriptedjob.h"
#include "unprivileged.h"

#include "vfs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

Q_DECLARE_METATYPE(QList<MarlinTest::ScriptStep>)

namespace {

// The file is created or truncated and holds exactly `size` bytes of 'x'; a failed open or a short
// write gives false. The parent folder must exist already, as nothing here creates it.
bool writeFile(const QString& path, int size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
}

// The target is stored as given and need not exist. symlink() fails when `path` is taken, so a
// caller that swaps a folder for a link has to remove the folder first.
bool makeLink(const QString& target, const QString& path)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

// What happened after the analysis: from the total on, without it.
QStringList afterTotal(const QStringList& log)
{
    // The first "total " entry splits the log: {"progress Preparing 0", "total 1", "process a 0
    // 0"} gives {"process a 0 0"}. A log without a total comes back whole, so an empty result also
    // proves that the total was logged.
    for (int i = 0; i < log.size(); ++i) {
        if (log[i].startsWith(QLatin1String("total ")))
            return log.mid(i + 1);
    }
    return log;
}

// Two rows of each case: items one by one, and items on workers that the
// item thread takes in runs, where everything must look the same.
struct BothRows
{
    // References into Qt Test's own table, filled in while the data function runs; nothing is
    // owned here.
    QTestData& one;
    QTestData& runs;
    // Each value goes into both rows, so they can differ only in the "batched" column set by
    // bothRows(). Qt Test checks the type against the column, so a value has to be of exactly the
    // column's type.
    template <typename T>
    BothRows& operator<<(const T& value)
    {
        one << value;
        runs << value;
        return *this;
    }
};

// Fills in the "batched" column itself, so a caller starts with the column after it. "success"
// becomes the rows "success" and "success / workers in runs"; results() relies on that " /" when
// it looks for a row by its tag.
BothRows bothRows(const char* name)
{
    const QByteArray runs = QByteArray(name) + " / workers in runs";
    QTestData& first = QTest::newRow(name) << false;
    return {first, QTest::newRow(runs.constData()) << true};
}

// For tests whose only data is the way the items are run. The column name has to match the
// QFETCH(bool, batched) in those tests.
void addRunsColumn()
{
    QTest::addColumn<bool>("batched");
    QTest::newRow("one by one") << false;
    QTest::newRow("workers in runs") << true;
}

// The fixed message "M" is what the log shows later, as in "error M" or "question M". Case 0 with
// type 0 scripts a plain success, which is useful together with `worker` for an item that only has
// to run on one.
ScriptStep step(int caseId, int caseType, bool worker = false)
{
    ScriptStep s;
    s.caseId = caseId;
    s.caseType = caseType;
    s.message = QStringLiteral("M");
    s.worker = worker;
    return s;
}

} // namespace

// The tests drive a job through its public calls and compare the log that job and view write into
// together, so the order of entries is part of what is checked. Logs, counters and gates are
// declared before the job that points to them and therefore outlive it.
class TestFOpsJob : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Source and destination below m_dir, set and emptied again by init(). They stay empty strings
    // in an unprivileged re-run.
    QString m_src;
    QString m_dst;

    Entry entry(const QString& path) const { return VFS::ptr()->entry(path); }
    // The item's worker waits for the gate even when asked to stop, as a
    // read on a dead mount does.
    static void hangAt(ScriptedJob& job, QSemaphore& gate, const QString& item)
    {
        // Only pointers and script are set here, so this has to come before startWith(). The gate
        // must outlive the worker, which may live longer than the job.
        job.gate = &gate;
        ScriptStep hanging = step(0, 0, true);
        hanging.ignoreStop = true;
        job.script[item] = {hanging};
    }
    // Items on workers in runs behind the gate, "a" let through: the job
    // suspends itself after "a", when "b" has started.
    void suspendRunAfterA(ScriptedJob& job, QSemaphore& gate, QAtomicInt& started, const QStringList& names)
    {
        // Only missing files are written: "a" and "b" come from init(), names such as "c" and "d"
        // are made here. A failing check leaves just this helper, so callers look at
        // currentTestFailed() afterwards.
        for (const QString& name : names)
            QVERIFY(QFile::exists(m_src + QLatin1Char('/') + name) || writeFile(m_src + QLatin1Char('/') + name, 1));
        job.batched = true;
        job.gate = &gate;
        job.workersStarted = &started;
        job.suspendAfter = QStringLiteral("a");
        job.startWith(files(names), entry(m_dst));
        // "a" must stand at the gate before a permit is given. The single permit then lets "a"
        // through and leaves nothing for "b".
        QTRY_COMPARE(started.loadAcquire(), 1);
        gate.release();
        // Two things are awaited because they happen on different sides: the job suspends when it
        // handles the end of "a", while the item thread has gone on to "b" by itself. Callers can
        // rely on both, with "b" held at the gate.
        QTRY_VERIFY(job.state() == FOpsJob::StateSuspended);
        QTRY_COMPARE(started.loadAcquire(), 2);
    }
    // Keeps the order of the names, which is the order the tests expect the items to run in. The
    // files are not checked for existence.
    EntryList files(const QStringList& names) const
    {
        EntryList list;
        for (const QString& name : names)
            list.append(entry(m_src + QLatin1Char('/') + name));
        return list;
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void results_data();
    void results();
    void replyWithoutPending();
    void suspendBetweenPairs_data() { addRunsColumn(); }
    void suspendBetweenPairs();
    void runStopsAtSuspension();
    void cancelWhileRunSuspended();
    void suspendDuringAnalysis();
    void cancelDuringAnalysis();
    void cancelWithWorker_data() { addRunsColumn(); }
    void cancelWithWorker();
    void cancelWithHangingWorker_data() { addRunsColumn(); }
    void cancelWithHangingWorker();
    void cancelWithQuestion_data() { addRunsColumn(); }
    void cancelWithQuestion();
    void cancelTwice_data() { addRunsColumn(); }
    void cancelTwice();
    void cancelWhileEndOnItsWay();
    void destroyedWithHangingWorker_data() { addRunsColumn(); }
    void destroyedWithHangingWorker();
    void noPairs();
    void analyzerError();
    void skippedFolder();
    void progressClamped();
    void finishJob_data();
    void finishJob();
    void finishJobRefused();
    void workerOnItsOwnThread();
};

void TestFOpsJob::initTestCase()
{
    // A re-run as another user uses only what was made for it.
    QVERIFY(isUnprivilegedRun() || m_dir.isValid());
    VFS::ptr();
}

// Qt Test calls this before each test function and before each data row, so no row sees files left
// by the one before.
void TestFOpsJob::init()
{
    // The re-run works on a folder passed to it by the first process and needs no source or
    // destination of its own.
    if (isUnprivilegedRun())
        return;
    m_src = m_dir.path() + QStringLiteral("/src");
    m_dst = m_dir.path() + QStringLiteral("/dst");
    // Removing a folder that does not exist yet succeeds, so the first call needs no special case.
    QDir(m_src).removeRecursively();
    QDir(m_dst).removeRecursively();
    QVERIFY(QDir().mkpath(m_src));
    QVERIFY(QDir().mkpath(m_dst));
    // One byte each, so that progress values are easy to count. "0" takes part only in the rows of
    // results() that set a mask beforehand.
    for (const char* name : {"0", "a", "b"})
        QVERIFY(writeFile(m_src + QLatin1Char('/') + QLatin1String(name), 1));
}

// In "process a 4 0" the first number holds the cases accepted with Yes, the second those skipped.
// The last number of "pairFinished a 1" is 1 for success and 0 otherwise. Replies are 1 Yes, 2 Yes
// All, 3 Skip and 4 Skip All; 7 stands for none of them.
void TestFOpsJob::results_data()
{
    // Item "a" reports the case first and succeeds when run again; "b"
    // reports the same first when bSame is set. With a mask set before,
    // item "0" has asked the same case and was answered with it. Each row
    // runs twice: items one by one, and on workers in runs.
    QTest::addColumn<bool>("batched");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("caseId");
    QTest::addColumn<int>("caseType");
    QTest::addColumn<bool>("bSame");
    QTest::addColumn<QVariantList>("replies");
    QTest::addColumn<QStringList>("expected");

    const QStringList tail{QStringLiteral("afterFinish"), QStringLiteral("finished")};
    // The usual ending when nothing carries over from "a": "b" starts with both masks at 0 and
    // succeeds.
    const QStringList bDone = QStringList{QStringLiteral("process b 0 0"), QStringLiteral("pairFinished b 1")} + tail;
    bothRows("success") << QString() << 0 << 0 << false << QVariantList()
                        << (QStringList{"process a 0 0", "pairFinished a 1"} + bDone);
    // An error closes its pair before it is shown, and the item is not run again; the answer only
    // lets the job go on to "b".
    bothRows("error, Skip") << QString() << 1 << 1 << false << QVariantList{3}
                            << (QStringList{"process a 0 0", "pairFinished a 0", "error M", "reply 3"} + bDone);
    // The second reply arrives when "b" has already started and nothing is being asked, so it must
    // leave the outcome of "b" alone.
    bothRows("error, Skip twice") << QString() << 1 << 1 << false << QVariantList{3, 3}
                                  << (QStringList{"process a 0 0", "pairFinished a 0", "error M", "reply 3",
                                                  "process b 0 0", "reply 3", "pairFinished b 1"}
                                      + tail);
    // The skipped case 1 stays set for the rest of the job: "b" starts with "0 1", reports the
    // same error and is closed with 0 without a second "error M".
    bothRows("error, Skip All") << QString() << 1 << 1 << true << QVariantList{4}
                                << (QStringList{"process a 0 0", "pairFinished a 0", "error M", "reply 4",
                                                "process b 0 1", "pairFinished b 0"}
                                    + tail);
    // A plain Yes holds for one pair only. "b" starts again with "0 0" and asks its own question,
    // which no answer is scripted for; results() adds the entries that follow its cancel.
    bothRows("question, Yes") << QString() << 4 << 3 << true << QVariantList{1}
                              << (QStringList{"process a 0 0", "question M", "reply 1", "process a 4 0",
                                              "pairFinished a 1", "process b 0 0", "question M"}
                                  + QStringList());
    // The first Yes starts "a" again at once, so the second one falls between that run and its end
    // and is dropped.
    bothRows("question, Yes twice") << QString() << 4 << 3 << false << QVariantList{1, 1}
                                    << (QStringList{"process a 0 0", "question M", "reply 1", "process a 4 0",
                                                    "reply 1", "pairFinished a 1"}
                                        + bDone);
    // Case 4 stays accepted, so "b" starts with "4 0". It still reports its scripted case, which
    // is already answered: no question appears and the pair closes with 0.
    bothRows("question, Yes All") << QString() << 4 << 3 << true << QVariantList{2}
                                  << (QStringList{"process a 0 0", "question M", "reply 2", "process a 4 0",
                                                  "pairFinished a 1", "process b 4 0", "pairFinished b 0"}
                                      + tail);
    // Unlike an error, a skipped question runs the item again, now with the case in the second
    // mask ("process a 0 4"), and the item decides what skipping means.
    bothRows("question, Skip") << QString() << 4 << 3 << false << QVariantList{3}
                               << (QStringList{"process a 0 0", "question M", "reply 3", "process a 0 4",
                                               "pairFinished a 1"}
                                   + bDone);
    // The skip mask is carried to "b" as "0 4". The case "b" reports is already answered, so it
    // closes with 0 and nobody is asked.
    bothRows("question, Skip All") << QString() << 4 << 3 << true << QVariantList{4}
                                   << (QStringList{"process a 0 0", "question M", "reply 4", "process a 0 4",
                                                   "pairFinished a 1", "process b 0 4", "pairFinished b 0"}
                                       + tail);
    // An unknown reply sets neither mask but still runs the item again with "0 0". The scripted
    // case is used up by then, so the second run succeeds.
    bothRows("question, unknown reply") << QString() << 4 << 3 << false << QVariantList{7}
                                        << (QStringList{"process a 0 0", "question M", "reply 7",
                                                        "process a 0 0", "pairFinished a 1"}
                                            + bDone);
    // This type logs no question, which is why results() sends the reply itself. Yes puts 16 into
    // the first mask like any other accepted case.
    bothRows("wait, Yes") << QString() << 16 << 2 << false << QVariantList{1}
                          << (QStringList{"process a 0 0", "reply 1", "process a 16 0", "pairFinished a 1"}
                              + bDone);
    // After Yes the item runs once more with 32 in the first mask, closes with 0 and the job ends;
    // "b" is never started.
    bothRows("fatal2, Yes") << QString() << 32 << 4 << false << QVariantList{1}
                            << (QStringList{"process a 0 0", "fatal2 M", "reply 1", "process a 32 0",
                                            "pairFinished a 0"}
                                + tail);
    // The second Yes is given when the job has already finished, so it appears as the very last
    // entry and triggers nothing.
    bothRows("fatal2, Yes twice") << QString() << 32 << 4 << false << QVariantList{1, 1}
                                  << (QStringList{"process a 0 0", "fatal2 M", "reply 1", "process a 32 0",
                                                  "pairFinished a 0"}
                                      + tail + QStringList{"reply 1"});
    // A case without a type asks nothing: the pair closes with 0 and the job goes on.
    bothRows("folder skipped, no type") << QString() << 8 << 0 << false << QVariantList()
                                        << (QStringList{"process a 0 0", "pairFinished a 0"} + bDone);
    // Type 9 is none the engine knows. It has to behave like no type at all instead of leaving the
    // job waiting for an answer.
    bothRows("unknown type") << QString() << 1 << 9 << false << QVariantList()
                             << (QStringList{"process a 0 0", "pairFinished a 0"} + bDone);
    // "0" was answered with Yes All, so "a" starts with "4 0". It reports the answered case and
    // closes with 0; "b" has no scripted case and closes with 1, though it carries the same mask.
    bothRows("after Yes All") << QStringLiteral("yesAll") << 4 << 3 << false << QVariantList()
                              << (QStringList{"process 0 0 0", "question M", "reply 2", "process 0 4 0",
                                              "pairFinished 0 1", "process a 4 0", "pairFinished a 0",
                                              "process b 4 0", "pairFinished b 1"}
                                  + tail);
    // Here the mask comes from an error: "0" closes before its message is shown, and "a" reports
    // the same error under "0 1" without a second message.
    bothRows("after Skip All of an error") << QStringLiteral("skipAll") << 1 << 1 << false << QVariantList()
                                           << (QStringList{"process 0 0 0", "pairFinished 0 0", "error M",
                                                           "reply 4", "process a 0 1", "pairFinished a 0",
                                                           "process b 0 1", "pairFinished b 1"}
                                               + tail);
}

// Builds the script and the view's answers from the row, runs the job to its end and compares
// everything logged after the total.
void TestFOpsJob::results()
{
    QFETCH(bool, batched);
    QFETCH(QString, before);
    QFETCH(int, caseId);
    QFETCH(int, caseType);
    QFETCH(bool, bSame);
    QFETCH(QVariantList, replies);
    QFETCH(QStringList, expected);

    QStringList log;
    QAtomicInt destroyed;
    ScriptedJob job(m_src, &log);
    job.batched = batched;
    job.workersDestroyed = &destroyed;
    ScriptedView view(&job, &log);
    QStringList names{QStringLiteral("a"), QStringLiteral("b")};
    // "0" is put in front and its answer is appended first, because the view uses its answers in
    // the order of the questions. One appended list holds all replies to one question, which is
    // how the "twice" rows send two.
    if (!before.isEmpty()) {
        names.prepend(QStringLiteral("0"));
        job.script[QStringLiteral("0")] = {step(caseId, caseType)};
        view.answers.append({before == QLatin1String("yesAll") ? 2 : 4});
    }
    job.script[QStringLiteral("a")] = {step(caseId, caseType)};
    if (bSame)
        job.script[QStringLiteral("b")] = {step(caseId, caseType)};
    if (caseType != IterationResult::CaseTypeWait)
        view.answers.append(replies);
    // "b" of the Yes row asks again and is left waiting.
    const bool endsWaiting = QByteArray(QTest::currentDataTag()).startsWith("question, Yes /")
        || QTest::currentDataTag() == QByteArray("question, Yes");

    QSignalSpy finished(&job, &FOpsJob::finished);
    job.startWith(files(names), entry(m_dst));
    if (caseType == IterationResult::CaseTypeWait) {
        // Nothing is shown; the answer comes from elsewhere.
        QTRY_VERIFY(log.contains(QLatin1String("process a 0 0")));
        // A worker's result comes when it has ended.
        if (batched)
            QTRY_VERIFY(destroyed.loadAcquire() > 0);
        // Lets the job handle the worker's queued result, so that the replies below meet a case
        // that is really pending; an earlier reply would be dropped.
        QCoreApplication::processEvents();
        for (const QVariant& mode : replies) {
            // Written by hand in the form the view uses for its own answers, so the expected lists
            // look the same for all types.
            log.append(QStringLiteral("reply %1").arg(mode.toInt()));
            job.reply(mode);
        }
    }
    // The second "question M" is the one from "b". cancel() then closes "b" with 0 and ends the
    // job, which adds three entries to the row's list.
    if (endsWaiting) {
        QTRY_COMPARE(log.count(QLatin1String("question M")), 2);
        QCOMPARE(finished.count(), 0);
        job.cancel();
        expected << QStringLiteral("pairFinished b 0") << QStringLiteral("afterFinish") << QStringLiteral("finished");
    }
    QTRY_COMPARE(finished.count(), 1);
    // One more round of events after the end, so that anything delivered late would show up in the
    // state, the log or the count of "finished".
    QCoreApplication::processEvents();
    QCOMPARE(job.state(), int(FOpsJob::StateFinished));
    QStringList seen = afterTotal(log);
    // "0" answered before the row's own start.
    QCOMPARE(seen, expected);
    QCOMPARE(log.count(QLatin1String("finished")), 1);
    // Messages can contain file names, and as plain text a name with markup in it is displayed as
    // it is.
    for (Qt::TextFormat format : qAsConst(view.formats))
        QCOMPARE(format, Qt::PlainText);
}

// Replies 2 and 4 are sent before the start. Had one of them left a mask, "a" would not start with
// "0 0" or would not ask; Skip then applies to "a" alone, so "b" starts with "0 0" too.
void TestFOpsJob::replyWithoutPending()
{
    QStringList log;
    ScriptedJob job(m_src, &log);
    ScriptedView view(&job, &log);
    job.script[QStringLiteral("a")] = {step(4, 3)};
    view.answers.append({3});
    // Nothing asked yet: a reply sets no mask.
    job.reply(2);
    job.reply(4);
    QSignalSpy finished(&job, &FOpsJob::finished);
    job.startWith(files({QStringLiteral("a"), QStringLiteral("b")}), entry(m_dst));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(afterTotal(log), (QStringList{"process a 0 0", "question M", "reply 3", "process a 0 4",
                                           "pairFinished a 1", "process b 0 0", "pairFinished b 1",
                                           "afterFinish", "finished"}));
    // Nor after the end.
    job.reply(1);
    QCOMPARE(job.state(), int(FOpsJob::StateFinished));
}

void TestFOpsJob::suspendBetweenPairs()
{
    QFETCH(bool, batched);
    QStringList log;
    ScriptedJob job(m_src, &log);
    job.batched = batched;
    ScriptedView view(&job, &log);
    // The job suspends itself when "a" has ended, so the moment does not depend on timing in the
    // test.
    job.suspendAfter = QStringLiteral("a");
    QSignalSpy finished(&job, &FOpsJob::finished);
    job.startWith(files({QStringLiteral("a"), QStringLiteral("b")}), entry(m_dst));
    QTRY_VERIFY(log.contains(QLatin1String("suspended")));
    // The queue drained: "b" waits.
    QCoreApplication::processEvents();
    // A second round also delivers what the first one posted, so a wrongly queued start of "b"
    // would be seen by the check below.
    QCoreApplication::processEvents();
    QVERIFY(!log.contains(QLatin1String("process b 0 0")));
    QCOMPARE(job.state(), int(FOpsJob::StateSuspended));
    job.release();
    QTRY_COMPARE(finished.count(), 1);
    // The end of "a" is logged before the suspension: suspending holds back the next pair, not the
    // closing of the current one.
    QCOMPARE(afterTotal(log), (QStringList{"process a 0 0", "pairFinished a 1", "suspended", "released",
                                           "process b 0 0", "pairFinished b 1", "afterFinish", "finished"}));
}

void TestFOpsJob::runStopsAtSuspension()
{
    // Items on workers in runs, each let through its gate by the test:
    // what had not started when the job was suspended starts only after
    // the release, and the progress still comes item by item.
    QStringList log;
    QAtomicInt started;
    QSemaphore gate;
    ScriptedJob job(m_src, &log);
    ScriptedView view(&job, &log);
    const QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    // One byte per item gives a total of 4, and each progress value names the item it came from.
    for (const QString& name : names) {
        ScriptStep copied = step(0, 0, true);
        copied.bytes = 1;
        job.script[name] = {copied};
    }
    QSignalSpy finished(&job, &FOpsJob::finished);
    suspendRunAfterA(job, gate, started, names);
    if (QTest::currentTestFailed())
        return;
    // "b" goes past its gate and waits for the release.
    gate.release();
    // The wait runs the event loop long enough for a wrongly started "c" to raise the count to 3,
    // or for the byte of "b" to be reported too early.
    QTest::qWait(50);
    QCOMPARE(started.loadAcquire(), 2);
    QCOMPARE(view.values, QList<qulonglong>{1});
    QVERIFY(!log.contains(QLatin1String("process b 0 0")));
    job.release();
    // Two permits for "c" and "d". With the ones already given to "a" and "b" that makes four for
    // four workers, so none is left at the gate.
    gate.release(2);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(started.loadAcquire(), 4);
    QCOMPARE(afterTotal(log), (QStringList{"process a 0 0", "pairFinished a 1", "suspended", "released",
                                           "process b 0 0", "pairFinished b 1", "process c 0 0",
                                           "pairFinished c 1", "process d 0 0", "pairFinished d 1", "afterFinish",
                                           "finished"}));
    // One value after each item, then the final value once more at the end of the job.
    QCOMPARE(view.values, (QList<qulonglong>{1, 2, 3, 4, 4}));
}

void TestFOpsJob::cancelWhileRunSuspended()
{
    // "b" of the run had started when the job was suspended after "a":
    // cancelled, it is cut short and its end comes as an item's end does;
    // "c", which had not started, never runs.
    QStringList log;
    QAtomicInt started;
    QSemaphore gate;
    ScriptedJob job(m_src, &log);
    ScriptedView view(&job, &log);
    QSignalSpy finished(&job, &FOpsJob::finished);
    QSignalSpy cancelled(&job, &FOpsJob::cancelled);
    suspendRunAfterA(job, gate, started, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    if (QTest::currentTestFailed())
        return;
    // "b" is still at the gate and gets no permit. It does not ignore the stop request, so the
    // cancel alone has to end its wait.
    job.cancel();
    QCOMPARE(cancelled.count(), 1);
    QTRY_VERIFY(log.contains(QLatin1String("fatal2 cut")));
    // Cancel keeps what it left and ends.
    job.cancel();
    // Checked without waiting: with no worker left, the second cancel() answers the open question
    // and finishes the job inside the call. `cancelled` is not emitted again.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(cancelled.count(), 1);
    QCOMPARE(started.loadAcquire(), 2);
    QCOMPARE(afterTotal(log), (QStringList{"process a 0 0", "pairFinished a 1", "suspended", "process b 0 0",
                                           "fatal2 cut", "pairFinished b 0", "afterFinish", "finished"}));
}

void TestFOpsJob::suspendDuringAnalysis()
{
    QStringList log;
    ScriptedJob job(m_src, &log);
    ScriptedView view(&job, &log);
    QSignalSpy started(&job, &FOpsJob::started);
    QSignalSpy finished(&job, &FOpsJob::finished);
    job.startWith(files({QStringLiteral("a")}), entry(m_dst));
    // Comes before control returns to the event loop, so the result of the analysis cannot have
    // been handled yet.
    job.suspend();
    QTRY_COMPARE(started.count(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(job.state(), int(FOpsJob::StateSuspended));
    // Empty only if the total is there and nothing follows it: the analysis is complete, but the
    // first item is held back.
    QVERIFY(afterTotal(log).isEmpty());
    job.release();
    QTRY_COMPARE(finished.count(), 1);
    // Suspension does not stop the analysis: its progress and total are logged after "suspended",
    // and the item starts only after "released".
    QCOMPARE(log, (QStringList{"progress Preparing 0", "suspended", "progress  1", "total 1", "released",
                               "process a 0 0", "pairFinished a 1", "afterFinish", "finished"}));
}

void TestFOpsJob::cancelDuringAnalysis()
{
    QStringList log;
    ScriptedJob job(m_src, &log);
    ScriptedView view(&job, &log);
    QSignalSpy cancelled(&job, &FOpsJob::cancelled);
    QSignalSpy finished(&job, &FOpsJob::finished);
    job.startWith(files({QStringLiteral("a"), QStringLiteral("b")}), entry(m_dst));
    job.cancel();
    QCOMPARE(cancelled.count(), 1);
    // cancel() does not finish the job here. The end comes through the event loop, so the state
    // stays Cancelled until then.
    QCOMPARE(job.state(), int(FOpsJob::StateCancelled));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(job.state(), int(FOpsJob::StateFinished));
    // The whole log is searched, since a cancelled analysis need not have logged a total for
    // afterTotal() to cut at.
    QVERIFY(!log.join(QLatin1Char('\n')).contains(QLatin1String("process")));
    QCOMPARE(log.last(), QStringLiteral("finished"));
}

void TestFOpsJob::cancelWithWorker()
{
    QFETCH(bool, batched);
    QStringList log;
    ScriptedJob job(m_src, &log);
    job.batched = batched;
    ScriptedView view(&job, &log);
    QSemaphore gate;
    // The gate never gets a permit, so "a" can end only by obeying the stop that cancel() sends.
    job.gate = &gate;
    job.script[QStringLiteral("a")] = {step(0, 0, true)};
    view.answers.append({1});
    QSignalSpy cancelled(&job, &FOpsJob::cancelled);
    QSignalSpy finished(&job, &FOpsJob::finished);
    job.startWith(files({QStringLiteral("a"), QStringLiteral("b")}), entry(m_dst));
    QTRY_VERIFY(log.contains(QLatin1String("process a 0 0")));
    job.cancel();
    QCOMPARE(job.state(), int(FOpsJob::StateCancelled));
    // The worker was cut short: the incomplete file is asked about; Yes
    // cancels again and ends the job.
    QTRY_COMPARE(finished.count(), 1);
    // Yes to the incomplete file cancels the job a second time, which must not emit the signal
    // again.
    QCOMPARE(cancelled.count(), 1);
    // "process a 32 0" is the extra run in which the item deals with what the worker left; "b"
    // never starts.
    QCOMPARE(afterTotal(log), (QStringList{"process a 0 0", "fatal2 cut", "reply 1", "process a 32 0",
                                           "pairFinished a 0", "afterFinish", "finished"}));
}

void TestFOpsJob::cancelWithHangingWorker()
{
    QFETCH(bool, batched);
    QStringList log;
    ScriptedJob job(m_src, &log);
    job.batched = batched;
    ScriptedView view(&job, &log);
    QSemaphore gate;
    hangAt(job, gate, QStringLiteral("a"));
    QSignalSpy finished(&job, &FOpsJob::finished);
    job.startWith(files({QStringLiteral("a")}), entry(m_dst));
    QTRY_VERIFY(log.contains(QLatin1String("process a 0 0")));
    // cancel() returns at once and the event loop goes on while the item
    // hangs.
    job.cancel();
    // The timer fires only if the event loop runs, which shows that cancel() did not block on the
    // hanging worker.
    QTimer timer;
    timer.setSingleShot(true);
    QSignalSpy fired(&timer, &QTimer::timeout);
    timer.start(20);
    QTRY_COMPARE(fired.count(), 1);
    // The job may not finish while its worker is still running, so it stays Cancelled until the
    // gate opens.
    QCOMPARE(finished.count(), 0);
    QCOMPARE(job.state(), int(FOpsJob::StateCancelled));
    gate.release();
    QTRY_VERIFY(log.contains(QLatin1String("fatal2 cut")));
    // Cancel keeps what the worker left and ends.
    job.cancel();
    // Cancelling at the question ends the job within the call and without the extra run: no
    // "process a 32 0" appears, in contrast to answering Yes.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(afterTotal(log), (QStringList{"process a 0 0", "fatal2 cut", "pairFinished a 0", "afterFinish",
                                           "finished"}));
}

void TestFOpsJob::cancelWithQuestion()
{
    QFETCH(bool, batched);
    QStringList log;
    ScriptedJob job(m_src, &log);
    job.batched = batched;
    ScriptedView view(&job, &log);
    // The view has no answers for this question, so it stays open until the cancel.
    job.script[QStringLiteral("a")] = {step(4, 3)};
    QSignalSpy cancelled(&job, &FOpsJob::cancelled);
    QSignalSpy finished(&job, &FOpsJob::finished);
    job.startWith(files({QStringLiteral("a"), QStringLiteral("b")}), entry(m_dst));
    QTRY_VERIFY(log.contains(QLatin1String("question M")));
    job.cancel();
    // Nothing is running while a question is open, so cancel() closes the pair with 0 and finishes
    // the job before it returns; no waiting is needed.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(cancelled.count(), 1);
    QCOMPARE(job.state(), int(FOpsJob::StateFinished));
    QCOMPARE(afterTotal(log), (QStringList{"process a 0 0", "question M", "pairFinished a 0", "afterFinish",
                                           "finished"}));
    // A late answer changes nothing.
    job.reply(1);
    QCOMPARE(log.last(), QStringLiteral("finished"));
}

void TestFOpsJob::cancelTwice()
{
    QFETCH(bool, batched);
    QStringList log;
    ScriptedJob job(m_src, &log);
    job.batched = batched;
    ScriptedView view(&job, &log);
    QSemaphore gate;
    hangAt(job, gate, QStringLiteral("a"));
    QSignalSpy cancelled(&job, &FOpsJob::cancelled);
    QSignalSpy finished(&job, &FOpsJob::finished);
    job.startWith(files({QStringLiteral("a"), QStringLiteral("b")}), entry(m_dst));
    QTRY_VERIFY(log.contains(QLatin1String("process a 0 0")));
    job.cancel();
    // The second call finds the worker still hanging. It must not be taken as the answer to a
    // question that has not been asked yet.
    job.cancel();
    QCOMPARE(finished.count(), 0);
    gate.release();
    QTRY_VERIFY(log.contains(QLatin1String("fatal2 cut")));
    // The first of these answers the question and ends the job; the second reaches a finished job
    // and must emit nothing.
    job.cancel();
    job.cancel();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(cancelled.count(), 1);
}

// A cancel that comes while the end of the current pair is on its way:
// that pair closes as it ended, no later one starts, the job ends once.
void TestFOpsJob::cancelWhileEndOnItsWay()
{
    QStringList log;
    ScriptedJob job(m_src, &log);
    ScriptedView view(&job, &log);
    QSignalSpy cancelled(&job, &FOpsJob::cancelled);
    QSignalSpy finished(&job, &FOpsJob::finished);
    bool once = false;
    // The direct connection runs the lambda inside the emission, which puts both cancels between
    // the end of "a" and the job's handling of it.
    connect(
        &job, &FOpsJob::requestIterationFinish, &job,
        [&] {
            // Cancelling can make the signal come again; the guard keeps the test to one pair of
            // cancels.
            if (once)
                return;
            once = true;
            job.cancel();
            job.cancel();
        },
        Qt::DirectConnection);
    job.startWith(files({QStringLiteral("a"), QStringLiteral("b")}), entry(m_dst));
    QTRY_COMPARE(finished.count(), 1);
    // Whatever was still posted to the job changes nothing.
    QCoreApplication::sendPostedEvents(&job);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(cancelled.count(), 1);
    // The success of "a" is kept: it closes with 1, no incomplete file is asked about, and "b" is
    // missing from the log.
    QCOMPARE(afterTotal(log), (QStringList{"process a 0 0", "pairFinished a 1", "afterFinish", "finished"}));
}

void TestFOpsJob::destroyedWithHangingWorker()
{
    QFETCH(bool, batched);
    // The service never does this; the job still goes at once, and its
    // worker when it ends by itself.
    QStringList log;
    // Counters and gate live outside the inner block, because the worker goes on using them after
    // the job is gone.
    QAtomicInt destroyed;
    QAtomicInt started;
    QSemaphore gate;
    {
        ScriptedJob job(m_src, &log);
        job.batched = batched;
        job.workersDestroyed = &destroyed;
        job.workersStarted = &started;
        hangAt(job, gate, QStringLiteral("a"));
        job.startWith(files({QStringLiteral("a")}), entry(m_dst));
        QTRY_VERIFY(log.contains(QLatin1String("process a 0 0")));
        // Hanging, not still waiting for the item thread to take it.
        QTRY_COMPARE(started.loadAcquire(), 1);
    }
    // The job's destructor has returned while the worker still hangs, so it did not wait for it,
    // and the worker still exists.
    QCOMPARE(destroyed.loadAcquire(), 0);
    gate.release();
    // With the gate open the worker runs to its end and is then destroyed without any help from
    // the job.
    QTRY_COMPARE(destroyed.loadAcquire(), 1);
    // The end of the orphaned worker reaches nobody: neither the pair nor the job is logged as
    // finished.
    QCOMPARE(log.last(), QStringLiteral("process a 0 0"));
}

// An empty list still goes through analysis and end. The single progress value is the final one,
// and a total of 0 has to give 0 percent instead of a division by zero.
void TestFOpsJob::noPairs()
{
    QStringList log;
    ScriptedJob job(m_src, &log);
    ScriptedView view(&job, &log);
    QSignalSpy finished(&job, &FOpsJob::finished);
    job.startWith(EntryList(), entry(m_dst));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(afterTotal(log), (QStringList{"afterFinish", "finished"}));
    QCOMPARE(view.values, QList<qulonglong>{0});
    QCOMPARE(job.progressPercent(), 0);
}

void TestFOpsJob::analyzerError()
{
    // A folder cannot go into a file.
    QStringList log;
    ScriptedJob job(m_src, &log);
    ScriptedView view(&job, &log);
    QVERIFY(QDir().mkpath(m_src + QStringLiteral("/folder")));
    QSignalSpy finished(&job, &FOpsJob::finished);
    // The destination is the regular file "a" from init(), so the error comes from the analysis
    // before any item runs.
    job.startWith(files({QStringLiteral("folder")}), entry(m_src + QStringLiteral("/a")));
    QTRY_COMPARE(finished.count(), 1);
    const QStringList seen = afterTotal(log);
    // Just the message and the end: after a failed analysis there is no "afterFinish".
    QCOMPARE(seen.size(), 2);
    QVERIFY(seen[0].startsWith(QLatin1String("fatal ")));
    // "fatal " alone has 6 characters, so a longer entry proves that the message is not empty.
    QVERIFY(seen[0].size() > 6);
    QCOMPARE(seen[1], QStringLiteral("finished"));
}

void TestFOpsJob::skippedFolder()
{
    // The names share a beginning on purpose. Skipping "f" must drop "f/x" but not "f b/x", so
    // comparing paths by a bare prefix would fail here.
    for (const char* folder : {"f", "f b"}) {
        QVERIFY(QDir().mkpath(m_src + QLatin1Char('/') + QLatin1String(folder)));
        QVERIFY(writeFile(m_src + QLatin1Char('/') + QLatin1String(folder) + QStringLiteral("/x"), 1));
    }
    QStringList log;
    ScriptedJob job(m_src, &log);
    ScriptedView view(&job, &log);
    job.skipFolders << QStringLiteral("f");
    QSignalSpy finished(&job, &FOpsJob::finished);
    job.startWith(files({QStringLiteral("f"), QStringLiteral("f b")}), entry(m_dst));
    QTRY_COMPARE(finished.count(), 1);
    // Only the set of processed items matters, so the entries are sorted and the order within the
    // log is left open.
    QStringList processed = afterTotal(log).filter(QStringLiteral("process "));
    processed.sort();
    QCOMPARE(processed, (QStringList{"process f 0 0", "process f b 0 0", "process f b/x 0 0"}));
}

void TestFOpsJob::progressClamped()
{
    // The file grew after the analysis.
    QStringList log;
    ScriptedJob job(m_src, &log);
    ScriptedView view(&job, &log);
    // The file has 1 byte and the worker counts 5, which would be 500 percent. The size stays at
    // the true 5, and only the percentage is limited to 100.
    ScriptStep grown = step(0, 0, true);
    grown.bytes = 5;
    job.script[QStringLiteral("a")] = {grown};
    QSignalSpy finished(&job, &FOpsJob::finished);
    job.startWith(files({QStringLiteral("a")}), entry(m_dst));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(job.processedSize(), qulonglong(5));
    QCOMPARE(job.progressPercent(), 100);
}

void TestFOpsJob::finishJob_data()
{
    // Layouts below the fixture's folder "m"; "marked" are marked for
    // removal, "swap" is made a link to "full" after marking.
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("marked");
    QTest::addColumn<QString>("swap");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QStringList>("removedLabels");

    // The marks are given out of order. The expected order is that of the paths sorted downwards,
    // so a folder follows everything below it; "a/b" precedes "a b" because '/' sorts after the
    // space.
    QTest::newRow("deepest first") << QStringList{"a/b/c", "a b"} << QStringList()
                                   << QStringList{"a", "a/b/c", "a b", "a/b"} << QString() << false
                                   << QStringList() << QStringList{"a/b/c", "a/b", "a b", "a"};
    // A link is not a folder to remove, even when it leads to one: the label is shown, but link,
    // target and content stay.
    QTest::newRow("marked link to a full folder")
        << QStringList{"full"} << QStringList{"full/x"} << QStringList{"link"} << QString() << false
        << QStringList{"full", "full/x", "link"} << QStringList{"link"};
    // The path was a real folder when it was marked. What counts is what stands there at removal,
    // so the link and the folder behind it survive.
    QTest::newRow("marked folder swapped for a link")
        << QStringList{"full", "swapped"} << QStringList{"full/x"} << QStringList{"swapped"}
        << QStringLiteral("swapped") << false << QStringList{"full", "full/x", "swapped"}
        << QStringList{"swapped"};
    // "kept/inner" is removed, "kept" still holds "x" and stays without a message.
    QTest::newRow("folder keeping an item, moving")
        << QStringList{"kept/inner"} << QStringList{"kept/x"} << QStringList{"kept", "kept/inner"} << QString()
        << false << QStringList{"kept", "kept/x"} << QStringList{"kept/inner", "kept"};
    // Same layout and same result on disk as when moving, but here the folder that could not be
    // removed is reported and the job waits for an answer.
    QTest::newRow("folder keeping an item, deleting")
        << QStringList{"kept/inner"} << QStringList{"kept/x"} << QStringList{"kept", "kept/inner"} << QString()
        << true << QStringList{"kept", "kept/x"} << QStringList{"kept/inner", "kept"};
}

void TestFOpsJob::finishJob()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    QFETCH(QStringList, marked);
    QFETCH(QString, swap);
    QFETCH(bool, reported);
    QFETCH(QStringList, remaining);
    QFETCH(QStringList, removedLabels);

    const QString root = m_dir.path() + QStringLiteral("/m");
    // init() does not touch "m", so each row clears it by itself. Folders are then made before
    // files, since writeFile() needs the parent to exist.
    QDir(root).removeRecursively();
    QVERIFY(QDir().mkpath(root));
    for (const QString& folder : folders)
        QVERIFY(QDir().mkpath(root + QLatin1Char('/') + folder));
    for (const QString& file : files)
        QVERIFY(writeFile(root + QLatin1Char('/') + file, 1));
    if (marked.contains(QLatin1String("link")))
        QVERIFY(makeLink(root + QStringLiteral("/full"), root + QStringLiteral("/link")));

    QStringList log;
    ScriptedJob job(root, &log);
    ScriptedView view(&job, &log);
    job.setKeptFoldersReported(reported);
    // Marking comes before the swap below, so the job first gets to know the path as a folder.
    for (const QString& name : marked)
        job.markForRemoval(entry(root + QLatin1Char('/') + name));
    if (!swap.isEmpty()) {
        QVERIFY(QDir(root + QLatin1Char('/') + swap).removeRecursively());
        QVERIFY(makeLink(root + QStringLiteral("/full"), root + QLatin1Char('/') + swap));
    }
    QSignalSpy finished(&job, &FOpsJob::finished);
    // Without items the job goes straight to the removal of the marked folders. It gets there
    // within this call, which is why the checks below do not wait.
    job.startEmpty();

    const bool error = reported;
    // Exactly one message for "kept" is expected and none for "kept/inner". Until Skip is given
    // the job has not ended, and "afterFinish" is missing.
    if (error) {
        QCOMPARE(finished.count(), 0);
        QCOMPARE(log.filter(QStringLiteral("error ")),
                 QStringList{QStringLiteral("error Can't remove: '%1/kept'").arg(root)});
        QVERIFY(!log.contains(QLatin1String("afterFinish")));
        job.reply(IterationResult::ReplySkip);
    }
    QCOMPARE(finished.count(), 1);
    QCOMPARE(job.state(), int(FOpsJob::StateFinished));

    QStringList labels;
    // Cuts the text before the path, the root with its slash and the last 3 characters, so that
    // the name below the root remains, for example "a/b".
    for (const QString& label : qAsConst(view.labels))
        labels << label.mid(QStringLiteral("Remove dir: ").size() + root.size() + 1).chopped(3);
    QCOMPARE(labels, removedLabels);

    QStringList left;
    // Hidden and System make the listing complete, including links whose target is missing. Links
    // are not followed, so "link" is listed but not "link/x".
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        left << path.mid(root.size() + 1);
    }
    left.sort();
    // The iterator's order is not defined, so both sides are sorted before they are compared.
    remaining.sort();
    QCOMPARE(left, remaining);
}

void TestFOpsJob::finishJobRefused()
{
    // rmdir in a folder the user may not change.
    QString folder;
    // The second process gets the prepared folder through the environment; the first one has made
    // it and set the modes.
    if (isUnprivilegedRun()) {
        folder = qEnvironmentVariable("MARLIN_TEST_REFUSED");
    } else {
        const QString parent = m_dir.path() + QStringLiteral("/locked");
        folder = parent + QStringLiteral("/f");
        QVERIFY(QDir().mkpath(folder));
        // QTemporaryDir makes its folder accessible to the owner only. Another user has to be able
        // to pass through it to reach the folder under test.
        QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0);
        // Removing an entry needs write permission on its parent, so 0555 on "locked" makes rmdir
        // of "f" fail although "f" is empty.
        QVERIFY(::chmod(QFile::encodeName(parent).constData(), 0555) == 0);
        if (mustDropPrivileges()) {
            // Where the current user would not be refused, the same test runs again as another
            // user, and its exit code 0 stands for the checks further down.
            QCOMPARE(runUnprivileged(QStringLiteral("finishJobRefused"),
                                     {QStringLiteral("MARLIN_TEST_REFUSED=") + folder}),
                     0);
            QVERIFY(QFileInfo::exists(folder));
            // Makes the parent writable again, so that the temporary folder can be cleaned up.
            QVERIFY(::chmod(QFile::encodeName(parent).constData(), 0755) == 0);
            return;
        }
    }
    QStringList log;
    ScriptedJob job(folder, &log);
    ScriptedView view(&job, &log);
    job.markForRemoval(entry(folder));
    QSignalSpy finished(&job, &FOpsJob::finished);
    job.startEmpty();
    // The refusal shows up as one error with the full path, already during startEmpty(), and the
    // job stays open.
    QCOMPARE(log.filter(QStringLiteral("error ")), QStringList{QStringLiteral("error Can't remove: '%1'").arg(folder)});
    QCOMPARE(finished.count(), 0);
    QVERIFY(QFileInfo::exists(folder));
    // Only the answer ends the job.
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 0);
    job.reply(IterationResult::ReplySkip);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(log.last(), QStringLiteral("finished"));
    // The parent is reached through "/..", which works because the folder still exists. The re-run
    // leaves the mode alone; the first process restores it.
    if (!isUnprivilegedRun())
        QVERIFY(::chmod(QFile::encodeName(folder + QStringLiteral("/..")).constData(), 0755) == 0);
}

// No widgets are used, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestFOpsJob)
// A worker started on a thread of its own, as the copy tests run them:
// held at its suspension, it has not ended; released, it ends with its
// bytes counted and its result left.
void TestFOpsJob::workerOnItsOwnThread()
{
    QAtomicInt destroyed;
    QAtomicInt started;
    {
        ScriptStep step;
        step.caseId = IterationResult::CaseError;
        step.caseType = IterationResult::CaseTypeError;
        step.message = QStringLiteral("refused");
        step.bytes = 7;
        // No gate is passed, so the suspension is the only thing that can hold this worker.
        ScriptedThread worker(step, nullptr, 0, 0, &destroyed, &started);
        // Waiting for a worker that was never started succeeds at once, so only the failed wait
        // after start() shows that it is running.
        QVERIFY(worker.wait(0));
        // Suspended before the start, so the worker cannot run past its suspension point before
        // the test looks at it.
        worker.suspend();
        worker.start();
        QVERIFY(QTest::qWaitFor([&] { return started.loadAcquire() == 1; }, 30000));
        // Started but not ended within 50 ms, and with no bytes counted: the worker is held before
        // it does its work.
        QVERIFY(!worker.wait(50));
        QCOMPARE(worker.processedTotal(), 0ULL);
        worker.release();
        QVERIFY(worker.wait(30000));
        // The 7 bytes are counted even though the step ends in an error; the bytes and the result
        // are independent of each other.
        QCOMPARE(worker.processedTotal(), 7ULL);
        QVERIFY(worker.result());
        QCOMPARE(worker.result()->message, QStringLiteral("refused"));
    }
    // The counter is read after the block, when the worker has gone out of scope, and shows that
    // it was destroyed exactly once.
    QCOMPARE(destroyed.loadAcquire(), 1);
}

#include "tst_fopsjob.moc"

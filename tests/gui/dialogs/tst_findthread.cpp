// The find worker alone on an event loop over a real folder tree, with the
// real VFS service on the test's bus mounting an archive with archivemount
// in the test's own mount namespace: what is matched, how the matches are
// batched and delivered, and that stopping always returns, whatever the
// walk is waiting for.

#include "clients/archivemountsmanagerproxy.h"
#include "entry.h"
#include "models/entryenumerator.h"
#include "models/entrymatchvalidator.h"
#include "dialogs/findthread.h"
#include "dialogs/findthread_p.h"
#include "vfs.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegExp>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace Marlin;

namespace {

// Upper limit in milliseconds for each wait. The QTRY macros return as soon as their condition
// holds, so only a failing run takes this long.
const int timeoutMs = 30000;

// A validator whose answer, stalls and life the test controls.
class ScriptedValidator : public EntryMatchValidator
{
public:
    // The answer gets the validator itself, so a script can look at calls or isTerminated(). The
    // optional counter is not owned and must outlive the validator, since the destructor writes to
    // it.
    explicit ScriptedValidator(std::function<bool(ScriptedValidator*, const Entry&)> answer,
                               QAtomicInt* destroyed = nullptr)
        : m_answer(std::move(answer))
        , m_destroyed(destroyed)
    {
    }
    ~ScriptedValidator() override
    {
        // Null when the test does not follow the validator's life.
        if (m_destroyed)
            m_destroyed->fetchAndAddOrdered(1);
    }
    bool matchEntry(const Entry& entry) override
    {
        // Counted before the answer runs, so a test can see that a call has begun while its answer
        // is still blocked. The waits for a second or fourth call depend on this order.
        calls.fetchAndAddOrdered(1);
        return m_answer(this, entry);
    }

    // Atomic because the worker's thread counts while the test's thread polls the value.
    QAtomicInt calls = 0;

private:
    std::function<bool(ScriptedValidator*, const Entry&)> m_answer;
    QAtomicInt* m_destroyed;
};

// Holds until terminated.
bool untilTerminated(ScriptedValidator* self, const Entry&)
{
    // Polls the flag instead of sleeping, so it lets go soon after the stop request. The answer is
    // then false, so the entry held at that moment does not count as a match.
    while (!self->isTerminated())
        QThread::yieldCurrentThread();
    return false;
}

// What the worker delivers, received on this thread as the dialog gets it.
class Receiver : public QObject
{
public:
    // Connect before launch(), or early signals are lost. The connections are queued with this
    // object as context, so the lambdas run on the test's thread and only when it handles events.
    // The lists therefore need no lock, and a test decides when deliveries become visible.
    explicit Receiver(FindThread* worker)
    {
        connect(worker, &FindThread::matchedEntries, this,
                [this](const EntryList& batch) { batches.append(batch); }, Qt::QueuedConnection);
        connect(worker, &FindThread::enumeratedEntry, this,
                [this](const Entry& entry) { enumerated.append(entry); }, Qt::QueuedConnection);
        // A counter and not a flag, so a test that launches the same worker twice can wait for the
        // second end by its number.
        connect(worker, &QThread::finished, this, [this] { ++finished; }, Qt::QueuedConnection);
    }
    EntryList all() const
    {
        // Joins the batches in order of arrival, so comparing the result with the walk also checks
        // the order across batch borders.
        EntryList entries;
        for (const EntryList& batch : batches)
            entries += batch;
        return entries;
    }

    QList<EntryList> batches;
    EntryList enumerated;
    int finished = 0;
};

} // namespace

class TestFindThread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void matches_data();
    void matches();
    void batchesWaitForFlushes();
    void deliveredWithoutTick();
    void stopWhileBatchFull();
    void stopWhileSuspended();
    void stopWhileValidatorBlocks();
    void newSearchStartsAfresh();
    void stopAndLaunchCycles_data();
    void stopAndLaunchCycles();

private:
    // Usable only after initTestCase() has set m_start.
    QString path(const QString& relative) const { return m_start + QLatin1Char('/') + relative; }
    Entry start() const { return VFS::ptr()->entry(m_start); }
    QStringList relative(const EntryList& entries) const;

    QTemporaryDir m_dir;
    QString m_start;
    // Stays false when archivemount is missing, which makes matches() skip the row that searches
    // archives.
    bool m_archiveMounted = false;
};

void TestFindThread::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // relative() compares path prefixes as text, so symbolic links in the temporary folder's path
    // are resolved here once.
    m_start = QDir(m_dir.path()).canonicalPath() + QStringLiteral("/start");
    for (const char* folder : {"sub/deep", ".hdir", "many"})
        QVERIFY(QDir().mkpath(path(QLatin1String(folder))));
    // The later counts rest on this set: five *.txt files besides .hidden.txt, and a single *.dat
    // file.
    for (const char* file : {"Report.txt", "b.txt", "c.dat", "sub/d.txt", "sub/deep/e.txt",
                             ".hidden.txt", ".hdir/f.txt"}) {
        QFile f(path(QLatin1String(file)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Names beyond ASCII, one of them with the Kelvin sign, which folds to
    // an ASCII "k".
    QVERIFY(QDir().mkpath(path(QStringLiteral("uni"))));
    for (const QString& file : {QStringLiteral("uni/Ab-\u212A.utf"),
                                QStringLiteral("uni/\u00DCn\u00EF.utf"),
                                QStringLiteral("uni/Plain.UTF")}) {
        QFile f(path(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // m00.log to m22.log. 23 is 4 * 5 + 3, so a batch limit of five gives four full batches and a
    // last one of three.
    for (int i = 0; i < 23; ++i) {
        QFile f(path(QStringLiteral("many/m%1.log").arg(i, 2, 10, QLatin1Char('0'))));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // An archive holding one file, mounted by the service.
    const QString content = m_dir.path() + QStringLiteral("/content");
    // The folder lies beside the start folder, not below it, so the search can reach inside.txt
    // only through the archive.
    QVERIFY(QDir().mkpath(content));
    QFile inside(content + QStringLiteral("/inside.txt"));
    QVERIFY(inside.open(QIODevice::WriteOnly));
    inside.close();
    QProcess tar;
    // With -C the member is stored as plain inside.txt without its folder, as the expected path
    // arc.tar/inside.txt needs.
    tar.start(QStringLiteral("tar"), {QStringLiteral("-cf"), path(QStringLiteral("arc.tar")),
                                      QStringLiteral("-C"), content, QStringLiteral("inside.txt")});
    QVERIFY(tar.waitForFinished(timeoutMs) && tar.exitCode() == 0);

    QVERIFY(VFS::ptr());
    QCoreApplication::processEvents();
    const Entry archive = VFS::ptr()->entry(path(QStringLiteral("arc.tar")));
    QVERIFY(archive.isArchiveMountPoint());
    // Without archivemount only the archive row is skipped.
    if (!QStandardPaths::findExecutable(QStringLiteral("archivemount")).isEmpty()) {
        // An empty result counts as a failed mount. With archivemount installed that fails the
        // whole test instead of quietly skipping the archive row.
        m_archiveMounted = !VFS::ptr()->archiveMountsManager()->mount(archive.localPath()).isEmpty();
        QVERIFY(m_archiveMounted);
    }
}

QStringList TestFindThread::relative(const EntryList& entries) const
{
    QStringList paths;
    for (const Entry& entry : entries) {
        // Cuts the start folder and its slash: <start>/sub/d.txt becomes sub/d.txt. A path outside
        // the start folder is kept whole, so a stray match shows up in full in the comparison.
        QString p = entry.path();
        // Inside the archive the path goes on from the archive's own.
        paths << (p.startsWith(m_start + QLatin1Char('/')) ? p.mid(m_start.size() + 1) : p);
    }
    return paths;
}

void TestFindThread::matches_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("subdirs");
    QTest::addColumn<bool>("archives");
    QTest::addColumn<bool>("hidden");
    // Names the validator refuses when it contains any; none: no validator.
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QStringList>("expected");

    const QString none;
    QTest::newRow("no match") << "*.none" << false << true << false << false << none
                              << QStringList{};
    // Hidden entries are off, so .hidden.txt is missing, yet .hdir/f.txt is expected: the option
    // keeps back hidden names, not the files below a hidden folder.
    QTest::newRow("names decide")
        << "*.txt" << false << true << false << false << none
        << QStringList{"Report.txt", "b.txt", "sub/d.txt", "sub/deep/e.txt", ".hdir/f.txt"};
    QTest::newRow("case insensitive")
        << "*report*" << false << true << false << false << none << QStringList{"Report.txt"};
    QTest::newRow("case sensitive")
        << "*report*" << true << true << false << false << none << QStringList{};
    QTest::newRow("whole name") << "report.TXT" << false << true << false << false << none
                                << QStringList{"Report.txt"};
    QTest::newRow("leading part") << "rep*" << false << true << false << false << none
                                  << QStringList{"Report.txt"};
    QTest::newRow("one character")
        << "?.txt" << false << true << false << false << none
        << QStringList{"b.txt", "sub/d.txt", "sub/deep/e.txt", ".hdir/f.txt"};
    // The file's name holds U+212A where the pattern has a plain k. They match only if case
    // folding goes beyond ASCII.
    QTest::newRow("folded beyond ASCII")
        << "*-k.utf" << false << true << false << false << none
        << QStringList{QStringLiteral("uni/Ab-\u212A.utf")};
    // Pattern and name differ in case in every letter given, two of them outside ASCII, so both
    // sides have to be folded.
    QTest::newRow("literal beyond ASCII")
        << QStringLiteral("\u00FCN\u00CF*") << false << true << false << false << none
        << QStringList{QStringLiteral("uni/\u00DCn\u00EF.utf")};
    QTest::newRow("ending, any case")
        << "*.utf" << false << true << false << false << none
        << QStringList{QStringLiteral("uni/Ab-\u212A.utf"), QStringLiteral("uni/\u00DCn\u00EF.utf"),
                       QStringLiteral("uni/Plain.UTF")};
    QTest::newRow("ending, this case")
        << "*.UTF" << true << true << false << false << none << QStringList{"uni/Plain.UTF"};
    // An empty pattern must still pass isPatternValid(), but it finds nothing.
    QTest::newRow("empty") << "" << false << true << false << false << none << QStringList{};
    // Only b.txt has a b in its file name. The files below sub stay, because the validator looks
    // at fileName() and not at the path.
    QTest::newRow("refusing validator")
        << "*.txt" << false << true << false << false << QStringLiteral("b")
        << QStringList{"Report.txt", "sub/d.txt", "sub/deep/e.txt", ".hdir/f.txt"};
    QTest::newRow("without sub-folders")
        << "*.txt" << false << false << false << false << none << QStringList{"Report.txt", "b.txt"};
    QTest::newRow("hidden")
        << "*.txt" << false << true << false << true << none
        << QStringList{"Report.txt", "b.txt", "sub/d.txt", "sub/deep/e.txt", ".hidden.txt",
                       ".hdir/f.txt"};
    QTest::newRow("archives")
        << "*.txt" << false << true << true << false << none
        << QStringList{"Report.txt", "b.txt", "sub/d.txt", "sub/deep/e.txt", ".hdir/f.txt",
                       "arc.tar/inside.txt"};
    // The folder sub/deep is a match in its own right and is still entered for e.txt. No name
    // contains a q, so the validator runs but refuses nothing.
    QTest::newRow("folders match too")
        << "*e*" << false << true << false << false << QStringLiteral("q")
        << QStringList{"Report.txt", "sub/deep", "sub/deep/e.txt"};
}

void TestFindThread::matches()
{
    QFETCH(QString, pattern);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, subdirs);
    QFETCH(bool, archives);
    QFETCH(bool, hidden);
    QFETCH(QString, refused);
    QFETCH(QStringList, expected);
    if (archives && !m_archiveMounted)
        QSKIP("archivemount is not installed");

    FindThread worker;
    Receiver receiver(&worker);
    worker.setSearchOptions(pattern, caseSensitive, start(), subdirs, archives, hidden, -1);
    QVERIFY(worker.isPatternValid());
    QList<EntryMatchValidator*> validators;
    if (!refused.isEmpty()) {
        // The text is captured by value, because the answer runs on the worker's thread. The
        // worker takes over the validator and deletes it, as newSearchStartsAfresh() checks.
        validators << new ScriptedValidator([refused](ScriptedValidator*, const Entry& e) {
            return !e.fileName().contains(refused);
        });
    }
    worker.setValidators(validators);
    worker.launch();
    QTRY_COMPARE_WITH_TIMEOUT(receiver.finished, 1, timeoutMs);
    // Handles what is still posted once the end has been seen, so that no late batch is missed
    // below.
    QCoreApplication::processEvents();

    // A search without matches must send nothing at all, not even an empty batch.
    if (expected.isEmpty())
        QVERIFY(receiver.batches.isEmpty());
    const EntryList found = receiver.all();
    QStringList sorted = relative(found);
    // The order in which a folder is read depends on the file system, so the set of matches is
    // compared sorted first and the order separately below.
    sorted.sort();
    expected.sort();
    QCOMPARE(sorted, expected);
    QCOMPARE(worker.foundCount(), expected.size());
    QCOMPARE(worker.quota(), -1);

    // In the walk's own order.
    EntryEnumerator walk;
    walk.setIncludeSubdirs(subdirs);
    walk.setIncludeArchives(archives);
    walk.setIncludeHidden(hidden);
    walk.setStartEntry(start());
    EntryList order;
    // A second walk with the same options gives the reference order, up to the null entry that
    // ends it. Keeping only the found entries leaves the sequence the worker should have sent.
    // This needs a tree that does not change between the two walks.
    for (Entry e = walk.nextEntry(); !e.isNull(); e = walk.nextEntry()) {
        if (found.contains(e))
            order << e;
    }
    QCOMPARE(found, order);
    // The status sees the first entry of the walk.
    QVERIFY(!receiver.enumerated.isEmpty());
}

// With room for five, the walk stops at five pending matches until a flush
// takes them; every match comes once, in order.
void TestFindThread::batchesWaitForFlushes()
{
    FindThread worker;
    // The limit and the hold are set before launch(), so they apply from the first match on.
    FindThreadPrivate::get(&worker)->setBatchLimit(5);
    FindThreadPrivate::get(&worker)->holdDeliveries(true);
    Receiver receiver(&worker);
    worker.setSearchOptions(QStringLiteral("m*.log"), false, VFS::ptr()->entry(path("many")), true,
                            false, false, -1);
    worker.setValidators({});
    worker.launch();
    for (int tick = 1; tick <= 4; ++tick) {
        // The count moves in steps of five: 5, 10, 15, 20. It can reach the next step only after
        // the flush at the end of the previous round, which makes room again.
        QTRY_COMPARE_WITH_TIMEOUT(worker.foundCount(), 5 * tick, timeoutMs);
        QVERIFY(worker.isRunning());
        // Before its flush the current batch must not have arrived: in round 3 only the two
        // earlier ones are there.
        QCOMPARE(receiver.batches.size(), tick - 1);
        worker.flushMatchedEntries();
        QCoreApplication::processEvents();
        // After the fourth, the last three may be found and sent at the end
        // before the events are handled here.
        if (tick < 4)
            QCOMPARE(receiver.batches.size(), tick);
        else
            QVERIFY(receiver.batches.size() >= tick);
        QCOMPARE(receiver.batches.at(tick - 1).size(), 5);
    }
    QTRY_COMPARE_WITH_TIMEOUT(receiver.finished, 1, timeoutMs);
    QCoreApplication::processEvents();
    // Five batches of 5, 5, 5, 5 and 3. The last one goes out at the end of the walk without a
    // flush.
    QCOMPARE(receiver.batches.size(), 5);
    QCOMPARE(receiver.batches.last().size(), 3);
    QStringList names = relative(receiver.all());
    QStringList sorted = names;
    sorted.sort();
    QCOMPARE(sorted.size(), 23);
    // The set drops duplicates, so 23 names here together with 23 entries above mean that each
    // file came exactly once.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 23);
}

// The first match is on its way to the GUI thread at once: handling the
// events posted there delivers it while the walk is still running, held by
// a validator; no timer and no explicit flush is involved.
void TestFindThread::deliveredWithoutTick()
{
    FindThread worker;
    Receiver receiver(&worker);
    auto* validator = new ScriptedValidator([](ScriptedValidator* self, const Entry& e) {
        // The first call accepts its entry and the second holds until the stop, so exactly one
        // match exists while the walk is still running.
        return self->calls.loadAcquire() == 1 || untilTerminated(self, e);
    });
    worker.setSearchOptions(QStringLiteral("*"), false, VFS::ptr()->entry(path("many")), true,
                            false, false, -1);
    worker.setValidators({validator});
    worker.launch();
    // A second call means that the walk is done with the first entry, so its match has already
    // been passed on.
    QTRY_COMPARE_WITH_TIMEOUT(validator->calls.loadAcquire(), 2, timeoutMs);
    // The worker object belongs to the thread that created it, so calls queued to it wait here.
    // They are handled first, because they can post the signal that the next line delivers to the
    // receiver.
    QCoreApplication::sendPostedEvents(&worker, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(&receiver, QEvent::MetaCall);
    QCOMPARE(receiver.all().size(), 1);
    QVERIFY(worker.isRunning());
    // Ends the hold in the validator, which waits for the termination flag.
    worker.stopSearch();
}

void TestFindThread::stopWhileBatchFull()
{
    FindThread worker;
    FindThreadPrivate::get(&worker)->setBatchLimit(5);
    FindThreadPrivate::get(&worker)->holdDeliveries(true);
    Receiver receiver(&worker);
    worker.setSearchOptions(QStringLiteral("*"), false, VFS::ptr()->entry(path("many")), true,
                            false, false, -1);
    worker.setValidators({});
    worker.launch();
    QTRY_COMPARE_WITH_TIMEOUT(worker.foundCount(), 5, timeoutMs);
    worker.stopSearch();
    QVERIFY(worker.isFinished());
    // The thread has already ended, but its finished signal is queued and arrives only once events
    // are handled.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.finished, 1, timeoutMs);
    QCoreApplication::processEvents();
    // Stopping does not drop what was found: the five pending matches still arrive, as one batch.
    QCOMPARE(receiver.batches.size(), 1);
    QCOMPARE(receiver.batches.first().size(), 5);
    QCOMPARE(worker.foundCount(), 5);
}

// The walk is suspended before its next entry; Stop ends it there.
void TestFindThread::stopWhileSuspended()
{
    FindThread worker;
    QSemaphore gate;
    auto* validator = new ScriptedValidator([&gate](ScriptedValidator*, const Entry&) {
        // Each test uses up one permit. Three permits let three entries through, and the fourth
        // call blocks until more are released.
        gate.acquire();
        return true;
    });
    worker.setSearchOptions(QStringLiteral("*"), false, VFS::ptr()->entry(path("many")), true,
                            false, false, -1);
    worker.setValidators({validator});
    worker.launch();
    gate.release(3);
    QTRY_COMPARE_WITH_TIMEOUT(validator->calls.loadAcquire(), 4, timeoutMs);
    // Asked for while the fourth test is held at the gate, so the suspension is in place before
    // the walk can go on to a fifth entry.
    worker.suspend();
    // The fourth entry's test ends; the walk then stops at its suspension.
    gate.release(100);
    worker.stopSearch();
    // The gate had permits for all 23 files, so only the suspension and the stop can have kept a
    // fifth call from starting.
    QCOMPARE(validator->calls.loadAcquire(), 4);
    // The fourth test had begun before the stop and answered true, so its entry still counts.
    QCOMPARE(worker.foundCount(), 4);
}

void TestFindThread::stopWhileValidatorBlocks()
{
    FindThread worker;
    auto* validator = new ScriptedValidator(untilTerminated);
    worker.setSearchOptions(QStringLiteral("*"), false, start(), true, false, false, -1);
    worker.setValidators({validator});
    worker.launch();
    QTRY_VERIFY_WITH_TIMEOUT(validator->calls.loadAcquire() > 0, timeoutMs);
    worker.stopSearch();
    QVERIFY(worker.isFinished());
    QCOMPARE(worker.foundCount(), 0);
}

void TestFindThread::newSearchStartsAfresh()
{
    // Declared before the worker and so destroyed after it: validators that the worker deletes at
    // its own end can still count here.
    QAtomicInt destroyed = 0;
    FindThread worker;
    Receiver receiver(&worker);
    const auto accept = [](ScriptedValidator*, const Entry&) { return true; };
    worker.setSearchOptions(QStringLiteral("*.txt"), false, start(), true, false, false, -1);
    worker.setValidators({new ScriptedValidator(accept, &destroyed),
                          new ScriptedValidator(accept, &destroyed)});
    worker.launch();
    QTRY_COMPARE_WITH_TIMEOUT(receiver.finished, 1, timeoutMs);
    QCOMPARE(worker.foundCount(), 5);

    // The search is already over, so this also checks that stopping an idle worker returns.
    worker.stopSearch();
    // New options start from zero: the checks below see both old validators deleted, the count
    // reset and the new quota in place before any launch.
    worker.setSearchOptions(QStringLiteral("*.dat"), false, start(), true, false, false, 7);
    QCOMPARE(destroyed.loadAcquire(), 2);
    QCOMPARE(worker.foundCount(), 0);
    QCOMPARE(worker.quota(), 7);
    auto* third = new ScriptedValidator(accept, &destroyed);
    worker.setValidators({third});
    worker.launch();
    QTRY_COMPARE_WITH_TIMEOUT(receiver.finished, 2, timeoutMs);
    QCOMPARE(worker.foundCount(), 1);
    // c.dat is the only name that fits the pattern. A single call shows that the validator is
    // asked only about entries whose names match.
    QVERIFY(third->calls.loadAcquire() == 1);
}

void TestFindThread::stopAndLaunchCycles_data()
{
    QTest::addColumn<bool>("blockingValidator");
    QTest::newRow("batch waits") << false;
    QTest::newRow("validator holds") << true;
}

// Stops that come at any point of a walk: before it runs, while it waits
// for a batch or inside a validator. A lost wake-up hangs the test.
void TestFindThread::stopAndLaunchCycles()
{
    QFETCH(bool, blockingValidator);
    FindThread worker;
    // With room for one match, the walk has to wait for a flush right after the first one.
    FindThreadPrivate::get(&worker)->setBatchLimit(1);
    for (int cycle = 0; cycle < 1000; ++cycle) {
        worker.setSearchOptions(QStringLiteral("*"), false, start(), true, false, true, -1);
        if (blockingValidator)
            worker.setValidators({new ScriptedValidator(untilTerminated)});
        else
            worker.setValidators({});
        worker.launch();
        // Zero to three yields move the stop to different points of the walk. Together with the
        // event handling in every fifth cycle this gives 20 combinations, repeated 50 times.
        for (int i = 0; i < cycle % 4; ++i)
            QThread::yieldCurrentThread();
        if (cycle % 5 == 0)
            QCoreApplication::processEvents();
        worker.stopSearch();
        // stopSearch() has to wait for the thread's end, because the next cycle sets new options
        // on the same worker.
        QVERIFY(worker.isFinished());
    }
}

QTEST_GUILESS_MAIN(TestFindThread)

#include "tst_findthread.moc"

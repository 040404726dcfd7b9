/*
 * Tests how the process runtime starts, exits, prints messages and reacts to signals. Behaviour
 * that ends a process is checked from outside: a test starts the fixture program with a mode name,
 * in some cases sends it a signal, then compares its output and exit status. The other tests call
 * the runtime inside the test process itself and so depend on its global state.
 */
#include "runtime/global_p.h"
#include "runtime/process_p.h"
#include "runtime/settings_p.h"
#include "runtime/singletonereleaser_p.h"

#include <QItemSelection>
#include <QProcess>
#include <QSettings>
#include <QTranslator>
#include <QtTest>

#include <csignal>

using namespace Marlin;

namespace {

QString fixturePath()
{
    return QStringLiteral(MARLIN_FIXTURE_DIR "/processfixture");
}

// Starts the fixture in mode and waits until its event loop runs.
bool startReady(QProcess& process, const QString& mode)
{
    process.start(fixturePath(), {mode});
    if (!process.waitForStarted())
        return false;
    // The ten seconds limit each wait, not the whole start. The loop is needed because a chunk of
    // output can end before the newline.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(10000))
            return false;
    }
    // Reading the line takes it out of the buffer, so callers later see only what the fixture
    // prints after it.
    return process.readLine() == "ready\n";
}

} // namespace

// Qt Test runs the slots in declaration order within one process. exitRoutineCreatesNothing
// requires that no singleton exists yet, so code added to a slot before it must not create one.
class TestProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startUp();
    void exitRoutineCreatesNothing();
    void exitRoutineReleasesAndWrites();
    void messageLines();
    void fatalMessage();
    void haltOnSignal_data();
    void haltOnSignal();
    void haltReachesEveryService();
    void secondSignalEndsStuckHalt();
    void crashRunsNoHandler();
    void haltListRunsOnceInOrder();
};

void TestProcess::startUp()
{
    // The lookup is by name at run time and gives UnknownType for a name that was never
    // registered, so the spelling must match, namespace included.
    for (const char* type : {"QModelIndexList", "QItemSelection", "Marlin::AppInfo",
                             "Marlin::AppInfoList", "Marlin::ProcessInfo",
                             "Marlin::ProcessInfoList"})
        QVERIFY2(QMetaType::type(type) != QMetaType::UnknownType, type);
    QVERIFY(QCoreApplication::testAttribute(Qt::AA_UseHighDpiPixmaps));
    // Qt's own translator is installed even without a catalogue for the
    // locale; no catalogue of the libraries is installed here. (Frameworks
    // may add translators of their own.)
    int empty = 0;
    const QList<QTranslator*> translators = QCoreApplication::instance()->findChildren<QTranslator*>();
    for (QTranslator* translator : translators) {
        QVERIFY(!translator->filePath().contains(QLatin1String("libmarlin")));
        if (translator->isEmpty())
            ++empty;
    }
    QCOMPARE(empty, 1);
}

void TestProcess::exitRoutineCreatesNothing()
{
    // Checked before the call as well, so that an object found afterwards can only come from
    // finalizeProcess.
    QVERIFY(!existingSingletoneReleaser());
    QVERIFY(!existingSettings());
    QVERIFY(!existingGlobal());
    Core::finalizeProcess();
    QVERIFY(!existingSingletoneReleaser());
    QVERIFY(!existingSettings());
    QVERIFY(!existingGlobal());
}

void TestProcess::exitRoutineReleasesAndWrites()
{
    QProcess process;
    process.start(fixturePath(), {QStringLiteral("exit")});
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), QByteArray("released\n"));
    // Opened after the child has ended, so that its final state on disk is read. The value comes
    // back as text, hence the comparison with a string and not a bool.
    QSettings file(QStringLiteral("norvale"), QStringLiteral("marlin"));
    QCOMPARE(file.value(QStringLiteral("regularWindow/UsePinchZoom")), QVariant(QStringLiteral("false")));
}

void TestProcess::messageLines()
{
    QProcess process;
    process.start(fixturePath(), {QStringLiteral("messages")});
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // No info line, no file, line or category; a NUL ends the text.
    QCOMPARE(process.readAllStandardError(),
             QByteArray("debug: plain debug\n"
                        "warning: a warning\n"
                        "critical: critical with context\n"
                        "warning: cut here\n"));
}

void TestProcess::fatalMessage()
{
    QProcess process;
    process.start(fixturePath(), {QStringLiteral("fatal")});
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    // When a signal ends the child, QProcess on Unix gives the signal number as the exit code. The
    // signal tests below rely on this too.
    QCOMPARE(process.exitCode(), SIGABRT);
    QCOMPARE(process.readAllStandardError(), QByteArray("fatal: fatal text\n"));
}

void TestProcess::haltOnSignal_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestProcess::haltOnSignal()
{
    QFETCH(int, sig);
    QProcess process;
    QVERIFY(startReady(process, QStringLiteral("halt")));
    QCOMPARE(::kill(pid_t(process.processId()), sig), 0);
    QVERIFY(process.waitForFinished());
    // The handlers ran once each, in order, with reason 1, and the process
    // then died by the signal itself.
    QCOMPARE(process.readAllStandardOutput(), QByteArray("first 1\nsecond 1\nthird 1\n"));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), sig);
}

void TestProcess::haltReachesEveryService()
{
    // Each service registers the service halt handler once more, and each
    // registration reaches every live service.
    QProcess process;
    QVERIFY(startReady(process, QStringLiteral("services")));
    QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
    QVERIFY(process.waitForFinished());
    // Two registrations times two services give four lines, grouped by registration: A and B, then
    // A and B again.
    QCOMPARE(process.readAllStandardOutput(),
             QByteArray("serviceA 1\nserviceB 1\nserviceA 1\nserviceB 1\n"));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), int(SIGTERM));
}

void TestProcess::secondSignalEndsStuckHalt()
{
    QProcess process;
    QVERIFY(startReady(process, QStringLiteral("stuck")));
    QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
    // The second signal must wait until the handler has printed its line. Two pending signals of
    // the same number can merge into one, and then the child would stay stuck.
    while (!process.canReadLine())
        QVERIFY(process.waitForReadyRead(10000));
    QCOMPARE(process.readLine(), QByteArray("stuck 1\n"));
    QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), int(SIGTERM));
}

void TestProcess::crashRunsNoHandler()
{
    QProcess process;
    process.start(fixturePath(), {QStringLiteral("crash")});
    QVERIFY(process.waitForFinished());
    // The ready line is still here because startReady was not used. A halt handler that printed
    // would add a line after it.
    QCOMPARE(process.readAllStandardOutput(), QByteArray("ready\n"));
    QVERIFY2(process.exitStatus() == QProcess::CrashExit, process.readAllStandardError().constData());
    QCOMPARE(process.exitCode(), int(SIGSEGV));
}

namespace {
// Shared by both recorders, which add their letter and the numeric reason, such as A2 for Crashed.
QStringList calls;
void recordA(Core::HaltReason reason) { calls << QStringLiteral("A%1").arg(int(reason)); }
void recordB(Core::HaltReason reason) { calls << QStringLiteral("B%1").arg(int(reason)); }
} // namespace

void TestProcess::haltListRunsOnceInOrder()
{
    calls.clear();
    Core::addHaltHandler(&recordA);
    Core::addHaltHandler(&recordB);
    // A handler added twice is kept twice, so A runs again after B. The exact comparison below
    // also needs the list to be empty at the start, so no earlier slot may leave a handler
    // registered in this process.
    Core::addHaltHandler(&recordA);
    Core::runHaltHandlers(Core::Crashed);
    QCOMPARE(calls, QStringList({"A2", "B2", "A2"}));
    // The list was consumed.
    Core::runHaltHandlers(Core::Interrupted);
    QCOMPARE(calls.size(), 3);
}

QTEST_GUILESS_MAIN(TestProcess)
#include "tst_process.moc"

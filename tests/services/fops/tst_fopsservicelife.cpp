// The service's life in a child process that hosts it on the test's bus and
// runs jobs there, with an idle time of 300 ms: it never quits in the middle
// of a job, quits once the last row went and the idle time passed, stays
// while a client holds it, and on SIGTERM stops a copy and cleans up.

#include "copytestjob.h"
#include "fopsservicetest.h"
#include "gatedjob.h"

#include "fopsservice.h"
#include "fopswidget.h"
#include "jobslot.h"
#include "vfs.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const int lifeTime = 300;

// Started by the service, as a request's job is.
class StartedCopyJob : public CopyTestJob
{
public:
    StartedCopyJob(const EntryList& sources, const Entry& destination)
        : m_sources(sources), m_destination(destination)
    {
    }
    void start() override { begin(m_sources, m_destination); }

private:
    const EntryList m_sources;
    const Entry m_destination;
};

// The child: "--host idle", "--host job MS" (a job that ends after MS) or
// "--host copy SOURCE FOLDER" (suspended once it has copied something, so
// that the test catches it in the middle).
int runHost(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(2);
    FOpsService service;
    QTemporaryDir dir;
    QStringList log;
    const QString mode = args.value(0);
    if (mode == QLatin1String("job")) {
        writeBytes(dir.filePath(QStringLiteral("a")), 10);
        auto* job = new GatedJob(dir.path(), {QStringLiteral("a")}, &log);
        service.startJob(QStringLiteral("job"), job, new JobSlot(QIcon(), service.progressWindow()));
        QTimer::singleShot(args.value(1).toInt(), job, [job] { job->open(); });
    } else if (mode == QLatin1String("copy")) {
        auto* job = new StartedCopyJob(EntryList{VFS::ptr()->entry(args.value(1))},
                                       VFS::ptr()->entry(args.value(2)));
        // The worker waits after its first block until the job has paused
        // it, so it stops there however fast the disk is.
        job->workerMade = [job](CopyFileThread* worker) {
            auto paused = std::make_shared<bool>(false);
            QObject::connect(
                worker, &FOpsThread::processed, worker,
                [job, worker, paused](qulonglong) {
                    if (*paused)
                        return;
                    *paused = true;
                    QMetaObject::invokeMethod(
                        job,
                        [job, worker] {
                            job->suspend();
                            fprintf(stdout, "suspended %llu\n", worker->processedTotal());
                            fflush(stdout);
                        },
                        Qt::BlockingQueuedConnection);
                },
                Qt::DirectConnection);
        };
        for (auto signal : {&FOpsJob::fatal, &FOpsJob::fatal2, &FOpsJob::error, &FOpsJob::question}) {
            QObject::connect(job, signal, job,
                             [](const QString& text) { fprintf(stderr, "shown: %s\n", qPrintable(text)); });
        }
        service.startJob(QStringLiteral("copy"), job, new JobSlot(QIcon(), service.progressWindow()));
    }
    return app.exec();
}

struct Host
{
    QProcess process;
    QElapsedTimer clock;
    qint64 ended = -1;

    bool start(const QStringList& arguments)
    {
        QObject::connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &process,
                         [this] { ended = clock.elapsed(); });
        clock.start();
        process.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--host")} + arguments);
        return process.waitForStarted() && waitForFopsService(true);
    }
};

} // namespace

class TestFOpsServiceLife : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void finished(const QString& stamp) { m_finished.append({stamp, m_clock.elapsed()}); }

private Q_SLOTS:
    void initTestCase();
    void init();
    void noQuitWhileAJobRuns_data();
    void noQuitWhileAJobRuns();
    void captureKeepsTheService();
    void sigtermDuringACopy();

private:
    QElapsedTimer m_clock;
    QList<QPair<QString, qint64>> m_finished;
};

void TestFOpsServiceLife::initTestCase()
{
    writeServiceLifeTime(lifeTime);
    QVERIFY(QDBusConnection::sessionBus().connect(fopsServiceName(), QStringLiteral("/"), fopsInterface(),
                                                  QStringLiteral("operationFinished"), this,
                                                  SLOT(finished(QString))));
}

void TestFOpsServiceLife::init()
{
    m_finished.clear();
    QVERIFY(waitForFopsService(false));
}

void TestFOpsServiceLife::noQuitWhileAJobRuns_data()
{
    QTest::addColumn<int>("jobTime");
    // Ends before the window would show, but after the idle time.
    QTest::newRow("window hidden") << 450;
    QTest::newRow("window shown") << 1500;
}

void TestFOpsServiceLife::noQuitWhileAJobRuns()
{
    QFETCH(int, jobTime);
    Host host;
    m_clock.start();
    QVERIFY(host.start({QStringLiteral("job"), QString::number(jobTime)}));
    QTRY_VERIFY_WITH_TIMEOUT(host.ended >= 0, 30000);
    QCOMPARE(host.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.process.exitCode(), 0);
    // The job ended and reported before the program did, by the idle time
    // at least.
    QTRY_COMPARE(m_finished.size(), 1);
    QCOMPARE(m_finished.at(0).first, QStringLiteral("job"));
    QVERIFY2(host.ended - m_finished.at(0).second >= lifeTime - 50,
             qPrintable(QStringLiteral("finished %1, ended %2").arg(m_finished.at(0).second).arg(host.ended)));
}

void TestFOpsServiceLife::captureKeepsTheService()
{
    Host host;
    QVERIFY(host.start({QStringLiteral("idle")}));
    QVERIFY(captureFopsService(QStringLiteral("holder")));
    QTest::qWait(4 * lifeTime);
    QCOMPARE(host.ended, qint64(-1));
    QDBusConnection::disconnectFromBus(QStringLiteral("holder"));
    QTRY_VERIFY_WITH_TIMEOUT(host.ended >= 0, 30000);
    QCOMPARE(host.process.exitCode(), 0);
}

void TestFOpsServiceLife::sigtermDuringACopy()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("big"));
    const QString target = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
    QByteArray digest;
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray block(1024 * 1024, '\0');
        for (int i = 0; i < 200; ++i) {
            for (int j = 0; j < block.size(); j += 4096)
                block[j] = char(i + j / 4096);
            hash.addData(block);
            QCOMPARE(file.write(block), qint64(block.size()));
        }
        digest = hash.result();
    }
    Host host;
    QVERIFY(host.start({QStringLiteral("copy"), source, target}));
    QTRY_VERIFY_WITH_TIMEOUT(host.process.canReadLine() || host.ended >= 0, 30000);
    const QByteArray line = host.process.readLine();
    QVERIFY2(host.ended < 0, host.process.readAllStandardError().constData());
    if (!line.startsWith("suspended"))
        QSKIP(qPrintable(QStringLiteral("the copy ended in one step (a reflink): nothing to interrupt: ") + QString::fromUtf8(line)));
    QVERIFY(!line.contains(QByteArray::number(200 * 1024 * 1024)));
    // A partial file is there now.
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);

    ::kill(pid_t(host.process.processId()), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(host.ended >= 0, 30000);
    // Died by the signal, after its clean-up, not by an abort.
    QCOMPARE(host.process.exitStatus(), QProcess::CrashExit);
    const QByteArray errors = host.process.readAllStandardError();
    QVERIFY2(!errors.contains("QThread") && !errors.contains("Sanitizer") && !errors.contains("abort"),
             errors.constData());
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QFile file(source);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QVERIFY(hash.addData(&file));
    QCOMPARE(hash.result(), digest);
    QVERIFY(waitForFopsService(false));
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--host") == 0)
        return runHost(argc, argv);
    QApplication app(argc, argv);
    TestFOpsServiceLife test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fopsservicelife.moc"

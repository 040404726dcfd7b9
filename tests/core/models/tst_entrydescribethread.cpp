// The entry description: the first line at once, the dots, and the digests
// of two test plug-ins (a slow one that honours the keep-going flag, then a
// quick one) from the worker; stopping and racing it under the sanitizers.

#include "runtime/core.h"
#include "models/corepluginsmanager.h"
#include "models/corepluginsmanager_p.h"
#include "entry.h"
#include "models/entrydescribethread.h"
#include "entrylist.h"
#include "fakevfsservice.h"
#include "models/propsplugin.h"
#include "vfs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Marlin;

namespace {

// Searches the loaded plug-ins by name and cross-casts the match to QObject, so that the tests can
// reach its methods by name through the meta-object. Returns null when no name matches;
// initTestCase() checks both names once and the later calls rely on that.
QObject* plugin(const char* name)
{
    for (PropsPlugin* p : CorePluginsManager::ptr()->propsPlugins()) {
        if (p->pluginName() == QLatin1String(name))
            return dynamic_cast<QObject*>(p);
    }
    return nullptr;
}

// The direct connection runs the method in the test's own thread, so the result is there on
// return. If the call can't be made, n stays -1 and a comparison with 0 or 1 fails.
int call(const char* name, const char* method)
{
    int n = -1;
    QMetaObject::invokeMethod(plugin(name), method, Qt::DirectConnection, Q_RETURN_ARG(int, n));
    return n;
}

// The tests compare exact counts, such as "started" being 1, so a count must not carry over from
// the test before: hence the reset after the new working time.
void setWork(const char* name, int ms)
{
    QMetaObject::invokeMethod(plugin(name), "setWorkMs", Qt::DirectConnection, Q_ARG(int, ms));
    QMetaObject::invokeMethod(plugin(name), "reset", Qt::DirectConnection);
}

QString last(const QSignalSpy& spy)
{
    return spy.isEmpty() ? QString() : spy.last().at(0).toString();
}

} // namespace

class TestEntryDescribeThread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void firstLine_data();
    void firstLine();
    void dots();
    void digests();
    void newDescribeCancels();
    void stopRunningWorker();
    void stress();

private:
    EntryList entries(const QString& which) const;

    QTemporaryDir m_dir;
    MarlinTest::FakeVfsService m_service;
};

// The fake service has to run, and the expected message has to be announced, before VFS::ptr() is
// called here. ignoreMessage() also fails the test if the message does not come.
void TestEntryDescribeThread::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(CorePluginsManagerPrivate::installForFolder(QStringLiteral(TEST_DIGEST_PLUGIN_DIR)));
    QVERIFY(plugin("slow") && plugin("quick"));
    QVERIFY(m_service.start());
    QTest::ignoreMessage(QtCriticalMsg, "service kavolinux.marlin.vfs is not installed");
    VFS::ptr();
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("folder"))));
    for (const char* name : {"f.txt", "g.txt"}) {
        QFile f(m_dir.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file row of firstLine_data() is worked out from these five bytes.
        QVERIFY(f.write("12345") == 5);
    }
}

void TestEntryDescribeThread::init()
{
    setWork("slow", 50);
    setWork("quick", 0);
}

EntryList TestEntryDescribeThread::entries(const QString& which) const
{
    EntryList list;
    // Skipping empty parts turns "" into an empty list, as the "none" row needs, instead of one
    // entry for an empty name.
    for (const QString& name : which.split(QLatin1Char(','), Qt::SkipEmptyParts))
        list << VFS::ptr()->entry(m_dir.filePath(name));
    return list;
}

void TestEntryDescribeThread::firstLine_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder") << "folder" << "folder";
    QTest::newRow("file") << "f.txt" << QStringLiteral("f.txt (%1)").arg(Core::dataSizeAsString(5));
    QTest::newRow("three") << "folder,f.txt,g.txt"
                           << QCoreApplication::translate("Marlin::EntryDescribeThread",
                                                          "%n entry(s)", "", 3);
    QTest::newRow("none") << "" << "";
}

void TestEntryDescribeThread::firstLine()
{
    QFETCH(QString, which);
    QFETCH(QString, expected);
    EntryDescribeThread thread;
    QSignalSpy updated(&thread, &EntryDescribeThread::descriptionUpdated);
    thread.describe(entries(which));
    // No event loop runs in between, so the first line has to be emitted from within describe()
    // itself.
    QCOMPARE(updated.count(), 1);
    QCOMPARE(last(updated), expected);
    thread.stop();
}

void TestEntryDescribeThread::dots()
{
    EntryDescribeThread thread;
    QSignalSpy updated(&thread, &EntryDescribeThread::descriptionUpdated);
    // The steps are driven by hand, without waiting for a timer: calls 1 to 7 give one to seven
    // dots and the eighth starts over with none. Nothing was described, so the text before the
    // comma is empty.
    for (int step = 1; step <= 8; ++step)
        thread.animationTimeout();
    QCOMPARE(updated.count(), 8);
    QCOMPARE(updated.at(0).at(0).toString(), QStringLiteral(", ."));
    QCOMPARE(updated.at(6).at(0).toString(), QStringLiteral(", ......."));
    QCOMPARE(updated.at(7).at(0).toString(), QStringLiteral(", "));
}

void TestEntryDescribeThread::digests()
{
    EntryDescribeThread thread;
    QSignalSpy updated(&thread, &EntryDescribeThread::descriptionUpdated);
    thread.describe(entries(QStringLiteral("f.txt")));
    const QString first = last(updated);
    QTRY_COMPARE(last(updated), first + QStringLiteral(", slow: 1 entries, quick: 1 entries"));
    // Checked without a wait: the complete text may be reported only once the worker has ended.
    QVERIFY(thread.isFinished());
}

void TestEntryDescribeThread::newDescribeCancels()
{
    EntryDescribeThread thread;
    QSignalSpy updated(&thread, &EntryDescribeThread::descriptionUpdated);
    // A folder waits a second before its digests; the next describe comes first.
    thread.describe(entries(QStringLiteral("folder")));
    thread.describe(entries(QStringLiteral("f.txt,g.txt")));
    QTRY_VERIFY(last(updated).endsWith(QLatin1String("quick: 2 entries")));
    // A run starts only when a single-shot timer fires: with none of them
    // running and the run ended, the folder's digests can no longer come.
    QTRY_VERIFY(thread.isFinished());
    for (const QTimer* timer : thread.findChildren<QTimer*>())
        QVERIFY(!timer->isSingleShot() || !timer->isActive());
    // Had the folder's digests run too, the plug-ins would have been started twice.
    QCOMPARE(call("quick", "started"), 1);
    QCOMPARE(call("slow", "started"), 1);
}

void TestEntryDescribeThread::stopRunningWorker()
{
    setWork("slow", 20000);
    EntryDescribeThread thread;
    thread.describe(entries(QStringLiteral("f.txt")));
    // stop() has to meet the worker inside the slow plug-in; called earlier, it could end the run
    // before the plug-in was asked.
    QTRY_COMPARE(call("slow", "started"), 1);
    QElapsedTimer timer;
    timer.start();
    thread.stop();
    // Twenty seconds of work against a limit of ten: the check fails if stop() waits for the
    // plug-in to finish its work.
    QVERIFY(timer.elapsed() < 10000);
    QVERIFY(thread.isFinished());
    QCOMPARE(call("slow", "stopped"), 1);
    // The plug-ins after the one asked are skipped.
    QCOMPARE(call("quick", "started"), 0);
}

void TestEntryDescribeThread::stress()
{
    setWork("slow", 15);
    EntryDescribeThread thread;
    QSignalSpy updated(&thread, &EntryDescribeThread::descriptionUpdated);
    const QStringList variants{"f.txt", "f.txt,g.txt", "folder", "g.txt"};
    // The periods 4, 7 and 5 have no common factor, so each mix of entries, waiting and stopping
    // comes up once in 140 rounds and at least twice in 300. The 20 ms wait is longer than the
    // slow plug-in's 15 ms, which can let a run get as far as the quick one.
    for (int i = 0; i < 300; ++i) {
        thread.describe(entries(variants.at(i % variants.size())));
        if (i % 7 == 3)
            QTest::qWait(20);
        thread.animationTimeout();
        if (i % 5 == 0)
            thread.stop();
        QCoreApplication::processEvents();
    }
    // After the interrupted runs the same object must still deliver a full result.
    thread.describe(entries(QStringLiteral("g.txt")));
    QTRY_VERIFY(last(updated).endsWith(QLatin1String("quick: 1 entries")));
}

QTEST_MAIN(TestEntryDescribeThread)
#include "tst_entrydescribethread.moc"

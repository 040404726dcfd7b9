/*
 * Checks that quitting the application releases live singletons once, in creation order, including
 * those built before the application object or on other threads. Each release() adds a name to a
 * shared log guarded by a mutex, and the tests compare that log with the expected order. The test
 * slots depend on running in declaration order: the first one triggers the release on quit and
 * empties the log, and the other two check that later releases add nothing.
 */
#include "runtime/singletone.h"
#include "runtime/singletonereleaser.h"

#include <QCoreApplication>
#include <QMutex>
#include <QStringList>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace Marlin;

namespace {

QMutex logMutex;
QStringList freedLog;

class TestSingletone : public Singletone
{
public:
    explicit TestSingletone(const QString& name)
        : name(name)
    {
    }
    void release() override
    {
        QMutexLocker locker(&logMutex);
        freedLog << name;
    }
    QString name;
};

const int threadCount = 4;
const int perThread = 25;
QList<TestSingletone*> threadMade;
TestSingletone* early = nullptr;

// Built from several threads at once.
void makeOnThreads()
{
    // Holds all threads at the start line so that their constructors overlap; otherwise an early
    // thread could finish before the next one begins.
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    QMutex listMutex;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < perThread; ++i) {
                auto* s = new TestSingletone(QStringLiteral("t%1-%2").arg(t).arg(i));
                // Locked only after the constructor has run, so the constructors themselves still
                // compete; the lock protects just the list.
                QMutexLocker locker(&listMutex);
                threadMade << s;
            }
        });
    }
    go = true;
    for (auto& th : threads)
        th.join();
}

} // namespace

class TestSingletoneRelease : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void releasedOnQuitInCreationOrder();
    void secondReleaseFreesNothing();
    void madeAfterReleaseIsNotFreed();
};

void TestSingletoneRelease::releasedOnQuitInCreationOrder()
{
    makeOnThreads();
    TestSingletone a(QStringLiteral("A"));
    TestSingletone b(QStringLiteral("B"));
    {
        // Destroyed before the quit, so its name must not appear in the log.
        TestSingletone gone(QStringLiteral("gone"));
    }
    QVERIFY(!a.isFreed());

    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();

    QMutexLocker locker(&logMutex);
    // 4 * 25 from the threads plus "early", "A" and "B" makes 103.
    QCOMPARE(freedLog.size(), threadCount * perThread + 3);
    // Made before the application object existed, then on the threads.
    QCOMPARE(freedLog.first(), QStringLiteral("early"));
    QCOMPARE(freedLog.mid(freedLog.size() - 2), QStringList({ QStringLiteral("A"), QStringLiteral("B") }));
    // Each thread's singletons are freed once each, in the order it made them.
    for (int t = 0; t < threadCount; ++t) {
        // The threads interleave freely, so only the order within one thread can be checked, by
        // filtering on its prefix.
        QStringList expected;
        for (int i = 0; i < perThread; ++i)
            expected << QStringLiteral("t%1-%2").arg(t).arg(i);
        QStringList got;
        for (const QString& name : qAsConst(freedLog))
            if (name.startsWith(QStringLiteral("t%1-").arg(t)))
                got << name;
        QCOMPARE(got, expected);
    }
    for (TestSingletone* s : qAsConst(threadMade))
        QVERIFY(s->isFreed());
    QVERIFY(early->isFreed());
    QVERIFY(a.isFreed());
    QVERIFY(b.isFreed());
    // The later tests expect an empty log.
    freedLog.clear();
}

void TestSingletoneRelease::secondReleaseFreesNothing()
{
    // Called before taking logMutex, because release() locks the same non-recursive mutex.
    SingletoneReleaser::instance()->releaseSingletones();
    QMutexLocker locker(&logMutex);
    QVERIFY(freedLog.isEmpty());
}

void TestSingletoneRelease::madeAfterReleaseIsNotFreed()
{
    TestSingletone late(QStringLiteral("late"));
    SingletoneReleaser::instance()->releaseSingletones();
    QVERIFY(!late.isFreed());
    QMutexLocker locker(&logMutex);
    QVERIFY(freedLog.isEmpty());
}

int main(int argc, char** argv)
{
    // Must come before the application object, as the first test expects this name at the head of
    // the log.
    early = new TestSingletone(QStringLiteral("early"));
    QCoreApplication app(argc, argv);
    TestSingletoneRelease test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singletone.moc"

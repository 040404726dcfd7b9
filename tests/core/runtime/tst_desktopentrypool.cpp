#include "runtime/desktopentrypool_p.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace Marlin;

namespace {

const QDateTime baseTime(QDate(2021, 6, 1), QTime(10, 0), Qt::UTC);

// Writes a launcher named name and gives it the modification time when,
// so that a test can change a file's content without the pool noticing.
bool writeLauncher(const QString& path, const QString& name, const QDateTime& when,
                   bool valid = true)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (valid)
        file.write("[Desktop Entry]\nType=Application\nExec=true\n");
    file.write("Name=" + name.toUtf8() + '\n');
    // Written out first: a later flush would set the time again.
    return file.flush() && file.setFileTime(when, QFileDevice::FileModificationTime);
}

QString nameOf(const WrenUIDesktopEntry& entry)
{
    return entry.getBestAvailableName();
}

} // namespace

class TestDesktopEntryPool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void parsesOncePerBurst();
    void parsesAgainAfterModification();
    void linkSharesRecordWithTarget();
    void recordsExpire();
    void missingPathIsNotCached();
    void invalidFileIsCached();
    void deletedFileAnswersAsMissing();
    void processPool();

private:
    QTimer* expiryTimer(DesktopEntryPool& pool) { return pool.findChild<QTimer*>(); }

    QScopedPointer<QTemporaryDir> dir;
    QString launcher;
};

void TestDesktopEntryPool::init()
{
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
    launcher = dir->filePath(QStringLiteral("app.desktop"));
}

void TestDesktopEntryPool::parsesOncePerBurst()
{
    DesktopEntryPool pool(60000);
    QVERIFY(writeLauncher(launcher, QStringLiteral("First"), baseTime));

    const WrenUIDesktopEntry first = pool.desktopEntryForPath(launcher);
    QVERIFY(first.isValid());
    QCOMPARE(nameOf(first), QStringLiteral("First"));
    QVERIFY(expiryTimer(pool)->isActive());

    // New content, same modification time: the cached parse answers.
    QVERIFY(writeLauncher(launcher, QStringLiteral("Second"), baseTime));
    const WrenUIDesktopEntry second = pool.desktopEntryForPath(launcher);
    QCOMPARE(nameOf(second), QStringLiteral("First"));
    QCOMPARE(second.getFilePath(), first.getFilePath());
    QCOMPARE(second.getExec(), first.getExec());
}

void TestDesktopEntryPool::parsesAgainAfterModification()
{
    DesktopEntryPool pool(60000);
    QVERIFY(writeLauncher(launcher, QStringLiteral("First"), baseTime));
    const WrenUIDesktopEntry first = pool.desktopEntryForPath(launcher);
    QCOMPARE(nameOf(first), QStringLiteral("First"));

    QVERIFY(writeLauncher(launcher, QStringLiteral("Second"), baseTime.addSecs(10)));
    QCOMPARE(nameOf(pool.desktopEntryForPath(launcher)), QStringLiteral("Second"));
    // A copy handed out before keeps what it was given.
    QCOMPARE(nameOf(first), QStringLiteral("First"));

    // No further change of the time: no further parse.
    QVERIFY(writeLauncher(launcher, QStringLiteral("Third"), baseTime.addSecs(10)));
    QCOMPARE(nameOf(pool.desktopEntryForPath(launcher)), QStringLiteral("Second"));

    // An older time is a change too.
    QVERIFY(writeLauncher(launcher, QStringLiteral("Fourth"), baseTime));
    QCOMPARE(nameOf(pool.desktopEntryForPath(launcher)), QStringLiteral("Fourth"));
}

void TestDesktopEntryPool::linkSharesRecordWithTarget()
{
    DesktopEntryPool pool(60000);
    const QString link = dir->filePath(QStringLiteral("link.desktop"));
    QVERIFY(writeLauncher(launcher, QStringLiteral("First"), baseTime));
    QVERIFY(QFile::link(launcher, link));

    const WrenUIDesktopEntry viaLink = pool.desktopEntryForPath(link);
    QCOMPARE(nameOf(viaLink), QStringLiteral("First"));
    QCOMPARE(viaLink.getFilePath(), launcher);

    QVERIFY(writeLauncher(launcher, QStringLiteral("Second"), baseTime));
    QCOMPARE(nameOf(pool.desktopEntryForPath(launcher)), QStringLiteral("First"));
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("sub")));
    QCOMPARE(nameOf(pool.desktopEntryForPath(dir->path() + QStringLiteral("/./sub/../app.desktop"))),
             QStringLiteral("First"));
}

void TestDesktopEntryPool::recordsExpire()
{
    DesktopEntryPool pool(50);
    QVERIFY(writeLauncher(launcher, QStringLiteral("First"), baseTime));
    QCOMPARE(nameOf(pool.desktopEntryForPath(launcher)), QStringLiteral("First"));
    QVERIFY(writeLauncher(launcher, QStringLiteral("Second"), baseTime));

    // Lookups in between do not keep a record alive: it goes after its
    // life time and the file is then parsed anew.
    QTRY_COMPARE(nameOf(pool.desktopEntryForPath(launcher)), QStringLiteral("Second"));

    // With no new lookups the pool empties and its timer stops.
    QTRY_VERIFY(!expiryTimer(pool)->isActive());
}

void TestDesktopEntryPool::missingPathIsNotCached()
{
    DesktopEntryPool pool(60000);
    QVERIFY(!pool.desktopEntryForPath(launcher).isValid());
    QVERIFY(!pool.desktopEntryForPath(QString()).isValid());
    QVERIFY(!expiryTimer(pool)->isActive());

    // Created afterwards, it is read at once.
    QVERIFY(writeLauncher(launcher, QStringLiteral("First"), baseTime));
    QCOMPARE(nameOf(pool.desktopEntryForPath(launcher)), QStringLiteral("First"));
}

void TestDesktopEntryPool::invalidFileIsCached()
{
    DesktopEntryPool pool(60000);
    QVERIFY(writeLauncher(launcher, QStringLiteral("First"), baseTime, false));
    QVERIFY(!pool.desktopEntryForPath(launcher).isValid());
    QVERIFY(expiryTimer(pool)->isActive());

    QVERIFY(writeLauncher(launcher, QStringLiteral("First"), baseTime, true));
    QVERIFY(!pool.desktopEntryForPath(launcher).isValid());
}

void TestDesktopEntryPool::deletedFileAnswersAsMissing()
{
    DesktopEntryPool pool(60000);
    QVERIFY(writeLauncher(launcher, QStringLiteral("First"), baseTime));
    QVERIFY(pool.desktopEntryForPath(launcher).isValid());
    QVERIFY(QFile::remove(launcher));
    QVERIFY(!pool.desktopEntryForPath(launcher).isValid());
}

void TestDesktopEntryPool::processPool()
{
    DesktopEntryPool* pool = DesktopEntryPool::ptr();
    QVERIFY(pool);
    QCOMPARE(DesktopEntryPool::ptr(), pool);
    QCOMPARE(pool->findChild<QTimer*>()->interval(), 5000);

    // Left with a record and a running timer for the process's exit.
    QVERIFY(writeLauncher(launcher, QStringLiteral("First"), baseTime));
    QCOMPARE(nameOf(pool->desktopEntryForPath(launcher)), QStringLiteral("First"));
    QVERIFY(pool->findChild<QTimer*>()->isActive());
}

QTEST_MAIN(TestDesktopEntryPool)
#include "tst_desktopentrypool.moc"

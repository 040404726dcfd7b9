/*
 * Checks how a mount table is sorted into sets of device numbers, and what class and read-only
 * state a device gets from them. A fixture table is filled in with the real home folder and parsed
 * once into m_sets before the other tests, which look devices up there and leave it unchanged. The
 * last test runs a live watcher on the machine's own mounts instead, so it mostly compares answers
 * with each other or expects 0.
 */
#include "mounting/mountswatcher.h"
#include "mounting/mountswatcher_p.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace Marlin;

class TestMountsWatcher : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    MountDeviceSets m_sets;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The fixture names the home folder, which is the test's own.
        QFile in(QStringLiteral(MARLIN_TEST_SOURCE_DIR "/tests/vfs/data/mountinfo.in"));
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray table = in.readAll();
        table.replace("@HOME@", QDir::homePath().toLocal8Bit());
        QFile out(m_dir.filePath(QStringLiteral("mountinfo")));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(table);
        // The table is read back by name, so the buffered text has to be on disk before
        // readTable() opens it.
        out.close();
        QVERIFY(MountsWatcherPrivate::readTable(QFile::encodeName(out.fileName()).constData(),
                                                QDir::homePath().toLocal8Bit(), &m_sets));
    }

    void classify_data()
    {
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("mountClass");
        QTest::newRow("proc") << 20 << 0;
        QTest::newRow("cifs elsewhere") << 50 << 5;
        QTest::newRow("cifs at home") << 51 << 7;
        // Minor 51, mounted at home alone, gives 7. A second mount elsewhere brings the device
        // back to 5, the class of minor 50.
        QTest::newRow("cifs at home and elsewhere") << 52 << 5;
        QTest::newRow("cifs below home") << 53 << 5;
        QTest::newRow("nfs") << 54 << 1;
        QTest::newRow("sshfs") << 55 << 1;
        QTest::newRow("smbnetfs") << 56 << 1;
        QTest::newRow("curlftpfs") << 57 << 1;
        QTest::newRow("other fuse") << 58 << 0;
        QTest::newRow("xrdp drive") << 59 << 9;
        QTest::newRow("cdr drive") << 60 << 9;
        QTest::newRow("read-only cifs") << 61 << 5;
        QTest::newRow("unknown device") << 99 << 0;
    }

    void classify()
    {
        QFETCH(int, minor);
        QFETCH(int, mountClass);
        // The rows vary the minor number alone, as every device of this test has major 0.
        QCOMPARE(m_sets.classify(makedev(0, minor)), mountClass);
    }

    void readOnly_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("read-only root") << 8 << 1 << true;
        QTest::newRow("read-only cifs") << 0 << 61 << true;
        QTest::newRow("read-only super options") << 0 << 62 << true;
        QTest::newRow("read-write cifs") << 0 << 50 << false;
        QTest::newRow("proc") << 0 << 20 << false;
    }

    void readOnly()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(bool, readOnly);
        QCOMPARE(m_sets.readOnlyDevices.contains(makedev(major, minor)), readOnly);
    }

    void unreadableTableKeepsNothing()
    {
        // A copy is used so that a failing read could not spoil m_sets for other tests.
        MountDeviceSets sets = m_sets;
        QVERIFY(!MountsWatcherPrivate::readTable("/nonexistent/mountinfo", QByteArray(), &sets));
        // The previous classification stays.
        QCOMPARE(sets.classify(makedev(0, 50)), 5);
    }

    void livePathsOfLocalFileSystems()
    {
        MountsWatcher watcher;
        // Nothing is known before start.
        QCOMPARE(watcher.mountTypes(QStringLiteral("/nonexistent"), true), 0);
        watcher.start();
        QCOMPARE(watcher.mountTypes(QStringLiteral("/nonexistent/path"), true), 0);
        QCOMPARE(watcher.mountTypes(m_dir.path(), true), 0);
        const QString link = m_dir.filePath(QStringLiteral("dangling"));
        QVERIFY(QFile::link(QStringLiteral("/nonexistent/target"), link));
        // Following the link ends at a missing target, which gives 0. Without following, the link
        // itself counts, and it lies in the file system of m_dir.
        QCOMPARE(watcher.mountTypes(link, true), 0);
        QCOMPARE(watcher.mountTypes(link, false), watcher.mountTypes(m_dir.path(), false));
        struct stat st;
        QCOMPARE(::stat("/proc", &st), 0);
        QVERIFY(!watcher.isCIFS(st.st_dev));
        QVERIFY(!watcher.isReadOnly(st.st_dev));
        // By device number as by path.
        QCOMPARE(watcher.mountTypes(st.st_dev), watcher.mountTypes(QStringLiteral("/proc"), true));
        QCOMPARE(::stat(QFile::encodeName(m_dir.path()).constData(), &st), 0);
        QCOMPARE(watcher.mountTypes(st.st_dev), watcher.mountTypes(m_dir.path(), true));
    }
};

QTEST_GUILESS_MAIN(TestMountsWatcher)
#include "tst_mountswatcher.moc"

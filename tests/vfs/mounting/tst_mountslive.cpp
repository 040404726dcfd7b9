// The mounts watcher and the mount table snapshot against real mounts and
// unmounts, in the test's own mount namespace: tmpfs, and archivemount on a
// small tar posing as the FUSE file systems that the tables classify.

#include "mounting/mountswatcher.h"
#include "mounting/procmountsinfo.h"
#include "mounting/procmountsinfo_p.h"
#include "runprogram.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <mntent.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace Marlin;
using MarlinTest::run;

namespace {

dev_t deviceOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// The mount points of the records a spy saw, below a folder when one is given.
QStringList mountPoints(const QSignalSpy& spy, const QString& below = QString())
{
    QStringList result;
    for (const QList<QVariant>& args : spy) {
        const QString mountPoint = args.at(0).value<ProcMountsInfoRecord>().mountPoint();
        if (below.isEmpty() || mountPoint.startsWith(below + QLatin1Char('/')))
            result.append(mountPoint);
    }
    return result;
}

ProcMountsInfoRecord makeRecord(const QByteArray& source, const QByteArray& type,
                                const QByteArray& target, const QByteArray& options)
{
    mntent entry{};
    entry.mnt_fsname = const_cast<char*>(source.constData());
    entry.mnt_type = const_cast<char*>(type.constData());
    entry.mnt_dir = const_cast<char*>(target.constData());
    entry.mnt_opts = const_cast<char*>(options.constData());
    return ProcMountsInfo::record(&entry);
}

bool agree(const ProcMountsInfoRecord& a, const ProcMountsInfoRecord& b)
{
    return a.mountPoint() == b.mountPoint() && a.fsName() == b.fsName();
}

bool same(const ProcMountsInfoRecord& a, const ProcMountsInfoRecord& b)
{
    return agree(a, b) && a.fsType() == b.fsType() && a.mountOptions() == b.mountOptions();
}

bool same(const QList<ProcMountsInfoRecord>& a, const QList<ProcMountsInfoRecord>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!same(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

} // namespace

class TestMountsLive : public QObject
{
    Q_OBJECT
private:
    QString m_root;
    QString m_tar;

    QString newFolder(const QString& name)
    {
        const QString dir = m_root + QLatin1Char('/') + name;
        return QDir().mkpath(dir) ? dir : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<ProcMountsInfoRecord>();
        m_root = QFileInfo(qEnvironmentVariable("MARLIN_TEST_ROOT")).canonicalFilePath();
        // The archive that archivemount serves.
        const QString content = newFolder(QStringLiteral("content"));
        QFile file(content + QStringLiteral("/hello"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hello\n");
        file.close();
        m_tar = m_root + QStringLiteral("/t.tar");
        QVERIFY(run(QStringLiteral("tar"), {QStringLiteral("-C"), content, QStringLiteral("-cf"), m_tar,
                                           QStringLiteral("hello")}));
        QVERIFY(ProcMountsInfo::ptr());
    }

    void fuseMounts_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("mountClass");
        QTest::newRow("sshfs") << "readonly,subtype=sshfs,fsname=bob@host:" << "fuse.sshfs" << 1;
        QTest::newRow("curlftpfs") << "readonly,fsname=curlftpfs#ftp://h/" << "fuse" << 1;
        QTest::newRow("xrdp-chansrv") << "readonly,subtype=xrdp-chansrv,fsname=xrdp-chansrv"
                                      << "fuse.xrdp-chansrv" << 9;
        QTest::newRow("another fuse") << "readonly,fsname=elsewhere" << "fuse" << 0;
    }

    void fuseMounts()
    {
        QFETCH(QString, options);
        QFETCH(QString, type);
        QFETCH(int, mountClass);
        if (!QFile::exists(QStringLiteral("/dev/fuse")))
            QSKIP("this machine has no FUSE device");
        const QString dir = newFolder(QStringLiteral("fuse-") + QString::fromLatin1(QTest::currentDataTag()));
        MountsWatcher watcher;
        watcher.start();
        QSignalSpy added(ProcMountsInfo::ptr(), &ProcMountsInfo::recordAdded);
        QSignalSpy removed(ProcMountsInfo::ptr(), &ProcMountsInfo::recordRemoved);
        const dev_t folderDevice = deviceOf(dir);

        QVERIFY(run(QStringLiteral("archivemount"), {QStringLiteral("-o"), options, m_tar, dir}));
        QTRY_COMPARE(mountPoints(added), QStringList{dir});
        const ProcMountsInfoRecord record = added.at(0).at(0).value<ProcMountsInfoRecord>();
        QCOMPARE(record.fsType(), type);
        QVERIFY(ProcMountsInfo::ptr()->find(dir, QString()).isValid());
        // The mounts watcher has rescanned when the file system classifies.
        QTRY_VERIFY(deviceOf(dir) != folderDevice);
        QTRY_COMPARE(watcher.mountTypes(dir + QStringLiteral("/hello"), true), mountClass);
        QCOMPARE(watcher.mountTypes(dir, true), mountClass);
        QVERIFY(!watcher.isReadOnly(deviceOf(dir)));

        QVERIFY(run(QStringLiteral("fusermount"), {QStringLiteral("-u"), dir}));
        QTRY_COMPARE(mountPoints(removed), QStringList{dir});
        QCOMPARE(mountPoints(added), QStringList{dir});
        QVERIFY(!ProcMountsInfo::ptr()->find(dir, QString()).isValid());
        if (mountClass != 0) {
            // Only the folder underneath is left: the device no longer classifies.
            MountsWatcher fresh;
            fresh.start();
            QCOMPARE(fresh.mountTypes(dir, true), 0);
            QTRY_COMPARE(watcher.mountTypes(dir, true), 0);
        }
    }

    void readOnlyMount()
    {
        const QString dir = newFolder(QStringLiteral("readonly"));
        MountsWatcher watcher;
        watcher.start();
        QSignalSpy changed(ProcMountsInfo::ptr(), &ProcMountsInfo::recordChanged);
        QCOMPARE(mount("marlin-ro", QFile::encodeName(dir).constData(), "tmpfs", MS_RDONLY, nullptr), 0);
        QTRY_VERIFY(watcher.isReadOnly(deviceOf(dir)));
        QCOMPARE(watcher.mountTypes(dir, true), 0);
        QTRY_VERIFY(ProcMountsInfo::ptr()->find(dir, QStringLiteral("marlin-ro")).mountOptions()
                        .contains(QStringLiteral("ro")));

        // Remounted writable in place: one change, from the old record to the new.
        QCOMPARE(mount("marlin-ro", QFile::encodeName(dir).constData(), nullptr, MS_REMOUNT, nullptr), 0);
        QTRY_COMPARE(changed.count(), 1);
        const auto from = changed.at(0).at(0).value<ProcMountsInfoRecord>();
        const auto to = changed.at(0).at(1).value<ProcMountsInfoRecord>();
        QVERIFY(from.mountOptions().contains(QStringLiteral("ro")));
        QVERIFY(to.mountOptions().contains(QStringLiteral("rw")));
        QTRY_VERIFY(!watcher.isReadOnly(deviceOf(dir)));
        QCOMPARE(umount(QFile::encodeName(dir).constData()), 0);
    }

    // Notifications arriving while a scan is pending supersede it; whatever
    // the timing, each mount and each unmount is reported once.
    void burstOfMounts()
    {
        const int count = 50;
        QSignalSpy added(ProcMountsInfo::ptr(), &ProcMountsInfo::recordAdded);
        QSignalSpy removed(ProcMountsInfo::ptr(), &ProcMountsInfo::recordRemoved);
        const QString burst = m_root + QStringLiteral("/burst");
        QStringList dirs;
        for (int i = 0; i < count; ++i) {
            const QString dir = newFolder(QStringLiteral("burst/%1").arg(i));
            QCOMPARE(mount("marlin-burst", QFile::encodeName(dir).constData(), "tmpfs", 0, nullptr), 0);
            dirs.append(dir);
            // Let some scans start in between.
            if (i % 7 == 0)
                QCoreApplication::processEvents();
        }
        QTRY_COMPARE(mountPoints(added, burst).size(), count);
        // A synchronous rescan finds nothing left to report.
        ProcMountsInfo::ptr()->scanMounts(false);
        QCOMPARE(mountPoints(added, burst), dirs);

        for (auto it = dirs.crbegin(); it != dirs.crend(); ++it) {
            QCOMPARE(umount(QFile::encodeName(*it).constData()), 0);
            if (it - dirs.crbegin() == count / 2)
                QCoreApplication::processEvents();
        }
        QTRY_COMPARE(mountPoints(removed, burst).size(), count);
        ProcMountsInfo::ptr()->scanMounts(false);
        QStringList removedDirs = mountPoints(removed, burst);
        std::sort(removedDirs.begin(), removedDirs.end());
        QStringList sortedDirs = dirs;
        std::sort(sortedDirs.begin(), sortedDirs.end());
        QCOMPARE(removedDirs, sortedDirs);
        QCOMPARE(mountPoints(added, burst).size(), count);
    }

    // The difference of two tables is positional: the common prefix of
    // agreeing lines (changed where their options differ), then the rest of
    // the old table removed and the rest of the new one added.
    void positionalDifference()
    {
        QRandomGenerator random(106);
        const QByteArray types[] = {"tmpfs", "ext4", "fuse.sshfs"};
        const QByteArray options[] = {"rw", "ro", "rw,relatime", "relatime,rw", "rw,,nosuid"};
        const auto randomRecord = [&](int i) {
            return makeRecord("src" + QByteArray::number(random.bounded(3)),
                              types[random.bounded(3)], "/m/" + QByteArray::number(i),
                              options[random.bounded(5)]);
        };
        for (int round = 0; round < 500; ++round) {
            QList<ProcMountsInfoRecord> previous;
            const int size = int(random.bounded(12));
            for (int i = 0; i < size; ++i)
                previous.append(randomRecord(int(random.bounded(8))));
            // The next table: the old one edited a few times.
            QList<ProcMountsInfoRecord> current = previous;
            for (int edits = int(random.bounded(4)); edits > 0; --edits) {
                const int at = int(random.bounded(current.size() + 1));
                switch (random.bounded(4)) {
                case 0:
                    current.insert(at, randomRecord(int(random.bounded(8))));
                    break;
                case 1:
                    if (at < current.size())
                        current.removeAt(at);
                    break;
                default:
                    if (at < current.size()) {
                        const ProcMountsInfoRecord old = current.at(at);
                        current[at] = makeRecord(old.fsName().toLocal8Bit(), types[random.bounded(3)],
                                                 old.mountPoint().toLocal8Bit(), options[random.bounded(5)]);
                    }
                    break;
                }
            }

            const ProcMountsInfoScanResult result = ProcMountsInfoPrivate::compareRecords(previous, current);
            QVERIFY(same(result.records, current));
            const int kept = previous.size() - result.removed.size();
            QCOMPARE(current.size() - result.added.size(), kept);
            QVERIFY(kept >= 0);
            // Old plus removed and added gives new.
            QVERIFY(same(result.removed, previous.mid(kept)));
            QVERIFY(same(result.added, current.mid(kept)));
            QList<QPair<ProcMountsInfoRecord, ProcMountsInfoRecord>> changed;
            for (int i = 0; i < kept; ++i) {
                QVERIFY(agree(previous.at(i), current.at(i)));
                if (previous.at(i).mountOptions() != current.at(i).mountOptions())
                    changed.append({previous.at(i), current.at(i)});
            }
            // The common part is as long as it can be.
            QVERIFY(kept == qMin(previous.size(), current.size())
                    || !agree(previous.at(kept), current.at(kept)));
            QCOMPARE(result.changed.size(), changed.size());
            for (int i = 0; i < changed.size(); ++i) {
                QVERIFY(same(result.changed.at(i).first, changed.at(i).first));
                QVERIFY(same(result.changed.at(i).second, changed.at(i).second));
            }
            for (const ProcMountsInfoRecord& record : current)
                QVERIFY(same(result.recordsByMountPoint.value(record.mountPoint()),
                             [&] {
                                 ProcMountsInfoRecord last;
                                 for (const auto& r : current)
                                     if (r.mountPoint() == record.mountPoint())
                                         last = r;
                                 return last;
                             }()));
        }
    }
};

QTEST_GUILESS_MAIN(TestMountsLive)
#include "tst_mountslive.moc"

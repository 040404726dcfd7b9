/*
 * Checks how a mount table is parsed into records and how two successive scans are compared. The
 * parsing tests write a table to a temporary file, pass it to ProcMountsInfoPrivate::scanRecords
 * together with the previous records, and inspect the records plus the removed, changed and added
 * lists that come back. The table-driven comparison feeds the records of one scan into the next,
 * so its expected lists fix both content and order. The last two tests use ProcMountsInfo on the
 * running system's own mounts and therefore need /proc to be mounted.
 */
#include "procmountsinfo.h"
#include "procmountsinfo_p.h"

#include <QDebug>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Marlin;

namespace {

// The comparison rows derive their tables from this text by exact replacement. QByteArray::replace
// leaves the table unchanged when it finds no match, so edit the rows along with these lines.
const char baseTable[] = "proc /proc proc rw,nosuid 0 0\n"
                         "/dev/sda1 / ext4 rw,relatime 0 0\n"
                         "//server/share /mnt/share cifs rw,vers=3.0 0 0\n"
                         "sshfs#host /mnt/ssh fuse.sshfs rw 0 0\n";

QStringList mountPoints(const QList<ProcMountsInfoRecord>& records)
{
    QStringList result;
    for (const ProcMountsInfoRecord& record : records)
        result.append(record.mountPoint());
    return result;
}

bool same(const ProcMountsInfoRecord& a, const ProcMountsInfoRecord& b)
{
    return a.fsName() == b.fsName() && a.fsType() == b.fsType() && a.mountPoint() == b.mountPoint()
        && a.mountOptions() == b.mountOptions();
}

// The sizes are compared first because std::equal with three iterators reads as many elements from
// b as a has, and would run past the end of a shorter b.
bool same(const QList<ProcMountsInfoRecord>& a, const QList<ProcMountsInfoRecord>& b)
{
    return a.size() == b.size() && std::equal(a.cbegin(), a.cend(), b.cbegin(),
                                              [](const auto& x, const auto& y) { return same(x, y); });
}

} // namespace

class TestProcMountsInfo : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_files = 0;

    // Returns the parsed records and, if asked, copies the whole result out. When the file can't
    // be opened, the list is empty and result stays untouched.
    QList<ProcMountsInfoRecord> scan(const QByteArray& table,
                                     const QList<ProcMountsInfoRecord>& previous = {},
                                     ProcMountsInfoScanResult* result = nullptr)
    {
        // The counter gives each scan its own file name, so a second scan in the same test doesn't
        // overwrite the first table.
        QFile file(m_dir.filePath(QString::number(++m_files)));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(table);
        // Closing flushes the buffered bytes; scanRecords opens the file by path and could
        // otherwise see a partial table.
        file.close();
        const ProcMountsInfoScanResult scanned =
            ProcMountsInfoPrivate::scanRecords(QFile::encodeName(file.fileName()), previous);
        if (result)
            *result = scanned;
        return scanned.records;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void recordFields()
    {
        // The doubled backslash puts the four characters \040 in the table, the octal escape for a
        // space, so /mnt/a\040b must come back as "/mnt/a b". The empty option between the two
        // commas is dropped, leaving three.
        const QList<ProcMountsInfoRecord> records =
            scan("//server/my\\040share /mnt/a\\040b cifs rw,,vers=3.0,ro 0 0\n"
                 "none /mnt/nosource tmpfs rw 0 0\n");
        QCOMPARE(records.size(), 2);
        const ProcMountsInfoRecord& r = records.first();
        QVERIFY(r.isValid());
        QCOMPARE(r.fsName(), QStringLiteral("//server/my share"));
        QCOMPARE(r.fsType(), QStringLiteral("cifs"));
        QCOMPARE(r.mountPoint(), QStringLiteral("/mnt/a b"));
        QCOMPARE(r.mountOptions(), QStringList({"rw", "vers=3.0", "ro"}));
        QVERIFY(!ProcMountsInfoRecord().isValid());
    }

    void compare_data()
    {
        QTest::addColumn<QByteArray>("previous");
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<QStringList>("added");

        const QByteArray base(baseTable);
        // An empty previous table parses to no records, so the four base records all count as
        // added, in table order.
        QTest::newRow("first scan") << QByteArray() << base << QStringList()
                                    << QStringList()
                                    << QStringList({"/proc", "/", "/mnt/share", "/mnt/ssh"});
        QTest::newRow("unchanged") << base << base << QStringList() << QStringList()
                                   << QStringList();
        QTest::newRow("mounted at the end")
            << base << base + "tmpfs /mnt/t tmpfs rw 0 0\n" << QStringList() << QStringList()
            << QStringList({"/mnt/t"});
        QTest::newRow("last unmounted")
            << base + "tmpfs /mnt/t tmpfs rw 0 0\n" << base << QStringList({"/mnt/t"})
            << QStringList() << QStringList();
        QByteArray middle = base;
        middle.replace("//server/share /mnt/share cifs rw,vers=3.0 0 0\n", "");
        // Records are paired by position. At index 2 /mnt/share now meets /mnt/ssh, so the old one
        // is removed and the new one added; at index 3 the old /mnt/ssh has no partner and is
        // removed too. A mount that merely moved up is thus listed as both removed and added.
        QTest::newRow("middle unmounted")
            << base << middle << QStringList({"/mnt/share", "/mnt/ssh"}) << QStringList()
            << QStringList({"/mnt/ssh"});
        QByteArray remounted = base;
        remounted.replace("cifs rw,vers=3.0", "cifs ro,vers=3.0");
        QTest::newRow("remounted with other options")
            << base << remounted << QStringList() << QStringList({"/mnt/share"}) << QStringList();
        QByteArray reordered = base;
        reordered.replace("cifs rw,vers=3.0", "cifs vers=3.0,rw");
        // Options are compared as an ordered list, so the same two options swapped still count as
        // a change.
        QTest::newRow("options in another order")
            << base << reordered << QStringList() << QStringList({"/mnt/share"})
            << QStringList();
        QByteArray emptyOption = base;
        emptyOption.replace("cifs rw,vers=3.0", "cifs rw,,vers=3.0");
        QTest::newRow("empty option ignored")
            << base << emptyOption << QStringList() << QStringList() << QStringList();
        QByteArray typeOnly = base;
        typeOnly.replace("/mnt/share cifs", "/mnt/share smb3");
        // With mount point, source and options equal, a different type puts the record in none of
        // the three lists.
        QTest::newRow("type change alone")
            << base << typeOnly << QStringList() << QStringList() << QStringList();
        // The current table is a zero-length file here, which reports the previous records as
        // removed.
        QTest::newRow("table unreadable")
            << base << QByteArray() << QStringList({"/proc", "/", "/mnt/share", "/mnt/ssh"})
            << QStringList() << QStringList();
    }

    void compare()
    {
        QFETCH(QByteArray, previous);
        QFETCH(QByteArray, current);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, changed);
        QFETCH(QStringList, added);
        const QList<ProcMountsInfoRecord> before = scan(previous);
        ProcMountsInfoScanResult result;
        const QList<ProcMountsInfoRecord> after = scan(current, before, &result);
        QVERIFY(same(after, result.records));
        QCOMPARE(mountPoints(result.removed), removed);
        QCOMPARE(mountPoints(result.added), added);
        QStringList changedPoints;
        for (const auto& pair : qAsConst(result.changed)) {
            QCOMPARE(pair.first.mountPoint(), pair.second.mountPoint());
            // A changed record keeps its position, so the index found in before is valid for after
            // as well.
            const int at = mountPoints(before).indexOf(pair.first.mountPoint());
            QVERIFY(same(before.at(at), pair.first));
            QVERIFY(same(after.at(at), pair.second));
            QVERIFY(pair.first.mountOptions() != pair.second.mountOptions());
            changedPoints.append(pair.first.mountPoint());
        }
        QCOMPARE(changedPoints, changed);
    }

    void lastRecordOfMountPointIsIndexed()
    {
        ProcMountsInfoScanResult result;
        // Both records stay in the list in table order, while the lookup by mount point keeps the
        // later one, b, which is the mount on top.
        scan("a /mnt/x tmpfs rw 0 0\nb /mnt/x tmpfs rw 0 0\n", {}, &result);
        QCOMPARE(result.records.size(), 2);
        QCOMPARE(result.records.at(0).fsName(), QStringLiteral("a"));
        QCOMPARE(result.recordsByMountPoint.value(QStringLiteral("/mnt/x")).fsName(),
                 QStringLiteral("b"));
    }

    void debugOutput()
    {
        const QList<ProcMountsInfoRecord> records = scan("src /mnt/x tmpfs rw,size=1k 0 0\n");
        QString text;
        // Automatic spacing is on again after each record.
        QDebug(&text) << records.first() << ProcMountsInfoRecord();
        QCOMPARE(text, QStringLiteral("Marlin::ProcMountsInfoRecord(\"src\", \"tmpfs\", \"/mnt/x\", "
                                      "\"rw,size=1k\") Marlin::ProcMountsInfoRecord(Invalid) "));
        // QDebug appends to the string, so the earlier output has to go first.
        text.clear();
        QDebug(&text).noquote() << records.first();
        QCOMPARE(text, QStringLiteral("Marlin::ProcMountsInfoRecord(src, tmpfs, /mnt/x, rw,size=1k) "));
    }

    void liveSnapshot()
    {
        ProcMountsInfo* info = ProcMountsInfo::ptr();
        QCOMPARE(ProcMountsInfo::ptr(), info);
        // The first scan has been applied before ptr() returns.
        QVERIFY(!info->records().isEmpty());
        const ProcMountsInfoRecord proc = info->find(QStringLiteral("/proc"));
        QVERIFY(proc.isValid());
        QCOMPARE(info->find(QStringLiteral("/proc"), proc.fsName()).mountPoint(),
                 QStringLiteral("/proc"));
        // The mount point exists, but find with a source needs both to match.
        QVERIFY(!info->find(QStringLiteral("/proc"), QStringLiteral("no-such-source")).isValid());
        QVERIFY(!info->find(QStringLiteral("/no/such/mount")).isValid());
        const QList<ProcMountsInfoRecord> bySource =
            info->recordsForFsTypes({proc.fsName()});
        // Without this check the loop below would pass on an empty list.
        QVERIFY(!bySource.isEmpty());
        for (const ProcMountsInfoRecord& r : bySource)
            QCOMPARE(r.fsName(), proc.fsName());
    }

    void supersededScanIsDroppedAndNothingChangesTwice()
    {
        ProcMountsInfo info;
        const QList<ProcMountsInfoRecord> before = info.records();
        // The spies are attached after construction, so they count only what the scans below emit.
        // The test relies on the system's mounts staying the same while it runs.
        QSignalSpy removed(&info, &ProcMountsInfo::recordRemoved);
        QSignalSpy added(&info, &ProcMountsInfo::recordAdded);
        QSignalSpy changed(&info, &ProcMountsInfo::recordChanged);
        info.scanMounts();
        info.scanMounts();
        info.scanMounts(false);
        // The synchronous scan superseded both pending ones.
        QCoreApplication::processEvents();
        QVERIFY(same(info.records(), before));
        // The counts are summed so that a single signal of any of the three kinds fails the test.
        QCOMPARE(removed.count() + added.count() + changed.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestProcMountsInfo)
#include "tst_procmountsinfo.moc"

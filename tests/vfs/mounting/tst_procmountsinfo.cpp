/*
 * Tests the reading of mount tables at three levels: the parser and scanner of
 * ProcMountsInfoPrivate on tables written out here, the C library's getmntent_r as a reference for
 * the format, and ProcMountsInfo on the machine's own mounts. Many cases go through
 * TestProcMountsInfo::scan(), which puts a table into a file, scans it and returns the records
 * and, on request, the differences from an earlier list. One test starts this program again as a
 * child in a private mount namespace, so main() chooses the mode before Qt Test sees the
 * arguments.
 */
#include "mounting/procmountsinfo.h"
#include "mounting/procmountsinfo_p.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

#include <errno.h>
#include <mntent.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>

using namespace Marlin;

namespace {

// compare_data() edits this table by replacing exact pieces of it, such as "cifs rw,vers=3.0". A
// piece that no longer occurs here would be replaced nowhere, and its case would compare two equal
// tables.
const char baseTable[] = "proc /proc proc rw,nosuid 0 0\n"
                         "/dev/sda1 / ext4 rw,relatime 0 0\n"
                         "//server/share /mnt/share cifs rw,vers=3.0 0 0\n"
                         "sshfs#host /mnt/ssh fuse.sshfs rw 0 0\n";

// Keeps the order of the records and any duplicates, so comparing the result with a list of names
// checks the order too.
QStringList mountPoints(const QList<ProcMountsInfoRecord>& records)
{
    QStringList result;
    for (const ProcMountsInfoRecord& record : records)
        result.append(record.mountPoint());
    return result;
}

// Includes the file system type, which the scan's own comparison leaves out (see "type change
// alone" in compare_data()).
bool same(const ProcMountsInfoRecord& a, const ProcMountsInfoRecord& b)
{
    return a.fsName() == b.fsName() && a.fsType() == b.fsType() && a.mountPoint() == b.mountPoint()
        && a.mountOptions() == b.mountOptions();
}

bool same(const QList<ProcMountsInfoRecord>& a, const QList<ProcMountsInfoRecord>& b)
{
    // The sizes are compared first because std::equal, given no end for b, reads as many elements
    // of b as a has.
    return a.size() == b.size() && std::equal(a.cbegin(), a.cend(), b.cbegin(),
                                              [](const auto& x, const auto& y) { return same(x, y); });
}

// The records the C library's reader gives for a table with short lines.
QList<ProcMountsInfoRecord> cLibraryRecords(const QByteArray& table)
{
    QList<ProcMountsInfoRecord> records;
    // fmemopen() takes a writable pointer and reads from it until fclose(), so it gets a copy that
    // lives as long as the stream.
    QByteArray copy = table;
    FILE* file = fmemopen(copy.data(), size_t(copy.size()), "r");
    if (!file)
        return records;
    struct mntent entry;
    // No line is longer than the table, so with room for the terminating NUL the reader never has
    // to cut one. A short buffer would make the reference itself wrong.
    std::vector<char> buffer(size_t(table.size()) + 2);
    // The strings of entry point into buffer, which the next call overwrites; the record is
    // therefore made within the same round.
    while (getmntent_r(file, &entry, buffer.data(), int(buffer.size()))) {
        const ProcMountsInfoRecord record = ProcMountsInfo::record(&entry);
        if (record.isValid())
            records.append(record);
    }
    fclose(file);
    return records;
}

// Used on both sides: realLongMountPoint() passes it to the child and main() recognises it.
const char kMountLongArgument[] = "--mount-long";

// A mount point with a blank, well beyond a kilobyte.
QString longMountPoint(const QString& base)
{
    QString path = base;
    // Each round adds 203 bytes: the slash, 200 equal letters (a to f) and " x". Six rounds make
    // 1218 bytes beyond the base, while a single name stays at 202 bytes, under the usual limit of
    // 255.
    for (int i = 0; i < 6; ++i)
        path += QLatin1Char('/') + QString(200, QLatin1Char('a' + i)) + QStringLiteral(" x");
    return path;
}

// Child mode, run in a mount namespace of its own: mounts a tmpfs at the long
// mount point and looks for it in the kernel's table.
int mountLongAndScan(const QString& base)
{
    // The exit codes are 0 for one whole record, 1 for a cut, missing or repeated one, 2 if the
    // folder cannot be made and 77 if the mount is refused.
    const QString path = longMountPoint(base);
    if (!QDir().mkpath(path))
        return 2;
    const QByteArray encoded = QFile::encodeName(path);
    if (::mount("marlin-long", encoded.constData(), "tmpfs", 0, "size=64k") != 0) {
        fprintf(stderr, "mount: %s\n", strerror(errno));
        return 77;
    }
    // The parent skips its test when this word is missing, so it is printed only once the mount
    // has worked. From here on a wrong result is a failure and not a skip.
    printf("MOUNTED\n");
    const ProcMountsInfoScanResult result = ProcMountsInfoPrivate::scanRecords("/proc/self/mounts", {});
    int found = 0;
    for (const ProcMountsInfoRecord& record : result.records) {
        // The new namespace starts with a copy of the parent's mounts, so the test's own one is
        // picked out by its source name.
        if (record.fsName() != QLatin1String("marlin-long"))
            continue;
        ++found;
        // The type follows the mount point in the line. A line cut within the path would show in
        // either of the two.
        if (record.mountPoint() != path || record.fsType() != QLatin1String("tmpfs")) {
            fprintf(stderr, "cut record: %d bytes, type '%s'\n", int(record.mountPoint().size()),
                    qPrintable(record.fsType()));
            return 1;
        }
    }
    printf("FOUND %d\n", found);
    return found == 1 ? 0 : 1;
}

} // namespace

// The slots share nothing but the folder and the file counter; each builds its own tables.
class TestProcMountsInfo : public QObject
{
    Q_OBJECT
private:
    // Holds the table files and is also the base of the long mount point that the child makes.
    QTemporaryDir m_dir;
    // Number of the last table file. It is raised before use, so the files are called 1, 2 and so
    // on, and no scan writes over the table of an earlier one.
    int m_files = 0;

    // The records in previous are what the new table is compared with; without them all records
    // count as added. If the file cannot be opened the list is empty and *result is left as it
    // was.
    QList<ProcMountsInfoRecord> scan(const QByteArray& table,
                                     const QList<ProcMountsInfoRecord>& previous = {},
                                     ProcMountsInfoScanResult* result = nullptr)
    {
        QFile file(m_dir.filePath(QString::number(++m_files)));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(table);
        // Closing writes out what QFile still buffers; scanRecords() opens the file by its name
        // and would otherwise find it short.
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
        // \040 is octal for 32, a blank, and must be decoded in the source as well as in the mount
        // point. The doubled comma must not leave an empty option between "rw" and "vers=3.0".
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

    // The three expected columns hold mount points in the order in which the scan has to report
    // them.
    void compare_data()
    {
        QTest::addColumn<QByteArray>("previous");
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<QStringList>("added");

        const QByteArray base(baseTable);
        // With no earlier records the whole table is reported as added.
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
        // The tables are compared by position. Records 0 and 1 match; at 2 the old table has
        // /mnt/share and the new one /mnt/ssh. From there on the old records are expected as
        // removed and the new ones as added, so /mnt/ssh, which stayed mounted, is in both lists.
        QByteArray middle = base;
        middle.replace("//server/share /mnt/share cifs rw,vers=3.0 0 0\n", "");
        QTest::newRow("middle unmounted")
            << base << middle << QStringList({"/mnt/share", "/mnt/ssh"}) << QStringList()
            << QStringList({"/mnt/ssh"});
        QByteArray remounted = base;
        remounted.replace("cifs rw,vers=3.0", "cifs ro,vers=3.0");
        QTest::newRow("remounted with other options")
            << base << remounted << QStringList() << QStringList({"/mnt/share"}) << QStringList();
        // Options are compared as an ordered list, so the same two options the other way round
        // count as a change.
        QByteArray reordered = base;
        reordered.replace("cifs rw,vers=3.0", "cifs vers=3.0,rw");
        QTest::newRow("options in another order")
            << base << reordered << QStringList() << QStringList({"/mnt/share"})
            << QStringList();
        // Empty options are dropped while parsing, so both tables give the list "rw", "vers=3.0".
        QByteArray emptyOption = base;
        emptyOption.replace("cifs rw,vers=3.0", "cifs rw,,vers=3.0");
        QTest::newRow("empty option ignored")
            << base << emptyOption << QStringList() << QStringList() << QStringList();
        // A different type with the same source, mount point and options is expected in none of
        // the three lists.
        QByteArray typeOnly = base;
        typeOnly.replace("/mnt/share cifs", "/mnt/share smb3");
        QTest::newRow("type change alone")
            << base << typeOnly << QStringList() << QStringList() << QStringList();
        // The second table is an empty file here, and all the earlier records have to be reported
        // as removed.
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
        // The records of the first scan serve as the earlier state for the second, as they would
        // between two scans of a live table.
        const QList<ProcMountsInfoRecord> before = scan(previous);
        ProcMountsInfoScanResult result;
        const QList<ProcMountsInfoRecord> after = scan(current, before, &result);
        QVERIFY(same(after, result.records));
        QCOMPARE(mountPoints(result.removed), removed);
        QCOMPARE(mountPoints(result.added), added);
        QStringList changedPoints;
        for (const auto& pair : qAsConst(result.changed)) {
            QCOMPARE(pair.first.mountPoint(), pair.second.mountPoint());
            // One index serves both lists because a changed record keeps its position, and the
            // cases with changes have no removals. The mount points in these tables are unique, so
            // the first match is the right one.
            const int at = mountPoints(before).indexOf(pair.first.mountPoint());
            QVERIFY(same(before.at(at), pair.first));
            QVERIFY(same(after.at(at), pair.second));
            // A pair is reported for its options alone; the first of it is the old record and the
            // second the new one.
            QVERIFY(pair.first.mountOptions() != pair.second.mountOptions());
            changedPoints.append(pair.first.mountPoint());
        }
        QCOMPARE(changedPoints, changed);
    }

    // The optionCount column is for the first record of the result. The short row kept in next
    // follows several of the long ones, to show that reading goes on at the right place after
    // them.
    void longLines_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QStringList>("mountPoints");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<int>("optionCount");

        const QByteArray longDir = "/mnt/" + QByteArray(1500, 'd');
        const QByteArray next = "next /mnt/next ext4 rw 0 0\n";
        QTest::newRow("mount point of 1500 bytes")
            << "src " + longDir + " tmpfs rw,relatime 0 0\n" + next
            << QStringList{QString::fromLatin1(longDir), "/mnt/next"} << QStringList{"tmpfs", "ext4"} << 2;
        // Each round adds 5 bytes to the line but 2 to the decoded path, so the 1505 bytes in the
        // table become a mount point of 605 characters. A limit applied to the decoded length
        // alone would not show here.
        QByteArray blanks = "/mnt/";
        for (int i = 0; i < 300; ++i)
            blanks += "a\\040";
        QTest::newRow("escaped blanks past a kilobyte")
            << "src " + blanks + " fuse.sshfs rw 0 0\n" + next
            << QStringList{QString::fromLatin1(blanks).replace(QLatin1String("\\040"), QLatin1String(" ")),
                           "/mnt/next"}
            << QStringList{"fuse.sshfs", "ext4"} << 1;
        // One "rw" and 400 numbered options make the expected 401, in a field of more than 12,000
        // bytes.
        QByteArray options = "rw";
        for (int i = 0; i < 400; ++i)
            options += ",lowerdir" + QByteArray::number(i) + "=/var/lib/layers/" + QByteArray::number(i);
        QTest::newRow("options of many kilobytes")
            << "overlay /merged overlay " + options + " 0 0\n" + next
            << QStringList{"/merged", "/mnt/next"} << QStringList{"overlay", "ext4"} << 401;
        QTest::newRow("source of 3000 bytes")
            << "//" + QByteArray(3000, 's') + "/share /mnt/s cifs rw 0 0\n"
            << QStringList{"/mnt/s"} << QStringList{"cifs"} << 1;
        // The NUL is appended as a separate char, since a string literal converted to QByteArray
        // would end at it. The line that holds it must give no record at all, so "next" becomes
        // the first one.
        QTest::newRow("NUL in a line")
            << QByteArray("src /mnt/a") + '\0' + "b tmpfs rw 0 0\n" + next << QStringList{"/mnt/next"}
            << QStringList{"ext4"} << 1;
        // The end of the file closes the last line as a newline would.
        QTest::newRow("last line without newline")
            << next + "src /mnt/last tmpfs rw 0 0" << QStringList{"/mnt/next", "/mnt/last"}
            << QStringList{"ext4", "tmpfs"} << 1;
    }

    // Lines of any length are read whole: no record is made of a cut line.
    void longLines()
    {
        QFETCH(QByteArray, table);
        QFETCH(QStringList, mountPoints);
        QFETCH(QStringList, types);
        QFETCH(int, optionCount);

        const QList<ProcMountsInfoRecord> records = scan(table);
        // The fetched column hides the function of the same name, hence the leading colons.
        QCOMPARE(::mountPoints(records), mountPoints);
        QStringList fsTypes;
        for (const ProcMountsInfoRecord& record : records)
            fsTypes << record.fsType();
        QCOMPARE(fsTypes, types);
        // The comparisons above have shown that there is a first record.
        QCOMPARE(records.first().mountOptions().size(), optionCount);
        // Parsing the bytes in memory must give what the scan gave from the file, however the file
        // was read in pieces.
        QVERIFY(same(ProcMountsInfoPrivate::parseTable(table), records));
    }

    // The rows give input only; cLibraryRecords() works out the expected records when the test
    // runs.
    void sameAsCLibrary_data()
    {
        QTest::addColumn<QByteArray>("table");

        QTest::newRow("plain") << QByteArray(baseTable);
        QTest::newRow("blanks and tabs") << QByteArray("  \tsrc\t\t/mnt/a   tmpfs \t rw,ro   0 0  \n");
        QTest::newRow("comments and empty lines")
            << QByteArray("# comment\n\n   \n  # indented\nsrc /mnt/a tmpfs rw 0 0\n");
        // The lines end after one, two and three fields. Which of them still give a record is
        // decided by ProcMountsInfo::record() on the C library's side.
        QTest::newRow("missing fields") << QByteArray("src\nsrc /mnt/a\nsrc /mnt/b tmpfs\n");
        // Besides blank, tab, newline and backslash there is \054, the octal form of a comma.
        // Decoded before the options are split, it would turn "o\054p" into two options, so the
        // parser has to treat it just as the C library does.
        QTest::newRow("escapes")
            << QByteArray("a\\040b /m\\011n\\012t\\134x\\\\y t\\040y o\\054p 0 0\n");
        // These are not plain escapes: a letter after the backslash, two digits instead of three,
        // a backslash at the end of a field, and \134 followed by a further digit.
        QTest::newRow("other backslashes")
            << QByteArray("a\\x /m\\04 t\\ o\\1345 0 0\nb /n\\ \\ t 0 0\n");
        // The line stops after the options, so the carriage return directly follows "rw" and both
        // readers must agree on whether it belongs to the option.
        QTest::newRow("carriage return") << QByteArray("src /mnt/a tmpfs rw\r\n");
        // The two bytes are not valid UTF-8; both sides must turn them into the same string.
        QTest::newRow("non-UTF-8 bytes") << QByteArray("src /mnt/\xe4\xff tmpfs rw 0 0\n");
    }

    // The table's format as the C library reads it.
    void sameAsCLibrary()
    {
        QFETCH(QByteArray, table);
        const QList<ProcMountsInfoRecord> expected = cLibraryRecords(table);
        const QList<ProcMountsInfoRecord> records = ProcMountsInfoPrivate::parseTable(table);
        // Checked once before the QVERIFY, which leaves the function on failure, so that both
        // lists are printed first.
        if (!same(records, expected)) {
            qDebug() << "ours:" << records;
            qDebug() << "C library:" << expected;
        }
        QVERIFY(same(records, expected));
    }

    // A real mount point longer than a kilobyte, in a mount namespace of the
    // test's own.
    void realLongMountPoint()
    {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            QSKIP("unshare is not installed");
        QProcess child;
        // Private propagation keeps the child's mount from reaching the outer namespace. The mount
        // goes away with the namespace when the child ends, so there is nothing to unmount and
        // m_dir can be removed.
        child.start(unshare, {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                              QCoreApplication::applicationFilePath(), QString::fromLatin1(kMountLongArgument),
                              m_dir.path()});
        QVERIFY(child.waitForFinished(30000));
        const QByteArray out = child.readAllStandardOutput();
        const QByteArray err = child.readAllStandardError();
        // Making a namespace and mounting take rights that the test may not have. Without them the
        // child stops before it prints the word, and its error output becomes the reason for the
        // skip.
        if (!out.contains("MOUNTED"))
            QSKIP(qPrintable(QStringLiteral("no mount namespace of our own: ") + QString::fromLocal8Bit(err)));
        // The exit code has a meaning only after a normal exit, so the status is looked at as
        // well.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, err.constData());
        QVERIFY(out.contains("FOUND 1"));
    }

    // Of two mounts on one point the later one covers the earlier. The list keeps both rows, while
    // the index by mount point must lead to the later one, here source "b".
    void lastRecordOfMountPointIsIndexed()
    {
        ProcMountsInfoScanResult result;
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
        // The options are printed as one quoted string joined by commas. The blank at the end
        // comes from the automatic spacing, so it is part of the expected text.
        QCOMPARE(text, QStringLiteral("Marlin::ProcMountsInfoRecord(\"src\", \"tmpfs\", \"/mnt/x\", "
                                      "\"rw,size=1k\") Marlin::ProcMountsInfoRecord(Invalid) "));
        text.clear();
        // noquote() set on the stream must hold inside the record's own output too.
        QDebug(&text).noquote() << records.first();
        QCOMPARE(text, QStringLiteral("Marlin::ProcMountsInfoRecord(src, tmpfs, /mnt/x, rw,size=1k) "));
    }

    // Reads the machine's real table, so it needs /proc to be mounted.
    void liveSnapshot()
    {
        ProcMountsInfo* info = ProcMountsInfo::ptr();
        QCOMPARE(ProcMountsInfo::ptr(), info);
        // The first scan has been applied before ptr() returns.
        QVERIFY(!info->records().isEmpty());
        const ProcMountsInfoRecord proc = info->find(QStringLiteral("/proc"));
        QVERIFY(proc.isValid());
        // With a source given, both the mount point and the source have to match; the next check
        // uses the right mount point with a wrong source and expects an invalid record.
        QCOMPARE(info->find(QStringLiteral("/proc"), proc.fsName()).mountPoint(),
                 QStringLiteral("/proc"));
        QVERIFY(!info->find(QStringLiteral("/proc"), QStringLiteral("no-such-source")).isValid());
        QVERIFY(!info->find(QStringLiteral("/no/such/mount")).isValid());
        const QList<ProcMountsInfoRecord> bySource =
            info->recordsForFsTypes({proc.fsName()});
        // An empty list would pass the loop below without a single comparison.
        QVERIFY(!bySource.isEmpty());
        for (const ProcMountsInfoRecord& r : bySource)
            QCOMPARE(r.fsName(), proc.fsName());
    }

    void supersededScanIsDroppedAndNothingChangesTwice()
    {
        // An instance of its own, so the spies see the signals of these three scans and not those
        // of the shared one from ptr().
        ProcMountsInfo info;
        const QList<ProcMountsInfoRecord> before = info.records();
        QSignalSpy removed(&info, &ProcMountsInfo::recordRemoved);
        QSignalSpy added(&info, &ProcMountsInfo::recordAdded);
        QSignalSpy changed(&info, &ProcMountsInfo::recordChanged);
        // Two scans are left pending and a synchronous one overtakes them. Their late results
        // could arrive in processEvents(), and applying one would have to show in the records or
        // the spies. The machine's mounts must not change meanwhile.
        info.scanMounts();
        info.scanMounts();
        info.scanMounts(false);
        // The synchronous scan superseded both pending ones.
        QCoreApplication::processEvents();
        QVERIFY(same(info.records(), before));
        QCOMPARE(removed.count() + added.count() + changed.count(), 0);
    }
};

// Written out in place of a QTEST macro because the child mode has to come first: Qt Test would
// turn down "--mount-long" as an unknown option.
int main(int argc, char** argv)
{
    // Child mode for realLongMountPoint.
    if (argc == 3 && qstrcmp(argv[1], kMountLongArgument) == 0)
        return mountLongAndScan(QFile::decodeName(argv[2]));
    // Has to exist before the tests run: realLongMountPoint() asks it for the path of this
    // program, and the pending scans need its event handling.
    QCoreApplication app(argc, argv);
    TestProcMountsInfo test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_procmountsinfo.moc"

// Which mounts are FAT or exFAT: disk images of the test's own in its mount
// namespace (FAT and exFAT through the kernel's driver where it has one,
// else through fusefat and exfat-fuse), and fixture mount tables with udev
// device records for the FUSE drivers that name no subtype.

#include "scratchmounts.h"

#include "descriptor_p.h"
#include "mounting/fatmounts.h"
#include "mounting/fatmounts_p.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Marlin;

class TestFatMounts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mounted_data();
    void mounted();
    void fixtureTables_data();
    void fixtureTables();
    void udevProperty_data();
    void udevProperty();

private:
    QTemporaryDir m_dir;
};

void TestFatMounts::mounted_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("fat");
    QTest::newRow("tmpfs") << QStringLiteral("tmpfs") << false;
    QTest::newRow("ext4") << QStringLiteral("ext4") << false;
    QTest::newRow("FAT") << QStringLiteral("vfat") << true;
    QTest::newRow("exFAT") << QStringLiteral("exfat") << true;
}

// The mount's root, a file in it, and the mount point asked of through the
// folder it is in, which is on another file system.
void TestFatMounts::mounted()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to mount");
    QFETCH(QString, type);
    QFETCH(bool, fat);
    QVERIFY(m_dir.isValid());
    const QString at = m_dir.filePath(type);
    if (type == QLatin1String("tmpfs"))
        QVERIFY(MarlinTest::mountTmpfs(at, 1 << 20));
    else
        QVERIFY(MarlinTest::mountImage(m_dir.filePath(type + QStringLiteral(".img")), at, type, 64 << 20));
    QFile file(at + QStringLiteral("/file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    const Descriptor root(::open(QFile::encodeName(at).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const Descriptor inside(::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_CLOEXEC));
    const Descriptor above(::open(QFile::encodeName(m_dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(root.isValid() && inside.isValid() && above.isValid());
    QCOMPARE(FatMounts::isFat(root.get()), fat);
    QCOMPARE(FatMounts::isFat(inside.get()), fat);
    // Asked again: known by now.
    QCOMPARE(FatMounts::isFat(inside.get()), fat);
    struct stat st;
    QVERIFY(::fstat(root.get(), &st) == 0);
    QCOMPARE(FatMounts::isFat(above.get(), QFile::encodeName(type), quint64(st.st_dev)), fat);
    QCOMPARE(FatMounts::isFat(root.get(), QByteArray("file"), quint64(st.st_dev)), fat);
    QVERIFY(!FatMounts::isFat(above.get()));
}

void TestFatMounts::fixtureTables_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("udevRecord");
    QTest::addColumn<bool>("fat");
    // Device 0:77 (a FUSE mount's own number), or 7:5 (the block device a
    // fuseblk mount serves).
    const QByteArray fuse = "90 30 0:77 / /media/stick rw,nosuid,nodev,relatime - ";
    const QByteArray block = "91 30 7:5 / /media/card rw,nosuid,nodev,relatime - ";
    const QByteArray exfat = "N:loop5\nS:disk/by-uuid/1234-ABCD\nE:ID_FS_USAGE=filesystem\nE:ID_FS_TYPE=exfat\n"
                             "E:ID_FS_VERSION=1.0\n";
    QTest::newRow("fusefat, by its subtype") << fuse + "fuse.fusefat /tmp/stick.img rw" << QByteArray() << true;
    QTest::newRow("a FUSE driver naming exFAT as its subtype")
        << fuse + "fuse.exfat /dev/sdz1 rw" << QByteArray() << true;
    QTest::newRow("sshfs") << fuse + "fuse.sshfs user@host:/media/stick rw" << QByteArray() << false;
    QTest::newRow("a FAT label on another FUSE driver")
        << fuse + "fuse.sshfs vfat rw,fsname=vfat" << exfat << false;
    QTest::newRow("fuseblk, exFAT as udev records it")
        << block + "fuseblk /dev/nonexistent-loop rw,allow_other" << exfat << true;
    QTest::newRow("fuseblk, FAT as udev records it")
        << block + "fuseblk /dev/nonexistent-loop rw" << QByteArray("E:ID_FS_TYPE=vfat\n") << true;
    QTest::newRow("fuseblk, NTFS as udev records it")
        << block + "fuseblk /dev/nonexistent-loop rw" << QByteArray("E:ID_FS_TYPE=ntfs\n") << false;
    QTest::newRow("fuseblk, no record, a source that is no device")
        << block + "fuseblk /dev/nonexistent-loop rw" << QByteArray() << false;
    QTest::newRow("fuseblk, a record without its type")
        << block + "fuseblk /dev/nonexistent-loop rw" << QByteArray("E:ID_FS_USAGE=filesystem\n") << false;
    QTest::newRow("a kernel driver's mount, told by statfs alone")
        << block + "vfat /dev/nonexistent-loop rw" << QByteArray("E:ID_FS_TYPE=vfat\n") << false;
}

// The FUSE mount of the device in a table of one line besides the root:
// its subtype where it names one, else the record of the block device.
void TestFatMounts::fixtureTables()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, udevRecord);
    QFETCH(bool, fat);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile table(dir.filePath(QStringLiteral("mountinfo")));
    QVERIFY(table.open(QIODevice::WriteOnly));
    table.write("30 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n" + line + '\n');
    table.close();
    const QByteArray udevData = QFile::encodeName(dir.filePath(QStringLiteral("udev")));
    QVERIFY(QDir().mkpath(QFile::decodeName(udevData)));
    if (!udevRecord.isEmpty()) {
        QFile record(QFile::decodeName(udevData + "/b7:5"));
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write(udevRecord);
    }
    const dev_t device = line.contains(" 7:5 ") ? ::makedev(7, 5) : ::makedev(0, 77);
    const QByteArray path = QFile::encodeName(table.fileName());
    QCOMPARE(FatMountsPrivate::fuseMountIsFat(path.constData(), udevData, device), fat);
    // Another device is none of these.
    QVERIFY(!FatMountsPrivate::fuseMountIsFat(path.constData(), udevData, ::makedev(0, 78)));
}

void TestFatMounts::udevProperty_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("among others") << QByteArray("S:disk/by-label/X\nE:ID_FS_TYPE=exfat\nE:ID_FS_UUID=1\n")
                                  << QByteArray("exfat");
    QTest::newRow("the last line, no newline") << QByteArray("E:ID_FS_USAGE=filesystem\nE:ID_FS_TYPE=vfat")
                                               << QByteArray("vfat");
    QTest::newRow("a longer name first") << QByteArray("E:ID_FS_TYPE_OLD=ntfs\nE:ID_FS_TYPE=vfat\n")
                                         << QByteArray("vfat");
    QTest::newRow("a link named so, not a property") << QByteArray("S:E:ID_FS_TYPE=vfat\n") << QByteArray();
    QTest::newRow("none") << QByteArray("E:ID_FS_USAGE=filesystem\n") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestFatMounts::udevProperty()
{
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, value);
    QCOMPARE(FatMountsPrivate::udevProperty(record, "ID_FS_TYPE"), value);
}

QTEST_GUILESS_MAIN(TestFatMounts)
#include "tst_fatmounts.moc"

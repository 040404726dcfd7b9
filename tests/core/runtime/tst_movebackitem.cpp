// What the undo of a move or rename takes back at the item's place on a
// disk once the kernel forgot its items, which exFAT then numbers anew:
// exFAT keeps no owners (every node shows the owner the disk is mounted
// for), so there the node of the item's kind goes back as the user's
// wherever the user may write its folder, and nowhere else; on ext4 another
// user's node saved at the item's name never does. The disks are mounted
// for root; the undo's look is taken as "nobody", who may read udev's
// record of the device (made by the test, on a /run of its mount namespace's
// own) but not the device.

#include "scratchmounts.h"
#include "unprivileged.h"

#include "descriptor_p.h"
#include "runtime/itemidentity.h"
#include "runtime/movebackitem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Marlin;

namespace {

const char folderVariable[] = "MARLIN_TEST_FOLDER";
const char recordVariable[] = "MARLIN_TEST_RECORD";

// A record as the undo keeps it, through the environment.
QString recordText(const ItemIdentity& identity)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(identity.device)
        .arg(identity.inode)
        .arg(identity.owner)
        .arg(identity.born)
        .arg(identity.generation)
        .arg(identity.kind);
}

ItemIdentity recordOf(const QString& text)
{
    const QStringList fields = text.split(QLatin1Char(' '));
    ItemIdentity identity;
    if (fields.size() != 6)
        return identity;
    identity.device = fields.at(0).toULongLong();
    identity.inode = fields.at(1).toULongLong();
    identity.owner = fields.at(2).toUInt();
    identity.born = fields.at(3).toLongLong();
    identity.generation = fields.at(4).toLongLong();
    identity.kind = fields.at(5).toUInt();
    return identity;
}

// Puts udev's record of the block device on a /run of the test's own, as a
// desktop has it; only in the mount namespace that tests/isolate --mount-ns
// made for the test, which the record leaves with the test.
bool recordInUdev(dev_t device, const QByteArray& type)
{
    char own[64] = {};
    if (::readlink("/proc/self/ns/mnt", own, sizeof own - 1) <= 0 || qgetenv("MARLIN_TEST_MOUNT_NS") != own
        || !MarlinTest::mountTmpfs(QStringLiteral("/run"), 1 << 20) || !QDir().mkpath(QStringLiteral("/run/udev/data")))
        return false;
    QFile record(QStringLiteral("/run/udev/data/b%1:%2").arg(::major(device)).arg(::minor(device)));
    return record.open(QIODevice::WriteOnly) && record.write("E:ID_FS_TYPE=" + type + '\n') > 0;
}

} // namespace

class TestMoveBackItem : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void takesBackAsAnotherUser_data();
    void takesBackAsAnotherUser();

private:
    // A /run of the test's own is mounted.
    bool m_run = false;
};

void TestMoveBackItem::cleanup()
{
    if (m_run)
        ::umount2("/run", MNT_DETACH);
    m_run = false;
}

void TestMoveBackItem::takesBackAsAnotherUser_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<bool>("taken");
    QTest::newRow("exFAT for root, its folders anyone's to write")
        << QStringLiteral("exfat") << QStringLiteral("umask=000") << false << true;
    QTest::newRow("exFAT for root, its folders root's alone to write")
        << QStringLiteral("exfat") << QStringLiteral("umask=022") << false << false;
    QTest::newRow("ext4, root's file saved at its name in a folder anyone's to write")
        << QStringLiteral("ext4") << QString() << true << false;
}

// The item, a file in "shared", is recorded; on ext4 root saves a file of
// their own at its name; the kernel forgets the items. Then, as "nobody":
// whether what is at the item's place goes back as the item.
void TestMoveBackItem::takesBackAsAnotherUser()
{
    QFETCH(bool, taken);
    if (MarlinTest::isUnprivilegedRun()) {
        const ItemIdentity recorded = recordOf(qEnvironmentVariable(recordVariable));
        QVERIFY(!recorded.isNull());
        const Descriptor folder(::open(qgetenv(folderVariable).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(folder.isValid());
        const ItemIdentity found = ItemIdentity::of(folder.get(), "item");
        QVERIFY(!found.isNull());
        QVERIFY(found.inode != recorded.inode);
        QCOMPARE(MoveBackItem::takesBack(recorded, found), taken);
        return;
    }
    if (!MarlinTest::mustDropPrivileges())
        QSKIP("needs root, to mount a disk image and to be another user too");
    QFETCH(QString, type);
    QFETCH(QString, options);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Passable for the other user.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QString disk = dir.filePath(QStringLiteral("disk"));
    QVERIFY(MarlinTest::mountImage(dir.filePath(QStringLiteral("disk.img")), disk, type, 64 << 20, options));
    const QByteArray shared = QFile::encodeName(disk) + "/shared";
    QVERIFY(::mkdir(shared.constData(), 0777) == 0);
    if (type == QLatin1String("ext4"))
        QVERIFY(::chmod(QFile::encodeName(disk).constData(), 0755) == 0 && ::chmod(shared.constData(), 0777) == 0);
    QFile item(QFile::decodeName(shared + "/item"));
    QVERIFY(item.open(QIODevice::WriteOnly) && item.write("the item") == 8);
    item.close();
    const Descriptor folder(::open(shared.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const ItemIdentity recorded = ItemIdentity::of(folder.get(), "item");
    QCOMPARE(recorded.kind, quint32(S_IFREG));
    if (replaced) {
        QVERIFY(::rename(QByteArray(shared + "/item").constData(), QByteArray(shared + "/aside").constData()) == 0);
        QFile theirs(QFile::decodeName(shared + "/item"));
        QVERIFY(theirs.open(QIODevice::WriteOnly) && theirs.write("root's") == 6);
    }
    QVERIFY(MarlinTest::dropCaches());
    struct stat st;
    QVERIFY(::stat(shared.constData(), &st) == 0);
    if (type != QLatin1String("ext4")) {
        QVERIFY(recordInUdev(st.st_dev, type.toLatin1()));
        m_run = true;
    }

    const QString row = QStringLiteral("%1:%2").arg(QLatin1String(QTest::currentTestFunction()),
                                                    QLatin1String(QTest::currentDataTag()));
    const QStringList environment{QLatin1String(folderVariable) + QLatin1Char('=') + QFile::decodeName(shared),
                                  QLatin1String(recordVariable) + QLatin1Char('=') + recordText(recorded)};
    QCOMPARE(MarlinTest::runUnprivileged(row, environment), 0);
}

QTEST_GUILESS_MAIN(TestMoveBackItem)
#include "tst_movebackitem.moc"

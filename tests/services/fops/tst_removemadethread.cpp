// The removal of what a copy or creation made, as the undo asks for it, on
// the disks people carry (FAT and exFAT, which number a node anew once the
// kernel forgets it) and on ext4, disk images of the test's own, and on a
// tmpfs. Between its read of the tree and the removal, the kernel forgets
// every node that nobody holds, and another program may put a folder where
// a file was: what is still what was read goes, all of it, however it is
// numbered now; what took a node's place stays, and so does the folder that
// holds it. A file rewritten in place since the record, its size and times
// put back, keeps the whole tree in place. A folder sent to go once emptied
// goes only while it is empty and a folder.

#include "rawfile.h"
#include "removemadethread.h"
#include "scratchmounts.h"
#include "treebytes.h"

#include "descriptor_p.h"
#include "runtime/itemidentity.h"
#include "runtime/madeitem.h"
#include "runtime/treereader.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

QByteArray bytes(const QString& path)
{
    return QFile::encodeName(path);
}

// What happens between the read and the removal; or, Rewritten, between
// the record and the removal: a file rewritten in place, its times put
// back.
enum class Meanwhile { Nothing, Forgotten, FileMadeFolder, Rewritten };

// The item at name in folder, held as heldFolder, as the undo sends it.
MadeItem madeItemIn(const QByteArray& folder, int heldFolder, const QByteArray& name)
{
    MadeItem item;
    struct stat st;
    if (::fstat(heldFolder, &st) != 0)
        return item;
    item.folder = folder;
    item.folderDevice = st.st_dev;
    item.folderInode = st.st_ino;
    item.name = name;
    item.identity = ItemIdentity::of(heldFolder, name);
    return item;
}

} // namespace

Q_DECLARE_METATYPE(Meanwhile)
Q_DECLARE_METATYPE(RemoveMadeThread::Outcome)

class TestRemoveMadeThread : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void removed_data();
    void removed();
    void emptiedFolder_data();
    void emptiedFolder();

private:
    QTemporaryDir m_dir;
    QStringList m_mounted;
    int m_run = 0;
};

void TestRemoveMadeThread::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to mount disk images");
    QVERIFY(m_dir.isValid());
    for (const char* disk : {"vfat", "exfat", "ext4"}) {
        const QString at = m_dir.filePath(QLatin1String(disk));
        QVERIFY(mountImage(m_dir.filePath(QLatin1String(disk) + QStringLiteral(".img")), at,
                           QLatin1String(disk), 64 << 20));
        m_mounted << at;
    }
    const QString tmpfs = m_dir.filePath(QStringLiteral("tmpfs"));
    QVERIFY(mountTmpfs(tmpfs, 16 << 20));
    m_mounted << tmpfs;
}

void TestRemoveMadeThread::cleanupTestCase()
{
    for (const QString& at : qAsConst(m_mounted))
        ::umount2(bytes(at).constData(), MNT_DETACH);
}

void TestRemoveMadeThread::removed_data()
{
    QTest::addColumn<QString>("disk");
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::addColumn<RemoveMadeThread::Outcome>("outcome");
    // What stays, by its path below the tree.
    QTest::addColumn<QByteArrayList>("left");
    for (const char* disk : {"vfat", "exfat", "ext4"}) {
        QTest::addRow("%s, as read", disk)
            << QString::fromLatin1(disk) << Meanwhile::Nothing << RemoveMadeThread::Outcome::Removed
            << QByteArrayList();
        QTest::addRow("%s, forgotten meanwhile", disk)
            << QString::fromLatin1(disk) << Meanwhile::Forgotten << RemoveMadeThread::Outcome::Removed
            << QByteArrayList();
        QTest::addRow("%s, forgotten and a folder where a file was", disk)
            << QString::fromLatin1(disk) << Meanwhile::FileMadeFolder << RemoveMadeThread::Outcome::Left
            << QByteArrayList{"", "sub", "sub/b", "sub/b/theirs"};
    }
    // Not on FAT and exFAT: they keep no change time, that alone tells.
    for (const char* disk : {"ext4", "tmpfs"}) {
        QTest::addRow("%s, a file rewritten in place, its times put back", disk)
            << QString::fromLatin1(disk) << Meanwhile::Rewritten << RemoveMadeThread::Outcome::Left
            << QByteArrayList{"", "a", "empty", "sub", "sub/b", "sub/c"};
    }
}

void TestRemoveMadeThread::removed()
{
    QFETCH(QString, disk);
    QFETCH(Meanwhile, meanwhile);
    QFETCH(RemoveMadeThread::Outcome, outcome);
    QFETCH(QByteArrayList, left);
    const QByteArray folder = bytes(m_dir.filePath(disk)) + "/run" + QByteArray::number(++m_run);
    QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    const QByteArray tree = folder + "/tree";
    for (const char* below : {"", "/sub", "/empty"})
        QVERIFY(::mkdir(QByteArray(tree + below).constData(), 0755) == 0);
    QVERIFY(Marlin::Test::writeRaw(tree + "/a", QByteArray(5000, 'a')));
    QVERIFY(Marlin::Test::writeRaw(tree + "/sub/b", "b") && Marlin::Test::writeRaw(tree + "/sub/c", "c"));

    // As the undo records it when the operation ends.
    const Descriptor held(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    MadeItem item = madeItemIn(folder, held.get(), "tree");
    QVERIFY(!item.identity.isNull());
    struct stat st;
    QVERIFY(::fstatat(held.get(), "tree", &st, AT_SYMLINK_NOFOLLOW) == 0);
    TreeReader reader(false, -1);
    item.state = reader.read(held.get(), item.name, st, QByteArray(), {}).state;
    QVERIFY(!item.state.isEmpty());
    if (meanwhile == Meanwhile::Rewritten)
        QVERIFY(Marlin::Test::rewriteRaw(tree + "/sub/b", "B"));

    auto result = std::make_shared<RemoveMadeThread::Outcome>(RemoveMadeThread::Outcome::Failed);
    RemoveMadeThread removal(item, QFile::decodeName(tree), result);
    bool read = false;
    // Emitted on the removal's own thread once the tree is read as
    // recorded, before anything goes.
    connect(
        &removal, &RemoveMadeThread::measured, this,
        [&](qulonglong) {
            read = true;
            if (meanwhile == Meanwhile::FileMadeFolder) {
                QVERIFY(::unlink(QByteArray(tree + "/sub/b").constData()) == 0);
                QVERIFY(::mkdir(QByteArray(tree + "/sub/b").constData(), 0755) == 0);
                QVERIFY(Marlin::Test::writeRaw(tree + "/sub/b/theirs", "theirs"));
            }
            if (meanwhile == Meanwhile::Forgotten || meanwhile == Meanwhile::FileMadeFolder)
                QVERIFY(dropCaches());
        },
        Qt::DirectConnection);
    removal.work();
    QCOMPARE(read, meanwhile != Meanwhile::Rewritten);
    const IterationResult* failure = removal.result();
    QVERIFY2(!failure, failure ? qPrintable(failure->message) : "");
    QCOMPARE(*result, outcome);
    QCOMPARE(treeAt(tree).keys(), left);
}

void TestRemoveMadeThread::emptiedFolder_data()
{
    QTest::addColumn<QString>("disk");
    // What is at the folder's name when it is removed: "empty", "a file in
    // it", "a file" in its place.
    QTest::addColumn<QString>("found");
    QTest::addColumn<bool>("forgotten");
    QTest::addColumn<RemoveMadeThread::Outcome>("outcome");
    for (const char* disk : {"vfat", "exfat", "ext4"}) {
        for (const bool forgotten : {false, true}) {
            const char* since = forgotten ? ", forgotten since" : "";
            QTest::addRow("%s, empty%s", disk, since) << QString::fromLatin1(disk) << QStringLiteral("empty")
                                                      << forgotten << RemoveMadeThread::Outcome::Removed;
            QTest::addRow("%s, a file in it%s", disk, since)
                << QString::fromLatin1(disk) << QStringLiteral("a file in it") << forgotten
                << RemoveMadeThread::Outcome::Left;
        }
        QTest::addRow("%s, a file in its place, forgotten since", disk)
            << QString::fromLatin1(disk) << QStringLiteral("a file") << true << RemoveMadeThread::Outcome::Left;
    }
}

// A folder the operation made, sent without a state: the undo took what
// was in it back one by one. It goes while it is an empty folder, however
// it is numbered now; anything else at its name stays as it is.
void TestRemoveMadeThread::emptiedFolder()
{
    QFETCH(QString, disk);
    QFETCH(QString, found);
    QFETCH(bool, forgotten);
    QFETCH(RemoveMadeThread::Outcome, outcome);
    const QByteArray folder = bytes(m_dir.filePath(disk)) + "/run" + QByteArray::number(++m_run);
    const QByteArray made = folder + "/made";
    QVERIFY(::mkdir(folder.constData(), 0755) == 0 && ::mkdir(made.constData(), 0755) == 0);
    const Descriptor held(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    MadeItem item = madeItemIn(folder, held.get(), "made");
    QVERIFY(!item.identity.isNull());
    // As the service gets it: the bus carries no kind.
    item.identity.kind = 0;
    if (found == QLatin1String("a file in it")) {
        QVERIFY(Marlin::Test::writeRaw(made + "/the user's", "the user's"));
    } else if (found == QLatin1String("a file")) {
        QVERIFY(::rmdir(made.constData()) == 0 && Marlin::Test::writeRaw(made, "the user's"));
    }
    const QMap<QByteArray, QByteArray> before = treeAt(made);
    if (forgotten)
        QVERIFY(dropCaches());

    auto result = std::make_shared<RemoveMadeThread::Outcome>(RemoveMadeThread::Outcome::Failed);
    RemoveMadeThread removal(item, QFile::decodeName(made), result);
    removal.work();
    const IterationResult* failure = removal.result();
    QVERIFY2(!failure, failure ? qPrintable(failure->message) : "");
    QCOMPARE(*result, outcome);
    const bool removed = outcome == RemoveMadeThread::Outcome::Removed;
    QCOMPARE(treeAt(made), removed ? decltype(before)() : before);
}

QTEST_GUILESS_MAIN(TestRemoveMadeThread)
#include "tst_removemadethread.moc"

// Undo of renames and moves through the real file-operation program while
// another user ("nobody") races it in a folder both may write, as a hostile
// user would: a loop of renameat2(RENAME_EXCHANGE) that swaps the user's item
// with a file of their own, through undo attempts for a few seconds a case;
// and a file removed and made anew that gets the inode number of the user's.
// Nothing of the other user's may arrive in a folder of the user's alone,
// and what the undo reports (moved back, or left and named in the note) is
// what happened to the user's item.

#include "entrybytes.h"
#include "nameswapper.h"
#include "rawfile.h"
#include "treebytes.h"
#include "undonote.h"
#include "unprivileged.h"
#include "scratchmounts.h"

#include "actions/undomanager.h"
#include "entry.h"
#include "entrylist.h"
#include "runtime/fops.h"
#include "runtime/movebackitem.h"
#include "vfs.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using MarlinTest::bytes;
using MarlinTest::entryOf;
using MarlinTest::namesIn;

namespace {

// "nobody", in the group "nogroup".
const uid_t otherUser = 65534;

const QString changedSince = QStringLiteral("Changed since, and so left in place:");

// Undo attempts per row of the swapping loop: as many as a few seconds
// take, and never fewer than make the race: each delay of the timed swap
// once at least.
constexpr int rowMilliseconds = 4000;
constexpr int delays = 30;
constexpr int minimumAttempts = delays;

struct Node
{
    bool exists = false;
    uid_t owner = uid_t(-1);
    ino_t inode = 0;
};

Node nodeAt(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return Node();
    return Node{true, st.st_uid, st.st_ino};
}

// Moves from to to, also across file systems, as the user.
bool moveAcross(const QByteArray& from, const QByteArray& to)
{
    if (::rename(from.constData(), to.constData()) == 0)
        return true;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("mv"), {QStringLiteral("-T"), QStringLiteral("--"), QFile::decodeName(from),
                                         QFile::decodeName(to)});
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace

class TestUndoRaces : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void swapLoop_data();
    void swapLoop();
    void reusedInode_data();
    void reusedInode();

private:
    QByteArray path(const char* name) const { return bytes(m_dir->path()) + '/' + name; }
    // Waits for the end of an operation of the test's own; its result.
    int wait(const FOpId& id);
    // Runs the event loop until done() holds, looked at whenever an
    // operation ends; false after a minute without.
    bool waitUntil(const std::function<bool()>& done);
    // Makes the folder shared: the other user's group may write it, and it
    // has no sticky bit.
    static bool makeShared(const QByteArray& folder);

    std::unique_ptr<QTemporaryDir> m_dir;
    QMap<QString, int> m_results;
    QByteArray m_mount;
    QEventLoop* m_loop = nullptr;
};

void TestUndoRaces::initTestCase()
{
    // Each note shown on the offscreen platform says this; the counts of
    // the rows are to be read instead.
    static const QtMessageHandler shown = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message != QLatin1String("This plugin does not support propagateSizeHints()"))
            shown(type, context, message);
    });
    QVERIFY(FOps::ptr()->isAvailable());
    // Before any undo manager's history: the loop ends once the emission
    // has reached them all.
    connect(FOps::ptr(), &FOps::operationFinished, this, [this](const FOpId& id, int result) {
        m_results.insert(id.stamp(), result);
        if (m_loop)
            m_loop->quit();
    });
}

void TestUndoRaces::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Passable for the other user.
    QVERIFY(::chmod(bytes(m_dir->path()).constData(), 0755) == 0);
}

void TestUndoRaces::cleanup()
{
    if (QMessageBox* note = MarlinTest::undoLeftNote())
        note->close();
    if (!m_mount.isEmpty())
        ::umount2(m_mount.constData(), MNT_DETACH);
    m_mount.clear();
    m_dir.reset();
}

int TestUndoRaces::wait(const FOpId& id)
{
    if (!waitUntil([&] { return m_results.contains(id.stamp()); }))
        return -100;
    return m_results.take(id.stamp());
}

bool TestUndoRaces::waitUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(deadline.remainingTime(), &loop, &QEventLoop::quit);
        m_loop = &loop;
        loop.exec();
        m_loop = nullptr;
    }
    return true;
}

bool TestUndoRaces::makeShared(const QByteArray& folder)
{
    return ::mkdir(folder.constData(), 0775) == 0 && ::chown(folder.constData(), 0, otherUser) == 0
        && ::chmod(folder.constData(), 0775) == 0;
}

void TestUndoRaces::swapLoop_data()
{
    QTest::addColumn<bool>("rename");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("once");
    QTest::addColumn<bool>("across");
    QTest::addColumn<QByteArray>("name");
    const QByteArray file("-a\nb \xe9.txt");
    const QByteArray folder("-dir\n\xff");
    QTest::newRow("rename back in the shared folder, file") << true << false << false << false << file;
    QTest::newRow("rename back in the shared folder, folder") << true << true << false << false << folder;
    QTest::newRow("move back into a private folder, file") << false << false << false << false << file;
    QTest::newRow("move back into a private folder, folder") << false << true << false << false << folder;
    // One swap, made at another moment of each undo: before the check in
    // the client, between it and the service's act, or after.
    QTest::newRow("move back into a private folder, file, one swap timed")
        << false << false << true << false << file;
    QTest::newRow("move back into a private folder, folder, one swap timed")
        << false << true << true << false << folder;
    // The private folder on a file system of its own: the move back is a
    // copy and a removal.
    QTest::newRow("move back across file systems, file, one swap timed") << false << false << true << true << file;
    QTest::newRow("move back across file systems, folder, one swap timed")
        << false << true << true << true << folder;
}

// The other user swaps the result of the user's rename or move with a file
// or folder of their own, in a loop, while the undo runs. Whatever the loop
// wins, nothing of theirs arrives in the user's private folder, nothing of
// either is lost or replaced, and the undo reports what became of the
// user's item: moved back to where it should be, or left and named in the
// note. A rename within the shared folder may move their item instead of
// the user's (their own, within a folder they may write anyway); the user's
// item is then untouched.
void TestUndoRaces::swapLoop()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to be another user too");
    QFETCH(bool, rename);
    QFETCH(bool, folder);
    QFETCH(bool, once);
    QFETCH(bool, across);
    QFETCH(QByteArray, name);
    const QByteArray shared = path("shared");
    QVERIFY(makeShared(shared));
    if (across) {
        m_mount = path("disk");
        QVERIFY(MarlinTest::mountTmpfs(QFile::decodeName(m_mount), 16 << 20));
    }
    const QByteArray priv = across ? path("disk/priv") : path("priv");
    QVERIFY(::mkdir(priv.constData(), 0700) == 0);
    // Where the user's item starts and where the operation puts it.
    const QByteArray before = (rename ? shared : priv) + '/' + name;
    const QByteArray after = shared + '/' + name + (rename ? ".new" : "");
    const QByteArray theirs = shared + "/theirs";
    if (folder) {
        QVERIFY(::mkdir(before.constData(), 0755) == 0);
        QVERIFY(Marlin::Test::writeRaw(before + "/file", "the user's"));
        QVERIFY(MarlinTest::runAsNobody({"mkdir", "--", theirs}));
        QVERIFY(MarlinTest::runAsNobody({"touch", "--", theirs + "/file"}));
    } else {
        QVERIFY(Marlin::Test::writeRaw(before, "the user's"));
        QVERIFY(MarlinTest::runAsNobody({"touch", "--", theirs}));
    }
    const ino_t mine = nodeAt(before).inode;
    const ino_t other = nodeAt(theirs).inode;
    MarlinTest::NameSwapper swapper(otherUser);
    QVERIFY(swapper.isValid());

    int movedBack = 0;
    int left = 0;
    int theirsRenamed = 0;
    int leftByService = 0;
    long swaps = 0;
    int attempts = 0;
    const QDeadlineTimer spent(rowMilliseconds);
    for (int attempt = 0; attempt < minimumAttempts || !spent.hasExpired(); ++attempt) {
        ++attempts;
        const QByteArray row = "attempt " + QByteArray::number(attempt);
        QObject provider;
        auto* manager = new UndoManager(&provider);
        QAction* undo = manager->undoAction();
        QAction* redo = manager->redoAction();
        QCOMPARE(wait(rename ? FOps::ptr()->rename(entryOf(before), entryOf(after))
                             : FOps::ptr()->move(EntryList(entryOf(before)), entryOf(shared))),
                 0);
        QVERIFY2(undo->isVisible() && nodeAt(after).owner == 0, row.constData());

        m_results.clear();
        QVERIFY(swapper.start(after, theirs, once ? attempt % delays * 100 : -1));
        undo->trigger();
        QVERIFY2(waitUntil([&] { return MarlinTest::undoLeftNote() || redo->isVisible() || undo->isVisible(); }), row.constData());
        swaps += swapper.stop();

        // Where both items are now.
        QMap<QByteArray, Node> nodes;
        for (const QByteArray& folderPath : {shared, priv}) {
            for (const QByteArray& entry : namesIn(folderPath))
                nodes.insert(folderPath + '/' + entry, nodeAt(folderPath + '/' + entry));
        }
        // The user's by its owner, as a copy across file systems is a new
        // file; on one file system by its inode too.
        QByteArray minePath;
        QByteArray otherPath;
        for (auto it = nodes.cbegin(); it != nodes.cend(); ++it)
            (it.value().owner == 0 ? minePath : otherPath) = it.key();
        QVERIFY2(nodes.size() == 2, QByteArray(row + ": " + QList<QByteArray>(nodes.keys()).join(' ')).constData());
        QVERIFY2(!minePath.isEmpty() && !otherPath.isEmpty(), row.constData());
        QCOMPARE(nodes.value(otherPath).inode, other);
        QCOMPARE(nodes.value(otherPath).owner, otherUser);
        if (!across)
            QCOMPARE(nodes.value(minePath).inode, mine);
        QCOMPARE(Marlin::Test::readRaw(folder ? minePath + "/file" : minePath), QByteArray("the user's"));
        QVERIFY2(!otherPath.startsWith(priv + '/'), QByteArray(row + ": theirs in the private folder").constData());
        QVERIFY2(!undo->isVisible(), QByteArray(row + ": the undo failed").constData());

        if (m_results.values().contains(MoveBackItem::ItemChanged))
            ++leftByService;
        if (QMessageBox* note = MarlinTest::undoLeftNote()) {
            // Left: nothing was moved, and the note names the item.
            QCOMPARE(note->text(), changedSince + QLatin1Char('\n') + entryOf(after).path());
            note->close();
            QVERIFY2(!redo->isVisible(), row.constData());
            QVERIFY2(!nodeAt(before).exists, row.constData());
            ++left;
        } else if (nodeAt(before).owner == 0) {
            ++movedBack;
        } else {
            // Reported as moved back, and not the user's item: only their
            // own, renamed within the shared folder.
            QVERIFY2(rename && nodeAt(before).inode == other, QByteArray(row + ": reported as moved back").constData());
            QVERIFY(minePath.startsWith(shared + '/'));
            ++theirsRenamed;
        }

        // The next attempt starts as this one did.
        const QByteArray aside = (minePath.startsWith(priv + '/') ? priv : shared) + "/aside";
        QVERIFY(::rename(minePath.constData(), aside.constData()) == 0);
        if (otherPath != theirs)
            QVERIFY(::rename(otherPath.constData(), theirs.constData()) == 0);
        if (!aside.startsWith(priv + '/'))
            QVERIFY(moveAcross(aside, before));
        else
            QVERIFY(::rename(aside.constData(), before.constData()) == 0);
    }
    qInfo("%d attempts: %d moved back, %d left in place (%d of them by the service), %d of theirs renamed instead; "
          "%ld swaps",
          attempts, movedBack, left, leftByService, theirsRenamed, swaps);
    // The other user swapped while the undo ran: the loop all along, the
    // timed swap at least where it came at once.
    QVERIFY(swaps > (once ? 0 : attempts));
}

void TestUndoRaces::reusedInode_data()
{
    QTest::addColumn<bool>("byOtherUser");
    QTest::addColumn<bool>("forgotten");
    QTest::newRow("the other user's new file") << true << false;
    QTest::newRow("a new file of the user's own") << false << false;
    QTest::newRow("the other user's new file, the kernel's cache dropped") << true << true;
    QTest::newRow("a new file of the user's own, the kernel's cache dropped") << false << true;
}

// After the user's rename in the shared folder, the result is removed and a
// new file written under its name, which ext4 gives the freed inode number.
// The undo leaves the other user's file where it is and names it in the
// note; the user's own new file goes back as the item. ext4 keeps its
// numbers and owners when the kernel forgets its items, unlike FAT: so it
// is also once it did.
void TestUndoRaces::reusedInode()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to mount a disk image and to be another user too");
    QFETCH(bool, byOtherUser);
    QFETCH(bool, forgotten);
    const QByteArray disk = path("disk");
    QVERIFY(MarlinTest::mountImage(QFile::decodeName(path("disk.img")), QFile::decodeName(disk),
                                   QStringLiteral("ext4"), 64 << 20));
    m_mount = disk;
    QVERIFY(::chmod(disk.constData(), 0755) == 0);
    const QByteArray shared = disk + "/shared";
    QVERIFY(makeShared(shared));
    const QByteArray before = shared + "/a.txt";
    const QByteArray after = shared + "/b.txt";
    QVERIFY(Marlin::Test::writeRaw(before, "the user's"));
    QObject provider;
    auto* manager = new UndoManager(&provider);
    QCOMPARE(wait(FOps::ptr()->rename(entryOf(before), entryOf(after))), 0);
    const ino_t mine = nodeAt(after).inode;

    constexpr int tries = 20;
    int tried = 0;
    do {
        if (byOtherUser) {
            QVERIFY(MarlinTest::runAsNobody({"rm", "-f", "--", after}));
            QVERIFY(MarlinTest::runAsNobody({"touch", "--", after}));
        } else {
            QVERIFY(::unlink(after.constData()) == 0);
            QVERIFY(Marlin::Test::writeRaw(after, "the user's new"));
        }
    } while (nodeAt(after).inode != mine && ++tried < tries);
    if (nodeAt(after).inode != mine)
        QSKIP(qPrintable(QStringLiteral("the kernel gave the new file another inode number %1 times").arg(tries)));
    if (forgotten)
        QVERIFY(MarlinTest::dropCaches());

    manager->undoAction()->trigger();
    QVERIFY(waitUntil([&] { return MarlinTest::undoLeftNote() || manager->redoAction()->isVisible(); }));
    if (!byOtherUser) {
        QVERIFY(!MarlinTest::undoLeftNote());
        QVERIFY(!nodeAt(after).exists);
        QCOMPARE(Marlin::Test::readRaw(before), QByteArray("the user's new"));
        return;
    }
    QVERIFY(!nodeAt(before).exists);
    QCOMPARE(nodeAt(after).owner, otherUser);
    QMessageBox* note = MarlinTest::undoLeftNote();
    QVERIFY(note);
    QCOMPARE(note->text(), changedSince + QLatin1Char('\n') + entryOf(after).path());
    QVERIFY(!manager->redoAction()->isVisible());
}

QTEST_MAIN(TestUndoRaces)
#include "tst_undoraces.moc"

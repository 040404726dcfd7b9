// The undo's move back across file systems, through the real file-operation
// program on the test's private bus, stopped at each of its steps: killed
// (kill -9) at each step, and cut off by a power cut at each of its syncs
// (faultfs in durable mode, the tree turned into what the cut leaves). Of a
// file and of a folder, onto a loop ext4 disk and onto faultfs, with the
// service's notes on faultfs too; of a file and a folder onto FAT and exFAT
// disks, whose drivers may keep no modes (fusefat has no chmod at all).
// Whatever the moment, the item is whole where the user sees it, where it
// was or where it went back to, and nothing of it is ever hidden beside it;
// a folder that goes back in steps (its disk's FUSE driver cannot rename
// without replacing, and fusefat empties a folder it renames) has each of
// its files whole where it was or where it went back to. Once the service has
// started again, nothing of it stays hidden where it goes back to either,
// and what is there is the whole item, also where the kernel forgot the
// nodes of a FAT or exFAT disk before, which their drivers then number
// anew. What another user who may write the
// folder it goes back to does between the kill and the next start is never
// taken for the service's own, and a note on a file system that does not
// answer holds up no other move back. A folder of the notes' path that
// another makes just before the service does is taken as found.

#include "faultfsmount.h"
#include "fopsservicetest.h"
#include "heldnodes.h"
#include "patterned.h"
#include "rawfile.h"
#include "scratchmounts.h"
#include "treebytes.h"
#include "unprivileged.h"

#include "runtime/fops.h"
#include "runtime/itemidentity.h"
#include "runtime/movebackitem.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

// A name as bytes at every boundary: a leading "-", blanks, a newline,
// "%" and bytes that are not UTF-8; the file's near NAME_MAX.
const QByteArray fileName = "-" + QByteArray(248, 'n') + " \n\xe9%41";
const QByteArray folderName = "-tree \n\xff%41";

const QByteArray big = patterned(300000, 'a');

QByteArray bytes(const QString& path)
{
    return QFile::encodeName(path);
}

uint servicePid()
{
    return ownerPid(fopsServiceName());
}

MoveBackItem itemFor(const QByteArray& from, const QByteArray& name, const QByteArray& back)
{
    MoveBackItem item;
    struct stat st;
    if (::stat(from.constData(), &st) == 0) {
        item.folderDevice = st.st_dev;
        item.folderInode = st.st_ino;
    }
    if (::stat(back.constData(), &st) == 0) {
        item.backDevice = st.st_dev;
        item.backInode = st.st_ino;
    }
    item.folder = from;
    item.name = name;
    item.back = back;
    item.backName = name;
    const int fd = ::open(from.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    item.identity = ItemIdentity::of(fd, name);
    ::close(fd);
    return item;
}

} // namespace

class TestMoveBackDurable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init() { m_inSteps = false; }
    void interrupted_data();
    void interrupted();
    void changedSourceStays();
    void otherUserMeanwhile_data();
    void otherUserMeanwhile();
    void notesFolderMadeMeanwhile_data();
    void notesFolderMadeMeanwhile();

private:
    // Starts the move back of the item with the fault set at held; true
    // once the fault holds it, false once it ended (its result in result).
    // stamp, when given, is the request's.
    bool startHeld(const QString& held, const char* fault, const QByteArray& value, int* result,
                   QString* stamp = nullptr);
    // The result of the request of that stamp once it came; -100 when none
    // came in time.
    int resultOf(const QString& stamp);
    // Ends the service at once, with a power cut of the durable file
    // systems unless killed, and lets a call held at held go.
    bool endService(bool killed, const QString& held);
    // Starts the service again and waits until it has seen to the notes.
    bool startAgain();
    // One item in its folder on one file system, and the empty folder on
    // another that it goes back to; anything of the run before removed.
    // Going back onto FAT or exFAT, a folder holds no link (they have none)
    // and its folders have the one mode the disk shows.
    bool prepare(bool folder, const QString& fromRoot, const QString& backRoot, bool durable,
                 const QByteArray& name = QByteArray(), bool ontoFat = false);
    // Where the item is whole and what of it is hidden; empty when all is
    // well. A folder that goes back in steps (onto a disk whose driver
    // cannot rename without replacing) may be split between the two
    // places, each file whole in one of them; started again, the service
    // leaves nothing hidden anywhere in either.
    QString problems(const QString& when, bool startedAgain = false) const;
    QList<QByteArray> notes() const { return namesIn(bytes(m_state + QStringLiteral("/wren/moveback"))); }

    QTemporaryDir m_dir;
    QString m_state;
    std::unique_ptr<FaultFsMount> m_a;
    std::unique_ptr<FaultFsMount> m_b;
    std::unique_ptr<FaultFsMount> m_notes;
    QString m_disk;
    QString m_fat;
    QString m_exfat;
    QMap<QString, int> m_results;
    int m_run = 0;
    QByteArray m_from;
    QByteArray m_back;
    QByteArray m_name;
    QMap<QByteArray, QByteArray> m_item;
    bool m_inSteps = false;
};

void TestMoveBackDurable::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to mount disks and FUSE file systems");
    QVERIFY(m_dir.isValid());
    // Passable for the other user.
    QCOMPARE(::chmod(bytes(m_dir.path()).constData(), 0755), 0);
    for (const char* backing : {"a-backing", "b-backing", "notes-backing"})
        QVERIFY(mountTmpfs(m_dir.filePath(QLatin1String(backing)), 64 << 20));
    m_a.reset(new FaultFsMount(m_dir.filePath(QStringLiteral("a-backing")), m_dir.filePath(QStringLiteral("a"))));
    m_b.reset(new FaultFsMount(m_dir.filePath(QStringLiteral("b-backing")), m_dir.filePath(QStringLiteral("b"))));
    // The service's notes, in the user's state folder.
    m_state = qEnvironmentVariable("XDG_STATE_HOME");
    QVERIFY(!m_state.isEmpty());
    m_notes.reset(new FaultFsMount(m_dir.filePath(QStringLiteral("notes-backing")), m_state));
    QVERIFY(m_a->isMounted() && m_b->isMounted() && m_notes->isMounted());
    m_disk = m_dir.filePath(QStringLiteral("disk"));
    QVERIFY(mountImage(m_dir.filePath(QStringLiteral("disk.img")), m_disk, QStringLiteral("ext4"), 64 << 20));
    m_fat = m_dir.filePath(QStringLiteral("fat"));
    QVERIFY(mountImage(m_dir.filePath(QStringLiteral("fat.img")), m_fat, QStringLiteral("vfat"), 64 << 20));
    m_exfat = m_dir.filePath(QStringLiteral("exfat"));
    QVERIFY(mountImage(m_dir.filePath(QStringLiteral("exfat.img")), m_exfat, QStringLiteral("exfat"), 64 << 20));
    connect(FOps::ptr(), &FOps::operationFinished, this,
            [this](const FOpId& id, int result) { m_results.insert(id.stamp(), result); });
}

void TestMoveBackDurable::cleanupTestCase()
{
    m_a.reset();
    m_b.reset();
    m_notes.reset();
    for (const QString& mount : {m_disk, m_fat, m_exfat, m_dir.filePath(QStringLiteral("a-backing")),
                                 m_dir.filePath(QStringLiteral("b-backing")),
                                 m_dir.filePath(QStringLiteral("notes-backing"))})
        ::umount2(bytes(mount).constData(), MNT_DETACH);
}

bool TestMoveBackDurable::prepare(bool folder, const QString& fromRoot, const QString& backRoot, bool durable,
                                  const QByteArray& name, bool ontoFat)
{
    bool ok = true;
    for (FaultFsMount* mount : {m_a.get(), m_b.get(), m_notes.get()}) {
        for (const char* hold : {"step-hold", "sync-hold"})
            ok = FaultFsMount::setFault(mount->mountPoint(), hold, "-1") && ok;
        ok = FaultFsMount::setFault(mount->mountPoint(), "durable", "0") && ok;
    }
    if (m_run > 0) {
        QDir(QFile::decodeName(m_from)).removeRecursively();
        QDir(QFile::decodeName(m_back)).removeRecursively();
    }
    ++m_run;
    m_from = bytes(fromRoot + QStringLiteral("/from%1").arg(m_run));
    m_back = bytes(backRoot + QStringLiteral("/back%1").arg(m_run));
    m_name = !name.isEmpty() ? name : folder ? folderName : fileName;
    ok = ok && ::mkdir(m_from.constData(), 0755) == 0 && ::mkdir(m_back.constData(), 0755) == 0;
    const QByteArray item = m_from + '/' + m_name;
    if (folder) {
        ok = ok && ::mkdir(item.constData(), 0755) == 0 && ::mkdir(QByteArray(item + "/sub").constData(), 0750) == 0
            && Marlin::Test::writeRaw(item + "/a", big) && Marlin::Test::writeRaw(item + "/sub/b", "b")
            && (ontoFat || ::symlink("a", QByteArray(item + "/link").constData()) == 0);
        struct stat disk;
        if (ok && ontoFat) {
            ok = ::stat(m_back.constData(), &disk) == 0 && ::chmod(item.constData(), disk.st_mode & 07777) == 0
                && ::chmod(QByteArray(item + "/sub").constData(), disk.st_mode & 07777) == 0;
        }
    } else {
        ok = ok && Marlin::Test::writeRaw(item, big);
    }
    m_item = treeAt(item);
    if (durable) {
        for (FaultFsMount* mount : {m_b.get(), m_notes.get()})
            ok = FaultFsMount::setFault(mount->mountPoint(), "durable", "1") && ok;
    }
    return ok && !m_item.isEmpty();
}

QString TestMoveBackDurable::problems(const QString& when, bool startedAgain) const
{
    const QByteArray source = m_from + '/' + m_name;
    const QByteArray target = m_back + '/' + m_name;
    if (m_inSteps) {
        const QMap<QByteArray, QByteArray> there[] = {treeAt(source), treeAt(target)};
        for (auto it = m_item.cbegin(); it != m_item.cend(); ++it) {
            if (!it.value().startsWith("folder") && there[0].value(it.key()) != it.value()
                && there[1].value(it.key()) != it.value())
                return when + QStringLiteral(": %1 whole in neither place").arg(QFile::decodeName(it.key()));
        }
        for (int side = 0; side < 2; ++side) {
            for (auto it = there[side].cbegin(); it != there[side].cend(); ++it) {
                const QByteArray name = it.key().mid(it.key().lastIndexOf('/') + 1);
                // A partial copy of a file where it goes back to, hidden
                // until the next start clears it.
                if (side == 1 && !startedAgain && name.startsWith('.'))
                    continue;
                if (!m_item.contains(it.key()))
                    return when + QStringLiteral(": %1 is no part of the item").arg(QFile::decodeName(it.key()));
            }
        }
    } else if (treeAt(source) != m_item && treeAt(target) != m_item)
        return when + QStringLiteral(": whole neither where it was nor where it goes back to");
    if (!m_inSteps && !treeAt(target).isEmpty() && treeAt(target) != m_item)
        return when + QStringLiteral(": a copy that is not the whole item where it goes back to");
    for (const QByteArray& folder : {m_from, m_back}) {
        for (const QByteArray& name : namesIn(folder)) {
            // The empty copy of a folder that found it has to go in
            // steps, until the next start clears it.
            if (name.startsWith('.') && (!m_inSteps || startedAgain || folder == m_from))
                return when
                    + QStringLiteral(": %1 hidden in %2").arg(QFile::decodeName(name), QFile::decodeName(folder));
        }
    }
    return QString();
}

bool TestMoveBackDurable::startHeld(const QString& held, const char* fault, const QByteArray& value, int* result,
                                    QString* stamp)
{
    if (!FaultFsMount::setFault(held, fault, value))
        return false;
    const FOpId id = FOps::ptr()->moveBack(itemFor(m_from, m_name, m_back));
    if (stamp)
        *stamp = id.stamp();
    const bool settled = QTest::qWaitFor(
        [&] { return m_results.contains(id.stamp()) || FaultFsMount::readFault(held, "held") == "1"; }, 60000);
    *result = m_results.value(id.stamp(), -100);
    return settled && !m_results.contains(id.stamp());
}

int TestMoveBackDurable::resultOf(const QString& stamp)
{
    (void)QTest::qWaitFor([&] { return m_results.contains(stamp); }, 60000);
    return m_results.value(stamp, -100);
}

bool TestMoveBackDurable::endService(bool killed, const QString& held)
{
    const uint pid = servicePid();
    if (pid > 0 && ::kill(pid_t(pid), SIGKILL) != 0)
        return false;
    bool ok = true;
    if (!killed) {
        for (FaultFsMount* mount : {m_b.get(), m_notes.get()})
            ok = FaultFsMount::setFault(mount->mountPoint(), "cut-here", "1") && ok;
    }
    // The kernel lets a held call of the file system end first.
    if (!held.isEmpty())
        ok = FaultFsMount::setFault(held, "release", "1") && ok;
    return ok && QTest::qWaitFor([pid] { return pid == 0 || processEnded(pid); }, 30000)
        && waitForFopsService(false);
}

bool TestMoveBackDurable::startAgain()
{
    return QDBusConnection::sessionBus().interface()->startService(fopsServiceName()).isValid()
        && QTest::qWaitFor([this] { return notes().isEmpty(); }, 60000);
}

void TestMoveBackDurable::interrupted_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("onto");
    // Killed, or else cut off at a sync.
    QTest::addColumn<bool>("killed");
    for (const bool killed : {true, false}) {
        for (const char* onto : {"ext4", "faultfs", "vfat", "exfat"}) {
            // A power cut is played on faultfs alone.
            if (!killed && qstrcmp(onto, "faultfs") != 0)
                continue;
            for (const bool folder : {false, true}) {
                QTest::addRow("%s, %s, onto %s", killed ? "killed" : "power cut", folder ? "folder" : "file", onto)
                    << folder << QString::fromLatin1(onto) << killed;
            }
        }
    }
}

// The move back is stopped at each step (a call on faultfs that makes,
// removes or renames a name, or a sync), in turn, until one runs to its
// end: on the file systems that faultfs serves (the one it goes to or
// comes from, and the one of the service's notes), and in the copy's read
// of the source. Killed, the step under way ends first; cut off, it never
// takes effect, nor does anything not synced before it on faultfs, while
// the ext4 disk keeps all (as it may once its journal is written).
void TestMoveBackDurable::interrupted()
{
    QFETCH(bool, folder);
    QFETCH(QString, onto);
    QFETCH(bool, killed);
    // Onto a disk, from faultfs; else the other way.
    const bool ontoDisk = onto != QLatin1String("faultfs");
    const bool ontoFat = onto == QLatin1String("vfat") || onto == QLatin1String("exfat");
    const QString fromRoot = ontoDisk ? m_a->mountPoint() : m_disk;
    const QString backRoot = onto == QLatin1String("vfat") ? m_fat
        : onto == QLatin1String("exfat")                  ? m_exfat
        : ontoDisk                                        ? m_disk
                                                          : m_b->mountPoint();
    // FAT names are UTF-16, without control characters.
    const QByteArray name = ontoFat ? QByteArray("-report %41.txt") : QByteArray();
    // The FUSE drivers of FAT and exFAT cannot rename without replacing.
    m_inSteps = folder && ontoFat && fatDriver(onto) == QLatin1String("fuse");
    struct Hold
    {
        FaultFsMount* mount;
        const char* fault;
    };
    QVector<Hold> holds;
    const char* stop = killed ? "step-hold" : "sync-hold";
    holds << Hold{ontoDisk ? m_a.get() : m_b.get(), stop};
    // The notes' steps are the same for a file: held with a folder alone.
    if (folder)
        holds << Hold{m_notes.get(), stop};
    if (ontoDisk)
        holds << Hold{m_a.get(), "read-hold"};

    int stops = 0;
    for (const Hold& hold : qAsConst(holds)) {
        const QString where = QFileInfo(hold.mount->mountPoint()).fileName();
        for (int point = 1;; ++point) {
            const QString when = QStringLiteral("%1 %2 on %3").arg(QLatin1String(hold.fault)).arg(point).arg(where);
            QVERIFY2(point < 100, "no end in sight");
            QVERIFY2(prepare(folder, fromRoot, backRoot, !killed, name, ontoFat), qPrintable(when));
            // FAT knows the folder, and what the service makes in it, by
            // numbers that its FUSE driver gives anew to what the kernel
            // forgot: held from before the move back until the kill, so
            // that the run is the same whatever runs beside it.
            HeldNodes kept;
            if (ontoFat)
                QVERIFY(kept.hold(m_back));
            const bool read = qstrcmp(hold.fault, "read-hold") == 0;
            const QString held = read ? QFile::decodeName(m_from + '/' + m_name + (folder ? "/a" : ""))
                                      : hold.mount->mountPoint();
            int result = -100;
            const bool finished = !startHeld(held, hold.fault, read ? QByteArray("65536") : QByteArray::number(point),
                                             &result);
            if (finished) {
                // Ran to its end: moved back.
                QVERIFY2(!read, "the copy never read the source");
                QCOMPARE(result, 0);
                QVERIFY(treeAt(m_from + '/' + m_name).isEmpty());
                QCOMPARE(treeAt(m_back + '/' + m_name), m_item);
                if (killed) {
                    QCOMPARE(problems(when + QStringLiteral(", after the end")), QString());
                    QCOMPARE(notes(), QList<QByteArray>());
                    break;
                }
            } else {
                ++stops;
            }
            if (ontoFat)
                QVERIFY(kept.holdTree(m_back));
            // Killed, or the power cut (after the end too).
            QVERIFY2(endService(killed, finished ? QString() : held), qPrintable(when));
            // Whole where the user sees it, whatever is hidden; where it
            // went back to once the move back said so.
            if (finished)
                QVERIFY2(treeAt(m_back + '/' + m_name) == m_item, qPrintable(when + QStringLiteral(", after the end")));
            if (m_inSteps)
                QCOMPARE(problems(when), QString());
            else
                QVERIFY2(treeAt(m_from + '/' + m_name) == m_item || treeAt(m_back + '/' + m_name) == m_item,
                         qPrintable(problems(when)));

            // Where a note is left, the kernel forgets the disk's nodes
            // before the next start, as memory pressure makes it do: FAT and
            // exFAT number them anew, and the next start knows what it left
            // by what the disk keeps.
            if (ontoFat && !notes().isEmpty()) {
                kept.release();
                QVERIFY(dropCaches());
            }
            // The next start sees to what the killed one left.
            QVERIFY2(startAgain(), qPrintable(when + QStringLiteral(": the service's notes stay")));
            QCOMPARE(problems(when + QStringLiteral(", after the next start"), true), QString());
            if (read || finished)
                break;
        }
    }
    // Each file system's steps were reached.
    QVERIFY(stops >= holds.size());
}

// A source that changed after the copy read it stays, with the change,
// beside the whole copy where it went back to: the move back removes only
// what it copied, says that it failed, and leaves nothing hidden and no
// note.
void TestMoveBackDurable::changedSourceStays()
{
    QVERIFY(prepare(true, m_a->mountPoint(), m_disk, false));
    int result = -100;
    QString stamp;
    // Opened first: the held removal keeps the folder it removes in locked,
    // and a look up of a name in it that the kernel forgot meanwhile (any
    // test beside this one may drop the caches) would wait for it.
    const QByteArray changed = m_from + '/' + m_name + "/sub/b";
    const int writer = ::open(changed.constData(), O_WRONLY | O_CLOEXEC);
    QVERIFY(writer >= 0);
    const auto closeWriter = qScopeGuard([writer] { ::close(writer); });
    // Held at the first removal of the source: the copy is in place.
    QVERIFY2(startHeld(m_a->mountPoint(), "step-hold", "1", &result, &stamp), "it ended");
    QCOMPARE(treeAt(m_back + '/' + m_name), m_item);
    const QByteArray text = "changed since its copy";
    QVERIFY(::ftruncate(writer, 0) == 0 && ::write(writer, text.constData(), size_t(text.size())) == text.size());
    QVERIFY(FaultFsMount::setFault(m_a->mountPoint(), "release", "1"));
    QCOMPARE(resultOf(stamp), -1);
    QCOMPARE(Marlin::Test::readRaw(changed), QByteArray("changed since its copy"));
    QCOMPARE(treeAt(m_back + '/' + m_name), m_item);
    QCOMPARE(notes(), QList<QByteArray>());
    for (const QByteArray& folder : {m_from, m_back}) {
        for (const QByteArray& name : namesIn(folder))
            QVERIFY2(!name.startsWith('.'), name.constData());
    }
    QVERIFY(endService(true, QString()));
}

void TestMoveBackDurable::otherUserMeanwhile_data()
{
    QTest::addColumn<bool>("folder");
    // Onto a folder on ext4 that the other user's group may write (without
    // the sticky bit), with these rights; or onto faultfs.
    QTest::addColumn<QString>("onto");
    QTest::addColumn<int>("backMode");
    // Killed once the copy is in place and the source still whole; else
    // while the copy is hidden, its data being read.
    QTest::addColumn<bool>("placed");
    // What the other user does before the next start.
    QTest::addColumn<QString>("meanwhile");
    const QString ext4 = QStringLiteral("ext4");
    QTest::newRow("a lookalike hidden folder: the user's own private folder under the copy's name")
        << true << ext4 << 0775 << false << QStringLiteral("own folder as the copy");
    QTest::newRow("another user's file under the copy's name")
        << false << ext4 << 0775 << false << QStringLiteral("file as the copy");
    QTest::newRow("a file in the copy replaced by one of the same size and time")
        << true << ext4 << 0775 << true << QStringLiteral("file in the copy");
    QTest::newRow("a setgid group folder") << true << ext4 << 02775 << false << QStringLiteral("nothing");
    QTest::newRow("a setgid group folder, a file") << false << ext4 << 02775 << false << QStringLiteral("nothing");
    QTest::newRow("a note on a file system that does not answer, while another move back runs")
        << true << QStringLiteral("faultfs") << 0755 << false << QStringLiteral("hold");
}

// Killed while the copy is hidden in the folder it goes back to, or once it
// is in place; before the next start another user who may write that
// folder renames in it: the next start acts only on what it made itself,
// known by what its note recorded, and on nothing else of the folder or of
// the source. A note whose file system does not answer is seen to while
// another move back runs to its end.
void TestMoveBackDurable::otherUserMeanwhile()
{
    QFETCH(bool, folder);
    QFETCH(QString, onto);
    QFETCH(int, backMode);
    QFETCH(bool, placed);
    QFETCH(QString, meanwhile);
    const bool shared = onto == QLatin1String("ext4");
    const QString backRoot = shared ? m_disk : m_b->mountPoint();
    const QByteArray other = bytes(m_dir.filePath(QStringLiteral("theirs")));
    QVERIFY(Marlin::Test::writeRaw(other, "someone's") && ::chmod(other.constData(), 0644) == 0);
    const QByteArray lookalike = bytes(m_dir.filePath(QStringLiteral("lookalike")));
    QVERIFY(Marlin::Test::writeRaw(lookalike, patterned(big.size(), 'z')) && ::chmod(lookalike.constData(), 0644) == 0);
    QMap<QByteArray, QByteArray> privateTree;
    const auto setUp = [&] {
        bool ok = prepare(folder, m_a->mountPoint(), backRoot, false);
        if (shared)
            ok = ok && ::chown(m_back.constData(), 0, 65534) == 0 && ::chmod(m_back.constData(), mode_t(backMode)) == 0;
        // A folder of the user's own there, which nobody else may enter.
        const QByteArray own = m_back + "/private";
        ok = ok && ::mkdir(own.constData(), 0700) == 0 && Marlin::Test::writeRaw(own + "/secret", "the user's");
        privateTree = treeAt(own);
        // A copy that anybody may write into once it is in place.
        if (meanwhile == QLatin1String("file in the copy")) {
            ok = ok && ::chmod(QByteArray(m_from + '/' + m_name).constData(), 0777) == 0;
            m_item = treeAt(m_from + '/' + m_name);
        }
        return ok;
    };
    const auto hiddenIn = [](const QByteArray& back) {
        QList<QByteArray> hidden;
        for (const QByteArray& name : namesIn(back)) {
            if (name.startsWith(".undo-"))
                hidden << name;
        }
        return hidden;
    };

    int result = -100;
    if (placed) {
        // The note's steps in turn, until one leaves the copy in place and
        // the source whole.
        for (int point = 1;; ++point) {
            QVERIFY2(point < 100, "not reached");
            QVERIFY(setUp());
            QVERIFY2(startHeld(m_notes->mountPoint(), "step-hold", QByteArray::number(point), &result), "it ended");
            QVERIFY(endService(true, m_notes->mountPoint()));
            if (treeAt(m_back + '/' + m_name) == m_item && treeAt(m_from + '/' + m_name) == m_item)
                break;
            QVERIFY(startAgain());
        }
    } else {
        QVERIFY(setUp());
        // Held in the read of the source: the copy is hidden, with its
        // identity noted.
        const QString read = QFile::decodeName(m_from + '/' + m_name + (folder ? "/a" : ""));
        QVERIFY2(startHeld(read, "read-hold", "65536", &result), "it ended");
        QVERIFY(endService(true, read));
        QCOMPARE(hiddenIn(m_back).size(), 1);
    }
    const QList<QByteArray> left = hiddenIn(m_back);
    const QByteArray hidden = m_back + '/' + left.value(0);
    const QByteArray copy = m_back + '/' + m_name;

    if (meanwhile == QLatin1String("own folder as the copy")) {
        QVERIFY(runAsNobody({"mv", "-T", "--", hidden, m_back + "/taken"}));
        QVERIFY(runAsNobody({"mv", "-T", "--", m_back + "/private", hidden}));
    } else if (meanwhile == QLatin1String("file as the copy")) {
        QVERIFY(runAsNobody({"cp", "--", other, m_back + "/other"}));
        QVERIFY(runAsNobody({"mv", "-f", "-T", "--", m_back + "/other", hidden}));
    } else if (meanwhile == QLatin1String("file in the copy")) {
        QVERIFY(runAsNobody({"cp", "--", lookalike, copy + "/.other"}));
        QVERIFY(runAsNobody({"touch", "-r", copy + "/a", "--", copy + "/.other"}));
        QVERIFY(runAsNobody({"mv", "-f", "-T", "--", copy + "/.other", copy + "/a"}));
        QFileInfo replaced(QFile::decodeName(copy + "/a"));
        QCOMPARE(replaced.size(), qint64(big.size()));
    }

    if (meanwhile == QLatin1String("hold")) {
        // The next start's first removal on the copy's file system waits.
        QVERIFY(FaultFsMount::setFault(m_b->mountPoint(), "step-hold", "1"));
        QVERIFY(QDBusConnection::sessionBus().interface()->startService(fopsServiceName()).isValid());
        QVERIFY(QTest::qWaitFor([this] { return FaultFsMount::readFault(m_b->mountPoint(), "held") == "1"; }, 60000));
        // Meanwhile another move back across file systems runs to its end.
        const QByteArray from = bytes(m_disk + QStringLiteral("/another%1").arg(m_run));
        const QByteArray back = bytes(m_a->mountPoint() + QStringLiteral("/another%1").arg(m_run));
        QVERIFY(::mkdir(from.constData(), 0755) == 0 && ::mkdir(back.constData(), 0755) == 0);
        QVERIFY(Marlin::Test::writeRaw(from + "/file", big));
        const FOpId id = FOps::ptr()->moveBack(itemFor(from, "file", back));
        QCOMPARE(resultOf(id.stamp()), 0);
        QCOMPARE(Marlin::Test::readRaw(back + "/file"), big);
        QVERIFY(!QFileInfo::exists(QFile::decodeName(from + "/file")));
        QCOMPARE(FaultFsMount::readFault(m_b->mountPoint(), "held"), QByteArray("1"));
        QCOMPARE(notes().size(), 1);
        QVERIFY(FaultFsMount::setFault(m_b->mountPoint(), "release", "1"));
        QVERIFY(QTest::qWaitFor([this] { return notes().isEmpty(); }, 60000));
    } else {
        QVERIFY(startAgain());
    }

    // The source as it was, whatever happened where it goes back to.
    QCOMPARE(treeAt(m_from + '/' + m_name), m_item);
    QCOMPARE(notes(), QList<QByteArray>());
    if (meanwhile == QLatin1String("own folder as the copy")) {
        // Neither entered nor emptied into the shared folder.
        QCOMPARE(treeAt(hidden), privateTree);
        QVERIFY(!namesIn(m_back).contains("secret"));
    } else if (meanwhile == QLatin1String("file as the copy")) {
        QCOMPARE(Marlin::Test::readRaw(hidden), QByteArray("someone's"));
    } else if (meanwhile == QLatin1String("file in the copy")) {
        QCOMPARE(Marlin::Test::readRaw(copy + "/a"), patterned(big.size(), 'z'));
    } else {
        QCOMPARE(hiddenIn(m_back), QList<QByteArray>());
        QCOMPARE(problems(QStringLiteral("after the next start")), QString());
    }
}

void TestMoveBackDurable::notesFolderMadeMeanwhile_data()
{
    QTest::addColumn<bool>("folder");
    // The folder of the notes' path that another makes first.
    QTest::addColumn<QByteArray>("made");
    QTest::newRow("a file, the state's wren folder") << false << QByteArray("wren");
    QTest::newRow("a folder, the notes' own folder") << true << QByteArray("moveback");
}

// The first move back across file systems of a user's account makes the
// folders of its notes; another one of the same undo, on a thread of its
// own, may make one of them just before it (faultfs makes it then, as
// that one would): the folder is taken as found, and the item goes back.
void TestMoveBackDurable::notesFolderMadeMeanwhile()
{
    QFETCH(bool, folder);
    QFETCH(QByteArray, made);
    QVERIFY(prepare(folder, m_a->mountPoint(), m_disk, false));
    QCOMPARE(notes(), QList<QByteArray>());
    const QString wren = m_state + QStringLiteral("/wren");
    QVERIFY(QDir(wren).removeRecursively());
    QVERIFY(FaultFsMount::setFault(m_state, "made-meanwhile", made));
    const FOpId id = FOps::ptr()->moveBack(itemFor(m_from, m_name, m_back));
    QCOMPARE(resultOf(id.stamp()), 0);
    QVERIFY(treeAt(m_from + '/' + m_name).isEmpty());
    QCOMPARE(treeAt(m_back + '/' + m_name), m_item);
    QCOMPARE(problems(QStringLiteral("after the end")), QString());
    QVERIFY(QFileInfo(wren + QStringLiteral("/moveback")).isDir());
    QCOMPARE(notes(), QList<QByteArray>());
    // The race was met: the fault is spent, and a folder of that name is
    // made as any other.
    const QByteArray probe = bytes(m_state + QStringLiteral("/probe"));
    QVERIFY(::mkdir(probe.constData(), 0700) == 0);
    QCOMPARE(::mkdir(QByteArray(probe + '/' + made).constData(), 0700), 0);
    QVERIFY(QDir(QFile::decodeName(probe)).removeRecursively());
}

QTEST_MAIN(TestMoveBackDurable)
#include "tst_movebackdurable.moc"

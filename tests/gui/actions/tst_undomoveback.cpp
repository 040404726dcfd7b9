// The undo of a move across file systems, with the file-operation service
// object in the test's process on its private bus and the undo manager
// calling it through the FOps client. The move back is a row of the
// progress window like the move it takes back: its title, the bytes to copy
// and those copied so far, Suspend and Cancel. Cancel in the row, while the
// copy is held in its read of the item (faultfs), leaves the item whole
// where it is and no copy, partial or hidden, where it was going; the undo
// history keeps the item to be undone, with nothing to redo and no note,
// and the next undo moves it back. The items of one move, undone at once
// on an account that has no folder for the move backs' notes yet, each
// making it on a thread of its own, all go back, however their threads
// meet. An item moved from a disk (FAT, exFAT, ext4) into the home folder
// goes back onto it whole with its times, whether or not the disk's driver
// can change modes. One moved onto FAT or exFAT goes back whole, all of it,
// though the kernel forgot what is in it, which the disk then numbers anew,
// just before the source goes. The items of a folder merged into one there,
// undone at once, go back one after another in one row, whose Cancel leaves
// them all where they are, and the folder the undo made again for them
// goes again; the row's total is theirs all from its start. A name taken
// where the item goes back refuses it before anything of it is read. Items
// with POSIX ACLs go back with them, between tmpfs and a loop ext4.

#include "entrybytes.h"
#include "faultfsmount.h"
#include "heldnodes.h"
#include "operationresults.h"
#include "patterned.h"
#include "rawfile.h"
#include "runprogram.h"
#include "scratchmounts.h"
#include "treebytes.h"
#include "undonote.h"
#include "windowanswerer.h"

#include "actions/undomanager.h"
#include "fopsservice.h"
#include "fopswidget.h"
#include "jobslot.h"
#include "progresswidget.h"
#include "runtime/fops.h"
#include "runtime/movebackitem.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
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

constexpr int fileSize = 6 << 20;
// The copy's read of the item waits here, halfway.
constexpr int heldAt = 3 << 20;

const QStringList disks{QStringLiteral("vfat"), QStringLiteral("exfat"), QStringLiteral("ext4")};

// The ACLs of a path as getfacl shows them, access and default entries,
// numeric; empty when it fails.
QByteArray aclText(const QByteArray& path)
{
    QByteArray text;
    if (!run(QStringLiteral("getfacl"),
             {QStringLiteral("--omit-header"), QStringLiteral("--numeric"), QStringLiteral("--absolute-names"),
              QFile::decodeName(path)},
             &text))
        return QByteArray();
    return text;
}

bool setAcl(const QByteArray& path, const char* acl)
{
    return run(QStringLiteral("setfacl"), {QStringLiteral("--set"), QLatin1String(acl), QFile::decodeName(path)});
}

// The modification time of each node at path and below, by its path.
QMap<QByteArray, qint64> modifiedAt(const QByteArray& path, const QByteArray& below = QByteArray())
{
    QMap<QByteArray, qint64> times;
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return times;
    times.insert(below, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    if (S_ISDIR(st.st_mode)) {
        for (const QByteArray& name : namesIn(path)) {
            const QMap<QByteArray, qint64> sub = modifiedAt(path + '/' + name, below + '/' + name);
            for (auto it = sub.cbegin(); it != sub.cend(); ++it)
                times.insert(it.key(), it.value());
        }
    }
    return times;
}

} // namespace

class TestUndoMoveBack : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void cancelledInTheRow_data();
    void cancelledInTheRow();
    void freshStateEveryItemBack();
    void movedFromDiskUndone_data();
    void movedFromDiskUndone();
    void aclsMovedBack_data();
    void aclsMovedBack();
    void forgottenMeanwhile_data();
    void forgottenMeanwhile();
    void mergeBackInOneRow_data();
    void mergeBackInOneRow();
    void takenNameRefusedBeforeTheCopy();

private:
    // The one row of the progress window once it shows, else null.
    JobSlot* shownRow() const;

    std::unique_ptr<FOpsService> m_service;
    OperationResults m_results;
    WindowAnswerer m_answerer;
    QTemporaryDir m_dir;
    std::unique_ptr<FaultFsMount> m_fault;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QObject> m_provider;
    UndoManager* m_manager = nullptr;
    int m_run = 0;
};

void TestUndoMoveBack::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to mount a FUSE file system");
    m_service.reset(new FOpsService);
    QVERIFY(FOps::ptr());
    m_results.start();
    // The undo's note stays for the test to read.
    m_answerer.onModal = [](QWidget* modal) { return modal->objectName() == QLatin1String("undoChangedNote"); };
    m_answerer.start();
    QVERIFY(m_dir.isValid());
    const QString backing = m_dir.filePath(QStringLiteral("backing"));
    QVERIFY(QDir().mkpath(backing));
    m_fault.reset(new FaultFsMount(backing, m_dir.filePath(QStringLiteral("fault"))));
    QVERIFY(m_fault->isMounted());
    QVERIFY(mountTmpfs(m_dir.filePath(QStringLiteral("other")), 64 << 20));
    for (const QString& disk : disks)
        QVERIFY(mountImage(m_dir.filePath(disk + QStringLiteral(".img")), m_dir.filePath(disk), disk, 64 << 20));
}

void TestUndoMoveBack::cleanupTestCase()
{
    ::umount2(bytes(m_dir.filePath(QStringLiteral("other"))).constData(), MNT_DETACH);
    m_fault.reset();
    m_service.reset();
    for (const QString& disk : disks)
        ::umount2(bytes(m_dir.filePath(disk)).constData(), MNT_DETACH);
}

void TestUndoMoveBack::init()
{
    m_home.reset(new QTemporaryDir(QDir::home().filePath(QStringLiteral("work-XXXXXX"))));
    QVERIFY(m_home->isValid());
    m_provider.reset(new QObject);
    m_manager = new UndoManager(m_provider.get());
    m_answerer.clear();
    ++m_run;
}

void TestUndoMoveBack::cleanup()
{
    FaultFsMount::setFault(m_fault->mountPoint(), "release", "1");
    if (QMessageBox* note = undoLeftNote())
        note->close();
    m_provider.reset();
    m_manager = nullptr;
    m_home.reset();
}

JobSlot* TestUndoMoveBack::shownRow() const
{
    FOpsWidget* window = m_service->progressWindow();
    if (!window || !window->isVisible())
        return nullptr;
    const QList<JobSlot*> rows = window->findChildren<JobSlot*>();
    return rows.size() == 1 && rows.first()->isVisible() ? rows.first() : nullptr;
}

void TestUndoMoveBack::cancelledInTheRow_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("suspended");
    // Names as bytes: a leading "-", blanks, a newline, "%" and bytes that
    // are not UTF-8; the file's near NAME_MAX.
    const QByteArray fileName = "-" + QByteArray(240, 'n') + " \n\xe9%41";
    const QByteArray folderName = "-tree \n\xff%41";
    QTest::newRow("a file") << false << fileName << false;
    QTest::newRow("a folder") << true << folderName << false;
    QTest::newRow("a folder, suspended first") << true << folderName << true;
}

void TestUndoMoveBack::cancelledInTheRow()
{
    QFETCH(bool, folder);
    QFETCH(QByteArray, name);
    QFETCH(bool, suspended);
    const QByteArray from = bytes(m_home->path()) + "/from";
    const QByteArray to = bytes(m_fault->mountPoint()) + "/to" + QByteArray::number(m_run);
    QVERIFY(::mkdir(from.constData(), 0755) == 0 && ::mkdir(to.constData(), 0755) == 0);
    const QByteArray item = from + '/' + name;
    const QByteArray data = patterned(fileSize, 'a');
    if (folder) {
        QVERIFY(::mkdir(item.constData(), 0750) == 0 && ::mkdir(QByteArray(item + "/sub").constData(), 0700) == 0);
        QVERIFY(Marlin::Test::writeRaw(item + "/a", data) && Marlin::Test::writeRaw(item + "/sub/b", "b"));
        QVERIFY(::symlink("a", QByteArray(item + "/link").constData()) == 0);
    } else {
        QVERIFY(Marlin::Test::writeRaw(item, data));
    }
    const QMap<QByteArray, QByteArray> before = treeAt(item, FileModes::Kept);
    const qulonglong total = folder ? qulonglong(fileSize) + 1 : qulonglong(fileSize);

    // The move onto the other file system, which the undo takes back.
    QCOMPARE(m_results.wait(FOps::ptr()->move(EntryList(entryOf(item)), entryOf(to))).res, 0);
    const QByteArray moved = to + '/' + name;
    QCOMPARE(treeAt(moved, FileModes::Kept), before);
    QAction* undo = m_manager->undoAction();
    QAction* redo = m_manager->redoAction();
    QVERIFY(QTest::qWaitFor([undo] { return undo->isEnabled(); }, 10000));

    const QString held = QFile::decodeName(folder ? moved + "/a" : moved);
    QVERIFY(FaultFsMount::setFault(held, "read-hold", QByteArray::number(heldAt)));
    undo->trigger();
    // The row shows, as the move's did, with the bytes to copy and those
    // copied before the hold.
    JobSlot* row = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
            row = shownRow();
            return row && row->progressWidget()->value() > 0 && FaultFsMount::readFault(held, "held") == "1";
        },
        60000));
    QCOMPARE(row->titleLabel()->text(), QStringLiteral("Move"));
    QCOMPARE(row->progressWidget()->total(), total);
    QVERIFY(row->progressWidget()->value() <= qulonglong(heldAt));
    QVERIFY(row->progressWidget()->bar()->value() > 0);
    QVERIFY(!row->cancelButton()->isHidden() && row->cancelButton()->isEnabled());
    if (suspended) {
        QVERIFY(!row->suspendButton()->isHidden());
        row->suspendButton()->click();
        QCOMPARE(row->suspendButton()->text(), QStringLiteral("Continue"));
    }
    row->cancelButton()->click();
    QVERIFY(FaultFsMount::setFault(held, "release", "1"));
    QCOMPARE(m_results.waitForKind("moveBack").res, int(MoveBackItem::Cancelled));

    // Whole where it was; nothing where it was going, hidden or not.
    QCOMPARE(treeAt(moved, FileModes::Kept), before);
    QCOMPARE(namesIn(from), QList<QByteArray>());
    // Still to be undone, and nothing to redo or to note.
    QVERIFY(undo->isEnabled());
    QVERIFY(!redo->isEnabled());
    QVERIFY(!undoLeftNote());

    undo->trigger();
    QCOMPARE(m_results.waitForKind("moveBack").res, 0);
    QCOMPARE(treeAt(item, FileModes::Kept), before);
    QVERIFY(!exists(moved));
    QVERIFY(QTest::qWaitFor([redo] { return redo->isEnabled(); }, 10000));
}

// A file, a folder and a file whose name is not UTF-8, moved to a tmpfs in
// one request and undone, again and again, each time with a state folder
// that does not exist yet: each item's move back makes the folders of its
// notes on its own thread, at about the same time as the others.
void TestUndoMoveBack::freshStateEveryItemBack()
{
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    const QByteArray from = bytes(m_home->path()) + "/from";
    const QByteArray other = bytes(m_dir.filePath(QStringLiteral("other")));
    // Each kind twice: the more threads, the more often two meet.
    const QByteArrayList files{"file", "file 2"};
    const QByteArrayList folders{"-tree \n\xff%41", "tree 2"};
    const QByteArrayList odd{"\xe9t\xe9 %41", "\xff 2"};
    const QByteArrayList names = files + folders + odd;
    QAction* undo = m_manager->undoAction();
    const QDeadlineTimer deadline(40000);
    int runs = 0;
    for (; runs < 100 && !deadline.hasExpired(); ++runs) {
        const QByteArray state = bytes(m_dir.filePath(QStringLiteral("state%1-%2").arg(m_run).arg(runs)));
        const QByteArray to = other + "/to" + QByteArray::number(runs);
        QVERIFY(::mkdir(from.constData(), 0755) == 0 && ::mkdir(to.constData(), 0755) == 0);
        for (const QByteArray& name : files)
            QVERIFY(Marlin::Test::writeRaw(from + '/' + name, patterned(100000, 'f')));
        for (const QByteArray& name : folders) {
            QVERIFY(::mkdir(QByteArray(from + '/' + name).constData(), 0750) == 0);
            QVERIFY(Marlin::Test::writeRaw(from + '/' + name + "/a", patterned(50000, 'a')));
        }
        for (const QByteArray& name : odd)
            QVERIFY(Marlin::Test::writeRaw(from + '/' + name, "not UTF-8"));
        const QMap<QByteArray, QByteArray> before = treeAt(from, FileModes::Kept);
        EntryList items;
        for (const QByteArray& name : names)
            items << entryOf(from + '/' + name);
        m_results.clear();
        QCOMPARE(m_results.wait(FOps::ptr()->move(items, entryOf(to))).res, 0);
        QCOMPARE(namesIn(from), QList<QByteArray>());
        QVERIFY(QTest::qWaitFor([undo] { return undo->isEnabled(); }, 10000));

        qputenv("XDG_STATE_HOME", state);
        undo->trigger();
        QByteArray results;
        for (int i = 0; i < names.size(); ++i)
            results += ' ' + QByteArray::number(m_results.waitForKind("moveBack").res);
        qputenv("XDG_STATE_HOME", saved);
        const QByteArray when = "run " + QByteArray::number(runs + 1) + ", results" + results;
        QVERIFY2(results == QByteArray(" 0").repeated(names.size()), when.constData());
        QVERIFY2(treeAt(from, FileModes::Kept) == before, when.constData());
        QVERIFY(!undoLeftNote());
        QCOMPARE(namesIn(to), QList<QByteArray>());
        QVERIFY(QDir(QFile::decodeName(from)).removeRecursively());
    }
    QVERIFY(runs > 0);
}

void TestUndoMoveBack::movedFromDiskUndone_data()
{
    QTest::addColumn<QString>("disk");
    QTest::addColumn<bool>("folder");
    for (const QString& disk : disks) {
        for (const bool folder : {false, true})
            QTest::addRow("%s from %s", folder ? "a folder" : "a file", qPrintable(disk)) << disk << folder;
    }
}

// Moved from a disk into the home folder, then undone: the move back makes
// its copy on the disk, where fusefat has no chmod at all and exfat-fuse
// keeps no mode it is given. Every item is back on the disk as it was,
// with its times; nothing is left in the home folder or hidden on the
// disk, and nothing is noted. A folder goes back in steps where the disk's
// FUSE driver cannot rename without replacing (fusefat would empty it).
void TestUndoMoveBack::movedFromDiskUndone()
{
    QFETCH(QString, disk);
    QFETCH(bool, folder);
    const QByteArray on = bytes(m_dir.filePath(disk)) + "/run" + QByteArray::number(m_run);
    QVERIFY(::mkdir(on.constData(), 0755) == 0);
    // The move back knows the folder by its number.
    HeldNodes held;
    QVERIFY(held.hold(on));
    const QByteArray name = folder ? "tree" : "report.txt";
    const QByteArray item = on + '/' + name;
    QStringList made;
    if (folder) {
        QVERIFY(::mkdir(item.constData(), 0755) == 0 && ::mkdir(QByteArray(item + "/sub").constData(), 0755) == 0);
        QVERIFY(Marlin::Test::writeRaw(item + "/a", patterned(300000, 'a'))
                && Marlin::Test::writeRaw(item + "/sub/b", "b"));
        for (const char* below : {"/a", "/sub/b", "/sub", ""})
            made << QFile::decodeName(item + below);
    } else {
        QVERIFY(Marlin::Test::writeRaw(item, patterned(300000, 'r')));
        made << QFile::decodeName(item);
    }
    // Times of their own, in whole even seconds that every disk keeps; the
    // folders' after what is in them.
    for (int i = 0; i < made.size(); ++i) {
        const struct timespec times[2] = {{1300000000 + 2 * i, 0}, {1234567890 + 2 * i, 0}};
        QVERIFY(::utimensat(AT_FDCWD, bytes(made.at(i)).constData(), times, 0) == 0);
    }
    const QMap<QByteArray, QByteArray> before = treeAt(item, FileModes::Kept);
    const QMap<QByteArray, qint64> modified = modifiedAt(item);

    const QByteArray home = bytes(m_home->path());
    QCOMPARE(m_results.wait(FOps::ptr()->move(EntryList(entryOf(item)), entryOf(home))).res, 0);
    const QByteArray moved = home + '/' + name;
    QVERIFY(exists(moved) && !exists(item));
    QAction* undo = m_manager->undoAction();
    QVERIFY(QTest::qWaitFor([undo] { return undo->isEnabled(); }, 10000));

    undo->trigger();
    const int result = m_results.waitForKind("moveBack").res;
    QMessageBox* note = undoLeftNote();
    QVERIFY2(!note, note ? qPrintable(note->text()) : "");
    QCOMPARE(result, 0);
    QCOMPARE(treeAt(item, FileModes::Kept), before);
    QCOMPARE(modifiedAt(item), modified);
    QCOMPARE(namesIn(on), QList<QByteArray>{name});
    QVERIFY(!exists(moved));
    QCOMPARE(m_answerer.boxes, QStringList());
}

void TestUndoMoveBack::aclsMovedBack_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // "a file", "a folder", or "items without ACLs": a folder with an ACL
    // and no default ACL, and the items in it none.
    QTest::addColumn<QString>("kind");
    for (const auto& [from, to] : {std::make_pair("ext4", "other"), std::make_pair("other", "ext4")}) {
        for (const char* kind : {"a file", "a folder", "items without ACLs"})
            QTest::addRow("%s from %s to %s", kind, from, to)
                << QString::fromLatin1(from) << QString::fromLatin1(to) << QString::fromLatin1(kind);
    }
}

// Items with POSIX ACLs moved to another file system (tmpfs or a loop
// ext4), then undone: the move back's copy has the ACLs the items had, a
// folder its default ACL too, and a file in it its own, whatever the
// folder they go back into would give a new item; items in a folder
// without a default ACL get none there either. getfacl shows what it
// showed before the move.
void TestUndoMoveBack::aclsMovedBack()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, kind);
    const bool folder = kind != QLatin1String("a file");
    const QByteArray on = bytes(m_dir.filePath(from)) + "/acl" + QByteArray::number(m_run);
    const QByteArray away = bytes(m_dir.filePath(to)) + "/acl" + QByteArray::number(m_run);
    QVERIFY(::mkdir(on.constData(), 0755) == 0 && ::mkdir(away.constData(), 0755) == 0);
    // The move back knows the folder by its number.
    HeldNodes held;
    QVERIFY(held.hold(on));
    // What a new item where it goes back would get.
    QVERIFY(run(QStringLiteral("setfacl"), {QStringLiteral("--modify"), QStringLiteral("d:u:65534:rwx,d:g::rwx,d:o::rwx"),
                                            QFile::decodeName(on)}));
    const QByteArray name = folder ? "tree" : "report.txt";
    const QByteArray item = on + '/' + name;
    QList<QByteArray> paths{item};
    if (kind == QLatin1String("items without ACLs")) {
        QVERIFY(::mkdir(item.constData(), 0755) == 0);
        QVERIFY(setAcl(item, "u::rwx,g::r-x,g:1:r-x,m::r-x,o::---"));
        QVERIFY(run(QStringLiteral("setfacl"), {QStringLiteral("--remove-default"), QFile::decodeName(item)}));
        QVERIFY(Marlin::Test::writeRaw(item + "/p", patterned(300000, 'p')));
        QVERIFY(::mkdir(QByteArray(item + "/sub").constData(), 0750) == 0);
        QVERIFY(Marlin::Test::writeRaw(item + "/sub/q", "q"));
        for (const char* plain : {"/p", "/sub/q"})
            QVERIFY(::chmod(QByteArray(item + plain).constData(), 0640) == 0);
        paths << item + "/p" << item + "/sub" << item + "/sub/q";
    } else if (folder) {
        QVERIFY(::mkdir(item.constData(), 0755) == 0);
        QVERIFY(setAcl(item, "u::rwx,u:0:rwx,g::r-x,m::rwx,o::r-x,d:u::rwx,d:u:65534:r-x,d:g::r-x,d:m::r-x,d:o::---"));
        QVERIFY(Marlin::Test::writeRaw(item + "/a", patterned(300000, 'a')));
        QVERIFY(setAcl(item + "/a", "u::rw-,g::r--,g:65534:rw-,m::rw-,o::---"));
        paths << item + "/a";
    } else {
        QVERIFY(Marlin::Test::writeRaw(item, patterned(300000, 'r')));
        QVERIFY(setAcl(item, "u::rw-,u:0:rwx,g::r--,m::rwx,o::r--"));
    }
    QMap<QByteArray, QByteArray> before;
    for (const QByteArray& path : qAsConst(paths)) {
        before.insert(path, aclText(path));
        QVERIFY(!before.value(path).isEmpty());
    }
    const QMap<QByteArray, QByteArray> contents = treeAt(item, FileModes::Kept);

    QCOMPARE(m_results.wait(FOps::ptr()->move(EntryList(entryOf(item)), entryOf(away))).res, 0);
    QVERIFY(exists(away + '/' + name) && !exists(item));
    QAction* undo = m_manager->undoAction();
    QVERIFY(QTest::qWaitFor([undo] { return undo->isEnabled(); }, 10000));
    undo->trigger();
    QCOMPARE(m_results.waitForKind("moveBack").res, 0);
    QMessageBox* note = undoLeftNote();
    QVERIFY2(!note, note ? qPrintable(note->text()) : "");
    QCOMPARE(treeAt(item, FileModes::Kept), contents);
    for (const QByteArray& path : qAsConst(paths))
        QCOMPARE(aclText(path), before.value(path));
    QVERIFY(!exists(away + '/' + name));
}

void TestUndoMoveBack::forgottenMeanwhile_data()
{
    QTest::addColumn<QString>("disk");
    QTest::newRow("vfat") << QStringLiteral("vfat");
    QTest::newRow("exfat") << QStringLiteral("exfat");
}

// A folder moved from the home folder (faultfs here) onto the disk, then
// undone, twice: first to count the steps its move back takes in the home
// folder, then held at the last of them, the sync of the folder it went back
// into, while the kernel forgets what it does not hold. What was in the
// folder is then numbered anew on the disk; still the source goes, all of
// it, and the folder is back whole, with nothing noted or asked.
void TestUndoMoveBack::forgottenMeanwhile()
{
    QFETCH(QString, disk);
    const QByteArray root = bytes(m_fault->mountPoint());
    const QByteArray home = root + "/home" + QByteArray::number(m_run);
    const QByteArray on = bytes(m_dir.filePath(disk)) + "/forgotten" + QByteArray::number(m_run);
    QVERIFY(::mkdir(home.constData(), 0755) == 0 && ::mkdir(on.constData(), 0755) == 0);
    const QByteArray item = home + "/tree";
    QVERIFY(::mkdir(item.constData(), 0755) == 0 && ::mkdir(QByteArray(item + "/sub").constData(), 0755) == 0);
    QVERIFY(Marlin::Test::writeRaw(item + "/a", patterned(300000, 'a'))
            && Marlin::Test::writeRaw(item + "/sub/b", "b") && Marlin::Test::writeRaw(item + "/sub/c", "c"));
    // Each file with what it holds, and each folder; a folder's mode is the
    // disk's once it was there.
    const auto contentAt = [](const QByteArray& path) {
        QMap<QByteArray, QByteArray> tree = treeAt(path);
        for (QByteArray& node : tree) {
            if (node.startsWith("folder "))
                node = "folder";
        }
        return tree;
    };
    const QMap<QByteArray, QByteArray> before = contentAt(item);
    const QByteArray moved = on + "/tree";
    QAction* undo = m_manager->undoAction();
    int steps = 0;
    for (const bool held : {false, true}) {
        QCOMPARE(m_results.wait(FOps::ptr()->move(EntryList(entryOf(item)), entryOf(on))).res, 0);
        QVERIFY(exists(moved) && !exists(item));
        QVERIFY(QTest::qWaitFor([undo] { return undo->isEnabled(); }, 10000));
        QVERIFY(FaultFsMount::setFault(QFile::decodeName(root), "step-hold",
                                       QByteArray::number(held ? steps : 1000000)));
        undo->trigger();
        if (held) {
            QVERIFY(QTest::qWaitFor([&] { return FaultFsMount::readFault(QFile::decodeName(root), "held") == "1"; },
                                    60000));
            QVERIFY(dropCaches());
            QVERIFY(FaultFsMount::setFault(QFile::decodeName(root), "release", "1"));
        }
        QCOMPARE(m_results.waitForKind("moveBack").res, 0);
        if (!held)
            steps = FaultFsMount::readFault(QFile::decodeName(root), "step-count").toInt();
        QVERIFY(steps > 0);
        QCOMPARE(contentAt(item), before);
        QVERIFY(!exists(moved));
        QMessageBox* note = undoLeftNote();
        QVERIFY2(!note, note ? qPrintable(note->text()) : "");
        QCOMPARE(m_answerer.boxes, QStringList());
    }
}

void TestUndoMoveBack::mergeBackInOneRow_data()
{
    // Cancelled while the second item is held, the first back; else while
    // the first is.
    QTest::addColumn<bool>("afterFirst");
    // Each item's bytes, and where its read is held: past the first chunk
    // the copy shows.
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("held");
    QTest::newRow("cancelled in the first item") << false << fileSize << heldAt;
    QTest::newRow("cancelled in the second item") << true << (2 << 20) << (3 << 19);
}

// A folder merged into one of its name on faultfs, undone: its items go back
// one by one into the folder it came from, which the move removed and the
// undo makes again, in one row, whose total is theirs all from before the
// first item's bytes show, and whose bar never goes back. Cancel there,
// while the first is held in its read, leaves every item where it is, and
// the folder made again goes again; while the second is, the first is back
// and the folder stays with it. The next undo brings them all back, and
// what the target held before stays.
void TestUndoMoveBack::mergeBackInOneRow()
{
    QFETCH(bool, afterFirst);
    QFETCH(int, size);
    QFETCH(int, held);
    const QByteArray from = bytes(m_home->path()) + "/from";
    const QByteArray to = bytes(m_fault->mountPoint()) + "/merge" + QByteArray::number(m_run);
    const QByteArrayList names{"a", "b \n\xff%41", "c"};
    QVERIFY(::mkdir(from.constData(), 0755) == 0 && ::mkdir(QByteArray(from + "/A").constData(), 0755) == 0);
    QVERIFY(::mkdir(to.constData(), 0755) == 0 && ::mkdir(QByteArray(to + "/A").constData(), 0755) == 0);
    for (const QByteArray& name : names)
        QVERIFY(Marlin::Test::writeRaw(from + "/A/" + name, patterned(size, name.at(0))));
    QVERIFY(Marlin::Test::writeRaw(to + "/A/kept", "the user's"));
    const QMap<QByteArray, QByteArray> before = treeAt(from);
    const QMap<QByteArray, QByteArray> targetBefore = treeAt(to);

    const FOpId move = FOps::ptr()->move(EntryList(entryOf(from + "/A")), entryOf(to));
    // "Folder ... already exists. Overwrite?": Yes.
    JobSlot* row = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (row = shownRow()) && !row->yesButton()->isHidden(); }, 60000));
    row->yesButton()->click();
    QCOMPARE(m_results.wait(move).res, 0);
    QVERIFY(!exists(from + "/A"));
    const QMap<QByteArray, QByteArray> moved = treeAt(to);
    QAction* undo = m_manager->undoAction();
    QAction* redo = m_manager->redoAction();
    QVERIFY(QTest::qWaitFor([undo] { return undo->isEnabled(); }, 10000));
    QVERIFY(QTest::qWaitFor([this] { return !shownRow(); }, 60000));

    for (const QByteArray& name : names)
        QVERIFY(FaultFsMount::setFault(QFile::decodeName(to + "/A/" + name), "read-hold", QByteArray::number(held)));
    // Each value the bar shows, with the row's total then.
    QVector<QPair<int, qulonglong>> shown;
    // Watches while the test runs, however it ends.
    QObject watching;
    row = nullptr;
    const auto watched = [&] {
        FOpsWidget* window = m_service->progressWindow();
        const QList<JobSlot*> rows = window ? window->findChildren<JobSlot*>() : QList<JobSlot*>();
        if (!row && rows.size() == 1) {
            row = rows.first();
            ProgressWidget* progress = row->progressWidget();
            connect(progress->bar(), &QProgressBar::valueChanged, &watching,
                    [&shown, progress](int percent) { shown.append({percent, progress->total()}); });
        }
        return row;
    };
    const auto heldWithBytes = [&](qulonglong bytes) {
        return QTest::qWaitFor(
            [&] {
                return watched() && row->progressWidget()->value() > bytes
                    && FaultFsMount::readFault(m_fault->mountPoint(), "held") == "1";
            },
            60000);
    };
    undo->trigger();
    QVERIFY(heldWithBytes(0));
    // Every item has joined the row's job.
    QVERIFY(QTest::qWaitFor([&] { return m_service->jobCount() == names.size(); }, 60000));
    const qulonglong whole = qulonglong(names.size()) * qulonglong(size);
    QCOMPARE(row->progressWidget()->total(), whole);
    if (afterFirst) {
        QVERIFY(FaultFsMount::setFault(m_fault->mountPoint(), "release", "1"));
        QCOMPARE(m_results.waitForKind("moveBack").res, 0);
        QVERIFY(heldWithBytes(qulonglong(size)));
        QCOMPARE(row->progressWidget()->total(), whole);
    }
    QVERIFY(!shown.isEmpty());
    for (int i = 0; i < shown.size(); ++i) {
        QCOMPARE(shown.at(i).second, whole);
        QVERIFY2(i == 0 || shown.at(i).first >= shown.at(i - 1).first, "the bar went back");
    }
    row->cancelButton()->click();
    QVERIFY(FaultFsMount::setFault(m_fault->mountPoint(), "release", "1"));
    for (int i = afterFirst ? 1 : 0; i < names.size(); ++i)
        QCOMPARE(m_results.waitForKind("moveBack").res, int(MoveBackItem::Cancelled));
    // Nothing else read them: no hold is left.
    QByteArrayList left;
    for (const QByteArray& name : names) {
        if (exists(to + "/A/" + name)) {
            left << name;
            QVERIFY(FaultFsMount::setFault(QFile::decodeName(to + "/A/" + name), "read-hold", "-1"));
        }
    }
    QVERIFY(undo->isEnabled());
    if (afterFirst) {
        // The first one back, in the folder made again for it.
        QCOMPARE(left.size(), names.size() - 1);
        const QList<QByteArray> back = namesIn(from + "/A");
        QCOMPARE(back.size(), 1);
        QVERIFY(!left.contains(back.first()));
        QCOMPARE(Marlin::Test::readRaw(from + "/A/" + back.first()), patterned(size, back.first().at(0)));
    } else {
        // The folder made again, which nothing came back into, went again.
        QCOMPARE(treeAt(to), moved);
        QCOMPARE(namesIn(from), QList<QByteArray>());
        QVERIFY(!redo->isEnabled());
    }

    undo->trigger();
    for (int i = 0; i < left.size(); ++i)
        QCOMPARE(m_results.waitForKind("moveBack").res, 0);
    QCOMPARE(treeAt(from), before);
    QCOMPARE(treeAt(to), targetBefore);
    QVERIFY(QTest::qWaitFor([redo] { return redo->isEnabled(); }, 10000));
    QVERIFY(!undoLeftNote());
}

// A folder moved onto faultfs, and a folder of its name made where it came
// from: the undo refuses it at once, having read nothing of it (its read
// would be held), and leaves it whole where it is.
void TestUndoMoveBack::takenNameRefusedBeforeTheCopy()
{
    const QByteArray from = bytes(m_home->path()) + "/from";
    const QByteArray to = bytes(m_fault->mountPoint()) + "/taken" + QByteArray::number(m_run);
    QVERIFY(::mkdir(from.constData(), 0755) == 0 && ::mkdir(to.constData(), 0755) == 0);
    QVERIFY(::mkdir(QByteArray(from + "/T").constData(), 0755) == 0);
    QVERIFY(Marlin::Test::writeRaw(from + "/T/a", patterned(fileSize, 't')));
    const QMap<QByteArray, QByteArray> item = treeAt(from + "/T");
    QCOMPARE(m_results.wait(FOps::ptr()->move(EntryList(entryOf(from + "/T")), entryOf(to))).res, 0);
    QAction* undo = m_manager->undoAction();
    QVERIFY(QTest::qWaitFor([undo] { return undo->isEnabled(); }, 10000));
    QVERIFY(::mkdir(QByteArray(from + "/T").constData(), 0755) == 0);

    QVERIFY(FaultFsMount::setFault(QFile::decodeName(to + "/T/a"), "read-hold", "0"));
    undo->trigger();
    QCOMPARE(m_results.waitForKind("moveBack").res, -1);
    QCOMPARE(FaultFsMount::readFault(m_fault->mountPoint(), "held"), QByteArray("0"));
    QVERIFY(FaultFsMount::setFault(QFile::decodeName(to + "/T/a"), "read-hold", "-1"));
    QTRY_COMPARE_WITH_TIMEOUT(m_answerer.boxDetails, QStringList{QStringLiteral("Such entry is already exists")},
                              10000);
    QCOMPARE(treeAt(to + "/T"), item);
    QCOMPARE(namesIn(from), QList<QByteArray>{"T"});
    QCOMPARE(namesIn(from + "/T"), QList<QByteArray>());
}

QTEST_MAIN(TestUndoMoveBack)
#include "tst_undomoveback.moc"

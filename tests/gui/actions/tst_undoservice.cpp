// Undo of renames and moves through the real file-operation program,
// activated from the build tree on the test's private bus, while another
// user ("nobody", through runuser) changes names in a folder both may
// write. An undo moves back only the item the operation left, from the
// folder it left it in to the folder it came from, whatever was written
// into it since; what another user put in its place stays, and a note names
// it. The service's own answers: gone, changed, or the folder it goes back
// to changed.

#include "entrybytes.h"
#include "rawfile.h"
#include "undonote.h"
#include "unprivileged.h"

#include "actions/undomanager.h"
#include "entry.h"
#include "entrylist.h"
#include "runtime/fops.h"
#include "runtime/movebackitem.h"
#include "vfs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using MarlinTest::bytes;
using MarlinTest::entryOf;
using MarlinTest::exists;

namespace {

// "nobody", in the group "nogroup".
const uid_t otherUser = 65534;

const QString changedSince = QStringLiteral("Changed since, and so left in place:");
const QString folderChanged = QStringLiteral("The folder it came from changed since, and so left in place:");

uid_t ownerOf(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

QStringList listed(const QByteArray& folder)
{
    return QDir(QFile::decodeName(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
}

// Files in a folder beyond what an undo reads of the operation's results
// when it ends.
constexpr int largeFolder = 1200;

bool makeFiles(const QByteArray& folder, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!Marlin::Test::writeRaw(folder + "/many" + QByteArray::number(i), "x"))
            return false;
    }
    return true;
}

const QList<QPair<const char*, QByteArray>> names{{"not UTF-8", QByteArray("caf\xe9 \xff.txt")},
                                                  {"newline, leading dash", QByteArray("-line\nbreak")}};

} // namespace

class TestUndoService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void takenOver_data();
    void takenOver();
    void partlyTakenOver();
    void unchanged_data();
    void unchanged();
    void changedByTheUser_data();
    void changedByTheUser();
    void serviceAnswers_data();
    void serviceAnswers();

private:
    QByteArray path(const char* name) const { return bytes(m_dir->path()) + '/' + name; }
    // Waits for the end of an operation of the test's own; its result.
    int wait(const FOpId& id);

    std::unique_ptr<QTemporaryDir> m_dir;
    QMap<QString, int> m_results;
    std::unique_ptr<QObject> m_provider;
    UndoManager* m_manager = nullptr;
};

void TestUndoService::initTestCase()
{
    QVERIFY(FOps::ptr()->isAvailable());
    connect(FOps::ptr(), &FOps::operationFinished, this,
            [this](const FOpId& id, int result) { m_results.insert(id.stamp(), result); });
}

void TestUndoService::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Passable for the other user; "shared" writable for the group the
    // other user is in, without the sticky bit.
    QVERIFY(::chmod(bytes(m_dir->path()).constData(), 0755) == 0);
    const QByteArray shared = path("shared");
    QVERIFY(::mkdir(shared.constData(), 0775) == 0);
    if (::geteuid() == 0)
        QVERIFY(::chown(shared.constData(), 0, otherUser) == 0 && ::chmod(shared.constData(), 0775) == 0);
    m_provider.reset(new QObject);
    m_manager = new UndoManager(m_provider.get());
}

void TestUndoService::cleanup()
{
    if (QMessageBox* note = MarlinTest::undoLeftNote())
        note->close();
    m_provider.reset();
    m_manager = nullptr;
    m_dir.reset();
}

int TestUndoService::wait(const FOpId& id)
{
    if (!QTest::qWaitFor([&] { return m_results.contains(id.stamp()); }, 60000))
        return -100;
    return m_results.take(id.stamp());
}

void TestUndoService::takenOver_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("name");
    for (const char* operation : {"rename, the new name taken over", "move out of a private folder, the file taken over",
                                  "move, the folder it came from swapped for a link"}) {
        for (const auto& name : names) {
            const QString row = QStringLiteral("%1 (%2)").arg(QLatin1String(operation), QLatin1String(name.first));
            QTest::newRow(qPrintable(row)) << QString::fromLatin1(operation) << name.second;
        }
    }
}

// What the operation left has been taken over by the other user: their
// file under the new name (the user's renamed aside), or a link of theirs
// in place of the folder the item came from. The undo leaves everything in
// place and says so.
void TestUndoService::takenOver()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to be another user too");
    QFETCH(QString, operation);
    QFETCH(QByteArray, name);
    const QByteArray shared = path("shared");
    const QByteArray aside = shared + "/aside";
    const QByteArray priv = path("priv");
    QVERIFY(::mkdir(priv.constData(), 0700) == 0);
    const bool renamed = operation.startsWith(QLatin1String("rename"));
    const bool swapped = operation.contains(QLatin1String("link"));
    QByteArray before;
    QByteArray after;
    if (renamed) {
        before = shared + '/' + name;
        after = before + ".new";
        QVERIFY(Marlin::Test::writeRaw(before, "the user's"));
        QCOMPARE(wait(FOps::ptr()->rename(entryOf(before), entryOf(after))), 0);
        QVERIFY(MarlinTest::runAsNobody({"mv", "-T", "--", after, aside}));
        QVERIFY(MarlinTest::runAsNobody({"touch", "--", after}));
    } else if (!swapped) {
        before = priv + '/' + name;
        after = shared + '/' + name;
        QVERIFY(Marlin::Test::writeRaw(before, "the user's") && ::chmod(before.constData(), 0600) == 0);
        QCOMPARE(wait(FOps::ptr()->move(EntryList(entryOf(before)), entryOf(shared))), 0);
        QVERIFY(MarlinTest::runAsNobody({"mv", "-T", "--", after, aside}));
        QVERIFY(MarlinTest::runAsNobody({"touch", "--", after}));
    } else {
        const QByteArray project = shared + "/proj";
        const QByteArray dst = path("dst");
        QVERIFY(::mkdir(project.constData(), 0755) == 0 && ::mkdir(dst.constData(), 0755) == 0);
        before = project + '/' + name;
        after = dst + '/' + name;
        QVERIFY(Marlin::Test::writeRaw(before, "the user's"));
        QCOMPARE(wait(FOps::ptr()->move(EntryList(entryOf(before)), entryOf(dst))), 0);
        QVERIFY(MarlinTest::runAsNobody({"mv", "-T", "--", project, shared + "/proj.old"}));
        QVERIFY(MarlinTest::runAsNobody({"mkdir", "--", shared + "/theirs"}));
        QVERIFY(MarlinTest::runAsNobody({"ln", "-s", "--", "theirs", project}));
    }
    QAction* undo = m_manager->undoAction();
    QAction* redo = m_manager->redoAction();
    QVERIFY(undo->isVisible());

    undo->trigger();
    // Settled: left in place at once, or done by the service.
    QTRY_VERIFY_WITH_TIMEOUT(MarlinTest::undoLeftNote() || redo->isVisible(), 60000);
    QVERIFY(!exists(before));
    if (swapped) {
        QCOMPARE(listed(shared + "/theirs"), QStringList());
        QCOMPARE(Marlin::Test::readRaw(after), QByteArray("the user's"));
    } else {
        QCOMPARE(ownerOf(after), otherUser);
        QCOMPARE(Marlin::Test::readRaw(aside), QByteArray("the user's"));
    }
    QMessageBox* note = MarlinTest::undoLeftNote();
    QVERIFY(note);
    QCOMPARE(note->textFormat(), Qt::PlainText);
    QCOMPARE(note->text(), (swapped ? folderChanged : changedSince) + QLatin1Char('\n') + entryOf(after).path());
    // Nothing was sent: nothing to undo or redo is left.
    QVERIFY(!undo->isVisible());
    QVERIFY(!redo->isVisible());
}

// Two files moved out of a private folder, one of them taken over: the
// other goes back, and a redo repeats the move of that one only.
void TestUndoService::partlyTakenOver()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to be another user too");
    const QByteArray shared = path("shared");
    const QByteArray priv = path("priv");
    QVERIFY(::mkdir(priv.constData(), 0700) == 0);
    const QByteArray name = names.at(1).second;
    EntryList sources;
    for (const QByteArray& file : {QByteArray("kept"), name}) {
        QVERIFY(Marlin::Test::writeRaw(priv + '/' + file, "the user's " + file));
        sources << entryOf(priv + '/' + file);
    }
    QCOMPARE(wait(FOps::ptr()->move(sources, entryOf(shared))), 0);
    QVERIFY(MarlinTest::runAsNobody({"mv", "-T", "--", shared + '/' + name, shared + "/aside"}));
    QVERIFY(MarlinTest::runAsNobody({"touch", "--", shared + '/' + name}));

    QAction* undo = m_manager->undoAction();
    QAction* redo = m_manager->redoAction();
    undo->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(redo->isVisible(), 60000);
    QVERIFY(!undo->isVisible());
    QCOMPARE(Marlin::Test::readRaw(priv + "/kept"), QByteArray("the user's kept"));
    QVERIFY(!exists(priv + '/' + name));
    QCOMPARE(ownerOf(shared + '/' + name), otherUser);
    QMessageBox* note = MarlinTest::undoLeftNote();
    QVERIFY(note);
    QCOMPARE(note->text(), changedSince + QLatin1Char('\n') + entryOf(shared + '/' + name).path());
    note->close();

    redo->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(undo->isVisible(), 60000);
    QVERIFY(!redo->isVisible());
    QCOMPARE(Marlin::Test::readRaw(shared + "/kept"), QByteArray("the user's kept"));
    QCOMPARE(listed(priv), QStringList());
    QCOMPARE(ownerOf(shared + '/' + name), otherUser);
    QCOMPARE(Marlin::Test::readRaw(shared + "/aside"), QByteArray("the user's " + name));
}

void TestUndoService::unchanged_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("name");
    for (const char* operation : {"rename", "rename through the user's own link", "move",
                                  "move through the user's own links"}) {
        for (const auto& name : names) {
            const QString row = QStringLiteral("%1 (%2)").arg(QLatin1String(operation), QLatin1String(name.first));
            QTest::newRow(qPrintable(row)) << QString::fromLatin1(operation) << name.second;
        }
    }
    QTest::newRow("move of a large folder") << QStringLiteral("move of a large folder") << names.at(1).second;
}

// Nobody else changed anything: the undo moves back, also where the user's
// own way to the folders went through links.
void TestUndoService::unchanged()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, name);
    const bool linked = operation.contains(QLatin1String("link"));
    const QByteArray src = path("src");
    const QByteArray dst = path("dst");
    QVERIFY(::mkdir(src.constData(), 0755) == 0 && ::mkdir(dst.constData(), 0755) == 0);
    // The user's ways to the folders.
    QVERIFY(::symlink("src", path("srclink").constData()) == 0 && ::symlink("dst", path("dstlink").constData()) == 0);
    const QByteArray from = linked ? path("srclink") : src;
    const QByteArray before = from + '/' + name;
    const bool folder = operation.contains(QLatin1String("folder"));
    const QByteArray file = src + '/' + name + (folder ? "/file" : "");
    if (folder)
        QVERIFY(::mkdir(before.constData(), 0755) == 0 && makeFiles(before, largeFolder));
    QVERIFY(Marlin::Test::writeRaw(file, "the user's"));
    QByteArray after;
    if (operation.startsWith(QLatin1String("rename"))) {
        after = before + ".new";
        QCOMPARE(wait(FOps::ptr()->rename(entryOf(before), entryOf(after))), 0);
    } else {
        const QByteArray to = linked ? path("dstlink") : dst;
        after = to + '/' + name;
        QCOMPARE(wait(FOps::ptr()->move(EntryList(entryOf(before)), entryOf(to))), 0);
    }
    QVERIFY(exists(after));

    m_manager->undoAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->redoAction()->isVisible(), 60000);
    QVERIFY(!MarlinTest::undoLeftNote());
    QVERIFY(!m_manager->undoAction()->isVisible());
    QCOMPARE(Marlin::Test::readRaw(file), QByteArray("the user's"));
    QVERIFY(!exists(after));
    if (folder)
        QCOMPARE(listed(src + '/' + name).size(), largeFolder + 1);
}

void TestUndoService::changedByTheUser_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("name");
    const QList<QPair<const char*, const char*>> rows{
        {"rename", "written"},
        {"rename", "rights changed"},
        {"move", "written"},
        {"move", "renamed and renamed back"},
        {"move of a folder", "a file put into it"},
        {"move out of a private folder", "the other user's file put into it"},
    };
    for (const auto& row : rows) {
        for (const auto& name : names) {
            QTest::newRow(qPrintable(QStringLiteral("%1, %2 (%3)")
                                         .arg(QLatin1String(row.first), QLatin1String(row.second),
                                              QLatin1String(name.first))))
                << QString::fromLatin1(row.first) << QString::fromLatin1(row.second) << name.second;
        }
    }
    // More than is read when the move ends.
    QTest::newRow("move out of a private folder, the other user's file put into it (large)")
        << QStringLiteral("move out of a private folder") << QStringLiteral("the other user's file put into it")
        << QByteArray("large");
}

// What the user or another user did to the item since the operation (a
// write, a change of rights, a rename there and back, a file put into a
// moved folder) leaves it the item the operation left: the undo moves it
// back with all it holds now, and tells of nothing left.
void TestUndoService::changedByTheUser()
{
    QFETCH(QString, operation);
    QFETCH(QString, change);
    QFETCH(QByteArray, name);
    const bool theirs = change.contains(QLatin1String("other user"));
    if (theirs && ::geteuid() != 0)
        QSKIP("needs root, to be another user too");
    const bool folder = operation.contains(QLatin1String("folder"));
    const QByteArray src = theirs ? path("priv") : path("src");
    const QByteArray dst = theirs ? path("shared") : path("dst");
    QVERIFY(::mkdir(src.constData(), theirs ? 0700 : 0755) == 0);
    if (!theirs)
        QVERIFY(::mkdir(dst.constData(), 0755) == 0);
    const QByteArray before = src + '/' + name;
    QByteArray file = before;
    if (folder) {
        // Of the other user's row, a folder their group may write.
        QVERIFY(::mkdir(before.constData(), 0775) == 0);
        if (theirs)
            QVERIFY(::chown(before.constData(), 0, otherUser) == 0 && ::chmod(before.constData(), 0775) == 0);
        if (name == "large")
            QVERIFY(makeFiles(before, largeFolder));
        file = before + "/file";
    }
    QVERIFY(Marlin::Test::writeRaw(file, "the user's"));
    QByteArray after;
    if (operation == QLatin1String("rename")) {
        after = before + ".new";
        QCOMPARE(wait(FOps::ptr()->rename(entryOf(before), entryOf(after))), 0);
    } else {
        after = dst + '/' + name;
        QCOMPARE(wait(FOps::ptr()->move(EntryList(entryOf(before)), entryOf(dst))), 0);
    }
    QByteArray expected = "the user's";
    if (change == QLatin1String("written")) {
        QVERIFY(Marlin::Test::writeRaw(after, "the user's, and a line more\n"));
        expected = "the user's, and a line more\n";
    } else if (change == QLatin1String("rights changed")) {
        QVERIFY(::chmod(after.constData(), 0600) == 0);
    } else if (change == QLatin1String("renamed and renamed back")) {
        QVERIFY(::rename(after.constData(), QByteArray(after + ".aside").constData()) == 0);
        QVERIFY(::rename(QByteArray(after + ".aside").constData(), after.constData()) == 0);
    } else if (theirs) {
        QVERIFY(MarlinTest::runAsNobody({"touch", "--", after + "/theirs"}));
    } else {
        QVERIFY(Marlin::Test::writeRaw(after + "/added", "added"));
    }

    m_manager->undoAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->redoAction()->isVisible() || MarlinTest::undoLeftNote(), 60000);
    const QMessageBox* note = MarlinTest::undoLeftNote();
    QVERIFY2(!note, note ? qPrintable(note->text()) : "");
    QVERIFY(!m_manager->undoAction()->isVisible());
    QVERIFY(!exists(after));
    QCOMPARE(Marlin::Test::readRaw(file), expected);
    if (change == QLatin1String("rights changed")) {
        struct stat st;
        QVERIFY(::lstat(before.constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
    }
    if (theirs)
        QCOMPARE(ownerOf(before + "/theirs"), otherUser);
    else if (folder)
        QCOMPARE(Marlin::Test::readRaw(before + "/added"), QByteArray("added"));
    if (name == "large")
        QCOMPARE(listed(before).size(), largeFolder + 2);
}

void TestUndoService::serviceAnswers_data()
{
    QTest::addColumn<QString>("twist");
    QTest::addColumn<int>("result");
    QTest::newRow("unchanged") << QString() << 0;
    QTest::newRow("written and its rights changed") << QStringLiteral("written") << 0;
    QTest::newRow("nothing at its name") << QStringLiteral("renamed") << int(MoveBackItem::ItemGone);
    QTest::newRow("its folder removed") << QStringLiteral("folder removed") << int(MoveBackItem::ItemGone);
    QTest::newRow("another file at its name") << QStringLiteral("replaced") << int(MoveBackItem::ItemChanged);
    QTest::newRow("its folder another one") << QStringLiteral("folder replaced") << int(MoveBackItem::ItemChanged);
    QTest::newRow("the folder it goes back to removed") << QStringLiteral("back removed")
                                                        << int(MoveBackItem::BackChanged);
}

// The service's answer to a move back, asked straight, without the check
// the undo makes before it sends: done for the item recorded whatever was
// written into it; gone when nothing is at its place (its name or its
// folder); changed when another item or folder is there.
void TestUndoService::serviceAnswers()
{
    QFETCH(QString, twist);
    QFETCH(int, result);
    const QByteArray root = bytes(QFileInfo(m_dir->path()).canonicalFilePath());
    const QByteArray from = root + "/from";
    const QByteArray back = root + "/back";
    const QByteArray name = names.at(1).second;
    QVERIFY(::mkdir(from.constData(), 0755) == 0 && ::mkdir(back.constData(), 0755) == 0);
    QVERIFY(Marlin::Test::writeRaw(from + '/' + name, "the user's"));
    MoveBackItem item;
    struct stat st;
    QVERIFY(::stat(from.constData(), &st) == 0);
    item.folder = from;
    item.folderDevice = st.st_dev;
    item.folderInode = st.st_ino;
    item.name = name;
    item.identity = ItemIdentity::of(AT_FDCWD, from + '/' + name);
    QVERIFY(::stat(back.constData(), &st) == 0);
    item.back = back;
    item.backDevice = st.st_dev;
    item.backInode = st.st_ino;
    item.backName = name;
    if (twist == QLatin1String("written")) {
        QVERIFY(Marlin::Test::writeRaw(from + '/' + name, "the user's, and more"));
        QVERIFY(::chmod(QByteArray(from + '/' + name).constData(), 0600) == 0);
    } else if (twist == QLatin1String("renamed")) {
        QVERIFY(::rename(QByteArray(from + '/' + name).constData(), QByteArray(from + "/elsewhere").constData()) == 0);
    } else if (twist == QLatin1String("folder removed")) {
        QVERIFY(QDir(QFile::decodeName(from)).removeRecursively());
    } else if (twist == QLatin1String("replaced")) {
        QVERIFY(::rename(QByteArray(from + '/' + name).constData(), QByteArray(from + "/elsewhere").constData()) == 0);
        QVERIFY(Marlin::Test::writeRaw(from + '/' + name, "another"));
    } else if (twist == QLatin1String("folder replaced")) {
        QVERIFY(::rename(from.constData(), QByteArray(root + "/aside").constData()) == 0);
        QVERIFY(::mkdir(from.constData(), 0755) == 0);
        QVERIFY(Marlin::Test::writeRaw(from + '/' + name, "another"));
    } else if (twist == QLatin1String("back removed")) {
        QVERIFY(::rmdir(back.constData()) == 0);
    }
    const QByteArray there = exists(from + '/' + name) ? Marlin::Test::readRaw(from + '/' + name) : QByteArray();
    QCOMPARE(wait(FOps::ptr()->moveBack(item)), result);
    if (result == 0) {
        QVERIFY(!exists(from + '/' + name));
        QCOMPARE(Marlin::Test::readRaw(back + '/' + name), there);
    } else if (!there.isNull()) {
        // Left in place.
        QCOMPARE(Marlin::Test::readRaw(from + '/' + name), there);
    }
    if (twist != QLatin1String("back removed"))
        QCOMPARE(exists(back + '/' + name), result == 0);
}

QTEST_MAIN(TestUndoService)
#include "tst_undoservice.moc"

// Undo of renames and moves through the real file-operation program,
// activated from the build tree on the test's private bus, while another
// user ("nobody", through runuser) changes names in a folder both may
// write. An undo moves back only the item the operation left, from the
// folder it left it in to the folder it came from, whatever was written
// into it since, or the user's own file or folder that took its name since
// (an editor's save); what another user put in its place, or a node of
// another kind, stays, and a note names it. The service's own answers:
// gone, changed, or the folder it goes back to changed.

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

// What is at a path, a fifo never opened: a file's bytes ("=..."), a link's
// text ("->..."), a fifo ("|"), a folder ("/") with what it holds
// ("/name=..."); empty for nothing.
QStringList describe(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return {};
    if (S_ISREG(st.st_mode))
        return {QLatin1Char('=') + QString::fromLatin1(Marlin::Test::readRaw(path))};
    if (S_ISFIFO(st.st_mode))
        return {QStringLiteral("|")};
    if (S_ISLNK(st.st_mode)) {
        char text[256];
        const ssize_t size = ::readlink(path.constData(), text, sizeof text);
        return {QStringLiteral("->") + QString::fromLatin1(text, size < 0 ? 0 : int(size))};
    }
    if (!S_ISDIR(st.st_mode))
        return {QStringLiteral("?")};
    QStringList described{QStringLiteral("/")};
    for (const QString& name : listed(path))
        described << QLatin1Char('/') + name + describe(path + '/' + QFile::encodeName(name)).value(0);
    return described;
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
    void replacedAtItsPlace_data();
    void replacedAtItsPlace();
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

void TestUndoService::replacedAtItsPlace_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("twist");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("takenBack");
    auto rows = names;
    rows.append({"near NAME_MAX, %", QByteArray(246, 'n') + "%41\xe9"});
    for (const char* operation : {"rename", "move"}) {
        const QString op = QLatin1String(operation);
        for (const auto& name : rows) {
            QTest::newRow(qPrintable(QStringLiteral("%1, saved by an editor (%2)").arg(op, QLatin1String(name.first))))
                << op << QStringLiteral("saved") << name.second << true;
        }
        const QByteArray name = names.at(1).second;
        QTest::newRow(qPrintable(op + QStringLiteral(" of a folder, a new folder of the user's in its place")))
            << op << QStringLiteral("new folder") << name << true;
        QTest::newRow(qPrintable(op + QStringLiteral(" of a folder, a file of the user's in its place")))
            << op << QStringLiteral("file for a folder") << name << false;
        QTest::newRow(qPrintable(op + QStringLiteral(", a link of the user's in its place")))
            << op << QStringLiteral("link") << name << false;
        QTest::newRow(qPrintable(op + QStringLiteral(", a fifo of the user's in its place")))
            << op << QStringLiteral("fifo") << name << false;
        QTest::newRow(qPrintable(op + QStringLiteral(", the other user's file saved under its name")))
            << op << QStringLiteral("theirs") << name << false;
    }
}

// After the user's rename in the shared folder, or move into it out of a
// private one, a new node took the result's name. The user's own file or
// folder there (an editor writes a new file and renames it over the name)
// goes back as the item, with what it holds now, and the redo repeats the
// operation on it. A node of another kind, or the other user's file saved
// under the name, stays where it is, named in the note; the item leaves the
// history.
void TestUndoService::replacedAtItsPlace()
{
    QFETCH(QString, operation);
    QFETCH(QString, twist);
    QFETCH(QByteArray, name);
    QFETCH(bool, takenBack);
    const bool theirs = twist == QLatin1String("theirs");
    if (theirs && ::geteuid() != 0)
        QSKIP("needs root, to be another user too");
    const bool folder = twist == QLatin1String("new folder") || twist == QLatin1String("file for a folder");
    const bool renamed = operation == QLatin1String("rename");
    const QByteArray shared = path("shared");
    const QByteArray aside = shared + "/aside";
    const QByteArray priv = path("priv");
    QVERIFY(::mkdir(priv.constData(), 0700) == 0);
    const QByteArray before = (renamed ? shared : priv) + '/' + name;
    const QByteArray after = renamed ? QByteArray(before + ".new") : QByteArray(shared + '/' + name);
    if (folder)
        QVERIFY(::mkdir(before.constData(), 0755) == 0 && Marlin::Test::writeRaw(before + "/file", "the user's"));
    else
        QVERIFY(Marlin::Test::writeRaw(before, "the user's"));
    QCOMPARE(wait(renamed ? FOps::ptr()->rename(entryOf(before), entryOf(after))
                          : FOps::ptr()->move(EntryList(entryOf(before)), entryOf(shared))),
             0);
    if (twist == QLatin1String("saved")) {
        QVERIFY(Marlin::Test::saveRaw(after, "the user's, saved"));
    } else if (theirs) {
        QVERIFY(MarlinTest::runAsNobody({"cp", "--", after, shared + "/.theirs"}));
        QVERIFY(MarlinTest::runAsNobody({"mv", "-T", "--", shared + "/.theirs", after}));
        QCOMPARE(ownerOf(after), otherUser);
    } else {
        QVERIFY(::rename(after.constData(), aside.constData()) == 0);
        if (twist == QLatin1String("new folder"))
            QVERIFY(::mkdir(after.constData(), 0700) == 0 && Marlin::Test::writeRaw(after + "/new", "the user's new"));
        else if (twist == QLatin1String("file for a folder"))
            QVERIFY(Marlin::Test::writeRaw(after, "the user's file"));
        else if (twist == QLatin1String("link"))
            QVERIFY(::symlink("aside", after.constData()) == 0);
        else
            QVERIFY(::mkfifo(after.constData(), 0644) == 0);
    }
    const QStringList there = describe(after);
    const QStringList put = describe(aside);
    QAction* undo = m_manager->undoAction();
    QAction* redo = m_manager->redoAction();

    undo->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(MarlinTest::undoLeftNote() || redo->isVisible(), 60000);
    QVERIFY(!undo->isVisible());
    QCOMPARE(describe(aside), put);
    if (!takenBack) {
        QVERIFY(!exists(before));
        QCOMPARE(describe(after), there);
        QMessageBox* note = MarlinTest::undoLeftNote();
        QVERIFY(note);
        QCOMPARE(note->text(), changedSince + QLatin1Char('\n') + entryOf(after).path());
        QVERIFY(!redo->isVisible());
        return;
    }
    const QMessageBox* note = MarlinTest::undoLeftNote();
    QVERIFY2(!note, note ? qPrintable(note->text()) : "");
    QVERIFY(!exists(after));
    QCOMPARE(describe(before), there);

    // The redo repeats the operation on what went back, and its undo takes
    // it back again.
    redo->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(undo->isVisible(), 60000);
    QVERIFY(!redo->isVisible());
    QVERIFY(!exists(before));
    QCOMPARE(describe(after), there);
    undo->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(MarlinTest::undoLeftNote() || redo->isVisible(), 60000);
    QVERIFY(!MarlinTest::undoLeftNote());
    QVERIFY(!exists(after));
    QCOMPARE(describe(before), there);
}

void TestUndoService::serviceAnswers_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("twist");
    QTest::addColumn<int>("result");
    QTest::newRow("unchanged") << false << QString() << 0;
    QTest::newRow("written and its rights changed") << false << QStringLiteral("written") << 0;
    QTest::newRow("saved by an editor") << false << QStringLiteral("saved") << 0;
    QTest::newRow("another file of the user's at its name") << false << QStringLiteral("replaced") << 0;
    QTest::newRow("a new folder of the user's at a folder's name") << true << QStringLiteral("replaced") << 0;
    QTest::newRow("a folder at a file's name") << false << QStringLiteral("folder") << int(MoveBackItem::ItemChanged);
    QTest::newRow("a file at a folder's name") << true << QStringLiteral("file") << int(MoveBackItem::ItemChanged);
    QTest::newRow("a link at a file's name") << false << QStringLiteral("link") << int(MoveBackItem::ItemChanged);
    QTest::newRow("a fifo at a file's name") << false << QStringLiteral("fifo") << int(MoveBackItem::ItemChanged);
    QTest::newRow("the other user's file saved under its name")
        << false << QStringLiteral("theirs") << int(MoveBackItem::ItemChanged);
    QTest::newRow("nothing at its name") << false << QStringLiteral("renamed") << int(MoveBackItem::ItemGone);
    QTest::newRow("its folder removed") << false << QStringLiteral("folder removed") << int(MoveBackItem::ItemGone);
    QTest::newRow("its folder another one") << false << QStringLiteral("folder replaced")
                                            << int(MoveBackItem::ItemChanged);
    QTest::newRow("the folder it goes back to removed") << false << QStringLiteral("back removed")
                                                        << int(MoveBackItem::BackChanged);
}

// The service's answer to a move back, asked straight, without the check
// the undo makes before it sends: done for the item recorded whatever was
// written into it, and for the user's own file or folder that took its
// name since (an editor's save); gone when nothing is at its place (its
// name or its folder); changed when a node of another kind or of another
// user is there, or another folder holds its name.
void TestUndoService::serviceAnswers()
{
    QFETCH(bool, folder);
    QFETCH(QString, twist);
    QFETCH(int, result);
    const bool theirs = twist == QLatin1String("theirs");
    if (theirs && ::geteuid() != 0)
        QSKIP("needs root, to be another user too");
    const QByteArray root = bytes(QFileInfo(m_dir->path()).canonicalFilePath());
    const QByteArray from = root + "/from";
    const QByteArray back = root + "/back";
    const QByteArray name = names.at(1).second;
    const QByteArray at = from + '/' + name;
    QVERIFY(::mkdir(from.constData(), 0755) == 0 && ::mkdir(back.constData(), 0755) == 0);
    // Of the other user's row, a folder their group may write.
    if (theirs)
        QVERIFY(::chown(from.constData(), 0, otherUser) == 0 && ::chmod(from.constData(), 0775) == 0);
    if (folder)
        QVERIFY(::mkdir(at.constData(), 0755) == 0 && Marlin::Test::writeRaw(at + "/file", "the user's"));
    else
        QVERIFY(Marlin::Test::writeRaw(at, "the user's"));
    MoveBackItem item;
    struct stat st;
    QVERIFY(::stat(from.constData(), &st) == 0);
    item.folder = from;
    item.folderDevice = st.st_dev;
    item.folderInode = st.st_ino;
    item.name = name;
    item.identity = ItemIdentity::of(AT_FDCWD, at);
    QCOMPARE(item.identity.kind, quint32(folder ? S_IFDIR : S_IFREG));
    QVERIFY(::stat(back.constData(), &st) == 0);
    item.back = back;
    item.backDevice = st.st_dev;
    item.backInode = st.st_ino;
    item.backName = name;
    const QByteArray elsewhere = from + "/elsewhere";
    if (twist == QLatin1String("written")) {
        QVERIFY(Marlin::Test::writeRaw(at, "the user's, and more"));
        QVERIFY(::chmod(at.constData(), 0600) == 0);
    } else if (twist == QLatin1String("saved")) {
        QVERIFY(Marlin::Test::saveRaw(at, "the user's, saved"));
    } else if (twist == QLatin1String("renamed")) {
        QVERIFY(::rename(at.constData(), elsewhere.constData()) == 0);
    } else if (twist == QLatin1String("folder removed")) {
        QVERIFY(QDir(QFile::decodeName(from)).removeRecursively());
    } else if (twist == QLatin1String("replaced")) {
        QVERIFY(::rename(at.constData(), elsewhere.constData()) == 0);
        if (folder)
            QVERIFY(::mkdir(at.constData(), 0700) == 0 && Marlin::Test::writeRaw(at + "/new", "another"));
        else
            QVERIFY(Marlin::Test::writeRaw(at, "another"));
    } else if (twist == QLatin1String("folder")) {
        QVERIFY(::rename(at.constData(), elsewhere.constData()) == 0);
        QVERIFY(::mkdir(at.constData(), 0755) == 0);
    } else if (twist == QLatin1String("file")) {
        QVERIFY(::rename(at.constData(), elsewhere.constData()) == 0);
        QVERIFY(Marlin::Test::writeRaw(at, "another"));
    } else if (twist == QLatin1String("link")) {
        QVERIFY(::rename(at.constData(), elsewhere.constData()) == 0);
        QVERIFY(::symlink("elsewhere", at.constData()) == 0);
    } else if (twist == QLatin1String("fifo")) {
        QVERIFY(::rename(at.constData(), elsewhere.constData()) == 0);
        QVERIFY(::mkfifo(at.constData(), 0644) == 0);
    } else if (theirs) {
        QVERIFY(MarlinTest::runAsNobody({"cp", "--", at, elsewhere}));
        QVERIFY(MarlinTest::runAsNobody({"mv", "-T", "--", elsewhere, at}));
    } else if (twist == QLatin1String("folder replaced")) {
        QVERIFY(::rename(from.constData(), QByteArray(root + "/aside").constData()) == 0);
        QVERIFY(::mkdir(from.constData(), 0755) == 0);
        QVERIFY(Marlin::Test::writeRaw(at, "another"));
    } else if (twist == QLatin1String("back removed")) {
        QVERIFY(::rmdir(back.constData()) == 0);
    }
    const QStringList there = describe(at);
    QCOMPARE(wait(FOps::ptr()->moveBack(item)), result);
    if (result == 0) {
        QVERIFY(!exists(at));
        QCOMPARE(describe(back + '/' + name), there);
    } else if (!there.isEmpty()) {
        // Left in place.
        QCOMPARE(describe(at), there);
    }
    if (twist != QLatin1String("back removed"))
        QCOMPARE(exists(back + '/' + name), result == 0);
    // The item whose name the other node took stays where it was put.
    if (twist == QLatin1String("replaced"))
        QCOMPARE(describe(elsewhere), folder ? QStringList({QStringLiteral("/"), QStringLiteral("/file=the user's")})
                                             : QStringList({QStringLiteral("=the user's")}));
}

QTEST_MAIN(TestUndoService)
#include "tst_undoservice.moc"

// The undo's removal of what a copy or creation made, with the
// file-operation service object in the test's process on its private bus:
// the service checks each item where it removes it, after its question has
// been answered. While the question is up, the user fills the new folder,
// another file takes the new file's name, the copied tree changes inside;
// and another user ("nobody") swaps the new folder's or the copied tree's
// name with a folder of theirs, or with the user's own "projects", in a
// loop, in a folder both may write; or once, just between the removal's
// last look and its unlink or rmdir, held on faultfs until then. A copied
// folder the user removed a file from goes once the rest is removed, unless
// something came into it, or another folder took its name, while the
// question was up. Nothing but what the operation made may go; what stays
// is named in the undo's note, and only a failure on the item itself asks.

#include "entrybytes.h"
#include "faultfsmount.h"
#include "immutable.h"
#include "nameswapper.h"
#include "namebytes.h"
#include "operationresults.h"
#include "rawfile.h"
#include "scratchmounts.h"
#include "treescan.h"
#include "undonote.h"
#include "unprivileged.h"
#include "windowanswerer.h"

#include "actions/undomanager.h"
#include "entry.h"
#include "entrylist.h"
#include "fopsservice.h"
#include "runtime/fops.h"
#include "vfs.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

// "nobody", in the group "nogroup".
const uid_t otherUser = 65534;

const QString changedSince = QStringLiteral("Changed since, and so left in place:");

// Undo attempts of a row of the swapping loop: as many as a few seconds
// take, and at least a few of each kind.
constexpr int rowMilliseconds = 4000;
constexpr int minimumAttempts = 6;
// Swaps the other user makes while the question is up, before it is
// answered.
constexpr long swapsBeforeAnswer = 200;

ino_t inodeAt(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 ? st.st_ino : 0;
}

bool isQuestion(QWidget* modal)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    return box && box->text().startsWith(QLatin1String("Do you really want remove"));
}

void answer(QWidget* question)
{
    static_cast<QMessageBox*>(question)->done(QMessageBox::Ok);
}

} // namespace

class TestUndoRemoval : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void whileQuestionUp_data();
    void whileQuestionUp();
    void emptiedWhileQuestionUp_data();
    void emptiedWhileQuestionUp();
    void swapLoop_data();
    void swapLoop();
    void swapAtTheAct_data();
    void swapAtTheAct();
    void ownFailureAsks_data();
    void ownFailureAsks();
    void nameBytes_data();
    void nameBytes();

private:
    QByteArray path(const QByteArray& name) const { return bytes(m_dir->path()) + '/' + name; }
    // Makes an item of that kind ("new folder", "new file", "copied tree")
    // at target through the service; a copied tree holds a file and a
    // subfolder with a file.
    bool make(const QString& kind, const QByteArray& target);
    // The other user's folder with their file, or the user's own
    // "projects" with "report.txt", in folder; its path.
    QByteArray makeOther(const QByteArray& folder, bool theirs);

    std::unique_ptr<FOpsService> m_service;
    WindowAnswerer m_answerer;
    // Sees the removal's question first; true when it has answered it.
    std::function<bool(QWidget*)> m_onQuestion;
    int m_questions = 0;
    OperationResults m_results;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FaultFsMount> m_fault;
    QList<QByteArray> m_mounts;
    // Files made immutable, made removable again after the test.
    QList<QByteArray> m_immutable;
};

void TestUndoRemoval::initTestCase()
{
    m_service.reset(new FOpsService);
    QVERIFY(FOps::ptr());
    m_results.start(m_service.get());
    m_answerer.onModal = [this](QWidget* modal) {
        // The undo's note stays for the test to read.
        if (modal->objectName() == QLatin1String("undoChangedNote"))
            return true;
        if (!isQuestion(modal))
            return false;
        ++m_questions;
        if (m_onQuestion)
            return m_onQuestion(modal);
        return false;
    };
    m_answerer.start();
}

void TestUndoRemoval::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Passable for the other user.
    QVERIFY(::chmod(bytes(m_dir->path()).constData(), 0755) == 0);
    QVERIFY(::mkdir(path("src").constData(), 0755) == 0);
    m_answerer.clear();
    m_onQuestion = nullptr;
    m_questions = 0;
    m_results.clear();
}

void TestUndoRemoval::cleanup()
{
    m_onQuestion = nullptr;
    if (QMessageBox* note = undoLeftNote())
        note->close();
    for (const QByteArray& file : qAsConst(m_immutable))
        setImmutable(file, false);
    m_immutable.clear();
    m_fault.reset();
    for (const QByteArray& mount : qAsConst(m_mounts))
        ::umount2(mount.constData(), MNT_DETACH);
    m_mounts.clear();
    m_dir.reset();
}

bool TestUndoRemoval::make(const QString& kind, const QByteArray& target)
{
    OperationResult made;
    if (kind == QLatin1String("new folder")) {
        made = m_results.wait(FOps::ptr()->makeDir(entryOf(target)));
    } else if (kind == QLatin1String("new file")) {
        made = m_results.wait(FOps::ptr()->makeFile(entryOf(target)));
    } else {
        // Under the target's name in a folder of sources of its own.
        const QByteArray source = path("src/") + target.mid(target.lastIndexOf('/') + 1);
        if (!exists(source)
            && (::mkdir(source.constData(), 0755) != 0 || !Marlin::Test::writeRaw(source + "/a", "copied a")
                || ::mkdir(QByteArray(source + "/sub").constData(), 0755) != 0
                || !Marlin::Test::writeRaw(source + "/sub/b", "copied b")))
            return false;
        made = m_results.wait(
            FOps::ptr()->copy(EntryList(entryOf(source)), entryOf(target.left(target.lastIndexOf('/')))));
    }
    return made.res == 0 && made.entries.size() == 1 && bytes(made.entries.first().localPath()) == target
        && m_results.rowErrors.isEmpty();
}

QByteArray TestUndoRemoval::makeOther(const QByteArray& folder, bool theirs)
{
    if (theirs) {
        const QByteArray other = folder + "/theirs";
        const QByteArray data = path("their data");
        if (!Marlin::Test::writeRaw(data, "their data") || !runAsNobody({"mkdir", "--", other})
            || !runAsNobody({"cp", "--", data, other + "/their file"}))
            return QByteArray();
        return other;
    }
    const QByteArray other = folder + "/projects";
    if (::mkdir(other.constData(), 0755) != 0 || !Marlin::Test::writeRaw(other + "/report.txt", "the user's report"))
        return QByteArray();
    return other;
}

void TestUndoRemoval::whileQuestionUp_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("twist");
    QTest::addColumn<bool>("left");
    const QString folder = QStringLiteral("new folder");
    const QString file = QStringLiteral("new file");
    const QString tree = QStringLiteral("copied tree");
    QTest::newRow("new folder, unchanged") << folder << "none" << false;
    QTest::newRow("new folder, filled by the user") << folder << "filled" << true;
    QTest::newRow("new folder, swapped with the user's folder") << folder << "swapped" << true;
    QTest::newRow("new folder, replaced by a link to the user's folder") << folder << "link" << true;
    QTest::newRow("new folder, gone") << folder << "gone" << false;
    QTest::newRow("new folder, the folder it is in replaced") << folder << "folder replaced" << true;
    QTest::newRow("new file, unchanged") << file << "none" << false;
    QTest::newRow("new file, another inode at its name") << file << "replaced" << true;
    QTest::newRow("new file, written to") << file << "written" << true;
    QTest::newRow("copied tree, unchanged") << tree << "none" << false;
    QTest::newRow("copied tree, a file in it edited") << tree << "edited" << true;
    QTest::newRow("copied tree, a file put into its subfolder") << tree << "filled" << true;
    QTest::newRow("copied tree, its subfolder swapped with the user's folder") << tree << "swapped" << true;
}

// What the operation made changes while the removal's question is up, and
// the user answers Remove. The service removes the item only as it was
// made; anything else is left in place as it is, whole, and the note names
// it.
void TestUndoRemoval::whileQuestionUp()
{
    QFETCH(QString, kind);
    QFETCH(QString, twist);
    QFETCH(bool, left);
    const QByteArray shared = path("shared");
    QVERIFY(::mkdir(shared.constData(), 0755) == 0);
    const QByteArray target = shared + "/made";
    QObject provider;
    auto* manager = new UndoManager(&provider);
    QVERIFY(make(kind, target));
    const QByteArray projects = makeOther(shared, false);
    QVERIFY(!projects.isEmpty());
    const Entry made = entryOf(target);
    QStringList before;
    bool twisted = false;
    m_onQuestion = [&](QWidget* question) {
        const QByteArray inside = kind == QLatin1String("copied tree") ? target + "/sub" : target;
        if (twist == QLatin1String("filled")) {
            twisted = Marlin::Test::writeRaw(inside + "/the user's", "the user's");
        } else if (twist == QLatin1String("swapped")) {
            twisted = ::renameat2(AT_FDCWD, inside.constData(), AT_FDCWD, projects.constData(), RENAME_EXCHANGE) == 0;
        } else if (twist == QLatin1String("link")) {
            twisted = ::rmdir(target.constData()) == 0 && ::symlink("projects", target.constData()) == 0;
        } else if (twist == QLatin1String("gone")) {
            twisted = ::rmdir(target.constData()) == 0;
        } else if (twist == QLatin1String("folder replaced")) {
            twisted = ::rename(shared.constData(), path("shared.old").constData()) == 0
                && ::mkdir(shared.constData(), 0755) == 0 && ::mkdir(target.constData(), 0755) == 0;
        } else if (twist == QLatin1String("replaced")) {
            // As an editor saves: written beside, and renamed over it.
            twisted = Marlin::Test::writeRaw(target + ".new", "")
                && ::rename(QByteArray(target + ".new").constData(), target.constData()) == 0;
        } else if (twist == QLatin1String("written")) {
            twisted = Marlin::Test::writeRaw(target, "the user's");
        } else if (twist == QLatin1String("edited")) {
            twisted = Marlin::Test::writeRaw(target + "/sub/b", "copied b, and the user's");
        } else {
            twisted = true;
        }
        before = treeLines(m_dir->path());
        answer(question);
        return true;
    };
    manager->undoAction()->trigger();
    const OperationResult removal = m_results.waitForKind("remove");
    QVERIFY(removal.finished);
    QVERIFY(twisted);
    QCOMPARE(m_questions, 1);
    QCOMPARE(removal.res, 0);
    QCOMPARE(m_results.rowErrors, QStringList());

    QStringList expected = before;
    if (left) {
        QTRY_VERIFY_WITH_TIMEOUT(undoLeftNote(), 60000);
        QCOMPARE(undoLeftNote()->text(), changedSince + QLatin1Char('\n') + made.path());
    } else {
        QVERIFY(!undoLeftNote());
        QVERIFY(!exists(target));
        // All of it went, and nothing else.
        const QString gone = QFile::decodeName(target.mid(bytes(m_dir->path()).size()));
        for (int i = expected.size() - 1; i >= 0; --i) {
            const QString& line = expected.at(i);
            if (line.startsWith(gone + QLatin1Char(' ')) || line.startsWith(gone + QLatin1Char('/')))
                expected.removeAt(i);
        }
    }
    QCOMPARE(treeLines(m_dir->path()), expected);
    QVERIFY(!manager->undoAction()->isVisible());
}

void TestUndoRemoval::emptiedWhileQuestionUp_data()
{
    QTest::addColumn<QString>("twist");
    // Below the copied tree: what stays and is named, in turn.
    QTest::addColumn<QByteArrayList>("left");
    QTest::newRow("nothing came") << "none" << QByteArrayList();
    QTest::newRow("a file put into it") << "filled" << QByteArrayList{""};
    QTest::newRow("swapped with the user's folder") << "swapped" << QByteArrayList{"/sub", ""};
}

// The user removed a file from a copied tree; the undo sends what is left
// of it, and the tree's folder to go once that has left it empty. While the
// question is up the folder gets a file, or changes place with the user's
// "projects": it stays with what it holds, and the note names it.
void TestUndoRemoval::emptiedWhileQuestionUp()
{
    QFETCH(QString, twist);
    QFETCH(QByteArrayList, left);
    const QByteArray shared = path("shared");
    QVERIFY(::mkdir(shared.constData(), 0755) == 0);
    const QByteArray target = shared + "/made";
    QObject provider;
    auto* manager = new UndoManager(&provider);
    QVERIFY(make(QStringLiteral("copied tree"), target));
    const QByteArray projects = makeOther(shared, false);
    QVERIFY(!projects.isEmpty());
    QVERIFY(::unlink(QByteArray(target + "/a").constData()) == 0);
    QStringList before;
    bool twisted = false;
    m_onQuestion = [&](QWidget* question) {
        if (twist == QLatin1String("filled"))
            twisted = Marlin::Test::writeRaw(target + "/the user's", "the user's");
        else if (twist == QLatin1String("swapped"))
            twisted = ::renameat2(AT_FDCWD, target.constData(), AT_FDCWD, projects.constData(), RENAME_EXCHANGE) == 0;
        else
            twisted = true;
        before = treeLines(m_dir->path());
        answer(question);
        return true;
    };
    manager->undoAction()->trigger();
    const OperationResult removal = m_results.waitForKind("remove");
    QVERIFY(removal.finished);
    QVERIFY(twisted);
    QCOMPARE(m_questions, 1);
    QCOMPARE(removal.res, 0);
    QCOMPARE(m_results.rowErrors, QStringList());

    // What the undo took: the subfolder where it was still found, and the
    // tree's folder where that left it empty.
    const QString made = QFile::decodeName(target.mid(bytes(m_dir->path()).size()));
    QStringList gone;
    if (!left.contains("/sub"))
        gone << made + QStringLiteral("/sub");
    if (left.isEmpty())
        gone << made;
    QStringList expected = before;
    for (const QString& path : qAsConst(gone)) {
        for (int i = expected.size() - 1; i >= 0; --i) {
            const QString& line = expected.at(i);
            if (line.startsWith(path + QLatin1Char(' ')) || line.startsWith(path + QLatin1Char('/')))
                expected.removeAt(i);
        }
    }
    QCOMPARE(treeLines(m_dir->path()), expected);
    if (left.isEmpty()) {
        QVERIFY(!undoLeftNote());
    } else {
        QStringList named{changedSince};
        for (const QByteArray& below : qAsConst(left))
            named << entryOf(target + below).path();
        QTRY_VERIFY_WITH_TIMEOUT(undoLeftNote(), 60000);
        QCOMPARE(undoLeftNote()->text(), named.join(QLatin1Char('\n')));
    }
    QVERIFY(!manager->undoAction()->isVisible());
}

void TestUndoRemoval::swapLoop_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("theirs");
    for (const char* kind : {"new folder", "copied tree"}) {
        QTest::addRow("%s, swapped with the other user's folder", kind) << QString::fromLatin1(kind) << true;
        QTest::addRow("%s, swapped with the user's projects", kind) << QString::fromLatin1(kind) << false;
    }
}

// In a folder the other user's group may write, without the sticky bit,
// the other user swaps the name of what the operation made with another
// folder that holds a file, over and over while the removal's question is
// up, and on while it is removed; or stops, the item back at its name,
// before the answer. The other folder and its file are never removed; the
// item is removed when it is at its name, and otherwise left and named.
void TestUndoRemoval::swapLoop()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to be another user too");
    QFETCH(QString, kind);
    QFETCH(bool, theirs);
    const QByteArray shared = path("shared");
    QVERIFY(::mkdir(shared.constData(), 0775) == 0 && ::chown(shared.constData(), 0, otherUser) == 0
            && ::chmod(shared.constData(), 0775) == 0);
    const QByteArray target = shared + "/made";
    const QByteArray other = makeOther(shared, theirs);
    QVERIFY(!other.isEmpty());
    const QByteArray otherFile = other + (theirs ? "/their file" : "/report.txt");
    const QByteArray otherData = Marlin::Test::readRaw(otherFile);
    const ino_t otherInode = inodeAt(other);
    const ino_t otherFileInode = inodeAt(otherFile);
    NameSwapper swapper;
    QVERIFY(swapper.isValid());

    int attempts = 0;
    int removed = 0;
    int leftInPlace = 0;
    long swaps = 0;
    const QDeadlineTimer spent(rowMilliseconds);
    for (int attempt = 0; attempt < minimumAttempts || !spent.hasExpired(); ++attempt) {
        ++attempts;
        const QByteArray row = "attempt " + QByteArray::number(attempt);
        // Every other attempt the loop stops before the answer, with the
        // item at its name.
        const bool stopped = attempt % 2 == 1;
        QObject provider;
        auto* manager = new UndoManager(&provider);
        QVERIFY2(make(kind, target), row.constData());
        const ino_t made = inodeAt(target);
        bool swapping = false;
        m_onQuestion = [&](QWidget* question) {
            if (!swapping) {
                swapping = swapper.start(target, other);
                return true;
            }
            // Answered late: once the loop has swapped a while.
            if (swapper.swapsSoFar() < swapsBeforeAnswer)
                return true;
            if (stopped) {
                swaps += swapper.stop();
                swapping = false;
                if (inodeAt(target) != made)
                    ::renameat2(AT_FDCWD, target.constData(), AT_FDCWD, other.constData(), RENAME_EXCHANGE);
            }
            answer(question);
            return true;
        };
        manager->undoAction()->trigger();
        const OperationResult removal = m_results.waitForKind("remove");
        if (swapping)
            swaps += swapper.stop();
        m_onQuestion = nullptr;
        QVERIFY2(removal.finished && removal.res == 0, row.constData());
        QCOMPARE(m_results.rowErrors, QStringList());

        // The other folder with its file, at one of the two names.
        const QByteArray otherNow = inodeAt(other) == otherInode ? other : target;
        QVERIFY2(inodeAt(otherNow) == otherInode, QByteArray(row + ": the other folder is gone").constData());
        const QByteArray otherFileNow = otherNow + otherFile.mid(other.size());
        QCOMPARE(inodeAt(otherFileNow), otherFileInode);
        QCOMPARE(Marlin::Test::readRaw(otherFileNow), otherData);
        const QByteArray madeNow = otherNow == other ? target : other;
        if (QMessageBox* note = undoLeftNote()) {
            QVERIFY2(!stopped, QByteArray(row + ": left though it was at its name").constData());
            QCOMPARE(note->text(), changedSince + QLatin1Char('\n') + entryOf(target).path());
            note->close();
            QVERIFY2(inodeAt(madeNow) == made, row.constData());
            ++leftInPlace;
        } else {
            QVERIFY2(!exists(madeNow), QByteArray(row + ": reported as removed").constData());
            ++removed;
        }

        // The next attempt starts as this one did.
        if (exists(madeNow))
            QVERIFY(QDir(QFile::decodeName(madeNow)).removeRecursively());
        if (otherNow != other)
            QVERIFY(::rename(otherNow.constData(), other.constData()) == 0);
    }
    qInfo("%d attempts: %d removed, %d left in place; %ld swaps", attempts, removed, leftInPlace, swaps);
    // The stopped attempts removed it at least.
    QVERIFY(removed >= attempts / 2);
    QVERIFY(swaps >= long(attempts) * swapsBeforeAnswer);
}

void TestUndoRemoval::swapAtTheAct_data()
{
    QTest::addColumn<QString>("kind");
    // The node swapped, below the item; empty for the item itself.
    QTest::addColumn<QByteArray>("below");
    // The other user's node that takes its place: "folder" or "file".
    QTest::addColumn<QString>("theirs");
    // The removal's unlink or rmdir before which the swap lands, in order.
    QTest::addColumn<int>("step");
    const QString file = QStringLiteral("new file");
    const QString folder = QStringLiteral("new folder");
    const QString tree = QStringLiteral("copied tree");
    QTest::newRow("new file, their folder at its unlink") << file << QByteArray() << "folder" << 1;
    QTest::newRow("new folder, their file at its rmdir") << folder << QByteArray() << "file" << 1;
    QTest::newRow("copied tree, their folder at the unlink of its file")
        << tree << QByteArray("sub/b") << "folder" << 1;
    QTest::newRow("copied tree, their file at the rmdir of its subfolder")
        << tree << QByteArray("sub") << "file" << 2;
}

// In a folder of a group the other user is in, the other user swaps a node
// of what the operation made with one of theirs just between the removal's
// last look at it and its unlink or rmdir: the act is held on faultfs until
// the swap is made. What the act meets is theirs, a folder where a file
// was or a file where a folder was: it stays whole at the name, and the
// user's node under theirs. Nothing is asked, and the note names the item
// as changed since.
void TestUndoRemoval::swapAtTheAct()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to mount faultfs and to be another user too");
    QFETCH(QString, kind);
    QFETCH(QByteArray, below);
    QFETCH(QString, theirs);
    QFETCH(int, step);
    const QByteArray backing = path("backing");
    QVERIFY(::mkdir(backing.constData(), 0755) == 0);
    const QString mount = QFile::decodeName(path("fault"));
    m_fault.reset(new FaultFsMount(QFile::decodeName(backing), mount));
    QVERIFY(m_fault->isMounted());
    // The group's folder: what its members make in it is the group's.
    const QByteArray shared = backing + "/shared";
    QVERIFY(::mkdir(shared.constData(), 0775) == 0 && ::chown(shared.constData(), 0, otherUser) == 0
            && ::chmod(shared.constData(), 02775) == 0);
    if (kind == QLatin1String("copied tree")) {
        // A tree the group may change: one file in a subfolder.
        const QByteArray source = path("src/made");
        QVERIFY(::mkdir(source.constData(), 0775) == 0 && ::chmod(source.constData(), 0775) == 0);
        QVERIFY(::mkdir(QByteArray(source + "/sub").constData(), 0775) == 0
                && ::chmod(QByteArray(source + "/sub").constData(), 0775) == 0);
        QVERIFY(Marlin::Test::writeRaw(source + "/sub/b", "copied b"));
    }
    QObject provider;
    auto* manager = new UndoManager(&provider);
    const QByteArray target = QFile::encodeName(mount) + "/shared/made";
    QVERIFY(make(kind, target));
    const Entry made = entryOf(target);
    // Both nodes as the other user sees them, on the folder faultfs passes
    // through.
    const QByteArray mine = below.isEmpty() ? QByteArray(shared + "/made") : QByteArray(shared + "/made/" + below);
    const QByteArray other = shared + "/theirs";
    const QByteArray data = path("their data");
    QVERIFY(Marlin::Test::writeRaw(data, "their data"));
    if (theirs == QLatin1String("folder")) {
        QVERIFY(runAsNobody({"mkdir", "--", other}));
        QVERIFY(runAsNobody({"cp", "--", data, other + "/their file"}));
    } else {
        QVERIFY(runAsNobody({"cp", "--", data, other}));
    }
    const QByteArray otherData = other + (theirs == QLatin1String("folder") ? "/their file" : "");
    const ino_t mineInode = inodeAt(mine);
    const ino_t otherInode = inodeAt(other);
    QVERIFY(mineInode != 0 && otherInode != 0);
    NameSwapper swapper;
    QVERIFY(swapper.isValid());

    bool holding = false;
    m_onQuestion = [&](QWidget* question) {
        holding = FaultFsMount::setFault(mount, "step-hold", QByteArray::number(step));
        answer(question);
        return true;
    };
    manager->undoAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(holding, 60000);
    QVERIFY(QTest::qWaitFor([&] { return FaultFsMount::readFault(mount, "held") == "1"; }, 60000));
    QVERIFY(swapper.start(mine, other, 0));
    QCOMPARE(swapper.stop(), 1L);
    QVERIFY(FaultFsMount::setFault(mount, "release", "1"));
    const OperationResult removal = m_results.waitForKind("remove");
    QVERIFY(removal.finished);
    QCOMPARE(removal.res, 0);
    QCOMPARE(m_questions, 1);
    QVERIFY2(m_results.rowErrors.isEmpty(), qPrintable(m_results.rowErrors.join(QLatin1Char('\n'))));
    QTRY_VERIFY_WITH_TIMEOUT(undoLeftNote(), 60000);
    QCOMPARE(undoLeftNote()->text(), changedSince + QLatin1Char('\n') + made.path());
    QCOMPARE(inodeAt(mine), otherInode);
    QCOMPARE(Marlin::Test::readRaw(mine + otherData.mid(other.size())), QByteArray("their data"));
    QCOMPARE(inodeAt(other), mineInode);
    QVERIFY(!manager->undoAction()->isVisible());
}

void TestUndoRemoval::ownFailureAsks_data()
{
    QTest::addColumn<QString>("kind");
    // "read-only": on a file system mounted read-only since; "not to
    // remove": the folder that holds it made immutable since (the flag on
    // a file itself moves its change time, and so makes it changed since).
    QTest::addColumn<QString>("why");
    // The node the act fails on, below the item; empty for the item itself.
    QTest::addColumn<QByteArray>("below");
    QTest::addColumn<QString>("error");
    const QString readOnly = QStringLiteral("Read-only file system");
    const QString notPermitted = QStringLiteral("Operation not permitted");
    QTest::newRow("new file on a read-only mount") << "new file" << "read-only" << QByteArray() << readOnly;
    QTest::newRow("new folder on a read-only mount") << "new folder" << "read-only" << QByteArray() << readOnly;
    QTest::newRow("new file not to remove") << "new file" << "not to remove" << QByteArray() << notPermitted;
    QTest::newRow("copied tree, a file in it not to remove")
        << "copied tree" << "not to remove" << QByteArray("sub/b") << notPermitted;
}

// The item is the one made, at its name, and its unlink or rmdir fails on
// it: the row asks, naming it and why, the item stays, and the note does
// not name it as changed since.
void TestUndoRemoval::ownFailureAsks()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to mount a file system and to make a file immutable");
    QFETCH(QString, kind);
    QFETCH(QString, why);
    QFETCH(QByteArray, below);
    QFETCH(QString, error);
    QByteArray folder = path("work");
    if (why == QLatin1String("read-only")) {
        folder = path("disk");
        QVERIFY(mountTmpfs(QFile::decodeName(folder), 1 << 20));
        m_mounts << folder;
    } else {
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    }
    QObject provider;
    auto* manager = new UndoManager(&provider);
    const QByteArray target = folder + "/made";
    QVERIFY(make(kind, target));
    const QByteArray node = below.isEmpty() ? target : QByteArray(target + '/' + below);
    if (why == QLatin1String("read-only")) {
        QVERIFY(remountReadOnly(QFile::decodeName(folder)));
    } else {
        const QByteArray holder = node.left(node.lastIndexOf('/'));
        QVERIFY(setImmutable(holder, true));
        m_immutable << holder;
    }
    m_onQuestion = [](QWidget* question) {
        answer(question);
        return true;
    };
    manager->undoAction()->trigger();
    const OperationResult removal = m_results.waitForKind("remove");
    QVERIFY(removal.finished);
    QCOMPARE(m_questions, 1);
    QCOMPARE(m_results.rowErrors,
             QStringList{QStringLiteral("Can't remove \"%1\".\n%2").arg(QFile::decodeName(node), error)});
    QVERIFY(exists(node));
    QVERIFY(!undoLeftNote());
}

void TestUndoRemoval::nameBytes_data()
{
    addNameByteRows();
}

// A copied tree whose folder, subfolders and files, and the folder it was
// copied into, have names that are not plain text: the request carries
// the bytes, and all of it goes.
void TestUndoRemoval::nameBytes()
{
    QFETCH(QByteArray, name);
    const QByteArray folder = path(name);
    QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    const QByteArray source = path("src/") + name;
    QVERIFY(::mkdir(source.constData(), 0755) == 0);
    QVERIFY(::mkdir(QByteArray(source + '/' + name).constData(), 0755) == 0);
    QVERIFY(Marlin::Test::writeRaw(source + '/' + name + '/' + name, "copied"));
    QObject provider;
    auto* manager = new UndoManager(&provider);
    const OperationResult copied = m_results.wait(FOps::ptr()->copy(EntryList(entryOf(source)), entryOf(folder)));
    QCOMPARE(copied.res, 0);
    const QByteArray target = folder + '/' + name;
    QCOMPARE(Marlin::Test::readRaw(target + '/' + name + '/' + name), QByteArray("copied"));

    manager->undoAction()->trigger();
    const OperationResult removal = m_results.waitForKind("remove");
    QCOMPARE(removal.res, 0);
    QVERIFY(removal.entries.isEmpty());
    QCOMPARE(m_questions, 1);
    QCOMPARE(m_results.rowErrors, QStringList());
    QVERIFY(!exists(target));
    QVERIFY(exists(folder));
    QVERIFY(!undoLeftNote());
    QVERIFY(manager->redoAction()->isVisible());
}

QTEST_MAIN(TestUndoRemoval)
#include "tst_undoremoval.moc"

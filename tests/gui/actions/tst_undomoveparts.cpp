// The undo of a move takes back what the move moved, and only that, with
// the file-operation service object in the test's process and the undo
// manager calling it through the FOps client; the rows' questions are
// answered by the test, as a user would. A folder merged into one that was
// there ("Overwrite?" answered Yes) goes back item by item, the folders
// the move emptied and removed made again, and what the target held before
// stays there, also after the user edited it, and so does a conflict
// answered Skip. A move that left items behind (a file that cannot be
// removed, names a disk refuses, a disk that fills) brings back what it
// moved into the folder that kept the rest, and the folder it made goes
// once emptied. A folder that goes back onto a FAT disk served by fusefat,
// which empties a folder it renames, from within the disk or from another,
// comes back whole. Redo moves the same items again. Within one file system
// and across two; the bytes compared.

#include "entrybytes.h"
#include "immutable.h"
#include "operationresults.h"
#include "patterned.h"
#include "rawfile.h"
#include "scratchmounts.h"
#include "treebytes.h"
#include "undonote.h"
#include "windowanswerer.h"

#include "actions/undomanager.h"
#include "fopsservice.h"
#include "fopswidget.h"
#include "jobslot.h"
#include "jobslotlabel.h"
#include "runtime/fops.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

// The disks of the test: the home's own (ext4), another (tmpfs), FAT and
// exFAT disks, and a FAT disk too small for what goes onto it.
const QStringList mounts{QStringLiteral("disk"), QStringLiteral("other"), QStringLiteral("fat"),
                         QStringLiteral("exfat"), QStringLiteral("small")};

// Anything hidden at or below path: a copy or note of the move back's
// own left behind.
QList<QByteArray> hiddenBelow(const QByteArray& path)
{
    QList<QByteArray> hidden;
    for (const QByteArray& name : namesIn(path)) {
        const QByteArray below = path + '/' + name;
        if (name.startsWith('.'))
            hidden << below;
        hidden << hiddenBelow(below);
    }
    return hidden;
}

// What a tree holds by path: a file's bytes, a folder as such.
QMap<QByteArray, QByteArray> contentAt(const QByteArray& path)
{
    QMap<QByteArray, QByteArray> tree = treeAt(path);
    for (QByteArray& node : tree) {
        if (node.startsWith("folder "))
            node = "folder";
    }
    return tree;
}

bool makeTree(const QByteArray& root, const QMap<QByteArray, QByteArray>& nodes)
{
    for (auto it = nodes.cbegin(); it != nodes.cend(); ++it) {
        const QByteArray path = root + '/' + it.key();
        const bool made = it.value() == "/" ? ::mkdir(path.constData(), 0755) == 0
                                            : Marlin::Test::writeRaw(path, it.value());
        if (!made)
            return false;
    }
    return true;
}

} // namespace

class TestUndoMoveParts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void merged_data();
    void merged();
    void leftBehind_data();
    void leftBehind();
    void ontoFusefat_data();
    void ontoFusefat();

private:
    QByteArray root(const QString& mount) const { return bytes(m_dir.filePath(mount)); }
    // Answers the rows of the progress window as a user would: a folder
    // that exists is merged into, a file that exists skipped, an error
    // skipped (its text kept), an incomplete file removed.
    void answerRows();
    // Moves sources into destination; the request's result.
    int move(const QList<QByteArray>& sources, const QByteArray& destination);
    // Triggers the action and waits until the undo or redo it starts has
    // ended: its results came, and the manager shows what comes next. The
    // kernel forgets the items first: FAT and exFAT then number them anew.
    bool undo();
    bool redo(int* result);

    std::unique_ptr<FOpsService> m_service;
    OperationResults m_results;
    WindowAnswerer m_answerer;
    QTemporaryDir m_dir;
    QTimer m_rows;
    QStringList m_rowErrors;
    std::unique_ptr<QObject> m_provider;
    UndoManager* m_manager = nullptr;
    int m_run = 0;
};

void TestUndoMoveParts::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to mount disks");
    m_service.reset(new FOpsService);
    QVERIFY(FOps::ptr());
    m_results.start();
    m_answerer.onModal = [](QWidget* modal) { return modal->objectName() == QLatin1String("undoChangedNote"); };
    m_answerer.start();
    m_rows.setInterval(10);
    connect(&m_rows, &QTimer::timeout, this, &TestUndoMoveParts::answerRows);
    m_rows.start();
    QVERIFY(m_dir.isValid());
    QVERIFY(mountImage(m_dir.filePath(QStringLiteral("disk.img")), m_dir.filePath(QStringLiteral("disk")),
                       QStringLiteral("ext4"), 64 << 20));
    QVERIFY(mountTmpfs(m_dir.filePath(QStringLiteral("other")), 64 << 20));
    for (const char* disk : {"fat", "exfat"}) {
        const QString name = QLatin1String(disk);
        QVERIFY(mountImage(m_dir.filePath(name + QStringLiteral(".img")), m_dir.filePath(name),
                           name == QLatin1String("fat") ? QStringLiteral("vfat") : name, 64 << 20));
    }
    QVERIFY(mountImage(m_dir.filePath(QStringLiteral("small.img")), m_dir.filePath(QStringLiteral("small")),
                       QStringLiteral("vfat"), 3 << 20));
}

void TestUndoMoveParts::cleanupTestCase()
{
    m_service.reset();
    for (const QString& mount : mounts)
        ::umount2(bytes(m_dir.filePath(mount)).constData(), MNT_DETACH);
}

void TestUndoMoveParts::init()
{
    m_provider.reset(new QObject);
    m_manager = new UndoManager(m_provider.get());
    m_answerer.clear();
    m_results.clear();
    m_rowErrors.clear();
    ++m_run;
}

void TestUndoMoveParts::cleanup()
{
    if (QMessageBox* note = undoLeftNote())
        note->close();
    m_provider.reset();
    m_manager = nullptr;
}

void TestUndoMoveParts::answerRows()
{
    FOpsWidget* window = m_service->progressWindow();
    if (!window)
        return;
    for (JobSlot* row : window->findChildren<JobSlot*>()) {
        const QString text = row->textLabel()->text();
        QPushButton* button = nullptr;
        const bool asks = !row->yesButton()->isHidden();
        if (asks && (text.startsWith(QLatin1String("Folder")) || text.contains(QLatin1String("Remove it?"))))
            button = row->yesButton();
        else if (!row->skipButton()->isHidden())
            button = row->skipButton();
        if (!button)
            continue;
        if (!asks)
            m_rowErrors << text;
        button->click();
    }
}

int TestUndoMoveParts::move(const QList<QByteArray>& sources, const QByteArray& destination)
{
    EntryList entries;
    for (const QByteArray& source : sources)
        entries << entryOf(source);
    return m_results.wait(FOps::ptr()->move(entries, entryOf(destination))).res;
}

bool TestUndoMoveParts::undo()
{
    QAction* action = m_manager->undoAction();
    QAction* redoAction = m_manager->redoAction();
    if (!QTest::qWaitFor([action] { return action->isVisible(); }, 10000) || !dropCaches())
        return false;
    action->trigger();
    // Ended once there is something to redo.
    return QTest::qWaitFor([redoAction] { return redoAction->isVisible(); }, 60000);
}

bool TestUndoMoveParts::redo(int* result)
{
    QAction* action = m_manager->redoAction();
    if (!action->isVisible() || !dropCaches())
        return false;
    m_results.clear();
    action->trigger();
    const OperationResult ended = m_results.waitForKind("move");
    *result = ended.res;
    return ended.finished;
}

void TestUndoMoveParts::merged_data()
{
    QTest::addColumn<QString>("targetDisk");
    QTest::addColumn<bool>("edited");
    QTest::addColumn<bool>("skipped");
    for (const char* disk : {"disk", "other"}) {
        const char* where = qstrcmp(disk, "disk") == 0 ? "within ext4" : "ext4 to tmpfs";
        QTest::addRow("%s", where) << QString::fromLatin1(disk) << false << false;
        QTest::addRow("%s, the user's file edited before the undo", where)
            << QString::fromLatin1(disk) << true << false;
        QTest::addRow("%s, a conflict skipped", where) << QString::fromLatin1(disk) << false << true;
    }
}

void TestUndoMoveParts::merged()
{
    QFETCH(QString, targetDisk);
    QFETCH(bool, edited);
    QFETCH(bool, skipped);
    const QByteArray src = root(QStringLiteral("disk")) + "/src" + QByteArray::number(m_run);
    const QByteArray dst = root(targetDisk) + "/dst" + QByteArray::number(m_run);
    QVERIFY(::mkdir(src.constData(), 0755) == 0 && ::mkdir(dst.constData(), 0755) == 0);
    // A name as bytes: not UTF-8, a blank, a newline, "%" and a leading "-".
    const QByteArray odd = "-a\xff \n%41";
    QMap<QByteArray, QByteArray> moved{{"A", "/"},
                                       {"A/a1", patterned(300000, '1')},
                                       {"A/" + odd, "odd"},
                                       {"A/sub", "/"},
                                       {"A/sub/s1", "s1"}};
    QMap<QByteArray, QByteArray> users{
        {"A", "/"}, {"A/x", "the user's x"}, {"A/x.d", "/"}, {"A/x.d/y", "the user's y"}};
    if (skipped) {
        moved.insert("A/c", "the moved c");
        users.insert("A/c", "the user's c");
    }
    QVERIFY(makeTree(src, moved) && makeTree(dst, users));
    const QMap<QByteArray, QByteArray> srcBefore = contentAt(src);
    const QMap<QByteArray, QByteArray> dstBefore = contentAt(dst);

    QCOMPARE(move({src + "/A"}, dst), 0);
    const QMap<QByteArray, QByteArray> srcMoved = contentAt(src);
    QMap<QByteArray, QByteArray> dstMoved = contentAt(dst);
    QCOMPARE(dstMoved.value("A/a1"), "file " + moved.value("A/a1"));
    QCOMPARE(dstMoved.value("A/x"), "file " + users.value("A/x"));
    QCOMPARE(srcMoved.contains("A"), skipped);
    if (edited) {
        QVERIFY(Marlin::Test::writeRaw(dst + "/A/x", "x, edited since"));
        dstMoved.insert("A/x", "file x, edited since");
    }

    QVERIFY(undo());
    QMessageBox* note = undoLeftNote();
    QVERIFY2(!note, note ? qPrintable(note->text()) : "");
    QCOMPARE(m_answerer.boxes, QStringList());
    QCOMPARE(contentAt(src), srcBefore);
    QMap<QByteArray, QByteArray> dstNow = dstBefore;
    if (edited)
        dstNow.insert("A/x", "file x, edited since");
    QCOMPARE(contentAt(dst), dstNow);
    QCOMPARE(hiddenBelow(src) + hiddenBelow(dst), QList<QByteArray>());

    // Redo: the same items moved again, the same questions answered.
    int result = -100;
    QVERIFY(redo(&result));
    QCOMPARE(result, 0);
    QCOMPARE(contentAt(src), srcMoved);
    QCOMPARE(contentAt(dst), dstMoved);
}

void TestUndoMoveParts::leftBehind_data()
{
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("targetDisk");
    QTest::newRow("a file that cannot be removed, ext4 to tmpfs")
        << QStringLiteral("immutable") << QStringLiteral("other");
    QTest::newRow("names the disk refuses, ext4 to exFAT") << QStringLiteral("names") << QStringLiteral("exfat");
    QTest::newRow("a disk that fills, ext4 to FAT") << QStringLiteral("full") << QStringLiteral("small");
}

void TestUndoMoveParts::leftBehind()
{
    QFETCH(QString, why);
    QFETCH(QString, targetDisk);
    const QByteArray src = root(QStringLiteral("disk")) + "/src" + QByteArray::number(m_run);
    const QByteArray dst = root(targetDisk) + "/dst" + QByteArray::number(m_run);
    QVERIFY(::mkdir(src.constData(), 0755) == 0 && ::mkdir(dst.constData(), 0755) == 0);
    QMap<QByteArray, QByteArray> tree{{"B", "/"}, {"B/sub", "/"}, {"B/sub/s", "s"}};
    QByteArray stays;
    if (why == QLatin1String("full")) {
        // The disk takes two of them.
        for (const char* name : {"B/f1", "B/f2", "B/f3", "B/f4", "B/f5"})
            tree.insert(name, patterned(900000, name[3]));
    } else {
        tree.insert("B/b1", patterned(200000, 'b'));
        tree.insert("B/b2", "b2");
        stays = why == QLatin1String("names") ? "B/what?" : "B/imm";
        tree.insert(stays, "stays");
    }
    QVERIFY(makeTree(src, tree));
    if (why == QLatin1String("immutable"))
        QVERIFY(setImmutable(src + '/' + stays, true));
    const auto mutableAgain = qScopeGuard([&] { setImmutable(src + '/' + stays, false); });
    const QMap<QByteArray, QByteArray> srcBefore = contentAt(src);
    const QMap<QByteArray, QByteArray> dstBefore = contentAt(dst);

    const int moveResult = move({src + "/B"}, dst);
    QVERIFY2(!m_rowErrors.isEmpty() || why == QLatin1String("full"), "nothing was left behind");
    // Filled, the job ends at the file it could not write.
    if (why != QLatin1String("full"))
        QCOMPARE(moveResult, 0);
    const QMap<QByteArray, QByteArray> srcMoved = contentAt(src);
    // Something went, and something stayed.
    QVERIFY(srcMoved.contains("B"));
    QVERIFY(srcMoved.size() < srcBefore.size());
    const QMap<QByteArray, QByteArray> dstMoved = contentAt(dst);

    QVERIFY(undo());
    QMessageBox* note = undoLeftNote();
    QVERIFY2(!note, note ? qPrintable(note->text()) : "");
    QCOMPARE(m_answerer.boxes, QStringList());
    QCOMPARE(contentAt(src), srcBefore);
    // What the move left at the target that it did not move stays: the
    // copy of the file it could not remove at its source.
    QMap<QByteArray, QByteArray> dstNow = dstBefore;
    if (why == QLatin1String("immutable")) {
        dstNow.insert("B", "folder");
        dstNow.insert(stays, "file stays");
    }
    QCOMPARE(contentAt(dst), dstNow);
    QCOMPARE(hiddenBelow(src) + hiddenBelow(dst), QList<QByteArray>());

    // Redo: the same items moved again, the same left behind.
    if (why == QLatin1String("immutable"))
        QVERIFY(QDir(QFile::decodeName(dst + "/B")).removeRecursively());
    m_rowErrors.clear();
    int result = -100;
    QVERIFY(redo(&result));
    QCOMPARE(result, moveResult);
    QCOMPARE(contentAt(src), srcMoved);
    QCOMPARE(contentAt(dst), dstMoved);
}

void TestUndoMoveParts::ontoFusefat_data()
{
    QTest::addColumn<bool>("within");
    QTest::newRow("within the disk") << true;
    QTest::newRow("from the disk into ext4") << false;
}

// fusefat renames a folder without what is in it: the folder goes back in
// steps, made under its name and its items brought into it.
void TestUndoMoveParts::ontoFusefat()
{
    QFETCH(bool, within);
    if (fatDriver(QStringLiteral("vfat")) != QLatin1String("fuse"))
        QSKIP("FAT is served by the kernel's driver here");
    const QByteArray on = root(QStringLiteral("fat")) + "/run" + QByteArray::number(m_run);
    const QByteArray to = within ? QByteArray(on + "/inner")
                                 : QByteArray(root(QStringLiteral("disk")) + "/to" + QByteArray::number(m_run));
    QVERIFY(::mkdir(on.constData(), 0755) == 0 && ::mkdir(to.constData(), 0755) == 0);
    const QMap<QByteArray, QByteArray> tree{{"T", "/"},          {"T/a", patterned(300000, 'a')},
                                            {"T/sub", "/"},      {"T/sub/b", "b"},
                                            {"T/sub/deep", "/"}, {"T/sub/deep/c", patterned(70000, 'c')},
                                            {"T/empty", "/"}};
    QVERIFY(makeTree(on, tree));
    const QMap<QByteArray, QByteArray> before = contentAt(on + "/T");

    QCOMPARE(move({on + "/T"}, to), 0);
    QCOMPARE(contentAt(to + "/T"), before);
    QVERIFY(!exists(on + "/T"));

    QVERIFY(undo());
    QMessageBox* note = undoLeftNote();
    QVERIFY2(!note, note ? qPrintable(note->text()) : "");
    QCOMPARE(m_answerer.boxes, QStringList());
    QCOMPARE(contentAt(on + "/T"), before);
    QCOMPARE(namesIn(to), QList<QByteArray>());
    QCOMPARE(hiddenBelow(on), QList<QByteArray>());

    int result = -100;
    QVERIFY(redo(&result));
    QCOMPARE(result, 0);
    QCOMPARE(contentAt(to + "/T"), before);
    QVERIFY(!exists(on + "/T"));
}

QTEST_MAIN(TestUndoMoveParts)
#include "tst_undomoveparts.moc"

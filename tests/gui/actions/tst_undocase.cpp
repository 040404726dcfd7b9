// Renames that change only the case of a name, on FAT and exFAT disk images
// (the kernel's drivers where it has them, else the FUSE ones) and on ext4,
// with the file-operation service object in the test's process on its
// private bus and the undo manager calling it through the FOps client:
// done, undone, redone and undone again, the item each time under the name
// asked for, as the folder lists it. Where the name it goes back to finds
// another item, the undo leaves both, says why, and can be tried again.

#include "entrybytes.h"
#include "operationresults.h"
#include "rawfile.h"
#include "scratchmounts.h"
#include "treebytes.h"
#include "undonote.h"
#include "windowanswerer.h"

#include "actions/undomanager.h"
#include "entry.h"
#include "fopsservice.h"
#include "runtime/fops.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const QStringList types{QStringLiteral("vfat"), QStringLiteral("exfat"), QStringLiteral("ext4")};

// Makes the items in folder: "name=data" a file, "name/" a folder.
bool make(const QByteArray& folder, const QByteArrayList& items)
{
    for (const QByteArray& item : items) {
        const int equals = item.indexOf('=');
        const QByteArray at = folder + '/' + (equals < 0 ? item : item.left(equals));
        if (!(equals < 0 ? ::mkdir(at.constData(), 0755) == 0 : Marlin::Test::writeRaw(at, item.mid(equals + 1))))
            return false;
    }
    return true;
}

} // namespace

class TestUndoCase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void undoneAndRedone_data();
    void undoneAndRedone();
    void anotherItemAtTheOldName_data();
    void anotherItemAtTheOldName();

private:
    // A new folder of the test's own on the disk of that file system (not
    // one of Qt's temporary folders: fusefat refuses to set their rights);
    // empty when there is no such disk.
    QByteArray workOn(const QString& type);

    std::unique_ptr<FOpsService> m_service;
    WindowAnswerer m_answerer;
    OperationResults m_results;
    QTemporaryDir m_disks;
    QStringList m_mounted;
    QByteArray m_work;
    int m_works = 0;
    std::unique_ptr<QObject> m_provider;
    UndoManager* m_manager = nullptr;
};

void TestUndoCase::initTestCase()
{
    m_service.reset(new FOpsService);
    QVERIFY(FOps::ptr());
    m_results.start(m_service.get());
    m_answerer.start();
    QVERIFY(m_disks.isValid());
    // Mounting needs root (in the test's own mount namespace).
    if (::geteuid() != 0)
        return;
    for (const QString& type : types) {
        QVERIFY2(mountImage(m_disks.filePath(type + QStringLiteral(".img")), m_disks.filePath(type), type, 64 << 20),
                 qPrintable(type));
        m_mounted << type;
    }
}

void TestUndoCase::init()
{
    m_answerer.clear();
    m_results.clear();
    m_provider.reset(new QObject);
    m_manager = new UndoManager(m_provider.get());
}

void TestUndoCase::cleanup()
{
    if (QMessageBox* note = undoLeftNote())
        note->close();
    m_provider.reset();
    m_manager = nullptr;
    if (!m_work.isEmpty())
        QDir(QFile::decodeName(m_work)).removeRecursively();
    m_work.clear();
}

void TestUndoCase::cleanupTestCase()
{
    for (const QString& type : qAsConst(m_mounted))
        QProcess::execute(QStringLiteral("umount"), {m_disks.filePath(type)});
}

QByteArray TestUndoCase::workOn(const QString& type)
{
    if (!m_mounted.contains(type))
        return QByteArray();
    const QByteArray work = bytes(m_disks.filePath(type)) + "/work" + QByteArray::number(++m_works);
    if (::mkdir(work.constData(), 0755) != 0)
        return QByteArray();
    m_work = work;
    return work;
}

void TestUndoCase::undoneAndRedone_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArrayList>("items");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    for (const QString& type : types) {
        QTest::addRow("%s: a file", qPrintable(type))
            << type << QByteArrayList{"Report.txt=report"} << QByteArray("Report.txt") << QByteArray("report.txt");
        // fusefat loses what a folder holds when it renames it, under any
        // name: there the folder is empty.
        const bool emptyFolder = type == QLatin1String("vfat") && fatDriver(type) == QLatin1String("fuse");
        QTest::addRow("%s: a folder", qPrintable(type))
            << type << (emptyFolder ? QByteArrayList{"Photos/"} : QByteArrayList{"Photos/", "Photos/a.jpg=jpeg"})
            << QByteArray("Photos") << QByteArray("PHOTOS");
    }
}

// Renamed, undone, redone and undone again: each step ends with the item
// under the spelling it went to, and asks and leaves nothing.
void TestUndoCase::undoneAndRedone()
{
    QFETCH(QString, type);
    QFETCH(QByteArrayList, items);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    if (!m_mounted.contains(type))
        QSKIP("needs root, to mount a disk image");
    const QByteArray work = workOn(type);
    QVERIFY(!work.isEmpty());
    QVERIFY(make(work, items));
    const QByteArrayList before = listedTree(work);
    QByteArrayList after;
    for (const QByteArray& item : before)
        after << to + item.mid(from.size());

    const OperationResult renamed =
        m_results.wait(FOps::ptr()->rename(entryOf(work + '/' + from), entryOf(work + '/' + to)));
    QCOMPARE(renamed.res, 0);
    QCOMPARE(listedTree(work), after);
    QAction* undo = m_manager->undoAction();
    QAction* redo = m_manager->redoAction();
    QTRY_VERIFY_WITH_TIMEOUT(undo->isVisible(), 60000);
    for (const bool undoing : {true, false, true}) {
        (undoing ? undo : redo)->trigger();
        const OperationResult step = m_results.waitForKind(undoing ? "moveBack" : "rename");
        QVERIFY(step.finished);
        QCOMPARE(step.res, 0);
        QCOMPARE(listedTree(work), undoing ? before : after);
        QTRY_VERIFY_WITH_TIMEOUT((undoing ? redo : undo)->isVisible(), 60000);
    }
    QCOMPARE(m_answerer.boxes, QStringList());
    QVERIFY(!undoLeftNote());
}

void TestUndoCase::anotherItemAtTheOldName_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("to");
    // Made after the rename.
    QTest::addColumn<QByteArray>("another");
    // Where names are compared without case, the other item's name finds the
    // old one only without case.
    for (const char* type : {"vfat", "exfat"})
        QTest::addRow("%s: the old name in another case", type)
            << type << QByteArray("Notes.txt") << QByteArray("REPORT.TXT");
    // Where they are not, the old spelling itself, beside the new one.
    QTest::newRow("ext4: the old spelling") << "ext4" << QByteArray("report.txt") << QByteArray("Report.txt");
}

// After the rename another item was made that the name the item goes back
// to finds: the undo replaces nothing, says why, and stays to be tried
// again; both items are whole.
void TestUndoCase::anotherItemAtTheOldName()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, to);
    QFETCH(QByteArray, another);
    if (!m_mounted.contains(type))
        QSKIP("needs root, to mount a disk image");
    const QByteArray work = workOn(type);
    QVERIFY(!work.isEmpty());
    QVERIFY(make(work, {"Report.txt=report"}));
    const OperationResult renamed =
        m_results.wait(FOps::ptr()->rename(entryOf(work + "/Report.txt"), entryOf(work + '/' + to)));
    QCOMPARE(renamed.res, 0);
    QVERIFY(make(work, {another + "=another"}));
    QByteArrayList both{another + "=another", to + "=report"};
    std::sort(both.begin(), both.end());
    QCOMPARE(listedTree(work), both);

    QAction* undo = m_manager->undoAction();
    QTRY_VERIFY_WITH_TIMEOUT(undo->isVisible(), 60000);
    undo->trigger();
    const OperationResult back = m_results.waitForKind("moveBack");
    QVERIFY(back.finished);
    QCOMPARE(back.res, -1);
    QTRY_COMPARE_WITH_TIMEOUT(m_answerer.boxDetails, QStringList{QStringLiteral("Such entry is already exists")},
                              60000);
    QCOMPARE(listedTree(work), both);
    QVERIFY(undo->isVisible());
    QVERIFY(!m_manager->redoAction()->isVisible());
}

QTEST_MAIN(TestUndoCase)
#include "tst_undocase.moc"

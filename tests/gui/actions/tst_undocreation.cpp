// Undo of a new folder, file, file from a template or shortcut, and of a
// copy, with the file-operation service object in the test's process on
// its private bus and the undo manager calling it through the FOps client,
// on the test's home file system, a tmpfs and ext4, FAT and exFAT disk
// images of its own, where the kernel forgets the items before the undo
// (FAT and exFAT then number them anew). The creation
// reports the item it made, with its kind; the undo's removal names it in
// its question and deletes it; a new item the user changed since stays,
// and the undo's note names it. Of a copied folder in which the user
// edited a file and added one, the undo takes back the rest, and the redo
// copies it again, asking about what is there. A copied file rewritten in
// place with its size and times put back stays, and is named, but on FAT
// and exFAT, which keep no change time. The undo history's own undo of a
// rename, move or trash of a copy, also across file systems, and chains
// of them with their redo, leave it the copy's; but a file rewritten in
// place before such a step or while it was away stays, and is named. A remove
// request is asked about and done by what its paths are, whatever type its
// entries came with, and a path that names nothing is reported. A copy
// onto a disk (FAT, exFAT, ext4) keeps its sources' times there, and its
// undo removes it. What a copy's Skip left, the user's own copies with the
// sources' bytes and times, stays: Ctrl+Z takes back only what the copy
// made, or, where it made nothing, the operation before it.

#include "entrybytes.h"
#include "heldnodes.h"
#include "operationresults.h"
#include "rawfile.h"
#include "scratchmounts.h"
#include "treebytes.h"
#include "undonote.h"
#include "windowanswerer.h"

#include "actions/undomanager.h"
#include "desktopentrycreatedialog.h"
#include "entry.h"
#include "entryfactory_p.h"
#include "entrylist.h"
#include "fopsservice.h"
#include "runtime/fops.h"
#include "runtime/trash.h"
#include "vfs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const QString changedSince = QStringLiteral("Changed since, and so left in place:");

const QList<QPair<const char*, QByteArray>> names{{"not UTF-8", QByteArray("caf\xe9 \xff")},
                                                  {"newline, leading dash", QByteArray("-new\nitem")}};
QByteArray nameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// FAT and exFAT hold names of UTF-16 without control characters.
const QList<QPair<const char*, QByteArray>> fatNames{{"blanks, %, leading dash", QByteArray("-New Stuff 100%")}};

// The disk images of the test's own.
const QStringList disks{QStringLiteral("ext4"), QStringLiteral("vfat"), QStringLiteral("exfat")};

} // namespace

class TestUndoCreation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void newItemUndone_data();
    void newItemUndone();
    void changedItemStays_data();
    void changedItemStays();
    void copyUndone_data();
    void copyUndone();
    void copiedFolderEditedInside_data();
    void copiedFolderEditedInside();
    void rewrittenInPlaceStays_data();
    void rewrittenInPlaceStays();
    void copyUndoneAfterItsMoveUndone_data();
    void copyUndoneAfterItsMoveUndone();
    void removedByWhatThePathIs_data();
    void removedByWhatThePathIs();
    void pathThatNamesNothingIsReported_data();
    void pathThatNamesNothingIsReported();
    void copyOntoDiskUndone_data();
    void copyOntoDiskUndone();
    void skippedCopyNotUndone_data();
    void skippedCopyNotUndone();

private:
    // The folder of the test's work on the file system named ("home",
    // "tmpfs", "ext4", "vfat", "exfat"); empty when that cannot be had.
    QByteArray workIn(const QString& place) const;
    // Copies a folder "D" (f1, f2, sub/g) and a file "top.txt", made in
    // the home folder with times long ago, into the folder into; the
    // files hold "copied " and their names.
    void copyTree(const QByteArray& into);

    std::unique_ptr<FOpsService> m_service;
    WindowAnswerer m_answerer;
    OperationResults m_results;
    QTemporaryDir m_disk;
    bool m_ext4 = false;
    bool m_tmpfs = false;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_onExt4;
    std::unique_ptr<QTemporaryDir> m_onTmpfs;
    // On FAT and exFAT, which refuse the rights a temporary folder is
    // given, a folder made anew for each row.
    QMap<QString, QByteArray> m_onFat;
    int m_row = 0;
    std::unique_ptr<QObject> m_provider;
    UndoManager* m_manager = nullptr;
};

void TestUndoCreation::initTestCase()
{
    m_service.reset(new FOpsService);
    QVERIFY(FOps::ptr());
    m_results.start(m_service.get());
    // A new shortcut is described as it comes, and written; the undo's
    // note stays for the test to read.
    m_answerer.onModal = [](QWidget* modal) {
        if (modal->objectName() == QLatin1String("undoChangedNote"))
            return true;
        auto* dialog = qobject_cast<DesktopEntryCreateDialog*>(modal);
        if (dialog)
            dialog->accept();
        return dialog != nullptr;
    };
    m_answerer.start();
    QVERIFY(m_disk.isValid());
    // Mounting needs root (in the test's own mount namespace).
    if (::geteuid() == 0) {
        m_ext4 = mountImage(m_disk.filePath(QStringLiteral("disk.img")), m_disk.filePath(QStringLiteral("disk")),
                            QStringLiteral("ext4"), 64 << 20);
        QVERIFY(m_ext4);
        for (const char* type : {"vfat", "exfat"}) {
            const QString name = QString::fromLatin1(type);
            QVERIFY(mountImage(m_disk.filePath(name + QStringLiteral(".img")), m_disk.filePath(name), name,
                               64 << 20));
        }
        m_tmpfs = mountTmpfs(m_disk.filePath(QStringLiteral("tmpfs")), 64 << 20);
        QVERIFY(m_tmpfs);
    }
}

void TestUndoCreation::init()
{
    m_home.reset(new QTemporaryDir(QDir::home().filePath(QStringLiteral("work-XXXXXX"))));
    QVERIFY(m_home->isValid());
    if (m_tmpfs) {
        m_onTmpfs.reset(new QTemporaryDir(m_disk.filePath(QStringLiteral("tmpfs/work-XXXXXX"))));
        QVERIFY(m_onTmpfs->isValid());
    }
    if (m_ext4) {
        m_onExt4.reset(new QTemporaryDir(m_disk.filePath(QStringLiteral("disk/work-XXXXXX"))));
        QVERIFY(m_onExt4->isValid());
        ++m_row;
        for (const char* type : {"vfat", "exfat"}) {
            const QByteArray work = bytes(m_disk.filePath(QLatin1String(type))) + "/work-" + QByteArray::number(m_row);
            QVERIFY2(::mkdir(work.constData(), 0755) == 0, type);
            m_onFat.insert(QLatin1String(type), work);
        }
    }
    m_answerer.clear();
    m_answerer.boxAnswer = QMessageBox::Ok;
    // What a row that failed midway left is not the next one's.
    m_results.clear();
    m_results.answer = nullptr;
    m_provider.reset(new QObject);
    m_manager = new UndoManager(m_provider.get());
}

void TestUndoCreation::cleanup()
{
    // An undo that both found things changed and had the service leave
    // some shows two.
    while (QMessageBox* note = undoLeftNote())
        note->close();
    m_provider.reset();
    m_manager = nullptr;
    m_home.reset();
    m_onExt4.reset();
    m_onTmpfs.reset();
    for (const QByteArray& work : qAsConst(m_onFat))
        QDir(QFile::decodeName(work)).removeRecursively();
    m_onFat.clear();
}

QByteArray TestUndoCreation::workIn(const QString& place) const
{
    if (place == QLatin1String("ext4"))
        return m_onExt4 ? bytes(m_onExt4->path()) : QByteArray();
    if (place == QLatin1String("tmpfs"))
        return m_onTmpfs ? bytes(m_onTmpfs->path()) : QByteArray();
    if (place != QLatin1String("home"))
        return m_onFat.value(place);
    return bytes(m_home->path());
}

void TestUndoCreation::newItemUndone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QByteArray>("name");
    for (const char* kind : {"folder", "file", "file from a template", "shortcut"}) {
        for (const char* place : {"home", "ext4", "vfat", "exfat"}) {
            const bool fat = place != QByteArray("home") && place != QByteArray("ext4");
            // The shortcut's dialog does not save there.
            if (fat && kind == QByteArray("shortcut"))
                continue;
            for (const auto& name : fat ? fatNames : names) {
                QTest::addRow("new %s on %s (%s)", kind, place, name.first)
                    << QString::fromLatin1(kind) << QString::fromLatin1(place) << name.second;
            }
        }
    }
}

// Made, then undone: the creation reports the item with its kind, and the
// undo asks about it by that kind and deletes it, on a disk also after the
// kernel forgot the item. Nothing is left to undo; all but a shortcut can
// be made again.
void TestUndoCreation::newItemUndone()
{
    QFETCH(QString, kind);
    QFETCH(QString, place);
    QFETCH(QByteArray, name);
    const QByteArray work = workIn(place);
    if (work.isEmpty())
        QSKIP("needs root, to mount a disk image");
    const bool folder = kind == QLatin1String("folder");
    const bool redoable = kind != QLatin1String("shortcut");
    const QByteArray target = work + '/' + name;
    const QString templatePath = m_home->filePath(QStringLiteral("template.txt"));
    QVERIFY(Marlin::Test::writeRaw(bytes(templatePath), "from the template"));
    FOpId id;
    if (folder)
        id = FOps::ptr()->makeDir(entryOf(target));
    else if (kind == QLatin1String("file"))
        id = FOps::ptr()->makeFile(entryOf(target));
    else if (redoable)
        id = FOps::ptr()->makeFromTemplate(entryOf(target), templatePath);
    else
        id = FOps::ptr()->makeShortcut(entryOf(target));
    const OperationResult made = m_results.wait(id);
    QCOMPARE(made.res, 0);
    QCOMPARE(made.entries.size(), 1);
    const Entry entry = made.entries.first();
    QCOMPARE(bytes(entry.localPath()), target);
    QVERIFY(exists(target));

    QAction* undo = m_manager->undoAction();
    QAction* redo = m_manager->redoAction();
    QVERIFY(undo->isVisible());
    if (disks.contains(place))
        QVERIFY(dropCaches());
    undo->trigger();
    // Taken for changed since, the result is left at once.
    QVERIFY2(!undoLeftNote(), undoLeftNote() ? qPrintable(undoLeftNote()->text()) : "");
    const OperationResult removal = m_results.waitForKind("remove");
    QVERIFY(removal.finished);
    QCOMPARE(m_answerer.boxes, QStringList{QStringLiteral("Remove:Do you really want remove %1?")
                                               .arg(folder ? QStringLiteral("this dir") : QStringLiteral("this file"))});
    QCOMPARE(m_answerer.boxDetails, QStringList{entry.path()});
    QVERIFY(!exists(target));
    QCOMPARE(redo->isVisible(), redoable);
    QVERIFY(!undo->isVisible());
    QVERIFY(!undoLeftNote());
    QCOMPARE(m_results.rowErrors, QStringList());
    QCOMPARE(entry.type(), folder ? int(Entry::DirType) : int(Entry::FileType));
    if (!redoable)
        return;

    // Made again by the redo, as the same kind of item.
    redo->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(undo->isVisible(), 60000);
    struct stat st;
    QVERIFY(::lstat(target.constData(), &st) == 0);
    QCOMPARE(S_ISDIR(st.st_mode), folder);
    if (kind == QLatin1String("file from a template"))
        QCOMPARE(Marlin::Test::readRaw(target), QByteArray("from the template"));
}

void TestUndoCreation::changedItemStays_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("place");
    for (const bool folder : {true, false}) {
        for (const char* place : {"home", "ext4"})
            QTest::addRow("new %s on %s", folder ? "folder, filled since" : "file, written since", place)
                << folder << QString::fromLatin1(place);
    }
}

// The user put something into the new folder, or wrote into the new file:
// it is theirs now. The undo asks nothing, deletes nothing, and says why.
void TestUndoCreation::changedItemStays()
{
    QFETCH(bool, folder);
    QFETCH(QString, place);
    const QByteArray work = workIn(place);
    if (work.isEmpty())
        QSKIP("needs root, to mount a disk image");
    const QByteArray target = work + '/' + names.at(1).second;
    const QByteArray written = folder ? target + "/the user's" : target;
    const OperationResult made = m_results.wait(folder ? FOps::ptr()->makeDir(entryOf(target))
                                                       : FOps::ptr()->makeFile(entryOf(target)));
    QCOMPARE(made.res, 0);
    QCOMPARE(made.entries.size(), 1);
    QVERIFY(Marlin::Test::writeRaw(written, "the user's"));

    QAction* undo = m_manager->undoAction();
    QAction* redo = m_manager->redoAction();
    undo->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(undoLeftNote(), 60000);
    QCOMPARE(undoLeftNote()->text(), changedSince + QLatin1Char('\n') + made.entries.first().path());
    QCOMPARE(undoLeftNote()->windowTitle(), QStringLiteral("Undo creation"));
    QCOMPARE(m_answerer.boxes, QStringList());
    QCOMPARE(Marlin::Test::readRaw(written), QByteArray("the user's"));
    QVERIFY(!undo->isVisible());
    QVERIFY(!redo->isVisible());
}

void TestUndoCreation::copyUndone_data()
{
    QTest::addColumn<QString>("place");
    for (const QString& place : disks + QStringList{QStringLiteral("tmpfs")})
        QTest::newRow(qPrintable(QStringLiteral("into a folder on ") + place)) << place;
}

// A few files and a folder with a file and a folder in it, copied from home
// into a folder on a disk or a tmpfs; the kernel forgets them; the undo
// removes the copies, all of them, and tells of nothing left: nothing the
// system itself did since makes them look changed. The sources stay.
void TestUndoCreation::copyUndone()
{
    QFETCH(QString, place);
    const QByteArray work = workIn(place);
    if (work.isEmpty())
        QSKIP("needs root, to mount a disk image");
    const QByteArray from = bytes(m_home->path());
    const QByteArrayList files{"-Report 100%.txt", "notes"};
    const QByteArray folder = "Photos 2024";
    EntryList sources;
    for (const QByteArray& file : files) {
        QVERIFY(Marlin::Test::writeRaw(from + '/' + file, "the user's " + file));
        sources << entryOf(from + '/' + file);
    }
    QVERIFY(::mkdir(QByteArray(from + '/' + folder).constData(), 0755) == 0
            && ::mkdir(QByteArray(from + '/' + folder + "/inner").constData(), 0755) == 0);
    QVERIFY(Marlin::Test::writeRaw(from + '/' + folder + "/inner/deep", "deep"));
    QVERIFY(Marlin::Test::writeRaw(from + '/' + folder + "/beach.jpg", "beach"));
    sources << entryOf(from + '/' + folder);
    // Written long ago, at odd seconds and a fraction, which the copy keeps
    // as far as the disk keeps times.
    const struct timespec times[2] = {{1300000001, 500000000}, {1234567891, 250000000}};
    for (const QByteArray& file : files + QByteArrayList{folder + "/inner/deep", folder + "/beach.jpg"})
        QVERIFY(::utimensat(AT_FDCWD, QByteArray(from + '/' + file).constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
    const OperationResult copied = m_results.wait(FOps::ptr()->copy(sources, entryOf(work)));
    QCOMPARE(copied.res, 0);
    QCOMPARE(m_results.rowErrors, QStringList());
    QCOMPARE(Marlin::Test::readRaw(work + '/' + folder + "/inner/deep"), QByteArray("deep"));

    QAction* undo = m_manager->undoAction();
    QAction* redo = m_manager->redoAction();
    QVERIFY(undo->isVisible());
    QVERIFY(dropCaches());
    undo->trigger();
    // Taken for changed since, the result is left at once.
    QVERIFY2(!undoLeftNote(), undoLeftNote() ? qPrintable(undoLeftNote()->text()) : "");
    const OperationResult removal = m_results.waitForKind("remove");
    QVERIFY(removal.finished);
    QCOMPARE(m_answerer.boxes.size(), 1);
    QCOMPARE(QDir(QFile::decodeName(work)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QVERIFY(!undoLeftNote());
    QCOMPARE(m_results.rowErrors, QStringList());
    QVERIFY(!undo->isVisible());
    QVERIFY(redo->isVisible());
    QCOMPARE(Marlin::Test::readRaw(from + '/' + folder + "/inner/deep"), QByteArray("deep"));
    for (const QByteArray& file : files)
        QCOMPARE(Marlin::Test::readRaw(from + '/' + file), QByteArray("the user's " + file));
}

void TestUndoCreation::copiedFolderEditedInside_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("edit");
    const QString rewritten = QStringLiteral("rewritten in place, times put back");
    for (const char* place : {"home", "tmpfs", "ext4", "vfat", "exfat"}) {
        for (const QString& edit :
             {QStringLiteral("written in place"), QStringLiteral("saved by an editor"), rewritten}) {
            // FAT and exFAT keep no change time, that alone would tell.
            if (edit == rewritten && (place == QByteArray("vfat") || place == QByteArray("exfat")))
                continue;
            QTest::addRow("on %s, %s", place, qPrintable(edit)) << QString::fromLatin1(place) << edit;
        }
    }
}

// A folder copied from home into destdir; the user edits a file in the
// copy (written in place, saved by an editor as a new file renamed over
// it, or rewritten in place with bytes of the same size and its times put
// back, as `rsync --inplace -t` does) and adds one. The undo removes all else the copy made, the link
// and the subfolder with its file, keeps the edited file, the added one and
// the folder that holds them, and its note names them. The redo copies the
// folder again, merged into the one kept: the edited file is asked about
// (Skip), and stays as the user left it. FAT and exFAT, which hold no
// links, get a file in place of the link, and are forgotten by the kernel
// before the undo.
void TestUndoCreation::copiedFolderEditedInside()
{
    QFETCH(QString, place);
    QFETCH(QString, edit);
    const QByteArray work = workIn(place);
    if (work.isEmpty())
        QSKIP("needs root, to mount a disk image");
    const bool links = place != QLatin1String("vfat") && place != QLatin1String("exfat");
    const QByteArray source = bytes(m_home->path()) + "/subdir";
    QVERIFY(::mkdir(source.constData(), 0755) == 0
            && ::mkdir(QByteArray(source + "/dirindir").constData(), 0755) == 0);
    QVERIFY(Marlin::Test::writeRaw(source + "/fileindir", "copied")
            && Marlin::Test::writeRaw(source + "/dirindir/nested", "nested"));
    QVERIFY(links ? ::symlink("fileindir", QByteArray(source + "/testlink").constData()) == 0
                  : Marlin::Test::writeRaw(source + "/testlink", "a file"));
    const QByteArray destdir = work + "/destdir";
    QVERIFY(::mkdir(destdir.constData(), 0755) == 0);
    const OperationResult copied = m_results.wait(FOps::ptr()->copy(EntryList(entryOf(source)), entryOf(destdir)));
    QCOMPARE(copied.res, 0);
    QCOMPARE(m_results.rowErrors, QStringList());
    const QMap<QByteArray, QByteArray> copiedTree = treeAt(destdir + "/subdir");

    const QByteArray copy = destdir + "/subdir";
    if (edit == QLatin1String("saved by an editor")) {
        QVERIFY(Marlin::Test::writeRaw(copy + "/.fileindir.swp", "saved by the user")
                && ::rename(QByteArray(copy + "/.fileindir.swp").constData(),
                            QByteArray(copy + "/fileindir").constData()) == 0);
    } else if (edit == QLatin1String("written in place")) {
        QVERIFY(Marlin::Test::writeRaw(copy + "/fileindir", "copied, and edited by the user"));
    } else {
        QVERIFY(Marlin::Test::rewriteRaw(copy + "/fileindir", "edited"));
    }
    QVERIFY(Marlin::Test::writeRaw(copy + "/mine.txt", "the user's"));
    const QMap<QByteArray, QByteArray> users{{"", copiedTree.value("")},
                                             {"fileindir", "file " + Marlin::Test::readRaw(copy + "/fileindir")},
                                             {"mine.txt", "file the user's"}};

    QAction* undo = m_manager->undoAction();
    QAction* redo = m_manager->redoAction();
    if (disks.contains(place))
        QVERIFY(dropCaches());
    undo->trigger();
    QMessageBox* note = undoLeftNote();
    QVERIFY(note);
    QCOMPARE(note->text(), changedSince + QLatin1Char('\n') + entryOf(copy).path() + QLatin1Char('\n')
                               + entryOf(copy + "/fileindir").path());
    const OperationResult removal = m_results.waitForKind("remove");
    QVERIFY(removal.finished);
    QCOMPARE(m_answerer.boxDetails, QStringList{entryOf(copy + "/dirindir").path() + QLatin1Char('\n')
                                                + entryOf(copy + "/testlink").path()});
    QCOMPARE(m_results.rowErrors, QStringList());
    QCOMPARE(treeAt(copy), users);
    QVERIFY(!undo->isVisible());
    QVERIFY(redo->isVisible());

    // Copied again: merged into the folder kept, the edited file skipped.
    m_results.answer = [](JobSlot* row) {
        const bool folder = row->textLabel()->text().startsWith(QLatin1String("Folder"));
        return folder && !row->yesButton()->isHidden() ? row->yesButton() : nullptr;
    };
    m_results.clear();
    if (disks.contains(place))
        QVERIFY(dropCaches());
    redo->trigger();
    QVERIFY(m_results.waitForKind("copy").finished);
    QCOMPARE(m_results.rowErrors.size(), 1);
    QVERIFY2(m_results.rowErrors.constFirst().startsWith(QLatin1String("Overwrite existing file"))
                 && m_results.rowErrors.constFirst().contains(QLatin1String("fileindir")),
             qPrintable(m_results.rowErrors.constFirst()));
    QMap<QByteArray, QByteArray> again = copiedTree;
    again.insert("fileindir", users.value("fileindir"));
    again.insert("mine.txt", users.value("mine.txt"));
    QCOMPARE(treeAt(copy), again);
    QVERIFY(undo->isVisible());
}

void TestUndoCreation::copyTree(const QByteArray& into)
{
    const QByteArray from = bytes(m_home->path()) + "/src";
    QVERIFY(::mkdir(from.constData(), 0755) == 0);
    for (const char* folder : {"/D", "/D/sub"})
        QVERIFY(::mkdir(QByteArray(from + folder).constData(), 0755) == 0);
    const struct timespec times[2] = {{1300000001, 500000000}, {1234567891, 250000000}};
    for (const QByteArray& file :
         {QByteArray("D/f1"), QByteArray("D/f2"), QByteArray("D/sub/g"), QByteArray("top.txt")}) {
        const QByteArray path = from + '/' + file;
        QVERIFY(Marlin::Test::writeRaw(path, "copied " + file.mid(file.lastIndexOf('/') + 1)));
        QVERIFY(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
    }
    const EntryList sources = EntryList() << entryOf(from + "/D") << entryOf(from + "/top.txt");
    const OperationResult copied = m_results.wait(FOps::ptr()->copy(sources, entryOf(into)));
    QCOMPARE(copied.res, 0);
    QCOMPARE(m_results.rowErrors, QStringList());
    QCOMPARE(listedTree(into), listedTree(from));
}

void TestUndoCreation::rewrittenInPlaceStays_data()
{
    QTest::addColumn<QString>("place");
    // Whether the files rewritten stay: not on FAT and exFAT, which keep
    // no change time (the limit the README names).
    QTest::addColumn<bool>("kept");
    for (const char* place : {"home", "tmpfs", "ext4"})
        QTest::addRow("on %s", place) << QString::fromLatin1(place) << true;
    for (const char* place : {"vfat", "exfat"})
        QTest::addRow("on %s, which keeps no change time", place) << QString::fromLatin1(place) << false;
}

// A folder and a file beside it copied; then a file in the folder and the
// file beside it rewritten in place with other bytes of the same size, and
// their times put back, as `rsync --inplace -t` or a shell's ">" and
// `touch -r` leave them. Nothing but their change times tells them from
// what the copy left: the undo keeps both and the folder that holds the
// one, names them, and removes the rest.
void TestUndoCreation::rewrittenInPlaceStays()
{
    QFETCH(QString, place);
    QFETCH(bool, kept);
    const QByteArray work = workIn(place);
    if (work.isEmpty())
        QSKIP("needs root, to mount a disk image");
    if (place == QLatin1String("vfat") && fatDriver(place) == QLatin1String("fuse"))
        QSKIP("fusefat spins, never answering, on the removal of a file rewritten in place");
    const QByteArray dst = work + "/dst";
    QVERIFY(::mkdir(dst.constData(), 0755) == 0);
    copyTree(dst);
    if (QTest::currentTestFailed())
        return;
    for (const char* file : {"/D/f1", "/top.txt"}) {
        const QByteArray path = dst + file;
        QVERIFY(Marlin::Test::rewriteRaw(path, Marlin::Test::readRaw(path).replace("copied", "edited")));
    }

    QAction* undo = m_manager->undoAction();
    if (disks.contains(place))
        QVERIFY(dropCaches());
    undo->trigger();
    QMessageBox* note = undoLeftNote();
    QCOMPARE(bool(note), kept);
    if (note) {
        QCOMPARE(note->text(), changedSince + QLatin1Char('\n') + entryOf(dst + "/D/f1").path() + QLatin1Char('\n')
                                   + entryOf(dst + "/top.txt").path());
    }
    const OperationResult removal = m_results.waitForKind("remove");
    QVERIFY(removal.finished);
    QCOMPARE(m_results.rowErrors, QStringList());
    if (kept) {
        QCOMPARE(m_answerer.boxDetails,
                 QStringList{entryOf(dst + "/D/f2").path() + QLatin1Char('\n') + entryOf(dst + "/D/sub").path()});
        QCOMPARE(listedTree(dst), (QList<QByteArray>{"D/", "D/f1=edited f1", "top.txt=edited top.txt"}));
    } else {
        QCOMPARE(listedTree(dst), QList<QByteArray>());
    }
}

void TestUndoCreation::copyUndoneAfterItsMoveUndone_data()
{
    QTest::addColumn<QString>("place");
    // What the user did with the file manager after the copy, in turn:
    // "rename FROM TO", "move A B" (into a folder "other" beside them),
    // "move D/f1" (out of the folder), "move home A B" (into a folder in
    // the home folder), "trash A B", "undo" and "redo" (of those), and
    // "rewrite PATH": the file at PATH (below the copy's folder, or
    // "~trash/NAME" in the trash) rewritten in place with bytes of the same
    // size and its times put back. "ODD" stands for a name that is not
    // UTF-8, with a leading "-", a blank, a newline and "%".
    QTest::addColumn<QStringList>("steps");
    // The file the undo of the copy leaves, named in its note, as it was
    // rewritten; none when all of the copy goes.
    QTest::addColumn<QByteArray>("rewritten");
    const auto row = [](const char* place, const char* what, const QStringList& steps, const QByteArray& rewritten) {
        QTest::addRow("%s, on %s", what, place) << QString::fromLatin1(place) << steps << rewritten;
    };
    const QStringList renamed{"rename D E", "rename top.txt top2.txt", "undo", "undo"};
    for (const char* place : {"home", "tmpfs", "ext4"}) {
        row(place, "renamed", renamed, {});
        row(place, "rewritten, renamed", QStringList{"rewrite top.txt"} + renamed, "top.txt");
        row(place, "a file in the folder rewritten, renamed", QStringList{"rewrite D/f1"} + renamed, "D/f1");
        row(place, "moved", {"move D top.txt", "undo"}, {});
        row(place, "rewritten, moved", {"rewrite top.txt", "move D top.txt", "undo"}, "top.txt");
        row(place, "a file moved out of the folder", {"move D/f1", "undo"}, {});
        row(place, "a file rewritten, moved out of the folder", {"rewrite D/f1", "move D/f1", "undo"}, "D/f1");
        // Into the home trash: on the tmpfs and ext4 copied across and
        // back.
        row(place, "trashed", {"trash D top.txt", "undo"}, {});
        row(place, "the file trashed", {"trash top.txt", "undo"}, {});
        row(place, "rewritten, trashed", {"rewrite top.txt", "trash D top.txt", "undo"}, "top.txt");
        row(place, "a file in the folder rewritten, trashed", {"rewrite D/f1", "trash D top.txt", "undo"}, "D/f1");
    }
    // Chains of the history's own steps, an edit among them.
    for (const char* place : {"home", "ext4"}) {
        row(place, "renamed, undone, redone, undone", {"rename top.txt top2.txt", "undo", "redo", "undo"}, {});
        row(place, "renamed twice, both undone",
            {"rename top.txt top2.txt", "rename top2.txt top3.txt", "undo", "undo"}, {});
        row(place, "rewritten while renamed", {"rename top.txt top2.txt", "rewrite top2.txt", "undo"}, "top.txt");
        row(place, "renamed and back, rewritten, renamed and back",
            {"rename top.txt top2.txt", "undo", "rewrite top.txt", "rename top.txt top2.txt", "undo"}, "top.txt");
        row(place, "moved, undone, redone, undone", {"move D top.txt", "undo", "redo", "undo"}, {});
        row(place, "trashed, undone, redone, undone", {"trash D top.txt", "undo", "redo", "undo"}, {});
        row(place, "rewritten in the trash", {"trash D top.txt", "rewrite ~trash/top.txt", "undo"}, "top.txt");
        row(place, "a file moved out and back, the folder trashed and back",
            {"move D/f1", "undo", "trash D", "undo"}, {});
        row(place, "a file rewritten while moved out", {"move D/f1", "rewrite f1", "undo"}, "D/f1");
    }
    // Under a name of bytes, away, into the trash and back.
    for (const char* place : {"home", "tmpfs"}) {
        row(place, "renamed to an odd name, trashed, both undone",
            {"rename top.txt ODD", "trash ODD", "undo", "undo"}, {});
        row(place, "renamed to an odd name, trashed, rewritten in the trash, both undone",
            {"rename top.txt ODD", "trash ODD", "rewrite ~trash/ODD", "undo", "undo"}, "top.txt");
    }
    // Across file systems and back, by a move and its undo.
    for (const char* place : {"tmpfs", "ext4"}) {
        row(place, "moved home", {"move home D top.txt", "undo"}, {});
        row(place, "rewritten, moved home", {"rewrite top.txt", "move home D top.txt", "undo"}, "top.txt");
    }
}

// A folder D and a file top.txt beside it copied from home, then renamed,
// moved or trashed by the user, which Ctrl+Z undoes, in chains with redo.
// Each of these gives the item a new change time (and the trash a new
// node, where it copies it to the home trash and back), and nothing else:
// the undo of the copy that follows still takes all of it for the copy's
// and removes it, noting nothing. A file rewritten in place with its times
// put back, before such a step or while it was away, stays, named, with
// the folder that holds it; the rest goes.
void TestUndoCreation::copyUndoneAfterItsMoveUndone()
{
    QFETCH(QString, place);
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, rewritten);
    const QByteArray work = workIn(place);
    if (work.isEmpty())
        QSKIP("needs root, to mount a disk image");
    const QByteArray dst = work + "/dst";
    QVERIFY(::mkdir(dst.constData(), 0755) == 0);
    copyTree(dst);
    if (QTest::currentTestFailed())
        return;
    QList<QByteArray> copied = listedTree(dst);
    QVERIFY(::mkdir(QByteArray(dst + "/other").constData(), 0755) == 0);

    QAction* undo = m_manager->undoAction();
    QAction* redo = m_manager->redoAction();
    // Of each step in the history: what its undo and its redo send, and
    // how many of them.
    struct Done
    {
        const char* undoes;
        const char* redoes;
        int sent;
    };
    QVector<Done> undoable;
    QVector<Done> redoable;
    // Where the trash put each item, by its name.
    QMap<QByteArray, QByteArray> inTrash;
    const auto trashed = [&inTrash](const EntryList& entries) {
        for (const Entry& entry : entries) {
            const QString from = Trash::ptr()->registeredFilePath(entry.localPath());
            inTrash.insert(nameOf(bytes(from)), bytes(entry.localPath()));
        }
    };
    const QByteArray odd("-caf\xe9 \xff\nat 100%");
    for (const QString& step : qAsConst(steps)) {
        QList<QByteArray> words = step.toUtf8().split(' ');
        for (QByteArray& word : words)
            word.replace("ODD", odd);
        const QByteArray& what = words.first();
        const bool home = words.value(1) == "home";
        EntryList items;
        for (int i = home ? 2 : 1; i < words.size() && what != "rewrite"; ++i)
            items << entryOf(dst + '/' + words.at(i));
        if (what == "rewrite") {
            const QByteArray& at = words.at(1);
            const QByteArray path = at.startsWith("~trash/") ? inTrash.value(at.mid(7)) : dst + '/' + at;
            QVERIFY2(Marlin::Test::rewriteRaw(path, Marlin::Test::readRaw(path).replace("copied", "edited")),
                     path.constData());
            continue;
        }
        if (what == "undo" || what == "redo") {
            QVERIFY(!(what == "undo" ? undoable : redoable).isEmpty());
            const Done done = (what == "undo" ? undoable : redoable).takeLast();
            (what == "undo" ? undo : redo)->trigger();
            // The items of a move back at once, those of a trash in one
            // request.
            for (int i = 0; i < (what == "undo" ? done.sent : 1); ++i) {
                const OperationResult ended = m_results.waitForKind(what == "undo" ? done.undoes : done.redoes);
                QVERIFY2(ended.finished, qPrintable(step));
                QCOMPARE(ended.res, 0);
                if (what == "redo" && QByteArray(done.redoes) == "trash")
                    trashed(ended.entries);
            }
            (what == "undo" ? redoable : undoable).append(done);
            QVERIFY(!undoLeftNote());
            continue;
        }
        OperationResult ended;
        if (what == "rename") {
            ended = m_results.wait(FOps::ptr()->rename(items.first(), entryOf(dst + '/' + words.at(2))));
            undoable.append(Done{"moveBack", "rename", 1});
        } else if (what == "move") {
            // A file out of the folder, or the items into the folder beside
            // or one in the home folder.
            const bool out = words.at(1).contains('/');
            const QByteArray into = out ? dst : home ? bytes(m_home->path()) + "/other" : dst + "/other";
            QVERIFY(::mkdir(into.constData(), 0755) == 0 || errno == EEXIST);
            ended = m_results.wait(FOps::ptr()->move(items, entryOf(into)));
            undoable.append(Done{"moveBack", "move", int(items.size())});
        } else {
            QCOMPARE(what, QByteArray("trash"));
            ended = m_results.wait(FOps::ptr()->trash(items, true));
            QCOMPARE(ended.entries.size(), items.size());
            trashed(ended.entries);
            undoable.append(Done{"restore", "trash", 1});
        }
        QVERIFY2(ended.finished, qPrintable(step));
        QCOMPARE(ended.res, 0);
    }
    QCOMPARE(m_results.rowErrors, QStringList());
    if (!rewritten.isEmpty()) {
        const int at = copied.indexOf(rewritten + "=copied " + nameOf(rewritten));
        QVERIFY(at >= 0);
        copied[at].replace("=copied", "=edited");
    }
    QVERIFY(::rmdir(QByteArray(dst + "/other").constData()) == 0);
    QCOMPARE(listedTree(dst), copied);

    if (disks.contains(place))
        QVERIFY(dropCaches());
    undo->trigger();
    // Something sent, and it ended before anything is compared; with all
    // of it left in place nothing is, and the copy stays to be undone.
    if (!undo->isVisible())
        QVERIFY(m_results.waitForKind("remove").finished);
    // What the undo found changed, and what the service then left.
    QStringList notes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("undoChangedNote") && widget->isVisible())
            notes << qobject_cast<QMessageBox*>(widget)->text();
    }
    QCOMPARE(notes, rewritten.isEmpty() ? QStringList()
                                        : QStringList{changedSince + QLatin1Char('\n')
                                                      + entryOf(dst + '/' + rewritten).path()});
    QCOMPARE(m_results.rowErrors, QStringList());
    QList<QByteArray> left;
    if (rewritten.contains('/'))
        left << rewritten.left(rewritten.indexOf('/') + 1);
    if (!rewritten.isEmpty())
        left << rewritten + "=edited " + nameOf(rewritten);
    QCOMPARE(listedTree(dst), left);
    QVERIFY(!undo->isVisible());
}

void TestUndoCreation::removedByWhatThePathIs_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("phrase");
    const QString folder = QStringLiteral("folder");
    const QString file = QStringLiteral("file");
    const QString link = QStringLiteral("link to a folder");
    QTest::newRow("folder, no type") << folder << int(Entry::NullType) << QStringLiteral("this dir");
    QTest::newRow("folder, typed a file") << folder << int(Entry::FileType) << QStringLiteral("this dir");
    QTest::newRow("folder, a type of no kind") << folder << 12345 << QStringLiteral("this dir");
    QTest::newRow("file, no type") << file << int(Entry::NullType) << QStringLiteral("this file");
    QTest::newRow("file, typed a folder") << file << int(Entry::DirType) << QStringLiteral("this file");
    QTest::newRow("file, a negative type") << file << -7 << QStringLiteral("this file");
    // Asked about as a folder is, and deleted as a link: the folder it
    // points to stays whole.
    QTest::newRow("link to a folder, no type") << link << int(Entry::NullType) << QStringLiteral("this dir");
    QTest::newRow("link to a folder, typed a folder") << link << int(Entry::DirType) << QStringLiteral("this dir");
}

// A remove request as a client sends it, its entry typed wrongly or not at
// all: the question names what the path is, and Ok deletes that.
void TestUndoCreation::removedByWhatThePathIs()
{
    QFETCH(QString, item);
    QFETCH(int, type);
    QFETCH(QString, phrase);
    const QByteArray work = workIn(QStringLiteral("home"));
    const QByteArray target = work + "/-x\n\xff " + item.toLatin1();
    const QByteArray pointed = work + "/pointed";
    if (item == QLatin1String("folder")) {
        QVERIFY(::mkdir(target.constData(), 0755) == 0);
        QVERIFY(Marlin::Test::writeRaw(target + "/inside", "inside"));
    } else if (item == QLatin1String("file")) {
        QVERIFY(Marlin::Test::writeRaw(target, "file"));
    } else {
        QVERIFY(::mkdir(pointed.constData(), 0755) == 0);
        QVERIFY(Marlin::Test::writeRaw(pointed + "/kept", "kept"));
        QVERIFY(::symlink("pointed", target.constData()) == 0);
    }
    const QString path = QFile::decodeName(target);
    const OperationResult removed =
        m_results.wait(FOps::ptr()->remove(EntryList(EntryFactory::make(path, path, type)), false));
    QCOMPARE(removed.res, 0);
    QCOMPARE(m_answerer.boxes, QStringList{QStringLiteral("Remove:Do you really want remove %1?").arg(phrase)});
    QCOMPARE(m_answerer.boxDetails, QStringList{path});
    QCOMPARE(m_results.rowErrors, QStringList());
    QVERIFY(!exists(target));
    if (item == QLatin1String("link to a folder"))
        QCOMPARE(Marlin::Test::readRaw(pointed + "/kept"), QByteArray("kept"));
}

void TestUndoCreation::pathThatNamesNothingIsReported_data()
{
    QTest::addColumn<bool>("alone");
    QTest::newRow("beside a path that exists") << false;
    QTest::newRow("alone") << true;
}

// An item of a remove request is gone by the time it is handled: the
// other goes, and the gone one is reported rather than passed over, with
// why. Alone, nothing is asked, and the failure names it and says why.
void TestUndoCreation::pathThatNamesNothingIsReported()
{
    QFETCH(bool, alone);
    const QByteArray work = workIn(QStringLiteral("home"));
    const QByteArray present = work + "/present";
    const QByteArray gone = work + "/-gone\n\xff";
    QVERIFY(Marlin::Test::writeRaw(present, "present"));
    const QString gonePath = QFile::decodeName(gone);
    EntryList entries;
    if (!alone)
        entries << entryOf(present);
    entries << EntryFactory::make(gonePath, gonePath, Entry::NullType);
    const OperationResult removed = m_results.wait(FOps::ptr()->remove(entries, false));
    QVERIFY(removed.finished);
    const QString named = QStringLiteral("Can't remove \"%1\".").arg(gonePath);
    if (alone) {
        QCOMPARE(removed.res, -1);
        const QString box = QStringLiteral("Remove:") + named + QStringLiteral("\nNo such file or directory");
        QTRY_COMPARE_WITH_TIMEOUT(m_answerer.boxes, QStringList{box}, 60000);
        QCOMPARE(m_answerer.boxPlainTexts, QList<bool>{true});
        QVERIFY(exists(present));
        QCOMPARE(m_results.rowErrors, QStringList());
        return;
    }
    QCOMPARE(m_answerer.boxes.size(), 1);
    QVERIFY(!exists(present));
    QCOMPARE(m_results.rowErrors, QStringList{named + QStringLiteral("\nNo such file or directory")});
}

void TestUndoCreation::copyOntoDiskUndone_data()
{
    QTest::addColumn<QString>("disk");
    QTest::addColumn<bool>("folder");
    // How finely the disk keeps a modification time, in ns: FAT 2 s, exFAT
    // 10 ms (its FUSE driver whole seconds).
    QTest::addColumn<qint64>("step");
    for (const auto& [disk, step] :
         {std::make_pair("vfat", Q_INT64_C(2000000000)), std::make_pair("exfat", Q_INT64_C(1000000000)),
          std::make_pair("ext4", Q_INT64_C(1))}) {
        for (const bool folder : {false, true}) {
            QTest::addRow("%s onto %s", folder ? "a folder" : "a file", disk)
                << QString::fromLatin1(disk) << folder << step;
        }
    }
}

// Copied from the home folder onto a disk: every file there has its
// source's modification time as far as the disk keeps times, whatever its
// driver makes of a time set without the access time; and so the undo
// takes the copy for its own and removes it, noting nothing.
void TestUndoCreation::copyOntoDiskUndone()
{
    QFETCH(QString, disk);
    QFETCH(bool, folder);
    QFETCH(qint64, step);
    if (!m_ext4)
        QSKIP("needs root, to mount disk images");
    const QByteArray work = workIn(QStringLiteral("home"));
    const QByteArray name = folder ? "tree" : "report.txt";
    const QByteArray source = work + '/' + name;
    QStringList files;
    if (folder) {
        QVERIFY(::mkdir(source.constData(), 0755) == 0 && ::mkdir(QByteArray(source + "/sub").constData(), 0755) == 0);
        QVERIFY(Marlin::Test::writeRaw(source + "/a", QByteArray(300000, 'a'))
                && Marlin::Test::writeRaw(source + "/sub/b", "b"));
        files << QStringLiteral("/a") << QStringLiteral("/sub/b");
    } else {
        QVERIFY(Marlin::Test::writeRaw(source, QByteArray(300000, 'r')));
        files << QString();
    }
    // Odd seconds and a fraction: FAT cuts them.
    QMap<QString, qint64> modified;
    for (int i = 0; i < files.size(); ++i) {
        const struct timespec times[2] = {{1300000001 + 2 * i, 500000000}, {1234567891 + 2 * i, 250000000}};
        QVERIFY(::utimensat(AT_FDCWD, QByteArray(source + files.at(i).toLatin1()).constData(), times, 0) == 0);
        modified.insert(files.at(i), qint64(times[1].tv_sec) * 1000000000 + times[1].tv_nsec);
    }
    static int row = 0;
    const QByteArray onto = bytes(m_disk.filePath(disk == QLatin1String("ext4") ? QStringLiteral("disk") : disk))
        + "/copy" + QByteArray::number(++row);
    QVERIFY(::mkdir(onto.constData(), 0755) == 0);
    // The undo knows the copy and its folder by their numbers.
    HeldNodes held;
    QVERIFY(held.hold(onto));

    const OperationResult copied = m_results.wait(FOps::ptr()->copy(EntryList(entryOf(source)), entryOf(onto)));
    QCOMPARE(copied.res, 0);
    const QByteArray copy = onto + '/' + name;
    QVERIFY(held.holdTree(copy));
    for (auto it = modified.cbegin(); it != modified.cend(); ++it) {
        struct stat st;
        QVERIFY(::stat(QByteArray(copy + it.key().toLatin1()).constData(), &st) == 0);
        const qint64 mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        QVERIFY2(mtime <= it.value() && it.value() - mtime < step,
                 qPrintable(QStringLiteral("%1: modified %2, not %3").arg(it.key()).arg(mtime).arg(it.value())));
    }

    QAction* undo = m_manager->undoAction();
    QVERIFY(undo->isVisible());
    undo->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(undoLeftNote() || !exists(copy), 60000);
    QMessageBox* note = undoLeftNote();
    QVERIFY2(!note, note ? qPrintable(note->text()) : "");
    QVERIFY(!exists(copy));
    QCOMPARE(m_results.rowErrors, QStringList());
    QVERIFY(exists(source));
}

QTEST_MAIN(TestUndoCreation)
void TestUndoCreation::skippedCopyNotUndone_data()
{
    // Below the source and the target folder: "name/" a folder.
    QTest::addColumn<QStringList>("sources");
    // What the user made in the target before, as cp -a makes it: the
    // bytes and time of the source of its name.
    QTest::addColumn<QStringList>("copies");
    // The rows' answers, in turn.
    QTest::addColumn<QStringList>("answers");
    // What the target folder holds after Ctrl+Z.
    QTest::addColumn<QStringList>("left");
    const QStringList files{"file_a", "file_b"};
    QTest::newRow("a file, Skip") << QStringList{"file_a"} << QStringList{"file_a"} << QStringList{"Skip"}
                                  << QStringList{"file_a"};
    QTest::newRow("two files, Skip All") << files << files << QStringList{"Skip All"} << files;
    QTest::newRow("a folder merged into, Skip All for its files")
        << QStringList{"F/", "F/a", "F/b"} << QStringList{"F/", "F/a", "F/b"} << QStringList{"Yes", "Skip All"}
        << QStringList{"F/", "F/a", "F/b"};
    // The copy is undone: what it made in the folder goes, the rest stays.
    QTest::newRow("a folder merged into, a file skipped, a file and a folder new")
        << QStringList{"F/", "F/a", "F/new", "F/sub/", "F/sub/c"} << QStringList{"F/", "F/a"}
        << QStringList{"Yes", "Skip"} << QStringList{"F/", "F/a", "earlier/"};
}

// A copy whose items were there already, as the user's own copies with the
// sources' bytes and time, and that the user answered Skip: what it did not
// make is not its to take back. With everything skipped it adds nothing to
// the history, and Ctrl+Z takes back the operation before it, a new
// folder; otherwise Ctrl+Z removes what the copy made and nothing else.
void TestUndoCreation::skippedCopyNotUndone()
{
    QFETCH(QStringList, sources);
    QFETCH(QStringList, copies);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, left);
    const QByteArray work = workIn(QStringLiteral("home"));
    const QByteArray from = work + "/src";
    const QByteArray to = work + "/dest";
    QVERIFY(::mkdir(from.constData(), 0755) == 0 && ::mkdir(to.constData(), 0755) == 0);
    const struct timespec times[2] = {{1300000001, 500000000}, {1234567891, 250000000}};
    EntryList tops;
    for (const QString& item : qAsConst(sources)) {
        const QByteArray path = from + '/' + QFile::encodeName(item);
        if (item.endsWith(QLatin1Char('/'))) {
            QVERIFY(::mkdir(path.constData(), 0755) == 0);
        } else {
            QVERIFY(Marlin::Test::writeRaw(path, "source " + item.toUtf8()));
            QVERIFY(::utimensat(AT_FDCWD, path.constData(), times, 0) == 0);
        }
        if (!item.left(item.size() - 1).contains(QLatin1Char('/')))
            tops << entryOf(path.endsWith('/') ? path.chopped(1) : path);
    }
    for (const QString& item : qAsConst(copies)) {
        const QByteArray path = to + '/' + QFile::encodeName(item);
        if (item.endsWith(QLatin1Char('/'))) {
            QVERIFY(::mkdir(path.constData(), 0755) == 0);
        } else {
            QVERIFY(Marlin::Test::writeRaw(path, "source " + item.toUtf8()));
            QVERIFY(::utimensat(AT_FDCWD, path.constData(), times, 0) == 0);
        }
    }
    QAction* undo = m_manager->undoAction();
    QCOMPARE(m_results.wait(FOps::ptr()->makeDir(entryOf(to + "/earlier"))).res, 0);
    QVERIFY(undo->isVisible());

    // Each question of the row takes the next answer.
    m_results.answer = [&answers](JobSlot* row) -> QPushButton* {
        if (answers.isEmpty() || row->yesAllButton()->isHidden())
            return nullptr;
        const QString answer = answers.takeFirst();
        for (QPushButton* button : {row->yesButton(), row->skipButton(), row->skipAllButton()}) {
            if (button->text() == answer)
                return button;
        }
        return nullptr;
    };
    const OperationResult copied = m_results.wait(FOps::ptr()->copy(tops, entryOf(to)));
    m_results.answer = nullptr;
    QVERIFY(copied.finished);
    QCOMPARE(answers, QStringList());
    QCOMPARE(m_results.rowErrors, QStringList());
    m_results.clear();
    undo->trigger();
    const OperationResult removal = m_results.waitForKind("remove");
    QVERIFY(removal.finished);
    QCOMPARE(m_answerer.boxes.size(), 1);
    QMessageBox* note = undoLeftNote();
    QVERIFY2(!note, note ? qPrintable(note->text()) : "");
    QStringList now;
    QDirIterator it(QFile::decodeName(to), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        now << path.mid(QFile::decodeName(to).size() + 1) + (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
    }
    now.sort();
    QCOMPARE(now, left);
    for (const QString& item : qAsConst(copies)) {
        if (!item.endsWith(QLatin1Char('/')))
            QCOMPARE(Marlin::Test::readRaw(to + '/' + QFile::encodeName(item)), "source " + item.toUtf8());
    }
    // Nothing left to take back when the copy made nothing; else the new
    // folder still.
    QCOMPARE(undo->isVisible(), left.contains(QStringLiteral("earlier/")));
}

#include "tst_undocreation.moc"

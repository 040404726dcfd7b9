// Undo and redo of the process's file operations over real temporary
// files, with the fake file-operation service: the client's real requests
// reach the fake, which records them, and the test ends each operation
// through it, after doing to the files what the service would have done.

#include "entry.h"
#include "entrylist.h"
#include "fakeservicecontrol.h"
#include "namebytes.h"
#include "fileoperationcalls.h"
#include "runtime/fops.h"
#include "runtime/madeitem.h"
#include "runtime/movebackitem.h"
#include "runtime/treereader.h"
#include "rawfile.h"
#include "undonote.h"
#include "actions/undomanager.h"
#include "vfs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using MarlinTest::RecordedCall;
using MarlinTest::entryText;
using MarlinTest::fileOperationCalls;

namespace {

const QString fileOperation = QStringLiteral("kavolinux.FileManager.FileOperation");
const QString badData = QStringLiteral("Internal error: incorrect data to revert move operation");

// The item of an undo's move back.
MoveBackItem movedBack(const RecordedCall& call)
{
    return qdbus_cast<MoveBackItem>(call.arguments.value(1));
}

// A call as "member arguments", the stamp left out; a move back as the
// paths it moves from and to.
QStringList callTexts(const QList<RecordedCall>& calls)
{
    QStringList texts;
    for (const RecordedCall& call : calls) {
        if (call.member == QLatin1String("moveBack")) {
            const MoveBackItem item = movedBack(call);
            texts << call.member + QLatin1Char(' ') + QFile::decodeName(item.folder + '/' + item.name)
                    + QLatin1Char(' ') + QFile::decodeName(item.back + '/' + item.backName);
            continue;
        }
        // A removal of what an operation made as the entries it names.
        if (call.member == QLatin1String("removeMade")) {
            texts << call.member + QLatin1Char(' ') + call.argumentTexts().value(1);
            continue;
        }
        texts << call.member + QLatin1Char(' ') + call.argumentTexts().mid(1).join(QLatin1Char(' '));
    }
    return texts;
}

// The items of an undo's removal of what an operation made.
QVector<MadeItem> madeItems(const RecordedCall& call)
{
    return qdbus_cast<QVector<MadeItem>>(call.arguments.value(2));
}

QString call(const QString& member, const QStringList& arguments)
{
    return member + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
}

bool makeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

bool writeFile(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    return file.open(mode) && file.write(bytes) == bytes.size();
}

// A time in the past, as a copy keeps its source's.
bool setPastTime(const QString& path)
{
    const struct timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// What the service answers when the operation of this call is done: a move
// reports each moved entry and its new place, a rename and a move back the
// old and the new entry, the others nothing.
EntryList doneAnswer(const RecordedCall& call)
{
    EntryList answer;
    if (call.member == QLatin1String("moveBack")) {
        const MoveBackItem item = movedBack(call);
        answer << VFS::ptr()->entry(QFile::decodeName(item.folder + '/' + item.name))
               << VFS::ptr()->entry(QFile::decodeName(item.back + '/' + item.backName));
    } else if (call.member == QLatin1String("move")) {
        const Entry destination = qdbus_cast<Entry>(call.arguments.value(2));
        for (const Entry& moved : qdbus_cast<EntryList>(call.arguments.value(1)))
            answer << moved << VFS::ptr()->entry(destination.localPath() + QLatin1Char('/') + moved.fileName());
    } else if (call.member == QLatin1String("rename")) {
        answer << qdbus_cast<Entry>(call.arguments.value(1)) << qdbus_cast<Entry>(call.arguments.value(2));
    }
    return answer;
}

// The message box that an undo leaves open to say what it left in place.
bool moveFile(const QString& from, const QString& to)
{
    return QFile::rename(from, to);
}

// The sources' time, with nanoseconds, as the copies keep it.
const struct timespec sourceTime = {1500000000, 123456789};

// Makes one item of a tree notation below a folder: "name/" a folder,
// "name>text" a link to text, anything else a file holding the given bytes.
// Sources get sourceTime; the user's items keep the time of their making.
bool makeItem(const QByteArray& root, const QString& item, const QByteArray& bytes, bool source)
{
    const QByteArray path = root + '/' + QFile::encodeName(item.section(QLatin1Char('>'), 0, 0));
    if (item.endsWith(QLatin1Char('/')))
        return QDir().mkpath(QFile::decodeName(path));
    if (item.contains(QLatin1Char('>'))) {
        if (::symlink(QFile::encodeName(item.section(QLatin1Char('>'), 1)).constData(), path.constData()) != 0)
            return false;
    } else if (!Marlin::Test::writeRaw(path, bytes)) {
        return false;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, sourceTime};
    return !source || ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// What the copy job does to one item: a folder is made (or merged into), a
// link made anew, a file written; files and links keep their source's time,
// cut to whole seconds on a disk that keeps no finer times.
bool copyItem(const QByteArray& from, const QByteArray& to, bool wholeSeconds)
{
    struct stat st;
    if (::lstat(from.constData(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
        return QDir().mkpath(QFile::decodeName(to));
    if (S_ISLNK(st.st_mode)) {
        char text[4096];
        const ssize_t size = ::readlink(from.constData(), text, sizeof text - 1);
        if (size < 0)
            return false;
        text[size] = 0;
        if (::symlink(text, to.constData()) != 0)
            return false;
    } else {
        QFile source(QFile::decodeName(from));
        if (!source.open(QIODevice::ReadOnly) || !Marlin::Test::writeRaw(to, source.readAll()))
            return false;
    }
    struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (wholeSeconds)
        times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// One row of the kind table, set up in its own folder.
struct Kind
{
    // Starts the operation through the client and tells what its end
    // delivers.
    std::function<FOpId(EntryList* results)> start;
    bool recorded = true;
    QString undoText;
    QStringList undoCalls;
    // What the service does to the files for the undo.
    std::function<bool()> undoFiles;
    // Empty when the item is not redoable.
    QString redoText;
    QStringList redoCalls;
    // The critical diagnostic of a malformed item.
    bool badItem = false;
};

} // namespace

class TestUndoManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void kinds_data();
    void kinds();
    void shortcutTexts_data();
    void shortcutTexts();
    void groupsEndOnce_data();
    void groupsEndOnce();
    void declinedRemoval();
    void removalItems_data();
    void removalItems();
    void removalLeftByService_data();
    void removalLeftByService();
    void twoManagers();
    void nameBytes_data();
    void nameBytes();
    void changedResultsStay_data();
    void changedResultsStay();
    void refusedUndo_data();
    void refusedUndo();
    void moveUndonePartly();
    void leftByService_data();
    void leftByService();
    void leftBeforeSent_data();
    void leftBeforeSent();
    void followsCopiedBack_data();
    void followsCopiedBack();
    void mergedCopy_data();
    void mergedCopy();
    void mergedCopyNameBytes_data();
    void mergedCopyNameBytes();
    void copiedFolderChangedInside_data();
    void copiedFolderChangedInside();
    void changedCopyTriedOnceMore();

private:
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    // The path below the test's folder as it is without links, as an undo
    // names the folders.
    QString realPath(const QString& name) const
    {
        return QFileInfo(m_dir->path()).canonicalFilePath() + QLatin1Char('/') + name;
    }
    Entry entry(const QString& name) const { return VFS::ptr()->entry(path(name)); }
    // Ends one operation through the fake and waits for the client.
    bool finish(const QString& stamp, const EntryList& entries = EntryList(), int result = 0);
    // A file renamed from src/a to src/c, or moved to dst/a, as the
    // service reports it ("rename" or "move").
    bool renamedOrMoved(const QString& kind, Entry* before, Entry* after);
    // Ends the operations of these calls, in order, as done.
    bool finishAll(const QList<RecordedCall>& calls);
    Kind kind(const QString& name);

    MarlinTest::FakeServiceControl m_fops{QStringLiteral("kavolinux.marlin.fops")};
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QObject> m_provider;
    UndoManager* m_manager = nullptr;
};

void TestUndoManager::initTestCase()
{
    QVERIFY(FOps::ptr()->isAvailable());
}

void TestUndoManager::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QVERIFY(m_fops.clearCalls());
    m_provider.reset(new QObject);
    m_manager = new UndoManager(m_provider.get());
    QVERIFY(!m_manager->undoAction()->isVisible());
    QVERIFY(!m_manager->redoAction()->isVisible());
}

void TestUndoManager::cleanup()
{
    // A note a failed row left open is not the next row's.
    if (QMessageBox* note = MarlinTest::undoLeftNote())
        note->close();
    m_provider.reset();
    m_manager = nullptr;
    m_dir.reset();
}

bool TestUndoManager::renamedOrMoved(const QString& kind, Entry* before, Entry* after)
{
    const bool rename = kind == QLatin1String("rename");
    *before = entry(QStringLiteral("src/a"));
    *after = entry(rename ? QStringLiteral("src/c") : QStringLiteral("dst/a"));
    if (!QDir().mkpath(path(QStringLiteral("src"))) || !QDir().mkpath(path(QStringLiteral("dst")))
        || !makeFile(after->localPath()))
        return false;
    const FOpId id = rename ? FOps::ptr()->rename(*before, *after)
                            : FOps::ptr()->move(EntryList(*before), entry(QStringLiteral("dst")));
    return finish(id.stamp(), QVector<Entry>{*before, *after});
}

bool TestUndoManager::finish(const QString& stamp, const EntryList& entries, int result)
{
    QSignalSpy finished(FOps::ptr(), &FOps::operationFinished);
    if (!m_fops.emitSignal(QStringLiteral("/"), fileOperation, QStringLiteral("operationFinished"),
                           {stamp, result, QVariant::fromValue(entries)}))
        return false;
    return finished.wait() && finished.size() == 1;
}

bool TestUndoManager::finishAll(const QList<RecordedCall>& calls)
{
    for (const RecordedCall& call : calls) {
        if (!finish(call.argumentTexts().value(0), doneAnswer(call)))
            return false;
    }
    return true;
}

Kind TestUndoManager::kind(const QString& name)
{
    QDir().mkpath(path(QStringLiteral("src")));
    QDir().mkpath(path(QStringLiteral("dst")));
    QDir().mkpath(path(QStringLiteral("trash")));
    for (const char* file : {"src/a", "src/b", "trash/a", "trash/b", "templ.odt"})
        makeFile(path(QLatin1String(file)));
    const EntryList sources = QVector<Entry>{entry(QStringLiteral("src/a")),
                                              entry(QStringLiteral("src/b"))};
    const Entry src = entry(QStringLiteral("src"));
    const Entry dst = entry(QStringLiteral("dst"));
    const QString sourcesText = entryText(sources);
    const QString dstText = entryText(dst);
    Kind k;

    // Something made in dst, as a creation delivers it; removed by the undo.
    auto made = [this](const QString& name, bool dir) {
        const QString p = path(QStringLiteral("dst/") + name);
        if (dir)
            QDir().mkdir(p);
        else
            makeFile(p);
        return VFS::ptr()->entry(p);
    };
    auto removed = [this](const QString& name) {
        return [this, name] {
            const QString p = path(QStringLiteral("dst/") + name);
            return QFileInfo(p).isDir() ? QDir(p).removeRecursively() : QFile::remove(p);
        };
    };

    if (name == QLatin1String("0 not recorded by the client")) {
        k.start = [sources](EntryList* results) {
            *results = sources;
            return FOps::ptr()->remove(sources, true);
        };
        k.recorded = false;
    } else if (name == QLatin1String("1 trash")) {
        const EntryList trashed = QVector<Entry>{entry(QStringLiteral("trash/a")),
                                                  entry(QStringLiteral("trash/b"))};
        QFile::remove(path(QStringLiteral("src/a")));
        QFile::remove(path(QStringLiteral("src/b")));
        k.start = [sources, trashed](EntryList* results) {
            *results = trashed;
            return FOps::ptr()->trash(sources, false);
        };
        k.undoText = QStringLiteral("Undo removing into Trash");
        // One request for all, whose job restores each by itself.
        k.undoCalls = QStringList{call(QStringLiteral("restore"), {entryText(trashed)})};
        k.undoFiles = [this] {
            return moveFile(path(QStringLiteral("trash/a")), path(QStringLiteral("src/a")))
                && moveFile(path(QStringLiteral("trash/b")), path(QStringLiteral("src/b")));
        };
        k.redoText = QStringLiteral("Redo moving into Trash");
        k.redoCalls = QStringList{call(QStringLiteral("trash"), {sourcesText, QStringLiteral("true")})};
    } else if (name == QLatin1String("2 copy")) {
        const EntryList copies = QVector<Entry>{made(QStringLiteral("a"), false),
                                                 made(QStringLiteral("b"), false)};
        for (const char* file : {"src/a", "src/b", "dst/a", "dst/b"})
            setPastTime(path(QLatin1String(file)));
        k.start = [sources, dst, copies](EntryList* results) {
            *results = copies;
            return FOps::ptr()->copy(sources, dst);
        };
        k.undoText = QStringLiteral("Undo copying");
        k.undoCalls = QStringList{call(QStringLiteral("removeMade"), {entryText(copies)})};
        k.undoFiles = [removed] { return removed(QStringLiteral("a"))() && removed(QStringLiteral("b"))(); };
        k.redoText = QStringLiteral("Redo copying");
        k.redoCalls = QStringList{call(QStringLiteral("copy"), {sourcesText, dstText})};
    } else if (name == QLatin1String("3 move")) {
        const Entry oldA = entry(QStringLiteral("src/a"));
        const Entry oldB = entry(QStringLiteral("src/b"));
        moveFile(path(QStringLiteral("src/a")), path(QStringLiteral("dst/a")));
        moveFile(path(QStringLiteral("src/b")), path(QStringLiteral("dst/b")));
        const Entry newA = entry(QStringLiteral("dst/a"));
        const Entry newB = entry(QStringLiteral("dst/b"));
        k.start = [=](EntryList* results) {
            *results = QVector<Entry>{oldA, newA, oldB, newB};
            return FOps::ptr()->move(sources, dst);
        };
        k.undoText = QStringLiteral("Undo moving");
        k.undoCalls = QStringList{call(QStringLiteral("moveBack"), {realPath(QStringLiteral("dst/a")),
                                                                   realPath(QStringLiteral("src/a"))}),
                                  call(QStringLiteral("moveBack"), {realPath(QStringLiteral("dst/b")),
                                                                   realPath(QStringLiteral("src/b"))})};
        k.undoFiles = [this] {
            return moveFile(path(QStringLiteral("dst/a")), path(QStringLiteral("src/a")))
                && moveFile(path(QStringLiteral("dst/b")), path(QStringLiteral("src/b")));
        };
        k.redoText = QStringLiteral("Redo moving");
        k.redoCalls = QStringList{call(QStringLiteral("move"), {sourcesText, dstText})};
    } else if (name == QLatin1String("4 rename")) {
        const Entry before = entry(QStringLiteral("src/a"));
        moveFile(path(QStringLiteral("src/a")), path(QStringLiteral("src/c")));
        const Entry after = entry(QStringLiteral("src/c"));
        k.start = [=](EntryList* results) {
            *results = QVector<Entry>{before, after};
            return FOps::ptr()->rename(before, after);
        };
        k.undoText = QStringLiteral("Undo renaming");
        k.undoCalls = QStringList{
            call(QStringLiteral("moveBack"), {realPath(QStringLiteral("src/c")), realPath(QStringLiteral("src/a"))})};
        k.undoFiles = [this] { return moveFile(path(QStringLiteral("src/c")), path(QStringLiteral("src/a"))); };
        k.redoText = QStringLiteral("Redo renaming");
        k.redoCalls = QStringList{call(QStringLiteral("rename"), {entryText(before), entryText(after)})};
    } else if (name == QLatin1String("5 restore")) {
        k.start = [sources](EntryList* results) {
            *results = sources;
            return FOps::ptr()->restore(sources);
        };
        k.recorded = false;
    } else if (name.startsWith(QLatin1String("0x800"))) {
        const int type = name.left(6).toInt(nullptr, 16);
        const Entry created = made(QStringLiteral("new"), type == FOps::MakeDirOperation);
        const QString templ = path(QStringLiteral("templ.odt"));
        k.start = [=](EntryList* results) {
            *results = EntryList(created);
            switch (type) {
            case FOps::MakeDirOperation:
                return FOps::ptr()->makeDir(created);
            case FOps::MakeFileOperation:
                return FOps::ptr()->makeFile(created);
            case FOps::MakeShortcutOperation:
                return FOps::ptr()->makeShortcut(created);
            case FOps::MakeShortcutsOperation:
                return FOps::ptr()->makeShortcuts(sources, dst);
            case FOps::MakeFromTemplateOperation:
                return FOps::ptr()->makeFromTemplate(created, templ);
            default:
                return FOps::ptr()->makeTitledShortcut(QStringLiteral("https://example.org/"),
                                                       QStringLiteral("Example"), dst);
            }
        };
        k.undoText = QStringLiteral("Undo creation");
        k.undoCalls = QStringList{call(QStringLiteral("removeMade"), {entryText(EntryList(created))})};
        k.undoFiles = removed(QStringLiteral("new"));
        if (type == FOps::MakeDirOperation) {
            k.redoText = QStringLiteral("Redo dir creation");
            k.redoCalls = QStringList{call(QStringLiteral("makeDir"), {entryText(created)})};
        } else if (type == FOps::MakeFileOperation) {
            k.redoText = QStringLiteral("Redo file creation");
            k.redoCalls = QStringList{call(QStringLiteral("makeFile"), {entryText(created)})};
        } else if (type == FOps::MakeFromTemplateOperation) {
            k.redoText = QStringLiteral("Redo creation");
            k.redoCalls = QStringList{call(QStringLiteral("makeFromTemplate"), {entryText(created), templ})};
        }
    } else if (name == QLatin1String("empty result list")) {
        k.start = [sources, dst](EntryList* results) {
            results->clear();
            return FOps::ptr()->copy(sources, dst);
        };
        k.recorded = false;
    } else if (name == QLatin1String("odd move result")) {
        k.start = [sources, dst](EntryList* results) {
            *results = QVector<Entry>{sources.at(0), sources.at(1), dst};
            return FOps::ptr()->move(sources, dst);
        };
        k.undoText = QStringLiteral("Undo moving");
        k.badItem = true;
    } else if (name == QLatin1String("rename without two entries")) {
        k.start = [sources](EntryList* results) {
            *results = EntryList(sources.at(0));
            return FOps::ptr()->rename(sources.at(0), sources.at(1));
        };
        k.undoText = QStringLiteral("Undo renaming");
        k.badItem = true;
    }
    return k;
}

void TestUndoManager::kinds_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"0 not recorded by the client", "1 trash", "2 copy", "3 move", "4 rename",
                             "5 restore", "0x8001 folder", "0x8002 file", "0x8003 shortcut",
                             "0x8004 shortcuts", "0x8005 from template", "0x8006 titled shortcut",
                             "empty result list", "odd move result", "rename without two entries"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// The kind table: what is recorded, the texts, and the requests that undo
// and redo send.
void TestUndoManager::kinds()
{
    QFETCH(QString, name);
    const Kind k = kind(name);
    QVERIFY(k.start);
    QAction* undo = m_manager->undoAction();
    QAction* redo = m_manager->redoAction();
    undo->setShortcutVisibleInContextMenu(false);
    redo->setShortcutVisibleInContextMenu(false);

    EntryList results;
    const FOpId id = k.start(&results);
    QVERIFY(finish(id.stamp(), results));
    QVERIFY(m_fops.clearCalls());
    QCOMPARE(undo->isVisible(), k.recorded);
    QVERIFY(!redo->isVisible());
    if (!k.recorded) {
        // Triggered while hidden, with nothing to undo: nothing happens.
        undo->trigger();
        QVERIFY(fileOperationCalls(m_fops).isEmpty());
        return;
    }
    QCOMPARE(undo->text(), k.undoText);

    if (k.badItem)
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(badData));
    undo->trigger();
    QVERIFY(!undo->isVisible());
    const QList<RecordedCall> undoCalls = fileOperationCalls(m_fops);
    QCOMPARE(callTexts(undoCalls), k.undoCalls);
    if (k.badItem) {
        QVERIFY(!redo->isVisible());
        return;
    }
    QVERIFY(k.undoFiles());
    QVERIFY(m_fops.clearCalls());
    QVERIFY(finishAll(undoCalls));
    QVERIFY(!undo->isVisible());
    QCOMPARE(redo->isVisible(), !k.redoText.isEmpty());
    if (k.redoText.isEmpty())
        return;
    QCOMPARE(redo->text(), k.redoText);

    redo->trigger();
    QVERIFY(!redo->isVisible());
    QCOMPARE(callTexts(fileOperationCalls(m_fops)), k.redoCalls);
}

void TestUndoManager::shortcutTexts_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("shortcuts shown") << true;
    QTest::newRow("shortcuts hidden") << false;
}

void TestUndoManager::shortcutTexts()
{
    QFETCH(bool, shown);
    QAction* undo = m_manager->undoAction();
    QAction* redo = m_manager->redoAction();
    undo->setShortcutVisibleInContextMenu(shown);
    redo->setShortcutVisibleInContextMenu(shown);
    // A copy into its own folder, under a new name.
    QVERIFY(makeFile(path(QStringLiteral("orig"))) && setPastTime(path(QStringLiteral("orig"))));
    QVERIFY(makeFile(path(QStringLiteral("copy"))) && setPastTime(path(QStringLiteral("copy"))));
    const Entry copy = entry(QStringLiteral("copy"));
    QVERIFY(finish(FOps::ptr()->copy(EntryList(entry(QStringLiteral("orig"))), entry(QString())).stamp(),
                   EntryList(copy)));
    const QString undoKey = QLatin1Char('\t') + QKeySequence(Qt::CTRL | Qt::Key_Z).toString(QKeySequence::NativeText);
    QCOMPARE(undo->text(), shown ? QStringLiteral("Undo copying") + undoKey : QStringLiteral("Undo copying"));
    QCOMPARE(undoKey, QStringLiteral("\tCtrl+Z"));

    QVERIFY(m_fops.clearCalls());
    undo->trigger();
    QVERIFY(QFile::remove(path(QStringLiteral("copy"))));
    QVERIFY(finishAll(fileOperationCalls(m_fops)));
    const QString redoKey = QStringLiteral("\tCtrl+Shift+Z");
    QCOMPARE(redo->text(), shown ? QStringLiteral("Redo copying") + redoKey : QStringLiteral("Redo copying"));
}

void TestUndoManager::groupsEndOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("operations");
    // The requests the undo sends: a move back each, one restore for all.
    QTest::addColumn<int>("requests");
    QTest::newRow("two-file move") << QStringLiteral("move") << 2 << 2;
    QTest::newRow("three-entry trash") << QStringLiteral("trash") << 3 << 1;
}

// An undo that starts several operations reaches the redo stack once,
// after the last of them has ended.
void TestUndoManager::groupsEndOnce()
{
    QFETCH(QString, name);
    QFETCH(int, operations);
    QFETCH(int, requests);
    QVERIFY(QDir().mkpath(path(QStringLiteral("src"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("dst"))));
    EntryList sources;
    EntryList results;
    for (int i = 0; i < operations; ++i) {
        const QString n = QString::number(i);
        QVERIFY(makeFile(path(QStringLiteral("dst/") + n)));
        sources.append(entry(QStringLiteral("src/") + n));
        if (name == QLatin1String("move"))
            results.append(sources.last());
        results.append(entry(QStringLiteral("dst/") + n));
    }
    const FOpId id = name == QLatin1String("move") ? FOps::ptr()->move(sources, entry(QStringLiteral("dst")))
                                                    : FOps::ptr()->trash(sources, false);
    QVERIFY(finish(id.stamp(), results));
    QVERIFY(m_fops.clearCalls());

    m_manager->undoAction()->trigger();
    const QList<RecordedCall> calls = fileOperationCalls(m_fops);
    QCOMPARE(calls.size(), requests);
    for (int i = 0; i < operations; ++i) {
        const QString n = QString::number(i);
        QVERIFY(moveFile(path(QStringLiteral("dst/") + n), path(QStringLiteral("src/") + n)));
    }
    for (int i = 0; i < requests; ++i) {
        QVERIFY(!m_manager->redoAction()->isVisible());
        QVERIFY(finish(calls.at(i).argumentTexts().value(0), doneAnswer(calls.at(i))));
    }
    QVERIFY(m_manager->redoAction()->isVisible());
    QVERIFY(!m_manager->undoAction()->isVisible());

    QVERIFY(m_fops.clearCalls());
    m_manager->redoAction()->trigger();
    QCOMPARE(fileOperationCalls(m_fops).size(), 1);
    QVERIFY(!m_manager->redoAction()->isVisible());
    // Triggered again, with nothing left to redo.
    m_manager->redoAction()->trigger();
    QCOMPARE(fileOperationCalls(m_fops).size(), 1);
}

// The user declined the removal: the copies are still there, so the copy
// can still be undone and there is nothing to redo.
void TestUndoManager::declinedRemoval()
{
    QVERIFY(QDir().mkpath(path(QStringLiteral("src"))));
    for (const char* file : {"src/a", "src/b", "a", "b"})
        QVERIFY(makeFile(path(QLatin1String(file))) && setPastTime(path(QLatin1String(file))));
    const EntryList sources = QVector<Entry>{entry(QStringLiteral("src/a")), entry(QStringLiteral("src/b"))};
    const EntryList copies = QVector<Entry>{entry(QStringLiteral("a")), entry(QStringLiteral("b"))};
    QVERIFY(finish(FOps::ptr()->copy(sources, entry(QString())).stamp(), copies));
    QVERIFY(m_fops.clearCalls());
    m_manager->undoAction()->trigger();
    QVERIFY(!m_manager->undoAction()->isVisible());
    QVERIFY(finishAll(fileOperationCalls(m_fops)));
    QVERIFY(m_manager->undoAction()->isVisible());
    QCOMPARE(m_manager->undoAction()->text().section(QLatin1Char('\t'), 0, 0), QStringLiteral("Undo copying"));
    QVERIFY(!m_manager->redoAction()->isVisible());
}

void TestUndoManager::removalItems_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("copy of a file") << int(FOps::CopyOperation);
    QTest::newRow("new folder") << int(FOps::MakeDirOperation);
    QTest::newRow("new file") << int(FOps::MakeFileOperation);
}

// The undo's removal sends with each result what the service is to find:
// the folder it is in by its path without a link, its name, what it is and
// the state of all of it, as the operation left it.
void TestUndoManager::removalItems()
{
    QFETCH(int, type);
    QVERIFY(QDir().mkpath(path(QStringLiteral("src"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("dst"))));
    const QString made = path(QStringLiteral("dst/made"));
    FOpId id;
    if (type == FOps::CopyOperation) {
        for (const QString& file : {path(QStringLiteral("src/made")), made})
            QVERIFY(makeFile(file) && setPastTime(file));
        id = FOps::ptr()->copy(EntryList(entry(QStringLiteral("src/made"))), entry(QStringLiteral("dst")));
    } else if (type == FOps::MakeDirOperation) {
        QVERIFY(QDir().mkdir(made));
        id = FOps::ptr()->makeDir(entry(QStringLiteral("dst/made")));
    } else {
        QVERIFY(makeFile(made));
        id = FOps::ptr()->makeFile(entry(QStringLiteral("dst/made")));
    }
    QVERIFY(finish(id.stamp(), EntryList(entry(QStringLiteral("dst/made")))));
    QVERIFY(m_fops.clearCalls());
    m_manager->undoAction()->trigger();
    const QList<RecordedCall> calls = fileOperationCalls(m_fops);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).member, QStringLiteral("removeMade"));
    const QVector<MadeItem> items = madeItems(calls.at(0));
    QCOMPARE(items.size(), 1);
    const MadeItem& item = items.at(0);
    const QByteArray folder = QFile::encodeName(realPath(QStringLiteral("dst")));
    QCOMPARE(item.folder, folder);
    struct stat st;
    QVERIFY(::stat(folder.constData(), &st) == 0);
    QCOMPARE(item.folderDevice, quint64(st.st_dev));
    QCOMPARE(item.folderInode, quint64(st.st_ino));
    QCOMPARE(item.name, QByteArray("made"));
    QCOMPARE(item.identity, ItemIdentity::of(AT_FDCWD, folder + "/made"));
    QVERIFY(::lstat(QByteArray(folder + "/made").constData(), &st) == 0);
    TreeReader reader(false, -1);
    QCOMPARE(item.state, reader.read(AT_FDCWD, folder + "/made", st, QByteArray(), {}).state);
}

void TestUndoManager::removalLeftByService_data()
{
    QTest::addColumn<QStringList>("left");
    QTest::newRow("one of two left") << QStringList{QStringLiteral("a")};
    QTest::newRow("both left") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("none left") << QStringList();
}

// The service's removal left results in place, as they were no longer what
// the copy made when it came to remove them, and named them in its answer:
// the note names them, and they leave both histories; what it removed can
// be copied again.
void TestUndoManager::removalLeftByService()
{
    QFETCH(QStringList, left);
    QVERIFY(QDir().mkpath(path(QStringLiteral("src"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("dst"))));
    EntryList sources;
    EntryList copies;
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("b")}) {
        for (const QString& file : {path(QStringLiteral("src/") + name), path(QStringLiteral("dst/") + name)})
            QVERIFY(makeFile(file) && setPastTime(file));
        sources << entry(QStringLiteral("src/") + name);
        copies << entry(QStringLiteral("dst/") + name);
    }
    QVERIFY(finish(FOps::ptr()->copy(sources, entry(QStringLiteral("dst"))).stamp(), copies));
    QVERIFY(m_fops.clearCalls());
    m_manager->undoAction()->trigger();
    const QList<RecordedCall> calls = fileOperationCalls(m_fops);
    QCOMPARE(callTexts(calls), QStringList{call(QStringLiteral("removeMade"), {entryText(copies)})});
    EntryList answer;
    QStringList paths;
    for (const Entry& copy : qAsConst(copies)) {
        if (left.contains(copy.fileName())) {
            answer << copy;
            paths << copy.path();
        } else {
            QVERIFY(QFile::remove(copy.localPath()));
        }
    }
    QVERIFY(!MarlinTest::undoLeftNote());
    QVERIFY(finish(calls.at(0).argumentTexts().value(0), answer));
    QMessageBox* note = MarlinTest::undoLeftNote();
    QCOMPARE(bool(note), !left.isEmpty());
    if (note) {
        QCOMPARE(note->text(),
                 QStringLiteral("Changed since, and so left in place:\n") + paths.join(QLatin1Char('\n')));
        note->close();
    }
    QVERIFY(!m_manager->undoAction()->isVisible());
    QCOMPARE(m_manager->redoAction()->isVisible(), left.size() < copies.size());
}

// Panels of one process share one history.
void TestUndoManager::twoManagers()
{
    QObject otherProvider;
    auto* other = new UndoManager(&otherProvider);
    QVERIFY(QDir().mkpath(path(QStringLiteral("src"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("dst"))));
    QVERIFY(makeFile(path(QStringLiteral("dst/a"))));
    const Entry oldA = entry(QStringLiteral("src/a"));
    const Entry newA = entry(QStringLiteral("dst/a"));
    QVERIFY(finish(FOps::ptr()->move(EntryList(oldA), entry(QStringLiteral("dst"))).stamp(),
                   QVector<Entry>{oldA, newA}));
    QVERIFY(m_manager->undoAction()->isVisible());
    QVERIFY(other->undoAction()->isVisible());

    QVERIFY(m_fops.clearCalls());
    m_manager->undoAction()->trigger();
    QVERIFY(!other->undoAction()->isVisible());
    const QList<RecordedCall> calls = fileOperationCalls(m_fops);
    QCOMPARE(calls.size(), 1);
    QVERIFY(moveFile(path(QStringLiteral("dst/a")), path(QStringLiteral("src/a"))));
    // The undo's own move ends with what it moved.
    QVERIFY(finish(calls.at(0).argumentTexts().value(0), QVector<Entry>{newA, oldA}));
    QVERIFY(!m_manager->undoAction()->isVisible());
    QVERIFY(!other->undoAction()->isVisible());
    QVERIFY(m_manager->redoAction()->isVisible());
    QVERIFY(other->redoAction()->isVisible());
    QCOMPARE(other->redoAction()->text().section(QLatin1Char('\t'), 0, 0), QStringLiteral("Redo moving"));

    // A redo from the other panel empties the stack for both.
    QVERIFY(m_fops.clearCalls());
    other->redoAction()->trigger();
    QVERIFY(!m_manager->redoAction()->isVisible());
    QCOMPARE(fileOperationCalls(m_fops).size(), 1);
}

void TestUndoManager::nameBytes_data()
{
    MarlinTest::addNameByteRows();
}

// Undoing a move sends the moved names' bytes unchanged, with what the item
// was.
void TestUndoManager::nameBytes()
{
    QFETCH(QByteArray, name);
    QVERIFY(QDir().mkpath(path(QStringLiteral("src"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("dst"))));
    const QByteArray dst = QFile::encodeName(path(QStringLiteral("dst"))) + '/' + name;
    QVERIFY(Marlin::Test::writeRaw(dst, "x"));
    const QByteArray src = QFile::encodeName(path(QStringLiteral("src"))) + '/' + name;
    const Entry oldEntry = VFS::ptr()->entry(QFile::decodeName(src));
    const Entry newEntry = VFS::ptr()->entry(QFile::decodeName(dst));
    QCOMPARE(QFile::encodeName(newEntry.localPath()), dst);
    QVERIFY(finish(FOps::ptr()->move(EntryList(oldEntry), entry(QStringLiteral("dst"))).stamp(),
                   QVector<Entry>{oldEntry, newEntry}));
    QVERIFY(m_fops.clearCalls());

    m_manager->undoAction()->trigger();
    const QList<RecordedCall> calls = fileOperationCalls(m_fops);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).member, QStringLiteral("moveBack"));
    const MoveBackItem item = movedBack(calls.at(0));
    QCOMPARE(item.folder, QFile::encodeName(realPath(QStringLiteral("dst"))));
    QCOMPARE(item.name, name);
    QCOMPARE(item.back, QFile::encodeName(realPath(QStringLiteral("src"))));
    QCOMPARE(item.backName, name);
    struct stat st;
    QVERIFY(::lstat(dst.constData(), &st) == 0);
    QCOMPARE(item.identity.inode, quint64(st.st_ino));
    QCOMPARE(item.identity.owner, quint32(st.st_uid));
    QCOMPARE(item.identity.kind, quint32(S_IFREG));
    // What the item is, never when it was last changed.
    struct statx sx;
    QVERIFY(::statx(AT_FDCWD, dst.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0);
    if (sx.stx_mask & STATX_BTIME)
        QCOMPARE(item.identity.born, qint64(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec);
}

void TestUndoManager::changedResultsStay_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<int>("type");
    QTest::newRow("copy edited in place") << QStringLiteral("append") << false << int(FOps::CopyOperation);
    QTest::newRow("copy rewritten, same size") << QStringLiteral("rewrite") << false << int(FOps::CopyOperation);
    QTest::newRow("copy replaced, same size and time") << QStringLiteral("replace") << false
                                                         << int(FOps::CopyOperation);
    QTest::newRow("copied folder, a file inside edited") << QStringLiteral("inside") << true
                                                           << int(FOps::CopyOperation);
    QTest::newRow("new folder, a file put into it") << QStringLiteral("add") << true << int(FOps::MakeDirOperation);
    QTest::newRow("new file, written") << QStringLiteral("append") << false << int(FOps::MakeFileOperation);
}

// An undo takes back only what the operation made: a result changed since
// the operation ended is left in place (of a copied folder, what changed in
// it), and a note says which; the others are removed.
void TestUndoManager::changedResultsStay()
{
    QFETCH(QString, change);
    QFETCH(bool, folder);
    QFETCH(int, type);
    QVERIFY(QDir().mkpath(path(QStringLiteral("dst"))));
    const QString changed = path(QStringLiteral("dst/changed"));
    const QString inside = changed + QStringLiteral("/doc.txt");
    const QString kept = path(QStringLiteral("dst/kept"));
    if (folder) {
        QVERIFY(QDir().mkpath(changed));
        if (change == QLatin1String("inside"))
            QVERIFY(writeFile(inside, "copied text"));
    } else {
        QVERIFY(writeFile(changed, "copied text"));
    }
    QVERIFY(writeFile(kept, "copied text"));
    for (const QString& made : {inside, changed, kept})
        setPastTime(made);
    if (type == FOps::CopyOperation) {
        // The sources, whose data and times the copies keep.
        if (folder)
            QVERIFY(QDir().mkpath(path(QStringLiteral("changed"))));
        const QString changedSource = path(folder ? QStringLiteral("changed/doc.txt") : QStringLiteral("changed"));
        for (const QString& source : {changedSource, path(QStringLiteral("kept"))})
            QVERIFY(writeFile(source, "copied text") && setPastTime(source));
    }
    const Entry changedEntry = entry(QStringLiteral("dst/changed"));
    const Entry keptEntry = entry(QStringLiteral("dst/kept"));
    FOpId id;
    EntryList results;
    if (type == FOps::CopyOperation) {
        results = QVector<Entry>{changedEntry, keptEntry};
        id = FOps::ptr()->copy(QVector<Entry>{entry(QStringLiteral("changed")), entry(QStringLiteral("kept"))},
                               entry(QStringLiteral("dst")));
    } else {
        results = EntryList(changedEntry);
        id = type == FOps::MakeDirOperation ? FOps::ptr()->makeDir(changedEntry) : FOps::ptr()->makeFile(changedEntry);
    }
    QVERIFY(finish(id.stamp(), results));

    // The user's work after the operation ended.
    if (change == QLatin1String("append")) {
        QVERIFY(writeFile(changed, " and the user's", QIODevice::Append));
    } else if (change == QLatin1String("rewrite")) {
        QVERIFY(writeFile(changed, "user's text"));
    } else if (change == QLatin1String("replace")) {
        QVERIFY(writeFile(changed + QStringLiteral(".new"), "user's text"));
        QVERIFY(setPastTime(changed + QStringLiteral(".new")));
        QVERIFY(::rename(QFile::encodeName(changed + QStringLiteral(".new")).constData(),
                         QFile::encodeName(changed).constData()) == 0);
    } else if (change == QLatin1String("inside")) {
        QVERIFY(writeFile(inside, "user's text"));
    } else {
        QVERIFY(writeFile(changed + QStringLiteral("/user's"), "user's text"));
    }
    QVERIFY(m_fops.clearCalls());
    m_manager->undoAction()->trigger();

    const EntryList removed = type == FOps::CopyOperation ? EntryList(keptEntry) : EntryList();
    QStringList expected;
    if (!removed.isEmpty())
        expected << call(QStringLiteral("removeMade"), {entryText(removed)});
    const QList<RecordedCall> calls = fileOperationCalls(m_fops);
    QCOMPARE(callTexts(calls), expected);
    QMessageBox* note = MarlinTest::undoLeftNote();
    QVERIFY(note);
    QCOMPARE(note->textFormat(), Qt::PlainText);
    // Of a copied folder, the file edited in it.
    QCOMPARE(note->text(), QStringLiteral("Changed since, and so left in place:\n")
                               + (folder && type == FOps::CopyOperation ? inside : changed));
    note->close();
    QVERIFY(QFileInfo::exists(changed));
    if (folder && change == QLatin1String("inside")) {
        QFile file(inside);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("user's text"));
    }
    if (removed.isEmpty()) {
        // Nothing left to take back, nor to repeat.
        QVERIFY(!m_manager->undoAction()->isVisible());
        QVERIFY(!m_manager->redoAction()->isVisible());
        return;
    }
    QVERIFY(QFile::remove(kept));
    QVERIFY(finishAll(calls));
    QVERIFY(m_manager->redoAction()->isVisible());
    QVERIFY(!m_manager->undoAction()->isVisible());
}

void TestUndoManager::refusedUndo_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("result");
    QTest::newRow("rename back onto a name taken since") << QStringLiteral("rename") << -1;
    QTest::newRow("move back onto a name taken since") << QStringLiteral("move") << -1;
    QTest::newRow("move back answered with a code of no meaning to it") << QStringLiteral("move") << -2;
    QTest::newRow("move back cancelled in the progress window")
        << QStringLiteral("move") << int(MoveBackItem::Cancelled);
}

// An undo that the service refused, that moved nothing or that the user
// cancelled took nothing back: it stays to be undone, without a note, and
// nothing is offered for redoing, even though a file has the old name (the
// user's new one).
void TestUndoManager::refusedUndo()
{
    QFETCH(QString, kind);
    QFETCH(int, result);
    Entry before;
    Entry after;
    QVERIFY(renamedOrMoved(kind, &before, &after));
    // The user's new file under the old name.
    QVERIFY(writeFile(before.localPath(), "new"));
    QVERIFY(m_fops.clearCalls());
    m_manager->undoAction()->trigger();
    const QList<RecordedCall> calls = fileOperationCalls(m_fops);
    QCOMPARE(calls.size(), 1);
    QVERIFY(finish(calls.at(0).argumentTexts().value(0), EntryList(), result));
    QVERIFY(!MarlinTest::undoLeftNote());
    QVERIFY(m_manager->undoAction()->isVisible());
    QCOMPARE(m_manager->undoAction()->text().section(QLatin1Char('\t'), 0, 0),
             kind == QLatin1String("rename") ? QStringLiteral("Undo renaming") : QStringLiteral("Undo moving"));
    QVERIFY(!m_manager->redoAction()->isVisible());
    // And it can be tried again.
    QVERIFY(m_fops.clearCalls());
    m_manager->undoAction()->trigger();
    QCOMPARE(callTexts(fileOperationCalls(m_fops)), callTexts(calls));
}

// A move of two files of which the undo moved one back: that one can be
// redone, the other can still be undone.
void TestUndoManager::moveUndonePartly()
{
    QVERIFY(QDir().mkpath(path(QStringLiteral("src"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("dst"))));
    const EntryList sources = QVector<Entry>{entry(QStringLiteral("src/a")), entry(QStringLiteral("src/b"))};
    const EntryList moved = QVector<Entry>{entry(QStringLiteral("dst/a")), entry(QStringLiteral("dst/b"))};
    QVERIFY(makeFile(moved.at(0).localPath()) && makeFile(moved.at(1).localPath()));
    QVERIFY(finish(FOps::ptr()->move(sources, entry(QStringLiteral("dst"))).stamp(),
                   QVector<Entry>{sources.at(0), moved.at(0), sources.at(1), moved.at(1)}));
    QVERIFY(m_fops.clearCalls());
    m_manager->undoAction()->trigger();
    const QList<RecordedCall> calls = fileOperationCalls(m_fops);
    QCOMPARE(calls.size(), 2);
    QVERIFY(moveFile(moved.at(0).localPath(), sources.at(0).localPath()));
    QVERIFY(finish(calls.at(0).argumentTexts().value(0), doneAnswer(calls.at(0))));
    QVERIFY(finish(calls.at(1).argumentTexts().value(0), EntryList(), -1));
    QVERIFY(m_manager->undoAction()->isVisible());
    QVERIFY(m_manager->redoAction()->isVisible());

    QVERIFY(m_fops.clearCalls());
    m_manager->undoAction()->trigger();
    QCOMPARE(callTexts(fileOperationCalls(m_fops)), callTexts(calls.mid(1)));
    QVERIFY(m_fops.clearCalls());
    m_manager->redoAction()->trigger();
    QCOMPARE(callTexts(fileOperationCalls(m_fops)),
             QStringList{call(QStringLiteral("move"), {entryText(EntryList(sources.at(0))),
                                                       entryText(entry(QStringLiteral("dst")))})});
}

void TestUndoManager::leftByService_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    const QString changed = QStringLiteral("Changed since, and so left in place:");
    QTest::newRow("rename, the item changed") << QStringLiteral("rename") << int(MoveBackItem::ItemChanged) << changed;
    QTest::newRow("move, the item changed") << QStringLiteral("move") << int(MoveBackItem::ItemChanged) << changed;
    QTest::newRow("move, the folder it came from changed")
        << QStringLiteral("move") << int(MoveBackItem::BackChanged)
        << QStringLiteral("The folder it came from changed since, and so left in place:");
    const QString gone = QStringLiteral("No longer there, and so not moved back:");
    QTest::newRow("rename, nothing at its place") << QStringLiteral("rename") << int(MoveBackItem::ItemGone) << gone;
    QTest::newRow("move, nothing at its place") << QStringLiteral("move") << int(MoveBackItem::ItemGone) << gone;
}

// The service found, where it acts, that the item or the folder it goes
// back to is no longer what the operation left: the item stays, the note
// names it, and it is neither undone again nor offered for redoing.
void TestUndoManager::leftByService()
{
    QFETCH(QString, kind);
    QFETCH(int, result);
    QFETCH(QString, text);
    Entry before;
    Entry after;
    QVERIFY(renamedOrMoved(kind, &before, &after));
    QVERIFY(m_fops.clearCalls());
    m_manager->undoAction()->trigger();
    const QList<RecordedCall> calls = fileOperationCalls(m_fops);
    QCOMPARE(calls.size(), 1);
    QVERIFY(!MarlinTest::undoLeftNote());
    QVERIFY(finish(calls.at(0).argumentTexts().value(0), EntryList(), result));
    QMessageBox* note = MarlinTest::undoLeftNote();
    QVERIFY(note);
    QCOMPARE(note->text(), text + QLatin1Char('\n') + after.path());
    note->close();
    QVERIFY(!m_manager->undoAction()->isVisible());
    QVERIFY(!m_manager->redoAction()->isVisible());
}

void TestUndoManager::leftBeforeSent_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("twist");
    QTest::addColumn<QString>("text");
    const QString gone = QStringLiteral("No longer there, and so not moved back:");
    const QString changed = QStringLiteral("Changed since, and so left in place:");
    for (const char* kind : {"rename", "move"}) {
        const QString k = QLatin1String(kind);
        QTest::newRow(qPrintable(k + QStringLiteral(", renamed by another program"))) << k << "renamed" << gone;
        QTest::newRow(qPrintable(k + QStringLiteral(", removed"))) << k << "removed" << gone;
        QTest::newRow(qPrintable(k + QStringLiteral(", its folder removed"))) << k << "folder removed" << gone;
        QTest::newRow(qPrintable(k + QStringLiteral(", a folder made at its name"))) << k << "folder" << changed;
        QTest::newRow(qPrintable(k + QStringLiteral(", a link made at its name"))) << k << "link" << changed;
        QTest::newRow(qPrintable(k + QStringLiteral(", the other user's file made at its name"))) << k << "theirs"
                                                                                                  << changed;
    }
}

// What the operation left is not at its place when the undo looks, before
// anything is sent: gone (renamed or removed by another program, or with
// its folder) or a node that does not go back as the item (of another kind,
// or another user's). Nothing is sent; the note tells which, with the path
// it was looked for at, and the item leaves both histories.
void TestUndoManager::leftBeforeSent()
{
    QFETCH(QString, kind);
    QFETCH(QString, twist);
    QFETCH(QString, text);
    if (twist == QLatin1String("theirs") && ::geteuid() != 0)
        QSKIP("needs root, to give a file to another user");
    Entry before;
    Entry after;
    QVERIFY(renamedOrMoved(kind, &before, &after));
    const QString path = after.localPath();
    if (twist == QLatin1String("renamed")) {
        QVERIFY(moveFile(path, path + QStringLiteral(".elsewhere")));
    } else if (twist == QLatin1String("removed")) {
        QVERIFY(QFile::remove(path));
    } else if (twist == QLatin1String("folder removed")) {
        QVERIFY(QDir(QFileInfo(path).path()).removeRecursively());
    } else if (twist == QLatin1String("folder")) {
        QVERIFY(QFile::remove(path) && QDir().mkdir(path));
    } else if (twist == QLatin1String("link")) {
        QVERIFY(moveFile(path, path + QStringLiteral(".aside")));
        QVERIFY(QFile::link(QFileInfo(path).fileName() + QStringLiteral(".aside"), path));
    } else {
        QVERIFY(QFile::remove(path) && writeFile(path, "another"));
        QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
    }
    QVERIFY(m_fops.clearCalls());
    m_manager->undoAction()->trigger();
    QVERIFY(fileOperationCalls(m_fops).isEmpty());
    QMessageBox* note = MarlinTest::undoLeftNote();
    QVERIFY(note);
    QCOMPARE(note->text(), text + QLatin1Char('\n') + after.path());
    note->close();
    QVERIFY(!m_manager->undoAction()->isVisible());
    QVERIFY(!m_manager->redoAction()->isVisible());
}

void TestUndoManager::followsCopiedBack_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("takenOver");
    QTest::addColumn<bool>("saved");
    QTest::newRow("rename, then move") << QStringLiteral("rename") << false << false;
    QTest::newRow("rename in a folder, then move the folder") << QStringLiteral("rename inside") << false << false;
    QTest::newRow("move out of a folder, then move the folder") << QStringLiteral("move out") << false << false;
    QTest::newRow("rename, then move; another user's file where the copy came back")
        << QStringLiteral("rename") << true << false;
    QTest::newRow("rename, then move; saved by an editor, renamed back") << QStringLiteral("rename") << false << true;
}

// A move to another file system is undone by a copy back: new nodes at the
// old place, for the item and everything in it. An older operation whose
// record named the item, a folder in it or the folder itself is undone on
// the copy: its request names what is there now. So it is after an editor
// saved the moved file (a new file renamed over its name) and the undo
// renamed that back. Where the copy is not the user's (another user's file
// took its place), nothing is followed: the older undo leaves it and says
// it changed.
void TestUndoManager::followsCopiedBack()
{
    QFETCH(QString, first);
    QFETCH(bool, takenOver);
    QFETCH(bool, saved);
    if (takenOver && ::geteuid() != 0)
        QSKIP("needs root, to give a file to another user");
    for (const char* folder : {"src", "dst", "out"})
        QVERIFY(QDir().mkpath(path(QLatin1String(folder))));
    // The first operation, recorded as the service reports it; then the
    // move of what it left (or of the folder it was in) to dst.
    Entry firstBefore;
    Entry firstAfter;
    QString moved;
    if (first == QLatin1String("rename")) {
        firstBefore = entry(QStringLiteral("src/a"));
        firstAfter = entry(QStringLiteral("src/b"));
        moved = QStringLiteral("src/b");
        QVERIFY(writeFile(firstAfter.localPath(), "the user's"));
        QVERIFY(finish(FOps::ptr()->rename(firstBefore, firstAfter).stamp(), QVector<Entry>{firstBefore, firstAfter}));
    } else if (first == QLatin1String("rename inside")) {
        firstBefore = entry(QStringLiteral("src/F/x"));
        firstAfter = entry(QStringLiteral("src/F/y"));
        moved = QStringLiteral("src/F");
        QVERIFY(QDir().mkpath(path(moved)) && writeFile(firstAfter.localPath(), "the user's"));
        QVERIFY(finish(FOps::ptr()->rename(firstBefore, firstAfter).stamp(), QVector<Entry>{firstBefore, firstAfter}));
    } else {
        firstBefore = entry(QStringLiteral("src/F/x"));
        firstAfter = entry(QStringLiteral("out/x"));
        moved = QStringLiteral("src/F");
        QVERIFY(QDir().mkpath(path(moved)) && writeFile(firstAfter.localPath(), "the user's"));
        QVERIFY(finish(FOps::ptr()->move(EntryList(firstBefore), entry(QStringLiteral("out"))).stamp(),
                       QVector<Entry>{firstBefore, firstAfter}));
    }
    const QString name = QFileInfo(path(moved)).fileName();
    const Entry movedBefore = entry(moved);
    const Entry movedAfter = entry(QStringLiteral("dst/") + name);
    QVERIFY(moveFile(movedBefore.localPath(), movedAfter.localPath()));
    QVERIFY(finish(FOps::ptr()->move(EntryList(movedBefore), entry(QStringLiteral("dst"))).stamp(),
                   QVector<Entry>{movedBefore, movedAfter}));

    // The undo of the move: a copy back and the removal of what was moved,
    // as the service does across file systems; or, after an editor's save,
    // the rename back of the new file.
    if (saved)
        QVERIFY(Marlin::Test::saveRaw(QFile::encodeName(movedAfter.localPath()), "the user's, saved"));
    QVERIFY(m_fops.clearCalls());
    m_manager->undoAction()->trigger();
    QList<RecordedCall> calls = fileOperationCalls(m_fops);
    QCOMPARE(callTexts(calls), QStringList{call(QStringLiteral("moveBack"),
                                                {realPath(QStringLiteral("dst/") + name), realPath(moved)})});
    if (saved) {
        QVERIFY(moveFile(movedAfter.localPath(), movedBefore.localPath()));
    } else {
        QVERIFY(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral("--"),
                                                         movedAfter.localPath(), movedBefore.localPath()})
                == 0);
        QVERIFY(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-r"), QStringLiteral("--"),
                                                         movedAfter.localPath()})
                == 0);
    }
    if (takenOver)
        QVERIFY(::chown(QFile::encodeName(movedBefore.localPath()).constData(), 65534, 65534) == 0);
    QVERIFY(finishAll(calls));
    QVERIFY(!MarlinTest::undoLeftNote());
    QVERIFY(m_manager->undoAction()->isVisible());

    // The first operation's undo, on what is there now.
    QVERIFY(m_fops.clearCalls());
    m_manager->undoAction()->trigger();
    calls = fileOperationCalls(m_fops);
    if (takenOver) {
        QVERIFY(calls.isEmpty());
        QMessageBox* note = MarlinTest::undoLeftNote();
        QVERIFY(note);
        QCOMPARE(note->text(), QStringLiteral("Changed since, and so left in place:\n") + firstAfter.path());
        note->close();
        return;
    }
    QCOMPARE(calls.size(), 1);
    const MoveBackItem item = movedBack(calls.at(0));
    const QByteArray at = QFile::encodeName(firstAfter.localPath());
    const auto below = [this](const Entry& entry) { return entry.localPath().mid(m_dir->path().size() + 1); };
    QCOMPARE(QFile::decodeName(item.folder + '/' + item.name), realPath(below(firstAfter)));
    QCOMPARE(QFile::decodeName(item.back + '/' + item.backName), realPath(below(firstBefore)));
    QVERIFY(item.identity == ItemIdentity::of(AT_FDCWD, at));
    struct stat st;
    QVERIFY(::stat(item.folder.constData(), &st) == 0);
    QCOMPARE(item.folderDevice, quint64(st.st_dev));
    QCOMPARE(item.folderInode, quint64(st.st_ino));
    QVERIFY(::stat(item.back.constData(), &st) == 0);
    QCOMPARE(item.backDevice, quint64(st.st_dev));
    QCOMPARE(item.backInode, quint64(st.st_ino));
    QVERIFY(moveFile(firstAfter.localPath(), firstBefore.localPath()));
    QVERIFY(finishAll(calls));
    QVERIFY(!MarlinTest::undoLeftNote());
    QVERIFY(!m_manager->undoAction()->isVisible());
    QVERIFY(m_manager->redoAction()->isVisible());
}

void TestUndoManager::mergedCopy_data()
{
    // Trees below src and dst: "name/" a folder, "name>text" a link.
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QStringList>("users");
    // What the copy wrote, by path below src and dst.
    QTest::addColumn<QStringList>("copied");
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QString>("twist");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QStringList>("before");
    // The copy's sources, where they are not the results' own: the copy
    // names the items it made in a folder it merged into.
    QTest::addColumn<QStringList>("requested");
    const QStringList tree{"F/", "F/a", "F/ln>a", "F/sub/", "F/sub/b"};
    const QStringList users{"F/", "F/mine", "F/myln>a", "F/mysub/", "F/mysub/c"};
    const QStringList copied{"F/a", "F/ln", "F/sub", "F/sub/b"};
    QTest::newRow("folder merged into the user's folder")
        << tree << users << copied << QStringList{"F"} << QString() << QStringList{"F/a", "F/ln", "F/sub"}
        << QStringList() << QStringList{"F/mine", "F/myln", "F/mysub"} << QStringList();
    QTest::newRow("merged onto a disk that keeps whole seconds")
        << tree << users << copied << QStringList{"F"} << QStringLiteral("whole seconds")
        << QStringList{"F/a", "F/ln", "F/sub"} << QStringList() << QStringList{"F/mine", "F/myln", "F/mysub"}
        << QStringList();
    QTest::newRow("merged, a copied file edited since")
        << QStringList{"F/", "F/a", "F/b"} << QStringList{"F/", "F/mine"} << QStringList{"F/a", "F/b"}
        << QStringList{"F"} << QStringLiteral("edit F/b") << QStringList{"F/a"} << QStringList{"F/b"}
        << QStringList{"F/mine"} << QStringList();
    QTest::newRow("merged, a file in a copied folder edited since")
        << QStringList{"F/", "F/a", "F/sub/", "F/sub/b", "F/sub/c"} << QStringList{"F/", "F/mine"}
        << QStringList{"F/a", "F/sub", "F/sub/b", "F/sub/c"} << QStringList{"F"} << QStringLiteral("edit F/sub/b")
        << QStringList{"F/a", "F/sub/c"} << QStringList{"F/sub/b"} << QStringList{"F/mine"} << QStringList();
    QTest::newRow("file conflict answered Skip")
        << QStringList{"doc.txt"} << QStringList{"doc.txt"} << QStringList() << QStringList{"doc.txt"} << QString()
        << QStringList() << QStringList() << QStringList{"doc.txt"} << QStringList();
    QTest::newRow("Skip of the source's own hard link")
        << QStringList{"doc.txt"} << QStringList{"doc.txt"} << QStringList() << QStringList{"doc.txt"}
        << QStringLiteral("hard link") << QStringList() << QStringList() << QStringList{"doc.txt"} << QStringList();
    QTest::newRow("merged, a conflict inside answered Skip, and a new file")
        << QStringList{"F/", "F/a", "F/doc", "new"} << QStringList{"F/", "F/doc"} << QStringList{"F/a", "new"}
        << QStringList{"F", "new"} << QString() << QStringList{"F/a", "new"} << QStringList() << QStringList{"F/doc"}
        << QStringList();
    QTest::newRow("merged, a conflict inside answered Yes")
        << QStringList{"F/", "F/doc"} << QStringList{"F/", "F/doc", "F/mine"} << QStringList{"F/doc"}
        << QStringList{"F"} << QString() << QStringList{"F/doc"} << QStringList() << QStringList{"F/mine"}
        << QStringList();
    // The user's own copies in the folder merged into (cp -a: the sources'
    // bytes and time), skipped: the copy names only what it made there. The
    // folder's name has a leading "-", a blank, "%", a newline and bytes
    // that are not UTF-8.
    const QString odd = QFile::decodeName("-F %41\n\xff");
    const auto in = [&odd](const char* below) -> QString { return odd + QLatin1String(below); };
    QTest::newRow("merged, the copy's items named, the user's cp -a copy skipped")
        << QStringList{in("/"), in("/a"), in("/doc"), in("/sub/"), in("/sub/b")} << QStringList{in("/"), in("/doc")}
        << QStringList{in("/a"), in("/sub"), in("/sub/b")} << QStringList{in("/a"), in("/sub")}
        << QStringLiteral("cp -a") << QStringList{in("/a"), in("/sub")} << QStringList() << QStringList()
        << QStringList{odd};
    // More than is read at once when the copy ends.
    QStringList many{"F/", "F/many/"};
    for (int i = 0; i < 1200; ++i)
        many << QStringLiteral("F/many/%1").arg(i);
    QTest::newRow("merged, a large copied folder") << many << QStringList{"F/", "F/mine"} << QStringList(many.mid(1))
                                                  << QStringList{"F"} << QString() << QStringList{"F/many"}
                                                  << QStringList() << QStringList{"F/mine"} << QStringList();
}

// A copy merged into what was there, or that skipped a conflict: the undo
// removes only what the copy made (what has its data at the source), each
// part as one entry; what was there before stays and the note names it.
void TestUndoManager::mergedCopy()
{
    QFETCH(QStringList, sources);
    QFETCH(QStringList, users);
    QFETCH(QStringList, copied);
    QFETCH(QStringList, results);
    QFETCH(QString, twist);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, changed);
    QFETCH(QStringList, before);
    QFETCH(QStringList, requested);
    const QByteArray src = QFile::encodeName(path(QStringLiteral("src")));
    const QByteArray dst = QFile::encodeName(path(QStringLiteral("dst")));
    QVERIFY(QDir().mkpath(QFile::decodeName(src)) && QDir().mkpath(QFile::decodeName(dst)));
    for (const QString& item : qAsConst(sources))
        QVERIFY(makeItem(src, item, "source " + item.toUtf8(), true));
    for (const QString& item : qAsConst(users)) {
        if (twist == QLatin1String("hard link")) {
            const QByteArray from = src + '/' + QFile::encodeName(item);
            const QByteArray to = dst + '/' + QFile::encodeName(item);
            QVERIFY(::link(from.constData(), to.constData()) == 0);
            continue;
        }
        if (twist == QLatin1String("cp -a"))
            QVERIFY(makeItem(dst, item, "source " + item.toUtf8(), true));
        else
            QVERIFY(makeItem(dst, item, "the user's " + item.toUtf8(), false));
    }
    // An overwritten file is replaced by a new one.
    for (const QString& item : qAsConst(copied)) {
        const QByteArray to = dst + '/' + QFile::encodeName(item);
        QFile::remove(QFile::decodeName(to));
        QVERIFY(copyItem(src + '/' + QFile::encodeName(item), to, twist == QLatin1String("whole seconds")));
    }
    EntryList sourceEntries;
    EntryList resultEntries;
    for (const QString& result : qAsConst(results))
        resultEntries << entry(QStringLiteral("dst/") + result);
    for (const QString& source : requested.isEmpty() ? results : requested)
        sourceEntries << entry(QStringLiteral("src/") + source);
    QVERIFY(finish(FOps::ptr()->copy(sourceEntries, entry(QStringLiteral("dst"))).stamp(), resultEntries));
    if (twist.startsWith(QLatin1String("edit ")))
        QVERIFY(writeFile(path(QStringLiteral("dst/") + twist.mid(5)), " and the user's", QIODevice::Append));

    QVERIFY(m_fops.clearCalls());
    m_manager->undoAction()->trigger();
    QStringList expected;
    if (!removed.isEmpty()) {
        EntryList entries;
        for (const QString& part : qAsConst(removed))
            entries << entry(QStringLiteral("dst/") + part);
        expected << call(QStringLiteral("removeMade"), {entryText(entries)});
    }
    const QList<RecordedCall> calls = fileOperationCalls(m_fops);
    QCOMPARE(callTexts(calls), expected);
    QStringList sections;
    const auto listed = [this](const QString& title, const QStringList& parts) {
        QStringList lines{title};
        for (const QString& part : parts)
            lines << entry(QStringLiteral("dst/") + part).path();
        return lines.join(QLatin1Char('\n'));
    };
    if (!changed.isEmpty())
        sections << listed(QStringLiteral("Changed since, and so left in place:"), changed);
    if (!before.isEmpty())
        sections << listed(QStringLiteral("There before the copy, and so left in place:"), before);
    QMessageBox* note = MarlinTest::undoLeftNote();
    QCOMPARE(bool(note), !sections.isEmpty());
    if (note) {
        QCOMPARE(note->textFormat(), Qt::PlainText);
        QCOMPARE(note->text(), sections.join(QStringLiteral("\n\n")));
        note->close();
    }
    if (removed.isEmpty()) {
        // Nothing of the copy's to take back, nor to repeat.
        QVERIFY(!m_manager->undoAction()->isVisible());
        QVERIFY(!m_manager->redoAction()->isVisible());
        return;
    }
    for (const QString& part : qAsConst(removed)) {
        const QString p = path(QStringLiteral("dst/") + part);
        QVERIFY(QFileInfo(p).isDir() && !QFileInfo(p).isSymLink() ? QDir(p).removeRecursively() : QFile::remove(p));
    }
    QVERIFY(finishAll(calls));
    QVERIFY(!m_manager->undoAction()->isVisible());
    QVERIFY(m_manager->redoAction()->isVisible());
    // The redo copies again the sources the parts taken back came from,
    // also where the copy named the items it put into a folder.
    QVERIFY(m_fops.clearCalls());
    m_manager->redoAction()->trigger();
    const QString destination = entryText(entry(QStringLiteral("dst")));
    QCOMPARE(callTexts(fileOperationCalls(m_fops)),
             QStringList{call(QStringLiteral("copy"), {entryText(sourceEntries), destination})});
}

void TestUndoManager::mergedCopyNameBytes_data()
{
    MarlinTest::addNameByteRows();
}

// The parts of a merged copy are removed, and what was there named, by
// their names' bytes.
void TestUndoManager::mergedCopyNameBytes()
{
    QFETCH(QByteArray, name);
    const QByteArray src = QFile::encodeName(path(QStringLiteral("src"))) + '/' + name;
    const QByteArray dst = QFile::encodeName(path(QStringLiteral("dst"))) + '/' + name;
    QVERIFY(QDir().mkpath(QFile::decodeName(src)) && QDir().mkpath(QFile::decodeName(dst)));
    QVERIFY(Marlin::Test::writeRaw(src + '/' + name, "copied"));
    QVERIFY(Marlin::Test::writeRaw(dst + "/mine", "the user's"));
    QVERIFY(copyItem(src + '/' + name, dst + '/' + name, false));
    QVERIFY(finish(FOps::ptr()->copy(EntryList(VFS::ptr()->entry(QFile::decodeName(src))),
                                     entry(QStringLiteral("dst")))
                       .stamp(),
                   EntryList(VFS::ptr()->entry(QFile::decodeName(dst)))));
    QVERIFY(m_fops.clearCalls());
    m_manager->undoAction()->trigger();
    const QList<RecordedCall> calls = fileOperationCalls(m_fops);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).member, QStringLiteral("removeMade"));
    const EntryList removed = qdbus_cast<EntryList>(calls.at(0).arguments.at(1));
    QCOMPARE(removed.size(), 1);
    QCOMPARE(QFile::encodeName(removed.at(0).localPath()), dst + '/' + name);
    // The part in the folder merged into, by the name's bytes.
    const QVector<MadeItem> items = madeItems(calls.at(0));
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.at(0).folder, QFile::encodeName(realPath(QStringLiteral("dst"))) + '/' + name);
    QCOMPARE(items.at(0).name, name);
    struct stat st;
    QVERIFY(::lstat(QByteArray(dst + '/' + name).constData(), &st) == 0);
    QCOMPARE(items.at(0).identity.inode, quint64(st.st_ino));
    QMessageBox* note = MarlinTest::undoLeftNote();
    QVERIFY(note);
    QCOMPARE(note->text(), QStringLiteral("There before the copy, and so left in place:\n")
                               + VFS::ptr()->entry(QFile::decodeName(dst + "/mine")).path());
    note->close();
}

void TestUndoManager::copiedFolderChangedInside_data()
{
    QTest::addColumn<QString>("twist");
    // Below dst: what the removal is sent, in order; those of them that
    // go only once emptied; what the note names.
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("emptied");
    QTest::addColumn<QStringList>("changed");
    // The sources the redo copies again.
    QTest::addColumn<QStringList>("redone");
    const QStringList both{"S", "note.txt"};
    QTest::newRow("a file edited, a file added")
        << QStringLiteral("edit, add") << QStringList{"S/dirindir", "S/testlink", "note.txt"} << QStringList()
        << QStringList{"S", "S/fileindir"} << both;
    QTest::newRow("a file in a subfolder saved by an editor")
        << QStringLiteral("save") << QStringList{"S/fileindir", "S/testlink", "note.txt"} << QStringList()
        << QStringList{"S/dirindir/nested"} << both;
    QTest::newRow("a file removed")
        << QStringLiteral("remove") << QStringList{"S/dirindir", "S/testlink", "S", "note.txt"} << QStringList{"S"}
        << QStringList() << both;
    QTest::newRow("a subfolder emptied")
        << QStringLiteral("empty") << QStringList{"S/dirindir", "S/fileindir", "S/testlink", "S", "note.txt"}
        << QStringList{"S/dirindir", "S"} << QStringList() << both;
    QTest::newRow("a subfolder moved away, another made at its name")
        << QStringLiteral("replace folder") << QStringList{"S/fileindir", "S/testlink", "note.txt"} << QStringList()
        << QStringList{"S/dirindir"} << both;
    QTest::newRow("a link made a file")
        << QStringLiteral("link to file") << QStringList{"S/dirindir", "S/fileindir", "note.txt"} << QStringList()
        << QStringList{"S/testlink"} << both;
    QTest::newRow("all of the folder changed")
        << QStringLiteral("edit, save, link to file") << QStringList{"note.txt"} << QStringList()
        << QStringList{"S/dirindir/nested", "S/fileindir", "S/testlink"} << QStringList{"note.txt"};
    // Only the change time tells these from what the copy left.
    QTest::newRow("a file rewritten in place, its times put back")
        << QStringLiteral("rewrite") << QStringList{"S/dirindir", "S/testlink", "note.txt"} << QStringList()
        << QStringList{"S/fileindir"} << both;
    QTest::newRow("the file beside it rewritten in place, its times put back")
        << QStringLiteral("rewrite beside") << QStringList{"S"} << QStringList() << QStringList{"note.txt"}
        << QStringList{"S"};
    QTest::newRow("a file moved away and back by another program")
        << QStringLiteral("away and back") << QStringList{"S/dirindir", "S/testlink", "note.txt"} << QStringList()
        << QStringList{"S/fileindir"} << both;
}

// A folder copied with a file beside it; the user changes what is in the
// copied folder, or the file. The undo sends for removal each part of it
// that is still as the copy left it, and each folder the copy made that
// this leaves empty, after what is in it (to go only while empty); what
// changed stays and is named, and so is a folder the user added to. A file
// rewritten in place with its size and times put back has changed, and so
// has one renamed away and back by another program: its change time moved,
// as a rewrite's would. The redo copies
// again the sources that anything was taken back of.
void TestUndoManager::copiedFolderChangedInside()
{
    QFETCH(QString, twist);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, emptied);
    QFETCH(QStringList, changed);
    QFETCH(QStringList, redone);
    const QByteArray src = QFile::encodeName(path(QStringLiteral("src")));
    const QByteArray dst = QFile::encodeName(path(QStringLiteral("dst")));
    QVERIFY(QDir().mkpath(QFile::decodeName(src)) && QDir().mkpath(QFile::decodeName(dst)));
    const QStringList tree{"S/", "S/dirindir/", "S/dirindir/nested", "S/fileindir", "S/testlink>fileindir",
                           "note.txt"};
    for (const QString& item : tree)
        QVERIFY(makeItem(src, item, "copied " + item.toUtf8(), true));
    for (const QString& item : tree) {
        const QByteArray name = QFile::encodeName(item.section(QLatin1Char('>'), 0, 0).remove(QRegExp("/$")));
        QVERIFY(copyItem(src + '/' + name, dst + '/' + name, false));
    }
    const EntryList sources = QVector<Entry>{entry(QStringLiteral("src/S")), entry(QStringLiteral("src/note.txt"))};
    QVERIFY(finish(FOps::ptr()->copy(sources, entry(QStringLiteral("dst"))).stamp(),
                   QVector<Entry>{entry(QStringLiteral("dst/S")), entry(QStringLiteral("dst/note.txt"))}));

    const QByteArray s = dst + "/S";
    for (const QString& step : twist.split(QStringLiteral(", "))) {
        if (step == QLatin1String("edit")) {
            QVERIFY(writeFile(QFile::decodeName(s + "/fileindir"), " and the user's", QIODevice::Append));
        } else if (step == QLatin1String("add")) {
            QVERIFY(Marlin::Test::writeRaw(s + "/mine.txt", "the user's"));
        } else if (step == QLatin1String("save")) {
            // As an editor saves: a new file renamed over the old.
            QVERIFY(Marlin::Test::writeRaw(s + "/dirindir/.nested.swp", "saved by the user"));
            QVERIFY(::rename(QByteArray(s + "/dirindir/.nested.swp").constData(),
                             QByteArray(s + "/dirindir/nested").constData()) == 0);
        } else if (step == QLatin1String("remove")) {
            QVERIFY(::unlink(QByteArray(s + "/fileindir").constData()) == 0);
        } else if (step == QLatin1String("empty")) {
            QVERIFY(::unlink(QByteArray(s + "/dirindir/nested").constData()) == 0);
        } else if (step == QLatin1String("replace folder")) {
            QVERIFY(::rename(QByteArray(s + "/dirindir").constData(), QByteArray(dst + "/away").constData()) == 0);
            QVERIFY(copyItem(dst + "/away", s + "/dirindir", false)
                    && copyItem(dst + "/away/nested", s + "/dirindir/nested", false));
        } else if (step == QLatin1String("link to file")) {
            QVERIFY(::unlink(QByteArray(s + "/testlink").constData()) == 0);
            QVERIFY(Marlin::Test::writeRaw(s + "/testlink", "the user's"));
        } else if (step == QLatin1String("rewrite")) {
            QVERIFY(Marlin::Test::rewriteRaw(s + "/fileindir", "edited S/fileindir"));
        } else if (step == QLatin1String("rewrite beside")) {
            QVERIFY(Marlin::Test::rewriteRaw(dst + "/note.txt", "edited note.txt"));
        } else if (step == QLatin1String("away and back")) {
            QVERIFY(::rename(QByteArray(s + "/fileindir").constData(), QByteArray(dst + "/away").constData()) == 0);
            QVERIFY(::rename(QByteArray(dst + "/away").constData(), QByteArray(s + "/fileindir").constData()) == 0);
        } else {
            QFAIL(qPrintable(step));
        }
    }

    QVERIFY(m_fops.clearCalls());
    m_manager->undoAction()->trigger();
    EntryList entries;
    for (const QString& part : qAsConst(removed))
        entries << entry(QStringLiteral("dst/") + part);
    const QList<RecordedCall> calls = fileOperationCalls(m_fops);
    QCOMPARE(callTexts(calls), QStringList{call(QStringLiteral("removeMade"), {entryText(entries)})});
    const QVector<MadeItem> items = madeItems(calls.at(0));
    QCOMPARE(items.size(), removed.size());
    for (int i = 0; i < items.size(); ++i) {
        // What goes whole with the state it must have; a folder that goes
        // once emptied with none, and what it is now.
        QCOMPARE(items.at(i).state.isEmpty(), emptied.contains(removed.at(i)));
        QCOMPARE(items.at(i).path(), QFile::encodeName(realPath(QStringLiteral("dst/") + removed.at(i))));
        struct stat st;
        QVERIFY(::lstat(QByteArray(dst + '/' + QFile::encodeName(removed.at(i))).constData(), &st) == 0);
        QCOMPARE(items.at(i).identity.inode, quint64(st.st_ino));
    }
    QMessageBox* note = MarlinTest::undoLeftNote();
    QCOMPARE(bool(note), !changed.isEmpty());
    if (note) {
        QStringList lines{QStringLiteral("Changed since, and so left in place:")};
        for (const QString& part : qAsConst(changed))
            lines << entry(QStringLiteral("dst/") + part).path();
        QCOMPARE(note->text(), lines.join(QLatin1Char('\n')));
        note->close();
    }

    // The service removes them, each as it is told.
    for (const QString& part : qAsConst(removed)) {
        const QString p = path(QStringLiteral("dst/") + part);
        QVERIFY(emptied.contains(part) ? QDir().rmdir(p)
                : QFileInfo(p).isDir() && !QFileInfo(p).isSymLink() ? QDir(p).removeRecursively()
                                                                  : QFile::remove(p));
    }
    QVERIFY(finishAll(calls));
    QVERIFY(!m_manager->undoAction()->isVisible());
    QVERIFY(m_manager->redoAction()->isVisible());
    QVERIFY(m_fops.clearCalls());
    m_manager->redoAction()->trigger();
    EntryList again;
    for (const QString& source : qAsConst(redone))
        again << entry(QStringLiteral("src/") + source);
    QCOMPARE(callTexts(fileOperationCalls(m_fops)),
             QStringList{call(QStringLiteral("copy"), {entryText(again), entryText(entry(QStringLiteral("dst")))})});
}

// An undo of a copy that finds all of it changed since takes nothing back
// and names it; the copy stays to be undone once more, and is undone once
// the user has put back what they changed: the copied folder, moved aside
// while another took its name. Found changed again, it is dropped.
void TestUndoManager::changedCopyTriedOnceMore()
{
    const QByteArray src = QFile::encodeName(path(QStringLiteral("src")));
    const QByteArray dst = QFile::encodeName(path(QStringLiteral("dst")));
    QVERIFY(QDir().mkpath(QFile::decodeName(src)) && QDir().mkpath(QFile::decodeName(dst)));
    QVERIFY(makeItem(src, QStringLiteral("F/"), QByteArray(), true)
            && makeItem(src, QStringLiteral("F/doc"), "copied", true));
    QVERIFY(copyItem(src + "/F", dst + "/F", false) && copyItem(src + "/F/doc", dst + "/F/doc", false));
    QVERIFY(finish(FOps::ptr()->copy(EntryList(entry(QStringLiteral("src/F"))), entry(QStringLiteral("dst"))).stamp(),
                   EntryList(entry(QStringLiteral("dst/F")))));
    const QByteArray folder = dst + "/F";
    const QByteArray aside = QFile::encodeName(path(QStringLiteral("F.aside")));
    const QString doc = path(QStringLiteral("dst/F/doc"));
    QAction* undo = m_manager->undoAction();
    QAction* redo = m_manager->redoAction();
    const QString changed = QStringLiteral("Changed since, and so left in place:\n");
    const QString named = changed + entry(QStringLiteral("dst/F/doc")).path();

    // Moved aside, and another folder put at its name.
    QVERIFY(::rename(folder.constData(), aside.constData()) == 0);
    QVERIFY(QDir().mkpath(QFile::decodeName(folder)) && writeFile(doc, "the user's"));
    QVERIFY(m_fops.clearCalls());
    undo->trigger();
    QCOMPARE(callTexts(fileOperationCalls(m_fops)), QStringList());
    QMessageBox* note = MarlinTest::undoLeftNote();
    QVERIFY(note);
    QCOMPARE(note->text(), changed + entry(QStringLiteral("dst/F")).path());
    note->close();
    QVERIFY(undo->isVisible());
    QVERIFY(!redo->isVisible());

    // Put back: undone, all of it at once.
    QVERIFY(QDir(QFile::decodeName(folder)).removeRecursively()
            && ::rename(aside.constData(), folder.constData()) == 0);
    undo->trigger();
    QVERIFY(!MarlinTest::undoLeftNote());
    const QList<RecordedCall> calls = fileOperationCalls(m_fops);
    QCOMPARE(callTexts(calls),
             QStringList{call(QStringLiteral("removeMade"), {entryText(EntryList(entry(QStringLiteral("dst/F"))))})});
    // Declined: as it was.
    QVERIFY(finish(calls.at(0).argumentTexts().value(0)));
    QVERIFY(undo->isVisible());
    QVERIFY(!redo->isVisible());

    // Changed again, and found so twice: dropped.
    QVERIFY(writeFile(doc, " and the user's", QIODevice::Append));
    for (const bool twice : {false, true}) {
        QVERIFY(m_fops.clearCalls());
        undo->trigger();
        QCOMPARE(callTexts(fileOperationCalls(m_fops)), QStringList());
        note = MarlinTest::undoLeftNote();
        QVERIFY(note);
        QCOMPARE(note->text(), named);
        note->close();
        QCOMPARE(undo->isVisible(), !twice);
        QVERIFY(!redo->isVisible());
    }
}

QTEST_MAIN(TestUndoManager)
#include "tst_undomanager.moc"

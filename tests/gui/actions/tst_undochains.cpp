// Chains of the user's own renames and moves through the real
// file-operation program, undone to the start, redone to the end and undone
// again, within one file system and with the moves going to another (a
// tmpfs of the test's own): each undo finds what the one before it left,
// also where a move back across file systems made the item and what it
// holds anew. The same on disk images of the test's own, all of it on the
// disk or the moves going onto it: ext4, and FAT and exFAT mounted for
// another user, which keep no owners and number their items anew once the
// kernel forgets them, as it does before each undo and redo.

#include "entrybytes.h"
#include "rawfile.h"
#include "scratchmounts.h"
#include "undonote.h"

#include "actions/undomanager.h"
#include "entry.h"
#include "entrylist.h"
#include "runtime/fops.h"
#include "vfs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/mount.h>
#include <sys/stat.h>

using namespace Marlin;
using MarlinTest::bytes;
using MarlinTest::entryOf;

namespace {

// The disk images; FAT and exFAT mounted for "nobody".
const QStringList disks{QStringLiteral("ext4"), QStringLiteral("vfat"), QStringLiteral("exfat")};
const QString otherUsersMount = QStringLiteral("uid=65534,gid=65534");

// One operation of a chain: a rename to a new name in the same folder, or a
// move into a folder; paths below the test's folder.
struct Step
{
    bool rename;
    QByteArray from;
    QByteArray to;
};

// Whether a step of the chain renames or moves a folder within the folder
// below the test's (all of it for an empty one).
bool movesFolderWithin(const QByteArrayList& setup, const QList<Step>& steps, const QByteArray& below)
{
    QByteArrayList folders;
    for (const QByteArray& item : setup) {
        if (item.endsWith('/'))
            folders << item.left(item.size() - 1);
    }
    for (const Step& step : steps) {
        const QByteArray to = step.rename ? step.to : step.to + step.from.mid(step.from.lastIndexOf('/'));
        if (!folders.contains(step.from))
            continue;
        if (step.from.startsWith(below) && to.startsWith(below))
            return true;
        folders << to;
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Step)

class TestUndoChains : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void chains_data();
    void chains();

private:
    QByteArray path(const QByteArray& name) const { return bytes(m_dir->path()) + '/' + name; }
    int wait(const FOpId& id);
    // Every file and folder below the test's folder with what each file
    // holds.
    QStringList layout() const;
    // Waits for the end of the operations started since the count was
    // taken, for the actions to name these operations (empty: hidden) and
    // for the files to be as given; false after a minute.
    bool settled(int operations, const QString& undo, const QString& redo, const QStringList& files);

    std::unique_ptr<QTemporaryDir> m_dir;
    // Where a disk's image lies.
    std::unique_ptr<QTemporaryDir> m_images;
    QMap<QString, int> m_results;
    // Operations ended; the history has taken each by the time the event
    // loop runs again.
    int m_finished = 0;
    std::unique_ptr<QObject> m_provider;
    UndoManager* m_manager = nullptr;
    QByteArray m_mounted;
};

void TestUndoChains::initTestCase()
{
    QVERIFY(FOps::ptr()->isAvailable());
    connect(FOps::ptr(), &FOps::operationFinished, this,
            [this](const FOpId& id, int result) {
                m_results.insert(id.stamp(), result);
                ++m_finished;
            });
}

void TestUndoChains::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_images.reset(new QTemporaryDir);
    QVERIFY(m_images->isValid());
    m_provider.reset(new QObject);
    m_manager = new UndoManager(m_provider.get());
    m_manager->undoAction()->setShortcutVisibleInContextMenu(false);
    m_manager->redoAction()->setShortcutVisibleInContextMenu(false);
}

void TestUndoChains::cleanup()
{
    if (QMessageBox* note = MarlinTest::undoLeftNote())
        note->close();
    m_provider.reset();
    m_manager = nullptr;
    if (!m_mounted.isEmpty())
        ::umount2(m_mounted.constData(), MNT_DETACH);
    m_mounted.clear();
    m_dir.reset();
    m_images.reset();
}

int TestUndoChains::wait(const FOpId& id)
{
    if (!QTest::qWaitFor([&] { return m_results.contains(id.stamp()); }, 60000))
        return -100;
    return m_results.take(id.stamp());
}

QStringList TestUndoChains::layout() const
{
    QStringList items;
    QDirIterator it(m_dir->path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString item = it.next();
        const QString name = item.mid(m_dir->path().size() + 1);
        if (it.fileInfo().isDir())
            items << name + QLatin1Char('/');
        else
            items << name + QLatin1Char('=') + QString::fromUtf8(Marlin::Test::readRaw(bytes(item)));
    }
    items.sort();
    return items;
}

bool TestUndoChains::settled(int operations, const QString& undo, const QString& redo, const QStringList& files)
{
    const auto text = [](const QAction* action) { return action->isVisible() ? action->text() : QString(); };
    const bool done = QTest::qWaitFor(
        [&] {
            return m_finished == operations && text(m_manager->undoAction()) == undo
                && text(m_manager->redoAction()) == redo && layout() == files;
        },
        60000);
    if (!done) {
        const QMessageBox* note = MarlinTest::undoLeftNote();
        qWarning("undo \"%s\", redo \"%s\", %d of %d operations ended, note \"%s\", files:\n%s",
                 qPrintable(text(m_manager->undoAction())), qPrintable(text(m_manager->redoAction())), m_finished,
                 operations, note ? qPrintable(note->text()) : "", qPrintable(layout().join(QLatin1Char('\n'))));
    }
    return done;
}

void TestUndoChains::chains_data()
{
    QTest::addColumn<QByteArrayList>("setup");
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QString>("disk");
    QTest::addColumn<bool>("across");
    // Files and folders made first ("name/" a folder); the moves go to dst,
    // which is on a file system of its own across: a tmpfs, or the disk.
    // Without across, the disk holds all of it.
    const QByteArrayList file{"src/", "src/a", "dst/", "out/"};
    const QByteArrayList folder{"src/", "src/F/", "src/F/x", "src/F/keep", "dst/", "out/"};
    const QList<QPair<const char*, QPair<QByteArrayList, QList<Step>>>> chains{
        {"move, then rename", {file, {{false, "src/a", "dst"}, {true, "dst/a", "dst/b"}}}},
        {"rename, then move", {file, {{true, "src/a", "src/b"}, {false, "src/b", "dst"}}}},
        {"rename in a folder, then move the folder", {folder, {{true, "src/F/x", "src/F/y"}, {false, "src/F", "dst"}}}},
        {"move out of a folder, then move the folder", {folder, {{false, "src/F/x", "out"}, {false, "src/F", "dst"}}}},
        {"move a folder, rename in it, move it on, rename it",
         {folder,
          {{false, "src/F", "out"}, {true, "out/F/x", "out/F/y"}, {false, "out/F", "dst"}, {true, "dst/F", "dst/G"}}}},
    };
    for (const auto& chain : chains) {
        for (const bool across : {false, true}) {
            QTest::newRow(qPrintable(QLatin1String(chain.first)
                                     + (across ? QLatin1String(", across file systems") : QLatin1String(""))))
                << chain.second.first << chain.second.second << (across ? QStringLiteral("tmpfs") : QString())
                << across;
        }
        for (const QString& disk : disks) {
            for (const bool across : {false, true}) {
                // fusefat empties a folder it renames or moves.
                if (disk == QLatin1String("vfat") && MarlinTest::fatDriver(disk) == QLatin1String("fuse")
                    && movesFolderWithin(chain.second.first, chain.second.second, across ? "dst/" : ""))
                    continue;
                const QString mounted =
                    disk == QLatin1String("ext4") ? disk : disk + QStringLiteral(" of another user");
                QTest::newRow(qPrintable(QLatin1String(chain.first)
                                         + (across ? QStringLiteral(", onto ") : QStringLiteral(", on ")) + mounted))
                    << chain.second.first << chain.second.second << disk << across;
            }
        }
    }
}

// The chain done, undone to the start, redone to the end and undone again:
// at each step the files are as after the operation it went back or on to,
// the actions name the next operations, and no note tells of anything left.
void TestUndoChains::chains()
{
    QFETCH(QByteArrayList, setup);
    QFETCH(QList<Step>, steps);
    QFETCH(QString, disk);
    QFETCH(bool, across);
    const bool onDisk = disks.contains(disk);
    if (onDisk && ::geteuid() != 0)
        QSKIP("needs root, to mount a disk image");
    const auto mount = [&](const QByteArray& at) {
        m_mounted = at;
        if (!onDisk)
            return MarlinTest::mountTmpfs(QFile::decodeName(at), 16 << 20);
        return MarlinTest::mountImage(m_images->filePath(QStringLiteral("disk.img")), QFile::decodeName(at), disk,
                                      64 << 20, disk == QLatin1String("ext4") ? QString() : otherUsersMount);
    };
    if (onDisk && !across)
        QVERIFY(mount(bytes(m_dir->path())));
    for (const QByteArray& item : setup) {
        if (item.endsWith('/'))
            QVERIFY(QDir().mkpath(QFile::decodeName(path(item))));
        else
            QVERIFY(Marlin::Test::writeRaw(path(item), "the user's " + item));
    }
    if (across)
        QVERIFY(mount(path("dst")));
    QList<QStringList> layouts{layout()};
    for (const Step& step : steps) {
        const Entry from = entryOf(path(step.from));
        const Entry to = entryOf(path(step.to));
        QCOMPARE(wait(step.rename ? FOps::ptr()->rename(from, to) : FOps::ptr()->move(EntryList(from), to)), 0);
        layouts << layout();
    }
    const int all = steps.size();
    // The texts of the actions after the first done operations.
    const auto undoText = [&](int done) {
        return done == 0 ? QString()
            : steps.at(done - 1).rename ? QStringLiteral("Undo renaming")
                                         : QStringLiteral("Undo moving");
    };
    const auto redoText = [&](int done) {
        return done == all ? QString()
            : steps.at(done).rename ? QStringLiteral("Redo renaming")
                                     : QStringLiteral("Redo moving");
    };
    QVERIFY(settled(m_finished, undoText(all), redoText(all), layouts.at(all)));
    for (const bool undoing : {true, false, true}) {
        for (int k = 0; k < all; ++k) {
            const int done = undoing ? all - k - 1 : k + 1;
            // Each step is one request, of one item.
            const int operations = m_finished + 1;
            // FAT and exFAT number what the kernel forgot anew.
            if (onDisk)
                QVERIFY(MarlinTest::dropCaches());
            (undoing ? m_manager->undoAction() : m_manager->redoAction())->trigger();
            const QByteArray step = (undoing ? "undo " : "redo ") + QByteArray::number(k + 1);
            QVERIFY2(settled(operations, undoText(done), redoText(done), layouts.at(done)), step.constData());
            const QMessageBox* note = MarlinTest::undoLeftNote();
            QVERIFY2(!note, note ? qPrintable(QLatin1String(step) + QLatin1String(": ") + note->text()) : "");
        }
    }
}

QTEST_MAIN(TestUndoChains)
#include "tst_undochains.moc"

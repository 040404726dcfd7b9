// Undo of a trash of many files through the real file-operation program,
// activated from the build tree on the test's private bus, with its
// open-files limit as the machine leaves it or lowered (4096 and 1024, as
// the kernel's default and a tight one). All of them come back, each
// without its record, while the service holds no more threads and
// descriptors than a few jobs need; so do thousands of restore requests of
// one file each sent at once. A service killed in the middle of the undo
// leaves each file either in the trash with its record or back in place
// without it, never both, once it has started again; so does one killed
// while it takes a folder back from the home trash onto a tmpfs, and the
// folder is whole in one of the two.

#include "busname.h"
#include "entrybytes.h"
#include "rawfile.h"
#include "scratchmounts.h"

#include "actions/undomanager.h"
#include "entry.h"
#include "entrylist.h"
#include "runtime/fops.h"
#include "vfs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const QString fopsName = QStringLiteral("kavolinux.marlin.fops");

// Names as bytes at every boundary, among the plain ones: not UTF-8,
// blanks, a newline, "%", a leading "-", and near NAME_MAX (the longest
// one is kept in the trash under a shorter name).
const QList<QByteArray> oddNames{QByteArray("caf\xe9 \xff"), QByteArray("-line\nbreak"), QByteArray("100% blank"),
                                 QByteArray(240, 'l'), QByteArray("-") + QByteArray(254, 'm')};

QByteArray nameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// What a process holds now: its threads and open descriptors.
struct Held
{
    long threads = 0;
    long descriptors = 0;
};

// The regular files below the folder, hidden ones too: read as fast as
// the kernel lists them, so that a count is close to what is there.
int filesBelow(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return 0;
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (entry->d_type == DT_REG)
            ++count;
        else if (entry->d_type == DT_DIR && name != "." && name != "..")
            count += filesBelow(folder + '/' + name);
    }
    ::closedir(dir);
    return count;
}

// Whether the folder holds exactly these files, each with the bytes it
// was made with.
bool holdsAll(const QByteArray& folder, const QList<QByteArray>& names)
{
    if (filesBelow(folder) != names.size())
        return false;
    for (const QByteArray& name : names) {
        if (Marlin::Test::readRaw(folder + '/' + name) != "content of " + name) {
            qWarning("%s/%s is not whole", folder.constData(), name.constData());
            return false;
        }
    }
    return true;
}

Held heldBy(uint pid)
{
    Held held;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Threads:"))
                held.threads = line.mid(8).trimmed().toLong();
        }
    }
    held.descriptors = QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                           .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                           .size();
    return held;
}

} // namespace

class TestUndoTrash : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void undone_data();
    void undone();
    void killedDuringUndo();
    void killedRestoringFolder_data();
    void killedRestoringFolder();

private:
    // count files in the work folder, the odd names among them; their
    // paths.
    QList<QByteArray> makeFiles(int count) const;
    // The files trashed in one request; their places in the trash, in
    // their order, or nothing when the trash failed.
    EntryList trash(const QList<QByteArray>& files);
    // The service, running, with its open-files limit lowered to limit
    // (0: as it is); its process.
    uint startService(rlim_t limit);
    // Every file either back in place without a record, or still in the
    // trash with its record; the number back.
    int checkEachWhole(const QList<QByteArray>& files, const EntryList& trashed);
    QByteArray trashFolder() const;
    // The folder of the notes of that kind in the user's state folder.
    static QString notesFolder(const QString& kind);
    // The most the service held while it was sampled.
    void sample();

    std::unique_ptr<QTemporaryDir> m_dir;
    QMap<QString, int> m_results;
    std::unique_ptr<QObject> m_provider;
    UndoManager* m_manager = nullptr;
    uint m_pid = 0;
    Held m_most;
    QTimer m_sampler;
};

void TestUndoTrash::initTestCase()
{
    QVERIFY(FOps::ptr()->isAvailable());
    connect(FOps::ptr(), &FOps::operationFinished, this,
            [this](const FOpId& id, int result) { m_results.insert(id.stamp(), result); });
    connect(&m_sampler, &QTimer::timeout, this, &TestUndoTrash::sample);
    m_sampler.setInterval(10);
}

void TestUndoTrash::init()
{
    // In the home, whose trash takes its files.
    m_dir.reset(new QTemporaryDir(QDir::home().filePath(QStringLiteral("work-XXXXXX"))));
    QVERIFY(m_dir->isValid());
    m_provider.reset(new QObject);
    m_manager = new UndoManager(m_provider.get());
    m_most = Held();
}

void TestUndoTrash::cleanup()
{
    m_sampler.stop();
    m_provider.reset();
    m_manager = nullptr;
    m_dir.reset();
    QDir(QFile::decodeName(trashFolder())).removeRecursively();
}

QByteArray TestUndoTrash::trashFolder() const
{
    return bytes(QFile::decodeName(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Trash"));
}

QString TestUndoTrash::notesFolder(const QString& kind)
{
    QString state = QFile::decodeName(qgetenv("XDG_STATE_HOME"));
    if (!state.startsWith(QLatin1Char('/')))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/wren/") + kind;
}

void TestUndoTrash::sample()
{
    const Held now = heldBy(m_pid);
    m_most.threads = std::max(m_most.threads, now.threads);
    m_most.descriptors = std::max(m_most.descriptors, now.descriptors);
}

QList<QByteArray> TestUndoTrash::makeFiles(int count) const
{
    QList<QByteArray> files;
    const QByteArray folder = bytes(m_dir->path());
    for (int i = 0; i < count; ++i) {
        const QByteArray name = i < oddNames.size() ? oddNames.at(i) : "f" + QByteArray::number(i);
        const QByteArray path = folder + '/' + name;
        if (!Marlin::Test::writeRaw(path, "content of " + name))
            return {};
        files.append(path);
    }
    return files;
}

EntryList TestUndoTrash::trash(const QList<QByteArray>& files)
{
    EntryList sources;
    for (const QByteArray& file : files)
        sources.append(entryOf(file));
    EntryList trashed;
    bool ended = false;
    const QMetaObject::Connection connection = connect(
        FOps::ptr(), &FOps::operationFinished, this,
        [&](const FOpId&, int result, const EntryList& entries, FOps::OperationType type) {
            if (type != FOps::TrashOperation)
                return;
            ended = true;
            if (result == 0)
                trashed = entries;
        });
    FOps::ptr()->trash(sources, true);
    QTest::qWaitFor([&] { return ended; }, 240000);
    disconnect(connection);
    return trashed.size() == files.size() ? trashed : EntryList();
}

uint TestUndoTrash::startService(rlim_t limit)
{
    if (!QDBusConnection::sessionBus().interface()->startService(fopsName).isValid()
        || !waitForBusName(fopsName, true))
        return 0;
    const uint pid = ownerPid(fopsName);
    if (limit > 0) {
        const struct rlimit lowered = {limit, limit};
        if (pid == 0 || ::prlimit(pid_t(pid), RLIMIT_NOFILE, &lowered, nullptr) != 0)
            return 0;
    }
    return pid;
}

int TestUndoTrash::checkEachWhole(const QList<QByteArray>& files, const EntryList& trashed)
{
    int back = 0;
    for (int i = 0; i < files.size(); ++i) {
        const QByteArray inTrash = bytes(trashed.at(i).localPath());
        const QByteArray record = trashFolder() + "/info/" + nameOf(inTrash) + ".trashinfo";
        const bool inPlace = exists(files.at(i));
        const bool stillTrashed = exists(inTrash);
        const bool recorded = exists(record);
        if (inPlace && !stillTrashed && !recorded) {
            if (Marlin::Test::readRaw(files.at(i)) != "content of " + nameOf(files.at(i))) {
                qWarning("%s came back with other bytes", files.at(i).constData());
                return -1;
            }
            ++back;
        } else if (inPlace || !stillTrashed || !recorded) {
            qWarning("%s: %s, %s, %s", files.at(i).constData(), inPlace ? "in place" : "not in place",
                     stillTrashed ? "in the trash" : "not in the trash", recorded ? "recorded" : "no record");
            return -1;
        }
    }
    return back;
}

void TestUndoTrash::undone_data()
{
    QTest::addColumn<int>("count");
    // 0: as the bus started the service.
    QTest::addColumn<int>("limit");
    // The undo of the trash, or a restore request of one file each, all
    // sent at once.
    QTest::addColumn<bool>("requestEach");
    QTest::newRow("10,000 files, the undo, the limits as they are") << 10000 << 0 << false;
    QTest::newRow("10,000 files, the undo, 4096 descriptors") << 10000 << 4096 << false;
    QTest::newRow("1,000 files, the undo, 1024 descriptors") << 1000 << 1024 << false;
    QTest::newRow("2,000 files, a request each, 1024 descriptors") << 2000 << 1024 << true;
}

void TestUndoTrash::undone()
{
    QFETCH(int, count);
    QFETCH(int, limit);
    QFETCH(bool, requestEach);
    if (limit > 0 && ::geteuid() != 0)
        QSKIP("needs root, to lower the service's limit");
    m_pid = startService(rlim_t(limit));
    QVERIFY(m_pid != 0);
    const QList<QByteArray> files = makeFiles(count);
    QCOMPARE(files.size(), count);
    const EntryList trashed = trash(files);
    QCOMPARE(trashed.size(), count);
    QVERIFY(std::none_of(files.cbegin(), files.cend(), exists));

    m_sampler.start();
    if (requestEach) {
        QStringList stamps;
        for (const Entry& entry : trashed)
            stamps.append(FOps::ptr()->restore(EntryList(entry)).stamp());
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(stamps.cbegin(), stamps.cend(),
                                             [this](const QString& stamp) { return m_results.contains(stamp); }),
                                 240000);
    } else {
        QVERIFY(m_manager->undoAction()->isVisible());
        m_manager->undoAction()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->redoAction()->isVisible(), 240000);
    }
    m_sampler.stop();
    sample();
    QCOMPARE(ownerPid(fopsName), m_pid);

    QCOMPARE(checkEachWhole(files, trashed), count);
    QCOMPARE(QDir(QFile::decodeName(trashFolder() + "/files")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), true);
    QCOMPARE(QDir(QFile::decodeName(trashFolder() + "/info")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), true);
    // A few jobs' worth, whatever the count: each holds a thread or two
    // and a few descriptors.
    qInfo("the service held at most %ld threads and %ld descriptors", m_most.threads, m_most.descriptors);
    QVERIFY2(m_most.threads <= 48, qPrintable(QString::number(m_most.threads)));
    QVERIFY2(m_most.descriptors <= 256, qPrintable(QString::number(m_most.descriptors)));
}

// Killed once some files are back: a file whose record was still to go
// when the service ended has it dropped by the next start, which finds
// the file no longer in the trash.
void TestUndoTrash::killedDuringUndo()
{
    if (::geteuid() != 0)
        QSKIP("kills the service as root");
    const int count = 3000;
    m_pid = startService(0);
    QVERIFY(m_pid != 0);
    const QList<QByteArray> files = makeFiles(count);
    QCOMPARE(files.size(), count);
    const EntryList trashed = trash(files);
    QCOMPARE(trashed.size(), count);

    m_manager->undoAction()->trigger();
    // Between files: the count of those back is read without a wait.
    QTRY_VERIFY_WITH_TIMEOUT(std::count_if(files.cbegin(), files.cend(), exists) >= count / 10, 120000);
    QVERIFY(::kill(pid_t(m_pid), SIGKILL) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(processEnded(m_pid), 30000);
    QVERIFY(waitForBusName(fopsName, false));

    m_pid = startService(0);
    QVERIFY(m_pid != 0);
    const QString notes = notesFolder(QStringLiteral("restore"));
    QTRY_VERIFY_WITH_TIMEOUT(QDir(notes).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), 60000);
    const int back = checkEachWhole(files, trashed);
    qInfo("%d of %d files were back", back, count);
    QVERIFY(back >= count / 10);
    QVERIFY(back < count);
}

void TestUndoTrash::killedRestoringFolder_data()
{
    QTest::addColumn<bool>("named");
    QTest::newRow("half of it on the disk") << false;
    QTest::newRow("named in its place") << true;
}

// A folder of 3,000 files on a tmpfs, trashed into the home trash (across
// file systems) and taken back by the undo, the service killed on the
// way: once it has started again, the folder is whole in one place, in
// the trash with its record or back without it, and a second restore
// brings back what is in the trash without a question.
void TestUndoTrash::killedRestoringFolder()
{
    if (::geteuid() != 0)
        QSKIP("kills the service as root");
    QFETCH(bool, named);
    const int count = 3000;
    const QByteArray disk = bytes(m_dir->path()) + "/disk";
    QVERIFY(mountTmpfs(QFile::decodeName(disk), 64 << 20));
    const auto unmount = qScopeGuard([&disk] { ::umount2(disk.constData(), MNT_DETACH); });
    const QByteArray folder = disk + '/' + oddNames.at(0);
    QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    QList<QByteArray> names;
    for (int i = 0; i < count; ++i) {
        names.append(i < oddNames.size() ? oddNames.at(i) : "f" + QByteArray::number(i));
        QVERIFY(Marlin::Test::writeRaw(folder + '/' + names.last(), "content of " + names.last()));
    }
    m_pid = startService(0);
    QVERIFY(m_pid != 0);
    const EntryList trashed = trash({folder});
    QCOMPARE(trashed.size(), 1);
    const QByteArray inTrash = bytes(trashed.first().localPath());
    const QByteArray record = trashFolder() + "/info/" + nameOf(inTrash) + ".trashinfo";
    QVERIFY(!exists(folder) && exists(inTrash) && exists(record));

    m_manager->undoAction()->trigger();
    // Killed at once when half its files are on the disk, whatever their
    // folder, or when the folder has its name there.
    QElapsedTimer waited;
    waited.start();
    bool reached = false;
    while (!reached && !waited.hasExpired(120000)) {
        QCoreApplication::processEvents();
        reached = named ? exists(folder) : filesBelow(disk) >= count / 2;
    }
    QVERIFY(reached);
    QVERIFY(::kill(pid_t(m_pid), SIGKILL) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(processEnded(m_pid), 30000);
    QVERIFY(waitForBusName(fopsName, false));
    qInfo("killed with %d files on the disk and %d in the trash", filesBelow(disk),
          exists(inTrash) ? filesBelow(inTrash) : 0);

    m_pid = startService(0);
    QVERIFY(m_pid != 0);
    for (const QString& kind : {QStringLiteral("restore"), QStringLiteral("moveback")})
        QTRY_VERIFY_WITH_TIMEOUT(
            QDir(notesFolder(kind)).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), 60000);
    const QStringList onDisk =
        QDir(QFile::decodeName(disk)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (exists(folder)) {
        qInfo("back in its place");
        QCOMPARE(onDisk, QStringList{QFile::decodeName(oddNames.at(0))});
        QVERIFY(holdsAll(folder, names));
        QVERIFY(!exists(inTrash));
        QVERIFY(!exists(record));
        return;
    }
    qInfo("in the trash");
    QCOMPARE(onDisk, QStringList());
    QVERIFY(exists(record));
    QVERIFY(holdsAll(inTrash, names));
    // Nothing of it is in the way: it comes back without a question.
    const QString stamp = FOps::ptr()->restore(EntryList(trashed.first())).stamp();
    QTRY_VERIFY_WITH_TIMEOUT(m_results.contains(stamp), 120000);
    QCOMPARE(m_results.value(stamp), 0);
    QVERIFY(holdsAll(folder, names));
    QVERIFY(!exists(inTrash));
    QVERIFY(!exists(record));
}

QTEST_MAIN(TestUndoTrash)
#include "tst_undotrash.moc"

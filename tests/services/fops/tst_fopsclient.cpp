// The file-operation program as the file manager meets it: activated from
// the build tree on the test's private bus and called through the FOps
// client. Results and names as bytes across both processes, entries as the
// places list them, and a program killed in the middle of a move across
// devices: the source stays whole, the partial file hidden, and the next
// request starts it again. A folder with an ACL copied or moved into a
// folder shared with "nobody" is closed to "nobody" from the moment it is
// made, also after a kill, and ends with the rights cp -a gives.

#include "faultfsmount.h"
#include "fopsservicetest.h"
#include "heldread.h"
#include "namebytes.h"
#include "entrybytes.h"
#include "patterned.h"
#include "rawfile.h"
#include "runprogram.h"
#include "scratchmounts.h"
#include "treebytes.h"
#include "unprivileged.h"

#include "clients/favoriteplacesmanagerproxy.h"
#include "favoriteplace.h"
#include "runtime/fops.h"
#include "runtime/trash.h"
#include "vfs.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>


using namespace Marlin;
using namespace MarlinTest;

namespace {

struct Result
{
    bool finished = false;
    int res = -100;
    QList<QByteArray> entries;
    FOps::OperationType type = FOps::UnknownOperation;
};

// Written with the folders it is in.
bool put(const QString& path, const QByteArray& contents)
{
    return QDir().mkpath(QFileInfo(path).path()) && Marlin::Test::writeRaw(bytes(path), contents);
}

uint servicePid()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus->servicePid(fopsServiceName()).value();
}

bool setAcl(const QByteArray& path, const char* acl)
{
    return run(QStringLiteral("setfacl"), {QStringLiteral("--set"), QLatin1String(acl), QFile::decodeName(path)});
}

// The mode and the ACLs, access and default entries as getfacl shows them,
// of each node at path and below, by its path below it, in one text;
// partial files under the names they are to get.
QByteArray rightsAt(const QByteArray& path, const QByteArray& below = QByteArray(), bool partials = false)
{
    struct stat st;
    QByteArray acl;
    if (::lstat(path.constData(), &st) != 0
        || !run(QStringLiteral("getfacl"),
                {QStringLiteral("--omit-header"), QStringLiteral("--numeric"), QStringLiteral("--absolute-names"),
                 QFile::decodeName(path)},
                &acl))
        return "(none) " + below + '\n';
    QByteArray rights = below + ' ' + QByteArray::number(st.st_mode & 07777, 8) + '\n' + acl;
    if (S_ISDIR(st.st_mode)) {
        for (const QByteArray& name : namesIn(path)) {
            QByteArray shown = name;
            if (partials && shown.startsWith('.') && shown.endsWith(".wren-part"))
                shown = shown.mid(1, shown.size() - 11);
            rights += rightsAt(path + '/' + name, below.isEmpty() ? shown : below + '/' + shown, partials);
        }
    }
    return rights;
}

// What of the tree at path "nobody" may list or read: none where all is
// closed to them.
QList<QByteArray> openToNobody(const QByteArray& path)
{
    QList<QByteArray> open;
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return open;
    if (S_ISDIR(st.st_mode)) {
        if (runAsNobody({"ls", "-A", "--", path}))
            open << path;
        for (const QByteArray& name : namesIn(path))
            open << openToNobody(path + '/' + name);
    } else if (runAsNobody({"dd", "if=" + path, "of=/dev/null", "count=1", "status=none"})) {
        open << path;
    }
    return open;
}

} // namespace

class TestFOpsClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void results();
    void namesAsBytes_data();
    void namesAsBytes();
    void placeEntries_data();
    void placeEntries();
    void killedInTheMiddleOfAMove();
    void aclClosedWhileCopied_data();
    void aclClosedWhileCopied();

private:
    Result wait(const FOpId& id);
    // The place of a favourite folder of the test's own.
    Entry favourite();

    QTemporaryDir m_dir;
    QMap<QString, Result> m_results;
};

void TestFOpsClient::initTestCase()
{
    QVERIFY(m_dir.isValid());
    connect(FOps::ptr(), &FOps::operationFinished, this,
            [this](const FOpId& id, int res, const EntryList& entries, FOps::OperationType type) {
                Result& result = m_results[id.stamp()];
                result.finished = true;
                result.res = res;
                result.type = type;
                for (const Entry& entry : entries)
                    result.entries << bytes(entry.localPath());
            });
}

Result TestFOpsClient::wait(const FOpId& id)
{
    // One that never ends is not finished.
    (void)QTest::qWaitFor([&] { return m_results.value(id.stamp()).finished; }, 60000);
    return m_results.take(id.stamp());
}

void TestFOpsClient::results()
{
    const QByteArray root = bytes(m_dir.path());
    const QByteArray missing = root + "/missing";
    const QByteArray a = root + "/a";
    QVERIFY(Marlin::Test::writeRaw(a, "a"));
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("to"))));

    // Refused before any question, in the program.
    for (const FOpId& id : {FOps::ptr()->copy(entryOf(missing), entryOf(root + "/to")),
                            FOps::ptr()->move(entryOf(missing), Entry()), FOps::ptr()->trash(entryOf(missing), false),
                            FOps::ptr()->remove(entryOf(missing), false), FOps::ptr()->restore(entryOf(missing)),
                            FOps::ptr()->uploadToDavs(entryOf(a), entryOf(root + "/to"))}) {
        const Result refused = wait(id);
        QVERIFY2(refused.finished, qPrintable(id.stamp()));
        QCOMPARE(refused.res, -1);
        QVERIFY(refused.entries.isEmpty());
    }

    const Result made = wait(FOps::ptr()->makeDir(entryOf(root + "/new")));
    QCOMPARE(made.res, 0);
    QCOMPARE(made.type, FOps::MakeDirOperation);
    QCOMPARE(made.entries, QList<QByteArray>{root + "/new"});

    const Result copied = wait(FOps::ptr()->copy(entryOf(a), entryOf(root + "/to")));
    QCOMPARE(copied.res, 0);
    QCOMPARE(copied.type, FOps::CopyOperation);
    QCOMPARE(copied.entries, QList<QByteArray>{root + "/to/a"});

    const Result removed = wait(FOps::ptr()->remove(entryOf(root + "/to/a"), true));
    QCOMPARE(removed.res, 0);
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("to/a"))));
    QVERIFY(QFileInfo::exists(m_dir.filePath(QStringLiteral("a"))));
}

void TestFOpsClient::namesAsBytes_data()
{
    addNameByteRows();
}

void TestFOpsClient::namesAsBytes()
{
    QFETCH(QByteArray, name);
    QTemporaryDir work;
    const QByteArray root = bytes(work.path());
    const QByteArray folder = root + "/d" + name.left(200);
    const QByteArray file = root + '/' + name;
    const QByteArray renamed = root + "/r" + name.left(200);

    Result result = wait(FOps::ptr()->makeDir(entryOf(folder)));
    QCOMPARE(result.res, 0);
    QCOMPARE(result.entries, QList<QByteArray>{folder});
    result = wait(FOps::ptr()->makeFile(entryOf(file)));
    QCOMPARE(result.res, 0);
    QCOMPARE(result.entries, QList<QByteArray>{file});
    QVERIFY(Marlin::Test::writeRaw(file, "bytes"));

    result = wait(FOps::ptr()->copy(entryOf(file), entryOf(folder)));
    QCOMPARE(result.res, 0);
    QCOMPARE(result.entries, QList<QByteArray>{folder + '/' + name});
    QCOMPARE(Marlin::Test::readRaw(folder + '/' + name), QByteArray("bytes"));

    result = wait(FOps::ptr()->rename(entryOf(file), entryOf(renamed)));
    QCOMPARE(result.res, 0);
    QCOMPARE(result.entries, (QList<QByteArray>{file, renamed}));

    result = wait(FOps::ptr()->move(entryOf(renamed), entryOf(folder)));
    QCOMPARE(result.res, 0);
    const QByteArray moved = folder + "/r" + name.left(200);
    QCOMPARE(result.entries, (QList<QByteArray>{renamed, moved}));

    result = wait(FOps::ptr()->trash(entryOf(moved), true));
    QCOMPARE(result.res, 0);
    QVERIFY(!QFileInfo::exists(QFile::decodeName(moved)));
    result = wait(FOps::ptr()->restore(entryOf(moved)));
    QCOMPARE(result.res, 0);
    QCOMPARE(Marlin::Test::readRaw(moved), QByteArray("bytes"));
}

Entry TestFOpsClient::favourite()
{
    VFS* vfs = VFS::ptr();
    const FavoritePlace place(FavoritePlace::firstUserFavoritePlaceId() + 7, QStringLiteral("Projects"),
                              m_dir.filePath(QStringLiteral("projects")));
    const QString path = vfs->favoritePlacePath(place);
    if (!vfs->entry(path).isFavoritePlace()) {
        if (!QDir().mkpath(place.m_path) || !vfs->favoritePlacesManager())
            return Entry();
        vfs->favoritePlacesManager()->addFavoritePlace(place);
        (void)QTest::qWaitFor([&] { return vfs->entry(path).isFavoritePlace(); }, 20000);
    }
    return vfs->entry(path);
}

void TestFOpsClient::placeEntries_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("request");
    for (const char* request : {"restore", "remove", "copy out", "move out"})
        QTest::newRow(qPrintable(QStringLiteral("trash, %1").arg(request))) << "trash" << request;
    for (const char* place : {"home", "desktop", "favourite"}) {
        for (const char* request : {"remove", "copy out", "move out", "copy in", "move in"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(place, request))) << place << request;
    }
}

// The entries a place's view holds are named below the place ("Trash/NAME",
// "Home/NAME", "Favorites/Projects/NAME"), their files by their absolute
// local paths: every request takes them as it takes plain paths, and so
// the folder to copy or move to, which the home place lists too, and the
// place itself as the folder to copy or move into.
void TestFOpsClient::placeEntries()
{
    QFETCH(QString, place);
    QFETCH(QString, request);
    static int rows = 0;
    const QString tag = QString::number(++rows);
    // Names of the row's own: the places are shared.
    const QString file = QStringLiteral("-item %\n") + tag;
    const QString folder = QStringLiteral("tree ") + tag;
    VFS* vfs = VFS::ptr();
    Entry placeEntry;
    QString origin;
    if (place == QLatin1String("trash")) {
        // Trashed from a plain folder first.
        origin = m_dir.filePath(QStringLiteral("origin") + tag);
        QVERIFY(put(origin + QLatin1Char('/') + file, "file"));
        QVERIFY(put(origin + QLatin1Char('/') + folder + QStringLiteral("/inner"), "inner"));
        const Result trashed = wait(FOps::ptr()->trash(EntryList() << vfs->entry(origin + QLatin1Char('/') + file)
                                                                   << vfs->entry(origin + QLatin1Char('/') + folder),
                                                       true));
        QCOMPARE(trashed.res, 0);
        placeEntry = vfs->trashEntry();
    } else {
        placeEntry = place == QLatin1String("home")      ? vfs->homeEntry()
            : place == QLatin1String("desktop") ? vfs->desktopEntry()
                                                : favourite();
        QVERIFY(placeEntry.isPlace());
        const QString local = placeEntry.localPath();
        QVERIFY(put(local + QLatin1Char('/') + file, "file"));
        QVERIFY(put(local + QLatin1Char('/') + folder + QStringLiteral("/inner"), "inner"));
    }
    const bool into = request.endsWith(QLatin1String(" in"));
    if (into) {
        // Plain items of a folder of their own, into the place itself.
        const QString local = placeEntry.localPath() + QLatin1Char('/');
        const QString from = m_dir.filePath(QStringLiteral("in") + tag) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(from));
        QVERIFY(QDir().rename(local + file, from + file) && QDir().rename(local + folder, from + folder));
    }
    const auto listed = [vfs](const Entry& parent, const QStringList& names) {
        EntryList found;
        for (const Entry& child : vfs->childs(parent, {})) {
            if (names.contains(child.fileName()))
                found << child;
        }
        return found;
    };
    const EntryList entries =
        listed(into ? vfs->entry(m_dir.filePath(QStringLiteral("in") + tag)) : placeEntry, {file, folder});
    QCOMPARE(entries.size(), 2);
    QStringList locals;
    for (const Entry& entry : entries) {
        QVERIFY2(into || !entry.path().startsWith(QLatin1Char('/')), qPrintable(entry.path()));
        QVERIFY(entry.localPath().startsWith(QLatin1Char('/')));
        locals << entry.localPath();
    }
    const QString outLocal = QDir::homePath() + QStringLiteral("/out") + tag;
    QVERIFY(QDir().mkpath(outLocal));
    const EntryList out = listed(vfs->homeEntry(), {QStringLiteral("out") + tag});
    QCOMPARE(out.size(), 1);

    const bool gone = !request.startsWith(QLatin1String("copy"));
    const Entry destination = into ? placeEntry : out.first();
    Result result;
    if (request == QLatin1String("restore"))
        result = wait(FOps::ptr()->restore(entries));
    else if (request == QLatin1String("remove"))
        result = wait(FOps::ptr()->remove(entries, true));
    else if (request.startsWith(QLatin1String("copy")))
        result = wait(FOps::ptr()->copy(entries, destination));
    else
        result = wait(FOps::ptr()->move(entries, destination));
    QVERIFY(result.finished);
    QCOMPARE(result.res, 0);
    for (const QString& local : qAsConst(locals)) {
        QCOMPARE(QFileInfo::exists(local), !gone);
        // What leaves the trash leaves its record behind.
        if (gone && place == QLatin1String("trash") && request != QLatin1String("move out"))
            QVERIFY(Trash::ptr()->registeredFilePath(local).isEmpty());
    }
    const QString arrived = request == QLatin1String("restore") ? origin
        : request == QLatin1String("remove")                    ? QString()
        : into                                                  ? placeEntry.localPath()
                                                                : outLocal;
    if (!arrived.isEmpty()) {
        QCOMPARE(Marlin::Test::readRaw(bytes(arrived + QLatin1Char('/') + file)), QByteArray("file"));
        QCOMPARE(Marlin::Test::readRaw(bytes(arrived + QLatin1Char('/') + folder + QStringLiteral("/inner"))),
                 QByteArray("inner"));
    }
}

void TestFOpsClient::killedInTheMiddleOfAMove()
{
    const QString backing = m_dir.filePath(QStringLiteral("backing"));
    QVERIFY(mountTmpfs(backing, 64 << 20));
    const QString mountPoint = m_dir.filePath(QStringLiteral("fuse"));
    FaultFsMount fuse(backing, mountPoint);
    QVERIFY(fuse.isMounted());
    const QString source = mountPoint + QStringLiteral("/big");
    QByteArray contents(8 << 20, 'x');
    for (int i = 0; i < contents.size(); i += 4096)
        contents[i] = char(i / 4096);
    QVERIFY(Marlin::Test::writeRaw(bytes(source), contents));
    QVERIFY(FaultFsMount::setFault(source, "read-hold", "1048576"));
    const QString dest = m_dir.filePath(QStringLiteral("dest"));
    QVERIFY(mountTmpfs(dest, 64 << 20));

    const FOpId id = FOps::ptr()->move(entryOf(bytes(source)), entryOf(bytes(dest)));
    QTRY_COMPARE_WITH_TIMEOUT(FaultFsMount::readFault(source, "held"), QByteArray("1"), 60000);
    const uint pid = servicePid();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    // The kernel lets a read that the file system holds finish first.
    QVERIFY(FaultFsMount::setFault(source, "release", "1"));
    QVERIFY(waitForFopsService(false));

    QCOMPARE(Marlin::Test::readRaw(bytes(backing + QStringLiteral("/big"))), contents);
    // What was written is not shown as a file of the folder.
    QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(!m_results.value(id.stamp()).finished);

    // The next request starts the program again.
    const Result made = wait(FOps::ptr()->makeDir(entryOf(bytes(dest + QStringLiteral("/after")))));
    QCOMPARE(made.res, 0);
    QVERIFY(servicePid() != pid);
    QVERIFY(QFileInfo(dest + QStringLiteral("/after")).isDir());
}

void TestFOpsClient::aclClosedWhileCopied_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("killed");
    // The shared folder's mode, and whether the source folder is setgid.
    QTest::addColumn<int>("sharedMode");
    QTest::addColumn<bool>("setgid");
    QTest::newRow("copy") << false << false << 0755 << false;
    QTest::newRow("copy into a setgid folder") << false << false << 02775 << false;
    QTest::newRow("move, a setgid source") << true << false << 0755 << true;
    QTest::newRow("move into a setgid folder") << true << false << 02775 << false;
    QTest::newRow("copy, killed") << false << true << 0755 << false;
    QTest::newRow("move, killed") << true << true << 02775 << true;
}

// A folder S whose ACL shuts "nobody" out (S and f with ACLs; p, sub and
// sub/q without) is copied, or moved from a tmpfs, into a folder on ext4
// that the user shares with "nobody", whose default ACL gives "nobody"
// everything. While the read of sub/q is held half-way, and after the
// program is killed there, "nobody" can list nothing of the copy and read
// nothing in it. At the end it has what cp -a gives: S and f their
// sources' ACLs, p, sub and sub/q none, as inside S, and a folder's setgid
// bit, its source's or the one it got in a setgid folder. Killed, what it
// made has that too, a partial file under its hidden name.
void TestFOpsClient::aclClosedWhileCopied()
{
    QFETCH(bool, move);
    QFETCH(bool, killed);
    QFETCH(int, sharedMode);
    QFETCH(bool, setgid);
    if (!mustDropPrivileges())
        QSKIP("needs root, for a loop disk, fanotify and another user");
    static int rows = 0;
    const QByteArray tag = QByteArray::number(++rows);
    const QByteArray top = bytes(m_dir.path());
    if (rows == 1) {
        // Passable for "nobody".
        QCOMPARE(::chmod(top.constData(), 0755), 0);
        QVERIFY(mountTmpfs(QFile::decodeName(top + "/memory"), 64 << 20));
        QVERIFY(mountImage(QFile::decodeName(top + "/disk.img"), QFile::decodeName(top + "/disk"),
                           QStringLiteral("ext4"), 64 << 20));
    }
    const QByteArray name = "-S \n%41\xff";
    const QByteArray s = top + "/memory/from" + tag + '/' + name;
    QVERIFY(QDir().mkpath(QFile::decodeName(s + "/sub")));
    QVERIFY(setAcl(s, "u::rwx,g::r-x,g:1:r-x,m::r-x,o::---"));
    if (setgid)
        QCOMPARE(::chmod(s.constData(), 02750), 0);
    QVERIFY(Marlin::Test::writeRaw(s + "/f", patterned(5000, 'f')));
    QVERIFY(setAcl(s + "/f", "u::rw-,g::r--,g:1:r--,m::r--,o::---"));
    QVERIFY(Marlin::Test::writeRaw(s + "/p", patterned(5000, 'p')));
    QVERIFY(Marlin::Test::writeRaw(s + "/sub/q", patterned(300000, 'q')));
    for (const char* plain : {"/p", "/sub/q"})
        QCOMPARE(::chmod(QByteArray(s + plain).constData(), 0640), 0);
    QCOMPARE(::chmod(QByteArray(s + "/sub").constData(), 0750), 0);

    // The folder shared with "nobody", and one like it for cp -a.
    const QByteArray shared = top + "/disk/shared" + tag;
    const QByteArray reference = top + "/disk/reference" + tag;
    for (const QByteArray& folder : {shared, reference}) {
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        QCOMPARE(::chmod(folder.constData(), mode_t(sharedMode)), 0);
        QVERIFY(run(QStringLiteral("setfacl"), {QStringLiteral("--modify"), QStringLiteral("u:65534:rwx,d:u:65534:rwx"),
                                                QFile::decodeName(folder)}));
    }
    QVERIFY(run(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral("--"), QFile::decodeName(s),
                                       QFile::decodeName(reference)}));
    const QByteArray expected = rightsAt(reference + '/' + name);
    // Five nodes, each ACL followed by a blank line.
    QVERIFY2(expected.count("\n\n") == 5, expected.constData());
    // The reader may list what is shared with them.
    QVERIFY(runAsNobody({"ls", "-A", "--", shared}));

    // Held once its first block has been written.
    const QByteArray copy = shared + '/' + name;
    const QByteArray partial = copy + "/sub/.q.wren-part";
    HeldRead held(s + "/sub/q", [partial] {
        struct stat st;
        return ::stat(partial.constData(), &st) == 0 && st.st_size > 0;
    });
    QVERIFY(held.isValid());
    const FOpId id =
        move ? FOps::ptr()->move(entryOf(s), entryOf(shared)) : FOps::ptr()->copy(entryOf(s), entryOf(shared));
    QTRY_VERIFY_WITH_TIMEOUT(held.isHeld(), 60000);
    QCOMPARE(openToNobody(copy), QList<QByteArray>());

    if (killed) {
        const uint pid = servicePid();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QVERIFY(waitForFopsService(false));
        held.release();
        QCOMPARE(openToNobody(copy), QList<QByteArray>());
        // What it made has its rights, the files under their hidden names.
        QCOMPARE(rightsAt(copy, QByteArray(), true), expected);
        QVERIFY(!m_results.value(id.stamp()).finished);
        return;
    }
    held.release();
    const Result result = wait(id);
    QVERIFY(result.finished);
    QCOMPARE(result.res, 0);
    QCOMPARE(exists(s), !move);
    QCOMPARE(Marlin::Test::readRaw(copy + "/sub/q"), patterned(300000, 'q'));
    QCOMPARE(rightsAt(copy), expected);
    QCOMPARE(openToNobody(copy), QList<QByteArray>());
}

QTEST_MAIN(TestFOpsClient)
#include "tst_fopsclient.moc"

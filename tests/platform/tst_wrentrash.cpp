/*
 * Drives the WrenTrash functions on real files and checks both their answers and what they leave
 * on disk. The usual path is registerFile(), which writes a record and returns a target, then a
 * rename done by the test itself, then queries, the rename back and unregisterFile(). Most tests
 * use the home trash below XDG_DATA_HOME, which init() deletes before each row. Tests that need a
 * second mount call inOwnMountNamespace() first and return when it is false, because their real
 * run takes place in a child process.
 */
#include "rawfile.h"
#include "wrentrash.h"
#include "wrentrash_p.h"

#include "unprivileged.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <limits>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <csignal>
#include <vector>
#include <unistd.h>

namespace {

// Paths as bytes: file names need not be valid UTF-8.
QByteArray bytes(const QString& path)
{
    return QFile::encodeName(path);
}

using Marlin::Test::readRaw;
using Marlin::Test::writeRaw;

// lstat() does not follow links, so a dangling link counts as existing.
bool lexists(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// The library only registers objects; moving them is the caller's part, done here. rename() works
// within one file system only and silently replaces a file already at the target.
bool moveTo(const QByteArray& from, const QByteArray& to)
{
    return ::rename(from.constData(), to.constData()) == 0;
}

// Sorted, as readdir() gives no fixed order. Hidden entries are included. A folder that cannot be
// opened gives an empty list, just like an empty one.
QList<QByteArray> folderNames(const QByteArray& folder)
{
    QList<QByteArray> names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray top()
{
    return bytes(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash"));
}

// The record in the home trash that belongs to a trashed path: ".../Trash/files/report.txt" gives
// ".../Trash/info/report.txt.trashinfo". Not for the trash of another mount, since it builds on
// top().
QByteArray infoOf(const QByteArray& trashed)
{
    return top() + "/info/" + trashed.mid(trashed.lastIndexOf('/') + 1) + ".trashinfo";
}

QByteArray parentOf(const QByteArray& path)
{
    return path.left(path.lastIndexOf('/'));
}

QByteArray testRoot()
{
    return qgetenv("MARLIN_TEST_ROOT");
}

// With the default mode an existing path counts as success, because later rows reuse the folders
// of earlier ones. With another mode the folder must be new, since mkdir() leaves the mode of an
// existing one alone. What already exists is not checked to be a folder.
bool makeFolder(const QByteArray& path, mode_t mode = 0755)
{
    return ::mkdir(path.constData(), mode) == 0 || (errno == EEXIST && mode == 0755);
}

bool makeLink(const QByteArray& target, const QByteArray& link)
{
    return ::symlink(target.constData(), link.constData()) == 0;
}

// The mask keeps the set-id and sticky bits along with the permissions. The failure value has bits
// outside the mask, so it can't equal a real mode.
mode_t modeOf(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// Tells the child process that it already runs inside the new namespace. Its presence counts, not
// its value.
const char namespaceVariable[] = "MARLIN_TEST_MOUNT_NAMESPACE";
// Set there when only a user namespace gave the right to mount.
const char mappedRootVariable[] = "MARLIN_TEST_MAPPED_ROOT";

// Mounting needs a mount namespace of our own, so that nothing is left
// behind and the machine's mounts are not touched. Outside one, the current
// test function runs again, all its rows at once, in a new one, where it
// may mount, and false is returned; an answer that takes long counts as a
// hang.
bool inOwnMountNamespace()
{
    if (qEnvironmentVariableIsSet(namespaceVariable))
        return true;
    // The first row of a function starts the child, which runs all the rows; the later rows find
    // the function here and return false at once. So the outcome of the whole child run is
    // reported with the first row.
    static QSet<QString> done;
    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (done.contains(function))
        return false;
    done.insert(function);
    QStringList args;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without root, unshare has to make a user namespace too, in which the caller appears as root
    // and may mount. Other users do not exist there, so files can't be given to them; tests that
    // need that look for the second variable.
    if (::geteuid() != 0) {
        args << QStringLiteral("--map-root-user");
        env.insert(QString::fromLatin1(mappedRootVariable), QStringLiteral("1"));
    }
    // Private propagation keeps the child's mounts from spreading to the outside. The "--" ends
    // unshare's own options; what follows is this test program with the function name as its
    // argument, which makes QTest run that function alone, with all its rows.
    args << QStringLiteral("--mount") << QStringLiteral("--propagation") << QStringLiteral("private")
         << QStringLiteral("--") << QCoreApplication::applicationFilePath() << function;
    env.insert(QString::fromLatin1(namespaceVariable), QStringLiteral("1"));
    // Some containers allow no namespaces at all: nothing can be shown there.
    static const bool possible = QProcess::execute(QStringLiteral("unshare"),
                                                   QStringList(args.mid(0, args.indexOf(QStringLiteral("--")) + 1))
                                                       << QStringLiteral("true")) == 0;
    // The probe runs "true" with the very options used for the real run, those up to and including
    // "--", and does so once per process. A refusal skips the test instead of failing it.
    if (!possible) {
        // The QSKIP macro holds a plain return, which does not compile in a function returning
        // bool; hence the direct call and the separate return. The same goes for qFail() below.
        QTest::qSkip("no mount namespace can be made here", __FILE__, __LINE__);
        return false;
    }
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"), args);
    const bool finished = child.waitForFinished(120000);
    if (!finished)
        child.kill();
    // Collects the child after a kill as well, so that its remaining output can be read. After a
    // normal end it returns at once.
    child.waitForFinished();
    const QByteArray output = child.readAll();
    // The child's own test log is passed on to stderr, so the details of a failed row can be read
    // there; this process itself only reports that the run failed.
    std::fwrite(output.constData(), 1, size_t(output.size()), stderr);
    // The timeout is looked at first: a killed child also has an abnormal exit status and would
    // otherwise be reported as a plain failure.
    if (!finished)
        QTest::qFail("no answer within 120 s in the mount namespace", __FILE__, __LINE__);
    else if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        QTest::qFail("the run in the mount namespace failed", __FILE__, __LINE__);
    // False even when the child passed: this process still may not mount, so the caller has to
    // return without checking anything.
    return false;
}

// A fresh tmpfs, the top folder of a second mount; empty on failure.
QByteArray mountTmpfs(const QByteArray& name)
{
    // Call this inside the own mount namespace only. The counter gives each call a new mount
    // point, "disk1", then "disk2", so a row does not mount over the one before. Nothing is
    // unmounted, as the mounts go away with the namespace.
    const QByteArray media = testRoot() + "/media";
    static int count = 0;
    const QByteArray path = media + '/' + name + QByteArray::number(++count);
    if (!makeFolder(media) || !makeFolder(path))
        return QByteArray();
    if (::mount("tmpfs", path.constData(), "tmpfs", 0, "mode=0755") != 0)
        return QByteArray();
    return path;
}

// A disk image with an ext2 file system, mounted through a loop device; the
// tools refuse to trash on tmpfs. Empty when no loop device can be had.
QByteArray mountImage(const QByteArray& name)
{
    const QByteArray media = testRoot() + "/media";
    static int count = 0;
    const QByteArray path = media + '/' + name + QByteArray::number(++count);
    const QByteArray image = path + ".img";
    if (!makeFolder(media) || !makeFolder(path) || !writeRaw(image, QByteArray()))
        return QByteArray();
    // truncate() needs an existing file, which is why an empty one is written first, and stretches
    // it to 4 << 20 bytes, that is 4 MiB. The -F is needed because mkfs.ext2 otherwise balks at a
    // target that is no block device.
    if (::truncate(image.constData(), 4 << 20) != 0
        || QProcess::execute(QStringLiteral("mkfs.ext2"),
                             { QStringLiteral("-q"), QStringLiteral("-F"), QFile::decodeName(image) }) != 0
        || QProcess::execute(QStringLiteral("mount"),
                             { QStringLiteral("-o"), QStringLiteral("loop"), QFile::decodeName(image),
                               QFile::decodeName(path) }) != 0)
        return QByteArray();
    return path;
}

// Runs a program with arguments that are bytes, as file names are, in the
// given folder; its exit code, or -1 when it failed or took over 20 s.
int runTool(const QByteArray& folder, const QList<QByteArray>& argv)
{
    // fork() and execvp() hand the bytes on unchanged, while QProcess takes its arguments as
    // QString, which can't hold each possible file name. The child ends with 127 when the folder
    // can't be entered or the program can't be started.
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        std::vector<char*> args;
        for (const QByteArray& arg : argv)
            args.push_back(const_cast<char*>(arg.constData()));
        // execvp() finds the end of the arguments by this null pointer.
        args.push_back(nullptr);
        if (::chdir(folder.constData()) == 0) {
            ::setenv("GIO_USE_VFS", "local", 1);
            ::execvp(args[0], args.data());
        }
        ::_exit(127);
    }
    QElapsedTimer timer;
    timer.start();
    int status = 0;
    // With WNOHANG waitpid() returns 0 while the child still runs, so the loop asks every 20 ms
    // and can give up after 20 s. The killed child is waited for as well, so no zombie stays
    // behind.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (timer.elapsed() > 20000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        QThread::msleep(20);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

QByteArray uidText()
{
    return QByteArray::number(::getuid());
}

// Another mount's trash folder of the given layout, holding files/doc whose
// record says "papers/doc"; returns the trashed path, empty on failure.
QByteArray buildTopLevelTrash(const QByteArray& topdir, const QString& layout, uid_t uid = ::getuid())
{
    // The layout text is read by its beginning and its end. "shared" at the start gives
    // topdir/.Trash/<uid>, anything else topdir/.Trash-<uid>. Endings such as "files a link" or
    // "of another user" change one thing about it. The texts must therefore match the rows of
    // topLevelTrashLayouts_data() exactly; an ending not known here builds the plain layout.
    const bool shared = layout.startsWith(QLatin1String("shared"));
    const QByteArray uidName = QByteArray::number(uid);
    QByteArray trash = shared ? topdir + "/.Trash/" + uidName : topdir + "/.Trash-" + uidName;
    const QByteArray elsewhere = topdir + "/elsewhere";
    if (!makeFolder(elsewhere))
        return QByteArray();
    if (shared) {
        const QByteArray dotTrash = topdir + "/.Trash";
        // The folder behind the link gets the sticky mode a good .Trash has, so the link is the
        // one thing wrong with this layout and the reason for a refusal is clear.
        if (layout == QLatin1String("shared, .Trash a link")) {
            if (!makeFolder(elsewhere + "/t", 01777) || ::chmod(QByteArray(elsewhere + "/t").constData(), 01777) != 0
                || !makeLink("elsewhere/t", dotTrash))
                return QByteArray();
        } else {
            if (!makeFolder(dotTrash))
                return QByteArray();
            // Set with chmod() because the mode given to mkdir() is reduced by the umask, which
            // would usually take the write permission for others away.
            const mode_t mode = layout == QLatin1String("shared, no sticky bit") ? 0777 : 01777;
            if (::chmod(dotTrash.constData(), mode) != 0)
                return QByteArray();
        }
    }
    const bool trashLinked = layout.endsWith(QLatin1String("trash folder a link"));
    // The folders are made under the real path, while the document and its record are written
    // through the link further down. Both ways lead to the same place, so the contents are the
    // same in each layout.
    const QByteArray real = trashLinked ? elsewhere + "/real" : trash;
    if (!makeFolder(real, 0700))
        return QByteArray();
    if (trashLinked && !makeLink(real, trash))
        return QByteArray();
    for (const char* sub : { "files", "info" }) {
        // Compares the end of the layout with "files a link" or "info a link", so at most one of
        // the two folders becomes a link into "elsewhere".
        const bool linked = layout.endsWith(QLatin1String(sub) + QLatin1String(" a link"));
        const QByteArray path = real + '/' + sub;
        if (linked) {
            if (!makeFolder(elsewhere + '/' + sub, 0700) || !makeLink(elsewhere + '/' + sub, path))
                return QByteArray();
        } else if (!makeFolder(path, 0700)) {
            return QByteArray();
        }
    }
    if (!writeRaw(trash + "/files/doc", "x")
        || !writeRaw(trash + "/info/doc.trashinfo",
                     "[Trash Info]\nPath=papers/doc\nDeletionDate=2020-01-02T03:04:05\n"))
        return QByteArray();
    // Made by this process, the trash belongs to uid, or to another user.
    const uid_t owner = !layout.endsWith(QLatin1String("of another user")) ? uid : uid == 0 ? 65534 : 0;
    // The other user is 65534 when the trash is meant for root, and root otherwise. For example,
    // root building for uid 65534 with "of another user" leaves everything to root. chown() needs
    // real root rights and follows links, so the folder behind a link changes hands. A shared
    // .Trash itself is not in the list and keeps its owner.
    if (owner != ::getuid()) {
        for (const QByteArray& path : QList<QByteArray>{ real, trash + "/files/", trash + "/info/",
                                                         trash + "/files/doc", trash + "/info/doc.trashinfo" }) {
            if (::chown(path.constData(), owner, owner) != 0)
                return QByteArray();
        }
    }
    return trash + "/files/doc";
}

} // namespace

// The same test function may run in several processes: the first one, a child in its own mount
// namespace, and one without privileges. The children are told by name which function to run, so a
// function that needs them must stay a private slot, and topLevelTrashLayouts() holds its own name
// as text.
class TestWrenTrash : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void topFolder();
    void trashAndRestore_data();
    void trashAndRestore();
    void sameNameTwice();
    void manyInOneCall();
    void refusedRegistrations();
    void unregisterByOriginalPath();
    void nestedPaths();
    void sizes();
    void linksCountForNothing();
    void sizesRefreshedAndOrphansDropped();
    void topLevelTrashOfAnotherMount();
    void freshAccount();
    void longNames_data();
    void longNames();
    void namesHoldingNul_data();
    void namesHoldingNul();
    void sizeCacheValues_data();
    void sizeCacheValues();
    void parseSizeCache();
    void trashNamedThroughLinks_data();
    void trashNamedThroughLinks();
    void topLevelTrashLayouts_data();
    void topLevelTrashLayouts();
    void hostileRecords_data();
    void hostileRecords();
    void otherToolsOnSecondMount_data();
    void otherToolsOnSecondMount();

private:
    // Lives as long as the test object, unlike the trash, which init() deletes before each row.
    // Files left here are still there for later rows and tests, so tests use folder names of their
    // own and tolerate or remove what an earlier row made.
    QTemporaryDir work;
};

void TestWrenTrash::init()
{
    // A re-run as another user only checks what was made for it.
    if (MarlinTest::isUnprivilegedRun())
        return;
    // rm copes with names that are not valid UTF-8.
    QCOMPARE(QProcess::execute(QStringLiteral("rm"), { QStringLiteral("-rf"), QFile::decodeName(top()) }), 0);
}

void TestWrenTrash::topFolder()
{
    QCOMPARE(WrenTrash::getTopDirPath(), top());
    // init() has just deleted the whole trash, so these answers must come without any items,
    // records or size cache to read.
    QVERIFY(WrenTrash::isEmpty());
    QCOMPARE(WrenTrash::size(), 0);
    QVERIFY(!WrenTrash::hasSizeCache());
}

void TestWrenTrash::trashAndRestore_data()
{
    // The second column is the name as it must stand in the record: byte by byte, with capital hex
    // digits. The umlaut is two bytes and gives %C3%A4, the percent sign itself becomes %25, and
    // bytes that are not UTF-8 are kept the same way.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("plain") << QByteArray("notes.txt") << QByteArray("notes.txt");
    QTest::newRow("blank, percent, umlaut")
        << QByteArray("a b%\xc3\xa4.txt") << QByteArray("a%20b%25%C3%A4.txt");
    QTest::newRow("not UTF-8") << QByteArray("raw\xff\xfe") << QByteArray("raw%FF%FE");
}

void TestWrenTrash::trashAndRestore()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, encoded);
    const QByteArray folder = bytes(work.path()) + "/dir";
    QVERIFY(::mkdir(folder.constData(), 0755) == 0 || errno == EEXIST);
    const QByteArray original = folder + '/' + name;
    QByteArray contents;
    // Since 7 and 256 share no factor, i * 7 runs through all 256 byte values, NUL and newline
    // among them.
    for (int i = 0; i < 10000; ++i)
        contents.append(char(i * 7));
    QVERIFY(writeRaw(original, contents));

    // The record holds whole seconds, and the clock may tick during the call. The date is
    // therefore checked to lie between the times taken before and after, not against a single one.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QByteArray trashed = WrenTrash::registerFile(original);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(trashed, top() + "/files/" + name);

    // The record is written before the object moves.
    const QByteArray info = readRaw(infoOf(trashed));
    const QList<QByteArray> lines = info.split('\n');
    QCOMPARE(lines.value(0), QByteArray("[Trash Info]"));
    // The slashes of the path stay as they are; the other special bytes are encoded, as in the
    // name.
    QCOMPARE(lines.value(1), "Path=" + bytes(work.path()).toPercentEncoding("/") + "/dir/" + encoded);
    QVERIFY(lines.value(2).startsWith("DeletionDate="));
    // "DeletionDate=" is 13 characters long. The rest has no time zone and is read as local time.
    const QDateTime date = QDateTime::fromString(QString::fromLatin1(lines.value(2).mid(13)),
                                                 QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    QVERIFY(date.isValid());
    QVERIFY(date.toSecsSinceEpoch() >= before && date.toSecsSinceEpoch() <= after);

    QVERIFY(moveTo(original, trashed));
    QVERIFY(WrenTrash::isFileInTrash(trashed));
    QVERIFY(!WrenTrash::isFileInTrash(original));
    QVERIFY(!WrenTrash::isEmpty());
    QCOMPARE(WrenTrash::size(), qint64(contents.size()));
    // Filled beforehand to show that the call clears the output and does not just leave it alone.
    QByteArray topDir = "stale";
    QCOMPARE(WrenTrash::getFilePathToRestore(trashed, &topDir), original);
    // The home trash's paths are absolute, reached from the root.
    QVERIFY(topDir.isEmpty());
    QCOMPARE(WrenTrash::getFilePathInTrash(original), trashed);
    QCOMPARE(WrenTrash::getDeletionDate(trashed), date.toSecsSinceEpoch());

    // Restore: back to the very same name and bytes.
    QVERIFY(moveTo(trashed, WrenTrash::getFilePathToRestore(trashed)));
    QVERIFY(WrenTrash::unregisterFile(trashed));
    QCOMPARE(readRaw(original), contents);
    QVERIFY(!lexists(infoOf(trashed)));
    QVERIFY(WrenTrash::isEmpty());
    QVERIFY(WrenTrash::getFilePathToRestore(trashed).isEmpty());
    QCOMPARE(WrenTrash::getDeletionDate(trashed), qint64(-1));
}

void TestWrenTrash::sameNameTwice()
{
    const QByteArray a = bytes(work.path()) + "/a";
    const QByteArray b = bytes(work.path()) + "/b";
    QVERIFY(::mkdir(a.constData(), 0755) == 0 && ::mkdir(b.constData(), 0755) == 0);
    QVERIFY(writeRaw(a + "/report.txt", "first") && writeRaw(b + "/report.txt", "second"));

    const QByteArray first = WrenTrash::registerFile(a + "/report.txt");
    QVERIFY(moveTo(a + "/report.txt", first));
    const QByteArray second = WrenTrash::registerFile(b + "/report.txt");
    QVERIFY(moveTo(b + "/report.txt", second));
    QCOMPARE(first, top() + "/files/report.txt");
    // The number goes before the extension, so the second file keeps its type.
    QCOMPARE(second, top() + "/files/report (2).txt");

    // Each trashed file goes back by its own record, although both had the same name; the contents
    // checked below would show a mix-up.
    QCOMPARE(WrenTrash::getFilePathToRestore(second), b + "/report.txt");
    QVERIFY(moveTo(second, WrenTrash::getFilePathToRestore(second)));
    QVERIFY(moveTo(first, WrenTrash::getFilePathToRestore(first)));
    QCOMPARE(readRaw(a + "/report.txt"), QByteArray("first"));
    QCOMPARE(readRaw(b + "/report.txt"), QByteArray("second"));

    ::rmdir(a.constData());
}

// One call for many objects answers for each in order, as one call each
// would: same names get free names, a refusal leaves the others alone.
void TestWrenTrash::manyInOneCall()
{
    const QByteArray a = bytes(work.path()) + "/many a";
    const QByteArray b = bytes(work.path()) + "/many b";
    QVERIFY(::mkdir(a.constData(), 0755) == 0 && ::mkdir(b.constData(), 0755) == 0);
    QVERIFY(writeRaw(a + "/same", "a") && writeRaw(b + "/same", "b") && writeRaw(a + "/other\xff", "o"));
    // Good paths stand between bad ones: the second is the trash itself and the fourth does not
    // exist. The third is written with "//./" and must be recorded in its plain form.
    const QList<QByteArray> paths{a + "/same", top(), b + "//./same", bytes(work.path()) + "/missing", a + "/other\xff"};
    const QList<QByteArray> trashed = WrenTrash::registerFiles(paths);
    // The answers keep the positions of the input, with an empty entry for a refusal. Nothing has
    // been moved so far, so the first record alone is what reserves "same" and sends the second
    // file to "same (2)".
    QCOMPARE(trashed, QList<QByteArray>({top() + "/files/same", QByteArray(), top() + "/files/same (2)", QByteArray(),
                                         top() + "/files/other\xff"}));
    QCOMPARE(WrenTrash::getFilePathToRestore(trashed.at(0)), a + "/same");
    QCOMPARE(WrenTrash::getFilePathToRestore(trashed.at(2)), b + "/same");
    QCOMPARE(WrenTrash::getFilePathToRestore(trashed.at(4)), a + "/other\xff");
    for (const QByteArray& path : trashed) {
        if (!path.isEmpty())
            QVERIFY(WrenTrash::unregisterFile(path));
    }
}

void TestWrenTrash::refusedRegistrations()
{
    QVERIFY(WrenTrash::registerFile(bytes(work.path()) + "/missing").isEmpty());
    QVERIFY(WrenTrash::registerFile("relative/path").isEmpty());
    QVERIFY(WrenTrash::registerFile("/").isEmpty());
    // The home folder holds the trash; the trash's own folders can't go in.
    QVERIFY(WrenTrash::registerFile(bytes(QDir::homePath())).isEmpty());
    // A real item goes into the trash first, so that the files and info folders and the item
    // exist. The refusals below are then about the place and not about a missing path.
    const QByteArray file = bytes(work.path()) + "/f";
    QVERIFY(writeRaw(file, "x"));
    const QByteArray trashed = WrenTrash::registerFile(file);
    QVERIFY(!trashed.isEmpty());
    QVERIFY(moveTo(file, trashed));
    QVERIFY(WrenTrash::registerFile(top()).isEmpty());
    QVERIFY(WrenTrash::registerFile(top() + "/files").isEmpty());
    QVERIFY(WrenTrash::registerFile(top() + "/info").isEmpty());
    QVERIFY(WrenTrash::registerFile(trashed).isEmpty());
}

void TestWrenTrash::unregisterByOriginalPath()
{
    const QByteArray file = bytes(work.path()) + "/pending";
    QVERIFY(writeRaw(file, "x"));
    const QByteArray trashed = WrenTrash::registerFile(file);
    QVERIFY(lexists(infoOf(trashed)));
    // Not moved yet: the original path names the registration.
    QVERIFY(WrenTrash::unregisterFile(file));
    QVERIFY(!lexists(infoOf(trashed)));

    // Once moved, the record of the trashed object stays.
    const QByteArray again = WrenTrash::registerFile(file);
    QVERIFY(moveTo(file, again));
    // Were the record removed here, the trashed object would lose the note of where it came from.
    QVERIFY(!WrenTrash::unregisterFile(file));
    QVERIFY(lexists(infoOf(again)));
}

void TestWrenTrash::nestedPaths()
{
    const QByteArray folder = bytes(work.path()) + "/tree";
    QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    QVERIFY(writeRaw(folder + "/inner", "x"));
    const QByteArray trashed = WrenTrash::registerFile(folder);
    QVERIFY(moveTo(folder, trashed));
    QVERIFY(WrenTrash::isFileInTrash(trashed + "/inner"));
    QVERIFY(WrenTrash::isFileInTrash(trashed + "/./inner"));
    QVERIFY(!WrenTrash::isFileInTrash(top() + "/files"));
    // This path begins with the files folder but leads to info/x once the ".." are resolved, so
    // comparing the beginning of the text is not enough. In the next line "files2" shares the
    // letters of "files" without being that folder.
    QVERIFY(!WrenTrash::isFileInTrash(top() + "/files/tree/../../info/x"));
    QVERIFY(!WrenTrash::isFileInTrash(top() + "/files2/x"));
    // Only the trashed object itself has a record.
    QVERIFY(WrenTrash::getFilePathToRestore(trashed + "/inner").isEmpty());
    QVERIFY(!WrenTrash::unregisterFile(trashed + "/inner"));
    QCOMPARE(WrenTrash::getFilePathToRestore(trashed), folder);
}

void TestWrenTrash::sizes()
{
    const QByteArray folder = bytes(work.path()) + "/sized";
    QVERIFY(::mkdir(folder.constData(), 0755) == 0 && ::mkdir(QByteArray(folder + "/sub").constData(), 0755) == 0);
    QVERIFY(writeRaw(folder + "/a", QByteArray(300, 'a')));
    QVERIFY(writeRaw(folder + "/sub/b", QByteArray(700, 'b')));
    const QByteArray file = bytes(work.path()) + "/loose";
    QVERIFY(writeRaw(file, QByteArray(50, 'c')));

    const QByteArray trashedFolder = WrenTrash::registerFile(folder);
    QVERIFY(moveTo(folder, trashedFolder));
    const QByteArray trashedFile = WrenTrash::registerFile(file);
    QVERIFY(moveTo(file, trashedFile));
    // No size is cached yet, so the folder is measured through its subfolder: 300 + 700, and 50
    // for the loose file.
    QCOMPARE(WrenTrash::size(), qint64(1050));

    // Measured when no size is given.
    WrenTrash::registerDirSize("sized", -1);
    QVERIFY(WrenTrash::hasSizeCache());
    // A line of the cache holds the size, the time of the folder's record and the encoded name.
    // The loose file has no line, as just folders are cached.
    const QList<QByteArray> lines = readRaw(top() + "/directorysizes").trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.at(0).startsWith("1000 "));
    QVERIFY(lines.at(0).endsWith(" sized"));

    // The cached size is what counts while the folder's record is unchanged.
    WrenTrash::registerDirSize("sized", 5000);
    // The cached 5000 is used although the folder holds 1000 bytes, plus 50 for the file, which
    // shows that it was not measured.
    QCOMPARE(WrenTrash::size(), qint64(5050));
    // A new time on the record makes it differ from the time in the cache line. The line no longer
    // counts, and the folder is measured again: 1000 + 50.
    const struct timespec times[2] = { { 1, 0 }, { 1, 0 } };
    QVERIFY(::utimensat(AT_FDCWD, infoOf(trashedFolder).constData(), times, 0) == 0);
    QCOMPARE(WrenTrash::size(), qint64(1050));

    WrenTrash::unregisterDirSize("sized");
    QVERIFY(readRaw(top() + "/directorysizes").trimmed().isEmpty());
    // Files and unknown names get no record.
    WrenTrash::registerDirSize("loose", 10);
    WrenTrash::registerDirSize("nothing", 10);
    WrenTrash::registerDirSize("../x", 10);
    // "loose" is a file, "nothing" is not in the trash, and "../x" would lead out of the files
    // folder.
    QVERIFY(readRaw(top() + "/directorysizes").trimmed().isEmpty());
}

// No job moves or deletes bytes for a link: the trash's size counts none
// for one, at its top or in a folder, measured or cached.
void TestWrenTrash::linksCountForNothing()
{
    // A link's own size is the length of its target, here 301 bytes. Counting both links would
    // make the total 642 instead of 40. The target does not exist, so following the links would
    // fail too.
    const QByteArray far = "/" + QByteArray(300, 'l');
    const QByteArray folder = bytes(work.path()) + "/linked";
    QVERIFY(makeFolder(folder) && writeRaw(folder + "/a", QByteArray(40, 'a')) && makeLink(far, folder + "/in"));
    const QByteArray link = bytes(work.path()) + "/link";
    QVERIFY(makeLink(far, link));
    for (const QByteArray& path : {folder, link})
        QVERIFY(moveTo(path, WrenTrash::registerFile(path)));
    QCOMPARE(WrenTrash::size(), qint64(40));
    WrenTrash::registerDirSize("linked", -1);
    QVERIFY(readRaw(top() + "/directorysizes").startsWith("40 "));
    QCOMPARE(WrenTrash::size(), qint64(40));
}

// A folder's cached size is measured again once something in it changed;
// records whose item is gone go, but not one written after the time given
// (another program's, whose item is on its way), and neither do the
// records of items that are there.
void TestWrenTrash::sizesRefreshedAndOrphansDropped()
{
    // The four folders hold 100 bytes each, and their sizes are cached as they are trashed. "gone"
    // and "gone folder" lose their items, "late" does too but with a newer record, and "kept"
    // stays.
    const QByteArray base = bytes(work.path()) + "/orphans";
    QVERIFY(makeFolder(base));
    QList<QByteArray> trashed;
    for (const char* name : {"kept", "gone", "gone folder", "late"}) {
        const QByteArray path = base + '/' + name;
        QVERIFY(makeFolder(path) && writeRaw(path + "/x", QByteArray(100, 'x')));
        trashed << WrenTrash::registerFile(path);
        QVERIFY(moveTo(path, trashed.last()));
        WrenTrash::registerDirSize(name, -1);
    }
    QCOMPARE(WrenTrash::size(), qint64(400));
    // A file leaves a folder of the trash: its cached size is stale until
    // measured again.
    QVERIFY(::unlink(QByteArray(trashed.at(0) + "/x").constData()) == 0);
    // Removing a file inside the folder does not touch the folder's record, so the cache line
    // still looks current and the total stays at 400.
    QCOMPARE(WrenTrash::size(), qint64(400));
    // Just the named folder is measured again, which takes its 100 bytes off the total; a name
    // that is not in the trash is passed over.
    WrenTrash::refreshDirSizes({"kept", "no such"});
    QCOMPARE(WrenTrash::size(), qint64(300));

    QVERIFY(QDir(QFile::decodeName(trashed.at(1))).removeRecursively());
    QVERIFY(QDir(QFile::decodeName(trashed.at(2))).removeRecursively());
    QVERIFY(QDir(QFile::decodeName(trashed.at(3))).removeRecursively());
    // "late" was written after the time given.
    const struct timespec late[2] = {{2000000000, 0}, {2000000000, 0}};
    QVERIFY(::utimensat(AT_FDCWD, infoOf(trashed.at(3)).constData(), late, 0) == 0);
    // The limit is in nanoseconds, hence the cast before multiplying: the product does not fit an
    // int. The record of "late", set to second 2000000000, is newer than the limit of 1900000000
    // and stays, so two records are dropped.
    QCOMPARE(WrenTrash::dropOrphans(qint64(1900000000) * 1000000000), 2);
    QCOMPARE(folderNames(top() + "/info"), (QList<QByteArray>{"kept.trashinfo", "late.trashinfo"}));
    const QVector<WrenTrash::DirSizeRecord> left = WrenTrash::parseDirectorySizes(readRaw(top() + "/directorysizes"));
    // The record of "late" survives but its size line does not, since its folder is gone. The line
    // of "kept" remains, now with size 0.
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().name, QByteArray("kept"));
    QCOMPARE(left.first().size, quint64(0));
    QCOMPARE(WrenTrash::size(), qint64(0));
}

void TestWrenTrash::topLevelTrashOfAnotherMount()
{
    if (!inOwnMountNamespace())
        return;
    // The layout of a removable disk mounted at mnt.
    const QByteArray mnt = mountTmpfs("mnt");
    QVERIFY(!mnt.isEmpty());
    const QByteArray trash = mnt + "/.Trash-" + QByteArray::number(::getuid());
    QVERIFY(QDir().mkpath(QFile::decodeName(trash + "/files")));
    QVERIFY(QDir().mkpath(QFile::decodeName(trash + "/info")));
    QVERIFY(writeRaw(trash + "/files/doc", "x"));
    QVERIFY(writeRaw(trash + "/info/doc.trashinfo",
                     "[Trash Info]\nPath=papers/my%20doc\nDeletionDate=2020-01-02T03:04:05\n"));
    QVERIFY(writeRaw(trash + "/files/evil", "x"));
    QVERIFY(writeRaw(trash + "/info/evil.trashinfo",
                     "[Trash Info]\nPath=../../etc/passwd\nDeletionDate=2020-01-02T03:04:05\n"));

    QVERIFY(WrenTrash::isFileInTrash(trash + "/files/doc"));
    QByteArray topDir;
    // The path in this record is relative to the top of the mount and percent-encoded, so both
    // steps have to be undone: joined to mnt, with %20 read as a blank.
    QCOMPARE(WrenTrash::getFilePathToRestore(trash + "/files/doc", &topDir), mnt + "/papers/my doc");
    // The disk's top folder, below which the path is reached.
    QCOMPARE(topDir, mnt);
    QCOMPARE(WrenTrash::getDeletionDate(trash + "/files/doc"),
             QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)).toSecsSinceEpoch());
    // A record pointing off the disk is not followed.
    QVERIFY(WrenTrash::getFilePathToRestore(trash + "/files/evil", &topDir).isEmpty());
    // The call before had set topDir to the mount; a refusal must clear it, so that a caller can't
    // go on with the old value.
    QVERIFY(topDir.isEmpty());
    // Another user's trash folder is not ours.
    QVERIFY(!WrenTrash::isFileInTrash(mnt + "/.Trash-99999/files/doc"));
    // The home trash is not affected.
    QVERIFY(WrenTrash::isEmpty());

    // The same layout in a folder that is no mount's top is no trash.
    const QByteArray plain = mnt + "/plain";
    const QByteArray copy = plain + "/.Trash-" + QByteArray::number(::getuid());
    QVERIFY(QDir().mkpath(QFile::decodeName(copy + "/files")));
    QVERIFY(QDir().mkpath(QFile::decodeName(copy + "/info")));
    QVERIFY(writeRaw(copy + "/files/doc", "x"));
    // The record is copied as it is, so the one difference from the accepted trash is that this
    // folder lies inside a mount and not at its top.
    QVERIFY(writeRaw(copy + "/info/doc.trashinfo", readRaw(trash + "/info/doc.trashinfo")));
    QVERIFY(!WrenTrash::isFileInTrash(copy + "/files/doc"));
    QVERIFY(WrenTrash::getFilePathToRestore(copy + "/files/doc").isEmpty());
}

// Removes ~/.local, so HOME must be a scratch folder. The folders checked at the end also require
// that the trash lies below ~/.local/share.
void TestWrenTrash::freshAccount()
{
    // Not even ~/.local exists yet.
    QCOMPARE(QProcess::execute(QStringLiteral("rm"), { QStringLiteral("-rf"), QDir::homePath() + QStringLiteral("/.local") }), 0);
    const QByteArray file = bytes(work.path()) + "/first";
    QVERIFY(writeRaw(file, "x"));
    // Registering has to make the missing folders along the whole way, from ~/.local down to files
    // and info.
    const QByteArray trashed = WrenTrash::registerFile(file);
    QCOMPARE(trashed, top() + "/files/first");
    QVERIFY(moveTo(file, trashed));
    QCOMPARE(WrenTrash::getFilePathToRestore(trashed), file);
    // What had to be made is the user's alone.
    const QByteArray home = bytes(QDir::homePath());
    for (const QByteArray& folder : QList<QByteArray>{ home + "/.local", home + "/.local/share", top(), top() + "/files", top() + "/info" })
        QCOMPARE(modeOf(folder), mode_t(0700));
}

void TestWrenTrash::longNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("stored");
    // The record is called like the stored name plus ".trashinfo", 10 bytes more, and a file name
    // may have 255. So 245 bytes are the longest name stored unchanged.
    const QByteArray a245(245, 'a');
    QTest::newRow("245 bytes, as it is") << a245 << a245;
    // The extension is kept and the part before it shortened: 242 + 4 bytes become 241 + 4, again
    // 245.
    QTest::newRow("246 bytes") << QByteArray(242, 'b') + ".txt" << QByteArray(241, 'b') + ".txt";
    QTest::newRow("250 bytes") << QByteArray(246, 'c') + ".txt" << QByteArray(241, 'c') + ".txt";
    QTest::newRow("255 bytes, no extension") << QByteArray(255, 'd') << QByteArray(245, 'd');
    // Two-byte characters are not cut in two.
    QByteArray umlauts;
    for (int i = 0; i < 125; ++i)
        umlauts += "\xc3\xa4";
    // 125 umlauts are 250 bytes. Beside ".odt" there is room for 241, which would split a
    // character, so the cut falls at 240 and leaves 120 whole ones.
    QTest::newRow("umlauts") << umlauts + ".odt" << umlauts.left(240) + ".odt";
    // Not UTF-8: cut where it must be.
    QTest::newRow("Latin-1") << QByteArray(250, '\xe4') << QByteArray(245, '\xe4');
    // A long "extension" is part of the name.
    QTest::newRow("long extension") << "x." + QByteArray(250, 'e') << "x." + QByteArray(243, 'e');
}

void TestWrenTrash::longNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, stored);
    // sizeof counts the closing NUL of the literal, hence the -1.
    QVERIFY(stored.size() + int(sizeof(".trashinfo")) - 1 <= NAME_MAX);
    const QByteArray folder = bytes(work.path()) + "/long";
    QVERIFY(makeFolder(folder));
    const QByteArray original = folder + '/' + name;
    QVERIFY(writeRaw(original, "first"));
    const QByteArray trashed = WrenTrash::registerFile(original);
    QCOMPARE(trashed, top() + "/files/" + stored);
    QVERIFY(moveTo(original, trashed));
    // The record keeps the whole name.
    QCOMPARE(WrenTrash::getFilePathToRestore(trashed), original);
    QCOMPARE(WrenTrash::getFilePathInTrash(original), trashed);

    // A second one of that name gets a name of its own, as short.
    QVERIFY(writeRaw(original, "second"));
    // The first file already holds the shortened name, so the number that tells the second one
    // apart has to fit into the same 245 bytes.
    const QByteArray again = WrenTrash::registerFile(original);
    QVERIFY(!again.isEmpty());
    QVERIFY(again != trashed);
    // The 7 stands for the length of "/files/", so what remains of the path is the stored name.
    QVERIFY(again.size() - top().size() - 7 + int(sizeof(".trashinfo")) - 1 <= NAME_MAX);
    QVERIFY(moveTo(original, again));
    QCOMPARE(WrenTrash::getFilePathToRestore(again), original);

    // Both go back to the same path, so the second one is restored, read and deleted before the
    // first follows; the rename would otherwise replace it.
    QVERIFY(moveTo(again, WrenTrash::getFilePathToRestore(again)));
    QVERIFY(WrenTrash::unregisterFile(again));
    QCOMPARE(readRaw(original), QByteArray("second"));
    QVERIFY(::unlink(original.constData()) == 0);
    QVERIFY(moveTo(trashed, WrenTrash::getFilePathToRestore(trashed)));
    QVERIFY(WrenTrash::unregisterFile(trashed));
    QCOMPARE(readRaw(original), QByteArray("first"));
    QVERIFY(WrenTrash::isEmpty());
    QVERIFY(::unlink(original.constData()) == 0);
}

void TestWrenTrash::namesHoldingNul_data()
{
    QTest::addColumn<QString>("call");
    // The row's name is also the text by which namesHoldingNul() picks its branch. A call without
    // a branch of its own would end in the last one.
    for (const char* call : { "registerFile", "unregisterFile", "getFilePathToRestore",
                              "getFilePathInTrash", "getDeletionDate", "isFileInTrash",
                              "registerDirSize", "unregisterDirSize" })
        QTest::newRow(call) << QString::fromLatin1(call);
}

void TestWrenTrash::namesHoldingNul()
{
    QFETCH(QString, call);
    // Trashed folders whose names are the part before the NUL: "tree", and
    // "tree.trashinfo", whose name cut at the NUL also names a record.
    const QByteArray folder = bytes(work.path()) + "/nul/tree";
    ::unlink(folder.constData());
    QVERIFY(makeFolder(parentOf(folder)));
    for (const QByteArray& path : QList<QByteArray>{ folder + ".trashinfo", folder }) {
        QVERIFY(makeFolder(path) && makeFolder(path + "/sub"));
        QVERIFY(writeRaw(path + "/sub/f", "12345"));
        QVERIFY(moveTo(path, WrenTrash::registerFile(path)));
    }
    const QByteArray trashed = top() + "/files/tree";
    // The cache now claims 77 bytes for "tree", which holds 5. The closing check of 77 + 5 thus
    // notices both a lost cache line and a changed one.
    WrenTrash::registerDirSize("tree", 77);
    const QByteArray sizes = readRaw(top() + "/directorysizes");
    // A file now stands at the original path too, so a path cut at the NUL would name something
    // that can really be registered.
    QVERIFY(writeRaw(folder, "same name outside"));

    // The length is needed here, as the literal would otherwise end before its first byte.
    const QByteArray nul("\0x", 2);
    // Cleared, so that the EINVAL checked below must come from the call under test.
    errno = 0;
    if (call == QLatin1String("registerFile")) {
        QVERIFY(WrenTrash::registerFile(folder + nul).isEmpty());
    } else if (call == QLatin1String("unregisterFile")) {
        QVERIFY(!WrenTrash::unregisterFile(trashed + nul));
        QVERIFY(!WrenTrash::unregisterFile(folder + nul));
    } else if (call == QLatin1String("getFilePathToRestore")) {
        QVERIFY(WrenTrash::getFilePathToRestore(trashed + nul).isEmpty());
    } else if (call == QLatin1String("getFilePathInTrash")) {
        QVERIFY(WrenTrash::getFilePathInTrash(folder + nul).isEmpty());
    } else if (call == QLatin1String("getDeletionDate")) {
        QCOMPARE(WrenTrash::getDeletionDate(trashed + nul), qint64(-1));
    } else if (call == QLatin1String("isFileInTrash")) {
        QVERIFY(!WrenTrash::isFileInTrash(trashed + nul));
    } else if (call == QLatin1String("registerDirSize")) {
        // Measuring "tree.trashinfo\0x" walked "tree.trashinfo/sub" for ever.
        WrenTrash::registerDirSize("tree.trashinfo" + nul, -1);
        WrenTrash::registerDirSize("tree" + nul, 5);
    } else {
        WrenTrash::unregisterDirSize("tree" + nul);
    }
    QCOMPARE(errno, EINVAL);
    // Nothing changed.
    QCOMPARE(readRaw(top() + "/directorysizes"), sizes);
    QCOMPARE(WrenTrash::getFilePathToRestore(trashed), folder);
    // The second record belongs to the folder that is itself called "tree.trashinfo", so the
    // suffix appears twice.
    QCOMPARE(folderNames(top() + "/info"), (QList<QByteArray>{ "tree.trashinfo", "tree.trashinfo.trashinfo" }));
    QCOMPARE(WrenTrash::size(), qint64(77 + 5));
}

void TestWrenTrash::sizeCacheValues_data()
{
    // Two trashed folders "a" and "b" with 10 and 20 bytes; "T" stands for
    // the time of their records.
    QTest::addColumn<QByteArray>("cache");
    QTest::addColumn<qint64>("expected");
    const qint64 max = std::numeric_limits<qint64>::max();
    // Without a usable line both folders are measured: 10 + 20. Most rows expect this 30, meaning
    // that their lines are ignored.
    QTest::newRow("none") << QByteArray() << qint64(30);
    QTest::newRow("both") << QByteArray("100 T a\n200 T b\n") << qint64(300);
    QTest::newRow("negative") << QByteArray("-100 T a\n") << qint64(30);
    QTest::newRow("sign") << QByteArray("+100 T a\n") << qint64(30);
    QTest::newRow("above 64 bits") << QByteArray("18446744073709551616 T a\n") << qint64(30);
    // The size is read as an unsigned 64-bit number, so this one is valid, while one more in the
    // row above is not. The total is signed and stops at its largest value.
    QTest::newRow("largest 64-bit") << QByteArray("18446744073709551615 T a\n") << max;
    QTest::newRow("two halves overflow") << QByteArray("9223372036854775807 T a\n9223372036854775807 T b\n") << max;
    // Folder "b" is measured and adds 20: 9223372036854775787 + 20 is exactly the largest value,
    // reached without overflow.
    QTest::newRow("sum exactly the largest") << QByteArray("9223372036854775787 T a\n") << max;
    QTest::newRow("not a number") << QByteArray("1e3 T a\n0x10 T b\n") << qint64(30);
    QTest::newRow("fields missing or extra") << QByteArray("100 T\n100 T b x\n100\n") << qint64(30);
    QTest::newRow("blank name") << QByteArray("100 T \n") << qint64(30);
    QTest::newRow("time not a number") << QByteArray("100 soon a\n") << qint64(30);
    QTest::newRow("stale time") << QByteArray("100 1 a\n") << qint64(30);
    // %61 is the letter a, so the line counts for that folder: 100 + 20.
    QTest::newRow("encoded name") << QByteArray("100 T %61\n") << qint64(120);
    // Cut at the NUL the name would be "a" and the line would count, giving 120.
    QTest::newRow("NUL in the name") << QByteArray("100 T a%00x\n") << qint64(30);
    // The length is given because the bytes contain a NUL. The last line would be valid but for
    // the blank at its start.
    QTest::newRow("binary rubbish") << QByteArray("\xff\0\n\n\n 100 T a", 13) << qint64(30);
}

void TestWrenTrash::sizeCacheValues()
{
    QFETCH(QByteArray, cache);
    QFETCH(qint64, expected);
    for (const char* name : { "a", "b" }) {
        const QByteArray folder = bytes(work.path()) + "/cache/" + name;
        QVERIFY(makeFolder(parentOf(folder)) && makeFolder(folder));
        QVERIFY(writeRaw(folder + "/f", QByteArray(name[0] == 'a' ? 10 : 20, 'x')));
        const QByteArray trashed = WrenTrash::registerFile(folder);
        QVERIFY(moveTo(folder, trashed));
        // The records get a fixed time, so the cache lines can be written in advance; the row with
        // time 1 is stale against this 1000.
        const struct timespec times[2] = { { 1000, 0 }, { 1000, 0 } };
        QVERIFY(::utimensat(AT_FDCWD, infoOf(trashed).constData(), times, 0) == 0);
    }
    // Just a T with blanks on both sides is replaced, so the line "100 T" without a name keeps its
    // letter. The copy is there because replace() changes the array it is called on.
    QVERIFY(writeRaw(top() + "/directorysizes", QByteArray(cache).replace(" T ", " 1000 ")));
    QCOMPARE(WrenTrash::size(), expected);
    // Writing keeps what is well-formed and drops the rest.
    WrenTrash::registerDirSize("b", 7);
    const QByteArray written = readRaw(top() + "/directorysizes");
    // As many valid records as line ends: nothing malformed from the row was written back. The
    // line for "b" comes last, with the time of its record.
    QCOMPARE(WrenTrash::parseDirectorySizes(written).size(), written.count('\n'));
    QVERIFY(written.endsWith(" 1000 b\n"));
}

void TestWrenTrash::parseSizeCache()
{
    // Two of the six lines are valid. A negative time is allowed, a negative size is not, and a
    // name may not contain a slash, be ".." or hold a plain blank, which makes one field too many.
    const QVector<WrenTrash::DirSizeRecord> records = WrenTrash::parseDirectorySizes(
        "1 2 a%20b\n18446744073709551615 -3 c\n-1 2 d\n4 5 e/f\n6 7 ..\n8 9 g h\n");
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).size, quint64(1));
    QCOMPARE(records.at(0).mtime, qint64(2));
    QCOMPARE(records.at(0).name, QByteArray("a b"));
    QCOMPARE(records.at(1).size, std::numeric_limits<quint64>::max());
    QCOMPARE(records.at(1).mtime, qint64(-3));
    // The plain sum would overflow, which is undefined for signed numbers; the result stays at the
    // largest value instead.
    QCOMPARE(WrenTrash::saturatedAdd(std::numeric_limits<qint64>::max() - 1, 5),
             std::numeric_limits<qint64>::max());
    QCOMPARE(WrenTrash::saturatedAdd(1, 2), qint64(3));

    // The Path of the other group is ignored, and of the two in [Trash Info] the first one counts.
    // The path comes back decoded, the date as it was written.
    const WrenTrash::TrashInfoRecord info = WrenTrash::parseTrashInfo(
        "[Other]\nPath=/wrong\n[Trash Info]\nPath=/a%20b\nPath=/second\nDeletionDate=2020-01-02T03:04:05\n");
    QVERIFY(info.valid);
    QCOMPARE(info.path, QByteArray("/a b"));
    QCOMPARE(info.deletionDate, QByteArray("2020-01-02T03:04:05"));
    QVERIFY(!WrenTrash::parseTrashInfo("[Trash Info]\nPath=/a%00b\n").valid);
    QVERIFY(!WrenTrash::parseTrashInfo("Path=/a\n").valid);
}

void TestWrenTrash::trashNamedThroughLinks_data()
{
    // Paths relative to the test's scratch folder, which holds links:
    // "data" to the data folder that holds the trash, "trash" to the trash's
    // top folder, "home" to the home folder.
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("accepted");
    // The refused rows lead to the trash, into it or to a folder above it by way of a link, so
    // comparing the given text with the trash's path would not notice them.
    QTest::newRow("the trash through its parent") << QByteArray("data/Trash") << false;
    QTest::newRow("its files folder") << QByteArray("data/Trash/files") << false;
    QTest::newRow("its info folder") << QByteArray("trash/info") << false;
    QTest::newRow("an item in it") << QByteArray("trash/files/item") << false;
    QTest::newRow("a folder holding it") << QByteArray("home/.local") << false;
    // A link is trashed as a link: moving it leaves the trash where it is.
    QTest::newRow("a link to the trash") << QByteArray("trash") << true;
    QTest::newRow("something beside it") << QByteArray("data/beside") << true;
}

void TestWrenTrash::trashNamedThroughLinks()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, accepted);
    const QByteArray scratch = bytes(work.path()) + "/links";
    QVERIFY(makeFolder(scratch));
    // The links of the row before are removed, since symlink() fails when the name is taken.
    const QByteArray data = bytes(qEnvironmentVariable("XDG_DATA_HOME"));
    ::unlink(QByteArray(scratch + "/data").constData());
    ::unlink(QByteArray(scratch + "/trash").constData());
    ::unlink(QByteArray(scratch + "/home").constData());
    QVERIFY(makeLink(data, scratch + "/data") && makeLink(top(), scratch + "/trash")
            && makeLink(bytes(QDir::homePath()), scratch + "/home"));
    // Trashed anew for each row, as init() has emptied the trash. It gives the row "an item in it"
    // something that exists, and its record is the one that must remain at the end.
    const QByteArray item = bytes(work.path()) + "/item";
    QVERIFY(writeRaw(item, "x"));
    QVERIFY(moveTo(item, WrenTrash::registerFile(item)));
    QVERIFY(writeRaw(data + "/beside", "y"));

    const QByteArray trashed = WrenTrash::registerFile(scratch + '/' + path);
    QCOMPARE(!trashed.isEmpty(), accepted);
    if (accepted)
        QVERIFY(WrenTrash::unregisterFile(scratch + '/' + path));
    // Holds for both outcomes: a refused call leaves no record behind, and an accepted one was
    // undone by its original path.
    QCOMPARE(folderNames(top() + "/info"), QList<QByteArray>{ "item.trashinfo" });
}

void TestWrenTrash::topLevelTrashLayouts_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("trusted");
    // The row's name and the layout are the same text. buildTopLevelTrash() reads the layout, and
    // the name selects the row again in the run without privileges.
    QTest::newRow("private") << "private" << true;
    QTest::newRow("private, trash folder a link") << "private, trash folder a link" << false;
    QTest::newRow("private, files a link") << "private, files a link" << false;
    QTest::newRow("private, info a link") << "private, info a link" << false;
    QTest::newRow("private, of another user") << "private, of another user" << false;
    QTest::newRow("shared") << "shared" << true;
    QTest::newRow("shared, no sticky bit") << "shared, no sticky bit" << false;
    QTest::newRow("shared, .Trash a link") << "shared, .Trash a link" << false;
    QTest::newRow("shared, trash folder a link") << "shared, trash folder a link" << false;
    QTest::newRow("shared, files a link") << "shared, files a link" << false;
    QTest::newRow("shared, of another user") << "shared, of another user" << false;
}

void TestWrenTrash::topLevelTrashLayouts()
{
    QFETCH(QString, layout);
    QFETCH(bool, trusted);
    QByteArray topdir;
    QByteArray doc;
    // A run without privileges can't mount or build anything. It gets the paths from the process
    // that started it and does just the checks in the middle of this function.
    if (MarlinTest::isUnprivilegedRun()) {
        topdir = qgetenv("MARLIN_TEST_TOPDIR");
        doc = qgetenv("MARLIN_TEST_TRASHED_DOC");
    } else {
        if (!inOwnMountNamespace())
            return;
        topdir = mountTmpfs("disk");
        QVERIFY(!topdir.isEmpty());
        // In a user namespace root is just a mapped name for the caller, so chown() to another
        // user would fail.
        if (layout.endsWith(QLatin1String("of another user")) && qEnvironmentVariableIsSet(mappedRootVariable))
            QSKIP("only root can give a folder to another user");
        doc = buildTopLevelTrash(topdir, layout);
        QVERIFY(!doc.isEmpty());
    }
    QCOMPARE(WrenTrash::isFileInTrash(doc), trusted);
    QCOMPARE(WrenTrash::getFilePathToRestore(doc), trusted ? topdir + "/papers/doc" : QByteArray());
    QCOMPARE(WrenTrash::getDeletionDate(doc) >= 0, trusted);
    // Only doc itself has a record, so a path below it is refused whatever the layout.
    QCOMPARE(WrenTrash::unregisterFile(doc + "/x"), false);

    // The same for an ordinary user, whose trash root made for him.
    if (MarlinTest::mustDropPrivileges() && !qEnvironmentVariableIsSet(mappedRootVariable)) {
        const uid_t nobody = 65534;
        // A second mount, because the first holds the trash made for this process's own user.
        const QByteArray other = mountTmpfs("disk");
        QVERIFY(!other.isEmpty());
        const QByteArray otherDoc = buildTopLevelTrash(other, layout, nobody);
        QVERIFY(!otherDoc.isEmpty());
        // "function:row" makes the new process run just the current row, with the mount and the
        // document passed in its environment; it must end with 0.
        const QString function = QStringLiteral("topLevelTrashLayouts:") + QString::fromLatin1(QTest::currentDataTag());
        QCOMPARE(MarlinTest::runUnprivileged(function, { QStringLiteral("MARLIN_TEST_TOPDIR=") + QFile::decodeName(other),
                                                         QStringLiteral("MARLIN_TEST_TRASHED_DOC=") + QFile::decodeName(otherDoc) }),
                 0);
    }
}

void TestWrenTrash::hostileRecords_data()
{
    // The record of files/doc on a second mount; the answer is the path to
    // restore to relative to the mount's top, or empty when refused. "out"
    // is a link leading off the mount, "in" one to a folder on it.
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain") << "Path=papers/doc" << QByteArray("papers/doc");
    QTest::newRow("FIFO") << "fifo" << QByteArray();
    QTest::newRow("link to /dev/zero") << "link:/dev/zero" << QByteArray();
    QTest::newRow("link to a good record") << "link:good" << QByteArray();
    QTest::newRow("device node") << "device" << QByteArray();
    QTest::newRow("folder") << "folder" << QByteArray();
    // The limit includes its last byte: a record of exactly 65536 bytes is read, one of 65537 is
    // refused, although both hold the same good path.
    QTest::newRow("64 KiB") << "big:65536" << QByteArray("papers/doc");
    QTest::newRow("one byte more") << "big:65537" << QByteArray();
    QTest::newRow("through a link off the mount") << "Path=out/doc" << QByteArray();
    QTest::newRow("through a link off, deeper") << "Path=out/sub/doc" << QByteArray();
    QTest::newRow("through a relative link up") << "Path=up/etc/doc" << QByteArray();
    QTest::newRow("through a link on the mount") << "Path=in/doc" << QByteArray("in/doc");
    QTest::newRow("absolute on the mount") << "Path=<top>/a/doc" << QByteArray("a/doc");
    QTest::newRow("absolute elsewhere") << "Path=/etc/doc" << QByteArray();
    QTest::newRow("climbing out") << "Path=../../etc/doc" << QByteArray();
    QTest::newRow("the top itself") << "Path=." << QByteArray();
    QTest::newRow("NUL") << "Path=a%00b" << QByteArray();
}

// The first column says how to make the record. Text starting with "Path=" is written into a
// normal file, with <top> replaced by the mount's path; the other words put something else in its
// place, such as a pipe, a link, a folder or a file of a given size.
void TestWrenTrash::hostileRecords()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, expected);
    if (!inOwnMountNamespace())
        return;
    const QByteArray topdir = mountTmpfs("disk");
    QVERIFY(!topdir.isEmpty());
    const QByteArray doc = buildTopLevelTrash(topdir, QStringLiteral("private"));
    QVERIFY(!doc.isEmpty());
    // Lies beside the folder of the mounts and thus off this one; at the end it must still hold
    // nothing but "sub".
    const QByteArray outside = testRoot() + "/outside";
    QVERIFY(makeFolder(outside) && makeFolder(outside + "/sub"));
    QVERIFY(makeLink(outside, topdir + "/out"));
    // Surplus ".." steps stay at the root, so unless the mount lies deeper than that, the link
    // leads to "/".
    QVERIFY(makeLink("../../../../../../../../../../..", topdir + "/up"));
    QVERIFY(makeFolder(topdir + "/real"));
    QVERIFY(makeLink("real", topdir + "/in"));

    const QByteArray info = topdir + "/.Trash-" + uidText() + "/info/doc.trashinfo";
    // The good record has to go first, since making a pipe, link, node or folder fails when the
    // name exists.
    QVERIFY(::unlink(info.constData()) == 0);
    const QByteArray head = "[Trash Info]\nDeletionDate=2020-01-02T03:04:05\n";
    if (record.startsWith(QLatin1String("Path="))) {
        QVERIFY(writeRaw(info, head + record.toUtf8().replace("<top>", topdir) + '\n'));
    } else if (record == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(info.constData(), 0600) == 0);
    } else if (record.startsWith(QLatin1String("link:"))) {
        const QByteArray target = record.mid(5).toUtf8();
        // The link's target is a valid record on the same mount, so it can be refused for no other
        // reason than being a link.
        QVERIFY(writeRaw(topdir + "/good", head + "Path=papers/doc\n"));
        QVERIFY(makeLink(target == "good" ? topdir + "/good" : target, info));
    } else if (record == QLatin1String("device")) {
        // Making a device node needs real root rights, which a user namespace does not give.
        if (::mknod(info.constData(), S_IFCHR | 0600, makedev(1, 5)) != 0)
            QSKIP("no device nodes here");
    } else if (record == QLatin1String("folder")) {
        QVERIFY(makeFolder(info));
    } else if (record.startsWith(QLatin1String("big:"))) {
        QByteArray data = head + "Path=papers/doc\n#";
        // Pads the filler line so that the file has exactly the wanted size: what is there
        // already, then the missing bytes less one, then the newline.
        data += QByteArray(record.mid(4).toInt() - data.size() - 1, 'x') + '\n';
        QVERIFY(writeRaw(info, data));
    }

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(WrenTrash::getFilePathToRestore(doc), expected.isEmpty() ? expected : topdir + '/' + expected);
    // An accepted record must give a date as well. One that is no ordinary readable file gives -1;
    // for a refused Path the date is left unchecked.
    if (!expected.isEmpty())
        QVERIFY(WrenTrash::getDeletionDate(doc) >= 0);
    else if (!record.startsWith(QLatin1String("Path=")))
        QCOMPARE(WrenTrash::getDeletionDate(doc), qint64(-1));
    // Answered at once: nothing waits for a writer or reads without end.
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY(folderNames(outside) == QList<QByteArray>{ "sub" });
}

void TestWrenTrash::otherToolsOnSecondMount_data()
{
    // These names test what another program writes into its records: blanks, percent signs,
    // umlauts, a byte that is not UTF-8 and a newline.
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("gio") << "gio" << QByteArray("a b%\xc3\xa4");
    QTest::newRow("gio, Latin-1") << "gio" << QByteArray("lat\xe4n");
    QTest::newRow("gio, newline") << "gio" << QByteArray("two\nlines");
    QTest::newRow("trash-put") << "trash-put" << QByteArray("a b%\xc3\xa4");
    QTest::newRow("trash-put, newline") << "trash-put" << QByteArray("two\nlines");
}

void TestWrenTrash::otherToolsOnSecondMount()
{
    QFETCH(QString, tool);
    QFETCH(QByteArray, name);
    if (!inOwnMountNamespace())
        return;
    // The tool refuses tmpfs: a disk image.
    const QByteArray topdir = mountImage("disk");
    if (topdir.isEmpty())
        QSKIP("no loop device to mount a disk image");
    const QByteArray folder = topdir + "/folder";
    QVERIFY(makeFolder(folder));
    const QByteArray original = folder + '/' + name;
    QVERIFY(writeRaw(original, "contents"));

    QList<QByteArray> argv{ tool.toLatin1() };
    if (tool == QLatin1String("gio"))
        argv << "trash";
    // The tool runs in the file's folder and gets the bare name, after a "--" that keeps names
    // from being read as options.
    QCOMPARE(runTool(folder, argv << "--" << name), 0);
    QVERIFY(!lexists(original));

    const QByteArray trash = topdir + "/.Trash-" + uidText();
    const QList<QByteArray> names = folderNames(trash + "/files");
    // The tool must have used the folder for this user at the top of the image, and kept the name
    // byte for byte.
    QCOMPARE(names, QList<QByteArray>{ name });
    const QByteArray trashed = trash + "/files/" + name;
    QVERIFY(WrenTrash::isFileInTrash(trashed));
    // The record comes from another program here, so this checks that its encoding and its path
    // are understood.
    QCOMPARE(WrenTrash::getFilePathToRestore(trashed), original);
    QVERIFY(WrenTrash::getDeletionDate(trashed) > 0);
    // New items go to the home trash all the same.
    QVERIFY(WrenTrash::isEmpty());

    QVERIFY(moveTo(trashed, WrenTrash::getFilePathToRestore(trashed)));
    // Removing the record works on the second mount too; the empty info folder below proves it.
    QVERIFY(WrenTrash::unregisterFile(trashed));
    QCOMPARE(readRaw(original), QByteArray("contents"));
    QVERIFY(folderNames(trash + "/info").isEmpty());
}

QTEST_GUILESS_MAIN(TestWrenTrash)

#include "tst_wrentrash.moc"

// Copies and moves into and out of an sshfs mount of sshd on 127.0.0.1, in
// the test's own network and mount namespaces, run by the service object in
// the test's process. sshfs numbers a folder anew once the kernel forgets
// it: a job that waits on a question meanwhile, or during which the kernel
// drops its caches, still writes into the folders it chose and made, and
// reads from the folders it listed, as they are; a folder swapped for a
// link, or for another folder, is still refused. The other side is faultfs
// over a tmpfs, so that the test can hold a job in the middle, or that
// tmpfs itself. The undo's move back onto the mount makes its hidden copy
// there, which the mount shows under the server's owner. A remove of a
// file the mount still shows after it went on the server says why it
// failed, as on a local disk.

#include "copyjob.h"
#include "faultfsmount.h"
#include "fopsservice.h"
#include "iterationresult.h"
#include "movejob.h"
#include "patterned.h"
#include "removejob.h"
#include "runprogram.h"
#include "runtime/fops.h"
#include "runtime/itemidentity.h"
#include "runtime/movebackitem.h"
#include "scratchmounts.h"
#include "servicejobrun.h"
#include "sshserver.h"
#include "treescan.h"
#include "vfs.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const QString user = QStringLiteral("sftpuser");
const uint userId = 4321;
const QString thePassword = QStringLiteral("sftp pass");
// The test's soft limit of open files.
const int openFilesLimit = 256;

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

bool writeFile(const QString& path, const QByteArray& contents, mode_t mode = 0644)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size()
        && ::chmod(native(path).constData(), mode) == 0;
}

// What a tree holds (tests/common/treescan.h).
QStringList scan(const QString& root)
{
    return MarlinTest::treeLines(root);
}

// The lines of the ten files.
QStringList tenFiles(const QStringList& lines)
{
    return lines.filter(QRegularExpression(QStringLiteral("^/f\\d ")));
}

int openDescriptors()
{
    const QDir::Filters all = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    return QDir(QStringLiteral("/proc/self/fd")).entryList(all).size();
}

ino_t inodeOf(const QString& path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

class TestFOpsJobSshfs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void answerAfterTheFolderWasForgotten_data();
    void answerAfterTheFolderWasForgotten();
    void cachesDroppedDuringTheJob_data();
    void cachesDroppedDuringTheJob();
    void folderSwappedForALink_data();
    void folderSwappedForALink();
    void sourceFolderSwapped_data();
    void sourceFolderSwapped();
    void moreFoldersThanMayBeHeld();
    void moveBackOntoTheMount_data();
    void moveBackOntoTheMount();
    void removeOfAFileAlreadyGone_data();
    void removeOfAFileAlreadyGone();

private:
    struct Run
    {
        bool finished = false;
        // "question: TEXT", "error: TEXT" as they came.
        QStringList messages;
    };

    // Drops the kernel's caches until the folder probe on the mount has a
    // new number: sshfs hears of what the kernel forgot a while later, and
    // whatever is looked up meanwhile keeps its number. False when it
    // still has its number after seconds.
    bool forgetUnheld();
    // A fresh row: the folder of its sources and its target folder. Into
    // the mount, the sources are reached through faultfs; out of it, the
    // target is on the tmpfs, reached through faultfs when faultyTarget.
    // The server's side of a folder on the mount is remote(folder).
    void newRow(QString* source, QString* target, bool out = false, bool faultyTarget = false);
    QString remote(const QString& mounted) const { return m_server->userHome() + mounted.mid(m_mount.size()); }
    // path, on the mount when out, as the server has it: not what sshfs
    // remembers of it.
    QString onServer(const QString& path, bool out) const { return out ? remote(path) : path; }
    // The tree: proj with folders a, a/deeper, b and c and a file in each,
    // and ten files f0 to f9; of modes of their own.
    bool makeTree(const QString& folder);
    // The tree in the row's source folder. On the server it is the
    // account's, its folders writable: a move may empty them.
    bool makeSources(const QString& source, bool out);
    // The sources of a row: the folder proj, or its ten files.
    QStringList sources(const QString& source, const QString& shape) const;
    // Runs a job to its end. Each question or error is answered by reply,
    // or Skip; onCheck is called a few times a second while it runs.
    Run runJob(bool move, const QStringList& sources, const QString& destination,
            const std::function<int(const QString&)>& reply, const std::function<void()>& onCheck = {});

    QString m_root;
    QString m_mount;
    QString m_backing;
    QString m_faulty;
    std::unique_ptr<SshServer> m_server;
    std::unique_ptr<FaultFsMount> m_faults;
    std::unique_ptr<FOpsService> m_service;
    int m_row = 0;
};

void TestFOpsJobSshfs::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("needs root for the server, the mounts and the kernel's caches");
    if (!QFile::exists(QStringLiteral("/dev/fuse")) || !QFile::exists(QStringLiteral("/usr/sbin/sshd")))
        QSKIP("this machine has no FUSE device or no sshd");
    QVERIFY2(!qEnvironmentVariableIsEmpty("MARLIN_TEST_NAMESPACES"), "run it through tests/isolate --net-ns");
    ::umask(022);
    // The jobs may hold half of it (moreFoldersThanMayBeHeld).
    struct rlimit files;
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &files) == 0);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, rlim_t(openFilesLimit));
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &files) == 0);
    m_root = QFileInfo(qEnvironmentVariable("MARLIN_TEST_ROOT")).canonicalFilePath();
    m_server = std::make_unique<SshServer>(m_root + QStringLiteral("/sshd"));
    QVERIFY(m_server->setUp(user, userId, thePassword));
    QVERIFY(m_server->start(22));
    m_mount = m_root + QStringLiteral("/net");
    QVERIFY(QDir().mkpath(m_mount));
    QVERIFY(runWithInput(QStringLiteral("sshfs"),
                         {QStringLiteral("-o"),
                          QStringLiteral("password_stdin,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null"),
                          user + QStringLiteral("@127.0.0.1:"), m_mount},
                         thePassword.toUtf8() + '\n'));
    // What the rows stand on: a folder no one holds gets a new number.
    QVERIFY(QDir().mkpath(m_mount + QStringLiteral("/probe")));
    if (!dropCaches())
        QSKIP("the kernel's caches cannot be dropped here");
    if (!forgetUnheld())
        QSKIP("this sshfs keeps its numbers: the rows would prove nothing");

    m_backing = m_root + QStringLiteral("/backing");
    QVERIFY(mountTmpfs(m_backing, 64 << 20));
    m_faulty = m_root + QStringLiteral("/faulty");
    m_faults = std::make_unique<FaultFsMount>(m_backing, m_faulty);
    QVERIFY(m_faults->isMounted());
    m_service = std::make_unique<FOpsService>();
    QVERIFY(FOps::ptr());
}

void TestFOpsJobSshfs::cleanupTestCase()
{
    m_service.reset();
    m_faults.reset();
    if (!m_mount.isEmpty())
        MarlinTest::run(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_mount});
    if (m_server)
        m_server->stop();
}

bool TestFOpsJobSshfs::forgetUnheld()
{
    const QString probe = m_mount + QStringLiteral("/probe");
    const ino_t before = inodeOf(probe);
    const QDeadlineTimer deadline(10000);
    while (dropCaches()) {
        if (inodeOf(probe) != before)
            return true;
        if (deadline.hasExpired())
            return false;
        // Each drop reaches the whole machine: a pause between them.
        QThread::msleep(50);
    }
    return false;
}

void TestFOpsJobSshfs::newRow(QString* source, QString* target, bool out, bool faultyTarget)
{
    const QString row = QStringLiteral("/row%1").arg(++m_row);
    QVERIFY(QDir().mkpath(m_backing + row));
    if (out) {
        *source = m_mount + row;
        *target = (faultyTarget ? m_faulty : m_backing) + row + QStringLiteral("/dest1");
        QVERIFY(QDir().mkpath(*source));
    } else {
        *source = m_faulty + row;
        *target = m_mount + row + QStringLiteral("/dest1");
    }
    QVERIFY(QDir().mkpath(*target));
}

bool TestFOpsJobSshfs::makeTree(const QString& folder)
{
    const QString proj = folder + QStringLiteral("/proj");
    bool ok = QDir().mkpath(proj + QStringLiteral("/a/deeper"));
    for (int i = 0; i < 10; ++i)
        ok = ok
            && writeFile(proj + QStringLiteral("/f%1").arg(i), patterned(1000 * i + 17, char('a' + i)),
                         i % 2 ? 0600 : 0644);
    ok = ok && writeFile(proj + QStringLiteral("/a/g"), patterned(3000, 'g'))
        && writeFile(proj + QStringLiteral("/a/deeper/h"), patterned(4000, 'h'), 0640);
    for (const char* name : {"b", "c"}) {
        const QString sub = proj + QLatin1Char('/') + QLatin1String(name);
        ok = ok && QDir().mkpath(sub) && writeFile(sub + QStringLiteral("/k"), patterned(2000, name[0]))
            && ::chmod(native(sub).constData(), 0500) == 0;
    }
    // Modes the job gives the folders at its end only.
    return ok && ::chmod(native(proj + QStringLiteral("/a/deeper")).constData(), 0500) == 0
        && ::chmod(native(proj + QStringLiteral("/a")).constData(), 0750) == 0
        && ::chmod(native(proj).constData(), 0555) == 0;
}

bool TestFOpsJobSshfs::makeSources(const QString& source, bool out)
{
    if (!out)
        return makeTree(m_backing + source.mid(m_faulty.size()));
    const QString proj = remote(source) + QStringLiteral("/proj");
    if (!makeTree(remote(source)))
        return false;
    for (const auto& [folder, mode] : {std::pair<const char*, mode_t>{"", 0755}, {"/a", 0750}, {"/a/deeper", 0700},
                                       {"/b", 0700}, {"/c", 0700}}) {
        if (::chmod(native(proj + QLatin1String(folder)).constData(), mode) != 0)
            return false;
    }
    return MarlinTest::run(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(userId), proj});
}

QStringList TestFOpsJobSshfs::sources(const QString& source, const QString& shape) const
{
    const QString proj = source + QStringLiteral("/proj");
    if (shape == QLatin1String("tree"))
        return {proj};
    QStringList files;
    for (int i = 0; i < 10; ++i)
        files << proj + QStringLiteral("/f%1").arg(i);
    return files;
}

TestFOpsJobSshfs::Run TestFOpsJobSshfs::runJob(bool move, const QStringList& sources, const QString& destination,
                                            const std::function<int(const QString&)>& reply,
                                            const std::function<void()>& onCheck)
{
    EntryList list;
    for (const QString& source : sources)
        list << VFS::ptr()->entry(source);
    const Entry target = VFS::ptr()->entry(destination);
    FOpsJob* job = move ? static_cast<FOpsJob*>(new MoveJob(list, target, m_service.get()))
                        : static_cast<FOpsJob*>(new CopyJob(list, target, m_service.get()));
    Run result;
    QTimer checker;
    if (onCheck) {
        connect(&checker, &QTimer::timeout, this, onCheck);
        checker.start(5);
    }
    result.finished = MarlinTest::runServiceJob(m_service.get(), job, [&](const char* kind, const QString& text) {
                          result.messages << QLatin1String(kind) + QStringLiteral(": ") + text;
                          return reply ? reply(text) : int(IterationResult::ReplySkip);
                      }).finished;
    return result;
}

void TestFOpsJobSshfs::answerAfterTheFolderWasForgotten_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("out"); // out of the mount, into a tmpfs
    for (const bool out : {false, true}) {
        const char* way = out ? " out of the mount" : "";
        for (const bool move : {false, true}) {
            const char* request = move ? "move" : "copy";
            // The first file is there already: Yes replaces it.
            QTest::addRow("%s ten files%s, a file exists", request, way) << move << "files" << out;
            // proj is there already, with a file of its own: Yes merges.
            QTest::addRow("%s a tree%s, its folder exists", request, way) << move << "tree" << out;
        }
    }
}

// The job asks about what is in its way; while the question waits, the
// kernel forgets the folders, which come back with new numbers. The answer
// goes on into them, or on reading from them: everything arrives, nothing
// is reported changed, and a move leaves nothing behind.
void TestFOpsJobSshfs::answerAfterTheFolderWasForgotten()
{
    QFETCH(bool, move);
    QFETCH(QString, shape);
    QFETCH(bool, out);
    QString source;
    QString target;
    newRow(&source, &target, out);
    QVERIFY(makeSources(source, out));
    const QString proj = source + QStringLiteral("/proj");
    const QStringList before = scan(proj);
    const bool tree = shape == QLatin1String("tree");
    if (tree) {
        QVERIFY(QDir().mkpath(target + QStringLiteral("/proj")));
        QVERIFY(writeFile(target + QStringLiteral("/proj/kept"), "kept"));
    } else {
        QVERIFY(writeFile(target + QStringLiteral("/f0"), "older"));
    }
    bool dropped = false;
    const Run result = runJob(move, sources(source, shape), target, [&](const QString&) {
        // The kernel forgets what no one holds.
        dropped = forgetUnheld();
        return int(IterationResult::ReplyYes);
    });
    QVERIFY(result.finished);
    QVERIFY(dropped);
    QVERIFY2(result.messages.size() == 1 && result.messages.first().startsWith(QLatin1String("question: ")),
             qPrintable(result.messages.join(QLatin1Char('\n'))));
    const QString arrived = onServer(tree ? target + QStringLiteral("/proj") : target, !out);
    QStringList expected = tree ? before : tenFiles(before);
    if (tree)
        expected << QStringLiteral("/kept %1 644")
                        .arg(QString::fromLatin1(QCryptographicHash::hash("kept", QCryptographicHash::Sha256).toHex()));
    expected.sort();
    QCOMPARE(tree ? scan(arrived) : tenFiles(scan(arrived)), expected);
    QCOMPARE(QFileInfo::exists(onServer(proj + QStringLiteral("/f9"), out)), !move);
    if (move && tree)
        QVERIFY(!QFileInfo::exists(onServer(proj, out)));
}

void TestFOpsJobSshfs::cachesDroppedDuringTheJob_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<QString>("shape");
    // Into the mount, the file of proj whose read is held; out of it, the
    // step on the target (a name made or a sync) that is held.
    QTest::addColumn<QString>("held");
    QTest::addColumn<bool>("out");
    for (const bool move : {false, true}) {
        const char* request = move ? "move" : "copy";
        QTest::addRow("%s ten files, at the fifth", request) << move << "files" << "f4" << false;
        // Nothing is in use in a, b and c any more, which get their modes
        // at the end.
        QTest::addRow("%s a tree, at the fifth of its files", request) << move << "tree" << "f4" << false;
    }
    for (const bool move : {false, true}) {
        const char* request = move ? "move" : "copy";
        QTest::addRow("%s ten files out of the mount, at the fifth step", request) << move << "files" << "5" << true;
        // After proj, a and a/deeper are made: b, c and proj itself are
        // listed and not in use.
        QTest::addRow("%s a tree out of the mount, at the fourth step", request) << move << "tree" << "4" << true;
    }
}

// While the job reads a file, or writes one, the kernel drops its caches;
// the job goes on into the folders it chose and made, and gives them their
// modes at its end, or on reading from the folders it listed.
void TestFOpsJobSshfs::cachesDroppedDuringTheJob()
{
    QFETCH(bool, move);
    QFETCH(QString, shape);
    QFETCH(QString, held);
    QFETCH(bool, out);
    QString source;
    QString target;
    newRow(&source, &target, out, true);
    QVERIFY(makeSources(source, out));
    const QString proj = source + QStringLiteral("/proj");
    const QStringList before = scan(proj);
    const bool tree = shape == QLatin1String("tree");
    // What faultfs holds, and is released below.
    const QString holding = out ? m_faulty : proj;
    if (out)
        QVERIFY(FaultFsMount::setFault(m_faulty, "step-hold", held.toLatin1()));
    else
        QVERIFY(FaultFsMount::setFault(proj + QLatin1Char('/') + held, "read-hold", "1"));
    bool dropped = false;
    const Run result = runJob(move, sources(source, shape), target, {}, [&] {
        if (dropped || FaultFsMount::readFault(holding, "held") != "1")
            return;
        dropped = forgetUnheld();
        FaultFsMount::setFault(holding, "release", "1");
    });
    if (out)
        QVERIFY(FaultFsMount::setFault(m_faulty, "step-hold", "0"));
    QVERIFY(result.finished);
    QVERIFY(dropped);
    QVERIFY2(result.messages.isEmpty(), qPrintable(result.messages.join(QLatin1Char('\n'))));
    const QString arrived = onServer(tree ? target + QStringLiteral("/proj") : target, !out);
    QCOMPARE(tree ? scan(arrived) : tenFiles(scan(arrived)), tree ? before : tenFiles(before));
    QCOMPARE(QFileInfo::exists(onServer(proj + QStringLiteral("/f9"), out)), !move);
    if (move && tree)
        QVERIFY(!QFileInfo::exists(onServer(proj, out)));
}

void TestFOpsJobSshfs::folderSwappedForALink_data()
{
    QTest::addColumn<bool>("move");
    QTest::newRow("copy") << false;
    QTest::newRow("move") << true;
}

// While the job reads the file in proj/a/deeper, the folder it made for
// proj on the mount is moved aside and a link to a private folder put in its
// place, and the kernel drops its caches. Nothing goes through the link:
// what was still to go into the folder is refused as changed, and stays
// whole in its source when moved.
void TestFOpsJobSshfs::folderSwappedForALink()
{
    QFETCH(bool, move);
    QString source;
    QString target;
    newRow(&source, &target);
    QVERIFY(makeTree(m_backing + source.mid(m_faulty.size())));
    const QString proj = source + QStringLiteral("/proj");
    const QStringList before = scan(proj);
    const QString privateFolder = remote(target) + QStringLiteral("/../private");
    QVERIFY(QDir().mkpath(privateFolder + QStringLiteral("/a")));
    QVERIFY(writeFile(privateFolder + QStringLiteral("/f0"), "mine", 0600));
    // The server's account may write there: only the job's care keeps it
    // out.
    QVERIFY(MarlinTest::run(QStringLiteral("chown"),
                            {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(userId), privateFolder}));
    const QStringList privateBefore = scan(privateFolder);
    const QString made = target + QStringLiteral("/proj");
    QVERIFY(FaultFsMount::setFault(proj + QStringLiteral("/a/deeper/h"), "read-hold", "1"));
    bool swapped = false;
    const Run result = runJob(move, {proj}, target, {}, [&] {
        if (swapped || FaultFsMount::readFault(proj, "held") != "1")
            return;
        swapped = ::rename(native(made).constData(), native(made + QStringLiteral(".old")).constData()) == 0
            && ::symlink(native(QDir::cleanPath(privateFolder)).constData(), native(made).constData()) == 0
            && forgetUnheld();
        FaultFsMount::setFault(proj, "release", "1");
    });
    QVERIFY(result.finished);
    QVERIFY(swapped);
    QCOMPARE(scan(privateFolder), privateBefore);
    QVERIFY(QFileInfo(remote(made)).isSymLink());
    const QString changed = QStringLiteral("The folder '%1' changed during the operation").arg(made);
    QVERIFY2(!result.messages.filter(changed).isEmpty(), qPrintable(result.messages.join(QLatin1Char('\n'))));
    // Every file whole: in the folder the job made, now proj.old, or where
    // it came from.
    const QStringList kept = scan(remote(made) + QStringLiteral(".old"));
    const QStringList left = scan(proj);
    for (const QString& line : before) {
        if (line.contains(QLatin1String(" folder ")))
            continue;
        QVERIFY2(kept.contains(line) || left.contains(line), qPrintable(line));
    }
    // The file held during the swap went on into the folder the job made.
    QVERIFY2(!kept.filter(QStringLiteral("/a/deeper/h ")).isEmpty(), qPrintable(kept.join(QLatin1Char('\n'))));
}

void TestFOpsJobSshfs::sourceFolderSwapped_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("link"); // else another folder
    for (const bool move : {false, true}) {
        const char* request = move ? "move" : "copy";
        QTest::addRow("%s, a link in its place", request) << move << true;
        QTest::addRow("%s, another folder in its place", request) << move << false;
    }
}

// While the job writes a file of proj/a, the folder proj/c on the mount is
// moved aside to c.old, a link to a folder beside proj (or another folder)
// put in its place, and the kernel drops its caches. Nothing is read
// through the link or from the other folder: the file of c is refused, and
// stays whole in c.old when moved; everything else arrives.
void TestFOpsJobSshfs::sourceFolderSwapped()
{
    QFETCH(bool, move);
    QFETCH(bool, link);
    QString source;
    QString target;
    newRow(&source, &target, true, true);
    QVERIFY(makeSources(source, true));
    const QString proj = source + QStringLiteral("/proj");
    const QString swapped = proj + QStringLiteral("/c");
    const QStringList before = scan(proj);
    const QString other = source + QStringLiteral("/other");
    QVERIFY(QDir().mkpath(other));
    QVERIFY(writeFile(other + QStringLiteral("/k"), "mine", 0600));
    const QString otherAt = link ? other : swapped;
    const QStringList otherBefore = scan(remote(other));
    QVERIFY(FaultFsMount::setFault(m_faulty, "step-hold", "4"));
    bool done = false;
    const Run result = runJob(move, {proj}, target, {}, [&] {
        if (done || FaultFsMount::readFault(m_faulty, "held") != "1")
            return;
        done = true;
        QVERIFY(::rename(native(swapped).constData(), native(swapped + QStringLiteral(".old")).constData()) == 0);
        QVERIFY(link ? ::symlink("../other", native(swapped).constData()) == 0
                     : ::rename(native(other).constData(), native(swapped).constData()) == 0);
        QVERIFY(forgetUnheld());
        FaultFsMount::setFault(m_faulty, "release", "1");
    });
    QVERIFY(FaultFsMount::setFault(m_faulty, "step-hold", "0"));
    QVERIFY(result.finished);
    QVERIFY(done);
    QCOMPARE(QFileInfo(remote(swapped)).isSymLink(), link);
    QCOMPARE(scan(remote(otherAt)), otherBefore);
    // Only what was in c is refused.
    QVERIFY2(!result.messages.isEmpty() && result.messages.filter(swapped).size() == result.messages.size(),
             qPrintable(result.messages.join(QLatin1Char('\n'))));
    const QStringList arrived = scan(target + QStringLiteral("/proj"));
    const QStringList kept = scan(remote(swapped) + QStringLiteral(".old"));
    const QStringList left = scan(remote(proj));
    QVERIFY2(arrived.filter(QRegularExpression(QStringLiteral("^/c/"))).isEmpty(),
             qPrintable(arrived.join(QLatin1Char('\n'))));
    for (const QString& line : before) {
        if (line.contains(QLatin1String(" folder ")))
            continue;
        if (line.startsWith(QLatin1String("/c/"))) {
            QVERIFY2(kept.contains(line.mid(2)), qPrintable(line));
            continue;
        }
        QVERIFY2(arrived.contains(line), qPrintable(line));
        QVERIFY2(left.contains(line) != move, qPrintable(line));
    }
}

// A tree of more folders than the jobs of the process may hold: the job
// holds no more than half the limit of open files and completes, and
// closes what it held at its end.
void TestFOpsJobSshfs::moreFoldersThanMayBeHeld()
{
    QString source;
    QString target;
    newRow(&source, &target);
    const int folders = openFilesLimit * 3 / 4;
    const QString many = m_backing + source.mid(m_faulty.size()) + QStringLiteral("/many");
    for (int i = 0; i < folders; ++i) {
        const QString folder = many + QStringLiteral("/d%1").arg(i, 3, 10, QLatin1Char('0'));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(folder + QStringLiteral("/f"), patterned(100, char(i))));
    }
    QVERIFY(writeFile(many + QStringLiteral("/zz"), patterned(1000, 'z')));
    const QStringList before = scan(many);
    const int idle = openDescriptors();
    int whileHeld = 0;
    QVERIFY(FaultFsMount::setFault(source + QStringLiteral("/many/zz"), "read-hold", "1"));
    const Run result = runJob(false, {source + QStringLiteral("/many")}, target, {}, [&] {
        if (whileHeld || FaultFsMount::readFault(source + QStringLiteral("/many"), "held") != "1")
            return;
        whileHeld = openDescriptors();
        FaultFsMount::setFault(source + QStringLiteral("/many"), "release", "1");
    });
    QVERIFY(result.finished);
    QCOMPARE(result.messages, QStringList());
    QCOMPARE(scan(remote(target) + QStringLiteral("/many")), before);
    // Held: as many as it may, and a few it works with.
    QVERIFY2(whileHeld >= idle + openFilesLimit / 2 && whileHeld <= idle + openFilesLimit / 2 + 16,
             qPrintable(QStringLiteral("%1 open, %2 before").arg(whileHeld).arg(idle)));
    QTRY_VERIFY2_WITH_TIMEOUT(openDescriptors() <= idle, qPrintable(QString::number(openDescriptors())), 30000);
}

void TestFOpsJobSshfs::moveBackOntoTheMount_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("file") << false;
    QTest::newRow("folder") << true;
}

// The undo of a move off the mount moves the item back onto it: its copy
// is made there under a hidden name that the mount shows under the
// server's owner of the user's files, as it shows the folder it goes back
// to, which only that owner may change.
void TestFOpsJobSshfs::moveBackOntoTheMount()
{
    QFETCH(bool, folder);
    QString back;
    QString unused;
    newRow(&back, &unused, true);
    const QString from = m_backing + QStringLiteral("/row%1").arg(m_row);
    const QByteArray name = "-moved \n\xe9%41";
    const QString item = from + QLatin1Char('/') + QFile::decodeName(name);
    if (folder) {
        QVERIFY(QDir().mkpath(item + QStringLiteral("/sub")));
        QVERIFY(writeFile(item + QStringLiteral("/a"), patterned(300000, 'a')));
        QVERIFY(writeFile(item + QStringLiteral("/sub/b"), patterned(100, 'b'), 0600));
    } else {
        QVERIFY(writeFile(item, patterned(300000, 'a'), 0640));
    }
    const QStringList before = scan(item);

    MoveBackItem request;
    struct stat st;
    QVERIFY(::stat(native(from).constData(), &st) == 0);
    request.folder = native(from);
    request.folderDevice = st.st_dev;
    request.folderInode = st.st_ino;
    request.name = name;
    const int fd = ::open(native(from).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    request.identity = ItemIdentity::of(fd, name);
    ::close(fd);
    QVERIFY(::stat(native(back).constData(), &st) == 0);
    // The mount shows the folder under the server's owner, writable by it alone.
    QVERIFY(st.st_uid != ::geteuid());
    QCOMPARE(st.st_mode & (S_IWGRP | S_IWOTH), mode_t(0));
    request.back = native(back);
    request.backDevice = st.st_dev;
    request.backInode = st.st_ino;
    request.backName = name;

    const QString stamp = QStringLiteral("moveback%1").arg(m_row);
    int result = -100;
    const auto connection = connect(m_service.get(), &FOpsService::operationFinished, this,
                                    [&](const QString& finished, int res, const EntryList&) {
                                        if (finished == stamp)
                                            result = res;
                                    });
    m_service->moveBack(stamp, request);
    QTRY_VERIFY_WITH_TIMEOUT(result != -100, 60000);
    disconnect(connection);
    QCOMPARE(result, 0);
    const QString arrived = remote(back) + QLatin1Char('/') + QFile::decodeName(name);
    QCOMPARE(scan(arrived), before);
    QVERIFY(!QFileInfo::exists(item));
    // Nothing hidden stays on the server.
    QCOMPARE(QDir(remote(back)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{QFile::decodeName(name)});
}

void TestFOpsJobSshfs::removeOfAFileAlreadyGone_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("gone.txt") << QByteArray("gone.txt");
    QTest::newRow("a name that is not UTF-8") << QByteArray("-gone \n\xe9%41");
}

// The file is listed through the mount, then removed on the server as by
// another terminal: sshfs still shows it for a while, the remove job takes
// it, and its row says why it cannot remove it.
void TestFOpsJobSshfs::removeOfAFileAlreadyGone()
{
    QFETCH(QByteArray, name);
    QString folder;
    QString unused;
    newRow(&folder, &unused, true);
    const QString path = folder + QLatin1Char('/') + QFile::decodeName(name);
    QVERIFY(writeFile(path, "soon gone"));
    const Entry entry = VFS::ptr()->entry(path);
    QVERIFY(entry.isFile());
    QVERIFY(QFile::remove(remote(path)));
    const ServiceJobRun result =
        runServiceJob(m_service.get(), new RemoveJob(EntryList() << entry, m_service.get()));
    QVERIFY(result.finished);
    QCOMPARE(result.messages,
             QStringList{QStringLiteral("Can't remove \"%1\".\nNo such file or directory").arg(entry.path())});
    QVERIFY(!QFileInfo::exists(remote(path)));
}

QTEST_MAIN(TestFOpsJobSshfs)
#include "tst_fopsjobsshfs.moc"

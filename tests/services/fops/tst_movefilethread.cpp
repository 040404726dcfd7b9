// The move and remove workers on file systems of the test's own (tmpfs,
// loop ext4, FUSE with faults): a move is a rename on one file system and a
// checked copy across them, and the source goes only when the target is
// complete under its name.

#include "faultfsmount.h"
#include "fopsjob.h"
#include "iterationresult.h"
#include "movefilethread.h"
#include "movejob.h"
#include "removefilethread.h"
#include "scratchmounts.h"
#include "vfs.h"

#include <QCryptographicHash>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

// A qint64, so that 20 * MiB has the same type as qint64(0) in the braced lists of move_data(),
// where all pairs must have one type.
constexpr qint64 MiB = 1024 * 1024;
// Long past and with a nanosecond part: a copy that kept the time of its writing, or one cut to
// whole seconds, differs from the source in describe().
const struct timespec sourceTime = {1234567890, 123456789};

// The bytes live until the end of the full expression, so constData() of the result may be passed
// to a system call but not stored.
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Fills the file with bytes that depend on their offset (0, 18, 37, ...). The pattern repeats
// every 1792 bytes, which doesn't divide 1 MiB, so neighbouring chunks differ and a chunk copied
// twice or to the wrong place changes the hash. On failure the file stays as far as it got.
bool writeData(const QString& path, qint64 size, mode_t mode = 0640)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    QByteArray chunk(int(MiB), Qt::Uninitialized);
    qint64 done = 0;
    bool ok = true;
    // A size of 0 never enters the loop and gives an empty file. A short write counts as a failure
    // and isn't retried.
    while (ok && done < size) {
        const int n = int(qMin<qint64>(MiB, size - done));
        for (int i = 0; i < n; ++i)
            chunk[i] = char((done + i) * 131 / 7);
        ok = ::write(fd, chunk.constData(), size_t(n)) == n;
        done += n;
    }
    // Set after the last write, which would move the modification time again. fchmod() gives the
    // exact mode whatever the umask is, and UTIME_OMIT leaves the access time alone.
    const struct timespec times[2] = {{0, UTIME_OMIT}, sourceTime};
    ok = ok && ::fchmod(fd, mode) == 0 && ::futimens(fd, times) == 0;
    // close() stands first so that it runs after a failed write too; its own error also makes the
    // result false.
    return ::close(fd) == 0 && ok;
}

// sha256 or link text, mode and time; empty when missing.
QString describe(const QString& path)
{
    // lstat() describes a link itself, so a dangling link isn't taken for a missing file.
    struct stat st;
    if (::lstat(native(path).constData(), &st) != 0)
        return QString();
    QByteArray content;
    if (S_ISLNK(st.st_mode)) {
        char buffer[4096];
        const ssize_t n = ::readlink(native(path).constData(), buffer, sizeof buffer);
        // readlink() writes no terminating zero, so the length has to be passed; a failure (-1)
        // becomes an empty text.
        content = "link " + QByteArray(buffer, int(qMax<ssize_t>(n, 0)));
    } else {
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // A folder can't be opened like this and gets the hash of no bytes: it is compared by mode
        // and time alone.
        if (file.open(QIODevice::ReadOnly))
            hash.addData(&file);
        content = hash.result().toHex().left(16);
        // The mask keeps the permission, set-id and sticky bits and drops the file type; written
        // in octal, the default of writeData() reads "640". Links get no mode.
        content += " mode " + QByteArray::number(st.st_mode & 07777, 8);
    }
    const struct timespec time = st.st_mtim;
    return QString::fromLatin1(content) + QStringLiteral(" time %1.%2").arg(time.tv_sec).arg(time.tv_nsec);
}

// Hidden is needed to see a partial file such as ".f.wren-part", System to see dangling links.
// Sorting gives a fixed order for comparisons; a missing folder gives an empty list.
QStringList listing(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

// Without a result the worker had nothing to ask or report; result then holds only its defaults.
struct Outcome
{
    bool hasResult = false;
    IterationResult result;
    qulonglong processed = 0;
};

// Runs one worker to its end and blocks meanwhile, with no job around it to answer questions. The
// masks hold the cases answered in advance, such as CaseTargetExists. There is no time limit: a
// worker that hangs hangs the test.
template<typename Worker>
Outcome runWorker(const PathAnalyzerPair& pair, int yesMask, int skipMask)
{
    Outcome outcome;
    QMutex mutex;
    Worker worker(pair, yesMask, skipMask);
    // The connection must be direct. The worker object belongs to the calling thread, so a signal
    // from its running thread would otherwise be queued there, and as that thread blocks in wait()
    // and runs no event loop afterwards, the sum would stay 0.
    QObject::connect(&worker, &FOpsThread::processed, &worker,
                     [&](qulonglong size) {
                         QMutexLocker locker(&mutex);
                         outcome.processed += size;
                     },
                     Qt::DirectConnection);
    worker.start();
    worker.wait();
    // Read only after wait(), when the thread has ended, and copied because the worker is
    // destroyed on return.
    if (worker.result()) {
        outcome.hasResult = true;
        outcome.result = *worker.result();
    }
    return outcome;
}

// The first argument is the folder that holds the source. remove() builds its pairs here as well,
// with an empty target folder.
PathAnalyzerPair pairOf(const QString& source, const QString& targetFolder)
{
    return PathAnalyzerPair(QFileInfo(source).path(), VFS::ptr()->entry(source), VFS::ptr()->entry(targetFolder),
                            PathAnalyzerPair::MoveMode);
}

} // namespace

// The mounts are made once and shared by all tests; the tests keep apart by taking new folders
// from folder(). File contents, modes and times are compared through describe(), leftovers through
// listing().
class TestMoveFileThread : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_top;
    // Never reset and common to all file systems, so no two calls of folder() give the same path,
    // even for a source and a target both on tmpfs.
    int m_row = 0;
    // Declared after m_dir and so destroyed before it: the mount object goes before the temporary
    // folder is deleted.
    std::unique_ptr<FaultFsMount> m_fuse;

    // Where a file of the FUSE mount lies, past its faults.
    QString backingPath(const QString& path) const
    {
        // For example, m_top/fuse/row3/f becomes m_top/tmpfs/fuse/row3/f; a path outside the mount
        // comes back unchanged, so callers needn't know where a file lies.
        const QString fuse = m_top + QStringLiteral("/fuse/");
        return path.startsWith(fuse) ? m_top + QStringLiteral("/tmpfs/fuse/") + path.mid(fuse.size()) : path;
    }

    // A file of size bytes in a fresh folder of the FUSE mount, and its
    // description as stored behind the mount.
    QString fuseFile(const QString& name, qint64 size, QString* stored)
    {
        // The description is taken before the caller sets a fault, and behind the mount. An empty
        // return value means that writing failed, and *stored is then untouched.
        const QString path = folder(QStringLiteral("fuse")) + QLatin1Char('/') + name;
        if (!writeData(path, size))
            return QString();
        *stored = describe(backingPath(path));
        return path;
    }

    // Not usable for the read-only mount, where no folder can be made any more; faults() takes the
    // prepared ro/dst instead.
    QString folder(const QString& fileSystem)
    {
        const QString path = m_top + QLatin1Char('/') + fileSystem + QStringLiteral("/row%1").arg(++m_row);
        QDir().mkpath(path);
        return path;
    }

private Q_SLOTS:
    void initTestCase();
    void move_data();
    void move();
    void faults_data();
    void faults();
    void incompleteFile_data();
    void incompleteFile();
    void sourceChangedDuringMove();
    void killedMove();
    void remove_data();
    void remove();
};

// Runs once before the tests. The order matters: a mount has to exist before the folder, image or
// file that lies in it.
void TestMoveFileThread::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ::umask(022);
    m_top = m_dir.path();
    VFS::ptr();
    // Also holds what is written through the FUSE mount, so the 256 MiB of killedMove() must fit
    // in here.
    QVERIFY(mountTmpfs(m_top + QStringLiteral("/tmpfs"), 512 * MiB));
    // Holds the 512 MiB image that backs the ext4 mount.
    QVERIFY(mountTmpfs(m_top + QStringLiteral("/images"), 1024 * MiB));
    QVERIFY(mountImage(m_top + QStringLiteral("/images/ext4.img"), m_top + QStringLiteral("/ext4"),
                       QStringLiteral("ext4"), 512 * MiB));
    // The backing folder has to be there before it is mounted under its second path.
    QVERIFY(QDir().mkpath(m_top + QStringLiteral("/tmpfs/fuse")));
    m_fuse.reset(new FaultFsMount(m_top + QStringLiteral("/tmpfs/fuse"), m_top + QStringLiteral("/fuse")));
    QVERIFY(m_fuse->isMounted());
    // Half the size of the 32 MiB file that faults() moves here, so the copy runs out of space
    // without an injected fault.
    QVERIFY(mountTmpfs(m_top + QStringLiteral("/small"), 16 * MiB));
    // Filled first and made read-only last: dst is the target of a row in faults(), f the item of
    // a row in remove().
    QVERIFY(mountTmpfs(m_top + QStringLiteral("/ro"), MiB));
    QVERIFY(QDir().mkpath(m_top + QStringLiteral("/ro/dst")));
    QVERIFY(writeData(m_top + QStringLiteral("/ro/f"), 1000));
    QVERIFY(remountReadOnly(m_top + QStringLiteral("/ro")));
}

// The kind is more than a label: move() reads words such as "exists", "hard", "Yes", "Skip" and
// "question" from it, by start, end or content, so a reworded kind can change what is set up and
// checked.
void TestMoveFileThread::move_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("size");
    // Only the first pair stays on one file system and can be a rename; the others need a copy.
    // With 15 kinds, one of them for the first pair only, that makes 15 + 3 * 14 = 57 rows.
    for (const auto& [from, to] : {std::make_pair("tmpfs", "tmpfs"), std::make_pair("tmpfs", "ext4"),
                                   std::make_pair("ext4", "tmpfs"), std::make_pair("fuse", "ext4")}) {
        for (const auto& [kind, size] :
             {std::make_pair("file", qint64(0)), std::make_pair("file", qint64(1)),
              std::make_pair("file", 20 * MiB), std::make_pair("link", qint64(0)),
              std::make_pair("dangling link", qint64(0)), std::make_pair("exists, question", qint64(10)),
              std::make_pair("exists, Skip", qint64(10)), std::make_pair("exists, Yes", qint64(10)),
              std::make_pair("exists as a link, Yes", qint64(10)), std::make_pair("hard link, Yes", qint64(10)),
              // A link to the source is another item than the source: it
              // is asked about, and replaced, never written through.
              std::make_pair("exists as a link to the source, question", qint64(10)),
              std::make_pair("exists as a link to the source, Skip", qint64(10)),
              std::make_pair("exists as a link to the source, Yes", qint64(10)),
              std::make_pair("exists as a link to the source, Yes", 20 * MiB),
              std::make_pair("source gone", qint64(10))}) {
            // The same file under the target's name needs one file system.
            if (std::strncmp(kind, "hard", 4) == 0 && std::strcmp(from, to) != 0)
                continue;
            // The size in the name keeps apart the two rows that share the kind "exists as a link
            // to the source, Yes".
            QTest::addRow("%s to %s: %s %lld", from, to, kind, size)
                << QString::fromLatin1(from) << QString::fromLatin1(to) << QString::fromLatin1(kind) << size;
        }
    }
}

void TestMoveFileThread::move()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, kind);
    QFETCH(qint64, size);
    // The guide's name: not UTF-8, blanks, a newline, "%", a leading "-".
    const QString name = QFile::decodeName(QByteArray("-a b\n%\xff") + QByteArray(200, 'n'));
    // Two calls give two folders, so source and target can bear the same name. The name has 207
    // bytes, which leaves room under the 255 of NAME_MAX for the affixes of the hidden partial
    // file.
    const QString s = folder(from);
    const QString d = folder(to);
    const QString src = s + QLatin1Char('/') + name;
    const QString dst = d + QLatin1Char('/') + name;
    // True for "link" and "dangling link" only, where the source itself is a link; the kinds with
    // a link at the target end in an answer.
    const bool link = kind.endsWith(QLatin1String("link")) && !kind.startsWith(QLatin1String("hard"));
    if (link) {
        // The link text is relative, so the moved link names nothing in the new folder; the test
        // compares its text and time, not what it leads to.
        QVERIFY(writeData(s + QStringLiteral("/target"), 10));
        QVERIFY(::symlink(kind == QLatin1String("link") ? "target" : "nowhere", native(src).constData()) == 0);
    } else if (kind != QLatin1String("source gone")) {
        QVERIFY(writeData(src, size));
    }
    const bool linkToSource = kind.startsWith(QLatin1String("exists as a link to the source"));
    if (linkToSource)
        QVERIFY(::symlink(native(src).constData(), native(dst).constData()) == 0);
    else if (kind.startsWith(QLatin1String("exists")) && kind != QLatin1String("exists as a link, Yes"))
        QVERIFY(writeData(dst, 3, 0600));
    // symlink() doesn't need its target to exist, so dst points to a missing file here. Writing
    // through the link would create that file and show in the comparison with linkTarget.
    if (kind == QLatin1String("exists as a link, Yes"))
        QVERIFY(::symlink(native(s + QStringLiteral("/target")).constData(), native(dst).constData()) == 0
                || (writeData(s + QStringLiteral("/target"), 10)
                    && ::symlink(native(s + QStringLiteral("/target")).constData(), native(dst).constData()) == 0));
    // Both names now lead to one inode. rename() between two such names succeeds and does nothing,
    // so the worker has to detect the case itself.
    if (kind.startsWith(QLatin1String("hard link")))
        QVERIFY(::link(native(src).constData(), native(dst).constData()) == 0);
    // Taken once everything is set up. An empty text stands for "missing" and is compared like any
    // other, so items that must not appear are covered too.
    const QString sourceBefore = describe(src);
    const QString targetBefore = describe(dst);
    const QString linkTarget = describe(s + QStringLiteral("/target"));
    // The answer given in advance. "hard link, Yes" gets it as well and must still fail: Yes
    // permits replacing another item, not the source by itself.
    const int yes = kind.contains(QLatin1String("Yes")) ? int(IterationResult::CaseTargetExists) : 0;
    const int skip = kind.contains(QLatin1String("Skip")) ? int(IterationResult::CaseTargetExists) : 0;

    const Outcome outcome = runWorker<MoveFileThread>(pairOf(src, d), yes, skip);

    QCOMPARE(describe(s + QStringLiteral("/target")), linkTarget);
    // Asked, skipped or done, never refused.
    if (linkToSource)
        QVERIFY2(!outcome.hasResult || outcome.result.caseId == int(IterationResult::CaseTargetExists),
                 qPrintable(outcome.result.message));
    // With both masks at 0 nobody has answered, so the worker must stop and hand the question
    // back.
    if (kind.endsWith(QLatin1String("question"))) {
        QVERIFY(outcome.hasResult);
        QCOMPARE(outcome.result.caseId, int(IterationResult::CaseTargetExists));
        QCOMPARE(outcome.result.caseType, int(IterationResult::CaseTypeQuestion));
    }
    if (kind == QLatin1String("source gone") || kind.startsWith(QLatin1String("hard link"))) {
        QVERIFY(outcome.hasResult);
        QCOMPARE(outcome.result.caseId, int(IterationResult::CaseError));
        QVERIFY2(outcome.result.message.contains(kind == QLatin1String("source gone")
                                                     ? QStringLiteral("Source doesn't exist")
                                                     : QStringLiteral("Destination coincides with source")),
                 qPrintable(outcome.result.message));
    }
    // Reached by the question, error and Skip rows. For Skip it isn't checked whether a result
    // came back, only that both sides are as before.
    if (outcome.hasResult || skip) {
        // Nothing changed.
        QCOMPARE(describe(src), sourceBefore);
        QCOMPARE(describe(dst), targetBefore);
        // No partial file may be left beside the old target either.
        QCOMPARE(listing(d), targetBefore.isEmpty() ? QStringList() : QStringList{name});
        return;
    }
    // Covers content, mode and time in one text. A target that was a link before must now be the
    // file, since a link's text starts with "link".
    QCOMPARE(describe(dst), sourceBefore);
    QVERIFY(describe(src).isEmpty());
    QCOMPARE(listing(d), QStringList{name});
    // A rename reports the full size just as a copy does; a link counts as 0.
    QCOMPARE(outcome.processed, link ? 0 : qulonglong(size));
}

// An empty fault means that none is set: the last two rows fail because of the mount itself. The
// read fault is at 5 * 1024 * 1024 = 5242880, a quarter into the file.
void TestMoveFileThread::faults_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("sourceFault");
    QTest::addColumn<QByteArray>("targetFault");
    QTest::addColumn<int>("caseId");
    QTest::addColumn<QString>("message");
    // An int because the column is one, and a row's value must have the type of its column.
    const int incomplete = IterationResult::CaseIncompleteFile;
    QTest::newRow("read EIO at 5 MiB") << "fuse" << "ext4" << 20 * MiB << QByteArray("read-eio=5242880")
                                       << QByteArray() << incomplete << "Failed to read source file";
    QTest::newRow("fsync EIO") << "tmpfs" << "fuse" << 20 * MiB << QByteArray() << QByteArray("fsync-eio=1")
                               << incomplete << "Can't write target file";
    QTest::newRow("ENOSPC on a 16 MiB tmpfs") << "tmpfs" << "small" << 32 * MiB << QByteArray() << QByteArray()
                                              << incomplete << "Can't write target file";
    QTest::newRow("read-only target") << "tmpfs" << "ro" << MiB << QByteArray() << QByteArray()
                                      << int(IterationResult::CaseError) << "Can't move";
}

void TestMoveFileThread::faults()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(qint64, size);
    QFETCH(QByteArray, sourceFault);
    QFETCH(QByteArray, targetFault);
    QFETCH(int, caseId);
    QFETCH(QString, message);
    const QString s = folder(from);
    const QString d = to == QLatin1String("ro") ? m_top + QStringLiteral("/ro/dst") : folder(to);
    const QString src = s + QStringLiteral("/f");
    QVERIFY(writeData(src, size));
    // The fault is set on the path in the mount, while the comparison reads the stored file, where
    // the fault doesn't apply.
    const QString backing = backingPath(src);
    const QString before = describe(backing);
    // "read-eio=5242880" becomes the name "read-eio" and the value "5242880". An empty fault has
    // no second part, hence the checks before the calls.
    const auto setFault = [](const QString& path, const QByteArray& fault) {
        const QList<QByteArray> parts = fault.split('=');
        return FaultFsMount::setFault(path, parts[0].constData(), parts[1]);
    };
    if (!sourceFault.isEmpty())
        QVERIFY(setFault(src, sourceFault));
    // Set on the folder, as the target file doesn't exist yet.
    if (!targetFault.isEmpty())
        QVERIFY(setFault(d, targetFault));
    const Outcome outcome = runWorker<MoveFileThread>(pairOf(src, d), 0, 0);
    QVERIFY(outcome.hasResult);
    QCOMPARE(outcome.result.caseId, caseId);
    QVERIFY2(outcome.result.message.startsWith(message), qPrintable(outcome.result.message));
    // The source is intact; at most the hidden partial file lies in the target folder.
    QCOMPARE(describe(backing), before);
    // The worker alone neither deletes nor renames its partial file; it reports the path and
    // leaves the decision to its user, here the test.
    if (caseId == IterationResult::CaseIncompleteFile) {
        QCOMPARE(listing(d), QStringList{QStringLiteral(".f.wren-part")});
        QCOMPARE(outcome.result.partialPath, d + QStringLiteral("/.f.wren-part"));
        QVERIFY(QFile::remove(outcome.result.partialPath));
    } else {
        // On the read-only mount the move fails before anything is created.
        QCOMPARE(listing(d), QStringList());
    }
}

void TestMoveFileThread::incompleteFile_data()
{
    QTest::addColumn<bool>("remove");
    QTest::newRow("Yes removes the partial file") << true;
    QTest::newRow("Cancel keeps it") << false;
}

// A move job whose read fails in the middle: the source stays, and the
// answer to the incomplete-file question ends the job either way.
void TestMoveFileThread::incompleteFile()
{
    QFETCH(bool, remove);
    QString before;
    const QString src = fuseFile(QStringLiteral("f"), 4 * MiB, &before);
    QVERIFY(!src.isEmpty());
    const QString d = folder(QStringLiteral("ext4"));
    const QString backing = backingPath(src);
    // 1 MiB into a file of 4 MiB, so that a part has been written when the read fails.
    QVERIFY(FaultFsMount::setFault(src, "read-eio", "1048576"));
    MoveJob job(EntryList() << VFS::ptr()->entry(src), VFS::ptr()->entry(d), nullptr);
    // The spies exist before start(), so no signal can be missed.
    QSignalSpy fatal2(&job, &FOpsJob::fatal2);
    QSignalSpy finished(&job, &FOpsJob::finished);
    job.start();
    QVERIFY(fatal2.wait(30000));
    QVERIFY(fatal2[0][0].toString().startsWith(QLatin1String("Failed to read source file")));
    // The job stands still after the question until one of these calls arrives.
    if (remove)
        job.reply(IterationResult::ReplyYes);
    else
        job.cancel();
    // Polls the count instead of waiting for a signal, which may already have come inside reply()
    // or cancel().
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(describe(backing), before);
    // A kept part is named as what it is, never as the finished file.
    QCOMPARE(listing(d), remove ? QStringList() : QStringList{QStringLiteral("f (incomplete)")});
    QCOMPARE(job.entries(), EntryList());
}

// A source written to after the move read it is not deleted: the first
// file is copied to ext4 and waits for its data sync while the read of the
// second one is held; the first one grows meanwhile.
void TestMoveFileThread::sourceChangedDuringMove()
{
    const QString s = folder(QStringLiteral("tmpfs"));
    const QString f = folder(QStringLiteral("fuse"));
    const QString d = folder(QStringLiteral("ext4"));
    const QString grown = s + QStringLiteral("/grown");
    const QString held = f + QStringLiteral("/held");
    QVERIFY(writeData(grown, 5000));
    QVERIFY(writeData(held, 2 * MiB));
    // The state before the growth: what the copy must look like in the end.
    const QString copied = describe(grown);
    const QString heldBefore = describe(backingPath(held));
    // Stops the second file halfway, which keeps the job running while the first source is
    // changed.
    QVERIFY(FaultFsMount::setFault(held, "read-hold", "1048576"));
    MoveJob job(EntryList() << VFS::ptr()->entry(grown) << VFS::ptr()->entry(held), VFS::ptr()->entry(d), nullptr);
    QSignalSpy errors(&job, &FOpsJob::error);
    QSignalSpy finished(&job, &FOpsJob::finished);
    job.start();
    // Once the hold is reached the first file has been read. Appending earlier could put the new
    // bytes into the copy and leave nothing to detect.
    QTRY_COMPARE_WITH_TIMEOUT(FaultFsMount::readFault(held, "held"), QByteArray("1"), 30000);
    {
        // The block closes the file, which writes out QFile's buffer, before the hold is released;
        // otherwise the job could still find the source unchanged.
        QFile file(grown);
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write("more"), qint64(4));
    }
    QVERIFY(FaultFsMount::setFault(held, "release", "1"));
    QVERIFY(errors.wait(30000));
    QCOMPARE(errors[0][0].toString(),
             QStringLiteral("Can't move '%1'.\nThe source changed while it was moved").arg(grown));
    // Skip gives up deleting this source only; the job goes on to its end.
    job.reply(IterationResult::ReplySkip);
    QTRY_COMPARE(finished.count(), 1);
    // Both stay: the source with what was written to it, the copy as read.
    QVERIFY(describe(grown) != copied);
    // The 5000 bytes written at first and the 4 appended.
    QCOMPARE(QFileInfo(grown).size(), qint64(5004));
    QCOMPARE(describe(d + QStringLiteral("/grown")), copied);
    // The next file went on.
    QCOMPARE(describe(d + QStringLiteral("/held")), heldBefore);
    QVERIFY(!QFileInfo::exists(held));
    // The parentheses keep the comma within the braces from splitting the macro's arguments.
    QCOMPARE(listing(d), (QStringList{QStringLiteral("grown"), QStringLiteral("held")}));
}

// The process of a move is killed in the middle of a file: the source is
// as it was, the target folder holds only the hidden partial file, and a
// new move of the same source completes.
void TestMoveFileThread::killedMove()
{
    QString before;
    const QString src = fuseFile(QStringLiteral("big"), 256 * MiB, &before);
    QVERIFY(!src.isEmpty());
    const QString d = folder(QStringLiteral("ext4"));
    const QString backing = backingPath(src);
    // Held at 100 of 256 MiB, so the kill can't come before the copy has begun or after it is
    // done.
    QVERIFY(FaultFsMount::setFault(src, "read-hold", QByteArray::number(100 * MiB)));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // Starts this same program, where main() turns "--move" into runMove(). It takes a process of
    // its own because the kill would otherwise end the test too.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--move"), src, d});
    QVERIFY(child.waitForStarted(30000));
    QTRY_COMPARE_WITH_TIMEOUT(FaultFsMount::readFault(src, "held"), QByteArray("1"), 120000);
    // SIGKILL can't be caught, so no cleanup code of the move runs.
    child.kill();
    // A read that reached the FUSE daemon ends before the process does.
    QVERIFY(FaultFsMount::setFault(src, "release", "1"));
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(describe(backing), before);
    // Unlike after a cancel in incompleteFile(), nothing could rename the part, so it still has
    // its hidden name.
    QCOMPARE(listing(d), QStringList{QStringLiteral(".big.wren-part")});

    // The second move meets the leftover part of the first and must finish without an error about
    // it.
    MoveJob job(EntryList() << VFS::ptr()->entry(src), VFS::ptr()->entry(d), nullptr);
    QSignalSpy finished(&job, &FOpsJob::finished);
    QSignalSpy errors(&job, &FOpsJob::error);
    job.start();
    QVERIFY(finished.wait(120000));
    QCOMPARE(errors.count(), 0);
    QVERIFY(!QFileInfo::exists(backing));
    // Content, mode and time are those of the source, so nothing of the old part got mixed in.
    QCOMPARE(describe(d + QStringLiteral("/big")), before);
}

void TestMoveFileThread::remove_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<qulonglong>("processed");
    QTest::newRow("file") << "file" << true << qulonglong(5000);
    // A link counts for nothing, as in the analysis, whatever it points to.
    QTest::newRow("link to a file") << "link to file" << true << qulonglong(0);
    QTest::newRow("link to a folder: only the link goes") << "link to folder" << true << qulonglong(0);
    QTest::newRow("dangling link") << "dangling link" << true << qulonglong(0);
    QTest::newRow("empty folder") << "empty folder" << true << qulonglong(0);
    QTest::newRow("folder with contents") << "full folder" << false << qulonglong(0);
    QTest::newRow("gone") << "gone" << false << qulonglong(0);
    QTest::newRow("file on a read-only mount") << "read-only" << false << qulonglong(0);
}

// Each row also gets folder/kept, the witness that a worker deletes just the item itself, neither
// what a link points to nor the contents of a folder.
void TestMoveFileThread::remove()
{
    QFETCH(QString, kind);
    QFETCH(bool, succeeds);
    QFETCH(qulonglong, processed);
    const QString s = folder(QStringLiteral("tmpfs"));
    QString path = s + QStringLiteral("/item");
    QVERIFY(QDir().mkpath(s + QStringLiteral("/folder")));
    QVERIFY(writeData(s + QStringLiteral("/folder/kept"), 100));
    // "gone" has no branch, so path stays missing.
    if (kind == QLatin1String("file"))
        QVERIFY(writeData(path, 5000));
    else if (kind == QLatin1String("link to file"))
        QVERIFY(::symlink("folder/kept", native(path).constData()) == 0);
    else if (kind == QLatin1String("link to folder"))
        QVERIFY(::symlink("folder", native(path).constData()) == 0);
    else if (kind == QLatin1String("dangling link"))
        QVERIFY(::symlink("nowhere", native(path).constData()) == 0);
    else if (kind == QLatin1String("empty folder"))
        QVERIFY(QDir().mkpath(path));
    else if (kind == QLatin1String("full folder"))
        path = s + QStringLiteral("/folder");
    else if (kind == QLatin1String("read-only"))
        path = m_top + QStringLiteral("/ro/f");
    const QString before = describe(path);
    const Outcome outcome = runWorker<RemoveFileThread>(pairOf(path, QString()), 0, 0);
    // The worker reports only failures: success means no result.
    QCOMPARE(!outcome.hasResult, succeeds);
    QCOMPARE(outcome.processed, processed);
    QCOMPARE(describe(s + QStringLiteral("/folder/kept")).isEmpty(), false);
    if (succeeds) {
        QVERIFY(describe(path).isEmpty());
    } else {
        QCOMPARE(outcome.result.caseId, int(IterationResult::CaseError));
        QVERIFY2(outcome.result.message.startsWith(QStringLiteral("Can't remove \"")),
                 qPrintable(outcome.result.message));
        // For "gone" both texts are empty.
        QCOMPARE(describe(path), before);
    }
}

// The child that killedMove kills: moves argv[2] into the folder argv[3].
int runMove(int argc, char** argv)
{
    // The job needs an event loop, and its finished signal ends that loop and with it the process.
    // In killedMove() the kill comes first.
    QCoreApplication app(argc, argv);
    MoveJob job(EntryList() << VFS::ptr()->entry(QFile::decodeName(argv[2])),
                VFS::ptr()->entry(QFile::decodeName(argv[3])), nullptr);
    QObject::connect(&job, &FOpsJob::finished, &app, &QCoreApplication::quit);
    job.start();
    return app.exec();
}

// Written out instead of QTEST_MAIN because "--move" has to be caught before QTest parses the
// arguments. The four are the program, "--move", the source and the target folder.
int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--move") == 0)
        return runMove(argc, argv);
    QApplication app(argc, argv);
    TestMoveFileThread test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_movefilethread.moc"

// The copy worker on real file systems of the test's own (tmpfs, loop ext4,
// xfs and btrfs, FUSE with faults): every byte, mode and modification time arrives, and whatever
// fails, the source and an existing target stay as they were.

#include "copyfilethread.h"
#include "copytestjob.h"
#include "runtime/corepaths.h"
#include "faultfsmount.h"
#include "filesizelimit.h"
#include "iterationresult.h"
#include "mounting/mountswatcher.h"
#include "scratchmounts.h"
#include "scriptedjob.h"
#include "vfs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
// The step in which the worker is expected to report progress, 131072 bytes. Stops take effect
// between such steps, so expected sizes of partial files are multiples of it.
constexpr qint64 block = 128 * KiB;
// A time long past with a nanosecond part: a copy that keeps the current time, or drops what is
// below a second, differs from it.
const struct timespec sourceTime = {1234567890, 123456789};

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Bytes that differ from block to block, so that a block in the wrong place
// shows.
bool writeData(const QString& path, qint64 size, char seed = 's', int flags = O_TRUNC)
{
    // The default O_TRUNC starts the file over; a caller that passes O_APPEND instead adds to what
    // is there.
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | flags, 0644);
    if (fd < 0)
        return false;
    QByteArray chunk(int(MiB), Qt::Uninitialized);
    qint64 done = 0;
    bool ok = true;
    while (ok && done < size) {
        // The last chunk may be shorter: for 20 MiB + 1 the twenty-first write is a single byte.
        const int n = int(qMin<qint64>(MiB, size - done));
        for (int i = 0; i < n; i += 8) {
            char cell[9];
            // Each cell of 8 bytes is the seed and the cell's number in 7 hex digits. At offset
            // 131072 the number is 16384, which gives "s0004000". The mask keeps the number to 7
            // digits, and the ninth byte of the buffer takes the terminating null.
            std::snprintf(cell, sizeof cell, "%c%07llx", seed,
                          (unsigned long long)(((done + i) / 8) & 0xfffffff));
            // Cuts the last cell when the size is no multiple of 8; a file of 1 byte holds just
            // the seed.
            std::memcpy(chunk.data() + i, cell, size_t(qMin(8, n - i)));
        }
        // A short write counts as a failure, as the caller relies on the exact size.
        ok = ::write(fd, chunk.constData(), size_t(n)) == n;
        done += n;
    }
    // close() stands first in the condition so that the descriptor is closed after a failed write
    // too, and an error it reports fails the call.
    return ::close(fd) == 0 && ok;
}

// What must stay equal when a file is copied or left alone. Owner, access time and link count are
// not compared. A default one stands for a path that does not exist, so "still absent" can be
// checked with the same comparison.
struct Snapshot
{
    bool exists = false;
    bool isLink = false;
    QByteArray content; // sha256, or the link text
    mode_t mode = 0;
    qint64 mtimeNs = 0;
    qint64 size = 0;

    bool operator==(const Snapshot& other) const
    {
        return exists == other.exists && isLink == other.isLink && content == other.content
            && mode == other.mode && mtimeNs == other.mtimeNs && size == other.size;
    }
};

// Gives QCOMPARE readable text for a mismatch. The mode is in octal and only the first 16 hex
// digits of the hash are shown, though the comparison uses all of it.
char* toString(const Snapshot& s)
{
    return QTest::toString(QStringLiteral("exists %1 link %2 %3 mode %4 mtime %5 size %6")
                               .arg(s.exists)
                               .arg(s.isLink)
                               .arg(QString::fromLatin1(s.content.toHex().left(16)))
                               .arg(s.mode, 0, 8)
                               .arg(s.mtimeNs)
                               .arg(s.size));
}

Snapshot snapshot(const QString& path)
{
    Snapshot s;
    struct stat st;
    // lstat() describes a link itself, so a dangling link exists here and a replaced link is
    // noticed.
    if (::lstat(native(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.isLink = S_ISLNK(st.st_mode);
    s.mode = st.st_mode & 07777;
    // sourceTime becomes 1234567890123456789, which a qint64 still holds.
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.size = st.st_size;
    if (s.isLink) {
        char buffer[4096];
        const ssize_t n = ::readlink(native(path).constData(), buffer, sizeof buffer);
        s.content = QByteArray(buffer, int(qMax<ssize_t>(n, 0)));
        // A link's own mode is taken out of the comparison; its text, time and length remain.
        s.mode = 0;
    } else if (S_ISREG(st.st_mode)) {
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (file.open(QIODevice::ReadOnly))
            hash.addData(&file);
        s.content = hash.result();
    }
    return s;
}

QStringList listing(const QString& folder)
{
    // Hidden brings in partial files with a dot name, System brings in dangling links and fifos.
    // Without them a leftover would go unseen.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // Puts the names in the order that QStringList::sort() gives the expected lists.
    names.sort();
    return names;
}

bool setTime(const QString& path)
{
    // Leaves the access time alone and sets the modification time; the flag makes it the link's
    // own time instead of that of its target.
    const struct timespec times[2] = {{0, UTIME_OMIT}, sourceTime};
    return ::utimensat(AT_FDCWD, native(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// The reports expected from a copy done block by block. A size of 131073 gives 131072 and 1, an
// empty file gives none.
QList<qulonglong> blocks(qint64 size)
{
    QList<qulonglong> list;
    for (qint64 done = 0; done < size; done += block)
        list << qulonglong(qMin(block, size - done));
    return list;
}

// What is left of a worker after its end. The result is copied because the worker is destroyed
// when copy() returns; without hasResult the result holds nothing of meaning.
struct Outcome
{
    bool hasResult = false;
    IterationResult result;
    QList<qulonglong> processed;
};

// Runs one worker to its end; hook runs on the worker's thread after each
// processed(), with the bytes so far.
Outcome copy(const PathAnalyzerPair& pair, int yesMask, int skipMask,
             const std::function<void(CopyFileThread*, qulonglong)>& hook = {},
             const std::function<void(CopyFileThread*)>& whileRunning = {})
{
    Outcome outcome;
    QMutex mutex;
    CopyFileThread worker(pair, yesMask, skipMask);
    qulonglong total = 0;
    // The direct connection is needed twice over: the hook has to act before the worker goes on to
    // its next block, and a queued call would not arrive while this thread is blocked in wait().
    // The hook runs with the mutex held.
    QObject::connect(&worker, &FOpsThread::processed, &worker,
                     [&](qulonglong size) {
                         QMutexLocker locker(&mutex);
                         outcome.processed << size;
                         total += size;
                         if (hook)
                             hook(&worker, total);
                     },
                     Qt::DirectConnection);
    // Suspended before it starts, so that whileRunning gets hold of the worker before any block is
    // copied. The callback has to call release(), since the wait below has no time limit.
    if (whileRunning) {
        worker.suspend();
        worker.start();
        whileRunning(&worker);
    } else {
        worker.start();
    }
    worker.wait();
    // Read after wait(), when the worker's thread no longer writes it.
    if (worker.result()) {
        outcome.hasResult = true;
        outcome.result = *worker.result();
    }
    return outcome;
}

} // namespace

// initTestCase() mounts the file systems once. A test then prepares source and target there, takes
// snapshots, lets copy() run one worker (or CopyTestJob a whole job) and compares snapshots and
// folder listings afterwards. The listing matters as much as the content: it shows partial files
// that were left, or are missing. It needs the right to mount.
class TestCopyFileThread : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_top;
    // The file systems that could be mounted on this machine. Rows are made for a fixed list and
    // skip themselves when their file system is not in here; "remote" is not entered, as just the
    // fault rows use it.
    QStringList m_fileSystems;
    // Counts on over all test functions, so that no two rows share a path.
    int m_row = 0;
    // Removed after each test function, so that the memory file systems
    // do not fill up.
    QString m_lastRow;
    // Both mounts are declared after m_dir and so destroyed before it, while their mount points
    // and backing folders still exist.
    std::unique_ptr<FaultFsMount> m_fuse;
    std::unique_ptr<FaultFsMount> m_remote;

    // A fresh source and target folder on a file system.
    QString rowFolder(const QString& fileSystem)
    {
        // Row 7 on ext4 gets m_top/ext4/row7 with the folders src and dst. cleanup() removes it by
        // way of m_lastRow.
        const QString root = m_top + QLatin1Char('/') + fileSystem + QStringLiteral("/row%1").arg(++m_row);
        m_lastRow = root;
        QDir().mkpath(root + QStringLiteral("/src"));
        QDir().mkpath(root + QStringLiteral("/dst"));
        return root;
    }

private Q_SLOTS:
    void initTestCase();
    void cleanup()
    {
        // Runs after every row. The check is vital: a QDir made from an empty string is the
        // current directory, which would then be deleted with all it holds.
        if (!m_lastRow.isEmpty())
            QDir(m_lastRow).removeRecursively();
        // Tests that make their own folders do not set it, so it must not keep the path of an
        // earlier row.
        m_lastRow.clear();
    }
    void copyItem_data();
    void copyItem();
    void faults_data();
    void faults();
    void incompleteFile_data();
    void incompleteFile();
    void overwriteQuestion();
    void fullTarget();
    void bindMountedSource();
    void readOnlySource();
    void suspendedMovesNothing();
    void sparseFile_data();
    void sparseFile();
};

void TestCopyFileThread::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ::umask(022);
    m_top = m_dir.path();
    // The first job of the process lets a write past the file-size limit
    // fail instead of ending the process.
    QStringList log;
    // Only constructed, not run. By default a write past RLIMIT_FSIZE raises SIGXFSZ, which would
    // end the test in the "too large" and "grows past the limit" rows.
    ScriptedJob job(m_top, &log);
    VFS::ptr();

    // Also holds what lies behind both FUSE mounts, so their rows draw on the same 512 MiB.
    QVERIFY(mountTmpfs(m_top + QStringLiteral("/tmpfs"), 512 * MiB));
    m_fileSystems << QStringLiteral("tmpfs");
    // The images come to 256 + 320 + 256 = 832 MiB when fully written, well within this limit.
    QVERIFY(mountTmpfs(m_top + QStringLiteral("/images"), 2048 * MiB));
    for (const auto& [type, size] : {std::make_pair("ext4", 256 * MiB), std::make_pair("xfs", 320 * MiB),
                                     std::make_pair("btrfs", 256 * MiB)}) {
        const QString name = QString::fromLatin1(type);
        // A missing xfs or btrfs is no failure, it just leaves its rows to be skipped.
        if (mountImage(m_top + QStringLiteral("/images/") + name + QStringLiteral(".img"),
                       m_top + QLatin1Char('/') + name, name, size))
            m_fileSystems << name;
        else
            qWarning("no %s image here; its rows are left out", type);
    }
    // ext4 is required, since suspendedMovesNothing() uses it without asking whether it is there.
    QVERIFY(m_fileSystems.contains(QLatin1String("ext4")));
    // FUSE with faults, once as a local and once as a remote file system.
    QVERIFY(QDir().mkpath(m_top + QStringLiteral("/tmpfs/fuse")));
    QVERIFY(QDir().mkpath(m_top + QStringLiteral("/tmpfs/remote")));
    m_fuse.reset(new FaultFsMount(m_top + QStringLiteral("/tmpfs/fuse"), m_top + QStringLiteral("/fuse")));
    QVERIFY(m_fuse->isMounted());
    m_fileSystems << QStringLiteral("fuse");
    // The subtype makes the mount appear as fuse.sshfs, which the watcher is expected to class as
    // remote; apart from that it works like the local one.
    m_remote.reset(new FaultFsMount(m_top + QStringLiteral("/tmpfs/remote"), m_top + QStringLiteral("/remote"),
                                    {QStringLiteral("-o"), QStringLiteral("subtype=sshfs")}));
    QVERIFY(m_remote->isMounted());
    // The mounts were made after the VFS came up, so the watcher is told to look again. Its answer
    // may come later, hence the check that keeps trying.
    VFS::ptr()->mountsWatcher()->scanMounts();
    QTRY_VERIFY(VFS::ptr()->mountsWatcher()->mountTypes(m_top + QStringLiteral("/remote"), false)
                & MountsWatcher::RemoteMount);
}

void TestCopyFileThread::copyItem_data()
{
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("name");

    // Not UTF-8, blanks, a newline, "%", a leading "-", and near NAME_MAX
    // so that the hidden name does not fit.
    QByteArray guide = QByteArray("-a b\n%\xff\xfe") + QByteArray(240, 'n');
    // The sizes of the plain files lie around the edges of the block: nothing, one byte, one
    // below, exactly one block, one above, and 160 blocks. The other kinds need a size mostly to
    // have one or two blocks to act on.
    const QList<QPair<QString, qint64>> kinds{
        {QStringLiteral("file"), 0},
        {QStringLiteral("file"), 1},
        {QStringLiteral("file"), block - 1},
        {QStringLiteral("file"), block},
        {QStringLiteral("file"), block + 1},
        {QStringLiteral("file"), 20 * MiB},
        {QStringLiteral("link"), 0},
        {QStringLiteral("dangling link"), 0},
        {QStringLiteral("fifo"), 0},
        {QStringLiteral("too large"), block + 1},
        {QStringLiteral("too large, Skip All"), block + 1},
        {QStringLiteral("grows past the limit"), block + 1},
        {QStringLiteral("exists, question"), block + 1},
        // One block is written before the target is looked at.
        {QStringLiteral("exists, question"), 100},
        {QStringLiteral("exists as a dangling link"), 100},
        {QStringLiteral("hard link"), 100},
        {QStringLiteral("appears during the copy"), block + 1},
        {QStringLiteral("exists, Skip"), block + 1},
        {QStringLiteral("exists, Yes"), block + 1},
        {QStringLiteral("exists as a link, Yes"), block + 1},
        {QStringLiteral("exists as a dangling link"), block + 1},
        {QStringLiteral("hard link"), block + 1},
        {QStringLiteral("onto itself"), block + 1},
        {QStringLiteral("source gone"), block + 1},
        {QStringLiteral("cancel mid-file"), 2 * MiB},
        // Written without a name on tmpfs: cut short, it gets the hidden one.
        {QStringLiteral("cancel before the first block"), 100},
        {QStringLiteral("cancel after the last block"), block + 1},
    };
    const QStringList fileSystems{QStringLiteral("tmpfs"), QStringLiteral("ext4"), QStringLiteral("xfs"),
                                  QStringLiteral("btrfs"), QStringLiteral("fuse")};
    // 5 file systems, 27 kinds and 2 names make 270 rows. The tag holds neither of the names, as
    // the long one has bytes that do not print.
    for (const QString& fs : fileSystems) {
        for (const auto& [kind, size] : kinds) {
            for (const QByteArray& name : {QByteArray("f"), guide}) {
                const QString tag = QStringLiteral("%1: %2 %3%4")
                                        .arg(fs, kind)
                                        .arg(size)
                                        .arg(name.size() > 1 ? QStringLiteral(", guide's name") : QString());
                QTest::newRow(qPrintable(tag)) << fs << kind << size << name;
            }
        }
    }
}

void TestCopyFileThread::copyItem()
{
    QFETCH(QString, fileSystem);
    QFETCH(QString, kind);
    QFETCH(qint64, size);
    QFETCH(QByteArray, name);
    if (!m_fileSystems.contains(fileSystem))
        QSKIP("file system not available");

    // On these two a whole file can be cloned in one step. That changes what a row may expect: one
    // report for all bytes, nothing to cancel halfway and no write that could meet a size limit.
    const bool reflinks = fileSystem == QLatin1String("xfs") || fileSystem == QLatin1String("btrfs");
    // Done here instead of with rowFolder(), because the rows with markup need other folder names.
    const QString root = m_top + QLatin1Char('/') + fileSystem + QStringLiteral("/row%1").arg(++m_row);
    m_lastRow = root;
    // The question's row shows a path that looks like markup.
    const bool markup = kind == QLatin1String("exists, question");
    // The slash between folder and file completes the tag: "<b>x<" and "b>&.txt" join to
    // "<b>x</b>&.txt". These rows use this name in place of the one from the data.
    const QString sourceFolder = root + (markup ? QStringLiteral("/src/<b>x<") : QStringLiteral("/src"));
    const QString targetFolder = root + (markup ? QStringLiteral("/dst/<b>x<") : QStringLiteral("/dst"));
    QVERIFY(QDir().mkpath(sourceFolder));
    QVERIFY(QDir().mkpath(targetFolder));
    const QString fileName = markup ? QStringLiteral("b>&.txt") : QFile::decodeName(name);
    const QString src = sourceFolder + QLatin1Char('/') + fileName;
    const QString dst = targetFolder + QLatin1Char('/') + fileName;
    const QString elsewhere = root + QStringLiteral("/elsewhere");

    if (kind == QLatin1String("link")) {
        QVERIFY(writeData(elsewhere, 10));
        QVERIFY(::symlink(native(elsewhere).constData(), native(src).constData()) == 0);
    } else if (kind == QLatin1String("dangling link")) {
        // The text is relative and leads nowhere, so a copy that followed the link would fail
        // instead of giving an equal link.
        QVERIFY(::symlink("../nowhere", native(src).constData()) == 0);
    } else if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(native(src).constData(), 0640) == 0);
    } else {
        QVERIFY(writeData(src, size));
        // Not the 0644 that writeData() leaves under this umask, so a copy that does not take over
        // the mode is noticed.
        QVERIFY(::chmod(native(src).constData(), 0640) == 0);
    }
    // Comes last, because writing the file would set its time again.
    QVERIFY(setTime(src));

    // The comma matters: it takes in the question, Skip and Yes rows but not "exists as a link,
    // Yes". The old target is longer than the source and has another seed and mode, so any rest of
    // it in the new file shows.
    if (kind.startsWith(QLatin1String("exists, "))) {
        QVERIFY(writeData(dst, 3 * block, 't'));
        QVERIFY(::chmod(native(dst).constData(), 0600) == 0);
    } else if (kind == QLatin1String("exists as a link, Yes")) {
        QVERIFY(writeData(elsewhere, 3 * block, 't'));
        QVERIFY(::symlink(native(elsewhere).constData(), native(dst).constData()) == 0);
    } else if (kind == QLatin1String("exists as a dangling link")) {
        QVERIFY(::symlink("../nowhere", native(dst).constData()) == 0);
    } else if (kind == QLatin1String("hard link")) {
        // Both names are now one file. Truncating or replacing the target would cost the source
        // its content.
        QVERIFY(::link(native(src).constData(), native(dst).constData()) == 0);
    }

    // Taken before the limit is set and before "source gone" deletes the file, so they show the
    // state the worker is to keep or to copy.
    const Snapshot sourceBefore = snapshot(src);
    const Snapshot targetBefore = snapshot(dst);
    const Snapshot elsewhereBefore = snapshot(elsewhere);
    const QString destinationFolder = kind == QLatin1String("onto itself") ? sourceFolder : targetFolder;
    const PathAnalyzerPair pair(sourceFolder, VFS::ptr()->entry(src), VFS::ptr()->entry(destinationFolder),
                                PathAnalyzerPair::MoveMode);
    // A check of the setup: the pair must lead to the very path the test looks at, also for the
    // name that is not UTF-8.
    QCOMPARE(pair.destinationLocalPath(), destinationFolder + QLatin1Char('/') + fileName);
    QString copied = dst;
    // The name is asked for before the copy runs, while the folder is as the worker will find it.
    if (kind == QLatin1String("onto itself"))
        copied = sourceFolder + QLatin1Char('/') + pathForCopy(src).second;

    // Bits of cases that count as answered. With both at 0 the worker has to report the case
    // instead of acting on it.
    int yes = 0;
    int skip = 0;
    std::function<void(CopyFileThread*, qulonglong)> hook;
    std::unique_ptr<FileSizeLimit> limit;
    if (kind == QLatin1String("exists, Skip"))
        skip = IterationResult::CaseTargetExists;
    else if (kind == QLatin1String("exists, Yes") || kind == QLatin1String("exists as a link, Yes"))
        yes = IterationResult::CaseTargetExists;
    else if (kind == QLatin1String("too large, Skip All"))
        skip = IterationResult::CaseFileTooLarge;
    // Holds for the whole process, so it is set after the files were written: the source of 131073
    // bytes is itself one byte over it.
    if (kind.startsWith(QLatin1String("too large")))
        limit.reset(new FileSizeLimit(rlim_t(block)));
    if (kind == QLatin1String("grows past the limit")) {
        // One and a half blocks, 196608 bytes. The source has 131073 at first and passes a check
        // of its size; after growing by two blocks it has 393217, and the copy meets the limit
        // while writing.
        limit.reset(new FileSizeLimit(rlim_t(block + block / 2)));
        // The source grows once the first block has arrived.
        hook = [src](CopyFileThread*, qulonglong) {
            // Each row runs a new worker thread, so the flag starts as false again there, while
            // within one copy the source grows once.
            static thread_local bool grown = false;
            if (grown)
                return;
            // The worker waits meanwhile; the limit is lifted for this
            // write only.
            struct rlimit limited;
            ::getrlimit(RLIMIT_FSIZE, &limited);
            struct rlimit lifted = limited;
            // A process may raise its soft limit up to the hard one without further rights.
            lifted.rlim_cur = lifted.rlim_max;
            ::setrlimit(RLIMIT_FSIZE, &lifted);
            grown = writeData(src, 2 * block, 'g', O_APPEND);
            ::setrlimit(RLIMIT_FSIZE, &limited);
        };
    }
    if (limit)
        QVERIFY(limit->isSet());
    // Deleted after the entry and the pair were made, so that it is the worker that finds the file
    // missing.
    if (kind == QLatin1String("source gone"))
        QVERIFY(::unlink(native(src).constData()) == 0);
    // The target was absent when the copy began. It is made at the first report of progress, and
    // the worker has to notice it before giving its own file that name.
    if (kind == QLatin1String("appears during the copy")) {
        hook = [dst](CopyFileThread*, qulonglong) {
            static thread_local bool made = false;
            if (!made)
                made = writeData(dst, 7, 'a');
        };
    }
    // The stop is requested from the worker's own thread right after the first block, so the
    // partial file holds exactly 131072 bytes.
    if (kind == QLatin1String("cancel mid-file"))
        hook = [](CopyFileThread* worker, qulonglong) { worker->requestStop(); };
    // Fires at the second report, 131072 + 1. With every byte copied there is nothing left to cut
    // short, and the file is expected to be finished.
    if (kind == QLatin1String("cancel after the last block"))
        hook = [size](CopyFileThread* worker, qulonglong total) {
            if (total == qulonglong(size))
                worker->requestStop();
        };

    std::function<void(CopyFileThread*)> whileRunning;
    if (kind == QLatin1String("cancel before the first block")) {
        // Held before its first block at the latest; the stop is seen there.
        whileRunning = [](CopyFileThread* worker) {
            // The stop has to come before the release. The other way round, the 100 bytes might be
            // copied before the worker sees it.
            worker->requestStop();
            worker->release();
        };
    }
    const Outcome outcome = copy(pair, yes, skip, hook, whileRunning);
    // The limit covers the process, not the worker, and would make the files of later rows fail.
    limit.reset();

    // Outcomes that copy the source.
    const auto copiedWhole = [&] {
        // A failed check inside a lambda leaves only the lambda. The test function goes on with
        // its further checks, but the failure is recorded.
        QVERIFY2(!outcome.hasResult, qPrintable(outcome.result.message));
        const Snapshot target = snapshot(copied);
        QCOMPARE(target, sourceBefore);
        const bool isLink = sourceBefore.isLink;
        // A link has no bytes to report. A clone reports its full size at once, a plain copy block
        // by block; for an empty file on a cloning file system the reports are left unchecked.
        if (isLink)
            QCOMPARE(outcome.processed, QList<qulonglong>());
        else if (reflinks && size > 0)
            QCOMPARE(outcome.processed, QList<qulonglong>{qulonglong(size)});
        else if (!reflinks)
            QCOMPARE(outcome.processed, blocks(size));
    };
    const auto failed = [&](int caseId, int caseType) {
        QVERIFY(outcome.hasResult);
        QCOMPARE(outcome.result.caseId, caseId);
        QCOMPARE(outcome.result.caseType, caseType);
    };
    const auto incomplete = [&] {
        failed(IterationResult::CaseIncompleteFile, IterationResult::CaseTypeFatal);
        const QString partial = outcome.result.partialPath;
        QCOMPARE(outcome.result.targetPath, dst);
        // The partial file lies in the target's folder under a dot name and is told to the job by
        // path, so that the job can ask about it.
        QVERIFY(partial.startsWith(targetFolder + QStringLiteral("/.")));
        // Not compared as a whole, since the long name cannot be kept in it: 248 bytes plus the
        // dot and ".wren-part" would be 259, over the NAME_MAX of 255.
        QVERIFY(QFileInfo(partial).fileName().contains(QLatin1String(".wren-part")));
        QVERIFY(snapshot(partial).exists);
    };
    // Empty when nothing partial was left; just the branches for incomplete files use it.
    const QString partialName = QFileInfo(outcome.result.partialPath).fileName();
    const QString canNotCopy = QStringLiteral("Can't copy '%1'.").arg(src);

    // Each branch enters the names that may be in the target folder. Left empty, as for the fifo,
    // the missing source or the file that is too large, it means that nothing may be there.
    QStringList expectedTarget;
    if (kind == QLatin1String("file") || kind == QLatin1String("link") || kind == QLatin1String("dangling link")
        || kind == QLatin1String("exists, Yes") || kind == QLatin1String("cancel after the last block")) {
        copiedWhole();
        expectedTarget << fileName;
    } else if (kind == QLatin1String("exists as a link, Yes")) {
        copiedWhole();
        // The link went, not what it led to.
        QCOMPARE(snapshot(elsewhere), elsewhereBefore);
        expectedTarget << fileName;
    } else if (kind == QLatin1String("onto itself")) {
        copiedWhole();
    } else if (kind == QLatin1String("fifo") || kind == QLatin1String("source gone")) {
        failed(IterationResult::CaseError, IterationResult::CaseTypeError);
        QCOMPARE(outcome.result.message, canNotCopy);
    } else if (kind == QLatin1String("hard link")) {
        failed(IterationResult::CaseError, IterationResult::CaseTypeError);
        // The case is an error and no question, as a Yes to replacing would destroy the source.
        QCOMPARE(outcome.result.message, canNotCopy + QStringLiteral("\nDestination coincides with source"));
        QCOMPARE(snapshot(dst), targetBefore);
        expectedTarget << fileName;
    } else if (kind == QLatin1String("too large")) {
        failed(IterationResult::CaseFileTooLarge, IterationResult::CaseTypeError);
        // Reads "131073 b > 131072 b." here, the size first and then the limit.
        QCOMPARE(outcome.result.message, QStringLiteral("Size of file '%1' exceeds limit:\n%2 b > %3 b.")
                                             .arg(src)
                                             .arg(size)
                                             .arg(block));
    } else if (kind == QLatin1String("too large, Skip All")) {
        // Skip All is no failure: the worker ends without a result and, by the listing below,
        // without a file.
        QVERIFY(!outcome.hasResult);
    } else if (kind == QLatin1String("grows past the limit")) {
        if (reflinks) {
            // A clone is no write: the file arrives whole.
            QVERIFY(!outcome.hasResult);
            expectedTarget << fileName;
        } else {
            incomplete();
            expectedTarget << partialName;
            QVERIFY(outcome.result.message.startsWith(QStringLiteral("Can't write target file '%1':\n%2.")
                                                           .arg(dst, QString::fromLocal8Bit(::strerror(EFBIG)))));
        }
    } else if (kind == QLatin1String("exists, question") || kind == QLatin1String("exists as a dangling link")) {
        // No bit was given for the case, so the worker must ask and leave the target alone,
        // whether it is a file or a link that leads nowhere.
        failed(IterationResult::CaseTargetExists, IterationResult::CaseTypeQuestion);
        QVERIFY(outcome.result.richText);
        if (kind == QLatin1String("exists, question")) {
            // The name is shown as it is, never as markup.
            QVERIFY(!outcome.result.message.contains(QLatin1String("<b>x")));
            QVERIFY(outcome.result.message.contains(QStringLiteral("%1/dst/&lt;b&gt;x&lt;/b&gt;&amp;.txt<br>")
                                                        .arg(root)));
        }
        QCOMPARE(snapshot(dst), targetBefore);
        expectedTarget << fileName;
    } else if (kind == QLatin1String("appears during the copy")) {
        // Asked about, not replaced; the copy went.
        failed(IterationResult::CaseTargetExists, IterationResult::CaseTypeQuestion);
        // The 7 bytes written by the hook, not the 131073 of the source.
        QCOMPARE(snapshot(dst).size, qint64(7));
        expectedTarget << fileName;
    } else if (kind == QLatin1String("exists, Skip")) {
        QVERIFY(!outcome.hasResult);
        QCOMPARE(snapshot(dst), targetBefore);
        expectedTarget << fileName;
    } else if ((kind == QLatin1String("cancel mid-file") || kind == QLatin1String("cancel before the first block"))
               && reflinks) {
        // A clone has no blocks to stop at.
        copiedWhole();
        expectedTarget << fileName;
    } else if (kind == QLatin1String("cancel mid-file") || kind == QLatin1String("cancel before the first block")) {
        incomplete();
            expectedTarget << partialName;
        QCOMPARE(outcome.result.message, QStringLiteral("Copying was cancelled.\nRemove incomplete file '%1'?").arg(dst));
        // One block was written before the stop was seen in the first case, none in the second.
        QCOMPARE(snapshot(outcome.result.partialPath).size, kind == QLatin1String("cancel mid-file") ? block : 0);
    } else {
        QFAIL("unknown kind");
    }

    // In these two rows the test itself changes or deletes the source; in the rest it must be
    // untouched, its time included.
    if (kind != QLatin1String("source gone") && kind != QLatin1String("grows past the limit"))
        QCOMPARE(snapshot(src), sourceBefore);
    // The listing proves that no hidden file was left over. For the copy onto itself the source
    // folder is the target, and it holds the original and the copy under its new name.
    if (destinationFolder == targetFolder) {
        expectedTarget.sort();
        QCOMPARE(listing(targetFolder), expectedTarget);
    } else {
        QStringList expected{fileName, QFileInfo(copied).fileName()};
        expected.sort();
        QCOMPARE(listing(sourceFolder), expected);
    }
}

void TestCopyFileThread::faults_data()
{
    // Faults of the FUSE file system on the source file or the target
    // folder; "syncs" are the target's sizes at each data sync.
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("sourceFault");
    QTest::addColumn<QByteArray>("targetFault");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QByteArray>("syncs");

    const QString fuse = QStringLiteral("fuse");
    const QString eio = QString::fromLocal8Bit(::strerror(EIO));
    // '%1' stands for the source and '%2' for the target. faults() fills them with replace(),
    // because arg() would put its first value into the lowest marker present, and so the source
    // into a lone '%2'.
    const QString readFailed = QStringLiteral("Failed to read source file '%1':\n") + eio;
    const QString writeFailed = QStringLiteral("Can't write target file '%2':\n");
    // 5242880 is 5 MiB, short of the first sync at 8 MiB, which is why no sync is expected.
    QTest::newRow("read EIO at 5 MiB") << fuse << 20 * MiB << QByteArray("read-eio=5242880") << QByteArray()
                                       << false << readFailed << QByteArray();
    // The answer to replace is already given, yet the old target must survive, as the new file is
    // not complete.
    QTest::newRow("Yes, read EIO halfway") << fuse << 2 * MiB << QByteArray("read-eio=1048576") << QByteArray()
                                           << true << readFailed << QByteArray();
    // The first sync comes after 8388608 bytes. Its error has to end the copy there, though 12 MiB
    // are still to be read.
    QTest::newRow("fsync EIO at 8 MiB") << fuse << 20 * MiB << QByteArray() << QByteArray("fsync-eio=1") << false
                                        << writeFailed + eio << QByteArray("8388608");
    // A file below 8 MiB is synced once at its end, so this is the error that comes when all bytes
    // were already written.
    QTest::newRow("fsync EIO at the end") << fuse << MiB << QByteArray() << QByteArray("fsync-eio=1") << false
                                          << writeFailed + eio << QByteArray("1048576");
    QTest::newRow("ENOSPC after 3 MiB") << fuse << 20 * MiB << QByteArray() << QByteArray("enospc=3145728")
                                        << false << writeFailed + QString::fromLocal8Bit(::strerror(ENOSPC))
                                        << QByteArray();
    // A write that takes fewer bytes than offered must be continued, not treated as done or
    // failed. The odd last byte gives the final sync at 20971521.
    QTest::newRow("half-size writes") << fuse << 20 * MiB + 1 << QByteArray() << QByteArray("short-write=1")
                                      << true << QString() << QByteArray("8388608,16777216,20971521");
    QTest::newRow("local: syncs every 8 MiB and at the end")
        << fuse << 20 * MiB << QByteArray() << QByteArray() << false << QString()
        << QByteArray("8388608,16777216,20971520");
    // 16777216 is both the second step of 8 MiB and the end of the file; a further sync there
    // would show up as a third number.
    QTest::newRow("local: no sync left at the end")
        << fuse << 16 * MiB << QByteArray() << QByteArray() << false << QString() << QByteArray("8388608,16777216");
    QTest::newRow("remote: one sync") << QStringLiteral("remote") << 20 * MiB << QByteArray() << QByteArray()
                                      << false << QString() << QByteArray("20971520");
    QTest::newRow("remote: cancel with a read held at 3 MiB")
        << QStringLiteral("remote") << 20 * MiB << QByteArray("read-hold=3145728") << QByteArray() << false
        << QStringLiteral("Copying was cancelled.\nRemove incomplete file '%2'?") << QByteArray();
}

void TestCopyFileThread::faults()
{
    QFETCH(QString, fileSystem);
    QFETCH(qint64, size);
    QFETCH(QByteArray, sourceFault);
    QFETCH(QByteArray, targetFault);
    QFETCH(bool, existing);
    QFETCH(QString, failure);
    QFETCH(QByteArray, syncs);

    const QString root = rowFolder(fileSystem);
    const QString src = root + QStringLiteral("/src/f");
    const QString dst = root + QStringLiteral("/dst/f");
    // The source is compared where it lies, past the faults.
    const QString backing = m_top + QStringLiteral("/tmpfs/") + src.mid(m_top.size() + 1);
    QVERIFY(writeData(src, size));
    QVERIFY(setTime(src));
    if (existing)
        QVERIFY(writeData(dst, 3 * block, 't'));
    // Row 9 at m_top/fuse/row9/src/f lies at m_top/tmpfs/fuse/row9/src/f. Reading it there
    // afterwards meets neither the read error nor the held read.
    const Snapshot sourceBefore = snapshot(backing);
    const Snapshot targetBefore = snapshot(dst);
    // Splits "read-eio=5242880" into the name of the fault and its value.
    const auto setFault = [](const QString& path, const QByteArray& fault) {
        const QList<QByteArray> parts = fault.split('=');
        return FaultFsMount::setFault(path, parts[0].constData(), parts[1]);
    };
    // Set after the files were written, as the test's own writes would meet the faults too. Those
    // of the target go on its folder, because the file does not exist yet.
    if (!sourceFault.isEmpty())
        QVERIFY(setFault(src, sourceFault));
    if (!targetFault.isEmpty())
        QVERIFY(setFault(root + QStringLiteral("/dst"), targetFault));

    const PathAnalyzerPair pair(root + QStringLiteral("/src"), VFS::ptr()->entry(src),
                                VFS::ptr()->entry(root + QStringLiteral("/dst")), PathAnalyzerPair::MoveMode);
    const bool held = sourceFault.startsWith("read-hold");
    const Outcome outcome = copy(pair, existing ? int(IterationResult::CaseTargetExists) : 0, 0, {},
                                 [&](CopyFileThread* worker) {
                                     // Nothing needs to be caught before the first block here; the
                                     // callback is used to act on the worker from this thread
                                     // while it runs.
                                     worker->release();
                                     if (!held)
                                         return;
                                     // Stopped while the read hangs; the stop
                                     // takes effect when it returns.
                                     QTRY_COMPARE(FaultFsMount::readFault(src, "held"), QByteArray("1"));
                                     // Requested while the read still hangs, so that the flag is
                                     // up when it returns. The held block is written and no other:
                                     // 3145728 + 131072 = 3276800 bytes.
                                     worker->requestStop();
                                     QVERIFY(setFault(src, "release=1"));
                                 });

    QCOMPARE(snapshot(backing), sourceBefore);
    // The file system notes the size of the file at each sync, so the list proves both how often
    // and when the worker synced.
    QCOMPARE(FaultFsMount::readFault(root + QStringLiteral("/dst"), "syncs"), syncs);
    if (failure.isEmpty()) {
        QVERIFY2(!outcome.hasResult, qPrintable(outcome.result.message));
        QCOMPARE(snapshot(dst), sourceBefore);
        QCOMPARE(listing(root + QStringLiteral("/dst")), QStringList{QStringLiteral("f")});
        return;
    }
    QVERIFY(outcome.hasResult);
    // Errors of reading, writing and syncing as well as the cancel end in the same case, as each
    // leaves a part that has to be decided on.
    QCOMPARE(outcome.result.caseId, int(IterationResult::CaseIncompleteFile));
    QCOMPARE(outcome.result.caseType, int(IterationResult::CaseTypeFatal));
    QVERIFY2(outcome.result.message.startsWith(
                 QString(failure).replace(QLatin1String("%1"), src).replace(QLatin1String("%2"), dst)), qPrintable(outcome.result.message));
    // The old target is as it was; the partial file lies beside it.
    QCOMPARE(snapshot(dst), targetBefore);
    // Built from the dot, the name and ".wren-part". The dot sorts before "f", so the list is in
    // order without a sort.
    QStringList expected{QStringLiteral(".f.wren-part")};
    if (existing)
        expected << QStringLiteral("f");
    QCOMPARE(listing(root + QStringLiteral("/dst")), expected);
    QCOMPARE(outcome.result.partialPath, root + QStringLiteral("/dst/.f.wren-part"));
    // The block whose read was held still arrives.
    if (held)
        QCOMPARE(snapshot(outcome.result.partialPath).size, 3 * MiB + block);
}

void TestCopyFileThread::incompleteFile_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("remove");
    QTest::newRow("Yes") << false << true;
    QTest::newRow("Yes, old target") << true << true;
    QTest::newRow("Cancel") << false << false;
    QTest::newRow("Cancel, old target") << true << false;
}

void TestCopyFileThread::incompleteFile()
{
    // A job cancelled while a read of its source hangs: the cancel returns
    // at once and the job ends when the read does; then the incomplete
    // file is asked about.
    QFETCH(bool, existing);
    QFETCH(bool, remove);
    const QString root = rowFolder(QStringLiteral("fuse"));
    const QString src = root + QStringLiteral("/src/f");
    const QString dst = root + QStringLiteral("/dst/f");
    QVERIFY(writeData(src, 4 * MiB));
    if (existing)
        QVERIFY(writeData(dst, 3 * block, 't'));
    const Snapshot old = snapshot(dst);
    // The read at 1 MiB of the 4 MiB file hangs until "release" is set.
    QVERIFY(FaultFsMount::setFault(src, "read-hold", "1048576"));

    CopyTestJob job;
    // The spies are in place before the job begins, so that no signal is missed.
    QSignalSpy fatal2(&job, &FOpsJob::fatal2);
    QSignalSpy finished(&job, &FOpsJob::finished);
    job.begin(EntryList() << VFS::ptr()->entry(src), VFS::ptr()->entry(root + QStringLiteral("/dst")));
    if (existing) {
        // This spy is made after begin(), which works because the question comes later, from the
        // event loop.
        QVERIFY(QSignalSpy(&job, &FOpsJob::question).wait(30000));
        job.reply(IterationResult::ReplyYes);
    }
    QTRY_COMPARE(FaultFsMount::readFault(src, "held"), QByteArray("1"));
    job.cancel();
    // Checked with the read still hanging: cancel() must not wait for the worker.
    QCOMPARE(job.state(), int(FOpsJob::StateCancelled));
    // The timer has to fire, which shows that the job's thread still handles events, and gives the
    // job time in which it must not yet end.
    QTimer timer;
    QSignalSpy fired(&timer, &QTimer::timeout);
    timer.start(10);
    QVERIFY(fired.wait());
    QCOMPARE(finished.count(), 0);
    QVERIFY(FaultFsMount::setFault(src, "release", "1"));
    // Only now can the worker return, and the job asks about the part it left.
    QTRY_COMPARE(fatal2.count(), 1);
    QVERIFY(fatal2[0][0].toString().startsWith(QLatin1String("Copying was cancelled.")));
    QCOMPARE(job.messageFormat(), Qt::PlainText);

    // Yes removes the part, a second cancel keeps it.
    if (remove)
        job.reply(IterationResult::ReplyYes);
    else
        job.cancel();
    // Counted without waiting: the job ends within reply() or cancel().
    QCOMPARE(finished.count(), 1);
    QStringList expected;
    if (existing) {
        // The old target stays.
        QCOMPARE(snapshot(dst), old);
        expected << QStringLiteral("f");
    }
    if (!remove) {
        // A kept part lies beside it, under a name that says what it is,
        // never under the name of the finished file.
        expected << QStringLiteral("f (incomplete)");
        // 1 MiB and the block that was held, 1179648 bytes in all.
        QCOMPARE(snapshot(dst + QStringLiteral(" (incomplete)")).size, MiB + block);
    }
    expected.sort();
    QCOMPARE(listing(root + QStringLiteral("/dst")), expected);
}

void TestCopyFileThread::overwriteQuestion()
{
    // The only rich text of a job; Skip leaves the target.
    const QString root = rowFolder(QStringLiteral("tmpfs"));
    const QString src = root + QStringLiteral("/src/f");
    const QString dst = root + QStringLiteral("/dst/f");
    QVERIFY(writeData(src, block));
    QVERIFY(writeData(dst, 10, 't'));
    const Snapshot old = snapshot(dst);
    CopyTestJob job;
    // Made before begin() so that the signals are caught whenever they come.
    QSignalSpy question(&job, &FOpsJob::question);
    QSignalSpy finished(&job, &FOpsJob::finished);
    job.begin(EntryList() << VFS::ptr()->entry(src), VFS::ptr()->entry(root + QStringLiteral("/dst")));
    QVERIFY(question.wait(30000));
    // Asked while the question is open, before a reply can bring on the next message.
    QCOMPARE(job.messageFormat(), Qt::RichText);
    job.reply(IterationResult::ReplySkip);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(snapshot(dst), old);
    // Also shows that skipping leaves no partial file.
    QCOMPARE(listing(root + QStringLiteral("/dst")), QStringList{QStringLiteral("f")});
}

void TestCopyFileThread::fullTarget()
{
    // 64 MiB onto a 16 MiB tmpfs: the disk fills while the copy runs.
    const QString small = m_top + QStringLiteral("/small");
    QVERIFY(mountTmpfs(small, 16 * MiB));
    // Lies outside the row folders, so cleanup() does not remove it and the test deletes it at its
    // end.
    const QString src = m_top + QStringLiteral("/tmpfs/big");
    QVERIFY(writeData(src, 64 * MiB));
    const Snapshot before = snapshot(src);
    const PathAnalyzerPair pair(m_top + QStringLiteral("/tmpfs"), VFS::ptr()->entry(src),
                                VFS::ptr()->entry(small), PathAnalyzerPair::MoveMode);
    const Outcome outcome = copy(pair, 0, 0);
    QVERIFY(outcome.hasResult);
    QCOMPARE(outcome.result.caseId, int(IterationResult::CaseIncompleteFile));
    QCOMPARE(outcome.result.caseType, int(IterationResult::CaseTypeFatal));
    QVERIFY2(outcome.result.message.contains(QString::fromLocal8Bit(::strerror(ENOSPC))),
             qPrintable(outcome.result.message));
    // The part that filled the disk is kept for the question about it and does not bear the name
    // of the finished file.
    QCOMPARE(listing(small), QStringList{QStringLiteral(".big.wren-part")});
    QCOMPARE(snapshot(src), before);
    ::unlink(native(src).constData());
}

void TestCopyFileThread::bindMountedSource()
{
    // The same file under another path: nothing is written.
    const QString folder = m_top + QStringLiteral("/tmpfs/bound");
    const QString mirror = m_top + QStringLiteral("/tmpfs/mirror");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QDir().mkpath(mirror));
    const QString src = folder + QStringLiteral("/f");
    QVERIFY(writeData(src, block + 1));
    // Makes mirror/f and bound/f one file under two paths, which a comparison of the paths alone
    // would not reveal.
    QVERIFY(::mount(native(folder).constData(), native(mirror).constData(), nullptr, MS_BIND, nullptr) == 0);
    const Snapshot before = snapshot(src);
    const PathAnalyzerPair pair(folder, VFS::ptr()->entry(src), VFS::ptr()->entry(mirror),
                                PathAnalyzerPair::MoveMode);
    // Passed as if replacing had been agreed to: even then the worker has to see that both are the
    // same file, or it would destroy the source.
    const Outcome outcome = copy(pair, IterationResult::CaseTargetExists, 0);
    QVERIFY(outcome.hasResult);
    QCOMPARE(outcome.result.message,
             QStringLiteral("Can't copy '%1'.\nDestination coincides with source").arg(src));
    QCOMPARE(snapshot(src), before);
    QCOMPARE(listing(folder), QStringList{QStringLiteral("f")});
    // Undone so that the folder can be deleted with the others at the end.
    QVERIFY(::umount(native(mirror).constData()) == 0);
}

void TestCopyFileThread::readOnlySource()
{
    // The copy of a file on a read-only mount gets the default mode.
    const QString ro = m_top + QStringLiteral("/readonly");
    QVERIFY(mountTmpfs(ro, 4 * MiB));
    const QString src = ro + QStringLiteral("/f");
    QVERIFY(writeData(src, 10));
    // Neither the default mode nor the one expected below, so that a mode taken from the source
    // would show. All changes to the file have to come before the remount.
    QVERIFY(::chmod(native(src).constData(), 0600) == 0);
    QVERIFY(setTime(src));
    QVERIFY(remountReadOnly(ro));
    VFS::ptr()->mountsWatcher()->scanMounts();
    struct stat st;
    // The watcher is asked by device number, which is taken from the file itself.
    QVERIFY(::stat(native(src).constData(), &st) == 0);
    // The copy may start only when the watcher knows of the remount; before that the mount would
    // still count as writable.
    QTRY_VERIFY(VFS::ptr()->mountsWatcher()->isReadOnly(st.st_dev));

    const QString target = m_top + QStringLiteral("/tmpfs/fromreadonly");
    QVERIFY(QDir().mkpath(target));
    const PathAnalyzerPair pair(ro, VFS::ptr()->entry(src), VFS::ptr()->entry(target), PathAnalyzerPair::MoveMode);
    const Outcome outcome = copy(pair, 0, 0);
    QVERIFY(!outcome.hasResult);
    const Snapshot copied = snapshot(target + QStringLiteral("/f"));
    // What the umask of 022, set in initTestCase(), leaves of 0666. Content and time are still
    // taken from the source.
    QCOMPARE(copied.mode, mode_t(0644));
    QCOMPARE(copied.content, snapshot(src).content);
    QCOMPARE(copied.mtimeNs, snapshot(src).mtimeNs);
}

void TestCopyFileThread::suspendedMovesNothing()
{
    // Not on tmpfs, where the file is written without a name and there would be no hidden file to
    // watch.
    const QString folder = m_top + QStringLiteral("/ext4/suspended");
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/dst")));
    const QString src = folder + QStringLiteral("/f");
    QVERIFY(writeData(src, 2 * MiB));
    const PathAnalyzerPair pair(folder, VFS::ptr()->entry(src), VFS::ptr()->entry(folder + QStringLiteral("/dst")),
                                PathAnalyzerPair::MoveMode);
    const QString partial = folder + QStringLiteral("/dst/.f.wren-part");
    const Outcome outcome = copy(pair, 0, 0, {}, [&](CopyFileThread* worker) {
        // The hidden file is made before the first block; then nothing
        // moves until the release.
        QTRY_VERIFY(QFileInfo::exists(partial));
        // Time enough for a worker that ignores the suspension to write something.
        QTest::qWait(300);
        QCOMPARE(snapshot(partial).size, qint64(0));
        // Without it copy() would wait for the worker without end.
        worker->release();
    });
    QVERIFY(!outcome.hasResult);
    QCOMPARE(snapshot(folder + QStringLiteral("/dst/f")).content, snapshot(src).content);
}

void TestCopyFileThread::sparseFile_data()
{
    QTest::addColumn<QString>("fileSystem");
    for (const char* fileSystem : {"tmpfs", "ext4", "xfs", "btrfs", "fuse"})
        QTest::newRow(fileSystem) << fileSystem;
}

// A file with holes keeps them (where the file system tells them) and
// its progress still ends at its size: the holes count as done.
void TestCopyFileThread::sparseFile()
{
    QFETCH(QString, fileSystem);
    if (!m_fileSystems.contains(fileSystem))
        QSKIP("file system not available");
    const QString root = rowFolder(fileSystem);
    const QString src = root + QStringLiteral("/src/holes");
    const qint64 size = 64 * MiB;
    {
        const int fd = ::open(native(src).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0640);
        QVERIFY(fd >= 0);
        const QByteArray head(100, 'h');
        const QByteArray middle(5000, 'm');
        QCOMPARE(::pwrite(fd, head.constData(), size_t(head.size()), 0), ssize_t(head.size()));
        QCOMPARE(::pwrite(fd, middle.constData(), size_t(middle.size()), 32 * MiB), ssize_t(middle.size()));
        // Adds a hole after the last data. A copy that wrote the data alone would end at 32 MiB +
        // 5000 bytes, so the worker has to set the size as well.
        QCOMPARE(::ftruncate(fd, size), 0);
        QCOMPARE(::close(fd), 0);
    }
    const Snapshot before = snapshot(src);
    const PathAnalyzerPair pair(root + QStringLiteral("/src"), VFS::ptr()->entry(src),
                                VFS::ptr()->entry(root + QStringLiteral("/dst")), PathAnalyzerPair::MoveMode);
    const Outcome outcome = copy(pair, 0, 0);
    QVERIFY(!outcome.hasResult);
    // The sum is checked and not the single reports, since their number depends on how the file
    // system tells its holes.
    qulonglong total = 0;
    for (const qulonglong part : outcome.processed)
        total += part;
    QCOMPARE(total, qulonglong(size));
    const QString dst = root + QStringLiteral("/dst/holes");
    const Snapshot after = snapshot(dst);
    // The hash covers the holes as zeros, so data put at a wrong offset would be found too.
    QCOMPARE(after.size, size);
    QCOMPARE(after.content, before.content);
    // FUSE tells no holes; the others keep them.
    struct stat st;
    // st_blocks counts units of 512 bytes. With its holes filled the copy would take 131072 of
    // them; fewer than 8192, or 4 MiB, are allowed.
    QVERIFY(::stat(native(dst).constData(), &st) == 0);
    if (fileSystem != QLatin1String("fuse"))
        QVERIFY2(qint64(st.st_blocks) * 512 < 4 * MiB, qPrintable(QString::number(st.st_blocks)));
}

QTEST_GUILESS_MAIN(TestCopyFileThread)
#include "tst_copyfilethread.moc"

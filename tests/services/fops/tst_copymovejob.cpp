// Copy and move jobs run by the service object in the test's process, on
// file systems of the test's own (tmpfs, loop ext4, xfs, FAT and exFAT,
// btrfs without ACLs, bind mounts): every byte, mode, POSIX ACL, time and
// link text arrives (where a disk holds no ACLs, modes that give nobody
// more than the ACL did), moved sources go, and skipped, refused and
// failed items stay where they were and are none of the job's entries,
// which the undo takes back. A target folder that another job makes just
// before this one can is asked about as one that was there. A folder
// copied out of a mounted zip by a user who is not root gets the user's
// default modes.

#include "archivemountsmanager.h"
#include "copyjob.h"
#include "runtime/fops.h"
#include "faultfsmount.h"
#include "filesizelimit.h"
#include "fopsservice.h"
#include "fopswidget.h"
#include "iterationresult.h"
#include "jobslot.h"
#include "mounting/mountswatcher.h"
#include "movejob.h"
#include "runprogram.h"
#include "scratchmounts.h"
#include "runtime/trash.h"
#include "unprivileged.h"
#include "vfs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const struct timespec fixtureTime = {1234567890, 123456789};

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

QString fromNative(const QByteArray& bytes)
{
    return QFile::decodeName(bytes);
}

// Not UTF-8, blanks, a newline, "%", a leading "-", and so long that the
// hidden name of a partial copy does not fit.
QString guideName()
{
    return fromNative(QByteArray("-a b\n%\xff\xfe") + QByteArray(240, 'n'));
}

// A folder's name with a leading "-", a blank, "%", a newline and bytes
// that are not UTF-8.
QString oddName()
{
    return fromNative(QByteArray("-t %41\n\xff"));
}

bool writeFile(const QString& path, int size, mode_t mode, char seed)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(seed + i * 7 + i / 4096);
    const bool ok = ::write(fd, data.constData(), size_t(size)) == size && ::fchmod(fd, mode) == 0;
    return ::close(fd) == 0 && ok;
}

bool setTime(const QString& path, int offset = 0)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {fixtureTime.tv_sec + offset, fixtureTime.tv_nsec}};
    return ::utimensat(AT_FDCWD, native(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// What a tree holds, by relative path: kind, sha256 or link text, mode,
// modification time.
struct Item
{
    char kind = 0; // 'f', 'd', 'l'
    QByteArray content;
    mode_t mode = 0;
    qint64 mtimeNs = 0;
    ino_t inode = 0;
};

QMap<QString, Item> scan(const QString& root)
{
    QMap<QString, Item> items;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    QStringList paths{root};
    while (it.hasNext())
        paths << it.next();
    for (const QString& path : qAsConst(paths)) {
        struct stat st;
        if (::lstat(native(path).constData(), &st) != 0)
            continue;
        Item item;
        item.mode = st.st_mode & 07777;
        item.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        item.inode = st.st_ino;
        if (S_ISLNK(st.st_mode)) {
            item.kind = 'l';
            char buffer[4096];
            const ssize_t n = ::readlink(native(path).constData(), buffer, sizeof buffer);
            item.content = QByteArray(buffer, int(qMax<ssize_t>(n, 0)));
            item.mode = 0;
        } else if (S_ISDIR(st.st_mode)) {
            item.kind = 'd';
        } else {
            item.kind = 'f';
            QFile file(path);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            if (file.open(QIODevice::ReadOnly))
                hash.addData(&file);
            item.content = hash.result();
        }
        items.insert(path.mid(root.size()), item);
    }
    return items;
}

// Compares two scans; folder times only where asked. Empty when equal.
QString difference(const QMap<QString, Item>& expected, const QMap<QString, Item>& actual, bool folderTimes)
{
    if (expected.keys() != actual.keys())
        return QStringLiteral("names differ: %1 | %2")
            .arg(expected.keys().join(QLatin1Char(',')), actual.keys().join(QLatin1Char(',')));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const Item& a = it.value();
        const Item& b = actual.value(it.key());
        const bool timeMatters = a.kind != 'd' || folderTimes;
        if (a.kind != b.kind || a.content != b.content || a.mode != b.mode
            || (timeMatters && a.mtimeNs != b.mtimeNs))
            return QStringLiteral("%1: kind %2/%3 mode %4/%5 time %6/%7")
                .arg(it.key())
                .arg(QLatin1Char(a.kind))
                .arg(QLatin1Char(b.kind))
                .arg(a.mode, 0, 8)
                .arg(b.mode, 0, 8)
                .arg(a.mtimeNs)
                .arg(b.mtimeNs);
    }
    return QString();
}

// The fixture tree: nested and empty folders, folders 0700 and 0555, files
// 0600 and 0755, links to a file, to a folder and dangling, hidden files,
// the guide's names, and "nested b" sorting between "nested" and its
// children.
bool makeTree(const QString& root)
{
    const QString g = guideName();
    bool ok = QDir().mkpath(root + QStringLiteral("/nested/deep/er")) && QDir().mkpath(root + QStringLiteral("/empty"))
        && QDir().mkpath(root + QStringLiteral("/private")) && QDir().mkpath(root + QStringLiteral("/ro"))
        && QDir().mkpath(root + QStringLiteral("/nested b")) && QDir().mkpath(root + QLatin1Char('/') + g);
    ok = ok && writeFile(root + QStringLiteral("/a"), 5000, 0600, 'a')
        && writeFile(root + QStringLiteral("/b.sh"), 300000, 0755, 'b')
        && writeFile(root + QStringLiteral("/.hidden"), 10, 0644, 'h')
        && writeFile(root + QStringLiteral("/nested/deep/er/f"), 131073, 0644, 'f')
        && writeFile(root + QStringLiteral("/nested b/g"), 1, 0644, 'g')
        && writeFile(root + QStringLiteral("/private/p"), 4096, 0600, 'p')
        && writeFile(root + QStringLiteral("/ro/r"), 77, 0444, 'r')
        && writeFile(root + QLatin1Char('/') + g + QLatin1Char('/') + g, 2000, 0644, 'x');
    ok = ok && ::symlink("a", native(root + QStringLiteral("/lf")).constData()) == 0
        && ::symlink("nested", native(root + QStringLiteral("/ld")).constData()) == 0
        && ::symlink("nowhere", native(root + QStringLiteral("/dl")).constData()) == 0;
    if (!ok)
        return false;
    // Times from the leaves up, so that the folders keep theirs.
    const QStringList paths = scan(root).keys();
    for (auto it = paths.crbegin(); it != paths.crend(); ++it)
        ok = ok && setTime(root + *it, int(it->size()));
    ok = ok && ::chmod(native(root + QStringLiteral("/private")).constData(), 0700) == 0
        && ::chmod(native(root + QStringLiteral("/ro")).constData(), 0555) == 0;
    return ok;
}

// A job's progress: its last and highest values and its total.
struct Progress
{
    qulonglong value = 0;
    qulonglong peak = 0;
    qulonglong total = 0;

    std::function<void(FOpsJob*)> watch()
    {
        return [this](FOpsJob* job) {
            QObject::connect(job, &FOpsJob::updateValue, job, [this](qulonglong v) {
                value = v;
                peak = std::max(peak, v);
            });
            QObject::connect(job, &FOpsJob::updateTotal, job, [this](qulonglong v) { total = v; });
        };
    }
};

} // namespace

class TestCopyMoveJob : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_top;
    std::unique_ptr<FOpsService> m_service;
    int m_stamp = 0;
    int m_row = 0;
    QStringList m_rowFolders;

    struct Run
    {
        bool finished = false;
        QStringList entries;
        QStringList messages;
    };

    // A fresh folder on a file system ("tmpfs", "ext4").
    QString folder(const QString& fileSystem)
    {
        const QString path = m_top + QLatin1Char('/') + fileSystem + QStringLiteral("/row%1").arg(++m_row);
        m_rowFolders << path;
        QDir().mkpath(path);
        return path;
    }

    // Runs a job to its end through the service; each question, error or
    // notice takes the next reply (Skip when none is left).
    Run run(bool move, const QStringList& sources, const QString& destination, QList<int> replies = {},
            const std::function<void(FOpsJob*)>& setup = {})
    {
        EntryList list;
        for (const QString& source : sources)
            list << VFS::ptr()->entry(source);
        const Entry target = VFS::ptr()->entry(destination);
        FOpsJob* job = move ? static_cast<FOpsJob*>(new MoveJob(list, target, m_service.get()))
                            : static_cast<FOpsJob*>(new CopyJob(list, target, m_service.get()));
        Run result;
        const auto answer = [job, &result, &replies](const QString& text) {
            result.messages << text;
            const int reply = replies.isEmpty() ? int(IterationResult::ReplySkip) : replies.takeFirst();
            QTimer::singleShot(0, job, [job, reply] { job->reply(reply); });
        };
        connect(job, &FOpsJob::question, this, answer);
        connect(job, &FOpsJob::error, this, answer);
        connect(job, &FOpsJob::fatal2, this, answer);
        const QString stamp = QStringLiteral("job%1").arg(++m_stamp);
        // An event loop, not qWaitFor: that sleeps between its turns, and
        // every item of a job takes a turn.
        QEventLoop loop;
        const auto finish = [&result, &loop, stamp](const QString& finished, const EntryList& entries) {
            if (finished != stamp)
                return;
            result.finished = true;
            for (const Entry& entry : entries)
                result.entries << entry.path();
            loop.quit();
        };
        // A re-run as another user is on no bus: the service's own report.
        QMetaObject::Connection done = isUnprivilegedRun()
            ? connect(m_service.get(), &FOpsService::operationFinished, this,
                      [finish](const QString& id, int, const EntryList& entries) { finish(id, entries); })
            : connect(FOps::ptr(), &FOps::operationFinished, this,
                      [finish](const FOpId& id, int, const EntryList& entries) { finish(id.stamp(), entries); });
        if (setup)
            setup(job);
        auto* row = new JobSlot(QIcon(), m_service->progressWindow());
        m_service->startJob(stamp, job, row);
        QTimer::singleShot(300000, &loop, &QEventLoop::quit);
        loop.exec();
        disconnect(done);
        return result;
    }

private Q_SLOTS:
    void initTestCase();
    void cleanup()
    {
        for (const QString& path : qAsConst(m_rowFolders)) {
            QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+rwx"), path});
            QDir(path).removeRecursively();
        }
        m_rowFolders.clear();
    }
    void trees_data();
    void trees();
    void conflicts_data();
    void conflicts();
    void skipsAreNoResults_data();
    void skipsAreNoResults();
    void refusals_data();
    void refusals();
    void readOnlySource_data();
    void readOnlySource();
    void acls_data();
    void acls();
    void zipCopiedByUser();
    void timesOnDisks_data();
    void timesOnDisks();
    void oneRename_data();
    void oneRename();
    void moveOutOfTheTrash();
    void cancelInTheMiddle();
    void manyRuns_data();
    void manyRuns();
    void folderReplacedWhileAsking_data();
    void folderReplacedWhileAsking();
    void itemsDuringAnalysis_data();
    void itemsDuringAnalysis();
    void copyIntoOwnSubfolder();
    void sourceRemovedAfterPlanning_data();
    void sourceRemovedAfterPlanning();
    void folderMadeMeanwhile_data();
    void folderMadeMeanwhile();
};

void TestCopyMoveJob::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ::umask(022);
    m_top = m_dir.path();
    // A re-run as another user brings what it needs.
    if (isUnprivilegedRun()) {
        m_service.reset(new FOpsService);
        return;
    }
    QVERIFY(mountTmpfs(m_top + QStringLiteral("/tmpfs"), 256 * 1024 * 1024));
    QVERIFY(mountTmpfs(m_top + QStringLiteral("/images"), 1024 * 1024 * 1024));
    QVERIFY(mountImage(m_top + QStringLiteral("/images/ext4.img"), m_top + QStringLiteral("/ext4"),
                       QStringLiteral("ext4"), 256 * 1024 * 1024));
    // The smallest xfs there is.
    QVERIFY(mountImage(m_top + QStringLiteral("/images/xfs.img"), m_top + QStringLiteral("/xfs"),
                       QStringLiteral("xfs"), 320 * 1024 * 1024));
    // The disks people carry, through the kernel's drivers or FUSE ones.
    for (const char* type : {"vfat", "exfat"}) {
        const QString name = QString::fromLatin1(type);
        QVERIFY(mountImage(m_top + QStringLiteral("/images/") + name + QStringLiteral(".img"),
                           m_top + QLatin1Char('/') + name, name, 64 * 1024 * 1024));
    }
    // A disk that holds no ACLs: btrfs takes "noacl", this kernel's ext4
    // no longer does.
    QVERIFY(mountImage(m_top + QStringLiteral("/images/btrfs.img"), m_top + QStringLiteral("/noacl"),
                       QStringLiteral("btrfs"), 128 * 1024 * 1024, QStringLiteral("noacl")));
    m_service.reset(new FOpsService);
    QVERIFY(FOps::ptr());
}

void TestCopyMoveJob::trees_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    for (const bool move : {false, true}) {
        for (const auto& [from, to] :
             {std::make_pair("tmpfs", "tmpfs"), std::make_pair("tmpfs", "ext4"), std::make_pair("ext4", "tmpfs"),
              std::make_pair("xfs", "xfs"), std::make_pair("tmpfs", "xfs"), std::make_pair("xfs", "ext4")}) {
            QTest::addRow("%s %s to %s", move ? "move" : "copy", from, to)
                << move << QString::fromLatin1(from) << QString::fromLatin1(to);
        }
    }
}

void TestCopyMoveJob::trees()
{
    QFETCH(bool, move);
    QFETCH(QString, from);
    QFETCH(QString, to);
    const QString source = folder(from) + QStringLiteral("/tree");
    const QString target = folder(to);
    QVERIFY(makeTree(source));
    const QMap<QString, Item> before = scan(source);
    Progress progress;
    const Run result = run(move, {source}, target, {}, progress.watch());
    QVERIFY(result.finished);
    QCOMPARE(result.messages, QStringList());
    // The bytes of the files; the links, also to a folder, count for
    // nothing on either side, so the progress ends at its total.
    QCOMPARE(progress.total, qulonglong(5000 + 300000 + 10 + 131073 + 1 + 4096 + 77 + 2000));
    QVERIFY2(progress.peak <= progress.total, qPrintable(QString::number(progress.peak)));
    QCOMPARE(progress.value, progress.total);
    const QMap<QString, Item> after = scan(target + QStringLiteral("/tree"));
    QCOMPARE(difference(before, after, move), QString());
    if (move) {
        QCOMPARE(result.entries, QStringList({source, target + QStringLiteral("/tree")}));
        QVERIFY(!QFileInfo::exists(source));
        // One file system: the whole folder went by one rename.
        if (from == to)
            QCOMPARE(after.value(QString()).inode, before.value(QString()).inode);
    } else {
        QCOMPARE(result.entries, QStringList({target + QStringLiteral("/tree")}));
        QCOMPARE(difference(before, scan(source), true), QString());
    }
}

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// An item of the ACL fixtures: its path below the row's folder, its ACL as
// setfacl --set takes it (a folder's default entries with "d:"), and the
// mode a copy onto a disk without ACLs gets: nobody may do more there than
// under the ACL.
struct AclItem
{
    const char* path;
    bool folder;
    int size;
    const char* acl;
    mode_t narrowed;
};

// The fixtures by kind. The mask gives a named user more than the owning
// group has, so that the mode's group bits are wider than the group's
// rights; a named user or group may also have less than the group or
// others. A folder holds a file and a folder of ACLs of their own, the
// latter with a default ACL alone.
QList<AclItem> aclFixture(const QString& kind)
{
    if (kind == QLatin1String("file"))
        return {{"f", false, 100, "u::rw-,u:0:rwx,g::r--,m::rwx,o::r--", 0644}};
    if (kind == QLatin1String("large file"))
        return {{"f", false, 300000, "u::rw-,u:0:rwx,g::r--,m::rwx,o::r--", 0644}};
    if (kind == QLatin1String("denying file"))
        return {{"f", false, 100, "u::rw-,u:65534:---,g::r--,g:65534:r--,m::r--,o::r--", 0600}};
    if (kind == QLatin1String("many files")) {
        // Enough small files for the job to copy some ahead of their turns.
        static const QList<QByteArray> names = [] {
            QList<QByteArray> list;
            for (int i = 0; i < 40; ++i)
                list << "many/f" + QByteArray::number(i);
            return list;
        }();
        QList<AclItem> items{{"many", true, 0, "u::rwx,u:0:rwx,g::r-x,m::rwx,o::r-x", 0755}};
        for (const QByteArray& name : names)
            items << AclItem{name.constData(), false, 100, "u::rw-,u:0:rwx,g::r--,m::rwx,o::r--", 0644};
        return items;
    }
    return {{"tree", true, 0,
             "u::rwx,u:0:rwx,g::r-x,m::rwx,o::r-x,d:u::rwx,d:u:65534:r-x,d:g::r-x,d:m::r-x,d:o::---", 0755},
            {"tree/inner", false, 5000, "u::rw-,g::r--,g:65534:rw-,m::rw-,o::---", 0640},
            {"tree/sub", true, 0, "u::rwx,g::r-x,o::r-x,d:u::rwx,d:u:0:rwx,d:g::r-x,d:m::rwx,d:o::r-x", 0755}};
}

// The ACLs of a path as getfacl shows them, access and default entries,
// numeric; empty when it fails.
QByteArray aclText(const QString& path)
{
    QByteArray text;
    if (!run(QStringLiteral("getfacl"),
             {QStringLiteral("--omit-header"), QStringLiteral("--numeric"), QStringLiteral("--absolute-names"), path},
             &text))
        return QByteArray();
    return text;
}

bool put(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace

void TestCopyMoveJob::conflicts_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<int>>("replies");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("target");
    const int yes = IterationResult::ReplyYes;
    const int yesAll = IterationResult::ReplyYesAll;
    const int skip = IterationResult::ReplySkip;
    const int skipAll = IterationResult::ReplySkipAll;
    // A copy to a disk finds existing targets when the names are given,
    // after the data syncs of a run of files.
    const QList<QPair<bool, QString>> ops{{false, QStringLiteral("tmpfs")},
                                         {true, QStringLiteral("ext4")},
                                         {false, QStringLiteral("ext4")}};
    for (const auto& [move, target] : ops) {
        const QByteArray name = move ? "move" : target == QLatin1String("ext4") ? "copy to ext4" : "copy";
        const char* op = name.constData();
        // The folder t exists too and is merged into first.
        QTest::addRow("%s: file exists, Yes", op) << move << "file" << QList<int>{yes, yes, skip} << 3 << target;
        QTest::addRow("%s: file exists, Yes All", op) << move << "file" << QList<int>{yes, yesAll} << 2 << target;
        QTest::addRow("%s: file exists, Skip", op) << move << "file" << QList<int>{yes, skip, skip} << 3 << target;
        QTest::addRow("%s: file exists, Skip All", op) << move << "file" << QList<int>{yes, skipAll} << 2 << target;
        QTest::addRow("%s: folder exists, Yes merges", op) << move << "folder" << QList<int>{yes} << 1 << target;
        QTest::addRow("%s: folder exists, Skip", op) << move << "folder" << QList<int>{skip} << 1 << target;
        QTest::addRow("%s: link at the target, Yes", op) << move << "link" << QList<int>{yes, yes} << 2 << target;
        QTest::addRow("%s: Skip All over files and folders", op) << move << "both" << QList<int>{skipAll} << 1 << target;
        // A link to the source file is asked about, and replaced by it.
        QTest::addRow("%s: link to the source at the target, Yes", op)
            << move << "link to source" << QList<int>{yes} << 1 << target;
        QTest::addRow("%s: link to the source at the target, Skip", op)
            << move << "link to source" << QList<int>{skip} << 1 << target;
    }
}

// Source t/{a, b, sub/c} and a file f; the target holds what the row
// names. Replies go to the questions in order.
void TestCopyMoveJob::conflicts()
{
    QFETCH(bool, move);
    QFETCH(QString, kind);
    QFETCH(QList<int>, replies);
    QFETCH(int, questions);
    QFETCH(QString, target);
    const QString s = folder(QStringLiteral("tmpfs"));
    const QString d = folder(target);
    QVERIFY(put(s + QStringLiteral("/t/a"), "new a") && put(s + QStringLiteral("/t/b"), "new b")
            && put(s + QStringLiteral("/t/sub/c"), "new c") && put(s + QStringLiteral("/f"), "new f"));
    QVERIFY(::chmod(native(s + QStringLiteral("/t")).constData(), 0700) == 0);
    QVERIFY(put(s + QStringLiteral("/victim"), "victim"));
    QStringList sources{s + QStringLiteral("/t")};
    if (kind == QLatin1String("file")) {
        QVERIFY(put(d + QStringLiteral("/t/a"), "old a") && put(d + QStringLiteral("/t/b"), "old b"));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(put(d + QStringLiteral("/t/old"), "old"));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(d + QStringLiteral("/t")));
        QVERIFY(::symlink(native(s + QStringLiteral("/victim")).constData(), native(d + QStringLiteral("/t/a")).constData()) == 0);
    } else if (kind == QLatin1String("link to source")) {
        QVERIFY(::symlink(native(s + QStringLiteral("/f")).constData(), native(d + QStringLiteral("/f")).constData())
                == 0);
        sources = QStringList{s + QStringLiteral("/f")};
    } else {
        QVERIFY(put(d + QStringLiteral("/t/old"), "old") && put(d + QStringLiteral("/f"), "old f"));
        sources << s + QStringLiteral("/f");
    }
    const Run result = run(move, sources, d, replies);
    QVERIFY(result.finished);
    QCOMPARE(result.messages.size(), questions);
    // The reply that decided the row: the file's after the folder's.
    const int first = replies.value(kind == QLatin1String("file") ? 1 : 0);
    const bool yes = first == IterationResult::ReplyYes || first == IterationResult::ReplyYesAll;
    // Whatever was not taken stays in the source, also after a move.
    const auto taken = [&](const QString& name, const QByteArray& data) {
        QCOMPARE(contents(d + name), data);
        QCOMPARE(QFileInfo::exists(s + name), !move);
    };
    const auto left = [&](const QString& name, const QByteArray& source, const QByteArray& target) {
        QCOMPARE(contents(s + name), source);
        QCOMPARE(contents(d + name), target);
    };
    QCOMPARE(contents(s + QStringLiteral("/victim")), QByteArray("victim"));
    if (kind == QLatin1String("file")) {
        if (yes)
            taken(QStringLiteral("/t/a"), "new a");
        else
            left(QStringLiteral("/t/a"), "new a", "old a");
        if (first == IterationResult::ReplyYesAll)
            taken(QStringLiteral("/t/b"), "new b");
        else
            left(QStringLiteral("/t/b"), "new b", "old b");
        taken(QStringLiteral("/t/sub/c"), "new c");
        // A source folder that kept an item stays.
        QCOMPARE(QFileInfo::exists(s + QStringLiteral("/t")), !move || first != IterationResult::ReplyYesAll);
    } else if (kind == QLatin1String("folder")) {
        QCOMPARE(contents(d + QStringLiteral("/t/old")), QByteArray("old"));
        if (yes) {
            taken(QStringLiteral("/t/a"), "new a");
            taken(QStringLiteral("/t/sub/c"), "new c");
            // The merged folder takes the source's mode at the end.
            QCOMPARE(scan(d + QStringLiteral("/t")).value(QString()).mode, mode_t(0700));
            QCOMPARE(QFileInfo::exists(s + QStringLiteral("/t")), !move);
        } else {
            QVERIFY(!QFileInfo::exists(d + QStringLiteral("/t/a")));
            QVERIFY(!QFileInfo::exists(d + QStringLiteral("/t/sub")));
            QCOMPARE(contents(s + QStringLiteral("/t/sub/c")), QByteArray("new c"));
            QCOMPARE(result.entries, QStringList());
        }
    } else if (kind == QLatin1String("link")) {
        taken(QStringLiteral("/t/a"), "new a");
        QVERIFY(!QFileInfo(d + QStringLiteral("/t/a")).isSymLink());
    } else if (kind == QLatin1String("link to source")) {
        QVERIFY2(result.messages.first().contains(QLatin1String("already exists"))
                     || result.messages.first().startsWith(QLatin1String("Overwrite")),
                 qPrintable(result.messages.first()));
        QCOMPARE(QFileInfo(d + QStringLiteral("/f")).isSymLink(), !yes);
        if (yes) {
            taken(QStringLiteral("/f"), "new f");
        } else {
            left(QStringLiteral("/f"), "new f", "new f");
            QCOMPARE(result.entries, QStringList());
        }
    } else {
        QVERIFY(!QFileInfo::exists(d + QStringLiteral("/t/a")));
        left(QStringLiteral("/f"), "new f", "old f");
        // Neither the skipped file nor the skipped folder is a result.
        QCOMPARE(result.entries, QStringList());
    }
}

void TestCopyMoveJob::skipsAreNoResults_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<int>>("replies");
    // Below the row's source folder "s/" and target folder "d/"; a move's
    // as "from>to".
    QTest::addColumn<QStringList>("entries");
    const int yes = IterationResult::ReplyYes;
    const int skip = IterationResult::ReplySkip;
    const int skipAll = IterationResult::ReplySkipAll;
    // The folder merged into, by an odd name.
    const QString t = oddName();
    // Copies to a disk name their files after a run's data syncs, and a
    // move to one copies across.
    const QList<QPair<bool, QString>> ops{{false, QStringLiteral("tmpfs")},
                                         {false, QStringLiteral("ext4")},
                                         {true, QStringLiteral("ext4")}};
    for (const auto& [move, target] : ops) {
        const QByteArray name = move ? "move" : target == QLatin1String("ext4") ? "copy to ext4" : "copy";
        const char* op = name.constData();
        const auto went = [move = move](const QString& item) -> QString {
            return move ? QStringLiteral("s/%1>d/%1").arg(item) : QStringLiteral("d/") + item;
        };
        QTest::addRow("%s: a file there as the user's copy of it, Skip", op)
            << move << target << "file" << QList<int>{skip} << QStringList();
        QTest::addRow("%s: two files there, Skip All", op)
            << move << target << "files" << QList<int>{skipAll} << QStringList();
        QTest::addRow("%s: a folder merged into, all its files skipped", op)
            << move << target << "merged" << QList<int>{yes, skipAll} << QStringList();
        QTest::addRow("%s: a folder merged into, a file skipped, a file and a folder new", op)
            << move << target << "some" << QList<int>{yes, skip}
            << QStringList{went(t + QStringLiteral("/new")), went(t + QStringLiteral("/sub"))};
        QTest::addRow("%s: folders merged into two deep, a file skipped there", op)
            << move << target << "deeper" << QList<int>{yes, yes, skip}
            << QStringList{went(t + QStringLiteral("/sub/e"))};
        QTest::addRow("%s: files too large, Skip All", op)
            << move << target << "too large" << QList<int>{skipAll} << QStringList();
    }
    QTest::addRow("move: out of the trash onto a name there, Skip")
        << true << QStringLiteral("tmpfs") << "trash" << QList<int>{skip} << QStringList();
}

// What a Skip left as it was is never among the job's entries, which the
// undo takes back: not a file there already with the source's bytes and
// time (an earlier copy, or the user's own cp -a), nor a folder merged
// into, whose new items are the entries instead. Skipped items stay as
// they were, and an item of the trash keeps its record there.
void TestCopyMoveJob::skipsAreNoResults()
{
    QFETCH(bool, move);
    QFETCH(QString, target);
    QFETCH(QString, kind);
    QFETCH(QList<int>, replies);
    QFETCH(QStringList, entries);
    const QString s = folder(QStringLiteral("tmpfs"));
    const QString d = folder(target);
    const QString t = oddName();
    QStringList sources;
    // The user's copies of sources: their bytes and time, by path below both.
    QStringList copies;
    QString original;
    QString inTrash;
    std::unique_ptr<FileSizeLimit> limit;
    if (kind == QLatin1String("file") || kind == QLatin1String("files")) {
        sources << QStringLiteral("f");
        if (kind == QLatin1String("files"))
            sources << QStringLiteral("g");
        copies = sources;
    } else if (kind == QLatin1String("merged")) {
        sources << t;
        copies << t + QStringLiteral("/a") << t + QStringLiteral("/b");
    } else if (kind == QLatin1String("some")) {
        sources << t;
        copies << t + QStringLiteral("/a");
        QVERIFY(put(s + QLatin1Char('/') + t + QStringLiteral("/new"), "new")
                && put(s + QLatin1Char('/') + t + QStringLiteral("/sub/c"), "c"));
    } else if (kind == QLatin1String("deeper")) {
        sources << t;
        copies << t + QStringLiteral("/sub/c");
        QVERIFY(put(s + QLatin1Char('/') + t + QStringLiteral("/sub/e"), "e"));
    } else if (kind == QLatin1String("too large")) {
        sources << QStringLiteral("f") << QStringLiteral("g");
        QVERIFY(writeFile(s + QStringLiteral("/f"), 8192, 0644, 'f')
                && writeFile(s + QStringLiteral("/g"), 8192, 0644, 'g'));
    } else {
        original = s + QStringLiteral("/f");
        QVERIFY(put(original, "trashed"));
        QVERIFY(Trash::ptr()->registerFile(original, inTrash));
        QVERIFY(QDir().rename(original, inTrash) || QProcess::execute(QStringLiteral("mv"), {original, inTrash}) == 0);
        QVERIFY(put(d + QLatin1Char('/') + QFileInfo(inTrash).fileName(), "the user's"));
    }
    QMap<QString, ino_t> inodes;
    for (const QString& copy : qAsConst(copies)) {
        QVERIFY(put(s + QLatin1Char('/') + copy, "source " + copy.toUtf8()));
        QVERIFY(put(d + QLatin1Char('/') + copy, "source " + copy.toUtf8()));
        QVERIFY(setTime(s + QLatin1Char('/') + copy) && setTime(d + QLatin1Char('/') + copy));
        inodes.insert(copy, scan(d + QLatin1Char('/') + copy).value(QString()).inode);
    }
    QStringList paths;
    for (const QString& source : qAsConst(sources))
        paths << s + QLatin1Char('/') + source;
    if (!inTrash.isEmpty())
        paths << inTrash;
    if (kind == QLatin1String("too large")) {
        limit.reset(new FileSizeLimit(4096));
        QVERIFY(limit->isSet());
    }
    const Run result = run(move, paths, d, replies);
    limit.reset();
    QVERIFY(result.finished);
    // The folders' questions, and the first file's.
    int folders = 0;
    if (kind == QLatin1String("merged") || kind == QLatin1String("some"))
        folders = 1;
    else if (kind == QLatin1String("deeper"))
        folders = 2;
    QCOMPARE(result.messages.size(), folders + 1);

    const auto relative = [&](const QString& path) -> QString {
        return path.startsWith(s + QLatin1Char('/')) ? QStringLiteral("s") + path.mid(s.size())
                                                     : QStringLiteral("d") + path.mid(d.size());
    };
    QStringList delivered;
    for (int i = 0; i < result.entries.size(); ++i) {
        if (move && i + 1 < result.entries.size()) {
            delivered << relative(result.entries.at(i)) + QLatin1Char('>') + relative(result.entries.at(i + 1));
            ++i;
        } else {
            delivered << relative(result.entries.at(i));
        }
    }
    delivered.sort();
    QCOMPARE(delivered, entries);
    // Left as they were, the sources too.
    for (const QString& copy : qAsConst(copies)) {
        QCOMPARE(contents(d + QLatin1Char('/') + copy), "source " + copy.toUtf8());
        QCOMPARE(scan(d + QLatin1Char('/') + copy).value(QString()).inode, inodes.value(copy));
        QCOMPARE(contents(s + QLatin1Char('/') + copy), "source " + copy.toUtf8());
    }
    if (kind == QLatin1String("too large")) {
        QVERIFY(!QFileInfo::exists(d + QStringLiteral("/f")) && !QFileInfo::exists(d + QStringLiteral("/g")));
        QVERIFY(QFileInfo::exists(s + QStringLiteral("/f")) && QFileInfo::exists(s + QStringLiteral("/g")));
    }
    if (!inTrash.isEmpty()) {
        QCOMPARE(contents(inTrash), QByteArray("trashed"));
        QCOMPARE(Trash::ptr()->registeredFilePath(inTrash), original);
        QVERIFY(QFile::remove(inTrash));
        Trash::ptr()->unregisterFile(inTrash);
    }
}

void TestCopyMoveJob::refusals_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("folder into its own subfolder") << true << "subfolder" << "to its own subfolder";
    QTest::newRow("folder into its own subfolder through a link") << true << "subfolder link"
                                                                  << "to its own subfolder";
    QTest::newRow("folder into the folder it is in") << true << "parent" << "";
    QTest::newRow("file copied onto itself") << false << "file onto itself" << "";
    QTest::newRow("file moved onto a hard link of itself") << true << "hard link"
                                                           << "Destination coincides with source";
    QTest::newRow("file copied onto a hard link of itself") << false << "hard link"
                                                            << "Destination coincides with source";
    QTest::newRow("file moved onto itself through a bind mount") << true << "bind"
                                                                 << "Destination coincides with source";
    QTest::newRow("file moved onto itself through a link to its folder") << true << "folder link"
                                                                         << "Destination coincides with source";
    QTest::newRow("folder moved onto itself through a bind mount") << true << "bind folder" << "Can't move";
    QTest::newRow("skipped link to a full folder") << true << "link to folder" << "";
}

void TestCopyMoveJob::refusals()
{
    QFETCH(bool, move);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const QString s = folder(QStringLiteral("tmpfs"));
    const QString other = folder(QStringLiteral("tmpfs"));
    QVERIFY(put(s + QStringLiteral("/t/a"), "a") && put(s + QStringLiteral("/t/sub/c"), "c"));
    const QMap<QString, Item> before = scan(s);
    QStringList sources{s + QStringLiteral("/t")};
    QString destination = s + QStringLiteral("/t/sub");
    QList<int> replies{IterationResult::ReplyYes};
    if (kind == QLatin1String("subfolder link")) {
        QVERIFY(::symlink(native(s + QStringLiteral("/t/sub")).constData(),
                          native(other + QStringLiteral("/l")).constData()) == 0);
        destination = other + QStringLiteral("/l");
    } else if (kind == QLatin1String("parent")) {
        destination = s;
    } else if (kind == QLatin1String("file onto itself")) {
        sources = QStringList{s + QStringLiteral("/t/a")};
        destination = s + QStringLiteral("/t");
    } else if (kind == QLatin1String("folder link")) {
        QVERIFY(::symlink(native(s + QStringLiteral("/t")).constData(),
                          native(other + QStringLiteral("/l")).constData()) == 0);
        sources = QStringList{s + QStringLiteral("/t/a")};
        destination = other + QStringLiteral("/l");
    } else if (kind == QLatin1String("hard link")) {
        QVERIFY(::link(native(s + QStringLiteral("/t/a")).constData(), native(other + QStringLiteral("/a")).constData()) == 0);
        sources = QStringList{s + QStringLiteral("/t/a")};
        destination = other;
    } else if (kind.startsWith(QLatin1String("bind"))) {
        QVERIFY(::mount(native(s).constData(), native(other).constData(), nullptr, MS_BIND, nullptr) == 0);
        if (kind == QLatin1String("bind"))
            sources = QStringList{s + QStringLiteral("/t/a")};
        destination = other + (kind == QLatin1String("bind") ? QStringLiteral("/t") : QString());
    } else if (kind == QLatin1String("link to folder")) {
        QVERIFY(::symlink("t", native(s + QStringLiteral("/lt")).constData()) == 0);
        QVERIFY(put(other + QStringLiteral("/lt"), "old"));
        sources = QStringList{s + QStringLiteral("/lt")};
        destination = other;
        replies = {IterationResult::ReplySkip};
    }
    const Run result = run(move, sources, destination, replies);
    if (kind.startsWith(QLatin1String("bind")))
        QVERIFY(::umount(native(other).constData()) == 0);
    QVERIFY(result.finished);
    if (message.isEmpty()) {
        QVERIFY2(result.messages.size() <= 1, qPrintable(result.messages.join(QLatin1Char('|'))));
    } else {
        QCOMPARE(result.messages.size(), 1);
        QVERIFY2(result.messages.first().contains(message), qPrintable(result.messages.first()));
    }
    if (kind == QLatin1String("file onto itself")) {
        QCOMPARE(contents(s + QStringLiteral("/t/a - copy")), QByteArray("a"));
        QVERIFY(QFile::remove(s + QStringLiteral("/t/a - copy")));
    }
    if (kind == QLatin1String("hard link"))
        QVERIFY(QFile::remove(other + QStringLiteral("/a")));
    if (kind == QLatin1String("link to folder")) {
        QVERIFY(QFile::remove(s + QStringLiteral("/lt")));
        QCOMPARE(contents(other + QStringLiteral("/lt")), QByteArray("old"));
    }
    // Nothing of the source was lost or changed.
    QCOMPARE(difference(before, scan(s), false), QString());
}

void TestCopyMoveJob::readOnlySource_data()
{
    QTest::addColumn<bool>("move");
    QTest::newRow("move") << true;
    QTest::newRow("copy") << false;
}

// A move from a read-only mount leaves a complete target with the source's
// permissions, keeps the source and says so; a copy gets default ones.
void TestCopyMoveJob::readOnlySource()
{
    QFETCH(bool, move);
    const QString ro = m_top + QStringLiteral("/ro%1").arg(++m_row);
    QVERIFY(mountTmpfs(ro, 1024 * 1024));
    QVERIFY(writeFile(ro + QStringLiteral("/x"), 200000, 0600, 'x'));
    VFS::ptr()->mountsWatcher();
    QVERIFY(remountReadOnly(ro));
    const QString d = folder(QStringLiteral("ext4"));
    const QMap<QString, Item> before = scan(ro);
    const Run result = run(move, {ro + QStringLiteral("/x")}, d);
    QVERIFY(result.finished);
    const QMap<QString, Item> target = scan(d + QStringLiteral("/x"));
    QCOMPARE(target.value(QString()).content, before.value(QStringLiteral("/x")).content);
    QCOMPARE(difference(before, scan(ro), true), QString());
    if (move) {
        QCOMPARE(result.messages.size(), 1);
        QVERIFY2(result.messages.first().contains(QStringLiteral("Can't remove source")),
                 qPrintable(result.messages.first()));
        QCOMPARE(target.value(QString()).mode, mode_t(0600));
    } else {
        QCOMPARE(result.messages, QStringList());
        QCOMPARE(target.value(QString()).mode, mode_t(0644));
    }
    QVERIFY(::umount(native(ro).constData()) == 0);
}

void TestCopyMoveJob::acls_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    const QList<std::tuple<bool, const char*, const char*, const char*>> rows{
        {false, "file", "ext4", "ext4"},
        {false, "file", "tmpfs", "ext4"},
        // In memory a small copy is made without a name.
        {false, "file", "ext4", "tmpfs"},
        {false, "large file", "tmpfs", "ext4"},
        {false, "denying file", "ext4", "ext4"},
        {false, "folder", "ext4", "ext4"},
        {false, "folder", "tmpfs", "ext4"},
        {false, "folder", "ext4", "tmpfs"},
        {false, "many files", "ext4", "tmpfs"},
        {true, "file", "tmpfs", "ext4"},
        {true, "file", "ext4", "tmpfs"},
        {true, "large file", "ext4", "tmpfs"},
        {true, "folder", "tmpfs", "ext4"},
        {true, "folder", "ext4", "tmpfs"},
        // One rename, which keeps everything.
        {true, "file", "ext4", "ext4"},
        {true, "folder", "ext4", "ext4"},
        // A disk without ACLs: the narrowed modes.
        {false, "file", "ext4", "noacl"},
        {false, "large file", "ext4", "noacl"},
        {false, "denying file", "ext4", "noacl"},
        {false, "folder", "ext4", "noacl"},
        {true, "file", "tmpfs", "noacl"},
        {true, "folder", "ext4", "noacl"},
        // A copy from a read-only mount gets the default permissions.
        {false, "file", "read-only", "ext4"},
        {false, "folder", "read-only", "ext4"},
        // FAT and exFAT keep no modes either: the copy is made all the same.
        {false, "file", "ext4", "vfat"},
        {false, "folder", "ext4", "vfat"},
        {true, "folder", "ext4", "exfat"},
    };
    for (const auto& [move, kind, from, to] : rows)
        QTest::addRow("%s %s, %s to %s", move ? "move" : "copy", kind, from, to)
            << move << QString::fromLatin1(kind) << QString::fromLatin1(from) << QString::fromLatin1(to);
}

// A copy or move of items with POSIX ACLs: the copy has the source's, the
// access ACL and a folder's default ACL, set with setfacl and compared by
// getfacl, whatever the folder it went into would have given it; on a disk
// without ACLs, modes under which nobody may do more than before.
void TestCopyMoveJob::acls()
{
    QFETCH(bool, move);
    QFETCH(QString, kind);
    QFETCH(QString, from);
    QFETCH(QString, to);
    const bool readOnly = from == QLatin1String("read-only");
    QString s;
    if (readOnly) {
        s = m_top + QStringLiteral("/ro%1").arg(++m_row);
        QVERIFY(mountTmpfs(s, 1024 * 1024));
    } else {
        s = folder(from);
    }
    const QString d = folder(to);
    const QList<AclItem> items = aclFixture(kind);
    for (const AclItem& item : items) {
        const QString path = s + QLatin1Char('/') + QLatin1String(item.path);
        QVERIFY(item.folder ? QDir().mkpath(path) : writeFile(path, item.size, 0644, 'a'));
        QVERIFY(
            MarlinTest::run(QStringLiteral("setfacl"), {QStringLiteral("--set"), QLatin1String(item.acl), path}));
    }
    if (readOnly) {
        struct stat st;
        QVERIFY(::stat(native(s).constData(), &st) == 0);
        VFS::ptr()->mountsWatcher();
        QVERIFY(remountReadOnly(s));
        QTRY_VERIFY(VFS::ptr()->mountsWatcher()->isReadOnly(st.st_dev));
    }
    // What a new item in the target folder would get.
    const bool keepsAcls = !readOnly && (to == QLatin1String("ext4") || to == QLatin1String("tmpfs"));
    if (keepsAcls)
        QVERIFY(MarlinTest::run(QStringLiteral("setfacl"),
                    {QStringLiteral("--modify"), QStringLiteral("d:u:65534:rwx,d:g::rwx,d:o::rwx"), d}));
    QMap<QString, QByteArray> before;
    for (const AclItem& item : items) {
        before.insert(QLatin1String(item.path), aclText(s + QLatin1Char('/') + QLatin1String(item.path)));
        QVERIFY(!before.last().isEmpty());
    }
    const QString top = QLatin1String(items.first().path);
    const Run result = run(move, {s + QLatin1Char('/') + top}, d);
    QVERIFY(result.finished);
    QCOMPARE(result.messages, QStringList());
    QCOMPARE(QFileInfo::exists(s + QLatin1Char('/') + top), !move);
    if (readOnly)
        QVERIFY(::umount(native(s).constData()) == 0);
    for (const AclItem& item : items) {
        const QString path = d + QLatin1Char('/') + QLatin1String(item.path);
        QCOMPARE(QFileInfo(path).isDir(), item.folder);
        if (!item.folder)
            QCOMPARE(QFileInfo(path).size(), qint64(item.size));
        if (keepsAcls) {
            QCOMPARE(aclText(path), before.value(QLatin1String(item.path)));
        } else if (to == QLatin1String("noacl")) {
            struct stat st;
            QVERIFY(::lstat(native(path).constData(), &st) == 0);
            QCOMPARE(QString::number(st.st_mode & 07777, 8), QString::number(item.narrowed, 8));
        } else if (readOnly) {
            // A new item's, the umask's.
            QCOMPARE(aclText(path), QByteArray(item.folder ? "user::rwx\ngroup::r-x\nother::r-x\n\n"
                                                           : "user::rw-\ngroup::r--\nother::r--\n\n"));
        }
    }
}

// A folder copied out of a zip by a user who is not root. archivemount
// shows its entries without write bits and mounts it read-only: the copies
// get the default modes of the user's umask, as new files do, and the user
// may change them and delete what they hold.
void TestCopyMoveJob::zipCopiedByUser()
{
    if (mustDropPrivileges()) {
        // A runtime folder of the user's own, where the archive is mounted.
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QVERIFY(::chown(native(runtime.path()).constData(), 65534, 65534) == 0);
        QCOMPARE(runUnprivilegedAtHome(QStringLiteral("zipCopiedByUser"),
                                       {QStringLiteral("XDG_RUNTIME_DIR=") + runtime.path()}),
                 0);
        return;
    }
    // Defaults that differ from both the archive's modes and those shown.
    const mode_t umaskBefore = ::umask(002);
    const auto restoreUmask = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
    const QString home = QDir::homePath();
    const QString tree = home + QStringLiteral("/tree");
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/dir/sub")));
    QVERIFY(writeFile(tree + QStringLiteral("/dir/a.txt"), 100, 0644, 'a'));
    QVERIFY(writeFile(tree + QStringLiteral("/dir/sub/b"), 200, 0644, 'b'));
    for (const char* folder : {"/dir", "/dir/sub"})
        QVERIFY(::chmod(native(tree + QLatin1String(folder)).constData(), 0755) == 0);
    const QString zip = home + QStringLiteral("/a.zip");
    QVERIFY(MarlinTest::run(QStringLiteral("bsdtar"),
                            {QStringLiteral("-a"), QStringLiteral("-cf"), zip, QStringLiteral("-C"), tree,
                             QStringLiteral("dir")}));

    ArchiveMountsManager manager(nullptr);
    const QString mounted = manager.mount(zip, false, false);
    QVERIFY(!mounted.isEmpty());
    QCOMPARE(scan(mounted + QStringLiteral("/dir")).value(QString()).mode, mode_t(0555));
    // The table as the service's own watcher reads it once the kernel
    // reports the change.
    VFS::ptr()->mountsWatcher()->scanMounts();
    const QString target = home + QStringLiteral("/out");
    QVERIFY(QDir().mkpath(target));
    const Run result = run(false, {mounted + QStringLiteral("/dir")}, target);
    QVERIFY(result.finished);
    QCOMPARE(result.messages, QStringList());
    const QMap<QString, Item> copied = scan(target + QStringLiteral("/dir"));
    QCOMPARE(copied.keys(), (QStringList{QString(), QStringLiteral("/a.txt"), QStringLiteral("/sub"),
                                         QStringLiteral("/sub/b")}));
    for (auto it = copied.cbegin(); it != copied.cend(); ++it)
        QVERIFY2(it->mode == (it->kind == 'd' ? 0775 : 0664),
                 qPrintable(QStringLiteral("dir%1: %2").arg(it.key()).arg(it->mode, 0, 8)));
    QFile edited(target + QStringLiteral("/dir/a.txt"));
    QVERIFY(edited.open(QIODevice::Append) && edited.write("edited") == 6);
    edited.close();
    QVERIFY(QFile::remove(target + QStringLiteral("/dir/a.txt")));
    QVERIFY(QFile::remove(target + QStringLiteral("/dir/sub/b")));
    QVERIFY(QDir(target + QStringLiteral("/dir")).rmdir(QStringLiteral("sub")));
    QVERIFY(manager.unmount(zip, false));
}

void TestCopyMoveJob::timesOnDisks_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("onto");
    // How finely the target keeps a modification time and an access time,
    // in ns (0: an access time it does not keep).
    QTest::addColumn<qint64>("mtimeStep");
    QTest::addColumn<qint64>("atimeStep");
    const qint64 exact = 1;
    // FAT keeps 2 s, exFAT 10 ms and its access time 2 s; FUSE drivers of
    // exFAT keep whole seconds. FAT keeps no more than the day of access.
    const qint64 twoSeconds = 2000000000;
    const QList<std::tuple<const char*, const char*, qint64, qint64>> pairs{
        {"ext4", "tmpfs", exact, exact},
        {"tmpfs", "ext4", exact, exact},
        {"tmpfs", "vfat", twoSeconds, 0},
        {"tmpfs", "exfat", twoSeconds, twoSeconds},
    };
    for (const bool move : {false, true}) {
        for (const auto& [from, onto, mtimeStep, atimeStep] : pairs) {
            QTest::addRow("%s %s onto %s", move ? "move" : "copy", from, onto)
                << move << QString::fromLatin1(from) << QString::fromLatin1(onto) << mtimeStep << atimeStep;
        }
    }
}

// Copied or moved to another file system, every file keeps its source's
// modification and access times, as far as the target keeps them, on
// every driver; a link and a moved folder their modification times.
void TestCopyMoveJob::timesOnDisks()
{
    QFETCH(bool, move);
    QFETCH(QString, from);
    QFETCH(QString, onto);
    QFETCH(qint64, mtimeStep);
    QFETCH(qint64, atimeStep);
    const QString source = folder(from) + QStringLiteral("/tree");
    const QString target = folder(onto);
    // A small file (written without a name first onto tmpfs), a larger
    // one, one in a folder, and a link where the target has links.
    const bool links = onto != QLatin1String("vfat") && onto != QLatin1String("exfat");
    QVERIFY(QDir().mkpath(source + QStringLiteral("/sub")));
    QVERIFY(writeFile(source + QStringLiteral("/small"), 100, 0644, 's'));
    QVERIFY(writeFile(source + QStringLiteral("/large"), 300000, 0644, 'l'));
    QVERIFY(writeFile(source + QStringLiteral("/sub/inner"), 5000, 0644, 'i'));
    if (links)
        QVERIFY(::symlink("small", native(source + QStringLiteral("/link")).constData()) == 0);
    // Each item's access time a month after its modification time; the
    // folders' last, after what is in them.
    QStringList paths{QStringLiteral("/small"), QStringLiteral("/large"), QStringLiteral("/sub/inner"),
                      QStringLiteral("/sub"), QString()};
    if (links)
        paths.prepend(QStringLiteral("/link"));
    QMap<QString, QPair<qint64, qint64>> times;
    for (int i = 0; i < paths.size(); ++i) {
        const struct timespec set[2] = {{fixtureTime.tv_sec + 30 * 86400 + 7 * i, 987654321},
                                        {fixtureTime.tv_sec + 5 * i, fixtureTime.tv_nsec}};
        QVERIFY(::utimensat(AT_FDCWD, native(source + paths.at(i)).constData(), set, AT_SYMLINK_NOFOLLOW) == 0);
        times.insert(paths.at(i), {qint64(set[0].tv_sec) * 1000000000 + set[0].tv_nsec,
                                   qint64(set[1].tv_sec) * 1000000000 + set[1].tv_nsec});
    }

    const Run result = run(move, {source}, target);
    QVERIFY(result.finished);
    QCOMPARE(result.messages, QStringList());
    QCOMPARE(QFileInfo::exists(source), !move);
    // The target's time, cut to what it keeps.
    const auto kept = [](qint64 actual, qint64 wanted, qint64 step) {
        return actual <= wanted && wanted - actual < step;
    };
    for (auto it = times.cbegin(); it != times.cend(); ++it) {
        const QString path = target + QStringLiteral("/tree") + it.key();
        struct stat st;
        QVERIFY2(::lstat(native(path).constData(), &st) == 0, qPrintable(path));
        // A copied folder gets no times. A folder's access time moves with
        // the listing of its source, a link's with any read of its text.
        const bool folderItem = S_ISDIR(st.st_mode);
        if (folderItem && !move)
            continue;
        const qint64 mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        const qint64 atime = qint64(st.st_atim.tv_sec) * 1000000000 + st.st_atim.tv_nsec;
        QVERIFY2(kept(mtime, it.value().second, mtimeStep),
                 qPrintable(QStringLiteral("%1: modified %2, not %3").arg(it.key()).arg(mtime).arg(it.value().second)));
        if (atimeStep > 0 && S_ISREG(st.st_mode)) {
            QVERIFY2(kept(atime, it.value().first, atimeStep),
                     qPrintable(
                         QStringLiteral("%1: accessed %2, not %3").arg(it.key()).arg(atime).arg(it.value().first)));
        }
    }
}

void TestCopyMoveJob::oneRename_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("late");
    QTest::newRow("new target: one rename") << false << false;
    QTest::newRow("existing target: item by item") << true << false;
    // The analysis expected the one rename and left the tree unlisted.
    QTest::newRow("target made after the analysis: item by item") << true << true;
}

// 10,000 files in one folder moved within one file system: a new target
// takes the folder by one rename (its inode stays, one pair is handled),
// an existing one is merged item by item.
void TestCopyMoveJob::oneRename()
{
    QFETCH(bool, existing);
    QFETCH(bool, late);
    const QString s = folder(QStringLiteral("tmpfs"));
    const QString d = folder(QStringLiteral("tmpfs"));
    const QString src = s + QStringLiteral("/many");
    QVERIFY(QDir().mkpath(src));
    constexpr int count = 10000;
    for (int i = 0; i < count; ++i)
        QVERIFY(writeFile(src + QStringLiteral("/f%1").arg(i), 16, 0644, char(i)));
    const QString old = d + QStringLiteral("/many/old");
    if (existing && !late)
        QVERIFY(put(old, "old"));
    struct stat before;
    QVERIFY(::stat(native(src).constData(), &before) == 0);
    int labels = 0;
    qulonglong value = 0;
    qulonglong total = 0;
    const Run result = run(true, {src}, d, {IterationResult::ReplyYes}, [&](FOpsJob* job) {
        connect(job, &FOpsJob::updateLabelText, job, [&labels](const QString& text) {
            if (text.startsWith(QLatin1String("From")))
                ++labels;
        });
        connect(job, &FOpsJob::updateValue, job, [&value](qulonglong v) { value = v; });
        connect(job, &FOpsJob::updateTotal, job, [&total](qulonglong v) { total = v; });
        if (late) {
            connect(job, &FOpsJob::progress, job, [&old](const QString&, bool analysed) {
                if (analysed)
                    QVERIFY(put(old, "old"));
            });
        }
    });
    QVERIFY(result.finished);
    QCOMPARE(result.messages.size(), existing ? 1 : 0);
    QVERIFY(!QFileInfo::exists(src));
    QCOMPARE(QDir(d + QStringLiteral("/many")).count() - 2, uint(count + (existing ? 1 : 0)));
    QCOMPARE(value, qulonglong(16 * count));
    QCOMPARE(total, qulonglong(16 * count));
    if (existing)
        QCOMPARE(contents(old), QByteArray("old"));
    struct stat after;
    QVERIFY(::stat(native(d + QStringLiteral("/many")).constData(), &after) == 0);
    if (existing) {
        // The folder is shown again after its question.
        QCOMPARE(labels, count + 2);
    } else {
        QCOMPARE(labels, 1);
        QCOMPARE(after.st_ino, before.st_ino);
    }
}

// A file and a folder moved out of the trash leave its registry; files
// elsewhere are no trash items.
void TestCopyMoveJob::moveOutOfTheTrash()
{
    const QString d = folder(QStringLiteral("tmpfs"));
    const QString s = folder(QStringLiteral("tmpfs"));
    QStringList trashed;
    for (const QString& name : {QStringLiteral("file"), QStringLiteral("files")}) {
        const QString original = s + QLatin1Char('/') + name;
        QVERIFY(name == QLatin1String("file") ? put(original, "twelve bytes")
                                                : put(original + QStringLiteral("/files/x"), "x"));
        QString inTrash;
        QVERIFY(Trash::ptr()->registerFile(original, inTrash));
        QVERIFY(QDir().rename(original, inTrash) || QProcess::execute(QStringLiteral("mv"), {original, inTrash}) == 0);
        QVERIFY(Trash::ptr()->hasEntries(QStringList{inTrash}));
        trashed << inTrash;
    }
    const Run result = run(true, trashed, d);
    QVERIFY(result.finished);
    QCOMPARE(result.messages, QStringList());
    for (const QString& path : qAsConst(trashed)) {
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(Trash::ptr()->registeredFilePath(path).isEmpty());
    }
    QCOMPARE(contents(d + QLatin1Char('/') + QFileInfo(trashed.first()).fileName()), QByteArray("twelve bytes"));
    QCOMPARE(contents(d + QLatin1Char('/') + QFileInfo(trashed.last()).fileName() + QStringLiteral("/files/x")),
             QByteArray("x"));
}

// Cancelled while a file in the middle of a tree is read: what was moved
// stays moved, the rest stays in the source folders, and nothing of the
// file cut short is lost.
void TestCopyMoveJob::cancelInTheMiddle()
{
    const QString backing = folder(QStringLiteral("tmpfs"));
    const QString mountPoint = m_top + QStringLiteral("/fuse%1").arg(m_row);
    FaultFsMount fuse(backing, mountPoint);
    QVERIFY(fuse.isMounted());
    const QString s = mountPoint + QStringLiteral("/t");
    QVERIFY(put(s + QStringLiteral("/a"), "a") && put(s + QStringLiteral("/z/c"), "c"));
    QVERIFY(QDir().mkpath(s + QStringLiteral("/m")));
    QVERIFY(writeFile(s + QStringLiteral("/m/big"), 4 * 1024 * 1024, 0644, 'm'));
    const QByteArray big = contents(backing + QStringLiteral("/t/m/big"));
    QVERIFY(FaultFsMount::setFault(s + QStringLiteral("/m/big"), "read-hold", "1048576"));
    const QString d = folder(QStringLiteral("ext4"));

    auto* job = new MoveJob(EntryList() << VFS::ptr()->entry(s), VFS::ptr()->entry(d), m_service.get());
    QSignalSpy fatal2(job, &FOpsJob::fatal2);
    QSignalSpy finished(job, &FOpsJob::finished);
    m_service->startJob(QStringLiteral("cancel"), job, new JobSlot(QIcon(), m_service->progressWindow()));
    QTRY_COMPARE_WITH_TIMEOUT(FaultFsMount::readFault(s + QStringLiteral("/m/big"), "held"), QByteArray("1"), 30000);
    job->cancel();
    QVERIFY(FaultFsMount::setFault(s + QStringLiteral("/m/big"), "release", "1"));
    QTRY_COMPARE_WITH_TIMEOUT(fatal2.count(), 1, 30000);
    QVERIFY(fatal2[0][0].toString().startsWith(QLatin1String("Moving was cancelled.")));
    job->reply(IterationResult::ReplyYes);
    QTRY_COMPARE(finished.count(), 1);

    QCOMPARE(contents(d + QStringLiteral("/t/a")), QByteArray("a"));
    QVERIFY(!QFileInfo::exists(backing + QStringLiteral("/t/a")));
    QCOMPARE(contents(backing + QStringLiteral("/t/m/big")), big);
    QCOMPARE(contents(backing + QStringLiteral("/t/z/c")), QByteArray("c"));
    QVERIFY(!QFileInfo::exists(d + QStringLiteral("/t/z")));
    // Yes removed the partial file, and only that.
    QCOMPARE(QDir(d + QStringLiteral("/t/m")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void TestCopyMoveJob::manyRuns_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("copy") << false << false;
    QTest::newRow("move") << true << false;
    QTest::newRow("move, cancelled") << true << true;
}

// Small files to a disk have their data syncs and names in runs, a full run
// finishing while the next is copied: every file arrives whole with its
// mode, a moved source goes with its copy in place, nothing hidden is left
// behind, and the progress ends at its total. Cancelled, each file is in
// one place only, whole, and the job leaves nothing of its own behind.
void TestCopyMoveJob::manyRuns()
{
    QFETCH(bool, move);
    QFETCH(bool, cancelled);
    const QString s = folder(QStringLiteral("tmpfs")) + QStringLiteral("/many");
    const QString d = folder(QStringLiteral("ext4"));
    constexpr int count = 6000;
    constexpr int size = 64;
    const auto name = [](int i) { return QStringLiteral("/d%1/f%2").arg(i % 20).arg(i); };
    for (int i = 0; i < count; ++i) {
        if (i < 20)
            QVERIFY(QDir().mkpath(s + QStringLiteral("/d%1").arg(i)));
        QVERIFY(writeFile(s + name(i), size, 0640, char(i)));
    }
    // The item thread may run thousands of items ahead of the progress,
    // which counts an item at its turn here: with this thread held up on a
    // busy machine, it can have run them all by the time a fifth is
    // counted. So for the cancel d5 is a faultfs mount whose first read
    // waits until the cancel has come: d5 comes after 15 of the 20 folders
    // in path order (d0, d1, d10 to d19, d2 to d4), so a fifth has ended
    // and is counted while that read waits, and nothing after it has run.
    const QString held = s + QStringLiteral("/d5");
    std::unique_ptr<FaultFsMount> fuse;
    if (cancelled) {
        const QString backing = folder(QStringLiteral("tmpfs")) + QStringLiteral("/d5");
        QVERIFY(QDir().rename(held, backing));
        fuse = std::make_unique<FaultFsMount>(backing, held);
        QVERIFY(fuse->isMounted());
        QVERIFY(FaultFsMount::setFault(held, "read-hold", "0"));
    }
    Progress progress;
    // Cancelled once a fifth has arrived, while runs wait and finish.
    constexpr qulonglong cancelAt = count / 5 * size;
    bool released = false;
    // A file cut short by the cancel is asked about, as any would be; Yes
    // removes it.
    const Run result = run(move, {s}, d, {int(IterationResult::ReplyYes)}, [&](FOpsJob* job) {
        progress.watch()(job);
        if (cancelled) {
            connect(job, &FOpsJob::updateValue, job, [&, job, done = false](qulonglong v) mutable {
                if (!done && v >= cancelAt) {
                    done = true;
                    QTimer::singleShot(0, job, [&, job] {
                        job->cancel();
                        // The held read, if it has come, goes on into the
                        // cancel; no other read waits.
                        released = FaultFsMount::setFault(held, "read-hold", "-1")
                            && FaultFsMount::setFault(held, "release", "1");
                    });
                }
            });
        }
    });
    QVERIFY(result.finished);
    QCOMPARE(released, cancelled);
    if (cancelled && result.messages.size() == 1)
        QVERIFY2(result.messages.first().startsWith(QLatin1String("Moving was cancelled.")),
                 qPrintable(result.messages.first()));
    else
        QCOMPARE(result.messages.join(QLatin1Char('|')), QString());
    QCOMPARE(progress.total, qulonglong(count * size));
    QVERIFY2(progress.peak <= progress.total, qPrintable(QString::number(progress.peak)));
    if (!cancelled)
        QCOMPARE(progress.value, progress.total);
    int arrived = 0;
    for (int i = 0; i < count; ++i) {
        const bool there = QFileInfo::exists(d + QStringLiteral("/many") + name(i));
        const bool left = QFileInfo::exists(s + name(i));
        arrived += there ? 1 : 0;
        QVERIFY2(move ? there != left : there && left, qPrintable(name(i)));
        const QString path = there ? QString(d + QStringLiteral("/many") + name(i)) : QString(s + name(i));
        QByteArray expected(size, Qt::Uninitialized);
        for (int k = 0; k < size; ++k)
            expected[k] = char(char(i) + k * 7);
        QCOMPARE(contents(path), expected);
        struct stat st;
        QVERIFY(::stat(native(path).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
    }
    if (cancelled)
        QVERIFY2(arrived >= count / 5 && arrived < count, qPrintable(QString::number(arrived)));
    else
        QCOMPARE(arrived, count);
    // No copy is left under its hidden name.
    QDirIterator it(d, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QVERIFY2(!it.fileName().startsWith(QLatin1Char('.')), qPrintable(path));
    }
    if (move && !cancelled)
        QVERIFY(!QFileInfo::exists(s));
}

void TestCopyMoveJob::folderReplacedWhileAsking_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("tmpfs") << QStringLiteral("tmpfs");
    QTest::newRow("ext4") << QStringLiteral("ext4");
}

// The items after a question go only into the target folder the job
// merged into, while it is still at its path: one renamed away while the
// question waits gets nothing more, nor is a new one made in its place;
// the items are refused and say why.
void TestCopyMoveJob::folderReplacedWhileAsking()
{
    QFETCH(QString, target);
    const QString s = folder(QStringLiteral("tmpfs"));
    const QString d = folder(target);
    QVERIFY(put(s + QStringLiteral("/t/a"), "new a") && put(s + QStringLiteral("/t/b"), "new b"));
    QVERIFY(put(d + QStringLiteral("/t/a"), "old a"));
    int questions = 0;
    const auto setup = [&](FOpsJob* job) {
        // The folder's question, then the file's.
        connect(job, &FOpsJob::question, this, [&] {
            if (++questions == 2)
                QVERIFY(QDir().rename(d + QStringLiteral("/t"), d + QStringLiteral("/away")));
        });
    };
    // Yes to merging the folder, Skip for a.
    const Run result =
        run(false, {s + QStringLiteral("/t")}, d, {IterationResult::ReplyYes, IterationResult::ReplySkip}, setup);
    QVERIFY(result.finished);
    // The folder's question, the file's, then a (taken again with the
    // answer) and b refused.
    QCOMPARE(result.messages.size(), 4);
    for (int i : {2, 3})
        QVERIFY2(result.messages.at(i).endsWith(QStringLiteral("\nThe folder '%1/t' changed during the operation").arg(d)),
                 qPrintable(result.messages.at(i)));
    QVERIFY(!QFileInfo::exists(d + QStringLiteral("/t")));
    QCOMPARE(QDir(d + QStringLiteral("/away")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("a")});
    QCOMPARE(contents(d + QStringLiteral("/away/a")), QByteArray("old a"));
}

void TestCopyMoveJob::itemsDuringAnalysis_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("ends") << false;
    QTest::newRow("cancelled") << true;
}

// A copy starts on the items the analysis has found while it reads the
// rest of the tree; the job itself starts when the analysis has ended. A
// cancel then keeps what was copied and copies nothing more.
void TestCopyMoveJob::itemsDuringAnalysis()
{
    QFETCH(bool, cancel);
    const QString backing = folder(QStringLiteral("tmpfs"));
    const QString mountPoint = m_top + QStringLiteral("/fuse%1").arg(m_row);
    FaultFsMount fuse(backing, mountPoint);
    QVERIFY(fuse.isMounted());
    const QString s = mountPoint + QStringLiteral("/t");
    QVERIFY(put(s + QStringLiteral("/a/f1"), "1") && put(s + QStringLiteral("/a/f2"), "2")
            && put(s + QStringLiteral("/z/g"), "g"));
    // The listing of z waits.
    QVERIFY(FaultFsMount::setFault(s + QStringLiteral("/z"), "list-hold", "1"));
    const QString d = folder(QStringLiteral("tmpfs"));

    auto* job = new CopyJob(EntryList() << VFS::ptr()->entry(s), VFS::ptr()->entry(d), m_service.get());
    QSignalSpy started(job, &FOpsJob::started);
    QSignalSpy finished(job, &FOpsJob::finished);
    QSignalSpy cancelled(job, &FOpsJob::cancelled);
    QSignalSpy shown(job, &FOpsJob::question);
    QSignalSpy errors(job, &FOpsJob::error);
    QSignalSpy fatal(job, &FOpsJob::fatal2);
    m_service->startJob(QStringLiteral("early%1").arg(m_row), job, new JobSlot(QIcon(), m_service->progressWindow()));
    QTRY_COMPARE_WITH_TIMEOUT(FaultFsMount::readFault(s + QStringLiteral("/z"), "held"), QByteArray("1"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(contents(d + QStringLiteral("/t/a/f2")), QByteArray("2"), 30000);
    QCOMPARE(contents(d + QStringLiteral("/t/a/f1")), QByteArray("1"));
    QCOMPARE(started.count(), 0);
    if (cancel) {
        job->cancel();
        QCOMPARE(cancelled.count(), 1);
    }
    // Set on the parent: the held listing keeps z itself locked.
    QVERIFY(FaultFsMount::setFault(s, "release", "1"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(started.count(), 1);
    QCOMPARE(shown.count() + errors.count() + fatal.count(), 0);
    QCOMPARE(contents(d + QStringLiteral("/t/a/f1")), QByteArray("1"));
    QCOMPARE(contents(d + QStringLiteral("/t/a/f2")), QByteArray("2"));
    QCOMPARE(QFileInfo::exists(d + QStringLiteral("/t/z/g")), !cancel);
    if (!cancel)
        QCOMPARE(contents(d + QStringLiteral("/t/z/g")), QByteArray("g"));
}

// A folder copied into its own subfolder: what the copy makes there is
// never read as part of the tree, so the tree is read whole before any
// item goes, and the copy is the tree as it was.
void TestCopyMoveJob::copyIntoOwnSubfolder()
{
    const QString backing = folder(QStringLiteral("tmpfs"));
    const QString mountPoint = m_top + QStringLiteral("/fuse%1").arg(m_row);
    FaultFsMount fuse(backing, mountPoint);
    QVERIFY(fuse.isMounted());
    const QString s = mountPoint + QStringLiteral("/t");
    QVERIFY(put(s + QStringLiteral("/a/f1"), "1") && put(s + QStringLiteral("/a/f2"), "2")
            && put(s + QStringLiteral("/m/x"), "x") && put(s + QStringLiteral("/z/g"), "g"));
    QVERIFY(FaultFsMount::setFault(s + QStringLiteral("/m"), "list-hold", "1"));
    const QString d = s + QStringLiteral("/z");

    auto* job = new CopyJob(EntryList() << VFS::ptr()->entry(s), VFS::ptr()->entry(d), m_service.get());
    QSignalSpy finished(job, &FOpsJob::finished);
    QSignalSpy shown(job, &FOpsJob::question);
    QSignalSpy errors(job, &FOpsJob::error);
    QSignalSpy fatal(job, &FOpsJob::fatal2);
    m_service->startJob(QStringLiteral("inside%1").arg(m_row), job, new JobSlot(QIcon(), m_service->progressWindow()));
    QTRY_COMPARE_WITH_TIMEOUT(FaultFsMount::readFault(s + QStringLiteral("/m"), "held"), QByteArray("1"), 30000);
    // Items of a copy elsewhere start within a millisecond of this.
    QTest::qWait(300);
    QVERIFY(!QFileInfo::exists(d + QStringLiteral("/t")));
    QVERIFY(FaultFsMount::setFault(s, "release", "1"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(shown.count() + errors.count() + fatal.count(), 0);
    QStringList copied;
    QDirIterator it(d + QStringLiteral("/t"), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        copied << it.next().mid(d.size() + 3);
    copied.sort();
    QCOMPARE(copied, (QStringList{QStringLiteral("a"), QStringLiteral("a/f1"), QStringLiteral("a/f2"),
                                  QStringLiteral("m"), QStringLiteral("m/x"), QStringLiteral("z"),
                                  QStringLiteral("z/g")}));
}

void TestCopyMoveJob::sourceRemovedAfterPlanning_data()
{
    QTest::addColumn<bool>("move");
    QTest::newRow("copy") << false;
    QTest::newRow("move") << true;
}

// A file removed between the analysis and its turn is an error of its own;
// the rest of the tree goes on. The turn before it waits in its read (a
// copy's items may start while the analysis goes on) until the file is
// gone and the job has started, its analysis ended.
void TestCopyMoveJob::sourceRemovedAfterPlanning()
{
    QFETCH(bool, move);
    const QString backing = folder(QStringLiteral("tmpfs"));
    const QString mountPoint = m_top + QStringLiteral("/fuse%1").arg(m_row);
    FaultFsMount fuse(backing, mountPoint);
    QVERIFY(fuse.isMounted());
    const QString s = mountPoint;
    const QString d = folder(QStringLiteral("ext4"));
    QVERIFY(put(s + QStringLiteral("/t/b"), "b") && put(s + QStringLiteral("/t/z"), "z"));
    QVERIFY(FaultFsMount::setFault(s + QStringLiteral("/t/b"), "read-hold", "0"));
    bool started = false;
    bool removed = false;
    const Run result = run(move, {s + QStringLiteral("/t")}, d, {IterationResult::ReplySkip}, [&](FOpsJob* job) {
        connect(job, &FOpsJob::started, job, [&] { started = true; });
        QTimer::singleShot(0, job, [&] {
            removed = QTest::qWaitFor(
                          [&] {
                              return started && FaultFsMount::readFault(s + QStringLiteral("/t/b"), "held") == "1";
                          },
                          30000)
                && QFile::remove(s + QStringLiteral("/t/z"));
            FaultFsMount::setFault(s + QStringLiteral("/t/b"), "release", "1");
        });
    });
    QVERIFY(removed);
    QVERIFY(result.finished);
    QCOMPARE(result.messages.size(), 1);
    QVERIFY2(result.messages.first().startsWith(move ? QStringLiteral("Can't move") : QStringLiteral("Can't copy")),
             qPrintable(result.messages.first()));
    QCOMPARE(contents(d + QStringLiteral("/t/b")), QByteArray("b"));
    QVERIFY(!QFileInfo::exists(d + QStringLiteral("/t/z")));
}

void TestCopyMoveJob::folderMadeMeanwhile_data()
{
    QTest::addColumn<bool>("move");
    // The target folder that another makes first.
    QTest::addColumn<QString>("made");
    for (const bool move : {false, true}) {
        const char* request = move ? "move" : "copy";
        QTest::addRow("%s, the folder itself", request) << move << QStringLiteral("t");
        QTest::addRow("%s, a folder in it", request) << move << QStringLiteral("t/sub");
    }
}

// Another job (here faultfs, between the job's look and its mkdir) makes a
// folder the job is about to make on a FUSE mount: the job asks about it as
// about a folder that was there, Yes merges into it, and every item goes.
void TestCopyMoveJob::folderMadeMeanwhile()
{
    QFETCH(bool, move);
    QFETCH(QString, made);
    const QString s = folder(QStringLiteral("tmpfs"));
    QVERIFY(put(s + QStringLiteral("/t/a"), "a") && put(s + QStringLiteral("/t/sub/c"), "c"));
    const QString backing = folder(QStringLiteral("tmpfs"));
    const QString d = m_top + QStringLiteral("/fuse%1").arg(m_row);
    FaultFsMount fuse(backing, d);
    QVERIFY(fuse.isMounted());
    QVERIFY(FaultFsMount::setFault(d, "made-meanwhile", native(QFileInfo(made).fileName())));
    const Run result = run(move, {s + QStringLiteral("/t")}, d, {IterationResult::ReplyYes});
    QVERIFY(result.finished);
    const QString question = QStringLiteral("Folder '%1/%2' already exists.\nOverwrite?").arg(d, made);
    QCOMPARE(result.messages, QStringList{question});
    QCOMPARE(contents(d + QStringLiteral("/t/a")), QByteArray("a"));
    QCOMPARE(contents(d + QStringLiteral("/t/sub/c")), QByteArray("c"));
    QCOMPARE(QFileInfo::exists(s + QStringLiteral("/t")), !move);
    // The folder was made meanwhile, once: the fault is spent.
    const QByteArray probe = native(d + QStringLiteral("/probe"));
    QCOMPARE(::mkdir(probe.constData(), 0755), 0);
    QCOMPARE(::mkdir(QByteArray(probe + '/' + native(QFileInfo(made).fileName())).constData(), 0755), 0);
}

QTEST_MAIN(TestCopyMoveJob)
#include "tst_copymovejob.moc"

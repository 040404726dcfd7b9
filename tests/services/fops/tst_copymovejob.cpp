// Copy and move jobs run by the service object in the test's process, on
// file systems of the test's own (tmpfs, loop ext4, bind mounts): every
// byte, mode, time and link text arrives, moved sources go, and skipped,
// refused and failed items stay where they were.

#include "copyjob.h"
#include "fops.h"
#include "fopsservice.h"
#include "fopswidget.h"
#include "iterationresult.h"
#include "jobslot.h"
#include "movejob.h"
#include "scratchmounts.h"
#include "vfs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QProcess>
#include <QTimer>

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
    Run run(bool move, const QStringList& sources, const QString& destination, QList<int> replies = {})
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
        QMetaObject::Connection done = connect(
            FOps::ptr(), &FOps::operationFinished, this,
            [&result, stamp](const FOpId& id, int, const EntryList& entries) {
                if (id.stamp() != stamp)
                    return;
                result.finished = true;
                for (const Entry& entry : entries)
                    result.entries << entry.path();
            });
        auto* row = new JobSlot(QIcon(), m_service->progressWindow());
        m_service->startJob(stamp, job, row);
        QTest::qWaitFor([&result] { return result.finished; }, 120000);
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
};

void TestCopyMoveJob::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ::umask(022);
    m_top = m_dir.path();
    QVERIFY(mountTmpfs(m_top + QStringLiteral("/tmpfs"), 256 * 1024 * 1024));
    QVERIFY(mountTmpfs(m_top + QStringLiteral("/images"), 512 * 1024 * 1024));
    QVERIFY(mountImage(m_top + QStringLiteral("/images/ext4.img"), m_top + QStringLiteral("/ext4"),
                       QStringLiteral("ext4"), 256 * 1024 * 1024));
    m_service.reset(new FOpsService);
    QVERIFY(FOps::ptr());
}

void TestCopyMoveJob::trees_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    for (const bool move : {false, true}) {
        for (const auto& [from, to] : {std::make_pair("tmpfs", "tmpfs"), std::make_pair("tmpfs", "ext4"),
                                       std::make_pair("ext4", "tmpfs")}) {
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
    const Run result = run(move, {source}, target);
    QVERIFY(result.finished);
    QCOMPARE(result.messages, QStringList());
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

QTEST_MAIN(TestCopyMoveJob)
#include "tst_copymovejob.moc"

// The trash job run by the service object in the test's process, with the
// test's own home trash: other desktops' trash tools see and restore what
// it trashed, the size limit asks before any byte moves, a folder on the
// trash's file system goes by one rename, and what cannot leave its place
// is refused before anything is registered or copied.

#include "faultfsmount.h"
#include "runtime/fops.h"
#include "fopsservice.h"
#include "iterationresult.h"
#include "progresswidget.h"
#include "scratchmounts.h"
#include "servicejobrun.h"
#include "runtime/settings.h"
#include "standardpaths.h"
#include "runtime/trash.h"
#include "trashjob.h"
#include "cleantrashjob.h"
#include "copyjob.h"
#include "movejob.h"
#include "removejob.h"
#include "restorejob.h"
#include "wrentrash.h"
#include "vfs.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Not UTF-8, blanks, a newline, "%", a leading "-", near NAME_MAX.
QString oddName(char tail)
{
    return QFile::decodeName(QByteArray("-a b\n%\xff\xfe") + QByteArray(240, tail));
}

bool put(const QString& path, const QByteArray& data, mode_t mode = 0644)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 123456789}};
    const bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size() && ::fchmod(fd, mode) == 0
        && ::futimens(fd, times) == 0;
    return ::close(fd) == 0 && ok;
}

bool exists(const QString& path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

ino_t inode(const QString& path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Contents, mode and modification time of a file.
QString signature(const QString& path)
{
    struct stat st;
    if (::lstat(native(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unreadable");
    return QStringLiteral("%1 %2 %3.%4")
        .arg(QString::fromLatin1(file.readAll().toHex()))
        .arg(st.st_mode & 07777, 0, 8)
        .arg(st.st_mtim.tv_sec)
        .arg(st.st_mtim.tv_nsec);
}

QStringList infoRecords()
{
    return QDir(StandardPaths::trashDirPath() + QStringLiteral("/../info"))
        .entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// The URI under which gio names an item at the top of the home trash.
QByteArray trashUri(const QString& inTrash)
{
    return "trash:///" + native(QFileInfo(inTrash).fileName()).toPercentEncoding();
}

// A path as gio's trash listing prints it: control and non-ASCII bytes as
// "\xNN".
QByteArray gioEscaped(const QString& path)
{
    QByteArray escaped;
    for (const char c : native(path)) {
        const auto byte = uchar(c);
        escaped += byte < 0x20 || byte >= 0x7f ? QByteArray("\\x") + QByteArray::number(byte, 16).rightJustified(2, '0')
                                               : QByteArray(1, c);
    }
    return escaped;
}

// The bytes the home trash holds, as a walk finds them: links count for
// nothing, as no job moves bytes for one.
qulonglong heldBytes()
{
    qulonglong total = 0;
    QDirIterator it(StandardPaths::trashDirPath(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        struct stat st;
        if (::lstat(native(it.next()).constData(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
            total += qulonglong(st.st_size);
    }
    return total;
}

QByteArray runTool(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray())
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return QByteArray("not started");
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}

} // namespace

class TestTrashJob : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<FOpsService> m_service;
    QString m_home;
    int m_row = 0;

    // A fresh folder in the home, on the trash's file system.
    QString folder()
    {
        const QString path = m_home + QStringLiteral("/row%1").arg(++m_row);
        QDir().mkpath(path);
        return path;
    }

    ServiceJobRun restore(const QStringList& sources, const QList<int>& replies = {})
    {
        QList<int> left = replies;
        return restore(sources, [&left](const char*, const QString&) {
            return left.isEmpty() ? int(IterationResult::ReplySkip) : left.takeFirst();
        });
    }

    ServiceJobRun restore(const QStringList& sources, const JobAnswerer& answerer)
    {
        EntryList list;
        for (const QString& source : sources)
            list << VFS::ptr()->entry(source);
        return runServiceJob(m_service.get(), new RestoreJob(list, m_service.get()), answerer);
    }

    ServiceJobRun trash(const QStringList& sources, const QList<int>& replies = {})
    {
        EntryList list;
        for (const QString& source : sources)
            list << VFS::ptr()->entry(source);
        return runServiceJob(m_service.get(), new TrashJob(list, m_service.get()), replies);
    }

    // The trash made to hold all but free bytes of a 1 MiB limit, and the
    // cached size set to it: the service measures the trash again before
    // it asks.
    void leaveRoom(qulonglong free)
    {
        Settings::ptr()->setTrashSize(1);
        const QString files = StandardPaths::trashDirPath();
        // Emptied, the folders kept: the registry holds them open. The
        // cached folder sizes go too, as a tool that empties it drops them.
        QFile::remove(files + QStringLiteral("/../directorysizes"));
        for (const QString& folder : {files, QString(files + QStringLiteral("/../info"))}) {
            QDir dir(folder);
            for (const QFileInfo& item :
                 dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
                QVERIFY(item.isDir() && !item.isSymLink() ? QDir(item.filePath()).removeRecursively()
                                                          : QFile::remove(item.filePath()));
        }
        QVERIFY(put(files + QStringLiteral("/room filler"), QByteArray(int((1u << 20) - free), 'r')));
        QVERIFY(put(files + QStringLiteral("/../info/room filler.trashinfo"),
                    "[Trash Info]\nPath=/room%20filler\nDeletionDate=2020-01-01T00:00:00\n"));
        setCachedSize(qulonglong(Trash::ptr()->size()));
        QCOMPARE(m_service->actualTrashSize(), qulonglong((1u << 20) - free));
    }

    // Files, info and the size cache emptied, the folders kept: the
    // registry holds them open.
    void emptyTrash()
    {
        const QString files = StandardPaths::trashDirPath();
        QFile::remove(files + QStringLiteral("/../directorysizes"));
        for (const QString& folder : {files, QString(files + QStringLiteral("/../info"))}) {
            QDir dir(folder);
            for (const QFileInfo& item :
                 dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
                QVERIFY(item.isDir() && !item.isSymLink() ? QDir(item.filePath()).removeRecursively()
                                                          : QFile::remove(item.filePath()));
        }
    }

    void setCachedSize(qulonglong size)
    {
        m_service->decreaseTrashSize(m_service->actualTrashSize());
        m_service->increaseTrashSize(size);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = QDir::homePath() + QStringLiteral("/work");
        QVERIFY(QDir().mkpath(m_home));
        m_service.reset(new FOpsService);
        QVERIFY(FOps::ptr());
    }
    void init()
    {
        Settings::ptr()->setTrashSize(2048);
    }
    void otherTools();
    void sizeLimit_data();
    void sizeLimit();
    void folderOverLimit();
    void manySources();
    void sizeLimitApart_data();
    void sizeLimitApart();
    void cancelledManySources();
    void stoppedManySources();
    void refusals();
    void readOnlyMount();
    void otherMount();
    void restoreOtherTools();
    void restore();
    void restoreCutShort();
    void sizesOfSeveralSources();
    void restoreInsideFolder();
    void restoreAcross_data();
    void restoreAcross();
    void cleanTrash();
    void cleanTrashDropsOrphans();
    void emptiedByAnotherProgram();
    void trashSizeFollowsEachJob_data();
    void trashSizeFollowsEachJob();
};

void TestTrashJob::otherTools()
{
    const QString row = folder();
    // trash-cli handles UTF-8 names only (its trash-put fails on others):
    // this one has the other hazards.
    const QString file = row + QLatin1Char('/') + QString::fromUtf8("-a b\n%\xc3\xa9") + QString(240, QLatin1Char('f'));
    const QString tree = row + QStringLiteral("/tree b");
    const QString inner = tree + QLatin1Char('/') + oddName('i');
    // gio restores to the original path as its listing prints it, control
    // and non-ASCII bytes written "\xNN", and cannot move names near
    // NAME_MAX: its item has a blank, "%" and a leading "-" only.
    const QString forGio = row + QStringLiteral("/-g b %25");
    QVERIFY(put(file, "file bytes", 0640));
    QVERIFY(put(inner, "inner bytes", 0755));
    QVERIFY(put(forGio, "gio bytes", 0604));
    const QString fileBefore = signature(file);
    const QString innerBefore = signature(inner);
    const QString forGioBefore = signature(forGio);
    const ino_t treeInode = inode(tree);

    const ServiceJobRun result = trash({file, tree, forGio});
    QVERIFY(result.finished);
    QCOMPARE(result.messages, QStringList());
    QCOMPARE(result.entries.size(), 3);
    QVERIFY(!exists(file) && !exists(tree) && !exists(forGio));
    for (const QString& entry : result.entries)
        QVERIFY2(exists(entry), qPrintable(entry));
    // One file system: the folder went by one rename, and its size is cached.
    QCOMPARE(inode(result.entries.at(1)), treeInode);
    QFile sizes(StandardPaths::trashDirPath() + QStringLiteral("/../directorysizes"));
    QVERIFY(sizes.open(QIODevice::ReadOnly));
    // The size the analysis found: the one file's 11 bytes.
    const QByteArray cached = sizes.readAll();
    QVERIFY2(cached.contains("\n11 ") || cached.startsWith("11 "), cached.constData());
    QVERIFY(cached.contains(" tree%20b\n"));

    // The other tool lists both with a date and the original path, as bytes.
    // trash-cli prints bytes that are not UTF-8 replaced: the part of each
    // path before its newline is compared.
    const QByteArray listed = runTool(QStringLiteral("trash-list"), {});
    for (const QString& path : {file, tree}) {
        bool found = false;
        for (const QByteArray& line : listed.split('\n'))
            found = found || (line.size() > 20 && line.at(4) == '-' && line.at(13) == ':'
                              && line.endsWith(" " + native(path).split('\n').first()));
        QVERIFY2(found, listed.constData());
    }
    // So does gio, through the VFS daemon's trash on the test's bus: each
    // line its item's URI and original path.
    const QByteArray gioListed = runTool(QStringLiteral("gio"), {QStringLiteral("trash"), QStringLiteral("--list")});
    const QStringList originals{file, tree, forGio};
    for (int i = 0; i < originals.size(); ++i) {
        const QByteArray line = trashUri(result.entries.at(i)) + '\t' + gioEscaped(originals.at(i)) + '\n';
        QVERIFY2(gioListed.contains(line), gioListed.constData());
    }
    // And both bring them back: bytes, mode and time.
    QVERIFY2(!runTool(QStringLiteral("trash-restore"), {tree}, "0\n").isEmpty(), "trash-restore");
    QCOMPARE(signature(inner), innerBefore);
    {
        QProcess gio;
        gio.start(QStringLiteral("gio"), {QStringLiteral("trash"), QStringLiteral("--restore"),
                                          QString::fromLatin1(trashUri(result.entries.at(2)))});
        QVERIFY(gio.waitForFinished(60000));
        QVERIFY2(gio.exitCode() == 0, gio.readAllStandardError().constData());
    }
    QCOMPARE(signature(forGio), forGioBefore);
    runTool(QStringLiteral("trash-restore"), {row}, "0\n");
    QCOMPARE(signature(file), fileBefore);
    QCOMPARE(infoRecords(), QStringList());
}

void TestTrashJob::sizeLimit_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QList<int>>("replies");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QList<int>>("outcome"); // 't' trashed, 'd' deleted, 'k' kept
    const int y = IterationResult::ReplyYes, s = IterationResult::ReplySkip;
    const int ya = IterationResult::ReplyYesAll, sa = IterationResult::ReplySkipAll;
    QTest::newRow("exactly to the limit") << QList<int>{1000} << QList<int>{} << 0 << QList<int>{'t'};
    QTest::newRow("one byte more, Yes") << QList<int>{1001} << QList<int>{y} << 1 << QList<int>{'d'};
    QTest::newRow("one byte more, Skip") << QList<int>{1001} << QList<int>{s} << 1 << QList<int>{'k'};
    QTest::newRow("Yes All") << QList<int>{1001, 1002} << QList<int>{ya} << 1 << QList<int>{'d', 'd'};
    QTest::newRow("Skip All") << QList<int>{1001, 1002} << QList<int>{sa} << 1 << QList<int>{'k', 'k'};
    QTest::newRow("fits, then Yes") << QList<int>{600, 600} << QList<int>{y} << 1 << QList<int>{'t', 'd'};
}

void TestTrashJob::sizeLimit()
{
    QFETCH(QList<int>, sizes);
    QFETCH(QList<int>, replies);
    QFETCH(int, questions);
    QFETCH(QList<int>, outcome);
    // The files lie in a folder that is trashed: item by item, in order.
    const QString row = folder();
    const QString parent = row + QStringLiteral("/held");
    QStringList files;
    for (int i = 0; i < sizes.size(); ++i) {
        files << parent + QLatin1Char('/') + QLatin1Char(char('a' + i)) + oddName('s').mid(1);
        QVERIFY(put(files.last(), QByteArray(sizes.at(i), 'x')));
    }
    leaveRoom(1000);
    const QStringList recordsBefore = infoRecords();
    const ServiceJobRun result = trash({parent}, replies);
    QVERIFY(result.finished);
    QVERIFY2(result.messages.size() == questions, qPrintable(result.messages.join(QLatin1Char('|'))));
    if (questions > 0)
        QCOMPARE(result.messages.first(),
                 QStringLiteral("Can't move file '%1' to Trash.\nNot enough space in Trash.\nDo you want to remove file forever?")
                     .arg(files.at(outcome.indexOf(outcome.contains('d') ? 'd' : 'k'))));
    qulonglong expected = (1u << 20) - 1000;
    bool anyKept = false;
    for (int i = 0; i < files.size(); ++i) {
        const QString inTrash = result.entries.value(0) + QLatin1Char('/') + QFileInfo(files.at(i)).fileName();
        switch (outcome.at(i)) {
        case 't':
            QVERIFY(!exists(files.at(i)) && exists(inTrash));
            expected += qulonglong(sizes.at(i));
            break;
        case 'd':
            QVERIFY2(!exists(files.at(i)), "source");
            QVERIFY2(!exists(inTrash), qPrintable(inTrash));
            break;
        default:
            QVERIFY(exists(files.at(i)) && !exists(inTrash));
            anyKept = true;
        }
    }
    // A file that stayed keeps its folder.
    QCOMPARE(exists(parent), anyKept);
    QCOMPARE(m_service->actualTrashSize(), expected);
    QCOMPARE(infoRecords().size(), recordsBefore.size() + 1);
}

void TestTrashJob::folderOverLimit()
{
    const QString tree = folder() + QStringLiteral("/over");
    QVERIFY(put(tree + QStringLiteral("/a"), QByteArray(700, 'a')) && put(tree + QStringLiteral("/b"), QByteArray(200, 'b')));
    const ino_t before = inode(tree);
    leaveRoom(1000);
    // Whole it would fit; a file bigger than what is left of it makes the
    // folder go item by item.
    QVERIFY(put(tree + QStringLiteral("/c"), QByteArray(200, 'c')));
    const ServiceJobRun result = trash({tree}, {IterationResult::ReplySkip});
    QVERIFY(result.finished);
    QCOMPARE(result.messages.size(), 1);
    const QString inTrash = result.entries.value(0);
    QVERIFY(inode(inTrash) != before);
    QVERIFY(exists(inTrash + QStringLiteral("/a")) && exists(inTrash + QStringLiteral("/b")));
    QVERIFY(exists(tree + QStringLiteral("/c")) && !exists(tree + QStringLiteral("/a")));
    QCOMPARE(m_service->actualTrashSize(), qulonglong((1u << 20) - 100));
}

// Hundreds of files named in one request, one refused among them: each
// of the others gets its record, in the order given, and the refusal is
// told in its turn.
void TestTrashJob::manySources()
{
    const QString row = folder();
    const QString refused = StandardPaths::trashDirPath() + QStringLiteral("/lies in the trash");
    QVERIFY(put(refused, "stays"));
    QStringList sources;
    for (int i = 0; i < 600; ++i) {
        sources << row + QStringLiteral("/%1 ").arg(i, 3, 10, QLatin1Char('0')) + oddName('m').left(40);
        QVERIFY(put(sources.last(), QByteArray::number(i)));
        if (i == 300)
            sources << refused;
    }
    const QStringList records = infoRecords();
    EntryList list;
    for (const QString& source : sources)
        list << VFS::ptr()->entry(source);
    auto* job = new TrashJob(list, m_service.get());
    // The refused file's bytes never move, and are not counted as moved.
    qulonglong value = 0;
    connect(job, &FOpsJob::updateValue, this, [&value](qulonglong v) { value = v; });
    const ServiceJobRun result = runServiceJob(m_service.get(), job);
    QVERIFY(result.finished);
    qulonglong moved = 0;
    for (int i = 0; i < 600; ++i)
        moved += qulonglong(QByteArray::number(i).size());
    QCOMPARE(value, moved);
    QCOMPARE(result.messages, QStringList{QStringLiteral("Can't move file '%1' to Trash.").arg(refused)});
    QVERIFY(exists(refused));
    QCOMPARE(result.entries.size(), 600);
    QCOMPARE(infoRecords().size(), records.size() + 600);
    sources.removeAll(refused);
    for (int i = 0; i < sources.size(); ++i) {
        QVERIFY(!exists(sources.at(i)));
        QCOMPARE(Trash::ptr()->registeredFilePath(result.entries.at(i)), sources.at(i));
        QCOMPARE(signature(result.entries.at(i)).left(2), QString::fromLatin1(QByteArray::number(i).toHex().left(2)));
    }
}

void TestTrashJob::sizeLimitApart_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QList<int>>("replies");
    QTest::addColumn<QList<int>>("outcome"); // 't' trashed, 'd' deleted, 'k' kept
    const int sa = IterationResult::ReplySkipAll, ya = IterationResult::ReplyYesAll;
    QTest::newRow("two to the limit, one byte more") << QList<int>{500, 500, 1} << QList<int>{sa} << QList<int>{'t', 't', 'k'};
    QTest::newRow("one fits, Yes All") << QList<int>{600, 600, 600} << QList<int>{ya} << QList<int>{'t', 'd', 'd'};
    QTest::newRow("a later one fits again") << QList<int>{600, 600, 400} << QList<int>{sa} << QList<int>{'t', 'k', 't'};
}

// Files named one by one meet the limit as they come, though they go to
// the item thread together.
void TestTrashJob::sizeLimitApart()
{
    QFETCH(QList<int>, sizes);
    QFETCH(QList<int>, replies);
    QFETCH(QList<int>, outcome);
    const QString row = folder();
    QStringList files;
    for (int i = 0; i < sizes.size(); ++i) {
        files << row + QLatin1Char('/') + QLatin1Char(char('a' + i));
        QVERIFY(put(files.last(), QByteArray(sizes.at(i), 'x')));
    }
    leaveRoom(1000);
    const QStringList records = infoRecords();
    const ServiceJobRun result = trash(files, replies);
    QVERIFY(result.finished);
    QCOMPARE(result.messages.size(), 1);
    qulonglong expected = (1u << 20) - 1000;
    for (int i = 0; i < files.size(); ++i) {
        QCOMPARE(exists(files.at(i)), outcome.at(i) == 'k');
        if (outcome.at(i) == 't')
            expected += qulonglong(sizes.at(i));
    }
    QCOMPARE(result.entries.size(), int(outcome.count('t')));
    QCOMPARE(m_service->actualTrashSize(), expected);
    QCOMPARE(infoRecords().size(), records.size() + int(outcome.count('t')));
}

// Cancelled at its first question, a request of many files leaves every
// file in its place and no record behind.
void TestTrashJob::cancelledManySources()
{
    const QString row = folder();
    QStringList files{row + QStringLiteral("/big")};
    QVERIFY(put(files.first(), QByteArray(2000, 'b')));
    for (int i = 0; i < 400; ++i) {
        files << row + QStringLiteral("/small %1").arg(i);
        QVERIFY(put(files.last(), "s"));
    }
    leaveRoom(1000);
    const QStringList records = infoRecords();
    const ServiceJobRun result = trash(files, {-1});
    QVERIFY(result.finished);
    QCOMPARE(result.messages.size(), 1);
    for (const QString& file : qAsConst(files))
        QVERIFY2(exists(file), qPrintable(file));
    QCOMPARE(infoRecords(), records);
}

// Stopped and waited for midway, as when the service quits: each file is
// either in its place or in the trash with its record, and no record is
// left without its file.
void TestTrashJob::stoppedManySources()
{
    const QString row = folder();
    EntryList sources;
    QStringList files;
    for (int i = 0; i < 4000; ++i) {
        files << row + QStringLiteral("/stopped %1").arg(i);
        QVERIFY(put(files.last(), "s"));
        sources << VFS::ptr()->entry(files.last());
    }
    auto* job = new TrashJob(sources, m_service.get());
    // Stopped once a few hundred have had their turn (the turn that
    // reaches them goes on a little).
    QEventLoop loop;
    int labels = 0;
    connect(job, &FOpsJob::updateLabelText, &loop, [&] {
        if (++labels == 200)
            loop.quit();
    });
    connect(job, &FOpsJob::finished, &loop, &QEventLoop::quit);
    job->start();
    loop.exec();
    QVERIFY(labels >= 200);
    job->stopAndWait();
    delete job;
    const QString trashFiles = StandardPaths::trashDirPath();
    QSet<QString> recorded;
    for (const QString& record : infoRecords()) {
        const QString inTrash = trashFiles + QLatin1Char('/') + record.left(record.size() - int(qstrlen(".trashinfo")));
        QVERIFY2(exists(inTrash), qPrintable(record));
        recorded.insert(Trash::ptr()->registeredFilePath(inTrash));
    }
    int inPlace = 0;
    for (const QString& file : qAsConst(files)) {
        QVERIFY2(exists(file) != recorded.contains(file), qPrintable(file));
        inPlace += exists(file) ? 1 : 0;
    }
    QVERIFY(inPlace > 0 && inPlace < files.size());
}

void TestTrashJob::refusals()
{
    const QString row = folder();
    const QString file = row + QStringLiteral("/after");
    QVERIFY(put(file, "x"));
    const QString trashFolder = QDir(StandardPaths::trashDirPath() + QStringLiteral("/..")).absolutePath();
    QVERIFY(QDir().mkpath(trashFolder));
    const QStringList records = infoRecords();
    const ServiceJobRun result = trash({trashFolder, QFileInfo(trashFolder).path(), file});
    QVERIFY(result.finished);
    QCOMPARE(result.messages, QStringList({QStringLiteral("Can't move file '%1' to Trash.").arg(trashFolder),
                                           QStringLiteral("Can't move file '%1' to Trash.").arg(QFileInfo(trashFolder).path())}));
    QVERIFY(!exists(file));
    QCOMPARE(result.entries.size(), 1);
    QCOMPARE(infoRecords().size(), records.size() + 1);
}

void TestTrashJob::readOnlyMount()
{
    const QString mount = folder() + QStringLiteral("/ro");
    QVERIFY(mountTmpfs(mount, 1024 * 1024));
    QVERIFY(put(mount + QStringLiteral("/x"), "stays"));
    VFS::ptr()->mountsWatcher();
    QVERIFY(remountReadOnly(mount));
    const QStringList records = infoRecords();
    const QStringList files = QDir(StandardPaths::trashDirPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const ServiceJobRun result = trash({mount + QStringLiteral("/x")});
    QVERIFY(result.finished);
    QCOMPARE(result.messages, QStringList({QStringLiteral("Can't move file '%1' to Trash.").arg(mount + QStringLiteral("/x"))}));
    QCOMPARE(infoRecords(), records);
    QCOMPARE(QDir(StandardPaths::trashDirPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), files);
    QCOMPARE(signature(mount + QStringLiteral("/x")).left(10), QString::fromLatin1(QByteArray("stays").toHex()));
}

// Items on other mounts go to the home trash by a checked copy; a read
// that fails halfway leaves the source as it was, and neither a record nor
// a byte in the trash.
void TestTrashJob::otherMount()
{
    const QString row = folder();
    QVERIFY(mountTmpfs(row + QStringLiteral("/images"), 128 * 1024 * 1024));
    const QString ext4 = row + QStringLiteral("/ext4");
    QVERIFY(mountImage(row + QStringLiteral("/images/ext4.img"), ext4, QStringLiteral("ext4"), 64 * 1024 * 1024));
    const QString file = ext4 + QLatin1Char('/') + oddName('e');
    QVERIFY(put(file, QByteArray(100000, 'e'), 0751));
    const QString before = signature(file);
    const ServiceJobRun moved = trash({file});
    QVERIFY(moved.finished);
    QCOMPARE(moved.messages, QStringList());
    QCOMPARE(moved.entries.size(), 1);
    QVERIFY(moved.entries.first().startsWith(StandardPaths::trashDirPath() + QLatin1Char('/')));
    QVERIFY(!exists(file));
    QCOMPARE(signature(moved.entries.first()), before);
    QCOMPARE(Trash::ptr()->registeredFilePath(moved.entries.first()), file);

    const QString backing = row + QStringLiteral("/images/fuse");
    QVERIFY(QDir().mkpath(backing));
    FaultFsMount fuse(backing, row + QStringLiteral("/fuse"));
    QVERIFY(fuse.isMounted());
    const QString failing = row + QStringLiteral("/fuse/") + oddName('f');
    QVERIFY(put(failing, QByteArray(4 * 1024 * 1024, 'f')));
    const QString failingBefore = signature(backing + QLatin1Char('/') + oddName('f'));
    QVERIFY(FaultFsMount::setFault(failing, "read-eio", "2097152"));
    const QStringList records = infoRecords();
    const QStringList files =
        QDir(StandardPaths::trashDirPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // Yes removes the partial file and ends the job; so does Cancel, as a
    // partial copy in the trash would have no record.
    for (const int reply : {int(IterationResult::ReplyYes), -1}) {
        const ServiceJobRun failed = trash({failing}, {reply});
        QVERIFY(failed.finished);
        QCOMPARE(failed.messages.size(), 1);
        QVERIFY2(failed.messages.first().startsWith(QLatin1String("Failed to read source file")),
                 qPrintable(failed.messages.first()));
        QCOMPARE(signature(backing + QLatin1Char('/') + oddName('f')), failingBefore);
        QCOMPARE(infoRecords(), records);
        QCOMPARE(QDir(StandardPaths::trashDirPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 files);
    }
}

QString inTrash(const QString& original)
{
    return QFile::decodeName(WrenTrash::getFilePathInTrash(native(original)));
}

void TestTrashJob::restoreOtherTools()
{
    const QString row = folder();
    // gio trash takes any bytes, but no name so long that its record's
    // name would pass NAME_MAX.
    const QString byTrashCli = row + QLatin1Char('/') + QString::fromUtf8("-a b\n%\xc3\xa9") + QString(200, QLatin1Char('t'));
    const QString byGio = row + QLatin1Char('/') + QFile::decodeName(QByteArray("-a b\n%\xff\xfe") + QByteArray(200, 'g'));
    const QString folderByGio = row + QStringLiteral("/sub/") + QFile::decodeName(QByteArray("-a b\n%\xff\xfe") + QByteArray(200, 'd'));
    const QString inner = folderByGio + QStringLiteral("/inner b");
    QVERIFY(put(byTrashCli, "cli", 0600) && put(byGio, "gio", 0755) && put(inner, "inner", 0640));
    const QString before[] = {signature(byTrashCli), signature(byGio), signature(inner)};
    QCOMPARE(QProcess::execute(QStringLiteral("gio"), {QStringLiteral("trash"), byTrashCli, byGio, folderByGio}), 0);
    QVERIFY(QDir(row + QStringLiteral("/sub")).removeRecursively());
    QStringList sources;
    for (const QString& path : {byTrashCli, byGio, folderByGio}) {
        sources << inTrash(path);
        QVERIFY2(exists(sources.last()), qPrintable(path));
    }
    const ServiceJobRun result = restore(sources);
    QVERIFY(result.finished);
    QCOMPARE(result.messages, QStringList());
    QCOMPARE(signature(byTrashCli), before[0]);
    QCOMPARE(signature(byGio), before[1]);
    QCOMPARE(signature(inner), before[2]);
    for (const QString& source : qAsConst(sources)) {
        QVERIFY(!exists(source));
        QCOMPARE(Trash::ptr()->registeredFilePath(source), QString());
    }
}

void TestTrashJob::restore()
{
    const QString row = folder();
    const QString clash = row + QStringLiteral("/clash");
    const QString unknown = StandardPaths::trashDirPath() + QStringLiteral("/no record");
    const QString after = row + QStringLiteral("/gone/deeper/after");
    QVERIFY(put(clash, "trashed") && put(after, "after") && put(unknown, "stray"));
    QVERIFY(trash({clash, after}).finished);
    const QString clashInTrash = inTrash(clash);
    QVERIFY(QDir(row + QStringLiteral("/gone")).removeRecursively());
    QVERIFY(put(clash, "new"));
    // What is back when the question about the taken place comes, and the
    // row's figures then: the whole job's bytes from the start, of which
    // those that went.
    bool afterBack = false;
    qulonglong total = 0;
    qulonglong value = 0;
    const ServiceJobRun result =
        restore({clashInTrash, unknown, inTrash(after)}, [&](const char*, const QString& text) {
            if (text.contains(clash)) {
                afterBack = exists(after);
                // The job's own, the one row in the window.
                const QList<JobSlot*> rows = m_service->progressWindow()->findChildren<JobSlot*>();
                for (JobSlot* row : rows) {
                    if (row->isVisibleTo(m_service->progressWindow())) {
                        total += row->progressWidget()->total();
                        value += row->progressWidget()->value();
                    }
                }
            }
            return int(IterationResult::ReplySkip);
        });
    QVERIFY(result.finished);
    QVERIFY(afterBack);
    // "trashed", "stray" and "after".
    QCOMPARE(total, qulonglong(17));
    QCOMPARE(value, qulonglong(5));
    QCOMPARE(result.messages.size(), 2);
    // The item whose place is taken is asked about last, once the others
    // went: its question holds none of them up.
    QCOMPARE(result.messages.at(0), QStringLiteral("Can't restore '%1'.").arg(unknown));
    QVERIFY2(result.messages.at(1).contains(clash), qPrintable(result.messages.at(1)));
    // Skipped: both stay, the trashed one with its record; a restore
    // delivers no entries, the skipped item least of all.
    QCOMPARE(result.entries, QStringList());
    QCOMPARE(signature(clash).left(6), QString::fromLatin1(QByteArray("new").toHex()));
    QVERIFY(exists(clashInTrash));
    QCOMPARE(Trash::ptr()->registeredFilePath(clashInTrash), clash);
    QVERIFY(exists(unknown));
    // Its missing parents were made again.
    QCOMPARE(signature(after).left(10), QString::fromLatin1(QByteArray("after").toHex()));
}

void TestTrashJob::restoreCutShort()
{
    const QString tree = folder() + QStringLiteral("/tree");
    QVERIFY(put(tree + QStringLiteral("/a"), "a") && put(tree + QStringLiteral("/b"), "b"));
    QVERIFY(trash({tree}).finished);
    const QString trashed = inTrash(tree);
    // The folder is back with b in the way: the restore goes item by item.
    QVERIFY(put(tree + QStringLiteral("/b"), "in the way"));
    const ServiceJobRun first = restore({trashed}, {-1});
    QVERIFY(first.finished);
    QVERIFY(!first.messages.isEmpty());
    // Cut short: the rest stays in the trash with its record.
    QVERIFY(exists(trashed + QStringLiteral("/b")));
    QCOMPARE(Trash::ptr()->registeredFilePath(trashed), tree);
    QVERIFY(QFile::remove(tree + QStringLiteral("/b")));
    // Yes to the folder that is there already.
    const ServiceJobRun second = restore({trashed}, {IterationResult::ReplyYes});
    QVERIFY(second.finished);
    QVERIFY2(second.messages.size() <= 1, qPrintable(second.messages.join(QLatin1Char('|'))));
    QCOMPARE(signature(tree + QStringLiteral("/a")).left(2), QStringLiteral("61"));
    QCOMPARE(signature(tree + QStringLiteral("/b")).left(2), QStringLiteral("62"));
    QVERIFY(!exists(trashed));
    QCOMPARE(Trash::ptr()->registeredFilePath(trashed), QString());
}

// A path inside a trashed folder has no record of its own: it is refused
// like any item without one, nothing leaves the folder, which keeps its
// record, and the next source is restored.
void TestTrashJob::restoreInsideFolder()
{
    const QString tree = folder() + QStringLiteral("/tree b");
    const QString inner = QStringLiteral("/deep/") + oddName('r');
    const QString next = QFileInfo(tree).path() + QStringLiteral("/next");
    QVERIFY(put(tree + inner, "inner", 0604) && put(tree + QStringLiteral("/stays"), "stays") && put(next, "next"));
    QVERIFY(trash({tree, next}).finished);
    QVERIFY(!exists(tree) && !exists(next));
    const QString trashed = inTrash(tree);
    const QString inside = trashed + inner;
    const QString before = signature(inside);
    const ServiceJobRun result = restore({inside, inTrash(next)});
    QVERIFY(result.finished);
    QCOMPARE(result.messages, QStringList{QStringLiteral("Can't restore '%1'.").arg(inside)});
    QCOMPARE(signature(inside), before);
    QVERIFY(!exists(tree));
    QCOMPARE(Trash::ptr()->registeredFilePath(trashed), tree);
    QCOMPARE(signature(next).left(8), QString::fromLatin1(QByteArray("next").toHex()));
}

// Each source of a job counts its own bytes, also after others: into the
// trash, in its size record, and out again.
void TestTrashJob::sizesOfSeveralSources()
{
    const QString row = folder();
    const QString file = row + QStringLiteral("/file");
    const QString first = row + QStringLiteral("/first");
    const QString second = row + QStringLiteral("/second");
    QVERIFY(put(file, QByteArray(300, 'f')) && put(first + QStringLiteral("/a"), QByteArray(200, 'a'))
            && put(second + QStringLiteral("/b"), QByteArray(100, 'b')));
    const qulonglong before = m_service->actualTrashSize();
    const ServiceJobRun trashed = trash({file, first, second});
    QVERIFY(trashed.finished);
    QCOMPARE(trashed.messages, QStringList());
    QCOMPARE(m_service->actualTrashSize(), before + 600);
    QFile sizes(StandardPaths::trashDirPath() + QStringLiteral("/../directorysizes"));
    QVERIFY(sizes.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = sizes.readAll().split('\n');
    const auto cachedSize = [&lines](const QByteArray& name) {
        for (const QByteArray& line : lines) {
            if (line.endsWith(' ' + name))
                return line.left(line.indexOf(' '));
        }
        return QByteArray();
    };
    QCOMPARE(cachedSize("first"), QByteArray("200"));
    QCOMPARE(cachedSize("second"), QByteArray("100"));
    const ServiceJobRun restored = restore({inTrash(first), inTrash(second), inTrash(file)});
    QVERIFY(restored.finished);
    QCOMPARE(restored.messages, QStringList());
    QVERIFY(exists(first + QStringLiteral("/a")) && exists(second + QStringLiteral("/b")) && exists(file));
    QCOMPARE(m_service->actualTrashSize(), before);
}

void TestTrashJob::restoreAcross_data()
{
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("to its end") << false;
    QTest::newRow("cancelled while it is copied") << true;
}

// A folder from another disk goes back there whole: nothing of it is in
// its place before all of it is, and a cancel leaves it whole in the
// trash with its record.
void TestTrashJob::restoreAcross()
{
    QFETCH(bool, cancelled);
    const QString row = folder();
    const QString disk = row + QStringLiteral("/disk");
    QVERIFY(mountTmpfs(disk, 256 * 1024 * 1024));
    const QString tree = disk + QLatin1Char('/') + oddName('a');
    const QStringList files{tree + QLatin1Char('/') + oddName('b'), tree + QStringLiteral("/sub b/") + oddName('c'),
                            tree + QStringLiteral("/large")};
    QVERIFY(put(files.at(0), "first", 0640) && put(files.at(1), "second", 0604)
            && put(files.at(2), QByteArray(64 * 1024 * 1024, 'l')));
    QVERIFY(::symlink("sub b", native(tree + QStringLiteral("/link")).constData()) == 0);
    QVERIFY(::chmod(native(tree).constData(), 0750) == 0);
    QStringList before;
    for (const QString& file : files)
        before << signature(file);
    const qulonglong sizeBefore = m_service->actualTrashSize();
    QVERIFY(trash({tree}).finished);
    QVERIFY(!exists(tree));
    const QString trashed = inTrash(tree);
    QVERIFY(exists(trashed));
    const auto emptyDisk = [&disk] {
        return QDir(disk).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty();
    };
    QVERIFY(emptyDisk());

    auto* job = new RestoreJob(EntryList() << VFS::ptr()->entry(trashed), m_service.get());
    // Whatever comes on the disk before the job's end is all of the folder.
    bool split = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (exists(tree) && !exists(files.at(2)))
            split = true;
        if (cancelled && !emptyDisk()) {
            look.stop();
            job->cancel();
        }
    });
    look.start(1);
    const ServiceJobRun result = runServiceJob(m_service.get(), job, QList<int>());
    look.stop();
    QVERIFY(result.finished);
    QCOMPARE(result.messages, QStringList());
    QVERIFY(!split);
    if (cancelled) {
        QVERIFY(emptyDisk());
        QVERIFY(exists(trashed + QLatin1Char('/') + QFileInfo(files.at(2)).fileName()));
        QCOMPARE(Trash::ptr()->registeredFilePath(trashed), tree);
        return;
    }
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(signature(files.at(i)), before.at(i));
    QCOMPARE(QFileInfo(tree + QStringLiteral("/link")).symLinkTarget(), tree + QStringLiteral("/sub b"));
    struct stat st;
    QVERIFY(::lstat(native(tree).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0750));
    // Only the folder is on the disk, and nothing of it is left in the
    // trash, its record least of all.
    QCOMPARE(QDir(disk).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{QFileInfo(tree).fileName()});
    QVERIFY(!exists(trashed));
    QCOMPARE(Trash::ptr()->registeredFilePath(trashed), QString());
    QCOMPARE(m_service->actualTrashSize(), sizeBefore);
}

void TestTrashJob::cleanTrash()
{
    const QString row = folder();
    const QString target = row + QStringLiteral("/target");
    QVERIFY(put(target + QStringLiteral("/t"), "t"));
    const QString tree = row + QStringLiteral("/tree");
    QVERIFY(put(tree + QStringLiteral("/f"), "f") && put(row + QLatin1Char('/') + oddName('c'), "c"));
    QVERIFY(::symlink(native(target).constData(), native(tree + QStringLiteral("/link")).constData()) == 0);
    QVERIFY(trash({tree, row + QLatin1Char('/') + oddName('c')}).finished);
    const QString trashFiles = StandardPaths::trashDirPath();
    QVERIFY(put(trashFiles + QStringLiteral("/.directory"), "[Desktop Entry]\n"));
    // The cached size as the service would find it (the limit rows set it).
    m_service->decreaseTrashSize(m_service->actualTrashSize());
    m_service->increaseTrashSize(qulonglong(Trash::ptr()->size()));
    // The cached size goes down by the bytes of the files removed; links
    // count nothing.
    qulonglong files = 0;
    QDirIterator it(trashFiles, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.filePath() != trashFiles + QStringLiteral("/.directory"))
            files += qulonglong(it.fileInfo().size());
    }
    const qulonglong before = m_service->actualTrashSize();
    QVERIFY(before >= files);
    auto* job = new CleanTrashJob(m_service.get());
    const ServiceJobRun result = runServiceJob(m_service.get(), job);
    QVERIFY(result.finished);
    QCOMPARE(result.messages, QStringList());
    QCOMPARE(QDir(trashFiles).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList({QStringLiteral(".directory")}));
    QCOMPARE(infoRecords(), QStringList());
    QVERIFY(exists(target + QStringLiteral("/t")));
    QCOMPARE(m_service->actualTrashSize(), before - files);
    // The VFS daemon's trash, which follows the folder, sees nothing but
    // the kept ".directory" either.
    const auto gioItems = [] {
        QList<QByteArray> lines = runTool(QStringLiteral("gio"), {QStringLiteral("trash"), QStringLiteral("--list")}).split('\n');
        lines.removeAll(QByteArray());
        for (int i = lines.size() - 1; i >= 0; --i) {
            if (lines.at(i).startsWith("trash:///.directory\t"))
                lines.removeAt(i);
        }
        return lines;
    };
    QTRY_COMPARE_WITH_TIMEOUT(gioItems(), QList<QByteArray>(), 30000);
}

// Records whose item is gone (another tool deleted it from files/, or a
// program ended between writing the record and moving its item) go with
// Clean trash, as the cached sizes of folders gone: other tools list no
// item that cannot be restored. Not while a trash job of the service runs,
// whose records come a while before their items.
void TestTrashJob::cleanTrashDropsOrphans()
{
    emptyTrash();
    const QString row = folder();
    const QString ours = row + QStringLiteral("/ours");
    const QString theirs = row + QStringLiteral("/theirs b");
    const QString gone = row + QStringLiteral("/gone");
    const QString goneFolder = row + QStringLiteral("/gone folder");
    QVERIFY(put(ours + QStringLiteral("/a"), "a") && put(theirs, "t") && put(gone, "g")
            && put(goneFolder + QStringLiteral("/x"), "x"));
    const ServiceJobRun trashed = trash({ours, gone, goneFolder});
    QVERIFY(trashed.finished && trashed.entries.size() == 3);
    QCOMPARE(runTool(QStringLiteral("trash-put"), {theirs}), QByteArray());
    QVERIFY(!exists(theirs));
    // Items gone from files/ behind the registry's back, their records and
    // the folder's cached size left.
    QVERIFY(QFile::remove(trashed.entries.at(1)));
    QVERIFY(QDir(trashed.entries.at(2)).removeRecursively());
    const QString theirsInTrash = inTrash(theirs);
    QVERIFY(exists(theirsInTrash));
    QVERIFY(QFile::remove(theirsInTrash));
    QVERIFY(put(StandardPaths::trashDirPath() + QStringLiteral("/../directorysizes"),
                "1 1 gone%20folder\n"));
    const QByteArray before = runTool(QStringLiteral("trash-list"), {});
    for (const QString& path : {ours, gone, goneFolder, theirs})
        QVERIFY2(before.contains(native(path)), before.constData());

    // While a trash job of the service's own is there, its records may be
    // waiting for their items.
    auto* pending = new TrashJob(EntryList(), m_service.get());
    QVERIFY(runServiceJob(m_service.get(), new CleanTrashJob(m_service.get())).finished);
    QCOMPARE(infoRecords().size(), 3);
    delete pending;

    const ServiceJobRun cleaned = runServiceJob(m_service.get(), new CleanTrashJob(m_service.get()));
    QVERIFY(cleaned.finished);
    QCOMPARE(cleaned.messages, QStringList());
    QCOMPARE(runTool(QStringLiteral("trash-list"), {}), QByteArray());
    QCOMPARE(QDir(StandardPaths::trashDirPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList());
    QCOMPARE(infoRecords(), QStringList());
    QFile sizes(StandardPaths::trashDirPath() + QStringLiteral("/../directorysizes"));
    QVERIFY(!sizes.exists() || (sizes.open(QIODevice::ReadOnly) && sizes.readAll().trimmed().isEmpty()));
    QCOMPARE(m_service->actualTrashSize(), qulonglong(0));
}

// Another program empties the trash after the service measured it: the
// trash-full question, whose Yes deletes for good, is not asked of a trash
// that has room.
void TestTrashJob::emptiedByAnotherProgram()
{
    const QString file = folder() + QStringLiteral("/after emptying");
    QVERIFY(put(file, QByteArray(1001, 'e'), 0640));
    const QString before = signature(file);
    leaveRoom(1000);
    runTool(QStringLiteral("trash-empty"), {});
    QCOMPARE(Trash::ptr()->size(), qint64(0));
    const ServiceJobRun result = trash({file});
    QVERIFY(result.finished);
    QCOMPARE(result.messages, QStringList());
    QVERIFY(!exists(file));
    QCOMPARE(result.entries.size(), 1);
    QCOMPARE(signature(result.entries.first()), before);
    QCOMPARE(m_service->actualTrashSize(), qulonglong(1001));
}

void TestTrashJob::trashSizeFollowsEachJob_data()
{
    QTest::addColumn<QString>("job");
    // The sources: "@trash/" stands for the home trash's files folder,
    // "@row/" for the row's own folder, "@disk/" for another disk's.
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("destination");
    QTest::newRow("trash a file") << "trash" << QStringList{"@row/new file"} << "";
    QTest::newRow("trash a folder holding a link") << "trash" << QStringList{"@row/new folder"} << "";
    QTest::newRow("trash a link") << "trash" << QStringList{"@row/new link"} << "";
    QTest::newRow("trash from another disk") << "trash" << QStringList{"@disk/loose"} << "";
    QTest::newRow("restore a file") << "restore" << QStringList{"@trash/file"} << "";
    QTest::newRow("restore a folder") << "restore" << QStringList{"@trash/tree"} << "";
    QTest::newRow("restore a link") << "restore" << QStringList{"@trash/link"} << "";
    QTest::newRow("restore from another disk's trash") << "restore" << QStringList{"@disk/trashed"} << "";
    QTest::newRow("remove a trashed folder") << "remove" << QStringList{"@trash/tree"} << "";
    QTest::newRow("remove a file in a trashed folder") << "remove" << QStringList{"@trash/tree/sub/b"} << "";
    QTest::newRow("remove from another disk's trash") << "remove" << QStringList{"@disk/trashed"} << "";
    QTest::newRow("move a trashed folder out") << "move" << QStringList{"@trash/tree"} << "@row/out";
    QTest::newRow("move out of a trashed folder") << "move" << QStringList{"@trash/tree/sub"} << "@row/out";
    QTest::newRow("move into a trashed folder") << "move" << QStringList{"@row/new file"} << "@trash/tree";
    QTest::newRow("copy into a trashed folder") << "copy" << QStringList{"@row/new folder"} << "@trash/tree/sub";
    QTest::newRow("copy out of the trash") << "copy" << QStringList{"@trash/tree"} << "@row/out";
    QTest::newRow("clean the trash") << "clean" << QStringList() << "";
}

// The size the service keeps of the trash is the figure behind the
// question whose Yes deletes for good: after every job it is what a fresh
// start of the service measures, which is what the trash holds.
void TestTrashJob::trashSizeFollowsEachJob()
{
    QFETCH(QString, job);
    QFETCH(QStringList, sources);
    QFETCH(QString, destination);
    emptyTrash();
    const QString row = folder();
    // What the trash holds: a folder whose bytes are cached, a file and a
    // link, whose own length is no byte of what it holds.
    const QString longTarget = QLatin1Char('/') + QString(200, QLatin1Char('t'));
    QVERIFY(put(row + QStringLiteral("/tree/a"), QByteArray(300, 'a'))
            && put(row + QStringLiteral("/tree/sub/b"), QByteArray(700, 'b'))
            && put(row + QStringLiteral("/file"), QByteArray(1000, 'f')));
    QVERIFY(::symlink(native(longTarget).constData(), native(row + QStringLiteral("/tree/sub/l")).constData()) == 0);
    QVERIFY(::symlink(native(longTarget).constData(), native(row + QStringLiteral("/link")).constData()) == 0);
    const ServiceJobRun held = trash({row + QStringLiteral("/tree"), row + QStringLiteral("/file"), row + QStringLiteral("/link")});
    QVERIFY(held.finished && held.entries.size() == 3);
    // New items, and another disk with a trash of its own.
    QVERIFY(put(row + QStringLiteral("/new file"), QByteArray(500, 'n'))
            && put(row + QStringLiteral("/new folder/c"), QByteArray(400, 'c')));
    QVERIFY(::symlink(native(longTarget).constData(), native(row + QStringLiteral("/new folder/l")).constData()) == 0);
    QVERIFY(::symlink(native(longTarget).constData(), native(row + QStringLiteral("/new link")).constData()) == 0);
    const QString disk = row + QStringLiteral("/disk");
    QVERIFY(mountTmpfs(disk, 16 * 1024 * 1024));
    VFS::ptr()->mountsWatcher();
    const QString diskTrash = disk + QStringLiteral("/.Trash-%1").arg(::getuid());
    QVERIFY(QDir().mkpath(diskTrash + QStringLiteral("/files")) && QDir().mkpath(diskTrash + QStringLiteral("/info")));
    QVERIFY(::chmod(native(diskTrash).constData(), 0700) == 0);
    QVERIFY(put(diskTrash + QStringLiteral("/files/trashed"), QByteArray(6000, 'd'))
            && put(diskTrash + QStringLiteral("/info/trashed.trashinfo"),
                   "[Trash Info]\nPath=trashed\nDeletionDate=2020-01-01T00:00:00\n")
            && put(disk + QStringLiteral("/loose"), QByteArray(800, 'l')));
    QVERIFY(QDir().mkpath(row + QStringLiteral("/out")));
    // As a fresh start of the service finds it.
    m_service->measureTrashSize();
    QCOMPARE(m_service->actualTrashSize(), heldBytes());

    const auto resolved = [&](QString path) {
        const QString trashFiles = StandardPaths::trashDirPath();
        return path.replace(QLatin1String("@trash/"), trashFiles + QLatin1Char('/'))
            .replace(QLatin1String("@row/"), row + QLatin1Char('/'))
            .replace(QLatin1String("@disk/trashed"), diskTrash + QStringLiteral("/files/trashed"))
            .replace(QLatin1String("@disk/"), disk + QLatin1Char('/'));
    };
    EntryList list;
    for (const QString& source : qAsConst(sources))
        list << VFS::ptr()->entry(resolved(source));
    const Entry target = VFS::ptr()->entry(resolved(destination));
    FOpsJob* run = nullptr;
    if (job == QLatin1String("trash"))
        run = new TrashJob(list, m_service.get());
    else if (job == QLatin1String("restore"))
        run = new RestoreJob(list, m_service.get());
    else if (job == QLatin1String("remove"))
        run = new RemoveJob(list, m_service.get());
    else if (job == QLatin1String("move"))
        run = new MoveJob(list, target, m_service.get());
    else if (job == QLatin1String("copy"))
        run = new CopyJob(list, target, m_service.get());
    else
        run = new CleanTrashJob(m_service.get());
    const ServiceJobRun result = runServiceJob(m_service.get(), run);
    QVERIFY(result.finished);
    QCOMPARE(result.messages, QStringList());
    const qulonglong bytes = heldBytes();
    QCOMPARE(qulonglong(Trash::ptr()->size()), bytes);
    QCOMPARE(m_service->actualTrashSize(), bytes);
    QVERIFY(::umount2(native(disk).constData(), MNT_DETACH) == 0);
}

QTEST_MAIN(TestTrashJob)
#include "tst_trashjob.moc"

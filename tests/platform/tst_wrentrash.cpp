#include "wrentrash.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Paths as bytes: file names need not be valid UTF-8.
QByteArray bytes(const QString& path)
{
    return QFile::encodeName(path);
}

bool writeRaw(const QByteArray& path, const QByteArray& contents)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, contents.constData(), size_t(contents.size())) == contents.size();
    return ::close(fd) == 0 && ok;
}

QByteArray readRaw(const QByteArray& path)
{
    QByteArray data;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return data;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, int(n));
    ::close(fd);
    return data;
}

bool lexists(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

bool moveTo(const QByteArray& from, const QByteArray& to)
{
    return ::rename(from.constData(), to.constData()) == 0;
}

QByteArray top()
{
    return bytes(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash"));
}

QByteArray infoOf(const QByteArray& trashed)
{
    return top() + "/info/" + trashed.mid(trashed.lastIndexOf('/') + 1) + ".trashinfo";
}

} // namespace

class TestWrenTrash : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void topFolder();
    void trashAndRestore_data();
    void trashAndRestore();
    void sameNameTwice();
    void refusedRegistrations();
    void unregisterByOriginalPath();
    void nestedPaths();
    void sizes();
    void topLevelTrashOfAnotherMount();

private:
    QTemporaryDir work;
};

void TestWrenTrash::init()
{
    // rm copes with names that are not valid UTF-8.
    QCOMPARE(QProcess::execute(QStringLiteral("rm"), { QStringLiteral("-rf"), QFile::decodeName(top()) }), 0);
}

void TestWrenTrash::topFolder()
{
    QCOMPARE(WrenTrash::getTopDirPath(), top());
    QVERIFY(WrenTrash::isEmpty());
    QCOMPARE(WrenTrash::size(), 0);
    QVERIFY(!WrenTrash::hasSizeCache());
}

void TestWrenTrash::trashAndRestore_data()
{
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
    for (int i = 0; i < 10000; ++i)
        contents.append(char(i * 7));
    QVERIFY(writeRaw(original, contents));

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QByteArray trashed = WrenTrash::registerFile(original);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(trashed, top() + "/files/" + name);

    // The record is written before the object moves.
    const QByteArray info = readRaw(infoOf(trashed));
    const QList<QByteArray> lines = info.split('\n');
    QCOMPARE(lines.value(0), QByteArray("[Trash Info]"));
    QCOMPARE(lines.value(1), "Path=" + bytes(work.path()).toPercentEncoding("/") + "/dir/" + encoded);
    QVERIFY(lines.value(2).startsWith("DeletionDate="));
    const QDateTime date = QDateTime::fromString(QString::fromLatin1(lines.value(2).mid(13)),
                                                 QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    QVERIFY(date.isValid());
    QVERIFY(date.toSecsSinceEpoch() >= before && date.toSecsSinceEpoch() <= after);

    QVERIFY(moveTo(original, trashed));
    QVERIFY(WrenTrash::isFileInTrash(trashed));
    QVERIFY(!WrenTrash::isFileInTrash(original));
    QVERIFY(!WrenTrash::isEmpty());
    QCOMPARE(WrenTrash::size(), qint64(contents.size()));
    QCOMPARE(WrenTrash::getFilePathToRestore(trashed), original);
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
    QCOMPARE(second, top() + "/files/report (2).txt");

    QCOMPARE(WrenTrash::getFilePathToRestore(second), b + "/report.txt");
    QVERIFY(moveTo(second, WrenTrash::getFilePathToRestore(second)));
    QVERIFY(moveTo(first, WrenTrash::getFilePathToRestore(first)));
    QCOMPARE(readRaw(a + "/report.txt"), QByteArray("first"));
    QCOMPARE(readRaw(b + "/report.txt"), QByteArray("second"));

    ::rmdir(a.constData());
}

void TestWrenTrash::refusedRegistrations()
{
    QVERIFY(WrenTrash::registerFile(bytes(work.path()) + "/missing").isEmpty());
    QVERIFY(WrenTrash::registerFile("relative/path").isEmpty());
    QVERIFY(WrenTrash::registerFile("/").isEmpty());
    // The home folder holds the trash; the trash's own folders can't go in.
    QVERIFY(WrenTrash::registerFile(bytes(QDir::homePath())).isEmpty());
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
    QCOMPARE(WrenTrash::size(), qint64(1050));

    // Measured when no size is given.
    WrenTrash::registerDirSize("sized", -1);
    QVERIFY(WrenTrash::hasSizeCache());
    const QList<QByteArray> lines = readRaw(top() + "/directorysizes").trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.at(0).startsWith("1000 "));
    QVERIFY(lines.at(0).endsWith(" sized"));

    // The cached size is what counts while the folder's record is unchanged.
    WrenTrash::registerDirSize("sized", 5000);
    QCOMPARE(WrenTrash::size(), qint64(5050));
    const struct timespec times[2] = { { 1, 0 }, { 1, 0 } };
    QVERIFY(::utimensat(AT_FDCWD, infoOf(trashedFolder).constData(), times, 0) == 0);
    QCOMPARE(WrenTrash::size(), qint64(1050));

    WrenTrash::unregisterDirSize("sized");
    QVERIFY(readRaw(top() + "/directorysizes").trimmed().isEmpty());
    // Files and unknown names get no record.
    WrenTrash::registerDirSize("loose", 10);
    WrenTrash::registerDirSize("nothing", 10);
    WrenTrash::registerDirSize("../x", 10);
    QVERIFY(readRaw(top() + "/directorysizes").trimmed().isEmpty());
}

void TestWrenTrash::topLevelTrashOfAnotherMount()
{
    // The layout of a removable disk mounted at mnt.
    const QByteArray mnt = bytes(work.path()) + "/mnt";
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
    QCOMPARE(WrenTrash::getFilePathToRestore(trash + "/files/doc"), mnt + "/papers/my doc");
    QCOMPARE(WrenTrash::getDeletionDate(trash + "/files/doc"),
             QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)).toSecsSinceEpoch());
    // A record pointing off the disk is not followed.
    QVERIFY(WrenTrash::getFilePathToRestore(trash + "/files/evil").isEmpty());
    // Another user's trash folder is not ours.
    QVERIFY(!WrenTrash::isFileInTrash(mnt + "/.Trash-99999/files/doc"));
    // The home trash is not affected.
    QVERIFY(WrenTrash::isEmpty());
}

QTEST_GUILESS_MAIN(TestWrenTrash)

#include "tst_wrentrash.moc"

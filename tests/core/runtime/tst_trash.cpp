/*
 * Tests the trash facade on real files, with the trash located under XDG_DATA_HOME and the
 * originals in a temporary folder. The facade only keeps the records: registerFile() picks the
 * trash path, the test then moves the file there itself, and a restore moves it back before
 * unregisterFile() drops the record. Each test starts without a trash folder, because init()
 * removes it. The tests cover this round trip, the questions asked about entries and paths, the
 * icon, the cached folder sizes, and names that are not valid UTF-8 or hold NUL.
 */
#include "entryfactory_p.h"
#include "entrylist.h"
#include "standardpaths.h"
#include "runtime/trash.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace Marlin;

namespace {

// True only if write() accepted every byte; a failed write returns -1 and so never equals the
// size, even for empty contents.
bool writeFile(const QString& path, const QByteArray& contents)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(contents) == contents.size();
}

// Gives an empty array both for an empty file and for one that cannot be opened, so an empty
// result alone does not tell which it was.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The type is read from the disk at the time of the call, so a folder must already exist to become
// a DirType entry; a missing path becomes a FileType one.
Entry fileEntry(const QString& path)
{
    return EntryFactory::make(path, path, QFileInfo(path).isDir() ? Entry::DirType : Entry::FileType);
}

QString trashDir()
{
    return StandardPaths::trashDirPath();
}

} // namespace

class TestTrash : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void trashFolderIsTheFilesFolder();
    void trashListRestore();
    void refusedRegistrationKeepsOutArgument();
    void unknownDeletionDate();
    void hasEntriesOfEntries_data();
    void hasEntriesOfEntries();
    void hasEntriesOfPaths_data();
    void hasEntriesOfPaths();
    void isTrash_data();
    void isTrash();
    void iconFollowsRegistry();
    void folderSizes();
    void namesThatAreNotUtf8_data();
    void namesThatAreNotUtf8();
    void pathsHoldingNul();

private:
    // Trashes a new file through the facade and returns its trash path.
    QString trashNewFile(const QString& name, const QByteArray& contents);

    // Shared by all tests of the run; init() clears the trash but not this folder, so files left
    // by one test are still here in the next.
    QTemporaryDir work;
};

// QtTest calls this before every test and every data row. XDG_DATA_HOME must point to a scratch
// folder, since the Trash in it is deleted with all its contents.
void TestTrash::init()
{
    QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash")).removeRecursively();
}

// The file is registered before it is moved because the move needs the path that registerFile()
// fills in. Any failure gives an empty string, which callers have to check: QVERIFY returns
// without a value and cannot be used in a function returning QString.
QString TestTrash::trashNewFile(const QString& name, const QByteArray& contents)
{
    const QString path = work.filePath(name);
    if (!writeFile(path, contents))
        return QString();
    QString trashed;
    if (!Trash::ptr()->registerFile(path, trashed) || !QFile::rename(path, trashed))
        return QString();
    return trashed;
}

void TestTrash::trashFolderIsTheFilesFolder()
{
    QCOMPARE(trashDir(), qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files"));
}

void TestTrash::trashListRestore()
{
    const QString original = work.filePath(QStringLiteral("my report.txt"));
    // The control bytes and 0xff at the end would show up any text conversion on the way; the
    // whole is 21 bytes, which size() must report below.
    const QByteArray contents = "line one\nline two\n\x01\x02\xff";
    QVERIFY(writeFile(original, contents));

    QString trashed;
    // One second of slack, since the record holds whole seconds: a deletion at 12:00:05.700 reads
    // back as 12:00:05, which is before the moment the test started.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QVERIFY(Trash::ptr()->registerFile(original, trashed));
    QCOMPARE(trashed, trashDir() + QStringLiteral("/my report.txt"));
    QVERIFY(QFile::rename(original, trashed));

    // Its record: original path percent-encoded, and the deletion date.
    const QByteArray info = readFile(trashDir() + QStringLiteral("/../info/my report.txt.trashinfo"));
    // The newlines on both sides make the match cover the whole Path line, and
    // toPercentEncoding("/") leaves the slashes as they are while the blank becomes %20.
    QVERIFY(info.contains("\nPath=" + QFile::encodeName(work.path()).toPercentEncoding("/")
                          + "/my%20report.txt\n"));
    QVERIFY(info.contains("\nDeletionDate="));

    QCOMPARE(Trash::ptr()->registeredFilePath(trashed), original);
    const QDateTime date = Trash::ptr()->deletionDate(trashed);
    QVERIFY(date.isValid());
    QVERIFY(date >= before && date <= QDateTime::currentDateTime());
    QVERIFY(Trash::ptr()->hasEntries(EntryList(fileEntry(trashed))));
    QVERIFY(!Trash::ptr()->isEmpty());
    QCOMPARE(Trash::ptr()->size(), qint64(contents.size()));

    // Restored where it came from, byte for byte.
    QVERIFY(QFile::rename(trashed, Trash::ptr()->registeredFilePath(trashed)));
    // Comes after the move back, because registeredFilePath() needs the record for the target;
    // once unregistered, the same call returns an empty path.
    QVERIFY(Trash::ptr()->unregisterFile(trashed));
    QCOMPARE(readFile(original), contents);
    QVERIFY(Trash::ptr()->isEmpty());
    QVERIFY(Trash::ptr()->registeredFilePath(trashed).isEmpty());
}

void TestTrash::refusedRegistrationKeepsOutArgument()
{
    // Filled beforehand so that a refused call that still wrote to its argument would be noticed.
    QString out = QStringLiteral("unchanged");
    QVERIFY(!Trash::ptr()->registerFile(work.filePath(QStringLiteral("missing")), out));
    QCOMPARE(out, QStringLiteral("unchanged"));
}

// Covers two cases without a record: a path inside the trash that was never registered, and a path
// outside it. Both give an invalid date.
void TestTrash::unknownDeletionDate()
{
    QVERIFY(!Trash::ptr()->deletionDate(trashDir() + QStringLiteral("/nothing")).isValid());
    QVERIFY(!Trash::ptr()->deletionDate(work.filePath(QStringLiteral("x"))).isValid());
}

void TestTrash::hasEntriesOfEntries_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("expected");
    // "T:" marks a trashed file, "P:" a place, anything else a path as is.
    QTest::newRow("empty") << QStringList() << false;
    QTest::newRow("one trashed") << QStringList{ "T:a" } << true;
    QTest::newRow("two trashed") << QStringList{ "T:a", "T:b" } << true;
    QTest::newRow("one outside") << QStringList{ "T:a", "outside" } << false;
    QTest::newRow("a place") << QStringList{ "T:a", "P:trash" } << false;
    QTest::newRow("the trash folder") << QStringList{ "trash" } << false;
}

// Turns each word of the row into a real object on disk and an entry for it, then asks about the
// whole list. One item that is not a trashed file makes the answer false, and so does an empty
// list.
void TestTrash::hasEntriesOfEntries()
{
    QFETCH(QStringList, items);
    QFETCH(bool, expected);
    EntryList entries;
    for (const QString& item : items) {
        if (item.startsWith(QLatin1String("T:"))) {
            // mid(2) drops the marker, so "T:a" trashes a file called "a".
            const QString trashed = trashNewFile(item.mid(2), "x");
            QVERIFY(!trashed.isEmpty());
            entries << fileEntry(trashed);
        } else if (item == QLatin1String("P:trash")) {
            entries << EntryFactory::make(QStringLiteral("Trash"), trashDir(), Entry::TrashDirPlaceType);
        } else if (item == QLatin1String("trash")) {
            // init() has removed the trash folder, and without it fileEntry() would take the path
            // for a file.
            QVERIFY(QDir().mkpath(trashDir()));
            entries << fileEntry(trashDir());
        } else {
            const QString path = work.filePath(item);
            QVERIFY(writeFile(path, "y"));
            entries << fileEntry(path);
        }
    }
    QCOMPARE(Trash::ptr()->hasEntries(entries), expected);
}

// The paths are never created, so the answers must come from the paths alone. The last two rows
// defeat a plain prefix comparison: "files2/a" begins with the same characters as the trash
// folder, and "files/../info/a.trashinfo" begins inside it but leads out.
void TestTrash::hasEntriesOfPaths_data()
{
    const QString t = trashDir();
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<bool>("expected");
    QTest::newRow("empty") << QStringList() << false;
    QTest::newRow("below, any depth") << QStringList{ t + "/a", t + "/a/b/c" } << true;
    QTest::newRow("not even existing") << QStringList{ t + "/ghost" } << true;
    QTest::newRow("the trash itself") << QStringList{ t + "/a", t } << false;
    QTest::newRow("the trash with a slash") << QStringList{ t + "/" } << false;
    QTest::newRow("one outside") << QStringList{ t + "/a", "/tmp/a" } << false;
    QTest::newRow("sibling named alike") << QStringList{ t + "2/a" } << false;
    QTest::newRow("climbing out") << QStringList{ t + "/../info/a.trashinfo" } << false;
}

void TestTrash::hasEntriesOfPaths()
{
    QFETCH(QStringList, paths);
    QFETCH(bool, expected);
    QCOMPARE(Trash::ptr()->hasEntries(paths), expected);
}

void TestTrash::isTrash_data()
{
    const QString t = trashDir();
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("expected");
    QTest::newRow("the trash folder") << t << true;
    QTest::newRow("with a slash") << t + "/" << true;
    QTest::newRow("below it") << t + "/a" << false;
    QTest::newRow("its parent") << t + "/.." << false;
    QTest::newRow("elsewhere") << "/tmp" << false;
}

void TestTrash::isTrash()
{
    QFETCH(QString, path);
    QFETCH(bool, expected);
    // The two overloads differ on the row with a trailing slash: the path one still says true,
    // while the entry one says false because the string is not equal to trashDir().
    QCOMPARE(Trash::ptr()->isTrash(path), expected);
    // An entry is compared by its local path as it stands.
    QCOMPARE(Trash::ptr()->isTrash(EntryFactory::make(path, path, Entry::DirType)),
             path == trashDir());
}

void TestTrash::iconFollowsRegistry()
{
    QCOMPARE(Trash::ptr()->actualIconName(), QStringLiteral("user-trash"));
    const QString trashed = trashNewFile(QStringLiteral("icon"), "x");
    QVERIFY(!trashed.isEmpty());
    QCOMPARE(Trash::ptr()->actualIconName(), QStringLiteral("user-trash-full"));
    // Removed without calling unregisterFile(), so the icon has to change back on account of the
    // missing file alone.
    QVERIFY(QFile::remove(trashed));
    QCOMPARE(Trash::ptr()->actualIconName(), QStringLiteral("user-trash"));
}

// The folder holds 100 bytes in "f" and 23 in "deeper/g", 123 in all. The test follows that number
// from the first measurement into the directorysizes file, then replaces it and drops it again.
void TestTrash::folderSizes()
{
    const QString folder = work.filePath(QStringLiteral("d"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/deeper")));
    QVERIFY(writeFile(folder + QStringLiteral("/f"), QByteArray(100, 'f')));
    QVERIFY(writeFile(folder + QStringLiteral("/deeper/g"), QByteArray(23, 'g')));
    QString trashed;
    QVERIFY(Trash::ptr()->registerFile(folder, trashed));
    QVERIFY(QDir().rename(folder, trashed));
    const QString sizes = trashDir() + QStringLiteral("/../directorysizes");
    // Registering and moving a folder does not write the cache; the size() call that follows does.
    QVERIFY(!Trash::ptr()->hasSizeCache());
    // Measured once, a folder's size is kept for the next time.
    QCOMPARE(Trash::ptr()->size(), qint64(123));
    QVERIFY(Trash::ptr()->hasSizeCache());
    QVERIFY(readFile(sizes).startsWith("123 "));
    // Removed so that the next checks can tell whether registerDirSize() writes the file anew.
    QVERIFY(QFile::remove(sizes));

    // One level deeper, or outside the trash folder: nothing is recorded.
    Trash::ptr()->registerDirSize(trashed + QStringLiteral("/deeper"), -1);
    Trash::ptr()->registerDirSize(work.filePath(QStringLiteral("d")), -1);
    QVERIFY(!Trash::ptr()->hasSizeCache());

    // A direct child is recorded by its name.
    Trash::ptr()->registerDirSize(trashed, -1);
    QVERIFY(Trash::ptr()->hasSizeCache());
    QVERIFY(readFile(sizes).startsWith("123 "));
    QVERIFY(readFile(sizes).trimmed().endsWith(" d"));
    // Deliberately not the real size: getting 4000 back proves that size() uses the record and
    // does not measure again.
    Trash::ptr()->registerDirSize(trashed, 4000);
    QCOMPARE(Trash::ptr()->size(), qint64(4000));

    // With the record gone, size() has to measure the folder and arrives at 123 again.
    Trash::ptr()->unregisterDirSize(trashed);
    QVERIFY(readFile(sizes).isEmpty());
    QCOMPARE(Trash::ptr()->size(), qint64(123));
}

void TestTrash::namesThatAreNotUtf8_data()
{
    // Lone bytes such as 0xe9 are not valid UTF-8. The third row mixes a valid sequence with one
    // in the same name, and the last adds a newline, which would split the record's Path line if
    // written unescaped.
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("Latin-1") << QByteArray("caf\xe9 \xe4");
    QTest::newRow("invalid bytes") << QByteArray("raw\xff\xfe");
    QTest::newRow("UTF-8 and Latin-1") << QByteArray("\xc3\xa4 and \xe4");
    QTest::newRow("newline and Latin-1") << QByteArray("a\n\xe9");
}

// The names go through the locale codec both ways, so the trashed object
// keeps the bytes of its name and its record leads back to them.
void TestTrash::namesThatAreNotUtf8()
{
    QFETCH(QByteArray, name);
    // Built from bytes rather than from a QString, so the expected name does not depend on the
    // conversion under test.
    const QByteArray original = QFile::encodeName(work.path()) + '/' + name;
    QVERIFY(writeFile(QFile::decodeName(original), "bytes"));
    struct stat st;
    // Looks the file up by its raw bytes. Had decodeName() and encodeName() changed the name on
    // creation, the later comparisons could agree on the wrong one.
    QVERIFY(::lstat(original.constData(), &st) == 0);

    QString trashed;
    QVERIFY(Trash::ptr()->registerFile(QFile::decodeName(original), trashed));
    QCOMPARE(QFile::encodeName(trashed), QFile::encodeName(trashDir()) + '/' + name);
    QVERIFY(QFile::rename(QFile::decodeName(original), trashed));
    QVERIFY(::lstat(QByteArray(QFile::encodeName(trashDir()) + '/' + name).constData(), &st) == 0);

    // The trash was empty before, so the single item listed must be this one, and its name must
    // encode to the same bytes.
    const QStringList listed = QDir(trashDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(listed.size(), 1);
    QCOMPARE(QFile::encodeName(listed.first()), name);
    QVERIFY(Trash::ptr()->hasEntries(EntryList(fileEntry(trashed))));
    QCOMPARE(QFile::encodeName(Trash::ptr()->registeredFilePath(trashed)), original);
    QVERIFY(Trash::ptr()->deletionDate(trashed).isValid());

    QVERIFY(QFile::rename(trashed, Trash::ptr()->registeredFilePath(trashed)));
    QVERIFY(Trash::ptr()->unregisterFile(trashed));
    QVERIFY(::lstat(original.constData(), &st) == 0);
    QCOMPARE(readFile(QFile::decodeName(original)), QByteArray("bytes"));
    QVERIFY(Trash::ptr()->isEmpty());
}

// A path holding NUL reaches the registry whole and is refused there.
void TestTrash::pathsHoldingNul()
{
    const QString folder = work.filePath(QStringLiteral("nul"));
    // The folder has to exist: a path cut at the NUL would name it exactly and could be
    // registered, so the refusal shows that the rest of the path was seen.
    QVERIFY(QDir().mkpath(folder));
    QString out = QStringLiteral("unchanged");
    QVERIFY(!Trash::ptr()->registerFile(folder + QChar(0) + QStringLiteral("x"), out));
    QCOMPARE(out, QStringLiteral("unchanged"));
    QVERIFY(Trash::ptr()->isEmpty());
}

QTEST_GUILESS_MAIN(TestTrash)

#include "tst_trash.moc"

/*
 * Pins down the entry value type and its list: how a type code answers each classification
 * question, how entries compare, what they read from the file system, and how they travel over a
 * data stream and D-Bus. Entries are built directly from a path, a local path and a type code, so
 * most tests need neither real files nor a matching type on disk. The classification test runs one
 * table of predicates against one table of types, which makes each row check the false answers as
 * well as the true ones. The D-Bus tests send values through an echo helper and compare what comes
 * back. The list tests then cover type filters, projections, sorting and merging.
 */
#include "dbusecho.h"
#include "entry.h"
#include "entryfactory_p.h"
#include "entrylist.h"

#include <QDBusMetaType>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <unistd.h>

using namespace Marlin;

namespace {

// Takes the three values as they are given. Tests can thus pair a path with an unrelated local
// path to see which of the two a method uses.
Entry make(const QString& path, const QString& localPath, int type)
{
    return EntryFactory::make(path, localPath, type);
}

using Predicate = std::function<bool(const Entry&)>;

// Every classification predicate, by name.
const QVector<QPair<QString, Predicate>>& predicates()
{
    // Built once, on the first call. The names have to match the strings in the rows of
    // classification_data(): a predicate missing here is not checked at all, and a misspelt one
    // would be expected to be false.
    static const QVector<QPair<QString, Predicate>> all = {
        {"isPlace", &Entry::isPlace},
        {"isPurePlace", &Entry::isPurePlace},
        {"isDirPlace", &Entry::isDirPlace},
        {"isImplicitDirPlace", &Entry::isImplicitDirPlace},
        {"isStoragePlace", &Entry::isStoragePlace},
        {"isNetworkResource", &Entry::isNetworkResource},
        {"isSambaPlace", &Entry::isSambaPlace},
        {"isFile", &Entry::isFile},
        {"isDir", &Entry::isDir},
        {"isSymLink", &Entry::isSymLink},
        {"isBrokenSymlink", &Entry::isBrokenSymlink},
        {"isFileLink", &Entry::isFileLink},
        {"isDirLink", &Entry::isDirLink},
        {"isArchiveMountPoint", &Entry::isArchiveMountPoint},
        {"isCustomUrl", &Entry::isCustomUrl},
        {"isFuseUrl", &Entry::isFuseUrl},
        {"isComputerPlace", &Entry::isComputerPlace},
        {"isNetworkPlace", &Entry::isNetworkPlace},
        {"isStorageDevicesPlace", &Entry::isStorageDevicesPlace},
        {"isFavoritesPlace", &Entry::isFavoritesPlace},
        {"isSambaNetworkPlace", &Entry::isSambaNetworkPlace},
        {"isSambaWorkgroupPlace", &Entry::isSambaWorkgroupPlace},
        {"isSambaServerPlace", &Entry::isSambaServerPlace},
        {"isSambaSharePlace", &Entry::isSambaSharePlace},
        {"isFtpNetworkPlace", &Entry::isFtpNetworkPlace},
        {"isSFtpNetworkPlace", &Entry::isSFtpNetworkPlace},
        {"isSmbNetworkPlace", &Entry::isSmbNetworkPlace},
        {"isNetworkResourcesPlace", &Entry::isNetworkResourcesPlace},
        {"isDavsNetworkPlace", &Entry::isDavsNetworkPlace},
        {"isFileSystemRootPlace", &Entry::isFileSystemRootPlace},
        {"isHomeDirPlace", &Entry::isHomeDirPlace},
        {"isTrashDirPlace", &Entry::isTrashDirPlace},
        {"isDesktopDirPlace", &Entry::isDesktopDirPlace},
        {"isMyDocumentsDirPlace", &Entry::isMyDocumentsDirPlace},
        {"isFavoritePlace", &Entry::isFavoritePlace},
        {"isUsbDiskStoragePlace", &Entry::isUsbDiskStoragePlace},
        {"isCdromDriveStoragePlace", &Entry::isCdromDriveStoragePlace},
        {"isFloppyDriveStoragePlace", &Entry::isFloppyDriveStoragePlace},
        {"isHardDiskDriveStoragePlace", &Entry::isHardDiskDriveStoragePlace},
        {"isFavoriteNetworkPlace", &Entry::isFavoriteNetworkPlace},
        {"isFtpSharePlace", &Entry::isFtpSharePlace},
        {"isSFtpSharePlace", &Entry::isSFtpSharePlace},
        {"isSmbServerPlace", &Entry::isSmbServerPlace},
        {"isDavsSharePlace", &Entry::isDavsSharePlace},
    };
    return all;
}

} // namespace

class TestEntry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void classification_data();
    void classification();
    void nullEntry();
    void comparison();
    void pathSections_data();
    void pathSections();
    void hidden_data();
    void hidden();
    void localPathWithScheme();
    void attributesOfMissingFile();
    void attributesOfFileAndLink();
    void accountNames();
    void dataStreamRoundTrip();
    void dbusRoundTrip();
    void debugOutput();

    void listQueriesOnEmptyList();
    void listTypeMasks();
    void listProjections();
    void listSort();
    void listMerge();
    void listDBusReadReplaces();

private:
    // Holds the files and links of the attribute tests and is removed with the test object.
    QTemporaryDir m_dir;
};

void TestEntry::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The library's start-up normally registers these; a test must not
    // depend on the order of pre-routines.
    qDBusRegisterMetaType<Entry>();
    qDBusRegisterMetaType<EntryList>();
}

// Each row names the predicates that must be true; all the others must be false. The codes are
// written as numbers, so renumbering the enum fails here, which matters because the number itself
// is what the stream and D-Bus carry.
void TestEntry::classification_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("storedLocalPath");
    QTest::addColumn<QStringList>("trueOnes");

    const QString dir = QStringLiteral("/tmp");
    auto row = [](const char* name, int type, const QString& local, const QStringList& trueOnes) {
        QTest::newRow(name) << type << local << trueOnes;
    };
    // The lists shared by a group of types. A row adds its own predicate, so "computer" expects
    // isPlace, isPurePlace and isComputerPlace and nothing else.
    const QStringList purePlace{"isPlace", "isPurePlace"};
    const QStringList dirPlace{"isPlace", "isDirPlace"};

    // Type 0 belongs to no group, so every predicate has to answer false.
    row("null", 0, QString(), {});
    row("generic", 1000, QString(), purePlace);
    row("computer", 1001, QString(), purePlace + QStringList{"isComputerPlace"});
    row("network", 1002, QString(), purePlace + QStringList{"isNetworkPlace"});
    row("storage devices", 1003, QString(), purePlace + QStringList{"isStorageDevicesPlace"});
    row("favorites", 1004, QString(), purePlace + QStringList{"isFavoritesPlace"});
    row("samba", 1005, QString(), purePlace + QStringList{"isSambaPlace", "isSambaNetworkPlace"});
    row("workgroup", 1006, QString(), purePlace + QStringList{"isSambaPlace", "isSambaWorkgroupPlace"});
    row("samba server", 1007, QString(), purePlace + QStringList{"isSambaPlace", "isSambaServerPlace"});
    row("ftp", 1008, QString(), purePlace + QStringList{"isFtpNetworkPlace"});
    row("sftp", 1009, QString(), purePlace + QStringList{"isSFtpNetworkPlace"});
    row("smb", 1010, QString(), purePlace + QStringList{"isSmbNetworkPlace"});
    row("network resources", 1011, QString(), purePlace + QStringList{"isNetworkResourcesPlace"});
    row("davs", 1012, QString(), purePlace + QStringList{"isDavsNetworkPlace"});
    // A pure place stays pure whatever local path it carries.
    row("generic with path", 1000, dir, purePlace);

    // Folder places are not pure places: isDirPlace takes the position of isPurePlace, and isDir
    // stays false, as it is meant for the plain folder types further down.
    row("file system", 2000, "/", dirPlace + QStringList{"isFileSystemRootPlace"});
    row("home", 2001, dir, dirPlace + QStringList{"isHomeDirPlace"});
    row("trash", 2002, dir, dirPlace + QStringList{"isTrashDirPlace"});
    row("desktop", 2003, dir, dirPlace + QStringList{"isDesktopDirPlace"});
    row("documents", 2004, dir, dirPlace + QStringList{"isMyDocumentsDirPlace"});
    row("favorite", 2005, dir, dirPlace + QStringList{"isFavoritePlace"});

    // Storage devices ask the VFS for their mount point: none is mounted
    // here, so they are pure places even with a stored local path.
    const QStringList storage = purePlace + QStringList{"isImplicitDirPlace", "isStoragePlace"};
    row("usb disk", 3500, dir, storage + QStringList{"isUsbDiskStoragePlace"});
    row("cdrom", 3501, dir, storage + QStringList{"isCdromDriveStoragePlace"});
    row("floppy", 3502, dir, storage + QStringList{"isFloppyDriveStoragePlace"});
    row("hard disk", 3503, dir, storage + QStringList{"isHardDiskDriveStoragePlace"});
    // This type and the next have no predicate of their own in the table, so just the four shared
    // storage answers are true.
    row("sd/mmc", 3504, dir, storage);
    row("mtp", 3508, dir, storage);

    // Other implicit folder places are folders once they have a local path.
    const QStringList implicitDir = dirPlace + QStringList{"isImplicitDirPlace"};
    row("network place mounted", 4000, dir, implicitDir + QStringList{"isFavoriteNetworkPlace"});
    // The same type as the row above but without a local path: isDirPlace turns false and
    // isPurePlace true, while the answers that depend on the type alone stay.
    row("network place unmounted", 4000, "-", purePlace + QStringList{"isImplicitDirPlace", "isFavoriteNetworkPlace"});
    row("samba share", 4001, dir, implicitDir + QStringList{"isSambaPlace", "isSambaSharePlace"});
    row("ftp share", 4002, dir, implicitDir + QStringList{"isFtpSharePlace"});
    row("sftp share", 4003, dir, implicitDir + QStringList{"isSFtpSharePlace"});
    row("smb server", 4004, dir, implicitDir + QStringList{"isSmbServerPlace"});
    // Three codes share the one predicate isNetworkResource; nothing in the table tells them
    // apart.
    row("cifs resource", 4005, dir, implicitDir + QStringList{"isNetworkResource"});
    row("xrdp resource", 4006, dir, implicitDir + QStringList{"isNetworkResource"});
    row("vorn resource", 4007, dir, implicitDir + QStringList{"isNetworkResource"});
    row("davs share", 4008, dir, implicitDir + QStringList{"isDavsSharePlace"});
    // A code with no type of its own still counts as a place, but it is neither pure nor a folder
    // place even though it has a local path.
    row("unused place code", 5000, dir, {"isPlace"});

    row("file", 10000, "/tmp/f", {"isFile"});
    row("dir", 10001, dir, {"isDir"});
    // A broken link is neither file nor folder. A working link answers like its target and also as
    // a link, so "file link" is true for isFile, isSymLink and isFileLink.
    row("broken link", 10002, "/tmp/l", {"isSymLink", "isBrokenSymlink"});
    row("file link", 10003, "/tmp/l", {"isFile", "isSymLink", "isFileLink"});
    row("dir link", 10004, "/tmp/l", {"isDir", "isSymLink", "isDirLink"});
    // An archive mount point is neither a file nor a folder here, so code that handles files has
    // to ask for archives separately.
    row("archive", 10005, QString(), {"isArchiveMountPoint"});
    row("archive link", 10006, QString(), {"isSymLink", "isArchiveMountPoint"});
    row("custom url", 30000, QString(), {"isCustomUrl"});
    row("fuse url", 30100, QString(), {"isFuseUrl"});
}

// Builds one entry for the row and puts the whole predicate table to it.
void TestEntry::classification()
{
    QFETCH(int, type);
    QFETCH(QString, storedLocalPath);
    QFETCH(QStringList, trueOnes);

    // "-" stands for no stored local path on a place the VFS cannot resolve.
    const QString local = storedLocalPath == QLatin1String("-") ? QString() : storedLocalPath;
    // The null row gets an empty path as well as type 0. The other rows use a path that need not
    // exist, as the expected answers follow from the type and the local path.
    const Entry e = make(type == 0 ? QString() : QStringLiteral("/x/name"), local, type);
    QCOMPARE(e.type(), type);
    // Compares in both directions: a predicate has to be true exactly when the row lists it. The
    // failure message is the name of the predicate.
    for (const auto& p : predicates())
        QVERIFY2(p.second(e) == trueOnes.contains(p.first), qPrintable(p.first));
}

// A default-constructed entry can be asked anything here and gives empty or false answers.
void TestEntry::nullEntry()
{
    const Entry e;
    QVERIFY(e.isNull());
    QCOMPARE(e.type(), 0);
    QVERIFY(e.path().isEmpty());
    QVERIFY(e.localPath().isEmpty());
    QVERIFY(e.fileName().isEmpty());
    QVERIFY(e.localPathWithScheme().isEmpty());
    QVERIFY(!e.exists());
    QVERIFY(!e.isFSRoot());
}

// Equality and order look at the path alone, while isSimilar() finds entries that lead to the same
// local path by different paths.
void TestEntry::comparison()
{
    const Entry a = make("/a", "/a", Entry::FileType);
    // Differs from a in both local path and type and still has to be equal to it.
    const Entry a2 = make("/a", "/elsewhere", Entry::DirType);
    const Entry b = make("/b", "/a", Entry::FileType);
    QVERIFY(a == a2);
    QVERIFY(!(a != a2));
    // Neither is less than the other, in agreement with ==. Sorting and ordered containers depend
    // on that.
    QVERIFY(!(a < a2) && !(a2 < a));
    QVERIFY(a != b);
    QVERIFY(a < b);
    QVERIFY(b > a);
    // Ordered by UTF-16 code units: upper case before lower case.
    QVERIFY(make("/B", "", 0) < make("/a", "", 0));
    // The paths are /a and /b, but both have the local path /a.
    QVERIFY(a.isSimilar(b));
    QVERIFY(!a.isSimilar(Entry()));

    QVERIFY(!a.isPlaceBased());
    // The leading "_" marks a path that starts from the places instead of the file system root.
    QVERIFY(make("_/Computer", "", Entry::ComputerPlaceType).isPlaceBased());
    QVERIFY(make("/", "/", Entry::FileSystemRootPlaceType).isFSRoot());
    // The path "/" is not enough: with the local path /x and a plain folder type the entry is not
    // the root.
    QVERIFY(!make("/", "/x", Entry::DirType).isFSRoot());
}

// The two answers come from different paths: lastPathSection() cuts the path and fileName() the
// local path. For "_/Home" with /home/user they are "Home" and "user".
void TestEntry::pathSections_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("localPath");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("lastSection");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("root") << "/" << "/" << int(Entry::DirType) << "" << "";
    // Without a slash the whole path is the last section, and without a local path the file name
    // is empty.
    QTest::newRow("no slash") << "Computer" << "" << int(Entry::ComputerPlaceType) << "Computer" << "";
    QTest::newRow("file") << "/a/b.txt" << "/a/b.txt" << int(Entry::FileType) << "b.txt" << "b.txt";
    QTest::newRow("place-based file") << "_/Home/b.txt" << "/home/u/b.txt" << int(Entry::FileType)
                                      << "b.txt" << "b.txt";
    QTest::newRow("local path differs") << "_/Home" << "/home/user" << int(Entry::HomeDirPlaceType)
                                        << "Home" << "user";
    // The exception: an archive entry has no local path here, and its file name is taken from the
    // path.
    QTest::newRow("archive uses the path") << "/a/x.zip" << "" << int(Entry::ArchiveMountPointType)
                                           << "x.zip" << "x.zip";
}

void TestEntry::pathSections()
{
    QFETCH(QString, path);
    QFETCH(QString, localPath);
    QFETCH(int, type);
    const Entry e = make(path, localPath, type);
    QTEST(e.lastPathSection(), "lastSection");
    QTEST(e.fileName(), "fileName");
}

// A leading dot hides a file. A trailing dollar sign hides a Samba share but not an ordinary
// folder, so x$ is hidden in one row and visible in another.
void TestEntry::hidden_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("localPath");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("hidden");

    QTest::newRow("dot file") << "/a/.x" << "/a/.x" << int(Entry::FileType) << true;
    QTest::newRow("plain file") << "/a/x" << "/a/x" << int(Entry::FileType) << false;
    QTest::newRow("dollar folder") << "/a/x$" << "/a/x$" << int(Entry::DirType) << false;
    QTest::newRow("dollar share") << "_/Network/Samba/W/H/x$" << "/mnt/x$"
                                  << int(Entry::SambaSharePlaceType) << true;
    QTest::newRow("share") << "_/Network/Samba/W/H/x" << "/mnt/x" << int(Entry::SambaSharePlaceType)
                           << false;
}

void TestEntry::hidden()
{
    QFETCH(QString, path);
    QFETCH(QString, localPath);
    QFETCH(int, type);
    QTEST(make(path, localPath, type).isHidden(), "hidden");
}

// The scheme is simply put in front and nothing is percent-encoded: the space, the ü, the literal
// %20 and the # all stay. The result is therefore not a properly encoded URL, and parsing it as
// one could read it differently.
void TestEntry::localPathWithScheme()
{
    const Entry e = make("/a b/ü%20#", "/a b/ü%20#", Entry::FileType);
    QCOMPARE(e.localPathWithScheme(), QStringLiteral("file:///a b/ü%20#"));
}

// Each attribute has a fixed fallback for a file that cannot be examined: size 0, times -1, and a
// special owner and group id.
void TestEntry::attributesOfMissingFile()
{
    const QString missing = m_dir.filePath("missing");
    const Entry e = make(missing, missing, Entry::FileType);
    QVERIFY(!e.exists());
    QCOMPARE(e.fileSize(), quint64(0));
    QCOMPARE(e.lastModified(), qint64(-1));
    QCOMPARE(e.lastStatusChange(), qint64(-1));
    // This is -2 as an unsigned 32-bit number, the same value QFileInfo returns when there is no
    // owner id.
    QCOMPARE(e.ownerId(), 4294967294u);
    QCOMPARE(e.groupId(), 4294967294u);
    // Compared with the lookup of the same id and not with a fixed text, so the test does not
    // depend on which accounts the system has.
    QCOMPARE(e.owner(), Entry::userName(4294967294u));
    const auto created = e.created();
    QCOMPARE(created.first, qint64(-1));
    QCOMPARE(created.second, false);
}

// Uses a real file of five bytes, a link to it and a link to nothing.
void TestEntry::attributesOfFileAndLink()
{
    const QString file = m_dir.filePath("data");
    {
        // The block closes the file before its size is read; until then the five bytes may still
        // sit in the write buffer.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("12345");
    }
    const QString link = m_dir.filePath("link");
    const QString dangling = m_dir.filePath("dangling");
    QVERIFY(QFile::link(file, link));
    QVERIFY(QFile::link(m_dir.filePath("nowhere"), dangling));

    const Entry f = make(file, file, Entry::FileType);
    QVERIFY(f.exists());
    QCOMPARE(f.fileSize(), quint64(5));
    // The test has just created the file, so it belongs to the user running the test.
    QCOMPARE(f.ownerId(), uint(::getuid()));
    QCOMPARE(f.groupId(), uint(::getgid()));
    QVERIFY(f.lastModified() > 0);
    QVERIFY(f.lastStatusChange() > 0);
    // The value -1 is allowed because not every file system records a creation time.
    QVERIFY(f.created().first >= -1);
    QVERIFY(f.isReadable());

    // Attributes of a link are its own (lstat), not its target's.
    const Entry l = make(link, link, Entry::FileLinkType);
    // The size of a symbolic link is the length of its target path in bytes, hence the conversion
    // to the local encoding before counting. Following the link would give 5.
    QCOMPARE(l.fileSize(), quint64(file.toLocal8Bit().size()));
    QCOMPARE(l.symLinkTarget(), file);

    // A dangling link exists as a link.
    const Entry d = make(dangling, dangling, Entry::BrokenSymlinkType);
    QVERIFY(d.exists());
}

// Account 0 is root on the systems this runs on. An id without an account gives an empty name, not
// the number as text.
void TestEntry::accountNames()
{
    QCOMPARE(Entry::userName(0), QStringLiteral("root"));
    QCOMPARE(Entry::groupName(0), QStringLiteral("root"));
    QVERIFY(Entry::userName(4000000000u).isEmpty());
    QVERIFY(Entry::groupName(4000000000u).isEmpty());
}

// Reads the bytes field by field first and through the operator afterwards. A round trip alone
// would not notice a layout changed on both sides, which would break data written earlier.
void TestEntry::dataStreamRoundTrip()
{
    const Entry e = make("_/Home/x", "/home/u/x", Entry::DirType);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << e;
    }
    // QString path, QString local path, qint32 type: no header, no version.
    QDataStream check(bytes);
    QString path, local;
    qint32 type = 0;
    check >> path >> local >> type;
    QCOMPARE(path, e.path());
    QCOMPARE(local, QStringLiteral("/home/u/x"));
    QCOMPARE(type, qint32(Entry::DirType));
    // Nothing may follow the three fields: an added one would shift whatever comes next in a
    // stream holding several entries.
    QVERIFY(check.atEnd());

    Entry back;
    QDataStream in(bytes);
    in >> back;
    QCOMPARE(back.path(), e.path());
    QCOMPARE(back.localPath(), e.localPath());
    QCOMPARE(back.type(), e.type());

    // A truncated stream leaves the reader in its error state.
    QDataStream truncated(bytes.left(bytes.size() - 2));
    // Two bytes less cuts into the qint32 at the end. Both strings can still be read in full, so
    // the error comes from the type, the last field.
    Entry partial;
    truncated >> partial;
    QVERIFY(truncated.status() != QDataStream::Ok);
}

// Sends values over a real bus connection, which checks the registered marshalling operators along
// with the fields.
void TestEntry::dbusRoundTrip()
{
    MarlinTest::DBusEcho echo;
    QVERIFY(echo.isConnected());

    const Entry e = make("/a/b", "/stored", Entry::FileLinkType);
    // A structure of two strings and a 32-bit integer. Both ends of a connection have to agree on
    // it, so it cannot change on one side alone.
    QCOMPARE(echo.wireSignature(e), QStringLiteral("(ssi)"));
    const Entry back = echo.roundTrip(e);
    QCOMPARE(back.path(), e.path());
    // Differs from the path on purpose of the check: swapped fields, or a local path worked out
    // from the path, would show up here.
    QCOMPARE(back.localPath(), QStringLiteral("/stored"));
    QCOMPARE(back.type(), int(Entry::FileLinkType));

    // An archive entry carries no local path: the receiver asks its own VFS.
    const Entry archive = echo.roundTrip(make("/a/x.zip", QString(), Entry::ArchiveMountPointType));
    QCOMPARE(archive.path(), QStringLiteral("/a/x.zip"));
    QCOMPARE(archive.type(), int(Entry::ArchiveMountPointType));

    // Two different types, so that the check of the second element also shows that the order is
    // kept.
    const EntryList list = QVector<Entry>{e, make("_", QString(), Entry::GenericPlaceType)};
    QCOMPARE(echo.wireSignature(list), QStringLiteral("a(ssi)"));
    const EntryList listBack = echo.roundTrip(list);
    QCOMPARE(listBack.paths(), list.paths());
    QCOMPARE(listBack.at(1).type(), int(Entry::GenericPlaceType));
    // An empty array is still a valid value and has to come back as an empty list.
    QCOMPARE(echo.roundTrip(EntryList()).size(), 0);
}

// The entry prints without spaces inside its brackets but must leave the automatic spacing of the
// stream as it was. The word after it shows that: it is set off by a space and followed by one.
void TestEntry::debugOutput()
{
    QString text;
    QDebug(&text) << make("/a", "/a", Entry::FileType) << "next";
    QCOMPARE(text, QStringLiteral("Marlin::Entry(\"/a\", \"/a\", 10000) next "));
}

// For an empty list each "has" question is false, while hasOnlyFilesAndArchiveMountPoints() is
// true because no element contradicts it. Callers that need at least one file have to check for
// emptiness themselves.
void TestEntry::listQueriesOnEmptyList()
{
    EntryList empty;
    QVERIFY(empty.hasOnlyFilesAndArchiveMountPoints());
    QVERIFY(!empty.hasPlace() && !empty.hasPurePlace() && !empty.hasDir() && !empty.hasFile());
    // The mask ~0 has all bits set and would match any entry with a nonzero type, so false here is
    // due to the list being empty.
    QVERIFY(!empty.hasArchiveMountPoint() && !empty.hasChildOfType(~0));
    QVERIFY(!empty.hasSimilar(make("/a", "/a", Entry::FileType)));
    QVERIFY(empty.places().isEmpty() && empty.dirs().isEmpty() && empty.files().isEmpty());
    QVERIFY(empty.paths().isEmpty() && empty.localPaths().isEmpty());
    empty.sort(true);
    QVERIFY(empty.isEmpty());
}

void TestEntry::listTypeMasks()
{
    // With the type 10000, a query for DirType computes 10000 & 10001, which is 10000 and not
    // zero, so a plain file matches a folder query.
    const EntryList onlyFile(make("/f", "/f", Entry::FileType));
    // A bitwise test, not an equality: 10000 and 10001 share bits.
    QVERIFY(onlyFile.hasChildOfType(Entry::DirType));
    // No type shares a bit with 0, so an empty mask selects nothing; it does not mean "any type".
    QVERIFY(onlyFile.sublistOfType(0).isEmpty());
    QVERIFY(onlyFile.hasOnlyFilesAndArchiveMountPoints());

    const EntryList mixed = QVector<Entry>{
        make("/f", "/f", Entry::FileType),        make("/d", "/d", Entry::DirType),
        make("/l", "/l", Entry::DirLinkType),     make("/b", "/b", Entry::BrokenSymlinkType),
        make("/z", "", Entry::ArchiveMountPointType), make("_/Computer", "", Entry::ComputerPlaceType),
    };
    // The link to a folder counts as a folder. The file /f is left out although its code shares
    // bits with DirType, so this filter is not the mask test from above.
    QCOMPARE(mixed.dirs().paths(), QStringList({"/d", "/l"}));
    // Neither the broken link nor the archive counts as a file.
    QCOMPARE(mixed.files().paths(), QStringList({"/f"}));
    QCOMPARE(mixed.brokenSymlinks().paths(), QStringList({"/b"}));
    QCOMPARE(mixed.archiveFileMountPoints().paths(), QStringList({"/z"}));
    QCOMPARE(mixed.places().paths(), QStringList({"_/Computer"}));
    QVERIFY(mixed.hasPurePlace());
    // The folder, the links and the place each rule this out; with the single file above it was
    // true.
    QVERIFY(!mixed.hasOnlyFilesAndArchiveMountPoints());
}

// Shows that the two local path lists treat an entry without a local path differently.
void TestEntry::listProjections()
{
    const EntryList list = QVector<Entry>{
        make("/a", "/a", Entry::FileType),
        make("_/Computer", "", Entry::ComputerPlaceType),
        make("/b c", "/b c", Entry::DirType),
    };
    // One string per entry, empty for the computer place, so the positions match those of the
    // list.
    QCOMPARE(list.localPaths(), QStringList({"/a", "", "/b c"}));
    // The computer place is dropped here: two strings for three entries, so an index into this
    // result is not an index into the list.
    QCOMPARE(list.localPathsWithScheme(), QStringList({"file:///a", "file:///b c"}));
    // Found through the local path "/b c", although no entry has the path /other.
    QVERIFY(list.hasSimilar(make("/other", "/b c", Entry::DirType)));
}

// The argument decides whether anything happens: false leaves the order as it was, and true sorts
// by path, with "/C" before "/a" because upper case has the lower code units.
void TestEntry::listSort()
{
    EntryList list = QVector<Entry>{make("/b", "", 0), make("/a", "", 0), make("/C", "", 0)};
    // Made before the sort, so the two lists may share their data until one of them changes.
    const EntryList copy = list;
    list.sort(false);
    QCOMPARE(list.paths(), QStringList({"/b", "/a", "/C"}));
    list.sort(true);
    QCOMPARE(list.paths(), QStringList({"/C", "/a", "/b"}));
    // Sorting detaches from other copies.
    QCOMPARE(copy.paths(), QStringList({"/b", "/a", "/C"}));
}

// Merging changes the list in place, appends the entries whose path it does not have yet, and
// returns the result.
void TestEntry::listMerge()
{
    const Entry a = make("/a", "", 0);
    const Entry b = make("/b", "", 0);
    EntryList list = QVector<Entry>{a, b};
    // The list is source and target at once. Each entry is already present, so nothing is appended
    // while it is being read.
    QCOMPARE(list.mergeWith(list).paths(), QStringList({"/a", "/b"}));

    EntryList empty;
    // An entry repeated within the argument is added once: the second a meets the first, which is
    // already in the list.
    QCOMPARE(empty.mergeWith(QVector<Entry>{a, a}).paths(), QStringList({"/a"}));

    // Duplicates already present stay; new ones are added in order.
    EntryList dup = QVector<Entry>{a, a};
    // Starting from /a, /a: b is new, a is present and c is new, which gives /a, /a, /b, /c.
    const EntryList merged = dup.mergeWith(QVector<Entry>{b, a, make("/c", "", 0)});
    QCOMPARE(merged.paths(), QStringList({"/a", "/a", "/b", "/c"}));
    // The list itself has changed as well, not just the returned copy.
    QCOMPARE(dup.paths(), merged.paths());
}

// Reading from D-Bus into a list that is not empty has to discard the old entries.
void TestEntry::listDBusReadReplaces()
{
    MarlinTest::DBusEcho echo;
    const EntryList sent(make("/x", "/x", Entry::FileType));
    const QDBusMessage reply = echo.callWithVariant(QStringLiteral("echo"), QVariant::fromValue(sent));
    // Unwraps the reply by hand down to the still undecoded argument, so that the operator below
    // can be applied to a list prepared by the test.
    const QDBusArgument arg = reply.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusArgument>();
    // Two old entries against one received: appending would leave three, and overwriting in place
    // without shrinking would leave two.
    EntryList target = QVector<Entry>{make("/old1", "", 0), make("/old2", "", 0)};
    arg >> target;
    QCOMPARE(target.paths(), QStringList({"/x"}));
}

QTEST_GUILESS_MAIN(TestEntry)
#include "tst_entry.moc"

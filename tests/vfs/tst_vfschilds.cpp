// Child listing of the VFS object on a folder tree made for the test. The
// process has no session bus: the places tree has only its fixed places.

#include "entryfactory_p.h"
#include "storedlocalpath.h"
#include "mounting/entrywatcher.h"
#include "mounting/smbdircache.h"
#include "unprivileged.h"
#include "vfs.h"
#include "vfsplacebase.h"
#include "vfssettings.h"

#include <QAtomicInt>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;

namespace {

// A name that is not valid UTF-8; the legacy codec keeps its bytes.
const char badUtf8Name[] = "bad-\xff\xfe.txt";

// The fixture's objects and their types under each column's filters;
// 0 means left out.
const VFS::EntryChildFilters filterColumns[] = {
    {},
    VFS::NoSymLinks,
    VFS::NoArchiveContents,
    VFS::ArchivesAsFiles,
    VFS::ContainersOnly,
    VFS::ContainersOnly | VFS::ArchivesAsFiles,
    VFS::ContainersOnly | VFS::NoSymLinks,
    VFS::WatchDir,
};
// Row names for filters_data(), read with the same index as filterColumns, so both arrays must
// keep the same order and length.
const char* const filterNames[] = {"0",    "NoSymLinks",  "NoArchiveContents", "ArchivesAsFiles",
                                   "ContainersOnly", "ContainersOnly|ArchivesAsFiles",
                                   "ContainersOnly|NoSymLinks", "WatchDir"};
// Also sets the length of FixtureObject::types. A filter added without a new number in the fixture
// rows gets 0 there, which reads as "left out".
constexpr int columnCount = int(sizeof filterColumns / sizeof filterColumns[0]);

// One object of the fixture folder with the outcome expected for it. The table only describes the
// objects; initTestCase() makes them on disk, and both must be changed together.
struct FixtureObject
{
    // Raw bytes as on disk, not necessarily UTF-8; decoded() turns them into the form that entries
    // use.
    const char* name;
    // Entry types as plain numbers, one for each element of filterColumns.
    int types[columnCount];
};

// clang-format off
const FixtureObject fixture[] = {
    //                  0      NoSym  NoArch AsFile CO     CO|AF  CO|NS  Watch
    {"a.zip",         {10005, 10005, 10005, 10000, 10005, 0,     10005, 10005}},
    {"b.ZIP",         {10005, 10005, 10005, 10000, 10005, 0,     10005, 10005}},
    {"c.txt",         {10000, 10000, 10000, 10000, 0,     0,     0,     10000}},
    {"d",             {10001, 10001, 10001, 10001, 10001, 10001, 10001, 10001}},
    {"e",             {10004, 0,     10004, 10004, 10004, 10004, 0,     10004}}, // -> d
    {"dangling",      {10003, 0,     10003, 10003, 0,     0,     0,     10003}},
    {"dangling.zip",  {10006, 0,     10006, 10003, 10006, 0,     0,     10006}},
    {"loop1",         {10003, 0,     10003, 10003, 0,     0,     0,     10003}}, // <-> loop2
    {"loop2",         {10003, 0,     10003, 10003, 0,     0,     0,     10003}},
    {badUtf8Name,     {10000, 10000, 10000, 10000, 0,     0,     0,     10000}},
};
// clang-format on

QString decoded(const char* name)
{
    return QFile::decodeName(QByteArray(name));
}

// Makes an empty file, or leaves the content of an existing one as it is. The parent folder must
// exist.
bool makeFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

// The target is stored as given and not looked up, so it may be missing, and a relative one counts
// from the folder of the link. An existing object at path makes the call fail.
bool makeLink(const QString& target, const QString& path)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData())
        == 0;
}

using Marlin::Test::storedLocalPath;

// "name:type" of each entry below the prefix, in listing order.
QStringList describe(const EntryList& entries, const QString& prefix)
{
    // The prefix is cut off as it stands: with a slash at its end the result is "d:10001", without
    // it "/d:10001". An empty prefix keeps the whole path.
    QStringList result;
    for (const Entry& entry : entries) {
        QString path = entry.path();
        if (path.startsWith(prefix))
            path = path.mid(prefix.size());
        result.append(path + QLatin1Char(':') + QString::number(entry.type()));
    }
    return result;
}

// The caller states the type here, while VFS::entry() finds it out. This allows entries that do
// not agree with the disk.
Entry folderEntry(const QString& path)
{
    return EntryFactory::make(path, path, Entry::DirType);
}

} // namespace

// Compares what VFS::childs() lists with a folder tree that initTestCase() builds once and the
// slots share. Qt Test runs the slots in the order of their declaration, and some depend on it:
// watchDir() has to leave "empty" empty for nothingToList(), and slowFileSystem() uses a folder
// that containers() made.
class TestVfsChilds : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_root;
    // Lies inside m_dir. Being declared after it, it is destroyed first, while the temporary
    // folder still exists.
    QScopedPointer<MarlinTest::UnreadableFolder> m_unreadable;

    // A slash at the end of name is kept, so path("fixture/") can be put directly in front of an
    // object's name.
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }

private Q_SLOTS:
    void initTestCase()
    {
        // The message must be announced before the first VFS::ptr(). Qt Test fails the function if
        // an announced message does not come.
        QTest::ignoreMessage(QtCriticalMsg,
                             "can't connect to DBus service kavolinux.marlin.vfs, perhaps usage "
                             "'dbus-launch <program>' can solve this problem");
        // In an unprivileged run the setup ends after this check: m_root stays empty and the
        // fixture is not built.
        QVERIFY(VFS::ptr());
        if (MarlinTest::isUnprivilegedRun())
            return;

        VFSSettings* settings = VFS::settings();
        // Only ".zip" is given, yet the table expects b.ZIP to be an archive too: the extension is
        // matched without regard to case.
        settings->setArchiveExtensions({{QStringLiteral(".zip"), false}});
        QVERIFY(settings->isArchivesEnabled());

        QVERIFY(m_dir.isValid());
        // If the temporary folder is reached through a link, its path and the resolved one differ.
        // Using the resolved one keeps the comparisons of paths exact.
        m_root = QDir(m_dir.path()).canonicalPath();
        QDir root(m_root);

        QVERIFY(root.mkpath(QStringLiteral("fixture/d")));
        for (const char* name : {"a.zip", "b.ZIP", "c.txt", badUtf8Name})
            QVERIFY(makeFile(path(QStringLiteral("fixture/")) + decoded(name)));
        // The targets are relative to the fixture folder. loop1 can be made before loop2 exists
        // because the target of a link is not checked.
        QVERIFY(makeLink(QStringLiteral("d"), path(QStringLiteral("fixture/e"))));
        QVERIFY(makeLink(QStringLiteral("missing"), path(QStringLiteral("fixture/dangling"))));
        QVERIFY(makeLink(QStringLiteral("missing.zip"), path(QStringLiteral("fixture/dangling.zip"))));
        QVERIFY(makeLink(QStringLiteral("loop2"), path(QStringLiteral("fixture/loop1"))));
        QVERIFY(makeLink(QStringLiteral("loop1"), path(QStringLiteral("fixture/loop2"))));

        // srv/slow is a bad path: never listed, never watched.
        QVERIFY(root.mkpath(QStringLiteral("srv/slow")));
        // A sibling that must stay in the listing of srv, to show that only the bad path is left
        // out.
        QVERIFY(root.mkpath(QStringLiteral("srv/fast")));
        // Gives the bad path some content, so that an empty listing of it cannot come from an
        // empty folder.
        QVERIFY(makeFile(path(QStringLiteral("srv/slow/inside"))));
        settings->setBadPaths({path(QStringLiteral("srv/slow"))});

        QVERIFY(root.mkpath(QStringLiteral("empty")));
        m_unreadable.reset(new MarlinTest::UnreadableFolder(path(QStringLiteral("unreadable"))));
        QVERIFY(m_unreadable->isValid());
    }

    // Turns the fixture table by a quarter: each filter becomes a row that expects the objects
    // with a type other than 0. For "ContainersOnly|ArchivesAsFiles" these are just "d:10001" and
    // "e:10004".
    void filters_data()
    {
        QTest::addColumn<VFS::EntryChildFilters>("filters");
        QTest::addColumn<QStringList>("expected");
        for (int column = 0; column < columnCount; ++column) {
            QStringList expected;
            for (const FixtureObject& object : fixture) {
                if (object.types[column] != 0)
                    expected.append(decoded(object.name) + QLatin1Char(':')
                                    + QString::number(object.types[column]));
            }
            // The file system gives names in an order of its own, so both sides are sorted before
            // they are compared.
            expected.sort();
            QTest::newRow(filterNames[column]) << filterColumns[column] << expected;
        }
    }

    void filters()
    {
        QFETCH(VFS::EntryChildFilters, filters);
        QFETCH(QStringList, expected);
        const QString folder = path(QStringLiteral("fixture"));
        const Entry dir = VFS::ptr()->entry(folder);
        QCOMPARE(dir.type(), int(Entry::DirType));

        const EntryList children = VFS::ptr()->childs(dir, filters, nullptr);
        QStringList seen = describe(children, folder + QLatin1Char('/'));
        seen.sort();
        QCOMPARE(seen, expected);

        for (const Entry& child : children) {
            const QString name = child.path().mid(folder.size() + 1);
            // Equal only if the path really starts with the folder and a slash, since name was cut
            // out by length alone.
            QCOMPARE(child.path(), folder + QLatin1Char('/') + name);
            // Archives carry no local path of their own.
            const QString local = storedLocalPath(child);
            if (child.isArchiveMountPoint())
                QCOMPARE(local, QString());
            else
                QCOMPARE(local, child.path());
        }
        // The name that is not UTF-8 still reaches its file.
        const QString bad = folder + QLatin1Char('/') + decoded(badUtf8Name);
        struct stat st;
        // The name has gone from bytes to QString and back. Had the decoding lost a byte, lstat
        // would look for another name and fail.
        QVERIFY(::lstat(QFile::encodeName(bad).constData(), &st) == 0);
    }

    void placeChildrenComeFirst()
    {
        // A folder place with one child place, named below the place.
        VFSPlaceBase* places = VFS::ptr()->placeBase();
        const Entry place =
            places->createPlace(QStringLiteral("Fixture"), Entry::FavoritePlaceType, path(QStringLiteral("fixture")));
        QVERIFY(!place.isNull());
        // Has no local path, so it can get into the listing only as a child of the place and not
        // from the disk.
        const Entry sub = places->createPlace(QStringLiteral("Fixture/Sub"), Entry::GenericPlaceType, QString());
        QVERIFY(places->addEntryToPlace(sub, place));

        const EntryList children = VFS::ptr()->childs(place, {}, nullptr);
        // One child place and the ten objects of the fixture make 11.
        QCOMPARE(children.size(), 1 + int(sizeof fixture / sizeof fixture[0]));
        QCOMPARE(children.first(), sub);
        for (int i = 1; i < children.size(); ++i) {
            const Entry& child = children.at(i);
            QVERIFY2(child.path().startsWith(QLatin1String("Fixture/")), qPrintable(child.path()));
            // The 8 characters cut off are "Fixture/": the child "Fixture/c.txt" must lead to
            // "c.txt" in the folder on disk.
            if (!child.isArchiveMountPoint())
                QCOMPARE(storedLocalPath(child),
                         path(QStringLiteral("fixture/")) + child.path().mid(8));
        }

        // Cancelled before the first object: nothing, not even the place child.
        QAtomicInt cancel(1);
        QCOMPARE(VFS::ptr()->childs(place, {}, &cancel), EntryList());
        // Stopping takes the request back by setting the flag to 0, so the same flag can serve the
        // next listing.
        QCOMPARE(cancel.loadRelaxed(), 0);

        // Only 1 means stop.
        cancel.storeRelaxed(2);
        // Another value neither shortens the listing nor gets reset.
        QCOMPARE(VFS::ptr()->childs(place, {}, &cancel).size(), children.size());
        QCOMPARE(cancel.loadRelaxed(), 2);
        cancel.storeRelaxed(0);
        QCOMPARE(VFS::ptr()->childs(place, {}, &cancel).size(), children.size());
        QCOMPARE(cancel.loadRelaxed(), 0);

        // The places tree belongs to the VFS object that the slots share, so the places are taken
        // out again, the child before its parent.
        places->destroyPlace(sub);
        places->destroyPlace(place);
    }

    void homePlace()
    {
        const Entry home = VFS::ptr()->homeEntry();
        QVERIFY(home.isHomeDirPlace());
        // Written to the real home folder of the process, hence the need for a private HOME.
        QVERIFY(makeFile(QDir::homePath() + QStringLiteral("/note.txt")));
        const EntryList children = VFS::ptr()->childs(home, {}, nullptr);
        const Entry note = VFS::ptr()->child(home, QStringLiteral("note.txt"));
        QVERIFY(children.contains(note));
        // child() builds its own entry for the name. Taking the equal one out of the listing makes
        // the checks below look at what childs() returned.
        const Entry listed = children.at(children.indexOf(note));
        QCOMPARE(listed.path(), home.path() + QStringLiteral("/note.txt"));
        QCOMPARE(listed.localPath(), QDir::homePath() + QStringLiteral("/note.txt"));
        QCOMPARE(listed.type(), int(Entry::FileType));
    }

    void fileSystemPlace()
    {
        const EntryList children = VFS::ptr()->childs(VFS::ptr()->fileSystemEntry(), {}, nullptr);
        const QStringList names = describe(children, QString());
        QVERIFY2(names.contains(QStringLiteral("/tmp:10001")), qPrintable(names.join(' ')));
        // describe() adds one text per entry, so an index in names is valid in children too. The
        // type 10001 requires /tmp to be a real folder, not a link.
        const Entry tmp = children.at(names.indexOf(QStringLiteral("/tmp:10001")));
        QCOMPARE(storedLocalPath(tmp), QStringLiteral("/tmp"));
    }

    void badPaths()
    {
        const QString srv = path(QStringLiteral("srv"));
        // The bad path is missing from the listing of its parent, and asking for it directly gives
        // nothing either. The prefix has no slash at its end, which is why "/fast" keeps its own.
        QCOMPARE(describe(VFS::ptr()->childs(folderEntry(srv), {}, nullptr), srv),
                 QStringList({"/fast:10001"}));
        QCOMPARE(VFS::ptr()->childs(folderEntry(path(QStringLiteral("srv/slow"))), {}, nullptr),
                 EntryList());
    }

    void watchDir()
    {
        // The spy must be connected before the files are made, or their signals would be lost.
        QSignalSpy created(VFS::ptr()->entryWatcher(), &EntryWatcher::entryCreated);
        // The bad path is not registered; the listed folder is.
        VFS::ptr()->childs(folderEntry(path(QStringLiteral("srv/slow"))), VFS::WatchDir, nullptr);
        VFS::ptr()->childs(folderEntry(path(QStringLiteral("empty"))), VFS::WatchDir, nullptr);
        QVERIFY(makeFile(path(QStringLiteral("srv/slow/new"))));
        QVERIFY(makeFile(path(QStringLiteral("empty/new"))));
        // Runs the event loop while it waits, which lets the watcher deliver its signals.
        QTRY_VERIFY(!created.isEmpty());
        QStringList paths;
        for (const QList<QVariant>& args : qAsConst(created))
            paths.append(args.at(0).value<Entry>().path());
        QVERIFY2(paths.contains(path(QStringLiteral("empty/new"))), qPrintable(paths.join(' ')));
        QVERIFY2(!paths.contains(path(QStringLiteral("srv/slow/new"))), qPrintable(paths.join(' ')));
        // nothingToList() expects this folder to have no children.
        QVERIFY(QFile::remove(path(QStringLiteral("empty/new"))));
        // A local folder is watched through inotify, never cached as SMB.
        QVERIFY(!VFS::ptr()->smbDirCache()->isCached(path(QStringLiteral("empty"))));
    }

    void nothingToList_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::addColumn<VFS::EntryChildFilters>("filters");
        // The type is stated by the row and may contradict the disk: a missing folder and a plain
        // file are both passed as folders, and listing them must give an empty list, not an error.
        QTest::newRow("missing folder") << "missing" << int(Entry::DirType) << VFS::EntryChildFilters();
        QTest::newRow("file given as a folder")
            << "fixture/c.txt" << int(Entry::DirType) << VFS::EntryChildFilters();
        QTest::newRow("file") << "fixture/c.txt" << int(Entry::FileType) << VFS::EntryChildFilters();
        QTest::newRow("archive not mounted")
            << "fixture/a.zip" << int(Entry::ArchiveMountPointType) << VFS::EntryChildFilters();
        QTest::newRow("archive as its file")
            << "fixture/a.zip" << int(Entry::ArchiveMountPointType)
            << VFS::EntryChildFilters(VFS::NoArchiveContents);
        QTest::newRow("empty folder") << "empty" << int(Entry::DirType) << VFS::EntryChildFilters();
        // An empty name makes nothingToList() use Entry(); the type of this row is then not used.
        QTest::newRow("null entry") << QString() << int(Entry::NullType) << VFS::EntryChildFilters();
    }

    void nothingToList()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(VFS::EntryChildFilters, filters);
        const Entry entry =
            name.isEmpty() ? Entry() : EntryFactory::make(path(name), path(name), type);
        // The flag stays at 0, so the empty result comes from the entry and not from a cancelled
        // listing.
        QAtomicInt cancel(0);
        QCOMPARE(VFS::ptr()->childs(entry, filters, &cancel), EntryList());
        QCOMPARE(VFS::ptr()->childs(entry, filters | VFS::WatchDir, nullptr), EntryList());
        QVERIFY(!VFS::ptr()->containsContainers(entry));
    }

    void unreadableFolder()
    {
        const QString folder =
            MarlinTest::unreadableFolderToCheck(path(QStringLiteral("unreadable")));
        // An empty path means that this process has nothing to check itself.
        if (folder.isEmpty())
            return;
        // Finding the type does not need the right to read the folder, so it is still known as a
        // folder; only its contents are out of reach.
        const Entry dir = VFS::ptr()->entry(folder);
        QCOMPARE(dir.type(), int(Entry::DirType));
        QCOMPARE(VFS::ptr()->childs(dir, {}, nullptr), EntryList());
        QCOMPARE(VFS::ptr()->childs(dir, VFS::WatchDir, nullptr), EntryList());
        QVERIFY(!VFS::ptr()->containsContainers(dir));
        QVERIFY(!VFS::ptr()->mayContainContainers(dir));
    }

    void containers_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty") << QStringList() << QStringList() << QString() << false;
        // "zip" has no dot and so does not end in the archive extension, while "b.Zip" in the next
        // row does.
        QTest::newRow("plain files") << QStringList({"a.txt", "zip"}) << QStringList() << QString()
                                     << false;
        QTest::newRow("archive") << QStringList({"a.txt", "b.Zip"}) << QStringList() << QString()
                                 << true;
        QTest::newRow("folder") << QStringList({"a.txt"}) << QStringList({"sub"}) << QString() << true;
        // Read from the file system, a link to a folder is a folder.
        QTest::newRow("folder link") << QStringList() << QStringList() << "/" << true;
        // A link alone does not count as a container; its target has to be a folder.
        QTest::newRow("dangling link") << QStringList() << QStringList() << "missing" << false;
    }

    void containers()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(QString, link);
        QFETCH(bool, expected);
        // The row name becomes part of the folder name, for example "containers-plain files", so
        // the rows do not mix their objects.
        const QString folder = path(QStringLiteral("containers-") + QTest::currentDataTag());
        QVERIFY(QDir().mkpath(folder));
        for (const QString& name : qAsConst(files))
            QVERIFY(makeFile(folder + QLatin1Char('/') + name));
        for (const QString& name : qAsConst(folders))
            QVERIFY(QDir(folder).mkdir(name));
        if (!link.isEmpty())
            QVERIFY(makeLink(link, folder + QStringLiteral("/link")));

        const Entry dir = VFS::ptr()->entry(folder);
        // containsContainers() reads the folder. mayContainContainers() is allowed to assume, but
        // must give the same answer for a local folder.
        QCOMPARE(VFS::ptr()->containsContainers(dir), expected);
        // Nothing local is slow.
        QCOMPARE(VFS::ptr()->mayContainContainers(dir), expected);
    }

    void slowFileSystem()
    {
        // A folder inside the network places is slow: assumed to have
        // sub-folders unless it is really read.
        const Entry network = VFS::ptr()->networkEntry();
        if (network.isNull())
            QSKIP("the network is disabled");
        // Made by the "plain files" row of containers(), which therefore has to run first. It
        // holds a.txt and zip, neither of them a container.
        const QString folder = path(QStringLiteral("containers-plain files"));
        // The path lies below the network places while the local path is an ordinary folder, so
        // slowness can be tested without a server.
        const Entry share = EntryFactory::make(network.path() + QStringLiteral("/share"), folder,
                                               Entry::FavoriteNetworkPlaceType);
        QVERIFY(VFS::settings()->isNetworkSlow());
        QVERIFY(VFS::ptr()->isOnSlowFileSystem(share.path(), folder));
        // The two answers differ on purpose: the first assumes sub-folders without reading, the
        // second reads and finds none.
        QVERIFY(VFS::ptr()->mayContainContainers(share));
        QVERIFY(!VFS::ptr()->containsContainers(share));
        // Its contents are listed all the same.
        QCOMPARE(VFS::ptr()->childs(share, {}, nullptr).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestVfsChilds)
#include "tst_vfschilds.moc"

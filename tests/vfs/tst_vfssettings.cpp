#include "vfs.h"
#include "vfssettings.h"
#include "wrencore.h"

#include <KConfig>
#include <KConfigGroup>
#include <KUser>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace Marlin;

namespace {

const char kAddBadPathArgument[] = "--add-bad-path";

QString relativeName()
{
    return QString::fromLocal8Bit(GetOrganization()) + QStringLiteral("/marlin-vfs.conf");
}

QString userFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
        + relativeName();
}

// The test runner points XDG_CONFIG_DIRS at a private "system" folder.
QString systemFile()
{
    return qEnvironmentVariable("XDG_CONFIG_DIRS").section(QLatin1Char(':'), 0, 0) + QLatin1Char('/')
        + relativeName();
}

bool writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

QStringList marked(const QList<VFSSettings::ArchiveExtensionInfo>& list)
{
    QStringList result;
    for (const VFSSettings::ArchiveExtensionInfo& info : list)
        result << info.extension + (info.readOnly ? QStringLiteral("~") : QString());
    return result;
}

// The ids of network places or favourites, in order.
template<typename Place>
QList<int> ids(const QList<Place>& places)
{
    QList<int> result;
    for (const Place& place : places)
        result << place.id();
    std::sort(result.begin(), result.end());
    return result;
}

// Another process of the session adding a bad path to the same file.
bool runChild(const QString& badPath)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kAddBadPathArgument), badPath});
    return child.waitForFinished() && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

} // namespace

class TestVFSSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void defaults();
    void archiveExtensionMarks();
    void emptyArchiveExtensions_data();
    void emptyArchiveExtensions();
    void emptyArchiveExtensionsSet();
    void archiveFileName_data();
    void archiveFileName();
    void archiveFileNameFollowsChanges();
    void writtenForOwnerOnly_data();
    void writtenForOwnerOnly();
    void manyPlaces();
    void placeGroups();
    void leftoverPlaceGroups();
    void badPathsKey();
    void networkSwitchPerUser_data();
    void networkSwitchPerUser();
    void vanishingKeys();
    void secondProcessReachesWatcher();
    void madeOnWorkerThread();
    void mountRootPath();
    void defaultFavoritePlaces();
    void gettersDuringChanges();
};

void TestVFSSettings::init()
{
    QFile::remove(userFile());
    QFile::remove(systemFile());
}

void TestVFSSettings::defaults()
{
    QVERIFY(!QFile::exists(userFile()));
    VFSSettings settings;
    QVERIFY(settings.isNetworkEnabled());
    QVERIFY(settings.isNetworkSlow());
    QVERIFY(!settings.isNetworkExternalMountsSlow());
    QVERIFY(settings.useSmbtree());
    QVERIFY(settings.useWsDiscovery());
    QCOMPARE(settings.defaultSmbUser(), QStringLiteral("guest"));
    QVERIFY(!settings.hasSmb1Support());
    QVERIFY(settings.smbclientUseIpInsteadOfHost());
    QVERIFY(settings.badPaths().isEmpty());
    QVERIFY(settings.autoDetectBadPaths());
    QVERIFY(settings.isArchivesEnabled());
    QCOMPARE(marked(settings.archiveExtensions()),
             (QStringList{QStringLiteral(".zip"), QStringLiteral(".rar~"), QStringLiteral(".7z"),
                          QStringLiteral(".tar"), QStringLiteral(".tgz"), QStringLiteral(".tar.gz"),
                          QStringLiteral(".tar.bz2"), QStringLiteral(".tar.xz"), QStringLiteral(".iso~")}));
    QVERIFY(settings.filterCIFSByUid());
    QVERIFY(settings.filterCIFSByUidAndGid());
    QVERIFY(!settings.filterCIFSByUsername());
    QVERIFY(settings.networkPlaces().isEmpty());
    QVERIFY(settings.favoritePlaces().isEmpty());
    // Reading writes nothing.
    QVERIFY(!QFile::exists(userFile()));
    QCOMPARE(VFS::settings(), VFS::settings());
}

void TestVFSSettings::archiveExtensionMarks()
{
    QVERIFY(writeText(userFile(), "[Archives]\nExtensions=.zip,,.iso,.cab~\n"));
    VFSSettings settings;
    // .iso is read-only by nature; .cab because it carries the mark.
    QCOMPARE(marked(settings.archiveExtensions()),
             (QStringList{QStringLiteral(".zip"), QStringLiteral(".iso~"), QStringLiteral(".cab~")}));
    settings.setAutoDetectBadPaths(false);
    const KConfig written(userFile(), KConfig::SimpleConfig);
    QCOMPARE(written.group("Archives").readEntry("Extensions", QStringList()),
             (QStringList{QStringLiteral(".zip"), QStringLiteral(".iso~"), QStringLiteral(".cab~")}));
    QCOMPARE(written.group("General").readEntry("AutoDetectBadPaths", true), false);
    // Keys that are only read are never written.
    QVERIFY(!written.hasGroup("Network"));
    QVERIFY(!written.group("Archives").hasKey("Enabled"));
}

void TestVFSSettings::emptyArchiveExtensions_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("lone mark") << QByteArray(".zip,~") << QStringList{QStringLiteral(".zip")};
    QTest::newRow("lone mark first") << QByteArray("~,.cab~") << QStringList{QStringLiteral(".cab~")};
    QTest::newRow("empty and lone mark")
        << QByteArray(".zip,,~,.tar") << QStringList{QStringLiteral(".zip"), QStringLiteral(".tar")};
    QTest::newRow("only a mark") << QByteArray("~") << QStringList();
}

// An empty extension would match every name: empty items name no kind.
void TestVFSSettings::emptyArchiveExtensions()
{
    QFETCH(QByteArray, value);
    QFETCH(QStringList, expected);

    QVERIFY(writeText(userFile(), "[Archives]\nExtensions=" + value + "\n"));
    VFSSettings settings;
    QCOMPARE(marked(settings.archiveExtensions()), expected);
    for (const VFSSettings::ArchiveExtensionInfo& info : settings.archiveExtensions())
        QVERIFY(!info.extension.isEmpty());
}

void TestVFSSettings::emptyArchiveExtensionsSet()
{
    VFSSettings settings;
    settings.setArchiveExtensions({{QString(), false}, {QStringLiteral(".cab"), true}, {QString(), true}});
    QCOMPARE(marked(settings.archiveExtensions()), QStringList{QStringLiteral(".cab~")});
    const KConfig written(userFile(), KConfig::SimpleConfig);
    QCOMPARE(written.group("Archives").readEntry("Extensions", QStringList()),
             QStringList{QStringLiteral(".cab~")});
}

void TestVFSSettings::archiveFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("archive");
    QTest::addColumn<QStringList>("extensions");

    const QStringList usual{QStringLiteral(".zip"), QStringLiteral(".tar.gz")};
    QTest::newRow("lower") << QStringLiteral("a.zip") << true << usual;
    QTest::newRow("mixed case") << QStringLiteral("A.ZiP") << true << usual;
    QTest::newRow("second kind") << QStringLiteral("b.tar.gz") << true << usual;
    QTest::newRow("only the extension") << QStringLiteral(".zip") << true << usual;
    QTest::newRow("shorter than any") << QStringLiteral("zip") << false << usual;
    QTest::newRow("empty") << QString() << false << usual;
    QTest::newRow("extension inside") << QStringLiteral("a.zip.txt") << false << usual;
    QTest::newRow("same last letter") << QStringLiteral("a.gz") << false << usual;
    QTest::newRow("without dot") << QStringLiteral("azip") << false << usual;
    QTest::newRow("non-BMP last") << QStringLiteral("a.zip") + QString::fromUcs4(U"\U00010400") << false << usual;
    QTest::newRow("extension in upper case") << QStringLiteral("a.zip") << true
                                             << QStringList{QStringLiteral(".ZIP")};
    QTest::newRow("non-ASCII last") << QStringLiteral("a.zip\u00e9") << false << usual;
    // U+017F folds to "s".
    QTest::newRow("last letter folding to ASCII") << QStringLiteral("a.tg\u017f") << true
                                                  << QStringList{QStringLiteral(".zip"), QStringLiteral(".tgs")};
    QTest::newRow("non-ASCII extension") << QStringLiteral("a.CAF\u00c9") << true
                                         << QStringList{QStringLiteral(".zip"), QStringLiteral(".caf\u00e9")};
}

void TestVFSSettings::archiveFileName()
{
    QFETCH(QString, name);
    QFETCH(bool, archive);
    QFETCH(QStringList, extensions);

    VFSSettings settings;
    QList<VFSSettings::ArchiveExtensionInfo> infos;
    for (const QString& extension : extensions)
        infos.append({extension, false});
    settings.setArchiveExtensions(infos);
    QCOMPARE(settings.isArchiveFileName(name), archive);
}

// The answer follows every change of the values, made by a setter, read from
// the file or seen from another thread, and belongs to its own object.
void TestVFSSettings::archiveFileNameFollowsChanges()
{
    const QString zip = QStringLiteral("a.zip");
    const QString tar = QStringLiteral("a.TAR");
    VFSSettings settings;
    settings.setArchiveExtensions({{QStringLiteral(".zip"), false}});
    QVERIFY(settings.isArchiveFileName(zip));
    QVERIFY(!settings.isArchiveFileName(tar));
    settings.setArchiveExtensions({{QStringLiteral(".tar"), false}});
    QVERIFY(!settings.isArchiveFileName(zip));
    QVERIFY(settings.isArchiveFileName(tar));

    {
        VFSSettings other;
        other.setArchiveExtensions({{QStringLiteral(".zip"), false}});
        QVERIFY(other.isArchiveFileName(zip));
        QVERIFY(!settings.isArchiveFileName(zip));
        QVERIFY(settings.isArchiveFileName(tar));
    }

    std::atomic<int> step{0};
    bool before = false;
    bool after = false;
    std::thread worker([&] {
        before = settings.isArchiveFileName(zip);
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
        after = settings.isArchiveFileName(zip);
    });
    while (step.load() != 1)
        std::this_thread::yield();
    settings.setArchiveExtensions({{QStringLiteral(".zip"), false}});
    step = 2;
    worker.join();
    QVERIFY(!before);
    QVERIFY(after);

    QVERIFY(writeText(userFile(), "[Archives]\nExtensions=.zip\nEnabled=false\n"));
    settings.refresh();
    QVERIFY(!settings.isArchiveFileName(zip));
    QVERIFY(writeText(userFile(), "[Archives]\nExtensions=.zip\n"));
    settings.refresh();
    QVERIFY(settings.isArchiveFileName(zip));
}

void TestVFSSettings::writtenForOwnerOnly_data()
{
    QTest::addColumn<int>("mode"); // -1: no file yet
    QTest::addColumn<int>("expected");

    QTest::newRow("new file") << -1 << 0600;
    QTest::newRow("readable by all") << 0644 << 0600;
    QTest::newRow("writable by all") << 0666 << 0600;
    QTest::newRow("readable by the group") << 0640 << 0600;
    QTest::newRow("executable") << 0755 << 0600;
    QTest::newRow("owner only") << 0600 << 0600;
}

// The file may hold logins in its place URLs.
void TestVFSSettings::writtenForOwnerOnly()
{
    QFETCH(int, mode);
    QFETCH(int, expected);

    if (mode >= 0) {
        QVERIFY(writeText(userFile(), "[Favorite Place 1000]\nName=Docs\nPath=/home/docs\n"));
        QVERIFY(::chmod(QFile::encodeName(userFile()).constData(), mode_t(mode)) == 0);
    }
    VFSSettings settings;
    settings.setNetworkPlaces({NetworkPlaceV2(1000, QStringLiteral("Share"),
                                              QStringLiteral("smb://alice@host.invalid/share"), QString())});
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(userFile()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), expected);
    // The content went through the write.
    VFSSettings reread;
    QCOMPARE(reread.networkPlaces().size(), 1);
    QCOMPARE(reread.favoritePlaces().size(), mode >= 0 ? 1 : 0);
}

// Every setter rewrites the whole file; with many places that stays linear
// (bench_vfssettings prints the figures).
void TestVFSSettings::manyPlaces()
{
    const int count = 10000; // of each kind
    QByteArray text;
    text.reserve(count * 120);
    for (int i = 0; i < count; ++i) {
        const QByteArray id = QByteArray::number(1000 + i);
        text += "[Network Place " + id + "]\nName=Share " + id + "\nUrl=smb://host.invalid/s" + id + "\n";
        text += "[Favorite Place " + id + "]\nName=Folder " + id + "\nPath=/data/f" + id + "\n";
    }
    QVERIFY(writeText(userFile(), text));
    VFSSettings settings;
    QList<NetworkPlaceV2> network = settings.networkPlaces();
    QList<FavoritePlace> favorites = settings.favoritePlaces();
    QCOMPARE(network.size(), count);
    QCOMPARE(favorites.size(), count);

    // Every other favourite goes, one comes; every network place goes.
    QList<FavoritePlace> kept;
    for (int i = 0; i < favorites.size(); i += 2)
        kept << favorites.at(i);
    kept << FavoritePlace(1000 + count, QStringLiteral("New"), QStringLiteral("/new"));
    settings.setFavoritePlaces(kept);
    settings.setNetworkPlaces({});

    VFSSettings reread;
    QVERIFY(reread.networkPlaces().isEmpty());
    const QList<FavoritePlace> back = reread.favoritePlaces();
    QCOMPARE(ids(back), ids(kept));
    QHash<int, QString> paths;
    for (const FavoritePlace& place : back)
        paths.insert(place.id(), place.m_path);
    for (const FavoritePlace& place : kept)
        QCOMPARE(paths.value(place.id()), place.m_path);
}

void TestVFSSettings::placeGroups()
{
    QVERIFY(writeText(systemFile(),
                      "[Network Place 5]\nName=Corporate\nUrl=smb://corp.invalid/pub\n\n"
                      "[Favorite Place 7]\nName=Projects\nPath=/srv/projects\n"));
    QVERIFY(writeText(userFile(),
                      "[Network%20Place%201001]\nName=Old form\nUrl=smb://old.invalid/share\n\n"
                      "[Network Place 1002]\nName=Removed\nUrl=ftp://gone.invalid/\n\n"
                      "[Network Place -3]\nName=Negative\n\n"
                      "[Network Place x]\nName=Not a number\n\n"
                      "[Favorite Place 1000]\nName=Docs\nPath=/home/docs\n\n"
                      "[Favorite Place 1001]\nName=Removed favourite\nPath=/gone\n"));
    VFSSettings settings;
    QList<NetworkPlaceV2> network = settings.networkPlaces();
    QCOMPARE(ids(network), (QList<int>{5, 1001, 1002}));
    const auto old = std::find_if(network.cbegin(), network.cend(),
                                  [](const NetworkPlaceV2& p) { return p.id() == 1001; });
    QCOMPARE(old->name(), QStringLiteral("Old form"));
    QCOMPARE(old->url(), QStringLiteral("smb://old.invalid/share"));
    QVERIFY(old->localPath().isEmpty());
    QCOMPARE(ids(settings.favoritePlaces()), (QList<int>{7, 1000, 1001}));

    // The service stores its lists: a system place that no file defines, the
    // legacy place, no longer the removed ones.
    network.erase(std::remove_if(network.begin(), network.end(),
                                 [](const NetworkPlaceV2& p) { return p.id() == 1002; }),
                  network.end());
    network << NetworkPlaceV2(999, QStringLiteral("Never stored"), QStringLiteral("smb://sys.invalid/"), QString());
    settings.setNetworkPlaces(network);
    settings.setFavoritePlaces({FavoritePlace(7, QStringLiteral("Projects"), QStringLiteral("/srv/projects")),
                                FavoritePlace(1000, QStringLiteral("Docs"), QStringLiteral("/home/docs"))});

    const KConfig written(userFile(), KConfig::SimpleConfig);
    QStringList groups = written.groupList();
    groups.sort();
    QCOMPARE(groups, (QStringList{QStringLiteral("Archives"), QStringLiteral("Favorite Place 1000"),
                                  QStringLiteral("General"), QStringLiteral("Network Place 1001")}));
    QCOMPARE(written.group("Network Place 1001").readEntry("Name", QString()), QStringLiteral("Old form"));
    QCOMPARE(written.group("Network Place 1001").readEntry("Url", QString()),
             QStringLiteral("smb://old.invalid/share"));
    QCOMPARE(written.group("Favorite Place 1000").readEntry("Path", QString()), QStringLiteral("/home/docs"));

    // Read back through the cascade, the system groups are still there.
    VFSSettings reread;
    QCOMPARE(ids(reread.networkPlaces()), (QList<int>{5, 1001}));
    QCOMPARE(ids(reread.favoritePlaces()), (QList<int>{7, 1000}));
}

void TestVFSSettings::leftoverPlaceGroups()
{
    // Other spellings of an id, each with a key that is not UTF-8: the write
    // moves the places to their own groups but cannot delete these.
    QVERIFY(writeText(userFile(),
                      "[Network Place 01000]\n\xFFkey=1\nName=Server\nUrl=smb://srv.invalid/s\n\n"
                      "[Network%20Place%201001]\n\xFEkey=1\nName=Old form\nUrl=ftp://old.invalid/\n\n"
                      "[Favorite Place  1000 ]\n\xFDkey=1\nName=Docs\nPath=/home/docs\n"));
    const auto describe = [](const VFSSettings& settings) {
        QStringList places;
        for (const NetworkPlaceV2& p : settings.networkPlaces())
            places << QString::number(p.id()) + QLatin1Char(' ') + p.name() + QLatin1Char(' ') + p.url();
        for (const FavoritePlace& p : settings.favoritePlaces())
            places << QString::number(p.id()) + QLatin1Char(' ') + p.name() + QLatin1Char(' ') + p.m_path;
        places.sort();
        return places;
    };
    const QStringList expected{QStringLiteral("1000 Docs /home/docs"),
                               QStringLiteral("1000 Server smb://srv.invalid/s"),
                               QStringLiteral("1001 Old form ftp://old.invalid/")};
    {
        VFSSettings settings;
        QCOMPARE(describe(settings), expected);
        settings.sync();
    }
    VFSSettings reread;
    QCOMPARE(describe(reread), expected);
}

void TestVFSSettings::badPathsKey()
{
    QVERIFY(writeText(userFile(), "[General]\nBadPaths=/a,/b\n"));
    VFSSettings settings;
    QCOMPARE(settings.badPaths(), (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));

    settings.setBadPaths({});
    QVERIFY(settings.badPaths().isEmpty());
    {
        const KConfig written(userFile(), KConfig::SimpleConfig);
        QVERIFY(!written.group("General").hasKey("BadPaths"));
    }
    QFile file(userFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(!text.contains("\nBadPaths"), text.constData());
    file.close();

    // A path already listed does not write the file.
    settings.addBadPath(QStringLiteral("/x"));
    QVERIFY(QFile::remove(userFile()));
    settings.addBadPath(QStringLiteral("/x"));
    QVERIFY(!QFile::exists(userFile()));
    settings.addBadPath(QStringLiteral("/y"));
    const KConfig written(userFile(), KConfig::SimpleConfig);
    QCOMPARE(written.group("General").readEntry("BadPaths", QStringList()),
             (QStringList{QStringLiteral("/x"), QStringLiteral("/y")}));
}

void TestVFSSettings::networkSwitchPerUser_data()
{
    const QByteArray login = KUser(KUser::UseEffectiveUID).loginName().toUtf8();
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("off for this user") << "Enabled=true\nEnabled/" + login + "=false\n" << false;
    QTest::newRow("off for another user") << QByteArray("Enabled=true\nEnabled/someone-else=false\n") << true;
    QTest::newRow("off for all") << QByteArray("Enabled=false\n") << false;
    QTest::newRow("on for this user only") << "Enabled=false\nEnabled/" + login + "=true\n" << true;
    QTest::newRow("login is case-sensitive") << "Enabled/" + login.toUpper() + "X=false\n" << true;
}

void TestVFSSettings::networkSwitchPerUser()
{
    QFETCH(QByteArray, group);
    QFETCH(bool, enabled);
    QVERIFY(writeText(userFile(), "[Network]\n" + group));
    VFSSettings settings;
    QCOMPARE(settings.isNetworkEnabled(), enabled);
}

void TestVFSSettings::vanishingKeys()
{
    QVERIFY(writeText(userFile(),
                      "[General]\nBadPaths=/a\nAutoDetectBadPaths=false\n"
                      "[NetworkResources]\nfilterCIFSByUid=false\nfilterCIFSByUsername=true\n"
                      "[kio-fuse]\nKioFuseMountPath=/k\nKioFuseDBusAddress=unix:path=/s\n"
                      "[Network]\nSlow=false\nDefaultSmbUser=alice\n"
                      "[Archives]\nEnabled=false\n"));
    VFSSettings settings;
    QVERIFY(!settings.isNetworkSlow());
    QVERIFY(!settings.isArchivesEnabled());
    QVERIFY(settings.archiveExtensions().isEmpty());
    QCOMPARE(settings.defaultSmbUser(), QStringLiteral("alice"));

    QVERIFY(writeText(userFile(), "[Other]\nKey=1\n"));
    settings.refresh();
    // Kept from the last reading:
    QCOMPARE(settings.badPaths(), QStringList{QStringLiteral("/a")});
    QVERIFY(!settings.autoDetectBadPaths());
    QVERIFY(!settings.filterCIFSByUid());
    QVERIFY(settings.filterCIFSByUsername());
    QCOMPARE(settings.kioFuseMountPath(), QStringLiteral("/k"));
    QCOMPARE(settings.kioFuseDBusAddress(), QStringLiteral("unix:path=/s"));
    // Back to their defaults:
    QVERIFY(settings.isNetworkSlow());
    QVERIFY(settings.isArchivesEnabled());
    QCOMPARE(settings.defaultSmbUser(), QStringLiteral("guest"));
}

void TestVFSSettings::secondProcessReachesWatcher()
{
    QVERIFY(writeText(userFile(), "[General]\nBadPaths=/a\n"));
    VFSSettings settings;
    QCOMPARE(settings.badPaths(), QStringList{QStringLiteral("/a")});

    // Each write replaces the file: the second one shows that the watch
    // follows the new file.
    QStringList expected{QStringLiteral("/a")};
    for (const QString& path : {QStringLiteral("/from/child"), QStringLiteral("/from/second child")}) {
        QVERIFY(runChild(path));
        expected << path;
        QTRY_COMPARE(settings.badPaths(), expected);
    }
}

// The first caller of VFS::settings() may be a folder listing on a pool
// thread: the object still follows the file, from the application's thread.
void TestVFSSettings::madeOnWorkerThread()
{
    QVERIFY(writeText(userFile(), "[General]\nBadPaths=/a\n"));
    std::unique_ptr<VFSSettings> settings;
    QThreadPool pool;
    pool.start([&settings] { settings.reset(new VFSSettings); });
    pool.waitForDone();
    QCOMPARE(settings->thread(), QCoreApplication::instance()->thread());
    QVERIFY(runChild(QStringLiteral("/from/child")));
    QTRY_COMPARE(settings->badPaths(), (QStringList{QStringLiteral("/a"), QStringLiteral("/from/child")}));
}

void TestVFSSettings::mountRootPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QVERIFY(!runtime.isEmpty());
    {
        VFSSettings settings;
        QCOMPARE(settings.mountRootPath(), QString(runtime + QStringLiteral("/marlin-vfs")));
        QCOMPARE(settings.kioFuseMountPath(), QString(runtime + QStringLiteral("/marlin-vfs/kio-fuse")));
        QCOMPARE(settings.kioFuseDBusAddress(),
                 QStringLiteral("unix:path=") + runtime + QStringLiteral("/marlin/kio-fuse.socket"));
        // Nothing is made.
        QVERIFY(!QFileInfo::exists(settings.mountRootPath()));
    }

    // Without XDG_RUNTIME_DIR Qt makes a folder in the temporary folder;
    // where it cannot (the temporary "folder" is a file), there is no
    // runtime location. Qt warns about it.
    const QByteArray tmp = qgetenv("TMPDIR");
    const QString notAFolder = QDir::homePath() + QStringLiteral("/not-a-folder");
    QVERIFY(writeText(notAFolder, QByteArray()));
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(notAFolder));
    QVERIFY(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).isEmpty());
    VFSSettings settings;
    const QString home = QDir::homePath();
    QCOMPARE(settings.mountRootPath(), QString(home + QStringLiteral("/.marlin-vfs")));
    QCOMPARE(settings.kioFuseMountPath(), QString(home + QStringLiteral("/.marlin-vfs/kio-fuse")));
    QCOMPARE(settings.kioFuseDBusAddress(), QString(QStringLiteral("unix:path=") + home + QStringLiteral("/.marlin/kio-fuse.socket")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("TMPDIR", tmp);
}

void TestVFSSettings::defaultFavoritePlaces()
{
    const QString home = QDir::homePath();
    for (const char* name : {"Documents", "Music", "Videos", "Downloads"})
        QVERIFY(QDir(home).mkpath(QString::fromLatin1(name)));
    VFSSettings settings;
    QList<FavoritePlace> places = settings.defaultFavoritePlaces();
    QCOMPARE(ids(places), (QList<int>{1000, 1002, 1003, 1004}));
    QCOMPARE(places.at(0).name(), QStringLiteral("Documents"));
    QCOMPARE(places.at(0).m_path, home + QStringLiteral("/Documents"));
    QCOMPARE(places.at(3).name(), QStringLiteral("Downloads"));
    QCOMPARE(places.at(3).m_path, home + QStringLiteral("/Downloads"));

    // A standard folder that is the home folder itself is no favourite.
    const QString userDirs = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs");
    QVERIFY(writeText(userDirs, "XDG_MUSIC_DIR=\"$HOME\"\n"));
    places = settings.defaultFavoritePlaces();
    QVERIFY(QFile::remove(userDirs));
    QCOMPARE(ids(places), (QList<int>{1000, 1003, 1004}));
}

// Pool threads read while the owning thread replaces the values and another
// thread adds bad paths; the sanitizer build checks the memory.
void TestVFSSettings::gettersDuringChanges()
{
    QVERIFY(writeText(userFile(), "[Network Place 1000]\nName=N\nUrl=smb://n.invalid/\n"));
    VFSSettings settings;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!done.load()) {
                QStringList paths = settings.badPaths();
                paths.removeAll(QStringLiteral("/thread"));
                // Every list the owner publishes repeats one path.
                if (!paths.isEmpty() && paths.count(paths.first()) != paths.size())
                    ++torn;
                settings.archiveExtensions();
                settings.isArchiveFileName(QStringLiteral("a.zip"));
                settings.networkPlaces();
                settings.favoritePlaces();
                settings.kioFuseMountPath();
                settings.isNetworkEnabled();
            }
        });
    }
    std::thread adder([&] {
        for (int i = 0; i < 10; ++i)
            settings.addBadPath(QStringLiteral("/thread"));
    });
    for (int round = 0; round < 30; ++round) {
        QStringList paths;
        for (int i = 0; i <= round % 4; ++i)
            paths << QStringLiteral("/p%1").arg(round);
        settings.setBadPaths(paths);
        settings.refresh();
        QCoreApplication::processEvents();
    }
    adder.join();
    done = true;
    for (std::thread& t : readers)
        t.join();
    QCOMPARE(torn.load(), 0);
    settings.setBadPaths({QStringLiteral("/last")});
    settings.refresh();
    QCOMPARE(settings.badPaths(), QStringList{QStringLiteral("/last")});
    QCOMPARE(ids(settings.networkPlaces()), QList<int>{1000});
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Child mode for secondProcessReachesWatcher: another process of the
    // session writing the same file.
    if (argc == 3 && qstrcmp(argv[1], kAddBadPathArgument) == 0) {
        VFS::settings()->addBadPath(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    TestVFSSettings test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vfssettings.moc"

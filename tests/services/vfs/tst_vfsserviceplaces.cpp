// The favourite and network places of wren-vfs-service, started by name from
// the build tree on the test's private bus: migration of the older lists,
// the lists' changes, and what clients see of them through their proxies.
// Every test starts the service afresh on the files it has written.

#include "vfsservicetest.h"

#include "favoriteplace.h"
#include "clients/favoriteplacesmanagerproxy.h"
#include "favouriteplace.h"
#include "networkplace.h"
#include "clients/networkplacesmanagerproxy.h"
#include "networkplacev2.h"
#include "clients/vfsserviceinterface.h"
#include "vfssettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const char* const addArgument = "--add-favourite";
const QString favoritesPath = QStringLiteral("/FavoritePlacesManager");
const QString favoritesInterface = QStringLiteral("kavolinux.FileManager.FavoritePlacesManager");
const QString networkPath = QStringLiteral("/NetworkPlacesManager");
const QString networkInterface = QStringLiteral("kavolinux.FileManager.NetworkPlacesManager");

QString vfsSettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/norvale/marlin-vfs.conf");
}

QByteArray vfsSettingsBytes()
{
    QFile file(vfsSettingsFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString homeFolder(const char* name)
{
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(name);
}

// The lists as the service answers them; the first call starts it.
FavoritePlaceList serviceFavorites()
{
    return qdbus_cast<FavoritePlaceList>(
        variantOf(callVfsService(favoritesPath, favoritesInterface, QStringLiteral("favoritePlaces"))));
}

NetworkPlaceListV2 serviceNetworkPlaces()
{
    return qdbus_cast<NetworkPlaceListV2>(
        variantOf(callVfsService(networkPath, networkInterface, QStringLiteral("networkPlaces"))));
}

bool callWith(const QString& path, const QString& interface, const char* method,
              const QVariant& argument)
{
    return callVfsService(path, interface, QLatin1String(method), {argument}).type()
        == QDBusMessage::ReplyMessage;
}

QList<int> ids(const FavoritePlaceList& places)
{
    QList<int> result;
    for (const FavoritePlace& place : places)
        result << place.id();
    return result;
}

QList<int> ids(const NetworkPlaceListV2& places)
{
    QList<int> result;
    for (const NetworkPlaceV2& place : places)
        result << place.id();
    return result;
}

// The ids with the stored places first, in id order (the settings file does
// not keep their order), then the migrated ones in the order they came.
QList<int> storedThenMigrated(QList<int> ids, int migrated)
{
    std::sort(ids.begin(), ids.end() - std::min(migrated, int(ids.size())));
    return ids;
}

// The other process: adds one favourite and leaves.
int runAddChild(const QString& path)
{
    return callWith(favoritesPath, favoritesInterface, "addFavoritePlace",
                    QVariant::fromValue(FavoritePlace(1000, QStringLiteral("n"), path)))
        ? 0
        : 1;
}

} // namespace

class TestVfsServicePlaces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void firstStartListsExistingDefaultsWithoutWriting();
    void legacyListsMigrateOnce_data();
    void legacyListsMigrateOnce();
    void favouriteRemovalMatchesIdAndPath();
    void favouriteOfAnotherProcessArrivesWithTheSignal();
    void networkUpdateMatchesFirstByName();
    void proxyNumbersAfterHighestNetworkPlace();
    void networkPlacePasswordIsDropped();
};

void TestVfsServicePlaces::init()
{
    QVERIFY(!isVfsServiceOnBus());
    writeFileManagerSettings(20000);
}

void TestVfsServicePlaces::cleanup()
{
    QVERIFY(stopVfsService());
    QFile::remove(vfsSettingsFile());
    for (const char* name : {"Documents", "Music"})
        QDir(homeFolder(name)).removeRecursively();
}

void TestVfsServicePlaces::firstStartListsExistingDefaultsWithoutWriting()
{
    QVERIFY(QDir().mkpath(homeFolder("Documents")));
    QVERIFY(QDir().mkpath(homeFolder("Music")));

    const FavoritePlaceList places = serviceFavorites();
    QCOMPARE(ids(places), (QList<int>{1000, 1002}));
    QCOMPARE(places.at(0).m_path, homeFolder("Documents"));
    QCOMPARE(places.at(1).m_path, homeFolder("Music"));
    QVERIFY(serviceNetworkPlaces().isEmpty());
    QVERIFY(!QFile::exists(vfsSettingsFile()));
}

void TestVfsServicePlaces::legacyListsMigrateOnce_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("legacyFavourites");
    QTest::addColumn<int>("legacyNetworkPlaces");
    QTest::addColumn<QList<int>>("favouriteIds");
    QTest::addColumn<QList<int>>("networkIds");

    QTest::newRow("favourites after 1000 and 1003, network places from scratch")
        << QByteArray("[Favorite Place 1000]\nName=a\nPath=/a\n"
                      "[Favorite Place 1003]\nName=b\nPath=/b\n")
        << 2 << 3 << QList<int>{1000, 1003, 1004, 1005} << QList<int>{1000, 1002, 1005};
    QTest::newRow("favourites from scratch, network places after 1000 and 1001")
        << QByteArray("[Network Place 1000]\nName=a\nUrl=smb://h/a\n"
                      "[Network Place 1001]\nName=b\nUrl=smb://h/b\n")
        << 3 << 2 << QList<int>{1000, 1001, 1002} << QList<int>{1000, 1001, 1002, 1004};
}

void TestVfsServicePlaces::legacyListsMigrateOnce()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, legacyFavourites);
    QFETCH(int, legacyNetworkPlaces);
    QFETCH(QList<int>, favouriteIds);
    QFETCH(QList<int>, networkIds);

    // Defaults exist, and must not join migrated favourites.
    QVERIFY(QDir().mkpath(homeFolder("Documents")));
    QVERIFY(QDir().mkpath(QFileInfo(vfsSettingsFile()).path()));
    QFile file(vfsSettingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(stored), stored.size());
    file.close();

    FavouritePlaceList oldFavourites;
    for (int i = 0; i < legacyFavourites; ++i) {
        const QString n = QString::number(i);
        oldFavourites << FavouritePlace(QStringLiteral("old ") + n, QStringLiteral("/old/") + n);
    }
    NetworkPlaceList legacyPlaces;
    for (int i = 0; i < legacyNetworkPlaces; ++i) {
        const QString n = QString::number(i);
        legacyPlaces << NetworkPlace(QStringLiteral("net ") + n,
                                     QStringLiteral("ftp://u:pw@host/") + n,
                                     QStringLiteral("/mnt/") + n);
    }
    writeFileManagerSettings(20000, {{QStringLiteral("favouritePlaces"),
                                      QVariant::fromValue(oldFavourites)},
                                     {QStringLiteral("networkPlaces"),
                                      QVariant::fromValue(legacyPlaces)}});

    const FavoritePlaceList favourites = serviceFavorites();
    QCOMPARE(storedThenMigrated(ids(favourites), legacyFavourites), favouriteIds);
    const FavoritePlace& lastFavourite = favourites.constLast();
    QCOMPARE(lastFavourite.m_name, oldFavourites.constLast().m_name);
    QCOMPARE(lastFavourite.m_path, oldFavourites.constLast().m_path);

    const NetworkPlaceListV2 places = serviceNetworkPlaces();
    QCOMPARE(storedThenMigrated(ids(places), legacyNetworkPlaces), networkIds);
    const NetworkPlaceV2& lastPlace = places.constLast();
    QCOMPARE(lastPlace.m_name, legacyPlaces.constLast().m_name);
    QCOMPARE(lastPlace.m_url, QStringLiteral("ftp://u@host/") + QString::number(legacyNetworkPlaces - 1));
    QVERIFY(lastPlace.m_localPath.isEmpty());

    // Saved, and the older keys are gone.
    QVERIFY(!fileManagerSetting(QStringLiteral("favouritePlaces")).isValid());
    QVERIFY(!fileManagerSetting(QStringLiteral("networkPlaces")).isValid());
    QVERIFY(!fileManagerSetting(QStringLiteral("Global/serviceLifeTime")).isNull());
    VFSSettings saved;
    QList<int> savedIds = ids(saved.favoritePlaces());
    std::sort(savedIds.begin(), savedIds.end());
    QCOMPARE(savedIds, favouriteIds);
    savedIds = ids(saved.networkPlaces());
    std::sort(savedIds.begin(), savedIds.end());
    QCOMPARE(savedIds, networkIds);
    QVERIFY(!vfsSettingsBytes().contains("pw@"));

    // A second start finds nothing more to move.
    QVERIFY(stopVfsService());
    QList<int> restarted = ids(serviceFavorites());
    std::sort(restarted.begin(), restarted.end());
    QCOMPARE(restarted, favouriteIds);
    restarted = ids(serviceNetworkPlaces());
    std::sort(restarted.begin(), restarted.end());
    QCOMPARE(restarted, networkIds);
}

void TestVfsServicePlaces::favouriteRemovalMatchesIdAndPath()
{
    QVERIFY(serviceFavorites().isEmpty());
    const auto interface = VFSServiceInterface::createManagerInterface(QStringLiteral("FavoritePlacesManager"));
    FavoritePlacesManagerProxy proxy(interface);
    QVERIFY(proxy.favoritePlaces().isEmpty());
    QSignalSpy added(&proxy, &FavoritePlacesManagerProxy::favoritePlaceAdded);
    QSignalSpy removed(&proxy, &FavoritePlacesManagerProxy::favoritePlaceRemoved);

    const FavoritePlace twice(1000, QStringLiteral("a"), QStringLiteral("/p"));
    const FavoritePlace samePathOtherId(1001, QStringLiteral("a"), QStringLiteral("/p"));
    const FavoritePlace sameIdOtherPath(1000, QStringLiteral("a"), QStringLiteral("/q"));
    for (const FavoritePlace& place : {twice, twice, samePathOtherId, sameIdOtherPath})
        QVERIFY(callWith(favoritesPath, favoritesInterface, "addFavoritePlace",
                         QVariant::fromValue(place)));
    QCOMPARE(serviceFavorites().size(), 4);

    // Another name, same id and path: both equal elements go, with one signal.
    const FavoritePlace renamed(1000, QStringLiteral("other name"), QStringLiteral("/p"));
    QVERIFY(callWith(favoritesPath, favoritesInterface, "removeFavoritePlace",
                     QVariant::fromValue(renamed)));
    QCOMPARE(serviceFavorites(), (FavoritePlaceList{samePathOtherId, sameIdOtherPath}));
    FavoritePlaceList saved = VFSSettings().favoritePlaces();
    std::sort(saved.begin(), saved.end());
    QCOMPARE(saved, (FavoritePlaceList{sameIdOtherPath, samePathOtherId}));

    // A later change marks the end of the removal's signals.
    const FavoritePlace marker(1002, QStringLiteral("m"), QStringLiteral("/m"));
    QVERIFY(callWith(favoritesPath, favoritesInterface, "addFavoritePlace",
                     QVariant::fromValue(marker)));
    QTRY_COMPARE_WITH_TIMEOUT(added.size(), 5, 10000);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.constFirst().constFirst().value<FavoritePlace>().m_name, renamed.m_name);
    QCOMPARE(proxy.favoritePlaces(), (FavoritePlaceList{samePathOtherId, sameIdOtherPath, marker}));
}

void TestVfsServicePlaces::favouriteOfAnotherProcessArrivesWithTheSignal()
{
    QVERIFY(serviceFavorites().isEmpty());
    const auto interface = VFSServiceInterface::createManagerInterface(QStringLiteral("FavoritePlacesManager"));
    FavoritePlacesManagerProxy proxy(interface);
    QCOMPARE(proxy.freeNetworkPlaceId(), 1000);
    QSignalSpy added(&proxy, &FavoritePlacesManagerProxy::favoritePlaceAdded);

    const QString path = QStringLiteral("/tmp/ -lead %41 new\nline");
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(addArgument), path});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);

    // Stored by the service, but this process has not run its event loop.
    QCOMPARE(serviceFavorites().size(), 1);
    QVERIFY(proxy.favoritePlaces().isEmpty());
    QVERIFY(added.wait(10000));
    QCOMPARE(proxy.favoritePlaces(),
             (FavoritePlaceList{FavoritePlace(1000, QStringLiteral("n"), path)}));
    QCOMPARE(proxy.freeNetworkPlaceId(), 1001);
}

void TestVfsServicePlaces::networkUpdateMatchesFirstByName()
{
    const auto interface = VFSServiceInterface::createManagerInterface(QStringLiteral("NetworkPlacesManager"));
    NetworkPlacesManagerProxy proxy(interface);
    QVERIFY(proxy.networkPlaces().isEmpty());
    QSignalSpy added(&proxy, &NetworkPlacesManagerProxy::networkPlaceAdded);
    QSignalSpy updated(&proxy, &NetworkPlacesManagerProxy::networkPlaceUpdated);

    const NetworkPlaceV2 first(1000, QStringLiteral("share"), QStringLiteral("smb://h/a"), QString());
    const NetworkPlaceV2 second(1001, QStringLiteral("share"), QStringLiteral("smb://h/b"), QString());
    QVERIFY(proxy.addNetworkPlace(first));
    QVERIFY(proxy.addNetworkPlace(second));
    const QByteArray file = vfsSettingsBytes();
    QVERIFY(file.contains("smb://h/b"));

    // Matched by name alone: the first element takes every field, id included.
    const NetworkPlaceV2 update(1500, QStringLiteral("share"), QStringLiteral("smb://h/c"),
                                QStringLiteral("/run/mnt/c"));
    proxy.updateNetworkPlace(update);
    const NetworkPlaceListV2 places = serviceNetworkPlaces();
    QCOMPARE(places.size(), 2);
    QCOMPARE(places.at(0).id(), 1500);
    QCOMPARE(places.at(0).url(), update.url());
    QCOMPARE(places.at(0).localPath(), update.localPath());
    QCOMPARE(places.at(1).id(), 1001);
    QCOMPARE(places.at(1).url(), second.url());
    QCOMPARE(vfsSettingsBytes(), file);

    // No element has this name: no signal before the next change's.
    proxy.updateNetworkPlace(NetworkPlaceV2(1000, QStringLiteral("none"), QString(), QString()));
    QVERIFY(proxy.addNetworkPlace(NetworkPlaceV2(1002, QStringLiteral("m"), QString(), QString())));
    QTRY_COMPARE_WITH_TIMEOUT(added.size(), 3, 10000);
    QCOMPARE(updated.size(), 1);
    QCOMPARE(updated.constFirst().constFirst().value<NetworkPlaceV2>().localPath(),
             update.localPath());
}

void TestVfsServicePlaces::proxyNumbersAfterHighestNetworkPlace()
{
    for (int id : {5, 1000, 1003})
        QVERIFY(callWith(networkPath, networkInterface, "addNetworkPlace",
                         QVariant::fromValue(NetworkPlaceV2(id, QString::number(id),
                                                            QStringLiteral("smb://h/s"), QString()))));
    const auto interface = VFSServiceInterface::createManagerInterface(QStringLiteral("NetworkPlacesManager"));
    NetworkPlacesManagerProxy proxy(interface);
    QCOMPARE(ids(proxy.networkPlaces()), (QList<int>{5, 1000, 1003}));
    QCOMPARE(proxy.freeNetworkPlaceId(), 1004);
}

void TestVfsServicePlaces::networkPlacePasswordIsDropped()
{
    const auto interface = VFSServiceInterface::createManagerInterface(QStringLiteral("NetworkPlacesManager"));
    NetworkPlacesManagerProxy proxy(interface);
    QVERIFY(proxy.networkPlaces().isEmpty());
    QSignalSpy added(&proxy, &NetworkPlacesManagerProxy::networkPlaceAdded);

    const NetworkPlaceV2 place(1000, QStringLiteral("p"),
                               QStringLiteral("smb://user:s3cr%40t@host/share"), QString());
    QVERIFY(proxy.addNetworkPlace(place));
    const QString expected = QStringLiteral("smb://user@host/share");
    QVERIFY(added.wait(10000));
    QCOMPARE(added.constFirst().constFirst().value<NetworkPlaceV2>().url(), expected);
    QCOMPARE(proxy.networkPlaces().constFirst().url(), expected);
    QCOMPARE(serviceNetworkPlaces().constFirst().url(), expected);
    QCOMPARE(VFSSettings().networkPlaces().constFirst().url(), expected);
    QVERIFY(!vfsSettingsBytes().contains("s3cr"));
}

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], addArgument) == 0) {
        QCoreApplication app(argc, argv);
        return runAddChild(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestVfsServicePlaces test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vfsserviceplaces.moc"

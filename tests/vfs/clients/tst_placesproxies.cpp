// The proxies of the VFS service's place lists, mount registries and storage
// devices, against a fake service on the test's private bus.

#include "fakevfsservice.h"
#include "clients/favoriteplacesmanagerproxy.h"
#include "clients/fusemountsmanagerproxy.h"
#include "clients/kiofusemountsmanagerproxy.h"
#include "clients/networkmountsmanagerproxy.h"
#include "clients/networkplacesmanagerproxy.h"
#include "clients/networkresourcesmanagerproxy.h"
#include "clients/smbbrowserproxy.h"
#include "mounting/storageplaceejectjob.h"
#include "mounting/storageplacemountjob.h"
#include "clients/storageplacesmanagerproxy.h"
#include "mounting/storageplaceunmountjob.h"
#include "clients/vfsserviceinterface.h"

#include "entryfactory_p.h"

#include <QDBusArgument>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

// These names select one interface of the fake service. The same constant goes to interface() when
// a proxy is built and to setReply(), calls() or emitSignal() afterwards, so a mismatch would
// leave the proxy talking to an interface the test never prepared.
const QString favorites = QStringLiteral("FavoritePlacesManager");
const QString networkPlaces = QStringLiteral("NetworkPlacesManager");
const QString storage = QStringLiteral("StoragePlacesManager");
const QString resources = QStringLiteral("NetworkResourcesManager");
const QString networkMounts = QStringLiteral("NetworkMountsManager");
const QString fuseMounts = QStringLiteral("FuseMountsManager");
const QString kioFuse = QStringLiteral("KioFuseMountsManager");

// A name nobody owns and nothing activates.
const QString absentService = QStringLiteral("kavolinux.marlin.vfs.absent");

// Keeps the C++ type inside the variant, so reply and signal arguments carry a FavoritePlace or a
// StoragePlaceList as such. Plain strings and bools are passed without it, since QVariant converts
// from them implicitly.
template<typename T>
QVariant v(const T& value)
{
    return QVariant::fromValue(value);
}

// A structure that came in over D-Bus sits in its variant as an undecoded QDBusArgument, which
// value<T>() would not unpack. qdbus_cast() demarshals it, so recorded call arguments of
// structured types are read through here, and plain strings with toString().
template<typename T>
T argumentAs(const QVariant& argument)
{
    return qdbus_cast<T>(argument);
}

// The path comes before the name here, while the constructor takes the name first. The name
// defaults to one shared value because most checks go by id and path.
FavoritePlace favorite(int id, const QString& path, const QString& name = QStringLiteral("f"))
{
    return FavoritePlace(id, name, path);
}

// The last constructor argument stays empty; the test that needs a local path sets it afterwards
// with setLocalPath().
NetworkPlaceV2 networkPlace(int id, const QString& name, const QString& url = QString())
{
    return NetworkPlaceV2(id, name, url, QString());
}

// The udi doubles as the name, so one string identifies a record. The mounted flag is the part
// tests vary: two records with the same udi but different flags show which of the old and new
// state was delivered.
StoragePlace storagePlace(const QString& udi, bool mounted = false)
{
    StoragePlace place;
    place.m_udi = udi;
    place.m_name = udi;
    place.m_mounted = mounted;
    place.m_mountable = true;
    place.m_type = StoragePlace::UsbDisk;
    return place;
}

NetworkResource resource(const QString& device, const QString& mountPoint, int type = 0)
{
    NetworkResource r;
    r.device = device;
    r.mountPoint = mountPoint;
    r.type = type;
    return r;
}

// Keeps the order of the list, so one comparison checks both which places are present and where
// they stand.
QList<int> ids(const FavoritePlaceList& list)
{
    QList<int> result;
    for (const FavoritePlace& place : list)
        result << place.id();
    return result;
}

// Runs a function on a thread of its own, like a listing on the pool.
template<typename F>
std::unique_ptr<QThread> runOnThread(F f)
{
    // QThread::create() returns a thread that has not started, owned by the caller. Destroying a
    // QThread that still runs aborts the program, so the caller has to wait() for it before the
    // pointer goes, and whatever the function captured by reference has to live as long.
    std::unique_ptr<QThread> thread(QThread::create(f));
    thread->start();
    return thread;
}

} // namespace

// Each test prepares replies on the fake service, builds a proxy on one of its interfaces and then
// checks three things: what the proxy returns, which calls the service recorded and which signals
// the proxy emits. Replies are set before the first read, because a caching proxy asks just once.
// Spies are made before the signal is sent, since wait() needs a connection that is already in
// place.
class PlacesProxiesTest : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<FakeVfsService> m_service;

private Q_SLOTS:
    // A failed check here makes Qt Test skip the test functions, so they can rely on a service
    // that is running.
    void initTestCase()
    {
        m_service = std::make_unique<FakeVfsService>();
        QVERIFY(m_service->start());
    }

    void cleanupTestCase() { m_service.reset(); }

    // Runs before each test function and each data row. It calls the service's own reset(), not
    // that of the unique_ptr as in cleanupTestCase(), so the service lives on while call counts
    // start again from zero and can be compared with absolute numbers.
    void init() { m_service->reset(); }

    // Favourite places.

    void favoritesFillOnceWithOneCall()
    {
        m_service->setReply(favorites, QStringLiteral("favoritePlaces"),
                            {v(FavoritePlaceList{favorite(1000, QStringLiteral("/a")),
                                                 favorite(5, QStringLiteral("/b"))})});
        FavoritePlacesManagerProxy proxy(m_service->interface(favorites));
        // Building the proxy must not read the list; the call belongs to the first
        // favoritePlaces().
        QCOMPARE(m_service->callCount(favorites, QStringLiteral("favoritePlaces")), 0);
        // The ids come back as 1000, 5, in the order of the reply, so the proxy may not sort them.
        // The three reads here and below together account for a single call.
        QCOMPARE(ids(proxy.favoritePlaces()), (QList<int>{1000, 5}));
        QCOMPARE(ids(proxy.favoritePlaces()), (QList<int>{1000, 5}));
        QCOMPARE(proxy.favoritePlaces().at(1).m_path, QStringLiteral("/b"));
        QCOMPARE(m_service->callCount(favorites, QStringLiteral("favoritePlaces")), 1);
    }

    void favoritesStayEmptyWhenServiceAbsent()
    {
        // The interface is made while nobody owns the name, because start() is not called until
        // later in the test. The first read therefore fails, and the free id is worked out from an
        // empty list.
        FakeVfsService late(absentService);
        FavoritePlacesManagerProxy proxy(late.interface(favorites));
        QVERIFY(proxy.favoritePlaces().isEmpty());
        QCOMPARE(proxy.freeNetworkPlaceId(), 1000);

        // The failed first read counts: a service that appears later is not
        // asked again.
        late.setReply(favorites, QStringLiteral("favoritePlaces"),
                      {v(FavoritePlaceList{favorite(1000, QStringLiteral("/a"))})});
        // The reply already holds /a when the service appears, so a second request would have
        // filled the list. The empty list and the count of zero together show that none was sent.
        QVERIFY(late.start());
        QVERIFY(proxy.favoritePlaces().isEmpty());
        QCOMPARE(late.callCount(favorites, QStringLiteral("favoritePlaces")), 0);
    }

    void favoritesFollowSignalsBeforeReemitting()
    {
        m_service->setReply(favorites, QStringLiteral("favoritePlaces"),
                            {v(FavoritePlaceList{favorite(1000, QStringLiteral("/a"))})});
        FavoritePlacesManagerProxy proxy(m_service->interface(favorites));
        // The cache has to be filled first: a signal that arrives before the first read does not
        // change the list, and the checks below would then test nothing.
        proxy.favoritePlaces();

        // The handlers read the list from inside the signal. Reading it after wait() could not
        // tell whether the cache changed before or after the signal was passed on, and receivers
        // that refresh from the proxy depend on the former.
        QList<int> seenOnAdd, seenOnRemove;
        connect(&proxy, &FavoritePlacesManagerProxy::favoritePlaceAdded, this,
                [&] { seenOnAdd = ids(proxy.favoritePlaces()); });
        connect(&proxy, &FavoritePlacesManagerProxy::favoritePlaceRemoved, this,
                [&] { seenOnRemove = ids(proxy.favoritePlaces()); });

        QSignalSpy added(&proxy, &FavoritePlacesManagerProxy::favoritePlaceAdded);
        QVERIFY(m_service->emitSignal(favorites, QStringLiteral("favoritePlaceAdded"),
                                      {v(favorite(1001, QStringLiteral("/b")))}));
        QVERIFY(added.wait());
        QCOMPARE(added.at(0).at(0).value<FavoritePlace>().m_path, QStringLiteral("/b"));
        QCOMPARE(seenOnAdd, (QList<int>{1000, 1001}));

        // Removal compares id and path: the name plays no part.
        QSignalSpy removed(&proxy, &FavoritePlacesManagerProxy::favoritePlaceRemoved);
        // The cache holds 1000 at /a and 1001 at /b. The record sent has id 1000 and path /a under
        // a different name, and it still takes the first one out, leaving 1001.
        QVERIFY(m_service->emitSignal(
            favorites, QStringLiteral("favoritePlaceRemoved"),
            {v(favorite(1000, QStringLiteral("/a"), QStringLiteral("other name")))}));
        QVERIFY(removed.wait());
        QCOMPARE(seenOnRemove, (QList<int>{1001}));

        // Unknown places change nothing and are passed on all the same.
        QVERIFY(m_service->emitSignal(favorites, QStringLiteral("favoritePlaceRemoved"),
                                      {v(favorite(1001, QStringLiteral("/elsewhere")))}));
        QVERIFY(removed.wait());
        // Id 1001 is in the cache, but with path /b and not /elsewhere, so matching by id alone
        // would wrongly have emptied the list.
        QCOMPARE(ids(proxy.favoritePlaces()), (QList<int>{1001}));
    }

    // With no read made or under way there is no list to amend, and the first read will fetch a
    // complete one. The reply lacks 1001, so a result of just 1000 shows that the signal left
    // nothing behind to be merged later.
    void favoritesSignalBeforeFirstReadLeavesCacheAlone()
    {
        m_service->setReply(favorites, QStringLiteral("favoritePlaces"),
                            {v(FavoritePlaceList{favorite(1000, QStringLiteral("/a"))})});
        FavoritePlacesManagerProxy proxy(m_service->interface(favorites));
        QSignalSpy added(&proxy, &FavoritePlacesManagerProxy::favoritePlaceAdded);
        QVERIFY(m_service->emitSignal(favorites, QStringLiteral("favoritePlaceAdded"),
                                      {v(favorite(1001, QStringLiteral("/b")))}));
        QVERIFY(added.wait());
        QCOMPARE(ids(proxy.favoritePlaces()), (QList<int>{1000}));
    }

    // Adding and removing are plain requests; the cache waits for the service to report the
    // change. The fake service emits no signal here, so the list stays empty even though the
    // request to add 1002 was delivered with its id and name intact.
    void favoritesChangeOnlyThroughTheSignal()
    {
        m_service->setReply(favorites, QStringLiteral("favoritePlaces"), {v(FavoritePlaceList())});
        m_service->setReply(favorites, QStringLiteral("addFavoritePlace"), {});
        m_service->setReply(favorites, QStringLiteral("removeFavoritePlace"), {});
        FavoritePlacesManagerProxy proxy(m_service->interface(favorites));
        proxy.favoritePlaces();

        proxy.addFavoritePlace(favorite(1002, QStringLiteral("/c"), QStringLiteral("C")));
        proxy.removeFavoritePlace(favorite(1003, QStringLiteral("/d")));
        const QList<QVariantList> adds = m_service->calls(favorites, QStringLiteral("addFavoritePlace"));
        QCOMPARE(adds.size(), 1);
        const FavoritePlace sent = argumentAs<FavoritePlace>(adds.at(0).at(0));
        QCOMPARE(sent.id(), 1002);
        QCOMPARE(sent.m_name, QStringLiteral("C"));
        QCOMPARE(m_service->callCount(favorites, QStringLiteral("removeFavoritePlace")), 1);
        QVERIFY(proxy.favoritePlaces().isEmpty());
    }

    // The free id is one above the largest cached id, and at least 1000. Ids 3 and 999 lie below
    // that floor and give 1000. With 1000 and 1003 the result is 1004, so the gap at 1001 is not
    // reused. With 1007 before 1002 it is 1008, so looking at the last element would not be
    // enough.
    void favoritesFreeId_data()
    {
        QTest::addColumn<QList<int>>("cached");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << QList<int>() << 1000;
        QTest::newRow("system only") << QList<int>{3, 999} << 1000;
        QTest::newRow("user ids") << QList<int>{5, 1000, 1003} << 1004;
        QTest::newRow("unordered") << QList<int>{1007, 1002} << 1008;
    }

    void favoritesFreeId()
    {
        QFETCH(QList<int>, cached);
        QFETCH(int, expected);
        FavoritePlaceList list;
        for (int id : qAsConst(cached))
            list << favorite(id, QStringLiteral("/p%1").arg(id));
        m_service->setReply(favorites, QStringLiteral("favoritePlaces"), {v(list)});
        FavoritePlacesManagerProxy proxy(m_service->interface(favorites));
        // Nothing has read the list before this point, so asking for a free id has to trigger the
        // first read itself; otherwise each row would give 1000.
        QCOMPARE(proxy.freeNetworkPlaceId(), expected);
    }

    // A proxy does not keep its interface alive. Once the interface is released, requests are
    // dropped without a call and reads give an empty list. The free id is then 1000 although the
    // service holds a place with that id, because it is derived from the empty list.
    void interfaceGoneSendsNothing()
    {
        m_service->setReply(favorites, QStringLiteral("favoritePlaces"),
                            {v(FavoritePlaceList{favorite(1000, QStringLiteral("/a"))})});
        FavoritePlacesManagerProxy proxy(m_service->interface(favorites));
        m_service->releaseInterfaces();
        proxy.addFavoritePlace(favorite(1000, QStringLiteral("/a")));
        QVERIFY(proxy.favoritePlaces().isEmpty());
        QCOMPARE(proxy.freeNetworkPlaceId(), 1000);
        QCOMPARE(m_service->callCount(favorites, QStringLiteral("favoritePlaces")), 0);
        QCOMPARE(m_service->callCount(favorites, QStringLiteral("addFavoritePlace")), 0);
    }

    // A listing thread may make the first read while the service reports a
    // change: the proxy's thread must not wait for the read, and the change
    // must not be lost when the reply predates it.
    void fillOnAnotherThreadKeepsChangesReportedMeanwhile()
    {
        // Starts at zero, so the handler blocks until the test releases it and the reply is held
        // back for as long as the test needs. The handler must run on another thread than the
        // test, or the release below could not be reached.
        QSemaphore release;
        m_service->setHandler(favorites, QStringLiteral("favoritePlaces"),
                              [&](const QDBusMessage& call) {
                                  release.acquire();
                                  return call.createReply(
                                      v(FavoritePlaceList{favorite(1000, QStringLiteral("/a"))}));
                              });
        FavoritePlacesManagerProxy proxy(m_service->interface(favorites));
        FavoritePlaceList seenByThread;
        // The lambda writes to seenByThread by reference. The test reads that variable after
        // wait() has returned, when the thread has finished, so the two do not race.
        auto thread = runOnThread([&] { seenByThread = proxy.favoritePlaces(); });
        // Once the call is recorded, the read is in flight with its reply blocked. The signal sent
        // next therefore falls between request and reply. QTRY_COMPARE keeps the event loop
        // turning while it polls.
        QTRY_COMPARE(m_service->callCount(favorites, QStringLiteral("favoritePlaces")), 1);

        QSignalSpy added(&proxy, &FavoritePlacesManagerProxy::favoritePlaceAdded);
        QVERIFY(m_service->emitSignal(favorites, QStringLiteral("favoritePlaceAdded"),
                                      {v(favorite(1001, QStringLiteral("/b")))}));
        // This has to succeed while the reply is still held back. If the other thread kept a lock
        // during its call and the signal handler needed it, the proxy could not handle the signal
        // here and the wait would time out.
        QVERIFY(added.wait());

        release.release();
        QVERIFY(thread->wait(10000));
        // The reply holds just 1000 and the signal brought 1001. The reading thread must get both,
        // and so must a later read from the cache, without a second call.
        QCOMPARE(ids(seenByThread), (QList<int>{1000, 1001}));
        QCOMPARE(ids(proxy.favoritePlaces()), (QList<int>{1000, 1001}));
        QCOMPARE(m_service->callCount(favorites, QStringLiteral("favoritePlaces")), 1);
    }

    // Network places.

    void networkPlacesFillOnceAndFreeId()
    {
        m_service->setReply(networkPlaces, QStringLiteral("networkPlaces"),
                            {v(NetworkPlaceListV2{networkPlace(5, QStringLiteral("sys")),
                                                  networkPlace(1000, QStringLiteral("a")),
                                                  networkPlace(1003, QStringLiteral("b"))})});
        NetworkPlacesManagerProxy proxy(m_service->interface(networkPlaces));
        QCOMPARE(proxy.networkPlaces().size(), 3);
        // One above the largest id, 1003. Both this and the read before it are served by the same
        // single call.
        QCOMPARE(proxy.freeNetworkPlaceId(), 1004);
        QCOMPARE(m_service->callCount(networkPlaces, QStringLiteral("networkPlaces")), 1);
    }

    // A failed call to add gives false, the same answer as a refusal, so the caller cannot tell
    // the two apart by the return value.
    void networkPlacesAbsentService()
    {
        FakeVfsService absent(absentService);
        NetworkPlacesManagerProxy proxy(absent.interface(networkPlaces));
        QVERIFY(proxy.networkPlaces().isEmpty());
        QCOMPARE(proxy.freeNetworkPlaceId(), 1000);
        QVERIFY(!proxy.addNetworkPlace(networkPlace(1000, QStringLiteral("a"))));
    }

    // The return value is the service's own bool, and a D-Bus error counts as false. The list is
    // not read, so adding does not depend on a filled cache.
    void networkPlacesAddAnswersTheService()
    {
        NetworkPlacesManagerProxy proxy(m_service->interface(networkPlaces));
        m_service->setReply(networkPlaces, QStringLiteral("addNetworkPlace"), {true});
        QVERIFY(proxy.addNetworkPlace(networkPlace(1000, QStringLiteral("a"))));
        m_service->setError(networkPlaces, QStringLiteral("addNetworkPlace"),
                            QStringLiteral("kavolinux.FileManager.Failed"), QStringLiteral("no"));
        QVERIFY(!proxy.addNetworkPlace(networkPlace(1001, QStringLiteral("b"))));
        QCOMPARE(m_service->callCount(networkPlaces, QStringLiteral("addNetworkPlace")), 2);
    }

    void networkPlacesFollowSignals()
    {
        m_service->setReply(networkPlaces, QStringLiteral("networkPlaces"),
                            {v(NetworkPlaceListV2{networkPlace(1000, QStringLiteral("a")),
                                                  networkPlace(1001, QStringLiteral("b"))})});
        NetworkPlacesManagerProxy proxy(m_service->interface(networkPlaces));
        proxy.networkPlaces();

        // Updated in place when id and name match.
        NetworkPlaceV2 changed = networkPlace(1001, QStringLiteral("b"), QStringLiteral("smb://h/s"));
        // The changed record differs from the cached one in both url and local path, and both are
        // checked, so the whole record has to be taken over and not a single field.
        changed.setLocalPath(QStringLiteral("/mnt/s"));
        NetworkPlaceListV2 seen;
        connect(&proxy, &NetworkPlacesManagerProxy::networkPlaceUpdated, this,
                [&] { seen = proxy.networkPlaces(); });
        QSignalSpy updated(&proxy, &NetworkPlacesManagerProxy::networkPlaceUpdated);
        QVERIFY(m_service->emitSignal(networkPlaces, QStringLiteral("networkPlaceUpdated"),
                                      {v(changed)}));
        QVERIFY(updated.wait());
        QCOMPARE(seen.at(1).localPath(), QStringLiteral("/mnt/s"));
        QCOMPARE(seen.at(1).url(), QStringLiteral("smb://h/s"));

        // No match by id and name: the cache stays, the signal goes on.
        QVERIFY(m_service->emitSignal(networkPlaces, QStringLiteral("networkPlaceUpdated"),
                                      {v(networkPlace(1002, QStringLiteral("b"),
                                                      QStringLiteral("ftp://x")))}));
        QVERIFY(updated.wait());
        QCOMPARE(updated.count(), 2);
        QCOMPARE(proxy.networkPlaces().at(1).url(), QStringLiteral("smb://h/s"));

        QSignalSpy added(&proxy, &NetworkPlacesManagerProxy::networkPlaceAdded);
        QVERIFY(m_service->emitSignal(networkPlaces, QStringLiteral("networkPlaceAdded"),
                                      {v(networkPlace(1002, QStringLiteral("c")))}));
        QVERIFY(added.wait());
        QSignalSpy removed(&proxy, &NetworkPlacesManagerProxy::networkPlaceRemoved);
        QVERIFY(m_service->emitSignal(networkPlaces, QStringLiteral("networkPlaceRemoved"),
                                      {v(networkPlace(1000, QStringLiteral("a")))}));
        QVERIFY(removed.wait());
        // From 1000 a and 1001 b, adding 1002 c appends at the end and removing 1000 a shifts the
        // rest down, leaving b and c in that order.
        const NetworkPlaceListV2 list = proxy.networkPlaces();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).name(), QStringLiteral("b"));
        QCOMPARE(list.at(1).name(), QStringLiteral("c"));
    }

    // Storage places.

    void storagePlacesFillOnce()
    {
        m_service->setReply(storage, QStringLiteral("availableStoragePlaces"),
                            {v(StoragePlaceList{storagePlace(QStringLiteral("/dev/1"))})});
        StoragePlacesManagerProxy proxy(m_service->interface(storage));
        QCOMPARE(proxy.availableStoragePlaces().size(), 1);
        QCOMPARE(proxy.availableStoragePlaces().at(0).udi(), QStringLiteral("/dev/1"));
        QCOMPARE(m_service->callCount(storage, QStringLiteral("availableStoragePlaces")), 1);
    }

    // A call that cannot be answered gives a default record, with an empty product and size zero,
    // instead of an error the caller would have to handle.
    void storagePlacesAbsentService()
    {
        FakeVfsService absent(absentService);
        StoragePlacesManagerProxy proxy(absent.interface(storage));
        QVERIFY(proxy.availableStoragePlaces().isEmpty());
        const StorageDeviceInfo info = proxy.storageDeviceInfo(storagePlace(QStringLiteral("/dev/1")));
        QVERIFY(info.product.isEmpty());
        QCOMPARE(info.size, quint64(0));
    }

    // The service sends one record, while the proxy's signal has two arguments: the new record and
    // the one it replaced in the cache. Receivers can so see what changed, here a device going
    // from unmounted to mounted. The cache already holds the new record when they are called.
    void storagePlaceUpdatedCarriesTheOldRecord()
    {
        m_service->setReply(storage, QStringLiteral("availableStoragePlaces"),
                            {v(StoragePlaceList{storagePlace(QStringLiteral("/dev/1")),
                                                storagePlace(QStringLiteral("/dev/2"))})});
        StoragePlacesManagerProxy proxy(m_service->interface(storage));
        proxy.availableStoragePlaces();

        StoragePlaceList seen;
        connect(&proxy, &StoragePlacesManagerProxy::storagePlaceUpdated, this,
                [&] { seen = proxy.availableStoragePlaces(); });
        QSignalSpy updated(&proxy, &StoragePlacesManagerProxy::storagePlaceUpdated);
        QVERIFY(m_service->emitSignal(storage, QStringLiteral("storagePlaceUpdated"),
                                      {v(storagePlace(QStringLiteral("/dev/2"), true))}));
        QVERIFY(updated.wait());
        const StoragePlace newRecord = updated.at(0).at(0).value<StoragePlace>();
        const StoragePlace oldRecord = updated.at(0).at(1).value<StoragePlace>();
        QVERIFY(newRecord.isMounted());
        QCOMPARE(oldRecord.udi(), QStringLiteral("/dev/2"));
        QVERIFY(!oldRecord.isMounted());
        QVERIFY(seen.at(1).isMounted());

        // A device the list does not hold: default old record, nothing added.
        QVERIFY(m_service->emitSignal(storage, QStringLiteral("storagePlaceUpdated"),
                                      {v(storagePlace(QStringLiteral("/dev/3"), true))}));
        QVERIFY(updated.wait());
        const StoragePlace none = updated.at(1).at(1).value<StoragePlace>();
        // A default record reports itself as mountable, so that flag says nothing about a real
        // device. The empty udi is what tells a receiver that there was no old record.
        QVERIFY(none.udi().isEmpty());
        QVERIFY(!none.isMounted());
        QVERIFY(none.isMountable());
        QVERIFY(!none.isEjectable());
        QCOMPARE(proxy.availableStoragePlaces().size(), 2);
    }

    // With no list read yet there is nothing to compare with, so the signal still goes out but
    // with a default old record, as for an unknown device.
    void storagePlaceUpdatedBeforeFirstRead()
    {
        StoragePlacesManagerProxy proxy(m_service->interface(storage));
        QSignalSpy updated(&proxy, &StoragePlacesManagerProxy::storagePlaceUpdated);
        QVERIFY(m_service->emitSignal(storage, QStringLiteral("storagePlaceUpdated"),
                                      {v(storagePlace(QStringLiteral("/dev/1"), true))}));
        QVERIFY(updated.wait());
        QVERIFY(updated.at(0).at(1).value<StoragePlace>().udi().isEmpty());
    }

    void storagePlacesAddedAndRemoved()
    {
        m_service->setReply(storage, QStringLiteral("availableStoragePlaces"),
                            {v(StoragePlaceList{storagePlace(QStringLiteral("/dev/1"))})});
        StoragePlacesManagerProxy proxy(m_service->interface(storage));
        proxy.availableStoragePlaces();
        QSignalSpy added(&proxy, &StoragePlacesManagerProxy::storagePlaceAdded);
        // No test for a record of the same device: a second one is added.
        QVERIFY(m_service->emitSignal(storage, QStringLiteral("storagePlaceAdded"),
                                      {v(storagePlace(QStringLiteral("/dev/1")))}));
        QVERIFY(added.wait());
        QCOMPARE(proxy.availableStoragePlaces().size(), 2);
        QSignalSpy removed(&proxy, &StoragePlacesManagerProxy::storagePlaceRemoved);
        QVERIFY(m_service->emitSignal(storage, QStringLiteral("storagePlaceRemoved"),
                                      {v(storagePlace(QStringLiteral("/dev/1")))}));
        QVERIFY(removed.wait());
        // One removal takes out both records of /dev/1, bringing the list from two to none.
        // Stopping at the first match would leave the duplicate behind.
        QVERIFY(proxy.availableStoragePlaces().isEmpty());
    }

    // Unlike the list of places, device information is not cached: two requests for the same place
    // reach the service twice, each with the place as its argument.
    void storageDeviceInfoAsksEachTime()
    {
        StorageDeviceInfo info;
        info.product = QStringLiteral("Stick");
        info.size = 42;
        info.hasQuotaUsage = true;
        m_service->setReply(storage, QStringLiteral("storageDeviceInfo"), {v(info)});
        StoragePlacesManagerProxy proxy(m_service->interface(storage));
        const StoragePlace place = storagePlace(QStringLiteral("/dev/1"));
        QCOMPARE(proxy.storageDeviceInfo(place).product, QStringLiteral("Stick"));
        const StorageDeviceInfo second = proxy.storageDeviceInfo(place);
        QCOMPARE(second.size, quint64(42));
        // The reply was built with this flag set, yet it arrives unset, while product and size
        // come through. Callers of the proxy cannot rely on the flag to reflect what the service
        // knows.
        QVERIFY(!second.hasQuotaUsage);
        const QList<QVariantList> calls = m_service->calls(storage, QStringLiteral("storageDeviceInfo"));
        QCOMPARE(calls.size(), 2);
        QCOMPARE(argumentAs<StoragePlace>(calls.at(1).at(0)).udi(), QStringLiteral("/dev/1"));
    }

    // Error 0 means success and 2 means that the service refused, in which case the text of its
    // D-Bus error becomes the job's error string unchanged. Error 1, for a missing interface, has
    // a test of its own.
    void storageJobs_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<int>("expectedError");
        QTest::addColumn<QString>("expectedText");
        QTest::newRow("mount") << "mountStoragePlace" << false << 0 << QString();
        QTest::newRow("unmount") << "unmountStoragePlace" << false << 0 << QString();
        QTest::newRow("eject") << "ejectStoragePlaceDevice" << false << 0 << QString();
        QTest::newRow("mount refused") << "mountStoragePlace" << true << 2
                                       << "Already mounting this device";
        QTest::newRow("eject refused") << "ejectStoragePlaceDevice" << true << 2
                                       << "Eject operation is not supported";
    }

    void storageJobs()
    {
        QFETCH(QString, method);
        QFETCH(bool, fail);
        QFETCH(int, expectedError);
        QFETCH(QString, expectedText);
        if (fail)
            m_service->setError(storage, method, QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                expectedText);
        else
            m_service->setReply(storage, method, {true});
        StoragePlacesManagerProxy proxy(m_service->interface(storage));
        const StoragePlace place = storagePlace(QStringLiteral("/dev/7"));
        // The test is on the start of the name because "unmountStoragePlace" also contains
        // "mount". The casts are needed since the branches of a conditional must agree on one
        // type.
        Job* job = method.startsWith(QLatin1String("mount"))
            ? static_cast<Job*>(proxy.createMountJob(place))
            : method.startsWith(QLatin1String("unmount"))
            ? static_cast<Job*>(proxy.createUnmountJob(place))
            : static_cast<Job*>(proxy.createEjectJob(place));
        // The job comes without a parent, so no other object will delete it on the caller's
        // behalf.
        QVERIFY(!job->parent());
        // Keeps the job alive past its finished signal, so that its error and text can be read;
        // the test then has to delete it.
        job->setDeleteOnFinish(false);
        QSignalSpy finished(job, &Job::finished);
        job->start();
        // start() sends the request and returns before the outcome is known. The answer comes in
        // through the event loop, which runs inside the wait() below.
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait());
        QCOMPARE(job->error(), expectedError);
        QCOMPARE(job->errorString(), expectedText);
        const QList<QVariantList> calls = m_service->calls(storage, method);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(argumentAs<StoragePlace>(calls.at(0).at(0)).udi(), QStringLiteral("/dev/7"));
        delete job;
    }

    // With no interface there is no answer to wait for, so the job finishes within start() itself.
    // Whoever wants the finished signal therefore has to connect before starting the job, as the
    // spy does here.
    void storageJobWithoutInterfaceFinishesInStart()
    {
        StoragePlacesManagerProxy proxy(m_service->interface(storage));
        // The interface goes after the proxy was built but before the job is made, so the job has
        // nothing to hold on to. The next test swaps these last two steps.
        m_service->releaseInterfaces();
        Job* job = proxy.createMountJob(storagePlace(QStringLiteral("/dev/1")));
        job->setDeleteOnFinish(false);
        QSignalSpy finished(job, &Job::finished);
        job->start();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(job->error(), 1);
        QCOMPARE(job->errorString(), QStringLiteral("Can't get service interface"));
        delete job;
    }

    void storageJobKeepsInterfaceAlive()
    {
        m_service->setReply(storage, QStringLiteral("unmountStoragePlace"), {true});
        StoragePlacesManagerProxy proxy(m_service->interface(storage));
        // The job is made while the interface still exists and has to hold it from that moment.
        // Releasing it afterwards must not harm the job, which would otherwise end with error 1
        // when executed.
        Job* job = proxy.createUnmountJob(storagePlace(QStringLiteral("/dev/1")));
        m_service->releaseInterfaces();
        job->setDeleteOnFinish(false);
        job->exec();
        QCOMPARE(job->error(), 0);
        delete job;
    }

    // Network resources.

    void networkResourcesFillOnceAndFollowSignals()
    {
        // Both resources have type 0, the default of the helper, which a later check relies on to
        // build one that differs in type alone.
        const NetworkResource a = resource(QStringLiteral("//h/a"), QStringLiteral("/mnt/a"));
        const NetworkResource b = resource(QStringLiteral("//h/b"), QStringLiteral("/mnt/b"));
        m_service->setReply(resources, QStringLiteral("networkResources"),
                            {v(NetworkResourceList{a, b})});
        NetworkResourcesManagerProxy proxy(m_service->interface(resources));
        QCOMPARE(proxy.networkResources(), (NetworkResourceList{a, b}));
        QCOMPARE(m_service->callCount(resources, QStringLiteral("networkResources")), 1);

        // Removed and added again: it moves to the end.
        QSignalSpy removed(&proxy, &NetworkResourcesManagerProxy::networkResourceRemoved);
        QSignalSpy added(&proxy, &NetworkResourcesManagerProxy::networkResourceAdded);
        NetworkResourceList seen;
        connect(&proxy, &NetworkResourcesManagerProxy::networkResourceAdded, this,
                [&] { seen = proxy.networkResources(); });
        QVERIFY(m_service->emitSignal(resources, QStringLiteral("networkResourceRemoved"), {v(a)}));
        QVERIFY(m_service->emitSignal(resources, QStringLiteral("networkResourceAdded"), {v(a)}));
        // Waiting for the second signal is enough: D-Bus keeps the order of messages from one
        // sender, so the removal has been handled by then, as the count of 1 confirms.
        QVERIFY(added.wait());
        QCOMPARE(removed.count(), 1);
        QCOMPARE(seen, (NetworkResourceList{b, a}));

        // All three fields must match for a removal.
        QVERIFY(m_service->emitSignal(resources, QStringLiteral("networkResourceRemoved"),
                                      {v(resource(QStringLiteral("//h/b"), QStringLiteral("/mnt/b"), 1))}));
        QVERIFY(removed.wait());
        // The record sent equals b in device and mount point but has type 1 instead of 0, so b
        // stays in the list. The signal is still passed on, or the wait would have failed.
        QCOMPARE(proxy.networkResources(), (NetworkResourceList{b, a}));
    }

    void networkResourcesAbsentService()
    {
        FakeVfsService absent(absentService);
        NetworkResourcesManagerProxy proxy(absent.interface(resources));
        QVERIFY(proxy.networkResources().isEmpty());
    }

    // Mount registries: nothing cached.

    void networkMountsAskEveryTime()
    {
        // The entry has two different paths. The reply and the signal are checked by the local
        // path, the recorded request by path(), so between them both are seen to survive the
        // transfer.
        const Entry entry = EntryFactory::make(QStringLiteral("_/Network/FTP/u@h"),
                                               QStringLiteral("/run/m/ftp/h"),
                                               Entry::FtpSharePlaceType);
        m_service->setReply(networkMounts, QStringLiteral("mounts"),
                            {v(StringEntryMap{{QStringLiteral("ftp://u@h"), entry}})});
        m_service->setReply(networkMounts, QStringLiteral("addMount"), {});
        NetworkMountsManagerProxy proxy(m_service->interface(networkMounts));
        QCOMPARE(proxy.mounts().value(QStringLiteral("ftp://u@h")).localPath(),
                 QStringLiteral("/run/m/ftp/h"));
        proxy.mounts();
        // Two reads, two calls: with no cache there is no copy that could go stale, at the price
        // of a round trip for each read.
        QCOMPARE(m_service->callCount(networkMounts, QStringLiteral("mounts")), 2);

        proxy.addMount(QStringLiteral("ftp://u@h"), entry);
        const QList<QVariantList> calls = m_service->calls(networkMounts, QStringLiteral("addMount"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.at(0).at(0).toString(), QStringLiteral("ftp://u@h"));
        QCOMPARE(argumentAs<Entry>(calls.at(0).at(1)).path(), entry.path());

        // No list is kept in step here; the signal is passed on with its key and entry as they
        // came.
        QSignalSpy mountAdded(&proxy, &NetworkMountsManagerProxy::mountAdded);
        QVERIFY(m_service->emitSignal(networkMounts, QStringLiteral("mountAdded"),
                                      {QStringLiteral("ftp://u@h"), v(entry)}));
        QVERIFY(mountAdded.wait());
        QCOMPARE(mountAdded.at(0).at(0).toString(), QStringLiteral("ftp://u@h"));
        QCOMPARE(mountAdded.at(0).at(1).value<Entry>().localPath(), QStringLiteral("/run/m/ftp/h"));
    }

    // The reply is changed between two reads of the same proxy, and the size goes from one to two
    // without any signal. A cached list would still show the first answer.
    void fuseMountsAskEveryTime()
    {
        FuseMountsManagerProxy proxy(m_service->interface(fuseMounts));
        m_service->setReply(fuseMounts, QStringLiteral("mounts"),
                            {v(StringMap{{QStringLiteral("ftp:u@h"), QStringLiteral("/m/1")}})});
        QCOMPARE(proxy.mounts().value(QStringLiteral("ftp:u@h")), QStringLiteral("/m/1"));
        m_service->setReply(fuseMounts, QStringLiteral("mounts"),
                            {v(StringMap{{QStringLiteral("ftp:u@h"), QStringLiteral("/m/1")},
                                         {QStringLiteral("sftp:h"), QStringLiteral("/m/2")}})});
        QCOMPARE(proxy.mounts().size(), 2);

        // A refusal is not passed on.
        m_service->setError(fuseMounts, QStringLiteral("addMount"),
                            QStringLiteral("kavolinux.FileManager.FuseMountsManager.MountExists"),
                            QStringLiteral("exists"));
        // The function returns nothing and the error stays inside the proxy, so a caller cannot
        // learn of the refusal from it. The recorded call shows that the request did reach the
        // service.
        proxy.addMount(QStringLiteral("ftp:u@h"), QStringLiteral("/m/3"));
        const QList<QVariantList> calls = m_service->calls(fuseMounts, QStringLiteral("addMount"));
        QCOMPARE(calls.size(), 1);
        // Both arguments are plain strings, which need no demarshalling, so the recorded list can
        // be compared directly.
        QCOMPARE(calls.at(0), (QVariantList{QStringLiteral("ftp:u@h"), QStringLiteral("/m/3")}));

        // An answer of another type counts as empty.
        m_service->setReply(fuseMounts, QStringLiteral("mounts"), {QStringLiteral("nonsense")});
        QVERIFY(proxy.mounts().isEmpty());
    }

    // Both calls hand the service's answer straight through. An error turns into false or an empty
    // string, with its name and text lost to the caller.
    void kioFuseCalls()
    {
        KioFuseMountsManagerProxy proxy(m_service->interface(kioFuse));
        m_service->setReply(kioFuse, QStringLiteral("startKioFuse"), {true});
        m_service->setReply(kioFuse, QStringLiteral("urlForLocalPath"),
                            {QStringLiteral("davs://h/dir")});
        QVERIFY(proxy.startKioFuse());
        QCOMPARE(proxy.urlForLocalPath(QStringLiteral("/k/1/dir")), QStringLiteral("davs://h/dir"));
        QCOMPARE(m_service->calls(kioFuse, QStringLiteral("urlForLocalPath")).at(0).at(0).toString(),
                 QStringLiteral("/k/1/dir"));

        // These errors take the place of the replies set above, so the same proxy is seen to
        // succeed first and then fail, and no earlier answer is remembered.
        m_service->setError(kioFuse, QStringLiteral("startKioFuse"),
                            QStringLiteral("kavolinux.FileManager.KioFuseMountsManager.startKioFuseError"),
                            QStringLiteral("failed"));
        m_service->setError(kioFuse, QStringLiteral("urlForLocalPath"),
                            QStringLiteral("kavolinux.FileManager.KioFuseMountsManager.urlForLocalPathError"),
                            QStringLiteral("failed"));
        QVERIFY(!proxy.startKioFuse());
        QVERIFY(proxy.urlForLocalPath(QStringLiteral("/k/1/dir")).isEmpty());
    }

    // Without a service each call gives the empty value of its type. A caller cannot tell an
    // absent service from one that has no mounts.
    void uncachedProxiesWithoutService()
    {
        FakeVfsService absent(absentService);
        FuseMountsManagerProxy fuse(absent.interface(fuseMounts));
        NetworkMountsManagerProxy mounts(absent.interface(networkMounts));
        KioFuseMountsManagerProxy kio(absent.interface(kioFuse));
        QVERIFY(fuse.mounts().isEmpty());
        QVERIFY(mounts.mounts().isEmpty());
        QVERIFY(!kio.startKioFuse());
        QVERIFY(kio.urlForLocalPath(QStringLiteral("/x")).isEmpty());
    }

    // Making the interfaces and the proxies sends nothing to the service.
    void constructionSendsNothing()
    {
        FavoritePlacesManagerProxy a(m_service->interface(favorites));
        NetworkPlacesManagerProxy b(m_service->interface(networkPlaces));
        StoragePlacesManagerProxy c(m_service->interface(storage));
        NetworkResourcesManagerProxy d(m_service->interface(resources));
        // A QDBusInterface would introspect the remote object while it is being made, which blocks
        // and starts a round trip for each proxy. The total over all interfaces must stay zero, so
        // neither that nor an early read may creep in.
        SmbBrowserProxy e(m_service->interface(QStringLiteral("SmbBrowser")));
        // A blocking introspection would have been recorded before the
        // constructors returned.
        QCOMPARE(m_service->totalCallCount(), 0);
    }
};

// Runs with a QCoreApplication, which gives the event loop that signals and waits need without
// requiring a display.
QTEST_GUILESS_MAIN(PlacesProxiesTest)
#include "tst_placesproxies.moc"

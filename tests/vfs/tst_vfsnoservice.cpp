// The VFS object on a session bus where the VFS service is not installed:
// one critical line at start-up, and every answer that needs the service is
// the empty one.

#include "entryfactory_p.h"
#include "mounting/entrywatcher.h"
#include "clients/favoriteplacesmanagerproxy.h"
#include "vfs.h"
#include "vfsplacebase.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace Marlin;

namespace {

// Filled only while recordCriticals is installed during initTestCase. oneCriticalLine reads it
// afterwards.
QStringList criticalLines;
QtMessageHandler previousHandler = nullptr;

void recordCriticals(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Only critical messages are kept, but every message is passed on, so the test log still shows
    // them all.
    if (type == QtCriticalMsg)
        criticalLines.append(message);
    previousHandler(type, context, message);
}

} // namespace

class TestVfsNoService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void oneCriticalLine();
    void placesTreeWithoutServiceLists();
    void emptyAnswers();
    void notifyAllWatchersReachesNobody();
};

void TestVfsNoService::initTestCase()
{
    // The handler has to be in place before the first VFS::ptr(), since the line is written while
    // the object starts. The second call would add another line if start-up ran again.
    previousHandler = qInstallMessageHandler(recordCriticals);
    VFS::ptr();
    VFS::ptr();
    qInstallMessageHandler(previousHandler);
}

void TestVfsNoService::oneCriticalLine()
{
    // Comparing the whole list also fixes the count: the same line written twice would fail.
    QCOMPARE(criticalLines, QStringList{QStringLiteral("service kavolinux.marlin.vfs is not installed")});
}

void TestVfsNoService::placesTreeWithoutServiceLists()
{
    VFS* vfs = VFS::ptr();
    const VFSPlaceBase* places = vfs->placeBase();
    QVERIFY(places->childEntries(vfs->favoritesEntry()).isEmpty());
    QVERIFY(places->childEntries(vfs->networkResourcesEntry()).isEmpty());
    // Samba is listed without the service, so an empty answer here would be wrong.
    QCOMPARE(places->childEntries(vfs->networkEntry()).paths(), QStringList{QStringLiteral("Samba")});
    // Filling the pending places asks the absent service and finds nothing.
    QVERIFY(places->childEntries(vfs->storageDevicesEntry()).isEmpty());
    QVERIFY(places->childEntries(vfs->sambaNetworkEntry()).isEmpty());
}

void TestVfsNoService::emptyAnswers()
{
    VFS* vfs = VFS::ptr();
    const Entry home = vfs->homeEntry();
    QVERIFY(!vfs->storagePlace(home).isValid());
    // The local path is left empty, so the entry itself cannot supply the answer.
    const Entry device = EntryFactory::make(vfs->storageDevicesEntry().path() + QStringLiteral("/usb"),
                                            QString(), Entry::UsbDiskStoragePlaceType);
    QVERIFY(vfs->localPath(device).isEmpty());
    StoragePlace anyDevice;
    anyDevice.m_udi = QStringLiteral("/dev/sdz1");
    QVERIFY(!vfs->freshStoragePlace(anyDevice).isValid());
    QVERIFY(vfs->storagePlacesByType(StoragePlace::UsbDisk).isEmpty());
    const StorageDeviceInfo info = vfs->storageDeviceInfo(anyDevice);
    QVERIFY(info.product.isEmpty());
    QCOMPARE(info.size, quint64(0));

    const FavoritePlace favorite(1000, QStringLiteral("Home"), QDir::homePath());
    vfs->addFavoritePlace(favorite);
    QVERIFY(!vfs->hasFavoritePlace(favorite));
    // Compared with a default-made object, so the test does not depend on which id means "none".
    QCOMPARE(vfs->favoritePlace(home).id(), FavoritePlace().id());
    // 1000 is still free although a favorite with that id was just added: the call left no trace.
    QCOMPARE(vfs->favoritePlacesManager()->freeNetworkPlaceId(), 1000);
}

void TestVfsNoService::notifyAllWatchersReachesNobody()
{
    VFS* vfs = VFS::ptr();
    // The spy must be connected before the notification. Its wait() returns early on a signal, so
    // passing takes the full 300 ms.
    QSignalSpy reset(vfs->entryWatcher(), &EntryWatcher::entryReset);
    vfs->notifyAllWatchers(EntryList(vfs->homeEntry()));
    // Nothing can arrive: only the absent service would send it back.
    QVERIFY(!reset.wait(300));
}

QTEST_GUILESS_MAIN(TestVfsNoService)
#include "tst_vfsnoservice.moc"

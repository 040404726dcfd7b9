// The storage places of wren-vfs-service, started by name from the build
// tree on the test's private bus with Solid's fake hardware (the machine
// file of this folder): the listing, the signals when devices come and go,
// and the answers to mount, unmount and eject requests and to device
// information that Solid's fake backend allows.

#include "vfsservicetest.h"

#include "storagedeviceinfo.h"
#include "storageplace.h"
#include "mounting/storageplaceejectjob.h"
#include "mounting/storageplacemountjob.h"
#include "clients/storageplacesmanagerproxy.h"
#include "clients/vfsserviceinterface.h"

#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QtTest>

#include <algorithm>

using namespace Marlin;
using namespace MarlinTest;

namespace {

// The calls and the signal subscriptions below both go to this object path and interface, so a
// request and the signals it causes come from the same manager object.
const QString storagePath = QStringLiteral("/StoragePlacesManager");
const QString storageInterface = QStringLiteral("kavolinux.FileManager.StoragePlacesManager");
// Udis in the tests are this prefix plus the short device name from the tables: "floppy" stands
// for "/org/kde/solid/fakehw/floppy". The trailing slash is needed for that joining, and
// listingOrder() cuts off the same length again.
const QString fakeUdi = QStringLiteral("/org/kde/solid/fakehw/");

// Asks the service anew on each call, so a test sees the listing as it is at that moment. An error
// reply or one without arguments turns into an invalid QVariant in variantOf(), which the cast
// makes an empty list. A failed call therefore looks like a machine without places, and callers
// that care must check for emptiness.
StoragePlaceList servicePlaces()
{
    return qdbus_cast<StoragePlaceList>(variantOf(
        callVfsService(storagePath, storageInterface, QStringLiteral("availableStoragePlaces"))));
}

// Gives the service's own record of a device, so that requests can send back what a client would
// have got from the listing. For a device that is not listed the result is a default record with
// just the udi filled in. No failure shows here; the caller's later comparisons have to catch it.
StoragePlace placeOf(const QString& device)
{
    for (const StoragePlace& place : servicePlaces()) {
        if (place.udi() == fakeUdi + device)
            return place;
    }
    StoragePlace place;
    place.m_udi = fakeUdi + device;
    return place;
}

// Plugs or unplugs a fake device inside the running service.
bool fakeHardware(const char* method, const QString& device)
{
    // The interface is left empty, which D-Bus permits for method calls; the receiver then picks
    // the method by its name and arguments.
    QDBusMessage call = QDBusMessage::createMethodCall(
        vfsServiceName(), QStringLiteral("/org/kde/solid/fakehw"), QString(), QLatin1String(method));
    call.setArguments({QVariant(fakeUdi + device)});
    // Blocks until the service has answered, and gives false for an error reply or a time-out. The
    // storage signals are still delivered through the test's event loop, so callers have to wait
    // for them separately.
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 20000).type()
        == QDBusMessage::ReplyMessage;
}

// Sends the request without waiting, which lets a test keep several requests on the same place
// open at once. Use answerOf() when just the final error matters.
QDBusPendingCall request(const char* method, const StoragePlace& place)
{
    QDBusMessage call = QDBusMessage::createMethodCall(vfsServiceName(), storagePath,
                                                       storageInterface, QLatin1String(method));
    call.setArguments({QVariant::fromValue(place)});
    // The client's limit of 30 seconds must stay above the service's own mount time-out of about
    // 15 seconds. With a shorter one the local no-reply error would come first and hide the
    // service's answer.
    return QDBusConnection::sessionBus().asyncCall(call, 30000);
}

// Waits for the reply and hands back its error. A successful reply gives an invalid error with an
// empty name, so a comparison with an expected error name fails if the service accepts the
// request.
QDBusError answerOf(QDBusPendingCall call)
{
    call.waitForFinished();
    return call.error();
}

// The service's storage signals as they arrive.
class SignalRecorder : public QObject
{
    Q_OBJECT
public:
    // Construct the recorder before the action under test, because D-Bus does not repeat signals
    // sent before the subscription.
    explicit SignalRecorder(const char* name)
    {
        // The slot takes the whole QDBusMessage, so Qt does not match the signal's arguments
        // against typed slot parameters; record() unpacks them itself.
        QDBusConnection::sessionBus().connect(vfsServiceName(), storagePath, storageInterface,
                                              QLatin1String(name), this,
                                              SLOT(record(QDBusMessage)));
    }
    // Records in order of arrival. Tests check the size before they use first() or last(), which
    // must not be called on an empty list.
    StoragePlaceList places;
    QSignalSpy* spy() { return &m_spy; }

Q_SIGNALS:
    void recorded();

private Q_SLOTS:
    void record(const QDBusMessage& message)
    {
        // A signal without arguments adds a default record, so it still counts in the size and
        // then fails the udi check. The record is stored before recorded() goes out, so a listener
        // already finds it in places.
        places.append(qdbus_cast<StoragePlace>(message.arguments().value(0)));
        Q_EMIT recorded();
    }

private:
    QSignalSpy m_spy{this, &SignalRecorder::recorded};
};

} // namespace

// The slots run in the order declared here, against one service that keeps its fake hardware state
// between them. A test that unplugs a device therefore plugs it in again before it ends: the
// device information test, for example, needs the disc that mediumRemovedFromDrive() takes out. Qt
// Test calls a slot ending in _data first and then runs the slot of the same name once per row.
class TestVfsServiceStorage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void listing_data();
    void listing();
    void listingOrder();
    void unplugAndPlug();
    void mediumRemovedFromDrive();
    void requestRefusals_data();
    void requestRefusals();
    void secondMountIsInProgress();
    void clientJobsGetTheRefusal();
    void deviceInfoOfUnmountedVolume();
    void deviceInfoWithoutFileSystemInformation();
};

void TestVfsServiceStorage::initTestCase()
{
    // Solid reads this variable to use its fake backend. Without it the service would list the
    // devices of the real machine, and the tests would send mount and eject requests to them.
    QVERIFY(qEnvironmentVariableIsSet("SOLID_FAKEHW"));
    // Must come before the first call, since that call starts the service and the service reads
    // its idle time from this file. The large value keeps it running through the long waits, as a
    // restart would lose the plugged and unplugged state.
    writeFileManagerSettings(600000);
    // This first call starts the service by its bus name. An empty list means that the start or
    // the machine file failed, and Qt Test then skips the other tests.
    QVERIFY(!servicePlaces().isEmpty());
}

void TestVfsServiceStorage::listing_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("name");
    // The type is compared as a plain number, so a changed enum value fails here even if the code
    // on both sides still compiles.
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("mounted");
    QTest::addColumn<bool>("ejectable");
    QTest::addColumn<QString>("mountPoint");

    // A name is the label or a description, a blank and the device's node name: label DATA on
    // /dev/sdb1 gives "DATA sdb1".
    QTest::newRow("USB volume with a label") << "usbdisk_data" << "DATA sdb1" << 3 << false << false << "";
    QTest::newRow("USB volume without a label")
        << "usbdisk_plain" << "Removable media sdb2" << 3 << false << false << "";
    QTest::newRow("internal volume") << "internal_data" << "Local disc sda2" << 4 << false << false << "";
    QTest::newRow("empty optical drive") << "cdrom_empty" << "Optical drive sr0" << 2 << false << true << "";
    // The drive's entry carries the mount state and mount point of its medium, while its name
    // stays that of the drive.
    QTest::newRow("optical drive with a medium")
        << "cdrom_loaded" << "Optical drive sr1" << 2 << true << true << "/media/holidays";
    QTest::newRow("floppy drive") << "floppy" << "Floppy Drive fd0" << 1 << false << false << "";
    // Neither a label nor a description is available here, so the name is just the separating
    // blank and the node name.
    QTest::newRow("volume without a drive") << "loop" << " loop0" << 0 << false << false << "";
    QTest::newRow("labelled volume without a drive") << "spare" << "SPARE marlin-spare" << 0 << true << false
                                      << "/nonexistent/marlin-spare";
    // The fake backend gives players no driver handle.
    QTest::newRow("media player") << "player" << "Pocket Player ()" << 10 << false << false << "";
}

void TestVfsServiceStorage::listing()
{
    QFETCH(QString, device);
    const StoragePlaceList places = servicePlaces();
    const auto found = std::find_if(places.cbegin(), places.cend(), [&](const StoragePlace& place) {
        return place.udi() == fakeUdi + device;
    });
    // On failure this returns from the test, so the end iterator is never dereferenced in the next
    // step.
    QVERIFY2(found != places.cend(), qPrintable(device + QStringLiteral(" is not listed")));
    const StoragePlace place = *found;
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(bool, mounted);
    QFETCH(bool, ejectable);
    QFETCH(QString, mountPoint);
    QCOMPARE(place.m_name, name);
    QCOMPARE(int(place.type()), type);
    QCOMPARE(place.isMounted(), mounted);
    QCOMPARE(place.isEjectable(), ejectable);
    QCOMPARE(place.mountPoint(), mountPoint);
    // The service is expected to leave the icon name empty in its records, whatever the type of
    // place.
    QVERIFY(place.iconName().isEmpty());
}

void TestVfsServiceStorage::listingOrder()
{
    // Whole lists are compared, so a surplus or missing place fails as well as a wrong order.
    // Cutting the prefix leaves the short names of the machine file.
    QStringList udis;
    for (const StoragePlace& place : servicePlaces())
        udis << place.udi().mid(fakeUdi.size());
    // Floppy drives, optical drives, volumes, players, each by device
    // number; the volume mounted at "/", the medium in a drive and the
    // swap volume are not places of their own.
    QCOMPARE(udis, QStringList({"floppy", "cdrom_empty", "cdrom_loaded", "loop", "internal_data",
                                "usbdisk_data", "usbdisk_plain", "spare", "player"}));
}

void TestVfsServiceStorage::unplugAndPlug()
{
    SignalRecorder added("storagePlaceAdded");
    SignalRecorder removed("storagePlaceRemoved");
    // Taken while the device is still listed. After the unplugging placeOf() would return a bare
    // record without a name, and the comparison with the signal's record would mean nothing.
    const StoragePlace before = placeOf(QStringLiteral("usbdisk_plain"));

    QVERIFY(fakeHardware("unplug", QStringLiteral("usbdisk_plain")));
    // QTRY_COMPARE runs the event loop while it waits, and the recorder's slot needs that to be
    // called.
    QTRY_COMPARE(removed.places.size(), 1);
    QCOMPARE(removed.places.first().udi(), before.udi());
    // The removal signal has to carry the full record although the device is already gone, so
    // clients can tell what was removed.
    QCOMPARE(removed.places.first().m_name, before.m_name);
    QVERIFY(!servicePlaces().contains(before));

    QVERIFY(fakeHardware("plug", QStringLiteral("usbdisk_plain")));
    QTRY_COMPARE(added.places.size(), 1);
    QCOMPARE(added.places.first().udi(), before.udi());
    QCOMPARE(added.places.first().m_name, QStringLiteral("Removable media sdb2"));
    QCOMPARE(int(added.places.first().type()), 3);
    QVERIFY(servicePlaces().contains(before));

    // The volume at "/" never comes back as a place.
    QVERIFY(fakeHardware("unplug", QStringLiteral("internal_root")));
    // No wait is needed after this pair. D-Bus keeps the order of messages from one sender, so a
    // wrong report about this volume would arrive before the floppy's and upset the checks below:
    // removed would reach 2 with another name last.
    QVERIFY(fakeHardware("plug", QStringLiteral("internal_root")));
    // A drive comes and goes like any other place.
    QVERIFY(fakeHardware("unplug", QStringLiteral("floppy")));
    QTRY_COMPARE(removed.places.size(), 2);
    QCOMPARE(removed.places.last().m_name, QStringLiteral("Floppy Drive fd0"));
    QVERIFY(fakeHardware("plug", QStringLiteral("floppy")));
    QTRY_COMPARE(added.places.size(), 2);
    QCOMPARE(added.places.last().m_name, QStringLiteral("Floppy Drive fd0"));
    // Plugging in must not cause a removal report, so the count is still the one from the two
    // unplugged places.
    QCOMPARE(removed.places.size(), 2);
}

void TestVfsServiceStorage::mediumRemovedFromDrive()
{
    SignalRecorder updated("storagePlaceUpdated");
    SignalRecorder removed("storagePlaceRemoved");
    // Records built again and again must not multiply the reports.
    for (int i = 0; i < 3; ++i)
        servicePlaces();
    // The disc has a udi of its own but is no place of its own. Its removal must therefore arrive
    // as an update of the drive, with the drive's udi, and not as a removed place.
    QVERIFY(fakeHardware("unplug", QStringLiteral("cdrom_loaded_disc")));
    QTRY_COMPARE(updated.places.size(), 1);
    const StoragePlace drive = updated.places.first();
    QCOMPARE(drive.udi(), fakeUdi + QStringLiteral("cdrom_loaded"));
    QCOMPARE(drive.m_name, QStringLiteral("Optical drive sr1"));
    QVERIFY(!drive.isMounted());
    QVERIFY(drive.mountPoint().isEmpty());
    QVERIFY(drive.m_label.isEmpty());
    // The drive can still be ejected without a medium, as in the listing row of the empty drive.
    QVERIFY(drive.isEjectable());

    // The medium comes back into the drive's entry.
    QVERIFY(fakeHardware("plug", QStringLiteral("cdrom_loaded_disc")));
    QTRY_COMPARE(updated.places.size(), 2);
    QCOMPARE(updated.places.last().udi(), drive.udi());
    QCOMPARE(updated.places.last().m_label, QStringLiteral("HOLIDAYS"));
    QVERIFY(updated.places.last().isMounted());
    // QTRY_COMPARE stops as soon as the size is 2, so a duplicate arriving a moment later would go
    // unseen. This wait runs the event loop a little longer before the size is checked again.
    QTest::qWait(200);
    QCOMPARE(updated.places.size(), 2);
    QVERIFY(removed.places.isEmpty());
}

void TestVfsServiceStorage::requestRefusals_data()
{
    // The method is a QByteArray because request() takes a C string, which constData() supplies.
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("message");

    const QString notSupported = QStringLiteral("org.freedesktop.DBus.Error.NotSupported");
    QTest::newRow("mount of an empty optical drive")
        << QByteArray("mountStoragePlace") << "cdrom_empty" << notSupported
        << "Mount operation is not supported";
    QTest::newRow("unmount of an empty optical drive")
        << QByteArray("unmountStoragePlace") << "cdrom_empty" << notSupported
        << "Unmount operation is not supported";
    QTest::newRow("mount of an unknown udi") << QByteArray("mountStoragePlace") << "nothing"
                                             << notSupported << "Mount operation is not supported";
    // An empty device leaves the record's udi empty, whereas the row above sends a well-formed udi
    // that no device has. Both must get the same answer as a known place that cannot be mounted.
    QTest::newRow("mount of a default record") << QByteArray("mountStoragePlace") << ""
                                               << notSupported << "Mount operation is not supported";
    QTest::newRow("unmount of a default record")
        << QByteArray("unmountStoragePlace") << "" << notSupported
        << "Unmount operation is not supported";
    QTest::newRow("eject of a volume") << QByteArray("ejectStoragePlaceDevice") << "usbdisk_data"
                                       << notSupported << "Eject operation is not supported";
    QTest::newRow("eject of a default record")
        << QByteArray("ejectStoragePlaceDevice") << "" << notSupported
        << "Eject operation is not supported";
    // Solid's fake drive refuses every eject.
    QTest::newRow("eject refused by Solid")
        << QByteArray("ejectStoragePlaceDevice") << "cdrom_empty"
        << "org.freedesktop.DBus.Error.Failed" << "Eject failed";
}

void TestVfsServiceStorage::requestRefusals()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, device);
    QFETCH(QString, error);
    QFETCH(QString, message);
    // The record is built by hand and not fetched with placeOf(), so nothing but the udi is filled
    // in. The service has to find out from the udi alone what the device can do.
    StoragePlace place;
    if (!device.isEmpty())
        place.m_udi = fakeUdi + device;
    const QDBusError answer = answerOf(request(method.constData(), place));
    QCOMPARE(answer.name(), error);
    QCOMPARE(answer.message(), message);
}

void TestVfsServiceStorage::secondMountIsInProgress()
{
    // Solid's fake backend never reports the end of a mount, so the first
    // request stays pending until the service's time-out answers it.
    const StoragePlace place = placeOf(QStringLiteral("usbdisk_data"));
    // Started before the request is sent, so the measured time covers the service's whole time-out
    // and cannot come out shorter than it.
    QElapsedTimer clock;
    clock.start();
    QDBusPendingCall first = request("mountStoragePlace", place);
    // A QDBusPendingCall has no signals. The watcher supplies finished(), which the spy can wait
    // for without blocking the event loop.
    QDBusPendingCallWatcher firstWatcher(first);
    QSignalSpy firstAnswered(&firstWatcher, &QDBusPendingCallWatcher::finished);

    const QDBusError second = answerOf(request("mountStoragePlace", place));
    QCOMPARE(second.name(), QStringLiteral("kavolinux.FileManager.OperationInProgress"));
    QCOMPARE(second.message(), QStringLiteral("Already mounting this device"));
    // The refusal of the second request must neither answer nor cancel the first.
    QVERIFY(!first.isFinished());

    // An unmount is not refused as in progress while the mount is pending.
    QDBusPendingCall unmount = request("unmountStoragePlace", place);
    QDBusPendingCallWatcher unmountWatcher(unmount);
    QSignalSpy unmountAnswered(&unmountWatcher, &QDBusPendingCallWatcher::finished);

    // The wait lies between the service's 15 seconds and the client's 30 seconds in request(), so
    // it leaves time for the service's answer and ends before the client's own limit.
    QVERIFY(firstAnswered.wait(20000));
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(first.error().name(), QStringLiteral("org.freedesktop.DBus.Error.Timeout"));
    QCOMPARE(first.error().message(), QStringLiteral("Mount operation timeout"));
    // The lower bound shows that the service did wait its full time; the upper one allows 1.5
    // seconds for delays. An answer after 15020 ms passes, one after 16500 ms fails.
    QVERIFY2(elapsed >= 15000 && elapsed < 16500, qPrintable(QString::number(elapsed)));
    // The unmount was sent shortly after the mount, so its own time-out is nearly over too and a
    // short wait is enough.
    QTRY_COMPARE_WITH_TIMEOUT(unmountAnswered.size(), 1, 3000);
    QCOMPARE(unmount.error().name(), QStringLiteral("org.freedesktop.DBus.Error.Timeout"));
    QCOMPARE(unmount.error().message(), QStringLiteral("Unmount operation timeout"));
}

void TestVfsServiceStorage::clientJobsGetTheRefusal()
{
    const QSharedPointer<VFSServiceInterface> interface =
        VFSServiceInterface::createManagerInterface(QStringLiteral("StoragePlacesManager"));
    StoragePlacesManagerProxy proxy(interface);
    const StoragePlaceList places = proxy.availableStoragePlaces();
    // The proxy must decode as many records as the direct call does, which would show entries lost
    // on the client side.
    QCOMPARE(places.size(), servicePlaces().size());

    QScopedPointer<Job> mount(proxy.createMountJob(placeOf(QStringLiteral("cdrom_empty"))));
    // The job is read after exec() and then deleted by the scoped pointer, so it must not delete
    // itself when it finishes.
    mount->setDeleteOnFinish(false);
    mount->exec();
    QCOMPARE(mount->error(), 2);
    QCOMPARE(mount->errorString(), QStringLiteral("Mount operation is not supported"));

    QScopedPointer<Job> eject(proxy.createEjectJob(placeOf(QStringLiteral("cdrom_empty"))));
    eject->setDeleteOnFinish(false);
    eject->exec();
    // The service answers this with the Failed error, the mount above with NotSupported. Both
    // reach the client as code 2, so just the text tells them apart.
    QCOMPARE(eject->error(), 2);
    QCOMPARE(eject->errorString(), QStringLiteral("Eject failed"));
}

void TestVfsServiceStorage::deviceInfoOfUnmountedVolume()
{
    const QDBusMessage reply = callVfsService(storagePath, storageInterface,
                                              QStringLiteral("storageDeviceInfo"),
                                              {QVariant::fromValue(placeOf(QStringLiteral("usbdisk_data")))});
    const StorageDeviceInfo info = qdbus_cast<StorageDeviceInfo>(variantOf(reply));
    QCOMPARE(info.product, QStringLiteral("DATA partition"));
    // In Solid the bus is a property of the drive, so a volume's bus has to be looked up on the
    // drive it belongs to.
    QCOMPARE(info.bus, QStringLiteral("USB"));
    QCOMPARE(info.blockDevice, QStringLiteral("/dev/sdb1"));
    QVERIFY(info.isVolume);
    QCOMPARE(info.mountPath, QString());
    QCOMPARE(info.fsType, QStringLiteral("vfat"));
    QCOMPARE(info.label, QStringLiteral("DATA"));
    QCOMPARE(info.uuid, QStringLiteral("1234-abcd"));
    QCOMPARE(info.size, quint64(1000000));
    // Free space and block size belong to a mounted file system. Without a mount point they stay 0
    // and empty, while the size is known from the volume itself.
    QCOMPARE(info.freeBytes, quint64(0));
    QCOMPARE(info.blockSizeText, QString());
    QVERIFY(!info.hasQuota);
    QCOMPARE(info.quotaHardLimit, quint64(0));
    QCOMPARE(info.mtpHandle, QString());
}

void TestVfsServiceStorage::deviceInfoWithoutFileSystemInformation()
{
    const QDBusMessage reply = callVfsService(storagePath, storageInterface,
                                              QStringLiteral("storageDeviceInfo"),
                                              {QVariant::fromValue(placeOf(QStringLiteral("spare")))});
    const StorageDeviceInfo info = qdbus_cast<StorageDeviceInfo>(variantOf(reply));
    QCOMPARE(info.mountPath, QStringLiteral("/nonexistent/marlin-spare"));
    QCOMPARE(info.bus, QString());
    // The mount point does not exist, so this figure cannot have been read from a file system
    // there. The block size text stays empty in the same record.
    QCOMPARE(info.freeBytes, quint64(5001));
    QCOMPARE(info.blockSizeText, QString());
    // The kernel has no quota for a device that does not exist.
    QVERIFY(!info.hasQuota);

    // A drive is described by its own bus; the drive with a medium by the
    // medium's volume.
    const StorageDeviceInfo drive = qdbus_cast<StorageDeviceInfo>(variantOf(callVfsService(
        storagePath, storageInterface, QStringLiteral("storageDeviceInfo"),
        {QVariant::fromValue(placeOf(QStringLiteral("cdrom_empty")))})));
    QCOMPARE(drive.product, QStringLiteral("DVD writer"));
    QCOMPARE(drive.bus, QStringLiteral("SATA"));
    QVERIFY(!drive.isVolume);
    const StorageDeviceInfo medium = qdbus_cast<StorageDeviceInfo>(variantOf(callVfsService(
        storagePath, storageInterface, QStringLiteral("storageDeviceInfo"),
        {QVariant::fromValue(placeOf(QStringLiteral("cdrom_loaded")))})));
    // The request names the drive's udi, yet the answer describes the volume in it. For the empty
    // drive above, isVolume is false.
    QVERIFY(medium.isVolume);
    QCOMPARE(medium.bus, QStringLiteral("IDE"));
    QCOMPARE(medium.label, QStringLiteral("HOLIDAYS"));
    QCOMPARE(medium.fsType, QStringLiteral("iso9660"));
}

QTEST_GUILESS_MAIN(TestVfsServiceStorage)

#include "tst_vfsservicestorage.moc"

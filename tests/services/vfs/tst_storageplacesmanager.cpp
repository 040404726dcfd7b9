// The storage places manager made in this process, on the test's private
// bus, with Solid's fake hardware: Solid's reports of finished operations
// are replayed from recorded (error type, data, udi) triples, as the fake
// backend never sends them; and the merge of the user's and the group's
// disc quota.

#include "vfsservicetest.h"

#include "storageplace.h"
#include "storageplacesmanager.h"
#include "vfsservice.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QtTest>

using namespace Marlin;
using namespace MarlinTest;

namespace {

// The object and interface that replay() calls over the bus, as a client outside the service
// would.
const QString storagePath = QStringLiteral("/StoragePlacesManager");
const QString storageInterface = QStringLiteral("kavolinux.FileManager.StoragePlacesManager");
// The device that both the requests and the replayed reports name.
const QString volumeUdi = QStringLiteral("/org/kde/solid/fakehw/usbdisk_data");

using Answer = StoragePlacesManager::QuotaAnswer;

// Limits are counted in blocks and space in bytes. With the defaults the answer has limits but no
// usage.
Answer limits(quint64 hard, quint64 soft, quint64 space = 0, bool hasSpace = false)
{
    Answer answer;
    answer.answered = true;
    answer.hasLimits = true;
    answer.hardLimitBlocks = hard;
    answer.softLimitBlocks = soft;
    answer.hasSpace = hasSpace;
    answer.spaceBytes = space;
    return answer;
}

} // namespace

// QFETCH and addColumn carry the answers in a QVariant, which needs the type declared to Qt's meta
// type system.
Q_DECLARE_METATYPE(StoragePlacesManager::QuotaAnswer)

class TestStoragePlacesManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void noSignalBeforeTheFirstListing();
    void replayedReports_data();
    void replayedReports();
    void solidErrorText_data();
    void solidErrorText();
    void quotaMerge_data();
    void quotaMerge();

private:
    // Sends the request from a connection of its own and answers it with
    // the triple once it is pending.
    QDBusMessage replay(const char* method, void (StoragePlacesManager::*report)(int, const QVariant&, const QString&),
                        int errorType, const QVariant& errorData);

    // Owned by the test: made in initTestCase() and deleted in cleanupTestCase().
    VFSService* m_service = nullptr;
    // A child of m_service that goes with it, so it must not be deleted on its own.
    StoragePlacesManager* m_manager = nullptr;
};

void TestStoragePlacesManager::initTestCase()
{
    // Stops here unless Solid is set to its fake hardware, as the tests below rely on its devices.
    QVERIFY(qEnvironmentVariableIsSet("SOLID_FAKEHW"));
    writeFileManagerSettings(600000);
    m_service = new VFSService;
    m_manager = m_service->findChild<StoragePlacesManager*>();
    QVERIFY(m_manager);
    // More than a check: this is the manager's first listing, and from then on it reports devices
    // that come and go. noSignalBeforeTheFirstListing() counts on that.
    QVERIFY(!m_manager->availableStoragePlaces().isEmpty());
}

void TestStoragePlacesManager::cleanupTestCase()
{
    delete m_service;
}

// Two managers watch the same device leave and return. m_manager has been listed and serves as the
// control: its signal proves that the change got through, so the silence of the other one means
// something.
void TestStoragePlacesManager::noSignalBeforeTheFirstListing()
{
    StoragePlacesManager unlisted(nullptr);
    QSignalSpy added(&unlisted, &StoragePlacesManager::storagePlaceAdded);
    QSignalSpy removed(&unlisted, &StoragePlacesManager::storagePlaceRemoved);
    QSignalSpy listedAdded(m_manager, &StoragePlacesManager::storagePlaceAdded);

    // Solid's fake hardware of this process, reached from another connection.
    QDBusConnection client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
    // Unplugging comes first because the device is there at the start; plugging it in again leaves
    // the hardware as the later tests expect it and gives exactly one added signal.
    for (const char* method : {"unplug", "plug"}) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            client.interface()->serviceOwner(vfsServiceName()), QStringLiteral("/org/kde/solid/fakehw"),
            QString(), QLatin1String(method));
        call.setArguments({QVariant(QStringLiteral("/org/kde/solid/fakehw/usbdisk_plain"))});
        // The called object lives in this very process, so the call must not block: the event loop
        // has to run for it to be served.
        QDBusPendingCall pending = client.asyncCall(call);
        QDBusPendingCallWatcher watcher(pending);
        QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
        QVERIFY(finished.wait());
        QVERIFY(!pending.isError());
    }
    // The listed manager saw the device come back; the other one did not.
    QTRY_COMPARE(listedAdded.size(), 1);
    // Checked only after the wait above, when the listed manager has already had its signal.
    QVERIFY(added.isEmpty());
    QVERIFY(removed.isEmpty());

    bool found = false;
    for (const StoragePlace& place : unlisted.availableStoragePlaces())
        found |= place.udi() == QStringLiteral("/org/kde/solid/fakehw/usbdisk_plain");
    // The unlisted manager stayed silent but isn't blind: its first listing finds the device that
    // was plugged in again.
    QVERIFY(found);
}

// Plays both sides in one thread: it sends the request as a client, then calls the report slot and
// runs the event loop by turns until the reply is there. It returns the reply or the D-Bus error
// for the caller to compare.
QDBusMessage TestStoragePlacesManager::replay(
    const char* method, void (StoragePlacesManager::*report)(int, const QVariant&, const QString&),
    int errorType, const QVariant& errorData)
{
    // Asking for a connection name that is already in use gives the existing connection, so
    // repeated calls share one.
    QDBusConnection client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
    StoragePlace place;
    place.m_udi = volumeUdi;
    QDBusMessage call = QDBusMessage::createMethodCall(vfsServiceName(), storagePath,
                                                       storageInterface, QLatin1String(method));
    call.setArguments({QVariant::fromValue(place)});
    QDBusPendingCall pending = client.asyncCall(call, 30000);
    // A report before the request is pending is ignored; once it is
    // pending, the report answers it.
    QElapsedTimer clock;
    clock.start();
    while (!pending.isFinished() && clock.elapsed() < 10000) {
        (m_manager->*report)(errorType, errorData, volumeUdi);
        // Lets the request reach the service and the reply come back; without the event loop
        // neither would be delivered.
        QTest::qWait(20);
    }
    // Returns at once if the loop saw the reply. If no report was taken within 10 seconds, it
    // waits until the call's own limit of 30 seconds turns into an error reply.
    pending.waitForFinished();
    return pending.reply();
}

// "error" is only the end of the D-Bus error name, as the part before it differs between mounting
// and unmounting. Left empty, it stands for success.
void TestStoragePlacesManager::replayedReports_data()
{
    QTest::addColumn<int>("errorType");
    QTest::addColumn<QVariant>("errorData");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("message");

    QTest::newRow("unauthorised") << 1 << QVariant() << "Failed" << "Unauthorized operation";
    QTest::newRow("unauthorised with data") << 1 << QVariant(QStringLiteral("not allowed"))
                                            << "Failed" << "Unauthorized operation\nnot allowed";
    QTest::newRow("other error") << 3 << QVariant() << "Failed" << "Unknown error";
    QTest::newRow("other error with data")
        << 3 << QVariant(QStringLiteral("device busy")) << "Failed" << "device busy";
    QTest::newRow("success") << 0 << QVariant() << "" << "";
}

void TestStoragePlacesManager::replayedReports()
{
    QFETCH(int, errorType);
    QFETCH(QVariant, errorData);
    QFETCH(QString, error);
    QFETCH(QString, message);

    // The same triple answers one request of each kind, one after the other, so both paths have to
    // turn it into the same message.
    const QDBusMessage mount =
        replay("mountStoragePlace", &StoragePlacesManager::mountDone, errorType, errorData);
    const QDBusMessage unmount =
        replay("unmountStoragePlace", &StoragePlacesManager::unmountDone, errorType, errorData);
    if (error.isEmpty()) {
        // Success is a plain reply with the single argument true.
        for (const QDBusMessage& reply : {mount, unmount}) {
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
            QCOMPARE(reply.arguments(), QVariantList({QVariant(true)}));
        }
        return;
    }
    QCOMPARE(mount.type(), QDBusMessage::ErrorMessage);
    // "Failed" makes "kavolinux.FileManager.MountFailed" here and
    // "kavolinux.FileManager.UnmountFailed" below.
    QCOMPARE(mount.errorName(), QStringLiteral("kavolinux.FileManager.Mount") + error);
    QCOMPARE(mount.errorMessage(), message);
    QCOMPARE(unmount.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(unmount.errorName(), QStringLiteral("kavolinux.FileManager.Unmount") + error);
    QCOMPARE(unmount.errorMessage(), message);
}

// Type 1 keeps its fixed text and adds the data on a second line. For the other types here the
// data is the whole text, with "Unknown error" standing in when there is none.
void TestStoragePlacesManager::solidErrorText_data()
{
    QTest::addColumn<int>("errorType");
    QTest::addColumn<QVariant>("errorData");
    QTest::addColumn<QString>("text");

    QTest::newRow("unauthorised") << 1 << QVariant() << "Unauthorized operation";
    QTest::newRow("unauthorised with data")
        << 1 << QVariant(QStringLiteral("x")) << "Unauthorized operation\nx";
    QTest::newRow("other") << 2 << QVariant() << "Unknown error";
    // A QVariant holding an empty string is valid, yet it has to count as no data; testing only
    // isValid() would give an empty message.
    QTest::newRow("other with empty data") << 7 << QVariant(QString()) << "Unknown error";
    QTest::newRow("other with data") << 7 << QVariant(QStringLiteral("busy")) << "busy";
}

void TestStoragePlacesManager::solidErrorText()
{
    QFETCH(int, errorType);
    QFETCH(QVariant, errorData);
    QFETCH(QString, text);
    QCOMPARE(StoragePlacesManager::solidErrorText(errorType, errorData), text);
}

// The answers give limits in blocks, the expected values are bytes at 1024 to the block.
void TestStoragePlacesManager::quotaMerge_data()
{
    QTest::addColumn<Answer>("user");
    QTest::addColumn<Answer>("group");
    QTest::addColumn<bool>("hasQuota");
    QTest::addColumn<quint64>("hard");
    QTest::addColumn<quint64>("soft");
    QTest::addColumn<bool>("hasUsage");
    QTest::addColumn<quint64>("usage");

    const Answer none;
    Answer withoutLimits;
    // Answered, but without limits: the last row expects the same result from this as from no
    // answer at all.
    withoutLimits.answered = true;
    QTest::newRow("no quota") << none << none << false << quint64(0) << quint64(0) << false << quint64(0);
    // 100 * 1024 = 102400 and 80 * 1024 = 81920, while the usage of 5000 is in bytes already and
    // passes unscaled.
    QTest::newRow("user only") << limits(100, 80, 5000, true) << none << true << quint64(102400)
                               << quint64(81920) << true << quint64(5000);
    QTest::newRow("group only") << none << limits(200, 150, 7000, true) << true << quint64(204800)
                                << quint64(153600) << true << quint64(7000);
    QTest::newRow("both: the smaller limits, the user's usage under the larger group soft limit")
        << limits(100, 80, 5000, true) << limits(200, 150, 7000, true) << true << quint64(102400)
        << quint64(81920) << true << quint64(5000);
    // The group has the smaller limits, 200 and 150 blocks against 300 and 250, so they hold:
    // 204800 and 153600 bytes. The usage comes from the side whose soft limit won, hence 7000 and
    // not 5000.
    QTest::newRow("both: the group's usage under its smaller soft limit")
        << limits(300, 250, 5000, true) << limits(200, 150, 7000, true) << true << quint64(204800)
        << quint64(153600) << true << quint64(7000);
    // A limit of 0 is no limit: the other one holds.
    QTest::newRow("zeros: user without limits, group limited")
        << limits(0, 0) << limits(200, 150) << true << quint64(204800) << quint64(153600) << false
        << quint64(0);
    // The smaller number would be 0 here, but the user's 100 and 80 blocks have to hold. Neither
    // side reports space, so there is no usage.
    QTest::newRow("zeros: user limited, group without limits")
        << limits(100, 80) << limits(0, 0) << true << quint64(102400) << quint64(81920) << false
        << quint64(0);
    QTest::newRow("answers without block limits") << withoutLimits << withoutLimits << false
                                                  << quint64(0) << quint64(0) << false << quint64(0);
}

void TestStoragePlacesManager::quotaMerge()
{
    QFETCH(Answer, user);
    QFETCH(Answer, group);
    // Made anew for each row, so the rows without a quota see the defaults and not values left by
    // an earlier merge.
    StorageDeviceInfo info;
    StoragePlacesManager::mergeQuota(info, user, group);
    QTEST(info.hasQuota, "hasQuota");
    QTEST(info.quotaHardLimit, "hard");
    QTEST(info.quotaSoftLimit, "soft");
    QTEST(info.hasQuotaUsage, "hasUsage");
    QTEST(info.quotaUsage, "usage");
}

QTEST_GUILESS_MAIN(TestStoragePlacesManager)

#include "tst_storageplacesmanager.moc"

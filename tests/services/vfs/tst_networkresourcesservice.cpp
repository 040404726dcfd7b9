// The network resources proxy against the manager of wren-vfs-service,
// activated on the test's private bus in the test's own mount namespace: a
// VORN resource mounted (archivemount on a small tar) and unmounted while the
// proxy follows the service's signals.

#include "vfsservicetest.h"

#include "clients/networkresourcesmanagerproxy.h"
#include "clients/vfsserviceinterface.h"
#include "runprogram.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using namespace Marlin;
using namespace MarlinTest;

// A single run through the life of a resource: the proxy starts empty, follows a mount and then an
// unmount. The spies are set up before the mount, so whatever they record came in through the
// service's signals.
class TestNetworkResourcesService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsTheServicesSignals();
};

void TestNetworkResourcesService::followsTheServicesSignals()
{
    writeFileManagerSettings(600000);
    const QString source = QDir::tempPath() + QStringLiteral("/source");
    QVERIFY(QDir().mkpath(source + QStringLiteral("/docs")));
    const QString tar = QDir::tempPath() + QStringLiteral("/share.tar");
    QVERIFY(run(QStringLiteral("tar"), {QStringLiteral("-cf"), tar, QStringLiteral("-C"), source,
                                        QStringLiteral(".")}));
    // The blank is deliberate: the kernel's mount table writes it as \040, so the path compares
    // equal below only if it was decoded on the way.
    const QString share = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
        + QStringLiteral("/vorn/team share");
    QVERIFY(QDir().mkpath(share));

    const QSharedPointer<VFSServiceInterface> interface =
        VFSServiceInterface::createManagerInterface(QStringLiteral("NetworkResourcesManager"));
    NetworkResourcesManagerProxy proxy(interface);
    // The starting point: with nothing listed yet, the resource found later cannot stem from the
    // first query.
    QVERIFY(proxy.networkResources().isEmpty());
    QSignalSpy added(&proxy, &NetworkResourcesManagerProxy::networkResourceAdded);
    QSignalSpy removed(&proxy, &NetworkResourcesManagerProxy::networkResourceRemoved);

    if (!run(QStringLiteral("archivemount"),
             {QStringLiteral("-o"), QStringLiteral("readonly,fsname=vorn-team"), tar, share}))
        QSKIP("archivemount cannot mount here");
    QVERIFY(added.wait(10000));
    const NetworkResource resource = added.at(0).at(0).value<NetworkResource>();
    QCOMPARE(resource.device, QStringLiteral("vorn-team"));
    QCOMPARE(resource.mountPoint, share);
    QCOMPARE(resource.type, 2);
    // The proxy's own list has to agree with the signal, not just pass it on.
    QCOMPARE(proxy.networkResources(), NetworkResourceList{resource});

    QVERIFY(run(QStringLiteral("fusermount"), {QStringLiteral("-u"), share}));
    QVERIFY(removed.wait(10000));
    // The removal carries the complete entry, device and type included, although the mount is gone
    // by then.
    QCOMPARE(removed.at(0).at(0).value<NetworkResource>(), resource);
    QVERIFY(proxy.networkResources().isEmpty());
}

QTEST_GUILESS_MAIN(TestNetworkResourcesService)
#include "tst_networkresourcesservice.moc"

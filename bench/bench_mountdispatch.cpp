// Registry-hit resolution of MountFuseEntryJob against the real VFS service:
// a URL whose mount key the network-mounts registry holds is answered inside
// start() with one mounts() call. Printed beside the bare mounts() call (a
// blocking D-Bus call whose reply is not read into entries, the raw limit)
// and the proxy's mounts() (the same call with the reply read), each with
// 1 and 100 mounts registered.
//
// Runs on a private session bus with the build tree's services (the folder
// given to --servicedir must be absolute):
//   tests/isolate --bus --servicedir $PWD/build/dbus-services -- build/bench/bench_mountdispatch

#include "mounting/mountfuseentryjob.h"
#include "clients/networkmountsmanagerproxy.h"
#include "vfs.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace Marlin;

namespace {

const int rounds = 5;

// Calls per second of n calls of work; 0 when one failed.
double rate(int n, const std::function<bool()>& work)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < n; ++i) {
        if (!work()) {
            std::fprintf(stderr, "a call failed\n");
            return 0;
        }
    }
    return n / (clock.nsecsElapsed() / 1e9);
}

// Adds mounts until the registry holds count of them; false when the
// service does not announce one.
bool registerMounts(const QString& folder, int count)
{
    NetworkMountsManagerProxy* registry = VFS::ptr()->networkMountsManager();
    for (int i = registry->mounts().size(); i < count; ++i) {
        const QString url = QStringLiteral("sftp://bench%1@bench.invalid/").arg(i);
        const Entry entry = VFS::ptr()->createEntryForUrl(url, folder);
        if (entry.isNull())
            return false;
        bool added = false;
        QMetaObject::Connection connection = QObject::connect(
            VFS::ptr(), &VFS::fuseMountAdded, [&](const QString& key, const Entry&) { added = added || key == url; });
        registry->addMount(url, entry);
        QElapsedTimer clock;
        clock.start();
        while (!added && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        QObject::disconnect(connection);
        if (!added)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !VFS::ptr()
        || !VFS::ptr()->networkMountsManager()) {
        std::fprintf(stderr, "needs a private bus with the VFS service:\n"
                             "  tests/isolate --bus --servicedir $PWD/build/dbus-services -- %s\n", argv[0]);
        return 1;
    }
    QTemporaryDir folder;
    NetworkMountsManagerProxy* registry = VFS::ptr()->networkMountsManager();
    const auto authenticator = QSharedPointer<Authenticator>();
    const QString url = QStringLiteral("sftp://bench0@bench.invalid/docs/a file");
    QDBusMessage bare = QDBusMessage::createMethodCall(QStringLiteral("kavolinux.marlin.vfs"),
                                                       QStringLiteral("/NetworkMountsManager"),
                                                       QStringLiteral("kavolinux.FileManager.NetworkMountsManager"),
                                                       QStringLiteral("mounts"));
    const int n = 1000;

    std::printf("%-44s %9s %12s %12s\n", "operation (registry size)", "calls", "calls/s", "vs bare");
    for (int size : {1, 100}) {
        if (!registerMounts(folder.path(), size)) {
            std::fprintf(stderr, "the service did not register the mounts\n");
            return 1;
        }
        // The three take turns, so that a busy machine slows each alike;
        // the best round counts.
        double bareRate = 0;
        double proxyRate = 0;
        double hitRate = 0;
        for (int round = 0; round < rounds; ++round) {
            bareRate = qMax(bareRate, rate(n, [&] {
                return QDBusConnection::sessionBus().call(bare, QDBus::Block).type() == QDBusMessage::ReplyMessage;
            }));
            proxyRate = qMax(proxyRate, rate(n, [&] { return registry->mounts().size() == size; }));
            hitRate = qMax(hitRate, rate(n, [&] {
                MountFuseEntryJob job(authenticator, url);
                job.setDeleteOnFinish(false);
                job.start();
                return job.error() == 0 && job.path().endsWith(QLatin1String("/docs/a file"));
            }));
        }
        const auto row = [&](const char* name, double value) {
            std::printf("%-36s (%5d) %9d %12.0f %11.2fx\n", name, size, n, value, value / bareRate);
        };
        row("bare mounts() D-Bus call", bareRate);
        row("NetworkMountsManagerProxy::mounts()", proxyRate);
        row("MountFuseEntryJob registry hit", hitRate);
    }
    return 0;
}

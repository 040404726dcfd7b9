// wren-smbwatch-service: reports the changes of folders on cifs mounts to the
// processes that show them, over the system bus.

#include "cifskernel.h"
#include "diritemchange.h"
#include "smbwatcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>

#include <cstdio>
#include <memory>

#include <sys/resource.h>

namespace {

// Each user may hold maxFoldersPerUser watches of descriptorsPerWatch
// descriptors, and every user of the system may: the usual soft limit of
// 1024 serves only a handful of them. The hard limit is what the system
// grants.
void raiseDescriptorLimit()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace

int main(int argc, char** argv)
{
    raiseDescriptorLimit();
    QCoreApplication app(argc, argv);
    Marlin::DirItemChange::registerMetaTypes();

    std::unique_ptr<Marlin::CifsKernel> kernel(Marlin::CifsKernel::create());
    auto* root = new QObject;
    new Marlin::SmbWatcher(root, kernel.get());

    QDBusConnection bus = QDBusConnection::systemBus();
    bus.registerObject(QStringLiteral("/"), root, QDBusConnection::ExportAdaptors);
    if (!bus.registerService(QStringLiteral("kavolinux.FileManager.SmbWatcher"))) {
        fprintf(stderr, "--- %s\n", bus.lastError().message().toLocal8Bit().constData());
        delete root;
        return 1;
    }
    app.exec();
    // The adaptor closes every watch.
    delete root;
    return 0;
}

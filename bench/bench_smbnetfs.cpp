// Reading a 200 MB file of an SMB share through the VFS service's smbnetfs
// mount against smbclient's "get" of the same file from the same smbd, with
// the read of the file on the server's own disk as the limit. A plain
// program printing a table. Needs a private session bus and network and
// mount namespaces, for example:
//   tests/isolate --bus --net-ns -- build/bench/bench_smbnetfs [path of wren-vfs-service]
// or bench/run_smbnetfs.sh [build folder]. Each read through smbnetfs has a
// watchdog that kills smbnetfs when it hangs.

#include "benchcommon.h"
#include "sambaserver.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using MarlinTest::SambaServer;

namespace {

const int rounds = 5;
const qint64 fileSize = 200LL * 1024 * 1024;
const int watchdog = 120000;
const QString serviceName = QStringLiteral("kavolinux.marlin.vfs");

// One run of a program whose output is thrown away; its wall time in
// seconds, or a negative number when it failed. A run past the watchdog's
// limit kills the smbnetfs serving mountPoint, when given, and the program.
// quiet drops its error output too (smbclient reports each get there).
double timedRun(const QString& program, const QStringList& arguments, const QString& mountPoint = QString(),
                bool quiet = false)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    if (quiet)
        process.setStandardErrorFile(QProcess::nullDevice());
    else
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(watchdog)) {
        if (!mountPoint.isEmpty() && SambaServer::killSmbnetfs(mountPoint))
            std::fprintf(stderr, "a read through smbnetfs hung; smbnetfs was killed\n");
        process.kill();
        process.waitForFinished(watchdog);
        return -1;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? seconds : -1;
}

// read(2) of the whole file with 1 MiB reads, in this process.
double timedRead(const QString& path)
{
    std::vector<char> buffer(1 << 20);
    QElapsedTimer timer;
    timer.start();
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    qint64 total = 0;
    ssize_t got = 0;
    while ((got = ::read(descriptor, buffer.data(), buffer.size())) > 0)
        total += got;
    ::close(descriptor);
    return total == fileSize ? double(timer.nsecsElapsed()) / 1e9 : -1;
}

template<typename Run>
double rate(const char* name, Run run)
{
    // One round first: the file in the page cache, connections open.
    if (run() < 0) {
        std::fprintf(stderr, "%s failed\n", name);
        return 0;
    }
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const double seconds = run();
        if (seconds <= 0) {
            std::fprintf(stderr, "%s failed\n", name);
            return 0;
        }
        times.push_back(seconds);
    }
    const double megabytes = double(fileSize) / (1024 * 1024);
    return megabytes / median(times);
}

QString callBrowser(const QString& method)
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(serviceName, QStringLiteral("/SmbBrowser"),
                                       QStringLiteral("kavolinux.FileManager.SmbBrowser"), method),
        QDBus::Block, 60000);
    return reply.arguments().value(0).toString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!SambaServer::isInPrivateNamespaces()) {
        std::fprintf(stderr, "run it through tests/isolate --bus --net-ns\n");
        return 2;
    }
    const QString service = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                     : QCoreApplication::applicationDirPath()
            + QStringLiteral("/../services/vfs/wren-vfs-service");

    SambaServer server;
    for (const char* line : {"workgroup = TESTGRP", "netbios name = TESTSRV", "interfaces = lo",
                             "bind interfaces only = yes", "smb ports = 445", "disable netbios = yes",
                             "map to guest = Bad User"})
        server.addGlobal(line);
    server.addShare(QStringLiteral("pub"), {QStringLiteral("guest ok = yes")});
    const QString local = server.sharePath(QStringLiteral("pub")) + QStringLiteral("/big.bin");
    {
        QFile file(local);
        QFile random(QStringLiteral("/dev/urandom"));
        if (!file.open(QIODevice::WriteOnly) || !random.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(local));
            return 1;
        }
        // Data that no layer can compress away.
        const QByteArray block = random.read(1 << 20);
        for (qint64 written = 0; written < fileSize; written += block.size())
            file.write(block);
    }
    if (!server.bindClientConfig({}) || !server.start(SambaServer::Smbd)) {
        std::fprintf(stderr, "smbd did not start\n%s", server.log(SambaServer::Smbd).constData());
        return 1;
    }

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    {
        QDBusServiceWatcher watcher(serviceName, QDBusConnection::sessionBus(),
                                    QDBusServiceWatcher::WatchForRegistration);
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        program.start(service, QStringList());
        if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(serviceName).value())
            loop.exec();
    }
    if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(serviceName).value()) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    const QString root = callBrowser(QStringLiteral("smbNetworkLocalPath"));
    if (root.isEmpty()) {
        std::fprintf(stderr, "the service did not mount smbnetfs\n");
        return 1;
    }
    const QString mounted = root + QStringLiteral("/127.0.0.1/pub/big.bin");

    const QString cat = QStringLiteral("cat");
    const double raw = rate("read(2) on the server's disk", [&] { return timedRead(local); });
    const double rawCat = rate("cat on the server's disk", [&] { return timedRun(cat, {local}); });
    const double smbnetfs = rate("cat through smbnetfs", [&] { return timedRun(cat, {mounted}, root); });
    const double smbnetfsRead = rate("read(2) through smbnetfs", [&] {
        // In a child too: a hung read must not take this program with it.
        return timedRun(QStringLiteral("dd"), {QStringLiteral("if=") + mounted, QStringLiteral("of=/dev/null"),
                                               QStringLiteral("bs=1M"), QStringLiteral("status=none")},
                        root);
    });
    const double smbclient = rate("smbclient get", [&] {
        return timedRun(QStringLiteral("smbclient"),
                        {QStringLiteral("//127.0.0.1/pub"), QStringLiteral("-U"), QStringLiteral("guest%"),
                         QStringLiteral("-c"), QStringLiteral("get big.bin /dev/null")},
                        QString(), true);
    });

    std::printf("200 MiB file of an SMB share at 127.0.0.1, median of %d rounds after one warm-up\n", rounds);
    std::printf("%-40s %10s %10s\n", "reader", "MiB/s", "of smbclient");
    const auto row = [smbclient](const char* name, double value) {
        std::printf("%-40s %10.1f %9.0f%%\n", name, value, smbclient > 0 ? 100 * value / smbclient : 0.0);
    };
    row("read(2), 1 MiB, server's disk (limit)", raw);
    row("cat, server's disk", rawCat);
    row("smbclient get (peer)", smbclient);
    row("cat through smbnetfs", smbnetfs);
    row("dd bs=1M through smbnetfs", smbnetfsRead);
    const double ratio = smbclient > 0 ? smbnetfs / smbclient : 0;
    std::printf("smbnetfs (cat) / smbclient: %.0f%% (target at least 70%%): %s\n", 100 * ratio,
                ratio >= 0.7 ? "met" : "missed");

    // tests/isolate takes down what is left mounted in its namespace.
    program.terminate();
    program.waitForFinished(30000);
    return ratio >= 0.7 ? 0 : 3;
}

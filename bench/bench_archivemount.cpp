// The VFS service's mount of a zip with 10,100 entries against archivemount's
// own mount of it, bsdtar's listing and a find over the mount; with
// archivemount's resident memory. A plain program printing a table. Needs a
// private session bus and a mount namespace, for example:
//   tests/isolate --bus --mount-ns -- build/bench/bench_archivemount [path of wren-vfs-service]

#include "benchcommon.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const int rounds = 9;
const int folders = 101;
const int filesPerFolder = 99; // with the folders: 10,100 entries
const QString serviceName = QStringLiteral("kavolinux.marlin.vfs");

// True only when the program started, ended by itself within 120 seconds and returned 0; a program
// that cannot be started makes waitForFinished() return false. Standard output goes to the null
// device, so a long listing costs no terminal or pipe time in the figures.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Resident memory in kB of the archivemount process serving folder.
long residentOfServer(const QByteArray& folder)
{
    // Entries that are not process numbers need no filter of their own: either no cmdline opens
    // below them or its text fails the test for the program's name.
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        QByteArray args = cmdline.readAll();
        // The first argument is the name the process was started by, so both the full path and the
        // bare name have to match.
        if (!args.startsWith("/usr/bin/archivemount") && !args.startsWith("archivemount"))
            continue;
        // Each argument in cmdline ends with a NUL byte. Without the last one, the text after the
        // last remaining NUL is the final argument, the mount point:
        // "archivemount\0a.zip\0/tmp/mnt\0" gives "/tmp/mnt". This tells the wanted server from
        // one that serves another folder.
        args.chop(1);
        if (args.mid(args.lastIndexOf('\0') + 1) != folder)
            continue;
        const long kb = residentKb(pid.toLongLong());
        if (kb >= 0)
            return kb;
    }
    // Reached when no process matched or none gave a reading of zero or more.
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString service = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                     : QCoreApplication::applicationDirPath()
            + QStringLiteral("/../services/vfs/wren-vfs-service");
    // The folder has a fixed name and stays after the run. A later run writes the same files
    // again, since WriteOnly truncates what is there.
    const QString work = QDir::tempPath() + QStringLiteral("/bench_archivemount");
    const QString src = work + QStringLiteral("/src");
    for (int f = 0; f < folders; ++f) {
        const QString folder = src + QStringLiteral("/folder%1").arg(f);
        QDir().mkpath(folder);
        for (int i = 0; i < filesPerFolder; ++i) {
            QFile file(folder + QStringLiteral("/file%1.txt").arg(i));
            file.open(QIODevice::WriteOnly);
            // The index stays below 1000, so every file holds a different number: file 98 of
            // folder 2 holds 2098.
            file.write(QByteArray::number(f * 1000 + i) + '\n');
        }
    }
    const QString zip = work + QStringLiteral("/entries.zip");
    // With -a bsdtar takes the archive format from the .zip ending, and -C makes the stored paths
    // relative to src.
    if (!run(QStringLiteral("bsdtar"), {QStringLiteral("-a"), QStringLiteral("-cf"), zip,
                                        QStringLiteral("-C"), src, QStringLiteral(".")})) {
        std::fprintf(stderr, "bsdtar could not make the zip\n");
        return 1;
    }
    const QString mnt = work + QStringLiteral("/mnt");
    QDir().mkpath(mnt);

    // Lives until main ends, so the early returns below do not leave the service running:
    // QProcess's destructor kills a process that has not finished.
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(service, QStringList());
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // Waits at most 200 times 50 ms, 10 seconds, for the service to take its name; calls made
    // earlier could find nobody there.
    for (int i = 0; i < 200 && !bus->isServiceRegistered(serviceName).value(); ++i)
        QThread::msleep(50);
    if (!bus->isServiceRegistered(serviceName).value()) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    // Blocks until the reply or for at most 120 seconds. A failure or timeout also comes back as a
    // message, of the error type, so the caller has to look at type().
    const auto call = [](const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            serviceName, QStringLiteral("/ArchiveMountsManager"),
            QStringLiteral("kavolinux.FileManager.ArchiveMountsManager"), method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 120000);
    };

    // Each round times the four one after the other, so that both mounts
    // meet the same load of the machine. Round 0 is not counted: the
    // service's first mount also asks archivemount which options it knows.
    std::vector<double> own, listing, find, served;
    long resident = -1;
    QElapsedTimer clock;
    for (int r = 0; r <= rounds; ++r) {
        clock.start();
        // The command returns while a background process goes on serving the mount, which is why
        // find can walk it next and why the server has to be looked up in /proc.
        if (!run(QStringLiteral("/usr/bin/archivemount"),
                 {QStringLiteral("-o"), QStringLiteral("big_writes,nobackup,readonly"), zip, mnt})) {
            std::fprintf(stderr, "archivemount failed (no mount namespace?)\n");
            return 1;
        }
        const double ownMs = clock.nsecsElapsed() / 1e6;
        clock.start();
        run(QStringLiteral("find"), {mnt});
        const double findMs = clock.nsecsElapsed() / 1e6;
        // Has to come after find, so that the walk's memory is included, and before the unmount,
        // which ends the server. Each round overwrites the value, so the last round's is printed.
        resident = residentOfServer(QFile::encodeName(mnt));
        // Frees the folder, as the next round mounts on it again.
        run(QStringLiteral("fusermount"), {QStringLiteral("-u"), mnt});
        clock.start();
        run(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), zip});
        const double listingMs = clock.nsecsElapsed() / 1e6;

        clock.start();
        const QDBusMessage reply = call(QStringLiteral("mount"), {zip, true});
        const double servedMs = clock.nsecsElapsed() / 1e6;
        if (reply.type() != QDBusMessage::ReplyMessage) {
            std::fprintf(stderr, "mount failed: %s\n", qPrintable(reply.errorMessage()));
            return 1;
        }
        // Undone after the clock was read, so that its time is not counted and the next round asks
        // for a new mount.
        call(QStringLiteral("unmount"), {zip});
        if (r == 0)
            continue;
        own.push_back(ownMs);
        find.push_back(findMs);
        listing.push_back(listingMs);
        served.push_back(servedMs);
    }
    program.terminate();
    program.waitForFinished();

    // The divisor of the ratio column: a value above 1 is slower than archivemount's own mount.
    const double base = median(own);
    std::printf("zip of %d entries, median of %d rounds\n", folders * (filesPerFolder + 1), rounds);
    std::printf("%-34s %10s %8s\n", "", "ms", "ratio");
    std::printf("%-34s %10.1f %8.2f\n", "service mount (D-Bus call)", median(served), median(served) / base);
    std::printf("%-34s %10.1f %8.2f\n", "archivemount's own mount", base, 1.0);
    std::printf("%-34s %10.1f %8.2f\n", "bsdtar -tf", median(listing), median(listing) / base);
    std::printf("%-34s %10.1f %8.2f\n", "find over the mount", median(find), median(find) / base);
    // The bytes per entry spread the whole process over the entries, its fixed part included:
    // 20,200 kB over 10,100 entries prints 2048.
    std::printf("archivemount resident memory: %ld kB (%.0f bytes per entry)\n", resident,
                resident * 1024.0 / (folders * (filesPerFolder + 1)));
    return 0;
}

/*
 * Builds file systems for a test: tmpfs through the mount system call, images through the mkfs,
 * losetup and mount programs. An image is first sized as an empty file, then formatted, then
 * mounted, and a failed step ends the chain. The list in /proc/filesystems decides whether FAT and
 * exFAT go through mount or a FUSE program, and fatDriver() reports from the same list. Nothing
 * here unmounts, and a failed step leaves behind what the steps before it made.
 */
#include "scratchmounts.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <sys/mount.h>
#include <unistd.h>

namespace MarlinTest {

namespace {

// Succeeds only on a normal exit with code 0 within 60 seconds. A missing program, a crash and a
// timeout all count as failure, and the merged output is printed so that the reason is seen.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool done = process.waitForFinished(60000);
    if (done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    const QByteArray output = process.readAll();
    std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), output.constData());
    return false;
}

bool kernelHas(const QString& type)
{
    QFile filesystems(QStringLiteral("/proc/filesystems"));
    if (!filesystems.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = filesystems.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // A line is "nodev", a tab and "tmpfs", or just a tab and "ext4": after trimming, the part
        // behind the last tab is the name in both forms.
        if (line.trimmed().split('\t').last() == type.toLatin1())
            return true;
    }
    return false;
}

// exfat-fuse run as root mounts a block device (fuseblk) and refuses a
// plain file: it gets a loop device, detached at once so that it goes with
// the mount.
bool mountExfatFuse(const QString& image, const QString& path, const QString& options)
{
    // Not through run(), which keeps the output to itself: standard output carries the name of the
    // loop device here.
    QProcess losetup;
    losetup.start(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), image});
    if (!losetup.waitForFinished(60000) || losetup.exitStatus() != QProcess::NormalExit
        || losetup.exitCode() != 0) {
        std::fprintf(stderr, "losetup failed: %s\n", losetup.readAllStandardError().constData());
        return false;
    }
    const QString device = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
    QStringList arguments;
    if (!options.isEmpty())
        arguments << QStringLiteral("-o") << options;
    arguments << device << path;
    const bool mounted = run(QStringLiteral("mount.exfat-fuse"), arguments);
    // Busy, the device is only marked to go once the mount lets it go.
    run(QStringLiteral("losetup"), {QStringLiteral("-d"), device});
    return mounted;
}

} // namespace

QString fatDriver(const QString& type)
{
    return kernelHas(type) ? QStringLiteral("kernel") : QStringLiteral("fuse");
}

bool dropCaches()
{
    // Writing 2 frees cached directory entries and inodes. flush() hands QFile's buffer to the
    // kernel, so that a refused write shows in the result.
    QFile control(QStringLiteral("/proc/sys/vm/drop_caches"));
    return control.open(QIODevice::WriteOnly) && control.write("2\n") == 2 && control.flush();
}

bool mountTmpfs(const QString& path, qint64 size, const QString& extraOptions)
{
    QString options = QStringLiteral("size=%1,mode=0755").arg(size);
    if (!extraOptions.isEmpty())
        options += QLatin1Char(',') + extraOptions;
    return QDir().mkpath(path)
        && ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0,
                   options.toLatin1().constData())
        == 0;
}

bool mountImage(const QString& image, const QString& path, const QString& type, qint64 size,
                const QString& options)
{
    QFile file(image);
    // Truncating before resizing drops what an older image held, so mkfs starts from zeros that
    // take no disk space.
    if (!QDir().mkpath(path) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !file.resize(size))
        return false;
    file.close();
    QStringList mkfs;
    // -F lets mkfs.ext4 format a plain file without asking.
    if (type == QLatin1String("ext4"))
        mkfs << QStringLiteral("-q") << QStringLiteral("-F");
    else if (type == QLatin1String("xfs"))
        mkfs << QStringLiteral("-q") << QStringLiteral("-f");
    else if (type == QLatin1String("btrfs"))
        mkfs << QStringLiteral("-q") << QStringLiteral("-f");
    mkfs << image;
    if (!run(QStringLiteral("mkfs.") + type, mkfs))
        return false;
    const bool fat = type == QLatin1String("vfat") || type == QLatin1String("exfat");
    if (fat && !kernelHas(type)) {
        if (type == QLatin1String("exfat"))
            return mountExfatFuse(image, path, options);
        // fusefat writes only when asked to.
        QString fuseOptions = QStringLiteral("rw+");
        if (!options.isEmpty())
            fuseOptions += QLatin1Char(',') + options;
        return run(QStringLiteral("fusefat"), {QStringLiteral("-o"), fuseOptions, image, path});
    }
    QString mountOptions = QStringLiteral("loop");
    if (!options.isEmpty())
        mountOptions += QLatin1Char(',') + options;
    return run(QStringLiteral("mount"), {QStringLiteral("-t"), type, QStringLiteral("-o"), mountOptions, image, path});
}

bool remountReadOnly(const QString& path)
{
    // A remount ignores the source and the type. The kernel refuses it while a file there is open
    // for writing.
    return ::mount(nullptr, QFile::encodeName(path).constData(), nullptr,
                   MS_REMOUNT | MS_RDONLY, nullptr)
        == 0;
}

} // namespace MarlinTest

#pragma once

// What the file-operation benchmarks share: their files and trees, the
// file systems they mount, and how a disk is put into the same state
// before each timed run.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// A program to its end; true when it exited with 0.
inline bool run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// A file of size bytes of a pattern that no file system compresses away.
inline bool fill(const QString& path, qint64 size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    static const QByteArray chunk = [] {
        QByteArray bytes(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 131 + 7);
        return bytes;
    }();
    bool ok = true;
    for (qint64 done = 0; ok && done < size; done += chunk.size()) {
        const size_t n = size_t(qMin<qint64>(chunk.size(), size - done));
        ok = ::write(fd, chunk.constData(), n) == ssize_t(n);
    }
    return ::close(fd) == 0 && ok;
}

// items files of 4 KiB in 100 folders, the shape of the tree benchmarks.
inline bool makeTree(const QString& root, int items)
{
    for (int i = 0; i < items; ++i) {
        const QString folder = root + QStringLiteral("/d%1").arg(i % 100);
        if ((i < 100 && !QDir().mkpath(folder)) || !fill(folder + QStringLiteral("/f%1").arg(i), 4096))
            return false;
    }
    return true;
}

// The loop device under a mount point, from the mount table; empty when
// there is none.
inline QByteArray mountSource(const QString& path)
{
    QFile table(QStringLiteral("/proc/self/mounts"));
    if (!table.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray target = QFile::encodeName(path);
    QByteArray source;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 1 && fields.at(1) == target)
            source = fields.at(0);
    }
    return source;
}

// Puts the disk of a loop-mounted file system into the same state before
// each timed run: whatever the reset left (a deleted tree's metadata, the
// writes the loop device passed on to its image) written back, and the
// cached pages of the image and of the device dropped, so that no run
// pays for the one before it.
inline void settle(const QString& mountPoint, const QString& image)
{
    ::sync();
    const int fs = ::open(QFile::encodeName(mountPoint).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fs >= 0) {
        ::syncfs(fs);
        ::close(fs);
    }
    const int file = ::open(QFile::encodeName(image).constData(), O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
        ::fdatasync(file);
        ::posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED);
        ::close(file);
    }
    const QByteArray device = mountSource(mountPoint);
    const int fd = device.isEmpty() ? -1 : ::open(device.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::ioctl(fd, BLKFLSBUF, 0);
        ::close(fd);
    }
}

// While it lives, the loop device under a mount point writes straight to
// the disk, as a disk would (unless buffered). Through the image's page
// cache each data sync of a job became a sync of the image on the disk
// below, and the writes it started early stopped in that cache, while
// mv's one sync wrote everything in one stream; when the machine wrote the
// image back on its own, a run paid for it at random.
struct DirectLoop
{
    DirectLoop(const QString& mountPoint, bool buffered)
        : fd(buffered ? -1 : ::open(mountSource(mountPoint).constData(), O_RDONLY | O_CLOEXEC))
        , direct(fd >= 0 && ::ioctl(fd, LOOP_SET_DIRECT_IO, 1) == 0)
    {
    }
    ~DirectLoop()
    {
        if (direct)
            ::ioctl(fd, LOOP_SET_DIRECT_IO, 0);
        if (fd >= 0)
            ::close(fd);
    }
    DirectLoop(const DirectLoop&) = delete;
    DirectLoop& operator=(const DirectLoop&) = delete;
    const int fd;
    const bool direct;
};

// A new file system of type in an image of size bytes in base (named name,
// else type), loop-mounted at path.
inline bool mountImage(const QString& base, const QString& type, qint64 size, const QString& path,
                       const QString& name = QString())
{
    const QString image = base + QLatin1Char('/') + (name.isEmpty() ? type : name) + QStringLiteral(".img");
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return false;
    file.close();
    QDir().mkpath(path);
    return run(QStringLiteral("mkfs.") + type, {type == QLatin1String("ext4") ? QStringLiteral("-F") : QStringLiteral("-f"),
                                                QStringLiteral("-q"), image})
        && run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, path});
}

// The files of a tree, hidden ones too.
inline int countFiles(const QString& folder)
{
    int count = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// Where every side runs: ours (what "ours" says) and each peer, a child of
// this process, share the home, the settings and the session bus printed
// here. On a bus that has GVfs, gio keeps GVfs's metadata of what it
// trashes as well, work that ours never does.
inline void printEnvironment(const char* ours)
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QDBusConnection bus = QDBusConnection::sessionBus();
    QStringList gvfs;
    if (bus.isConnected()) {
        QStringList names = bus.interface()->registeredServiceNames().value();
        const QDBusReply<QStringList> activatable = bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")));
        if (activatable.isValid())
            names += activatable.value();
        for (const QString& name : qAsConst(names)) {
            if (name.startsWith(QLatin1String("org.gtk.vfs.")) && !gvfs.contains(name))
                gvfs << name;
        }
    }
    std::printf("environment of every side (%s, each peer a child process of this one):\n"
                "  HOME %s, session bus %s%s\n",
                ours, qgetenv("HOME").constData(), address.isEmpty() ? "(none named)" : address.constData(),
                bus.isConnected() ? "" : " (not reachable)");
    if (gvfs.isEmpty()) {
        std::printf("  no GVfs on the bus: gio works on the files alone, as ours does\n");
    } else {
        gvfs.sort();
        std::printf("  GVfs on the bus (%s): gio also keeps GVfs's metadata of what it trashes, which ours "
                    "does not; tests/isolate --bus gives a bus without it\n",
                    qPrintable(gvfs.join(QStringLiteral(", "))));
    }
}

} // namespace

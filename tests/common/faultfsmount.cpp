/*
 * Starts the faultfs program on a source folder and treats its mount as ready once the mount
 * point's device number changes. Faults then travel as extended attributes set on paths inside
 * that mount, so setFault and readFault need no link to the process. Destruction releases,
 * detaches, then waits for the program to end.
 */
#include "faultfsmount.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace MarlinTest {

namespace {

QByteArray attribute(const char* name)
{
    return QByteArray("user.fault.") + name;
}

// A mounted folder has another st_dev than its parent. If either stat fails, the answer is false,
// so the caller keeps polling.
bool isMountPoint(const QString& path)
{
    struct stat inside;
    struct stat parent;
    return ::stat(QFile::encodeName(path).constData(), &inside) == 0
        && ::stat(QFile::encodeName(path + QStringLiteral("/..")).constData(), &parent) == 0
        && inside.st_dev != parent.st_dev;
}

} // namespace

FaultFsMount::FaultFsMount(const QString& source, const QString& mountPoint, const QStringList& options)
    : m_mountPoint(mountPoint)
{
    QDir().mkpath(mountPoint);
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.start(QStringLiteral(MARLIN_TEST_BINARY_DIR "/tests/common/faultfs"),
                    QStringList{source, mountPoint} + options);
    if (!m_process.waitForStarted())
        return;
    // The program reports nothing; the mount shows in the file system.
    QDeadlineTimer deadline(30000);
    // The constructor can return without a mount, leaving m_mounted false; check isMounted()
    // before setting faults.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        if (isMountPoint(mountPoint)) {
            m_mounted = true;
            return;
        }
        QThread::msleep(10);
    }
}

FaultFsMount::~FaultFsMount()
{
    if (m_mounted) {
        // Must precede the unmount: afterwards the path no longer leads into faultfs.
        setFault(m_mountPoint, "release", "1");
        ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
    }
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool FaultFsMount::setFault(const QString& path, const char* name, const QByteArray& value)
{
    return ::lsetxattr(QFile::encodeName(path).constData(), attribute(name).constData(),
                       value.constData(), size_t(value.size()), 0)
        == 0;
}

QByteArray FaultFsMount::readFault(const QString& path, const char* name)
{
    char buffer[65536];
    const ssize_t n = ::lgetxattr(QFile::encodeName(path).constData(), attribute(name).constData(),
                                  buffer, sizeof buffer);
    // Empty means either a failed read or an empty value.
    return n < 0 ? QByteArray() : QByteArray(buffer, int(n));
}

} // namespace MarlinTest

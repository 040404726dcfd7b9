#include "archivemountsmanager.h"

#include "core.h"
#include "procmountsinfo.h"
#include "processcommandline.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QDBusMessage>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <archive.h>
#include <archive_entry.h>

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

namespace {

const char encryptedError[] = "kavolinux.FileManager.ArchiveMountsManager.ArchiveEncrypted";
const char mountFailedError[] = "kavolinux.FileManager.ArchiveMountsManager.MountFailed";
const char unmountFailedError[] = "kavolinux.FileManager.ArchiveMountsManager.UnmountFailed";
const int processWait = 30000;

// archivemount writes a changed archive back as a plain tar, whatever it
// read, except for a tar that is plain or compressed with gzip or bzip2.
// Every other archive is mounted read-only, so that its file keeps its
// format.
bool isWrittenBackInItsFormat(const QString& path)
{
    struct archive* reader = archive_read_new();
    archive_read_support_filter_gzip(reader);
    archive_read_support_filter_bzip2(reader);
    archive_read_support_format_tar(reader);
    bool keeps = false;
    if (archive_read_open_filename(reader, QFile::encodeName(path).constData(), 16384)
        == ARCHIVE_OK) {
        struct archive_entry* entry = nullptr;
        if (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
            const int filter = archive_filter_code(reader, 0);
            keeps = (archive_format(reader) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR
                && (filter == ARCHIVE_FILTER_NONE || filter == ARCHIVE_FILTER_GZIP
                    || filter == ARCHIVE_FILTER_BZIP2);
        }
    }
    archive_read_free(reader);
    return keeps;
}

// archivemount renames the archive to "<archive>.orig" when it writes it
// back, whatever "nobackup" says, and replaces a file of that name. A name
// too long for that suffix counts as taken: the rename would fail and the
// changes be lost.
QByteArray backupPath(const QString& path)
{
    return QFile::encodeName(path) + ".orig";
}

bool backupExists(const QString& path)
{
    struct stat status;
    return ::lstat(backupPath(path).constData(), &status) == 0 || errno != ENOENT;
}

bool ranToSuccess(const QProcess& process)
{
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void removeFolder(const QString& folder)
{
    ::rmdir(QFile::encodeName(folder).constData());
}

} // namespace

ArchiveMountsManager::ArchiveMountsManager(QObject* parent) : QObject(parent) {}

ArchiveMountsManager::~ArchiveMountsManager()
{
    unmountAll();
}

ArchiveMounts ArchiveMountsManager::mounts() const
{
    return m_mounts;
}

QString ArchiveMountsManager::archivesRootPath()
{
    return VFS::settings()->mountRootPath() + QStringLiteral("/archives");
}

QString ArchiveMountsManager::mountFolder(const QString& path)
{
    return archivesRootPath() + QLatin1Char('/') + Core::md5HashForString(path);
}

bool ArchiveMountsManager::isMounted(const QString& folder)
{
    return ProcMountsInfo::ptr()->find(folder, QStringLiteral("archivemount")).isValid();
}

void ArchiveMountsManager::replyError(const char* name, const QString& message)
{
    if (calledFromDBus())
        sendErrorReply(QLatin1String(name), message);
}

bool ArchiveMountsManager::exitIfEncryptedIsKnown()
{
    // Passed only where archivemount knows it: an unknown option fails
    // every mount.
    if (m_exitIfEncrypted < 0) {
        QProcess help;
        help.setProcessChannelMode(QProcess::MergedChannels);
        help.start(QStringLiteral("archivemount"), {QStringLiteral("-h")});
        help.waitForFinished(processWait);
        m_exitIfEncrypted = help.readAll().contains("exit-if-encrypted") ? 1 : 0;
    }
    return m_exitIfEncrypted == 1;
}

QString ArchiveMountsManager::mount(const QString& path, bool readOnly, bool silent)
{
    const auto registered = m_mounts.constFind(path);
    if (registered != m_mounts.constEnd())
        return registered->mountPath;

    // archivemount refuses "--", so only an absolute path is sure never to
    // be read as an option.
    if (!path.startsWith(QLatin1Char('/'))) {
        replyError(mountFailedError, tr("Failed to mount the archive."));
        return QString();
    }

    const QString folder = mountFolder(path);
    // An unmount a moment ago may not have reached the snapshot yet.
    ProcMountsInfo::ptr()->scanMounts(false);
    const bool ownBackup = !backupExists(path);
    if (isMounted(folder)) {
        const bool adoptedReadOnly = readOnly || !ownBackup;
        m_mounts.insert(path, ArchiveMount{folder, adoptedReadOnly});
        if (!adoptedReadOnly)
            m_ownBackups.insert(path);
        if (!silent)
            Q_EMIT mountAdded(path, folder, adoptedReadOnly);
        return folder;
    }

    // Only a file: reading a pipe or a device would block the service.
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        replyError(mountFailedError, tr("Failed to mount the archive."));
        return QString();
    }
    const bool mountReadOnly = readOnly || !ownBackup || !isWrittenBackInItsFormat(path);
    QDir().mkpath(folder);
    QStringList options{QStringLiteral("big_writes"), QStringLiteral("nobackup")};
    if (exitIfEncryptedIsKnown())
        options << QStringLiteral("exit-if-encrypted");
    if (mountReadOnly)
        options << QStringLiteral("readonly");

    QProcess process(this);
    process.start(QStringLiteral("archivemount"),
                  {QStringLiteral("-o"), options.join(QLatin1Char(',')), path, folder},
                  QIODevice::ReadWrite);
    process.waitForFinished(processWait);
    if (process.state() == QProcess::NotRunning && ranToSuccess(process)) {
        m_mounts.insert(path, ArchiveMount{folder, mountReadOnly});
        if (!mountReadOnly)
            m_ownBackups.insert(path);
        if (!silent)
            Q_EMIT mountAdded(path, folder, mountReadOnly);
        return folder;
    }
    const bool encrypted = process.state() == QProcess::NotRunning
        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 13;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(processWait);
    }
    removeFolder(folder);
    if (encrypted)
        replyError(encryptedError, tr("Archive is encrypted."));
    else
        replyError(mountFailedError, tr("Failed to mount the archive."));
    return QString();
}

void ArchiveMountsManager::forget(const QString& path, bool silent)
{
    m_ownBackups.remove(path);
    if (m_mounts.remove(path) && !silent)
        Q_EMIT mountRemoved(path);
}

bool ArchiveMountsManager::unmount(const QString& path, bool silent)
{
    return unmountArchive(path, silent, false);
}

bool ArchiveMountsManager::unmountArchive(const QString& path, bool silent, bool needProcess)
{
    const QString folder = mountFolder(path);
    const QByteArray folderBytes = QFile::encodeName(folder);
    // A mount made a moment ago may not have reached the snapshot yet.
    ProcMountsInfo::ptr()->scanMounts(false);
    if (!isMounted(folder)) {
        forget(path, silent);
        return true;
    }
    const QString processId = findArchiveMountProcess(folderBytes);
    if (processId.isEmpty()) {
        // Nothing can write the archive back: a commit must not say it did.
        if (needProcess) {
            replyError(unmountFailedError, tr("Failed to unmount the archive."));
            return false;
        }
        forget(path, silent);
        return true;
    }

    QProcess fusermount(this);
    fusermount.start(QStringLiteral("fusermount"), {QStringLiteral("-u"), folder},
                     QIODevice::ReadWrite);
    fusermount.waitForFinished(processWait);
    if (fusermount.state() != QProcess::NotRunning || !ranToSuccess(fusermount)) {
        replyError(unmountFailedError, tr("Failed to unmount the archive."));
        return false;
    }

    // archivemount writes the archive back after the unmount: the archive
    // is complete only when the process has ended.
    if (archiveMountProcessTarget(processId) == folderBytes) {
        QEventLoop loop;
        QTimer timer;
        timer.setInterval(500);
        connect(&timer, &QTimer::timeout, &loop, [&] {
            if (archiveMountProcessTarget(processId) != folderBytes) {
                timer.stop();
                loop.quit();
            }
        });
        timer.start();
        loop.exec();
    }

    if (m_ownBackups.contains(path)) {
        const QByteArray backup = backupPath(path);
        struct stat status;
        if (::lstat(backup.constData(), &status) == 0 && S_ISREG(status.st_mode))
            ::unlink(backup.constData());
    }
    if (!silent)
        removeFolder(folder);
    forget(path, silent);
    return true;
}

bool ArchiveMountsManager::commit(const QString& path)
{
    const auto registered = m_mounts.constFind(path);
    if (registered == m_mounts.constEnd() || registered->readOnly)
        return true;
    if (!unmountArchive(path, true, true))
        return false;
    if (mount(path, false, true).isEmpty()) {
        Q_EMIT mountRemoved(path);
        return false;
    }
    return true;
}

void ArchiveMountsManager::unmountAll()
{
    for (auto it = m_mounts.cbegin(); it != m_mounts.cend(); ++it) {
        QProcess fusermount(this);
        fusermount.start(QStringLiteral("fusermount"), {QStringLiteral("-u"), it->mountPath});
        if (!fusermount.waitForStarted(processWait))
            continue;
        fusermount.waitForFinished(processWait);
        if (fusermount.state() == QProcess::NotRunning && ranToSuccess(fusermount))
            removeFolder(it->mountPath);
    }
}

QString findArchiveMountProcess(const QByteArray& folder)
{
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs, QDir::NoSort);
    for (const QString& name : names) {
        if (name.isEmpty() || name.at(0) < QLatin1Char('0') || name.at(0) > QLatin1Char('9'))
            continue;
        if (archiveMountProcessTarget(name) == folder)
            return name;
    }
    return QString();
}

QByteArray archiveMountProcessTarget(const QString& processId)
{
    const QByteArray base = "/proc/" + processId.toLatin1();
    static const QByteArray program = "/usr/bin/archivemount";
    char target[64];
    const ssize_t length = ::readlink(QByteArray(base + "/exe").constData(), target, sizeof target);
    if (length != program.size() || QByteArray(target, int(length)) != program)
        return QByteArray();
    QFile commandLine(QString::fromLatin1(QByteArray(base + "/cmdline")));
    if (!commandLine.open(QIODevice::ReadOnly))
        return QByteArray();
    return ProcessCommandLine::lastArgument(commandLine.readAll());
}

} // namespace Marlin

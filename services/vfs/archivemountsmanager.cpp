#include "archivemountsmanager.h"

#include "runtime/core.h"
#include "mounting/procmountsinfo.h"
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

#include <algorithm>
#include <errno.h>
#include <stdlib.h>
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

QString canonicalArchivePath(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (char* real = ::realpath(bytes.constData(), nullptr)) {
        const QString result = QFile::decodeName(real);
        ::free(real);
        return result;
    }
    const int slash = bytes.lastIndexOf('/');
    const QByteArray name = bytes.mid(slash + 1);
    if (slash >= 0 && !name.isEmpty() && name != "." && name != "..") {
        const QByteArray folder = slash == 0 ? QByteArray("/") : bytes.left(slash);
        if (char* real = ::realpath(folder.constData(), nullptr)) {
            QByteArray result(real);
            ::free(real);
            if (!result.endsWith('/'))
                result += '/';
            return QFile::decodeName(result + name);
        }
    }
    return QDir::cleanPath(path);
}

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
    return archivesRootPath() + QLatin1Char('/')
        + Core::md5HashForString(canonicalArchivePath(path));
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

    Shared mounted;
    mounted.archive = canonicalArchivePath(path);
    const QString folder = mountFolder(mounted.archive);
    // Mounted already under another path, or the same file by another name
    // (a hard link, a bind mount): that mount serves this path too.
    auto shared = m_shared.find(folder);
    struct stat status;
    if (shared == m_shared.end()
        && ::stat(QFile::encodeName(mounted.archive).constData(), &status) == 0) {
        shared = std::find_if(m_shared.begin(), m_shared.end(), [&](const Shared& other) {
            return other.identified && other.device == quint64(status.st_dev)
                && other.inode == quint64(status.st_ino);
        });
    }
    if (shared != m_shared.end()) {
        registerPath(path, shared.key(), &shared.value(), silent);
        return shared.key();
    }

    if (!mountArchive(folder, &mounted, readOnly))
        return QString();
    shared = m_shared.insert(folder, mounted);
    registerPath(path, folder, &shared.value(), silent);
    return folder;
}

bool ArchiveMountsManager::mountArchive(const QString& folder, Shared* shared, bool readOnly)
{
    const QByteArray archive = QFile::encodeName(shared->archive);
    struct stat status;
    const bool found = ::stat(archive.constData(), &status) == 0;
    shared->identified = found;
    shared->device = found ? quint64(status.st_dev) : 0;
    shared->inode = found ? quint64(status.st_ino) : 0;

    // An unmount a moment ago may not have reached the snapshot yet.
    ProcMountsInfo::ptr()->scanMounts(false);
    const bool ownBackup = !backupExists(shared->archive);
    if (isMounted(folder)) {
        shared->readOnly = readOnly || !ownBackup;
        shared->ownBackup = !shared->readOnly;
        return true;
    }

    // Only a file: reading a pipe or a device would block the service.
    if (!found || !S_ISREG(status.st_mode)) {
        replyError(mountFailedError, tr("Failed to mount the archive."));
        return false;
    }
    const bool mountReadOnly = readOnly || !ownBackup || !isWrittenBackInItsFormat(shared->archive);
    QDir().mkpath(folder);
    QStringList options{QStringLiteral("big_writes"), QStringLiteral("nobackup")};
    if (exitIfEncryptedIsKnown())
        options << QStringLiteral("exit-if-encrypted");
    // "readonly" is archivemount's own; "ro" makes the mount read-only for
    // the kernel too, so that the mount table says so to all who read it.
    if (mountReadOnly)
        options << QStringLiteral("readonly") << QStringLiteral("ro");

    // The canonical path: archivemount writes the archive back by renaming,
    // which through a link would replace the link and leave its target.
    QProcess process(this);
    process.start(QStringLiteral("archivemount"),
                  {QStringLiteral("-o"), options.join(QLatin1Char(',')), shared->archive, folder},
                  QIODevice::ReadWrite);
    process.waitForFinished(processWait);
    if (process.state() == QProcess::NotRunning && ranToSuccess(process)) {
        shared->readOnly = mountReadOnly;
        shared->ownBackup = !mountReadOnly;
        return true;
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
    return false;
}

void ArchiveMountsManager::registerPath(const QString& path, const QString& folder, Shared* shared,
                                        bool silent)
{
    shared->paths.append(path);
    m_mounts.insert(path, ArchiveMount{folder, shared->readOnly});
    if (!silent)
        Q_EMIT mountAdded(path, folder, shared->readOnly);
}

void ArchiveMountsManager::forgetPath(const QString& path, bool silent)
{
    if (m_mounts.remove(path) && !silent)
        Q_EMIT mountRemoved(path);
}

void ArchiveMountsManager::forgetFolder(const QString& folder, bool silent)
{
    const QStringList paths = m_shared.take(folder).paths;
    for (const QString& path : paths)
        forgetPath(path, silent);
}

bool ArchiveMountsManager::unmount(const QString& path, bool silent)
{
    QString folder;
    Shared shared;
    const auto registered = m_mounts.constFind(path);
    if (registered != m_mounts.constEnd()) {
        folder = registered->mountPath;
        const auto it = m_shared.find(folder);
        if (it != m_shared.end() && it->paths.size() > 1) {
            // Another path still uses the mount.
            it->paths.removeAll(path);
            forgetPath(path, silent);
            return true;
        }
        if (it != m_shared.end())
            shared = *it;
    } else {
        folder = mountFolder(path);
        // The mount of this file is registered under other paths only.
        if (m_shared.contains(folder))
            return true;
    }

    switch (unmountFolder(folder, shared, false)) {
    case Unmounted::Failed:
        return false;
    case Unmounted::Nothing:
        break;
    case Unmounted::Done:
        if (!silent)
            removeFolder(folder);
        break;
    }
    forgetFolder(folder, silent);
    forgetPath(path, silent);
    return true;
}

ArchiveMountsManager::Unmounted ArchiveMountsManager::unmountFolder(const QString& folder,
                                                                    const Shared& shared,
                                                                    bool needProcess)
{
    const QByteArray folderBytes = QFile::encodeName(folder);
    // A mount made a moment ago may not have reached the snapshot yet.
    ProcMountsInfo::ptr()->scanMounts(false);
    if (!isMounted(folder))
        return Unmounted::Nothing;
    const QString processId = findArchiveMountProcess(folderBytes);
    if (processId.isEmpty()) {
        // Nothing can write the archive back: a commit must not say it did.
        if (needProcess) {
            replyError(unmountFailedError, tr("Failed to unmount the archive."));
            return Unmounted::Failed;
        }
        return Unmounted::Nothing;
    }

    QProcess fusermount(this);
    fusermount.start(QStringLiteral("fusermount"), {QStringLiteral("-u"), folder},
                     QIODevice::ReadWrite);
    fusermount.waitForFinished(processWait);
    if (fusermount.state() != QProcess::NotRunning || !ranToSuccess(fusermount)) {
        replyError(unmountFailedError, tr("Failed to unmount the archive."));
        return Unmounted::Failed;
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

    if (shared.ownBackup) {
        const QByteArray backup = backupPath(shared.archive);
        struct stat status;
        if (::lstat(backup.constData(), &status) == 0 && S_ISREG(status.st_mode))
            ::unlink(backup.constData());
    }
    return Unmounted::Done;
}

bool ArchiveMountsManager::commit(const QString& path)
{
    const auto registered = m_mounts.constFind(path);
    if (registered == m_mounts.constEnd() || registered->readOnly)
        return true;
    const QString folder = registered->mountPath;
    const Shared before = m_shared.value(folder);
    if (unmountFolder(folder, before, true) == Unmounted::Failed)
        return false;
    // Other calls ran during the write-back: the mount may be gone.
    const auto shared = m_shared.find(folder);
    if (shared == m_shared.end())
        return true;
    // Mounted again into the same folder, for every path it serves.
    if (!mountArchive(folder, &shared.value(), false)) {
        forgetFolder(folder, false);
        return false;
    }
    for (const QString& served : qAsConst(shared->paths))
        m_mounts[served].readOnly = shared->readOnly;
    return true;
}

void ArchiveMountsManager::unmountAll()
{
    for (auto it = m_shared.cbegin(); it != m_shared.cend(); ++it) {
        QProcess fusermount(this);
        fusermount.start(QStringLiteral("fusermount"), {QStringLiteral("-u"), it.key()});
        if (!fusermount.waitForStarted(processWait))
            continue;
        fusermount.waitForFinished(processWait);
        if (fusermount.state() == QProcess::NotRunning && ranToSuccess(fusermount))
            removeFolder(it.key());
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

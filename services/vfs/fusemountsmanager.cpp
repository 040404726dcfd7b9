/*
 * Keeps a map from mount key to local folder for mounts made through FUSE daemons. Construction
 * fills it from the mount table and then listens for removed records; addMount adds to it, and a
 * folder that leaves the table takes its entries with it. Destruction runs fusermount for each
 * entry left. Restored keys are rebuilt from the record alone, so keyForRecord has to agree with
 * the folder names that the mount jobs use.
 */
#include "fusemountsmanager.h"

#include "mounting/procmountsinfo.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QDBusError>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace Marlin {

namespace {

// The host with an optional ":port" at its end, as the mount jobs write it.
// An address with more than one ":" is taken as a whole host.
bool splitHostPort(const QString& text, QString* host, int* port)
{
    *host = text;
    *port = -1;
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0 || text.indexOf(QLatin1Char(':')) != colon)
        return true;
    // "host:2222" gives the host and 2222, while "host:" and "host:99999" are refused.
    bool ok = false;
    const int value = text.mid(colon + 1).toInt(&ok);
    if (!ok || value < 0 || value > 65535)
        return false;
    *host = text.left(colon);
    *port = value;
    return true;
}

} // namespace

FuseMountsManager::FuseMountsManager(QObject* parent) : QObject(parent)
{
    restoreMounts();
    connect(ProcMountsInfo::ptr(), &ProcMountsInfo::recordRemoved, this,
            &FuseMountsManager::recordRemoved);
}

FuseMountsManager::~FuseMountsManager()
{
    unmountAll();
}

StringMap FuseMountsManager::mounts() const
{
    return m_mounts;
}

void FuseMountsManager::addMount(const QString& url, const QString& localPath)
{
    if (m_mounts.contains(url)) {
        // An error reply needs the context of a bus call; a direct call in the process just leaves
        // the first entry as it was.
        if (calledFromDBus())
            sendErrorReply(QStringLiteral("kavolinux.FileManager.FuseMountsManager.MountExists"),
                           tr("Mount already exists"));
        return;
    }
    m_mounts.insert(url, localPath);
}

QString FuseMountsManager::keyForRecord(const ProcMountsInfoRecord& record, const QString& mountRoot)
{
    QString scheme;
    if (record.fsName().startsWith(QLatin1String("curlftpfs")))
        scheme = QStringLiteral("ftp");
    else if (record.fsType().endsWith(QLatin1String("sshfs")))
        scheme = QStringLiteral("sftp");
    else
        return QString();

    const QFileInfo info(record.mountPoint());
    // The mount must lie directly in the scheme's folder: with root "/r", "/r/sftp/host" passes
    // and "/r/sftp/a/host" does not.
    if (info.absolutePath() != mountRoot + QLatin1Char('/') + scheme)
        return QString();

    QString name = info.fileName();
    bool home = false;
    if (scheme == QLatin1String("sftp") && name.endsWith(QLatin1Char('~'))) {
        home = true;
        name.chop(1);
    }
    // Without an "@" this is -1, so the user stays empty and mid(0) below takes the whole name as
    // the host.
    const int at = name.indexOf(QLatin1Char('@'));
    const QString user = at < 0 ? QString() : name.left(at);
    QString host;
    int port = -1;
    if (!splitHostPort(name.mid(at + 1), &host, &port) || host.isEmpty())
        return QString();

    QUrl url;
    url.setScheme(scheme);
    url.setUserName(user, QUrl::DecodedMode);
    url.setHost(host, QUrl::DecodedMode);
    url.setPort(port);
    if (!url.isValid())
        return QString();
    return url.toString(QUrl::StripTrailingSlash)
        + (home ? QStringLiteral("/~/") : QStringLiteral("/"));
}

void FuseMountsManager::restoreMounts()
{
    const QString mountRoot = VFS::settings()->mountRootPath();
    const QList<ProcMountsInfoRecord> records = ProcMountsInfo::ptr()->records();
    for (const ProcMountsInfoRecord& record : records) {
        const QString key = keyForRecord(record, mountRoot);
        if (!key.isEmpty())
            m_mounts.insert(key, record.mountPoint());
    }
}

void FuseMountsManager::unmountAll()
{
    // A process that fails to start or finish in time is skipped, so the remaining mounts still
    // get their turn.
    for (auto it = m_mounts.cbegin(); it != m_mounts.cend(); ++it) {
        QProcess fusermount(this);
        fusermount.start(QStringLiteral("fusermount"), {QStringLiteral("-u"), it.value()},
                         QIODevice::ReadWrite);
        if (!fusermount.waitForStarted(30000) || !fusermount.waitForFinished(30000))
            continue;
        // The folder goes only after a successful unmount, and rmdir removes nothing but an empty
        // folder.
        if (fusermount.exitStatus() == QProcess::NormalExit && fusermount.exitCode() == 0)
            QDir().rmdir(QFileInfo(it.value()).absoluteFilePath());
    }
}

void FuseMountsManager::recordRemoved(const ProcMountsInfoRecord& record)
{
    // The snapshot already holds the new table: a mount point that is still
    // listed was only reported because of an earlier change in the table.
    const QString mountPoint = record.mountPoint();
    if (ProcMountsInfo::ptr()->find(mountPoint).isValid())
        return;
    for (auto it = m_mounts.begin(); it != m_mounts.end();) {
        // Paths are stored as clients send them, so "/r/sftp/host/" must be cleaned to match
        // "/r/sftp/host". The loop runs on after a match because several keys may share a folder.
        if (QDir::cleanPath(it.value()) == mountPoint)
            it = m_mounts.erase(it);
        else
            ++it;
    }
}

} // namespace Marlin

/*
 * Turns an smb URL into a local path below the network tree, after a login check. start() refuses
 * a bad URL, keeps the tail path and hands host, share and workgroup to a CheckSmbAuthJob;
 * checkSmbAuthJobFinished() then builds the path from the names which that check returns.
 * joinBelow() runs in both steps: first on "/" as a pure test, then on the real root.
 */
#include "mounting/mountsmburljob.h"

#include "mounting/checksmbauthjob.h"
#include "clients/smbbrowserproxy.h"
#include "smburl.h"
#include "vfs.h"

#include <QDir>
#include <QUrl>

namespace Marlin {

namespace {

// An empty name passes, so joinBelow() accepts an empty share; it tests the host for emptiness
// itself.
bool isPathComponent(const QString& name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && name != QLatin1String(".")
        && name != QLatin1String("..");
}

} // namespace

MountSmbURLJob::MountSmbURLJob(QSharedPointer<Authenticator> authenticator, const QString& url, QObject* parent)
    : Job(parent), m_url(url), m_authenticator(authenticator)
{
}

QString MountSmbURLJob::url() const
{
    return m_url;
}

QString MountSmbURLJob::localPath() const
{
    return m_localPath;
}

QString MountSmbURLJob::joinBelow(const QString& root, const QString& host, const QString& share,
                                  const QString& tailPath)
{
    if (host.isEmpty() || !isPathComponent(host) || !isPathComponent(share) || tailPath.contains(QChar(0)))
        return QString();
    QString base = root;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QString joined = base + host + QLatin1Char('/') + share + QLatin1Char('/') + tailPath;
    // The tail may not climb out of its share, nor the whole out of the root.
    const QString shareFolder = QDir::cleanPath(base + host + QLatin1Char('/') + share);
    // With root /net, host box and share docs, the tail "../docs2" cleans to /net/box/docs2 and is
    // refused, thanks to the "/" in the prefix test; "a/../b" passes and is returned uncleaned.
    const QString cleaned = QDir::cleanPath(joined);
    if (cleaned != shareFolder && !cleaned.startsWith(shareFolder + QLatin1Char('/')))
        return QString();
    return joined;
}

void MountSmbURLJob::start()
{
    if (QUrl(m_url, QUrl::TolerantMode).scheme() != QLatin1String("smb")) {
        finishedWithError(5, tr("Url scheme is not smb"));
        return;
    }
    const SmbUrl smbUrl(m_url.trimmed());
    if (!smbUrl.isValid()) {
        finishedWithError(5, tr("Incorrect url"));
        return;
    }
    if (smbUrl.host().isEmpty()) {
        finishedWithError(5, tr("Url must contain host name"));
        return;
    }
    // A path that would leave the tree is refused before any login is tried.
    if (joinBelow(QStringLiteral("/"), smbUrl.host(), smbUrl.share(), smbUrl.tailPath()).isEmpty()) {
        finishedWithError(5, tr("Incorrect url"));
        return;
    }
    m_tailPath = smbUrl.tailPath();
    auto* check = new CheckSmbAuthJob(m_authenticator, smbUrl.share(), smbUrl.host(), smbUrl.workgroup(), this);
    // Connected before start(), so that a check which finishes at once is still noticed.
    connect(check, &Job::finished, this, &MountSmbURLJob::checkSmbAuthJobFinished);
    check->start();
}

void MountSmbURLJob::checkSmbAuthJobFinished(Job* job)
{
    auto* check = static_cast<CheckSmbAuthJob*>(job);
    if (check->error() != 0) {
        finishedWithError(check->error(), check->errorString());
        return;
    }
    const QString host = check->hostForKerberos().isEmpty() ? check->host() : check->hostForKerberos();
    const QString root = VFS::ptr()->smbBrowser()->smbNetworkLocalPath();
    if (root.isEmpty()) {
        finishedWithError(5, tr("Can't get local path for samba network"));
        return;
    }
    // Joined and tested again because host and share now come from the check and may differ from
    // those tested in start().
    const QString path = joinBelow(root, host, check->share(), m_tailPath);
    if (path.isEmpty()) {
        finishedWithError(5, tr("Incorrect url"));
        return;
    }
    m_localPath = path;
    finishedOk();
}

} // namespace Marlin

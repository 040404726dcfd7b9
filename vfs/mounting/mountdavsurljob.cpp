/*
 * Mounts a WebDAV location by one blocking D-Bus call to kio-fuse, after putting the login where
 * KIO's worker will find it. start() checks the URL and the daemon, asks the authenticator for
 * user and password, and probes the server over HTTPS for its realms. The password is cached under
 * each realm before the call, because the URL that goes over D-Bus carries the user name only.
 * Success approves the password and registers the mount; an error reply removes the login from
 * both KIO's cache and the authenticator.
 */
#include "mounting/mountdavsurljob.h"

#include "mounting/authenticator.h"
#include "clients/fusemountsmanagerproxy.h"
#include "mounting/httpauthchallenge.h"
#include "clients/kiofusemountsmanagerproxy.h"
#include "vfs.h"

#include <KIO/AuthInfo>
#include <KPasswdServerClient>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QUrl>

namespace Marlin {

namespace {

const char kioFuseService[] = "org.kde.KIOFuse";
const char kioFusePath[] = "/org/kde/KIOFuse";
const char kioFuseInterface[] = "org.kde.KIOFuse.VFS";

// As long as a D-Bus call may take by default.
const int probeTimeout = 25000;

} // namespace

class MountDavsURLJobPrivate
{
public:
    // The realms under which KIO's HTTP worker will look the login up: the
    // server names them in its challenge to a request without credentials.
    QStringList serverRealms() const;
    void cacheLogin(const QUrl& mountUrl, const QString& password) const;
    void forgetLogin(const QUrl& mountUrl) const;

    QSharedPointer<Authenticator> authenticator;
    QUrl url;
    QString localPath;
};

QStringList MountDavsURLJobPrivate::serverRealms() const
{
    QUrl probe = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    probe.setScheme(QStringLiteral("https"));
    if (probe.path().isEmpty())
        probe.setPath(QStringLiteral("/"));

    QNetworkAccessManager network;
    QNetworkRequest request(probe);
    // A redirect is not followed, because a challenge from its target would name the realms of
    // another resource. The 3xx status then simply yields no realms.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(probeTimeout);
    // Depth 0 limits the PROPFIND to the resource itself, so a server that answers without a
    // challenge does not list the whole folder.
    request.setRawHeader("Depth", "0");
    QNetworkReply* reply = network.sendCustomRequest(request, "PROPFIND");
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished would never quit the loop. While the loop runs, user input
    // is held back but other events are still handled.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    QStringList realms;
    // After a timeout or a connection failure there is no status attribute, toInt() gives 0 and
    // the list stays empty, just as for a server that asks for no login.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 401) {
        for (const HttpAuthChallenge& challenge :
             HttpAuthChallenge::parse(reply->rawHeader("WWW-Authenticate"))) {
            for (const QString& realm : challenge.cacheRealms()) {
                if (!realms.contains(realm))
                    realms.append(realm);
            }
        }
    }
    delete reply;
    return realms;
}

void MountDavsURLJobPrivate::cacheLogin(const QUrl& mountUrl, const QString& password) const
{
    // Without a realm there is nothing to file the login under; the mount is still attempted.
    const QStringList realms = serverRealms();
    if (realms.isEmpty())
        return;
    KPasswdServerClient passwords;
    for (const QString& realm : realms) {
        KIO::AuthInfo info;
        // The entry takes the "webdavs" URL that kio-fuse is given, and forgetLogin() removes by
        // host, scheme and user of that same URL. Changing the URL in one place only would leave a
        // refused password in the cache.
        info.url = mountUrl;
        info.username = mountUrl.userName(QUrl::FullyDecoded);
        info.password = password;
        info.realmValue = realm;
        // For as long as the cache lives: kio-fuse asks again for every
        // new connection while the mount stays.
        info.keepPassword = true;
        passwords.addAuthInfo(info, 0);
    }
}

void MountDavsURLJobPrivate::forgetLogin(const QUrl& mountUrl) const
{
    KPasswdServerClient passwords;
    passwords.removeAuthInfo(mountUrl.host(QUrl::FullyDecoded), mountUrl.scheme(),
                             mountUrl.userName(QUrl::FullyDecoded));
}

MountDavsURLJob::MountDavsURLJob(QSharedPointer<Authenticator> authenticator, const QString& url,
                                 QObject* parent)
    : Job(parent)
    , d(new MountDavsURLJobPrivate)
{
    d->authenticator = authenticator;
    d->url = QUrl(url, QUrl::TolerantMode);
}

MountDavsURLJob::~MountDavsURLJob()
{
    delete d;
}

QString MountDavsURLJob::url() const
{
    return d->url.toString(QUrl::RemovePassword);
}

QString MountDavsURLJob::localPath() const
{
    return d->localPath;
}

void MountDavsURLJob::start()
{
    d->localPath.clear();

    const QString scheme = d->url.scheme();
    // The checks run from cheap to costly, and the user is asked for a password only once kio-fuse
    // is known to be on the bus.
    if (!VFS::isDavsUrlScheme(scheme)) {
        finishedWithError(2, tr("Url scheme is not davs"));
        return;
    }
    const QString host = d->url.host(QUrl::FullyDecoded);
    if (host.isEmpty()) {
        finishedWithError(2, tr("Url must contain host name"));
        return;
    }
    if (!VFS::ptr()->kioFuseMountsManager()->startKioFuse()) {
        finishedWithError(3, tr("Failed to start kio-fuse"));
        return;
    }
    // kio-fuse serves the session bus; a call must not start the session's
    // own copy by activation.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(QLatin1String(kioFuseService))) {
        finishedWithError(3, tr("Failed connecting to kio-fuse via D-Bus"));
        return;
    }

    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kioFuseService), QLatin1String(kioFusePath),
                                       QLatin1String(kioFuseInterface), QStringLiteral("mountUrl"));
    call.setAutoStartService(false);
    QUrl mountUrl = d->url;

    d->authenticator->setResource(scheme, QString(), host, QString());
    QString user = d->url.userName(QUrl::FullyDecoded);
    bool userChanged = false;
    bool canceled = false;
    // The name may come back changed through the pointer. The URL is built from it afterwards in
    // either case, so userChanged needs no branch of its own.
    const QString password = d->authenticator->getAuth(true, tr("Access denied"),
                                                       tr("Enter host password for user:"), &user,
                                                       &userChanged, &canceled);
    if (canceled) {
        finishedWithError(4, tr("Accessing davs resource was cancelled"));
        return;
    }

    // KIO knows the scheme only by its longer name.
    mountUrl.setScheme(QStringLiteral("webdavs"));
    // DecodedMode takes the name literally: a "%" typed by the user is encoded as a character and
    // not read as the start of an escape.
    mountUrl.setUserName(user, QUrl::DecodedMode);
    // kio-fuse would make the password part of its folder names.
    mountUrl.setPassword(QString());
    // This has to come before the D-Bus call, during which KIO's worker looks the login up. With
    // an empty user name no login is cached and the server is not probed.
    if (!user.isEmpty())
        d->cacheLogin(mountUrl, password);
    call.setArguments({mountUrl.toString()});

    const QDBusMessage reply = bus.call(call, QDBus::Block);
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
        // The password is approved only here, once kio-fuse has answered with a folder.
        d->authenticator->approveLastPassword();
        d->localPath = reply.arguments().constFirst().toString();
        VFS::ptr()->fuseMountsManager()->addMount(url(), d->localPath);
        finishedOk();
    } else if (reply.type() == QDBusMessage::ErrorMessage) {
        // One request per start: the same password is not offered again.
        if (!user.isEmpty())
            d->forgetLogin(mountUrl);
        d->authenticator->clearPassword(user);
        finishedWithError(3, tr("Access denied"));
    } else {
        // A reply whose argument count is not one ends here; it says nothing about the login, so
        // the password is kept.
        finishedWithError(3, tr("kio-fuse D-Bus error"));
    }
}

} // namespace Marlin

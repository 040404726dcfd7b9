#include "kiofusemountsmanager.h"

#include "mounting/procmountsinfo.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace Marlin {

namespace {

const char startError[] = "kavolinux.FileManager.KioFuseMountsManager.startKioFuseError";
const char urlError[] = "kavolinux.FileManager.KioFuseMountsManager.urlForLocalPathError";

// kio-fuse serves one name on the session bus; it has no private socket.
const char kioFuseService[] = "org.kde.KIOFuse";
const char kioFusePath[] = "/org/kde/KIOFuse";
const char kioFuseInterface[] = "org.kde.KIOFuse.VFS";

const int probeInterval = 100;
const int probeRetries = 10;

} // namespace

class KioFuseMountsManagerPrivate
{
public:
    explicit KioFuseMountsManagerPrivate(KioFuseMountsManager* q) : q(q) {}

    void replyError(const char* name, const QString& text)
    {
        if (q->calledFromDBus())
            q->sendErrorReply(QLatin1String(name), text);
    }

    // The process that owns kio-fuse's bus name; 0 when none does.
    static uint nameOwnerPid()
    {
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        if (!bus || !bus->isServiceRegistered(QLatin1String(kioFuseService)).value())
            return 0;
        const QDBusReply<uint> pid = bus->servicePid(QLatin1String(kioFuseService));
        return pid.isValid() ? pid.value() : 0;
    }

    KioFuseMountsManager* const q;
    QString mountPath;
    bool started = false;
};

KioFuseMountsManager::KioFuseMountsManager(QObject* parent)
    : QObject(parent)
    , d(new KioFuseMountsManagerPrivate(this))
{
    d->mountPath = VFS::settings()->kioFuseMountPath();
}

KioFuseMountsManager::~KioFuseMountsManager()
{
    // A daemon that another program started is left to it.
    if (d->started) {
        QProcess fusermount(this);
        fusermount.setProgram(QStringLiteral("fusermount"));
        fusermount.setArguments({QStringLiteral("-u"), d->mountPath});
        fusermount.setStandardOutputFile(QProcess::nullDevice());
        fusermount.setStandardErrorFile(QProcess::nullDevice());
        fusermount.start();
        if (fusermount.waitForStarted(30000) && fusermount.waitForFinished(30000)
            && fusermount.exitStatus() == QProcess::NormalExit && fusermount.exitCode() == 0)
            QDir::root().rmdir(d->mountPath);
    }
    delete d;
}

bool KioFuseMountsManager::startKioFuse()
{
    ProcMountsInfoRecord mounted = ProcMountsInfo::ptr()->find(d->mountPath, QStringLiteral("kio-fuse"));
    if (!mounted.isValid()) {
        // The snapshot may not have caught up with a mount made a moment
        // ago; a second daemon started then would only fail to take the name.
        ProcMountsInfo::ptr()->scanMounts(false);
        mounted = ProcMountsInfo::ptr()->find(d->mountPath, QStringLiteral("kio-fuse"));
    }
    if (mounted.isValid() && d->nameOwnerPid() != 0)
        return true;

    // Only the desktop's own copy: never one found on the caller's PATH.
    const QString program = QStandardPaths::findExecutable(
        QStringLiteral("kio-fuse"), {QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec")});
    if (program.isEmpty()) {
        d->replyError(startError, tr("kio-fuse executable not found"));
        return false;
    }
    if (!QDir::root().mkpath(d->mountPath)) {
        d->replyError(startError, tr("Failed to create path %1").arg(d->mountPath));
        return false;
    }

    QProcess process;
    process.setProgram(program);
    process.setArguments(
        {QStringLiteral("-d"), QStringLiteral("-oro,default_permissions"), d->mountPath});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return false;

    // The daemon is ready once it owns its name. Another kio-fuse of the
    // session that holds the name does not count: paths it answers lie
    // outside the folder. Other clients are served meanwhile.
    bool ready = false;
    int attempts = 0;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(probeInterval);
    connect(&timer, &QTimer::timeout, &loop, [&] {
        ready = d->nameOwnerPid() == pid;
        ++attempts;
        if (attempts > probeRetries || ready)
            loop.quit();
        else
            timer.start();
    });
    timer.start();
    loop.exec();

    d->started = true;
    return ready;
}

QString KioFuseMountsManager::urlForLocalPath(const QString& localPath)
{
    // A name not owned is not activated: the session's own kio-fuse would
    // answer for its own folder.
    if (d->nameOwnerPid() == 0) {
        d->replyError(urlError, tr("Failed to connect to kio-fuse"));
        return QString();
    }
    const QString prefix = d->mountPath.endsWith(QLatin1Char('/')) ? d->mountPath
                                                                    : d->mountPath + QLatin1Char('/');
    if (localPath != d->mountPath && !localPath.startsWith(prefix)) {
        d->replyError(urlError, tr("Failed to request remote url"));
        return QString();
    }

    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kioFuseService), QLatin1String(kioFusePath),
                                       QLatin1String(kioFuseInterface), QStringLiteral("remoteUrl"));
    call.setArguments({localPath});
    call.setAutoStartService(false);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block);
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1)
        return reply.arguments().constFirst().toString();
    if (reply.type() == QDBusMessage::ErrorMessage)
        d->replyError(urlError, tr("Failed to request remote url"));
    return QString();
}

} // namespace Marlin

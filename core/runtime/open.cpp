/*
 * Sends open requests and "can this be opened" questions down one of two routes, chosen afresh on
 * each call by shouldOpenAsUser(). Normally they go over D-Bus through the interface the
 * constructor obtained. For root reached through sudo, a QProcess is set up with the open tool and
 * rewritten by runAsInvokingUser() to run under runuser. Opening doesn't wait on either route,
 * while the question blocks and turns every failure into false.
 */
#include "runtime/open.h"

#include "entry.h"
#include "entrylist.h"
#include "marlinpaths.h"
#include "runtime/open_p.h"

#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSharedPointer>
#include <QWindow>

#include <unistd.h>

namespace Marlin {

namespace {

// Created by ptr() on first use and reset by the destructor, so a later ptr() builds a new object.
// No lock guards it.
Open* instance = nullptr;

// How long canOpen waits for the open tool.
const int openToolTimeout = 30000;

} // namespace

QString OpenPrivate::runuserProgram = QStringLiteral("/sbin/runuser");
QString OpenPrivate::openToolProgram = QStringLiteral(MARLIN_WREN_OPEN_PATH);

void OpenPrivate::runAsInvokingUser(QProcess& process)
{
    const QString user = QString::fromLocal8Bit(qgetenv("SUDO_USER"));
    // Reads the program and arguments before they are replaced below. For user ann and a tool T
    // with "-e /a" this gives "-u ann -- T -e /a"; the "--" keeps runuser from taking "-e" as its
    // own option.
    const QStringList arguments =
        QStringList{QStringLiteral("-u"), user, QStringLiteral("--"), process.program()}
        + process.arguments();

    QProcessEnvironment environment = process.processEnvironment();
    // An empty environment means none was set, as when canOpen() calls, and the child would
    // inherit everything. It is filled in first so that there is something to remove the names
    // from.
    if (environment.isEmpty())
        environment = QProcessEnvironment::systemEnvironment();
    // root's bus and sudo's bookkeeping mean nothing to the user's tool.
    const QStringList names = environment.keys();
    for (const QString& name : names) {
        if (name.startsWith(QLatin1String("SUDO_")) || name.startsWith(QLatin1String("DBUS_")))
            environment.remove(name);
    }

    process.setProgram(runuserProgram);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
}

Open* Open::ptr()
{
    if (!instance)
        instance = new Open;
    return instance;
}

Open::Open()
    : ServiceInterfaceSingletone(QStringLiteral("kavolinux.marlin.open")),
      d(new OpenPrivate)
{
    d->openInterface =
        createInterface(QStringLiteral("/Open"), QStringLiteral("kavolinux.FileManager.Open"));
}

Open::~Open()
{
    if (instance == this)
        instance = nullptr;
}

void Open::open(const EntryList& entries, const QVariantMap& data)
{
    if (shouldOpenAsUser()) {
        // A missing "dialog" key reads as false and so gives "-e".
        QStringList arguments{data.value(QStringLiteral("dialog")).toBool()
                                  ? QStringLiteral("-o")
                                  : QStringLiteral("-e")};
        for (const Entry& entry : entries)
            arguments.append(entry.path());
        QProcess process;
        process.setProgram(OpenPrivate::openToolProgram);
        process.setArguments(arguments);
        const QString workingDir = data.value(QStringLiteral("workingDir")).toString();
        if (!workingDir.isEmpty())
            process.setWorkingDirectory(workingDir);
        // The whole environment, so that the tool keeps PATH and the display.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString startupId = data.value(QStringLiteral("desktop-startup-id")).toString();
        if (!startupId.isEmpty())
            environment.insert(QStringLiteral("DESKTOP_STARTUP_ID"), startupId);
        const QString token = data.value(QStringLiteral("xdg-activation-token")).toString();
        if (!token.isEmpty())
            environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), token);
        process.setProcessEnvironment(environment);
        OpenPrivate::runAsInvokingUser(process);
        // The child is detached, so it outlives the local QProcess.
        process.startDetached();
        return;
    }

    // The member is only a weak pointer; this strong one keeps the interface alive until the call
    // is made.
    const QSharedPointer<QDBusInterface> open = d->openInterface.toStrongRef();
    if (!open)
        return;
    QVariantMap request = data;
    // The service's dialogs come up over the window the user works in.
    const QString parentKey = QStringLiteral("parent-window");
    if (!request.contains(parentKey) && QGuiApplication::platformName() == QLatin1String("xcb")) {
        QWindow* window = QGuiApplication::focusWindow();
        // With the focus in a submenu, this climbs from submenu to menu to the window that owns
        // them, as a popup is gone once it closes.
        while (window && window->transientParent() && window->type() == Qt::Popup)
            window = window->transientParent();
        if (window)
            request.insert(parentKey, qulonglong(window->winId()));
    }
    open->callWithArgumentList(QDBus::NoBlock, QStringLiteral("open"),
                               {QVariant::fromValue(entries), request});
}

bool Open::canOpen(const Entry& entry, int timeout)
{
    if (shouldOpenAsUser()) {
        QProcess process;
        process.setProgram(OpenPrivate::openToolProgram);
        process.setArguments({QStringLiteral("--canOpen"), entry.path()});
        OpenPrivate::runAsInvokingUser(process);
        process.start();
        // A timeout of -1 becomes 30000 here, while 0 and above are used as given.
        if (!process.waitForFinished(timeout < 0 ? openToolTimeout : timeout)) {
            // Not started, or still running: no answer is a no.
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished();
            }
            return false;
        }
        // The exit code means something only after a normal exit, so a crash counts as a no.
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    const QSharedPointer<QDBusInterface> open = d->openInterface.toStrongRef();
    if (!open)
        return false;
    // Built by hand so that the timeout applies to this call alone, leaving the interface's own
    // setting as it is.
    QDBusMessage call = QDBusMessage::createMethodCall(open->service(), open->path(),
                                                       open->interface(), QStringLiteral("canOpen"));
    call << QVariant::fromValue(entry);
    const QDBusReply<bool> reply =
        open->connection().call(call, QDBus::Block, timeout < 0 ? open->timeout() : timeout);
    // An error reply, a timeout included, is invalid and gives false.
    return reply.isValid() && reply.value();
}

bool Open::shouldOpenAsUser()
{
    if (qgetenv("SUDO_USER").isEmpty())
        return false;
    // Holds the command with its arguments: "/usr/bin/xdg-open /a" is cut at the blank to
    // "/usr/bin/xdg-open", so the suffix test sees the program and not an argument.
    QByteArray command = qgetenv("SUDO_COMMAND");
    const int blank = command.indexOf(' ');
    if (blank >= 0)
        command.truncate(blank);
    // The open tool itself was run with sudo.
    if (command.endsWith("wren-open") || command.endsWith("xdg-open"))
        return false;
    // sudo to another ordinary user sets SUDO_USER too, but only root can switch users through
    // runuser without a password.
    return ::geteuid() == 0;
}

bool Open::isAvailable() const
{
    if (d->openInterface.toStrongRef() && ServiceInterfaceSingletone::isAvailable())
        return true;
    // The open tool's route needs no interface, so it counts as available even when the service is
    // not.
    return shouldOpenAsUser();
}

} // namespace Marlin

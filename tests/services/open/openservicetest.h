/*
 * Gives the tests one set of calls to watch the open service, talk to its objects and run
 * programs. A single function names the service on the bus, and waiting, calling and the process
 * id lookup all go through it, so they mean the same owner. Program paths start at the build's
 * binary folder.
 */
#pragma once

// Helpers of the tests that run wren-open-service on the test's private
// session bus.

#include "busname.h"
#include "serviceprogram.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QProcess>

#include <signal.h>

namespace MarlinTest {

inline QString openServiceName()
{
    return QStringLiteral("kavolinux.marlin.open");
}

inline QString openServiceProgram()
{
    return QStringLiteral(MARLIN_TEST_BINARY_DIR "/services/open/wren-open-service");
}

inline QString wrenOpenTool()
{
    return QStringLiteral(MARLIN_TEST_BINARY_DIR "/tools/wren-open/wren-open");
}

inline bool waitForOpenService(bool present, int timeout = 20000)
{
    return waitForBusName(openServiceName(), present, timeout);
}

inline QDBusMessage callOpenService(const QString& path, const QString& interface, const QString& method,
                                    const QVariantList& arguments = {},
                                    const QDBusConnection& bus = QDBusConnection::sessionBus())
{
    QDBusMessage call = QDBusMessage::createMethodCall(openServiceName(), path, interface, method);
    call.setArguments(arguments);
    // QDBus::Block runs no event loop while it waits, at most 60 seconds. A failed call comes back
    // as an error message, so callers check the type of the reply.
    return bus.call(call, QDBus::Block, 60000);
}

inline uint openServicePid()
{
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(openServiceName());
    // 0 is no id that a service can have; it marks a failed lookup.
    return pid.isValid() ? pid.value() : 0;
}

// A tool's exit code and standard output; -1 when it did not end.
inline int runTool(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(program, arguments);
    // A crash gives -1 too.
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = tool.readAllStandardOutput();
    return tool.exitCode();
}

} // namespace MarlinTest

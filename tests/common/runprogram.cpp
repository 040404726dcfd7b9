#include "runprogram.h"

#include <QProcess>

namespace MarlinTest {

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

bool run(const QString& program, const QStringList& arguments, QByteArray* output)
{
    if (!output)
        return run(program, arguments);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    const bool done = process.waitForFinished(30000);
    *output = process.readAllStandardOutput();
    return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool isMountPoint(const QString& folder)
{
    return run(QStringLiteral("mountpoint"), {QStringLiteral("-q"), folder});
}

} // namespace MarlinTest

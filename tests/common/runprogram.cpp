/*
 * Runs a helper program to its end and reduces the outcome to a bool: true only for a normal exit
 * with code 0 within the time limit. The functions differ in where the output goes and whether
 * input is given.
 */
#include "runprogram.h"

#include <QProcess>

#include <cstdio>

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
    // Kept apart from the result, so that output is filled after a failure or a timeout too.
    const bool done = process.waitForFinished(30000);
    *output = process.readAllStandardOutput();
    return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool runWithInput(const QString& program, const QStringList& arguments, const QByteArray& input,
                  QByteArray* output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return false;
    process.write(input);
    // A program that reads its input to the end would otherwise wait for more until the time
    // limit.
    process.closeWriteChannel();
    bool ok = process.waitForFinished(60000);
    if (!ok) {
        process.kill();
        // Waits for the killed program, so that what it printed until then can still be read
        // below.
        process.waitForFinished(30000);
    }
    ok = ok && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    const QByteArray printed = process.readAll();
    if (output)
        *output = printed;
    else if (!ok)
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), printed.constData());
    return ok;
}

bool isMountPoint(const QString& folder)
{
    return run(QStringLiteral("mountpoint"), {QStringLiteral("-q"), folder});
}

} // namespace MarlinTest

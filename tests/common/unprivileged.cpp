#include "unprivileged.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <unistd.h>

namespace MarlinTest {

namespace {

const char rerunVariable[] = "MARLIN_TEST_UNPRIVILEGED_RUN";
const char nobodyId[] = "65534";

} // namespace

bool mustDropPrivileges()
{
    return ::geteuid() == 0 && !isUnprivilegedRun();
}

bool isUnprivilegedRun()
{
    return qEnvironmentVariableIsSet(rerunVariable);
}

int runUnprivileged(const QString& testFunction, const QStringList& environment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(rerunVariable), QStringLiteral("1"));
    for (const QString& entry : environment) {
        const int eq = entry.indexOf(QLatin1Char('='));
        env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    const QString id = QString::fromLatin1(nobodyId);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("setpriv"),
                  {QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
                   QStringLiteral("--clear-groups"), QStringLiteral("--"),
                   QCoreApplication::applicationFilePath(), testFunction});
    const bool finished = process.waitForFinished(60000);
    const QByteArray output = process.readAll();
    std::fwrite(output.constData(), 1, size_t(output.size()), stderr);
    if (!finished || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

} // namespace MarlinTest

#include "unprivileged.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace MarlinTest {

namespace {

const char rerunVariable[] = "MARLIN_TEST_UNPRIVILEGED_RUN";
const char unreadableVariable[] = "MARLIN_TEST_UNREADABLE_DIR";
const char nobodyId[] = "65534";

bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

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

int runUnprivilegedAtHome(const QString& testFunction, const QStringList& environment)
{
    QTemporaryDir home;
    if (!home.isValid() || !QFile::setPermissions(home.path(), QFileDevice::Permissions(0x7777)))
        return -1;
    const QString h = home.path();
    const QStringList own{"HOME=" + h,
                          "XDG_CONFIG_HOME=" + h + "/config",
                          "XDG_DATA_HOME=" + h + "/data",
                          "XDG_CACHE_HOME=" + h + "/cache",
                          "XDG_RUNTIME_DIR=" + h,
                          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + h + "/nobus",
                          "TMPDIR=" + h};
    return runUnprivileged(testFunction, own + environment);
}

UnreadableFolder::UnreadableFolder(const QString& path)
    : m_path(path)
{
    // Its parent must be passable for the unprivileged user too.
    m_valid = QDir().mkpath(path + QStringLiteral("/inside"))
        && setMode(QFileInfo(path).path(), 0755) && setMode(path, 0311);
}

UnreadableFolder::~UnreadableFolder()
{
    setMode(m_path, 0755);
}

QString unreadableFolderToCheck(const QString& folder)
{
    if (isUnprivilegedRun())
        return qEnvironmentVariable(unreadableVariable);
    if (!mustDropPrivileges())
        return folder;
    const int code = runUnprivileged(QString::fromLatin1(QTest::currentTestFunction()),
                                     {QString::fromLatin1(unreadableVariable) + QLatin1Char('=')
                                      + folder});
    if (code != 0)
        QTest::qFail(qPrintable(QStringLiteral("the unprivileged re-run failed (%1)").arg(code)),
                     __FILE__, __LINE__);
    return QString();
}

} // namespace MarlinTest

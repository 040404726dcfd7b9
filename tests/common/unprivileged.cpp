/*
 * Re-runs the test program under another user id, because root passes permission checks that a
 * test wants to see fail. The process starts its own executable through setpriv with the name of
 * one test function, and an environment variable marks the child. unreadableFolderToCheck() builds
 * on this: the parent hands the folder over in a second variable, waits, and fails its own test if
 * the child did. UnreadableFolder supplies a folder that such a child cannot list.
 */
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

bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

bool mustDropPrivileges()
{
    // The marker keeps a re-run from starting yet another one, whatever its user id.
    return ::geteuid() == 0 && !isUnprivilegedRun();
}

bool isUnprivilegedRun()
{
    return qEnvironmentVariableIsSet(rerunVariable);
}

void startUnprivileged(QProcess* process, const QString& testFunction,
                       const QStringList& environment, const Unprivileged& as)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(rerunVariable), QStringLiteral("1"));
    for (const QString& entry : environment) {
        const int eq = entry.indexOf(QLatin1Char('='));
        // Splits at the first '=' only, so "A=unix:path=/x" sets A to "unix:path=/x"; a later
        // entry for the same name wins.
        env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    const QString id = QString::number(as.id);
    // The supplementary groups are dropped as well, since root's could still give the child
    // access.
    QStringList arguments{QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
                          QStringLiteral("--clear-groups"), QStringLiteral("--")};
    if (as.ownNamespaces) {
        // The same ids inside, so that the bus knows the user; the
        // capabilities of the new namespace stay, so that it may mount.
        arguments += {QStringLiteral("unshare"), QStringLiteral("--user"), QStringLiteral("--mount"),
                      QStringLiteral("--map-user=") + id, QStringLiteral("--map-group=") + id,
                      QStringLiteral("--keep-caps"), QStringLiteral("--")};
    }
    arguments += {QCoreApplication::applicationFilePath(), testFunction};
    process->setProcessEnvironment(env);
    process->start(QStringLiteral("setpriv"), arguments);
}

int runUnprivileged(const QString& testFunction, const QStringList& environment,
                    const Unprivileged& as)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    startUnprivileged(&process, testFunction, environment, as);
    const bool finished = process.waitForFinished(60000);
    const QByteArray output = process.readAll();
    std::fwrite(output.constData(), 1, size_t(output.size()), stderr);
    // A timeout, a failed start and a crash all give -1, which keeps them apart from the child's
    // own exit codes.
    if (!finished || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

int runUnprivilegedAtHome(const QString& testFunction, const QStringList& environment)
{
    QTemporaryDir home;
    // The temporary folder starts out open to its owner alone, so the other user must be let in;
    // 0x7777 is Qt's hexadecimal flag layout, not an octal mode.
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
    // The caller's entries come last and so override these defaults.
    return runUnprivileged(testFunction, own + environment);
}

// Mode 0311 gives others search permission only: "inside" can be reached by its name, but the
// folder cannot be listed.
UnreadableFolder::UnreadableFolder(const QString& path)
    : m_path(path)
{
    // Its parent must be passable for the unprivileged user too.
    m_valid = QDir().mkpath(path + QStringLiteral("/inside"))
        && setMode(QFileInfo(path).path(), 0755) && setMode(path, 0311);
}

UnreadableFolder::~UnreadableFolder()
{
    // Gives the owner read permission back, so that a later cleanup can list the folder and remove
    // it.
    setMode(m_path, 0755);
}

QString unreadableFolderToCheck(const QString& folder)
{
    if (isUnprivilegedRun())
        return qEnvironmentVariable(unreadableVariable);
    // The mode already stops an ordinary user, so the check can run in this process.
    if (!mustDropPrivileges())
        return folder;
    const int code = runUnprivileged(QString::fromLatin1(QTest::currentTestFunction()),
                                     {QString::fromLatin1(unreadableVariable) + QLatin1Char('=')
                                      + folder});
    if (code != 0)
        QTest::qFail(qPrintable(QStringLiteral("the unprivileged re-run failed (%1)").arg(code)),
                     __FILE__, __LINE__);
    // Empty tells the caller that the child has made the check and nothing is left to do here.
    return QString();
}

bool runAsNobody(const QList<QByteArray>& command)
{
    QStringList arguments{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--")};
    for (const QByteArray& argument : command)
        arguments << QFile::decodeName(argument);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("runuser"), arguments);
    // Only a normal exit with code 0 within 30 seconds counts as success.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace MarlinTest

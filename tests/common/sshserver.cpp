/*
 * Runs sshd processes on the loopback address for an account made just for them. setUp() binds
 * edited account files over those in /etc and makes the host key; start() then writes a
 * configuration for one port and launches sshd with it. The folder links the steps: configuration,
 * log and pid file are named by port, while the host key is shared. stop() finds the processes
 * again through the pid files of the ports that start() recorded.
 */
#include "sshserver.h"

#include "runprogram.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <unistd.h>

namespace MarlinTest {

namespace {

// A file that cannot be opened reads as empty, which stop() relies on when a pid file is missing.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

} // namespace

SshServer::SshServer(const QString& folder)
    : m_folder(folder)
{
}

SshServer::~SshServer()
{
    stop();
}

QString SshServer::userHome() const
{
    return m_folder + QStringLiteral("/userhome");
}

QString SshServer::rootHome() const
{
    return m_folder + QStringLiteral("/roothome");
}

bool SshServer::setUp(const QString& user, uint id, const QString& password)
{
    const QString etc = m_folder + QStringLiteral("/etc");
    for (const QString& dir : {etc, userHome(), rootHome()}) {
        if (!QDir().mkpath(dir))
            return false;
    }
    // Numeric ids, since the new account is not in /etc/passwd yet: id 1000 gives "1000:1000".
    const QString ids = QString::number(id) + QLatin1Char(':') + QString::number(id);
    if (!run(QStringLiteral("chown"), {ids, userHome()}))
        return false;

    // The password goes to openssl on its input, never as an argument.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("passwd"), QStringLiteral("-6"), QStringLiteral("-stdin")});
    openssl.write(password.toUtf8() + '\n');
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return false;
    const QByteArray hash = openssl.readAllStandardOutput();
    // The copies start from the present /etc files so that existing accounts stay known; they must
    // be read before the binds below cover them.
    QByteArrayList lines = readFile(QStringLiteral("/etc/passwd")).split('\n');
    for (QByteArray& line : lines) {
        if (line.startsWith("root:")) {
            QByteArrayList fields = line.split(':');
            // Counted from 0, field 5 of a passwd line is the home directory, after name,
            // password, uid, gid and comment.
            fields[5] = QFile::encodeName(rootHome());
            line = fields.join(':');
        }
    }
    QByteArray passwd = lines.join('\n');
    // Without a final newline the new account would be glued to the last line.
    if (!passwd.endsWith('\n'))
        passwd += '\n';
    const QByteArray name = user.toUtf8();
    const QByteArray number = QByteArray::number(id);
    passwd += name + ":x:" + number + ':' + number + "::" + QFile::encodeName(userHome()) + ":/bin/sh\n";
    QByteArray group = readFile(QStringLiteral("/etc/group"));
    group += name + ":x:" + number + ":\n";
    QByteArray shadow = readFile(QStringLiteral("/etc/shadow"));
    shadow += name + ':' + hash.trimmed() + ":19000:0:99999:7:::\n";
    if (!writeFile(etc + QStringLiteral("/passwd"), passwd) || !writeFile(etc + QStringLiteral("/group"), group)
        || !writeFile(etc + QStringLiteral("/shadow"), shadow))
        return false;
    for (const QString& file : {QStringLiteral("passwd"), QStringLiteral("group"), QStringLiteral("shadow")}) {
        if (!run(QStringLiteral("mount"),
                      {QStringLiteral("--bind"), etc + QLatin1Char('/') + file, QStringLiteral("/etc/") + file}))
            return false;
    }
    // The tmpfs hides what /run held, so sshd's folder there can be made only after the mount.
    return run(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("tmpfs"), QStringLiteral("/run")})
        && QDir().mkpath(QStringLiteral("/run/sshd"))
        && run(QStringLiteral("ssh-keygen"),
                    {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                     QString(), QStringLiteral("-f"), m_folder + QStringLiteral("/hostkey")});
}

bool SshServer::start(int port)
{
    const QString suffix = QString::number(port);
    const QString conf = m_folder + QStringLiteral("/sshd_config.") + suffix;
    const QByteArray folder = QFile::encodeName(m_folder);
    const QByteArray text = "Port " + suffix.toLatin1() + "\nListenAddress 127.0.0.1\n"
        "HostKey " + folder + "/hostkey\n"
        "PidFile " + folder + "/pid." + suffix.toLatin1() + "\n"
        "UsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
        "PermitRootLogin no\nSubsystem sftp internal-sftp\n";
    // sshd forks into the background once it listens.
    if (!writeFile(conf, text)
        || !run(QStringLiteral("/usr/sbin/sshd"),
                     {QStringLiteral("-f"), conf, QStringLiteral("-E"), m_folder + QStringLiteral("/log.") + suffix}))
        return false;
    m_ports.append(port);
    return true;
}

QByteArray SshServer::log(int port) const
{
    return readFile(m_folder + QStringLiteral("/log.") + QString::number(port));
}

void SshServer::stop()
{
    for (int port : qAsConst(m_ports)) {
        const QByteArray pid = readFile(m_folder + QStringLiteral("/pid.") + QString::number(port)).trimmed();
        // A missing or garbled pid file converts to 0, and kill() with 0 would signal the test's
        // own process group.
        if (pid.toInt() > 0)
            ::kill(pid_t(pid.toInt()), SIGTERM);
    }
    // Once the list is empty, the destructor's call after an explicit stop() signals nothing, not
    // even a process that has since taken over an old pid.
    m_ports.clear();
}

} // namespace MarlinTest

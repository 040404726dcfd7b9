/*
 * Runs smbd and nmbd from a temporary folder that holds their configuration, state and shares, and
 * gives tests the mounts, accounts and network links around them. Globals and shares are gathered
 * as text first; start() and addUser() write them out through writeConfig() before running a
 * program that reads them. The daemons' merged output stays unread in their QProcess buffers, and
 * waiting for an event means searching that buffer. Whatever mounts over system files or adds
 * interfaces first asks isInPrivateNamespaces() and refuses elsewhere.
 */
#include "sambaserver.h"

#include "runprogram.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace MarlinTest {

namespace {

// All but "shares" are named in smb.conf by writeConfig(); the constructor makes them before a
// daemon can need them.
const char* const folders[] = {"lock", "state", "cache", "private", "pid", "ncalrpc", "shares"};
const int waitTime = 30000;

bool appendTo(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(text) == text.size();
}

bool copyFile(const QString& source, const QString& target)
{
    // QFile::copy() fails when the target exists.
    QFile::remove(target);
    return QFile::copy(source, target);
}

QByteArray linkTarget(const QByteArray& link)
{
    char buffer[128];
    // readlink() adds no terminating null, so the length comes from its result. The links read
    // here are short, such as "mnt:[4026531840]".
    const ssize_t size = ::readlink(link.constData(), buffer, sizeof buffer);
    return size > 0 ? QByteArray(buffer, int(size)) : QByteArray();
}

} // namespace

SambaServer::SambaServer()
{
    if (!m_dir.isValid())
        return;
    for (const char* name : folders)
        QDir(m_dir.path()).mkpath(QLatin1String(name));
    // smbd opens a share as the logged-in account (alice, the guest
    // account): the way down to the shares must be open to it, the rest of
    // the folder need not be.
    const QFile::Permissions passable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup
        | QFile::ExeOther;
    // Mode 0711: other accounts may pass through the folder but not list it.
    QFile::setPermissions(m_dir.path(), passable);
    QFile::setPermissions(m_dir.filePath(QStringLiteral("shares")), passable);
}

SambaServer::~SambaServer()
{
    // Done before the members go: stop() needs both the processes and the pid file in the folder.
    stop();
}

QString SambaServer::configPath() const
{
    return m_dir.filePath(QStringLiteral("smb.conf"));
}

// Takes effect at the next writeConfig(), that is at the next start() or addUser().
void SambaServer::addGlobal(const QString& line)
{
    m_globals.append(line);
}

QString SambaServer::sharePath(const QString& name) const
{
    return m_dir.filePath(QStringLiteral("shares/") + name);
}

// A share without a path line of its own gets a folder under shares/, made here and open to all
// accounts. Only a line that starts with exactly "path = " counts as one; with it, the caller
// provides the folder.
void SambaServer::addShare(const QString& name, const QStringList& lines)
{
    QString section = QLatin1Char('[') + name + QStringLiteral("]\n");
    bool hasPath = false;
    for (const QString& line : lines) {
        hasPath = hasPath || line.startsWith(QLatin1String("path = "));
        section += line + QLatin1Char('\n');
    }
    if (!hasPath) {
        QDir().mkpath(sharePath(name));
        // Every account may read and write its share.
        QFile::setPermissions(sharePath(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                  | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                  | QFile::WriteOther | QFile::ExeOther);
        section += QStringLiteral("path = ") + sharePath(name) + QLatin1Char('\n');
    }
    m_shares.append(section);
}

bool SambaServer::writeConfig()
{
    QString text = QStringLiteral("[global]\n");
    const char* const keys[][2] = {{"lock directory", "lock"}, {"state directory", "state"},
                               {"cache directory", "cache"}, {"private dir", "private"},
                               {"pid directory", "pid"}, {"ncalrpc dir", "ncalrpc"}};
    for (const auto& key : keys)
        text += QLatin1String(key[0]) + QStringLiteral(" = ") + m_dir.filePath(QLatin1String(key[1])) + QLatin1Char('\n');
    // Its own log files too, should a tool write any.
    text += QStringLiteral("log file = ") + m_dir.filePath(QStringLiteral("log.%m")) + QLatin1Char('\n');
    for (const QString& line : qAsConst(m_globals))
        text += line + QLatin1Char('\n');
    for (const QString& share : qAsConst(m_shares))
        text += share;
    const QByteArray bytes = text.toUtf8();
    QFile current(configPath());
    // An unchanged file is left alone, so that addUser() on a running server gives the daemons
    // nothing to reread.
    if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes)
        return true;
    // Replaced in one step: a running daemon rereads its configuration when
    // the file changes, and one that read a half-written file would go on
    // with the defaults (another workgroup, name and interfaces).
    QSaveFile file(configPath());
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// Writes a separate configuration, with folders of its own, for client programs that read
// /etc/samba/smb.conf. A bind mount follows the inode, not the name, so this file must not be
// replaced by a rename as writeConfig() does it: the old contents would stay mounted.
bool SambaServer::bindClientConfig(const QStringList& lines)
{
    const QDir client(m_dir.filePath(QStringLiteral("client")));
    QString text = QStringLiteral("[global]\n");
    for (const char* name : {"lock", "state", "cache", "private"}) {
        client.mkpath(QLatin1String(name));
        // The option names differ: "lock directory" but "private dir".
        text += QLatin1String(name) + QLatin1String(qstrcmp(name, "private") == 0 ? " dir = " : " directory = ")
            + client.filePath(QLatin1String(name)) + QLatin1Char('\n');
    }
    text += QStringLiteral("log file = ") + client.filePath(QStringLiteral("log.%m")) + QLatin1Char('\n');
    for (const QString& line : lines)
        text += line + QLatin1Char('\n');
    const QString path = client.filePath(QStringLiteral("smb.conf"));
    const bool bound = QFile::exists(path);
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    // Rewritten in place, the file stays bound.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return bound || bindOver(path, QStringLiteral("/etc/samba/smb.conf"));
}

// The configuration must be there first, since smbpasswd finds the password database through it.
// With -s it reads the new password and its repetition from standard input, hence the two lines.
bool SambaServer::addUser(const QString& name, const QByteArray& password)
{
    return writeConfig()
        && runWithInput(QStringLiteral("smbpasswd"),
                        {QStringLiteral("-c"), configPath(), QStringLiteral("-a"), QStringLiteral("-s"), name},
                        password + '\n' + password + '\n');
}

QProcess* SambaServer::process(Daemon daemon) const
{
    return daemon == Smbd ? m_smbd.get() : m_nmbd.get();
}

// Works once for each daemon: stop() ends the process but keeps the pointer, so a later start()
// returns false. Globals and shares should be added before it. It returns true only when the
// daemon has logged that it is ready.
bool SambaServer::start(Daemon daemon)
{
    if (process(daemon) || !writeConfig())
        return false;
    auto started = std::make_unique<QProcess>();
    started->setProcessChannelMode(QProcess::MergedChannels);
    // Level 2 logs smbd's "waiting for connections". In a process group of
    // their own: at their end the daemons signal their whole group.
    started->start(daemon == Smbd ? QStringLiteral("smbd") : QStringLiteral("nmbd"),
                   {QStringLiteral("--configfile=") + configPath(), QStringLiteral("--foreground"),
                    QStringLiteral("--debug-stdout"), QStringLiteral("--debuglevel=2")});
    if (!started->waitForStarted(waitTime))
        return false;
    (daemon == Smbd ? m_smbd : m_nmbd) = std::move(started);
    return waitForLog(daemon, daemon == Smbd ? "waiting for connections" : "started.", waitTime);
}

// Searches everything logged since the daemon started, so a text printed before the call counts
// too.
bool SambaServer::waitForLog(Daemon daemon, const QByteArray& text, int timeout)
{
    QProcess* running = process(daemon);
    if (!running)
        return false;
    QDeadlineTimer deadline(timeout);
    // The output stays in the process's buffer: log() reads it all.
    while (!running->peek(running->bytesAvailable()).contains(text)) {
        // Asked only after the search, so that a daemon that printed the text and then ended still
        // counts as a success.
        if (running->state() != QProcess::Running || deadline.hasExpired())
            return false;
        running->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return true;
}

QByteArray SambaServer::log(Daemon daemon) const
{
    QProcess* running = process(daemon);
    return running ? running->peek(running->bytesAvailable()) : QByteArray();
}

// Waits in two steps: up to 45 s for nmbd to log that it won the election, then up to 20 s for a
// client's query to find it at the address. The log alone does not show that the name is answered
// on the network.
bool SambaServer::waitForMasterBrowser(const QString& workgroup, const QString& address)
{
    if (!waitForLog(Nmbd, "is now a local master browser for workgroup " + workgroup.toUtf8(), 45000)) {
        std::fputs(log(Nmbd).constData(), stderr);
        std::fputs("nmbd did not become the master browser\n", stderr);
        return false;
    }
    // The name is printed with its control bytes: "\x01\x02__MSBROWSE__\x02".
    const QByteArray line = address.toUtf8() + " \x01\x02__MSBROWSE__\x02<01>";
    QDeadlineTimer deadline(20000);
    QByteArray output;
    while (!output.contains(line)) {
        // Checked between the queries only, so the last one may run past the 20 s.
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "nmblookup -M did not find the master browser:\n%s\n", output.constData());
            return false;
        }
        // With -M, the name "-" asks for the master browser name __MSBROWSE__; "--" keeps it from
        // being taken for an option.
        runWithInput(QStringLiteral("nmblookup"), {QStringLiteral("-M"), QStringLiteral("--"), QStringLiteral("-")},
                     {}, &output);
    }
    return true;
}

void SambaServer::stopProcess(QProcess* running)
{
    if (!running || running->state() == QProcess::NotRunning)
        return;
    running->terminate();
    if (!running->waitForFinished(waitTime)) {
        running->kill();
        running->waitForFinished(waitTime);
    }
}

// May be called again, as the destructor does after a test's own call: processes that have ended
// are passed over.
void SambaServer::stop()
{
    stopProcess(m_smbd.get());
    stopProcess(m_nmbd.get());
    // samba-dcerpcd left smbd's process tree; its pid file names it. Its
    // workers end with it.
    QFile pidFile(m_dir.filePath(QStringLiteral("pid/samba-dcerpcd.pid")));
    if (pidFile.open(QIODevice::ReadOnly)) {
        // Text that is no number gives 0, which pidfd_open() refuses, so nothing is signalled
        // then.
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
        pidFile.close();
        // Not our child: a pid descriptor tells when it has ended.
        const int descriptor = int(::syscall(SYS_pidfd_open, pid, 0));
        if (descriptor >= 0) {
            if (::kill(pid, SIGTERM) == 0) {
                pollfd entry{descriptor, POLLIN, 0};
                // The descriptor turns readable when the process ends; 0 means that the time ran
                // out first.
                if (::poll(&entry, 1, waitTime) == 0)
                    ::kill(pid, SIGKILL);
            }
            ::close(descriptor);
        }
        // A second stop() must not signal this number, which another process may have by then.
        pidFile.remove();
    }
}

// Kills the smbnetfs processes of this mount namespace that were started with the mount point as
// an argument. The path is compared cleaned, so "/tmp/m/" finds a process started with "/tmp/m"
// but not one started with "/tmp/m/".
bool SambaServer::killSmbnetfs(const QString& mountPoint)
{
    const QByteArray ownNamespace = linkTarget("/proc/self/ns/mnt");
    const QByteArray target = QFile::encodeName(QDir::cleanPath(mountPoint));
    bool found = false;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number || pid == ::getpid())
            continue;
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!commandLine.open(QIODevice::ReadOnly))
            continue;
        // The kernel separates the arguments with null bytes. A kernel thread's command line is
        // empty and gives one empty argument, which fails the name test.
        const QList<QByteArray> arguments = commandLine.readAll().split('\0');
        if (arguments.isEmpty() || !arguments.first().endsWith("smbnetfs") || !arguments.contains(target))
            continue;
        // Other tests run smbnetfs on the same machine, in their own
        // namespaces.
        if (linkTarget("/proc/" + QByteArray::number(pid) + "/ns/mnt") != ownNamespace)
            continue;
        found = ::kill(pid, SIGKILL) == 0 || found;
    }
    return found;
}

// Reads through a child process, because a read that hangs in the file system would block the test
// itself. On a timeout it returns "hung" with ok false; when cat fails, ok is false too and the
// result is what cat had printed.
QByteArray SambaServer::readGuarded(const QString& path, const QString& mountPoint, int timeout, bool* ok)
{
    if (ok)
        *ok = false;
    QProcess cat;
    cat.start(QStringLiteral("cat"), {QStringLiteral("--"), path});
    if (!cat.waitForFinished(timeout)) {
        // smbnetfs goes first: its end makes the pending read fail, while cat may not react to a
        // signal as long as the read is stuck.
        killSmbnetfs(mountPoint);
        cat.kill();
        cat.waitForFinished(waitTime);
        std::fprintf(stderr, "a read through smbnetfs hung; smbnetfs was killed\n");
        return "hung";
    }
    if (cat.exitStatus() != QProcess::NormalExit || cat.exitCode() != 0)
        std::fprintf(stderr, "cat: %s", cat.readAllStandardError().constData());
    else if (ok)
        *ok = true;
    return cat.readAllStandardOutput();
}

// The variable must hold this process's own network and mount namespaces, as in "net:[4026532001]
// mnt:[4026532000]". Comparing the numbers, rather than asking whether it is set, keeps a value
// inherited from other namespaces from passing.
bool SambaServer::isInPrivateNamespaces()
{
    const QByteArray own = linkTarget("/proc/self/ns/net") + ' ' + linkTarget("/proc/self/ns/mnt");
    return qgetenv("MARLIN_TEST_NAMESPACES") == own;
}

// Elsewhere the mount would cover the machine's own file for other processes too. The target must
// exist already.
bool SambaServer::bindOver(const QString& source, const QString& target)
{
    if (!isInPrivateNamespaces())
        return false;
    return ::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(), nullptr,
                   MS_BIND, nullptr)
        == 0;
}

// The steps run in order and stop at the first failure; what was made until then stays. The
// addresses go to "ip addr add" as given, so a prefix length such as "/24" belongs in them.
bool SambaServer::addVethPair(const QString& first, const QString& firstAddress, const QString& second,
                              const QString& secondAddress)
{
    if (!isInPrivateNamespaces())
        return false;
    const QString ip = QStringLiteral("ip");
    return run(ip, {QStringLiteral("link"), QStringLiteral("add"), first, QStringLiteral("type"),
                    QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), second})
        && run(ip, {QStringLiteral("addr"), QStringLiteral("add"), firstAddress, QStringLiteral("dev"), first})
        && run(ip, {QStringLiteral("addr"), QStringLiteral("add"), secondAddress, QStringLiteral("dev"), second})
        && run(ip, {QStringLiteral("link"), QStringLiteral("set"), first, QStringLiteral("up")})
        && run(ip, {QStringLiteral("link"), QStringLiteral("set"), second, QStringLiteral("up")});
}

// Extends copies and mounts them over the originals, which stay unchanged. The name alice with id
// 1001 gives "alice:x:1001:1001::/nonexistent:/usr/sbin/nologin" and the group "alice:x:1001:". A
// later call copies the files as mounted by then, so accounts added before are kept.
bool SambaServer::addNamespaceAccount(const QString& name, uint id, const QString& folder)
{
    const QString passwd = QDir(folder).filePath(QStringLiteral("passwd"));
    const QString group = QDir(folder).filePath(QStringLiteral("group"));
    const QByteArray user = QFile::encodeName(name);
    const QByteArray number = QByteArray::number(id);
    return copyFile(QStringLiteral("/etc/passwd"), passwd) && copyFile(QStringLiteral("/etc/group"), group)
        && appendTo(passwd, user + ":x:" + number + ':' + number + "::/nonexistent:/usr/sbin/nologin\n")
        && appendTo(group, user + ":x:" + number + ":\n") && bindOver(passwd, QStringLiteral("/etc/passwd"))
        && bindOver(group, QStringLiteral("/etc/group"));
}

} // namespace MarlinTest

/*
 * Finds SMB workgroups, hosts and shares by running external tools, and mounts smbnetfs to give
 * shares a local path. The scans share one process, m_process; m_scanKind, m_currentWorkgroup and
 * m_currentHost tell what its output belongs to, so a running scan has to end before they are set
 * for the next. When the process ends, slotProcessFinished() hands the output to the function for
 * that kind, which updates the records or reports the result. WS-Discovery runs on after the call
 * and adds hosts line by line; the other scans are waited for.
 */
#include "smbbrowser.h"

#include "places/findnetpasswordjob.h"
#include "marlinpaths.h"
#include "smbscanparser.h"
#include "vfs.h"
#include "vfssettings.h"

#include "mounting/procmountsinfo.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Marlin {

namespace {

// Milliseconds for a single wait. endRunningScan() can chain three of them, 90 s in all.
const int processWait = 30000;
// Samba's tools read the password from this variable, which keeps it off the command line.
const char passwordVariable[] = "PASSWD";

// The service's own environment, without a password it may have inherited:
// the one a scan gets unless a host rescan passes a stored login.
QProcessEnvironment scanEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QLatin1String(passwordVariable));
    return environment;
}

} // namespace

SmbBrowser::SmbBrowser(QObject* parent)
    : QObject(parent), m_process(new QProcess(this)), m_mountWaitLimit(processWait)
{
    m_process->setProcessEnvironment(scanEnvironment());
    connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &SmbBrowser::slotProcessFinished);
    // A program that cannot start prints nothing; its scan ends as one whose
    // tools found nothing.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // QProcess sends no finished() after a failed start, so the slot is called by hand;
        // otherwise the scan kind and the current records would stay set. A crash after the start
        // brings a finished() of its own.
        if (error == QProcess::FailedToStart && m_scanKind != NoScan)
            slotProcessFinished(0, QProcess::NormalExit);
    });
    if (VFS::settings()->useWsDiscovery()) {
        connect(m_process, &QProcess::readyReadStandardOutput, this,
                &SmbBrowser::slotProcessStdOutReadyRead);
        // Anything but an absolute path to an executable file leaves the program empty, and
        // startWsDiscovery() then ends each scan at once.
        const QFileInfo scanner(wsDiscoveryLocation());
        if (scanner.isAbsolute() && scanner.isFile() && scanner.isExecutable())
            m_wsDiscoveryProgram = scanner.absoluteFilePath();
    }
}

SmbBrowser::~SmbBrowser()
{
    umountSmbnetfs();
    // The scan's end must not reach a half-destroyed browser.
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(processWait);
    }
}

// m_scanned is set in mergeWorkgroups(), so a call before any merge starts a scan. A WS-Discovery
// scan is not waited for: the names are those known at this moment, and later ones are announced
// by workgroupAdded.
QStringList SmbBrowser::workgroups()
{
    if (!m_scanned)
        rescan();
    return m_workgroups.keys();
}

QStringList SmbBrowser::hosts(const QString& workgroup)
{
    QSharedPointer<SmbWorkgroup> record = m_workgroups.value(workgroup);
    if (!record)
        return {};
    if (!record->isHostsLoaded()) {
        rescanWorkgroup(workgroup);
        // Looked up again, because the scan may have removed the record or put another one under
        // this name.
        record = m_workgroups.value(workgroup);
        if (!record)
            return {};
    }
    return record->hostNames();
}

// Lists a host's shares with their local paths and scans the host if that has not been done. An
// unknown workgroup or host gives an empty map without a scan.
StringMap SmbBrowser::shares(const QString& host, const QString& workgroup)
{
    const auto findHost = [&] {
        const QSharedPointer<SmbWorkgroup> record = m_workgroups.value(workgroup);
        return record ? record->hosts().value(host) : QSharedPointer<SmbHost>();
    };
    QSharedPointer<SmbHost> record = findHost();
    if (!record)
        return {};
    if (!record->isSharesLoaded()) {
        // The empty user makes this a listing without a stored login.
        rescanHost(host, workgroup, QString());
        record = findHost();
        if (!record)
            return {};
    }
    StringMap result;
    const SmbShareMap shares = record->shares();
    // shareLocalPath() fills in the paths, so a share it was never asked for can map to an empty
    // string.
    for (auto it = shares.constBegin(); it != shares.constEnd(); ++it)
        result.insert(it.key(), it.value()->localPath());
    return result;
}

// Reads the records and starts no scan; an unknown host gives an empty string.
QString SmbBrowser::hostIp(const QString& host, const QString& workgroup)
{
    const QSharedPointer<SmbWorkgroup> record = m_workgroups.value(workgroup);
    if (!record)
        return {};
    const QSharedPointer<SmbHost> hostRecord = record->hosts().value(host);
    return hostRecord ? hostRecord->ip() : QString();
}

QString SmbBrowser::smbnetfsMountPoint()
{
    return VFS::settings()->mountRootPath() + QStringLiteral("/smb");
}

// The callers refresh the mount table with scanMounts() before they ask.
bool SmbBrowser::isSmbnetfsMounted() const
{
    return ProcMountsInfo::ptr()->find(smbnetfsMountPoint(), QStringLiteral("smbnetfs")).isValid();
}

// The limit, in milliseconds, for the wait in mountSmbnetfs(). With -1 the deadline never expires
// and the wait has no end.
void SmbBrowser::setMountWaitLimit(int msec)
{
    m_mountWaitLimit = msec;
}

// True for a name that stays one folder in a path: "data" passes, while "", ".", ".." and "a/b" do
// not.
bool SmbBrowser::isPathComponent(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

// Mounts smbnetfs on demand, so the call can block up to the mount wait limit. An empty string
// means that there is still no mount.
QString SmbBrowser::smbNetworkLocalPath()
{
    // Only the mount table is read: a look at the folder itself could hang
    // in a stuck smbnetfs.
    ProcMountsInfo::ptr()->scanMounts(false);
    if (!isSmbnetfsMounted()) {
        mountSmbnetfs();
        ProcMountsInfo::ptr()->scanMounts(false);
        if (!isSmbnetfsMounted())
            return QString();
    }
    return smbnetfsMountPoint();
}

// Works on known records and does not scan for the share: an unknown workgroup, host or share
// gives an empty string. The mount comes first, so even a stored path is returned only while
// smbnetfs is mounted.
QString SmbBrowser::shareLocalPath(const QString& share, const QString& host, const QString& workgroup,
                                   const QString& hostForKerberos)
{
    const QString root = smbNetworkLocalPath();
    if (root.isEmpty())
        return QString();
    const QSharedPointer<SmbWorkgroup> workgroupRecord = m_workgroups.value(workgroup);
    if (!workgroupRecord)
        return QString();
    const QSharedPointer<SmbHost> hostRecord = workgroupRecord->hosts().value(host);
    if (!hostRecord)
        return QString();
    const QSharedPointer<SmbShare> shareRecord = hostRecord->shares().value(share);
    if (!shareRecord)
        return QString();
    // A stored path wins, so hostForKerberos counts only in the call that sets the path.
    if (!shareRecord->localPath().isEmpty())
        return shareRecord->localPath();
    // Each name is one folder below the mount, never a way out of it.
    const QString hostFolder = hostForKerberos.isEmpty() ? host : hostForKerberos;
    if (!isPathComponent(hostFolder) || !isPathComponent(share))
        return QString();
    // With the mount at "/m/smb", host "nas" and share "data" give "/m/smb/nas/data"; a
    // hostForKerberos of "nas.lan" gives "/m/smb/nas.lan/data".
    const QString path = root + QLatin1Char('/') + hostFolder + QLatin1Char('/') + share;
    shareRecord->setLocalPath(path);
    const QSharedPointer<SmbHost> owner = shareRecord->host();
    const QSharedPointer<SmbWorkgroup> ownerWorkgroup = owner ? owner->workgroup() : nullptr;
    Q_EMIT shareUpdated(shareRecord->name(), owner ? owner->name() : QString(),
                        ownerWorkgroup ? ownerWorkgroup->name() : QString(), path);
    return path;
}

// Starts smbnetfs and waits until it is mounted, has ended or has used up its time. It returns
// nothing; callers look at the mount table.
void SmbBrowser::mountSmbnetfs()
{
    const QString mountPoint = smbnetfsMountPoint();
    QDir(QDir::rootPath()).mkpath(mountPoint);
    // Opened first, the mount table reports every change made after this.
    const int table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    // In the foreground: smbnetfs that forks into the background keeps a
    // dead connection to the secrets store, and no stored login reaches it.
    // It runs detached, so that it outlives this call as a daemon would.
    QProcess process;
    process.setProgram(QStringLiteral("smbnetfs"));
    process.setArguments({mountPoint, QStringLiteral("-f"), QStringLiteral("-o"),
                          QStringLiteral("big_writes,smb_tree_scan_period=536870912,show_hidden_hosts=true,"
                                         "smb_query_browsers=false")});
    process.setProcessEnvironment(scanEnvironment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid) || pid <= 0) {
        if (table >= 0)
            ::close(table);
        return;
    }
    // A detached process gives no QProcess signals, but its pidfd becomes readable when it ends,
    // so one poll can watch process and mount table. Signals sent through it cannot hit a later
    // process with the same number. Where the call fails, the loop below looks once and leaves.
    const int running = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    // Up to the mount, the end of smbnetfs, or 30 s; one that hangs is
    // killed so that the service goes on answering.
    QDeadlineTimer deadline(m_mountWaitLimit);
    for (;;) {
        // Looked at before each poll, so a mount that came up in the meantime is not waited for.
        ProcMountsInfo::ptr()->scanMounts(false);
        if (isSmbnetfsMounted() || running < 0)
            break;
        // A change of the mount table shows as POLLPRI. If the table could not be opened, only the
        // process is watched.
        pollfd events[2] = {{running, POLLIN, 0}, {table, POLLPRI, 0}};
        const int ready = ::poll(events, table >= 0 ? 2 : 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        // Zero means that the time is up, a negative value a failed poll; both give up on
        // smbnetfs.
        if (ready <= 0) {
            ::syscall(SYS_pidfd_send_signal, running, SIGKILL, nullptr, 0);
            break;
        }
        // smbnetfs has ended: one last look at the table, then out. If only the table changed, the
        // next pass looks at it.
        if (events[0].revents != 0) {
            ProcMountsInfo::ptr()->scanMounts(false);
            break;
        }
    }
    if (running >= 0)
        ::close(running);
    if (table >= 0)
        ::close(table);
    // smbNetworkLocalPath() calls this only when there is no mount, so one that was there before
    // is not remembered and umountSmbnetfs() leaves it alone.
    if (isSmbnetfsMounted())
        m_smbnetfsMounted = mountPoint;
}

void SmbBrowser::umountSmbnetfs()
{
    if (m_smbnetfsMounted.isEmpty())
        return;
    // Detached, so that the destructor need not wait for it; whether the unmount worked is not
    // learned.
    QProcess::startDetached(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_smbnetfsMounted});
    m_smbnetfsMounted.clear();
}

// The environment variable wins over the built-in path even when it is set to an empty text, and
// the constructor then finds no scanner.
QString SmbBrowser::wsDiscoveryLocation()
{
    if (qEnvironmentVariableIsSet("MARLIN_WREN_WSDISCOVERY_PATH"))
        return qEnvironmentVariable("MARLIN_WREN_WSDISCOVERY_PATH");
    return QStringLiteral(MARLIN_WREN_WSDISCOVERY_PATH);
}

// WS-Discovery goes before smbtree, and NetBIOS is what remains when both are off. Read from the
// settings at each call.
SmbBrowser::Mode SmbBrowser::mode()
{
    const VFSSettings* settings = VFS::settings();
    if (settings->useWsDiscovery())
        return Mode::WsDiscovery;
    return settings->useSmbtree() ? Mode::Smbtree : Mode::NetBios;
}

// Scans for all workgroups. While a login is looked up the call is only stored, and
// releaseHeldCalls() runs it later.
void SmbBrowser::rescan()
{
    if (holdDuringLoginLookup([this] { rescan(); }))
        return;
    stopProcess();
    switch (mode()) {
    case Mode::WsDiscovery:
        startWsDiscovery();
        break;
    case Mode::Smbtree:
        startSmbtree();
        break;
    case Mode::NetBios:
        startNetBios();
        break;
    }
}

void SmbBrowser::rescanWorkgroup(const QString& workgroup)
{
    if (holdDuringLoginLookup([this, workgroup] { rescanWorkgroup(workgroup); }))
        return;
    const QSharedPointer<SmbWorkgroup> found = m_workgroups.value(workgroup);
    if (!found)
        return;
    stopProcess();
    // Set after stopProcess(), since the end of the stopped scan clears it. For WS-Discovery and
    // smbtree, which scan the whole network anyway, it decides which finished signal is sent.
    m_currentWorkgroup = found;
    switch (mode()) {
    case Mode::WsDiscovery:
        startWsDiscovery();
        break;
    case Mode::Smbtree:
        startSmbtree();
        break;
    case Mode::NetBios:
        startServerList();
        break;
    }
}

// The master browser's list, as a guest. Without a master address there is
// nobody to ask; the workgroup stays current until a scan process ends.
void SmbBrowser::startServerList()
{
    const QSharedPointer<SmbHost> master = m_currentWorkgroup->masterBrowser();
    if (!master || master->ip().isEmpty())
        return;
    const QString guest = VFS::settings()->defaultSmbUser();
    // One value that fails the check ends the call before anything is started.
    if (!SmbScanParser::isSafeArgument(master->ip()) || !SmbScanParser::isSafeArgument(master->name())
        || !SmbScanParser::isSafeArgument(guest))
        return;
    QStringList arguments{QStringLiteral("rap"), QStringLiteral("server"), QStringLiteral("domain"),
                          QStringLiteral("-I"), master->ip()};
    if (!master->name().isEmpty())
        arguments << QStringLiteral("-S") << master->name();
    // The bare "%" after the name stands for an empty password, so that net does not ask for one.
    arguments << QStringLiteral("-U") << guest + QLatin1Char('%');
    startProcess(QStringLiteral("net"), arguments, ServerListScan, nullptr);
}

// Lists the shares of a known host; for an unknown one nothing is started and no signal is sent.
// Arguments and login are made ready first, and only then is the shared process taken over.
void SmbBrowser::rescanHost(const QString& host, const QString& workgroup, const QString& user)
{
    if (holdDuringLoginLookup([this, host, workgroup, user] { rescanHost(host, workgroup, user); }))
        return;
    const QSharedPointer<SmbWorkgroup> storedWorkgroup = m_workgroups.value(workgroup);
    const QSharedPointer<SmbHost> found = storedWorkgroup ? storedWorkgroup->hosts().value(host) : QSharedPointer<SmbHost>();
    if (!found)
        return;
    const VFSSettings* settings = VFS::settings();
    const bool smb1 = settings->hasSmb1Support();
    QString program;
    QStringList arguments;
    // Every value from the caller or the network is one argument, and none
    // may read as an option.
    QStringList values{workgroup, user};
    if (mode() == Mode::NetBios) {
        program = QStringLiteral("net");
        arguments << QStringLiteral("rpc") << QStringLiteral("share") << QStringLiteral("--long")
                  << QStringLiteral("-S") << host;
        if (!workgroup.isEmpty())
            arguments << QStringLiteral("-w") << workgroup;
        values << host;
    } else {
        program = QStringLiteral("smbclient");
        if (smb1)
            arguments << SmbScanParser::smb1Option();
        // The address replaces the name only when a user is given: a run without one may use
        // Kerberos, whose tickets are issued for host names.
        const bool byAddress = settings->smbclientUseIpInsteadOfHost() && !user.isEmpty() && !found->ip().isEmpty();
        const QString target = byAddress ? found->ip() : host;
        arguments << QStringLiteral("-L") << target;
        if (!workgroup.isEmpty())
            arguments << QStringLiteral("-W") << workgroup;
        values << target;
    }
    // Checked before the login lookup, while no calls are held yet, so a plain return is enough.
    // The second check, below, has to release them.
    for (const QString& value : qAsConst(values)) {
        if (!SmbScanParser::isSafeArgument(value))
            return;
    }
    QString password;
    bool withPassword = false;
    const QString guest = settings->defaultSmbUser();
    QStringList credentials;
    // With a user, the stored login is taken, or the guest if there is none and SMB1 is supported.
    // Without a user it is the guest with SMB1 and the Kerberos ticket ("-k") otherwise.
    if (!user.isEmpty()) {
        QString login;
        if (lookUpLogin(host, workgroup, user, &login, &password)) {
            credentials << QStringLiteral("-U") << login;
            withPassword = true;
            values << login;
        } else if (smb1) {
            credentials << QStringLiteral("-U") << guest + QLatin1Char('%');
            values << guest;
        } else {
            // No login to offer and no guest over SMB2 or later.
            releaseHeldCalls();
            return;
        }
    } else if (smb1) {
        credentials << QStringLiteral("-U") << guest + QLatin1Char('%');
        values << guest;
    } else {
        credentials << QStringLiteral("-k");
    }
    // The login and the guest name joined the list after the first check, so the values are gone
    // through again.
    for (const QString& value : qAsConst(values)) {
        if (!SmbScanParser::isSafeArgument(value)) {
            releaseHeldCalls();
            return;
        }
    }
    arguments += credentials;

    // The listing waits for the scan that still runs (a discovery ends with
    // its signals); only then does the host become current, since the end of
    // a scan process clears it.
    endRunningScan();
    m_currentHost = found;
    // The password is in the environment of this one run only. The process
    // starts from the service's environment each time: a set environment
    // replaces the inherited one for every later run.
    const QProcessEnvironment environment = scanEnvironment();
    if (withPassword) {
        QProcessEnvironment withLogin = environment;
        withLogin.insert(QLatin1String(passwordVariable), password);
        m_process->setProcessEnvironment(withLogin);
    } else {
        m_process->setProcessEnvironment(environment);
    }
    password.fill(QLatin1Char('\0'));
    startProcess(program, arguments, ShareListScan, nullptr);
    m_process->setProcessEnvironment(environment);
    // Comes after the listing, because a held call may start a scan in the same process.
    releaseHeldCalls();
}

// Runs a nested event loop, in which the service may serve further calls:
// they are held until this host rescan has started its listing.
bool SmbBrowser::lookUpLogin(const QString& host, const QString& workgroup, const QString& user, QString* login,
                             QString* password)
{
    m_holdingCalls = true;
    auto* job = new FindNetPasswordJob(QStringLiteral("smb"), workgroup, host, QString(), nullptr);
    job->setUser(user);
    const bool found = job->exec() && !job->logins().isEmpty();
    if (found) {
        // Of several logins the one whose name sorts first is taken, since QMap keeps its keys in
        // order: "alice" before "bob".
        const QMap<QString, QString> logins = job->logins();
        *login = logins.firstKey();
        *password = logins.first();
    }
    // The hold stays on, found or not. Every way out of rescanHost() after this has to call
    // releaseHeldCalls(), or later rescans would be stored and not run.
    return found;
}

// True means that the call has been stored and the caller must return at once. The stored function
// holds copies of the arguments, as it runs after the caller has returned.
bool SmbBrowser::holdDuringLoginLookup(std::function<void()> call)
{
    if (!m_holdingCalls)
        return false;
    m_heldCalls.append(std::move(call));
    return true;
}

void SmbBrowser::releaseHeldCalls()
{
    // Cleared first, or the calls run below would be stored again. Each is taken off the list
    // before it runs, so a release nested in it does not run it twice.
    m_holdingCalls = false;
    // A held host rescan may look up a login of its own and hold the calls
    // behind it again; it releases them itself.
    while (!m_holdingCalls && !m_heldCalls.isEmpty())
        m_heldCalls.takeFirst()();
}

// Unlike stopProcess, a discovery that still runs is given its time to end.
void SmbBrowser::endRunningScan()
{
    // The state is asked first because waitForFinished() also returns false for a process that is
    // not running.
    if (m_process->state() == QProcess::NotRunning || m_process->waitForFinished(processWait))
        return;
    m_process->terminate();
    if (m_process->waitForFinished(processWait))
        return;
    m_process->kill();
    m_process->waitForFinished(processWait);
}

bool SmbBrowser::mergeWorkgroups(SmbWorkgroupMap fresh)
{
    const bool changed = mergeSmbWorkgroups(m_workgroups, std::move(fresh));
    // Set even when nothing was found, so that workgroups() does not scan an empty network at
    // every call.
    m_scanned = true;
    return changed;
}

void SmbBrowser::startProcess(const QString& program, const QStringList& arguments, ScanKind kind,
                              const char* input)
{
    // Set before the start, because the end of the process can be reported from within the calls
    // below.
    m_scanKind = kind;
    m_process->start(program, arguments, QIODevice::ReadWrite);
    if (input && m_process->waitForStarted(processWait))
        m_process->write(input);
    // finished() is sent from within this wait, so when the tool ends in time its output has been
    // dealt with on return. A slower tool runs on, and its end is handled later from the event
    // loop.
    m_process->waitForFinished(processWait);
}

// Ends a running scan to make room for the next. A discovery is killed at once, as it may run for
// long; other tools first get 30 s to finish, and what they find by then still counts.
void SmbBrowser::stopProcess()
{
    if (mode() == Mode::WsDiscovery) {
        // Also false when nothing runs; kill() and the wait then have no effect and return at
        // once.
        if (m_process->waitForFinished(0))
            return;
        m_process->kill();
        m_process->waitForFinished(processWait);
        return;
    }
    if (m_process->waitForFinished(processWait))
        return;
    m_process->terminate();
    if (m_process->waitForFinished(processWait))
        return;
    m_process->kill();
}

// Two runs instead of a shell pipeline: the master browsers first, then the
// node status of each of them, every address a checked argument of its own.
void SmbBrowser::startNetBios()
{
    // A process of its own, since the end of m_process would be taken for the end of a scan.
    QProcess masters;
    masters.start(QStringLiteral("nmblookup"), {QStringLiteral("-M"), QStringLiteral("--"), QStringLiteral("-")},
                  QIODevice::ReadWrite);
    QByteArray output;
    if (masters.waitForStarted(processWait)) {
        masters.closeWriteChannel();
        if (!masters.waitForFinished(processWait)) {
            masters.kill();
            masters.waitForFinished(processWait);
        }
        // After a kill, whatever was printed up to then is still used.
        output = masters.readAllStandardOutput();
    }
    const QStringList addresses = SmbScanParser::masterBrowserAddresses(output);
    // Even without addresses the empty result is merged, which marks the browser as scanned, and
    // rescanFinished is sent.
    if (addresses.isEmpty()) {
        // Nothing to ask: the status listing would be empty.
        finishNetBios(QByteArray());
        return;
    }
    startProcess(QStringLiteral("nmblookup"), QStringList{QStringLiteral("-A")} + addresses, NetBiosScan,
                 nullptr);
}

void SmbBrowser::startSmbtree()
{
    // The version is asked first, because the arguments of the real run depend on it.
    QProcess version;
    version.start(QStringLiteral("smbtree"), {QStringLiteral("-V")}, QIODevice::ReadWrite);
    QByteArray output;
    if (version.waitForStarted(processWait)) {
        if (!version.waitForFinished(processWait)) {
            version.kill();
            version.waitForFinished(processWait);
        }
        output = version.readAllStandardOutput();
    }
    QStringList arguments;
    bool answerPassword = false;
    // On false no scan is started and no finished signal is sent.
    if (!SmbScanParser::smbtreeArguments(output, VFS::settings()->hasSmb1Support(), &arguments,
                                         &answerPassword))
        return;
    // The newline answers a password prompt with an empty password.
    startProcess(QStringLiteral("smbtree"), arguments, SmbtreeScan, answerPassword ? "\n" : nullptr);
}

void SmbBrowser::startWsDiscovery()
{
    // Without a scanner the scan ends here: the known records stay as they are and the finished
    // signal reports no change.
    if (m_wsDiscoveryProgram.isEmpty()) {
        m_scanKind = NoScan;
        sendWorkgroupOrFullEnd(false);
        return;
    }
    m_scanKind = WsDiscoveryScan;
    m_wsDiscoveryBuffer.clear();
    // All records are marked outdated, each line read clears the marks of its workgroup and host,
    // and finishWsDiscovery() removes what is still marked. If A and B are known and only A
    // answers, B goes.
    for (const QSharedPointer<SmbWorkgroup>& workgroup : qAsConst(m_workgroups)) {
        if (!workgroup)
            continue;
        workgroup->setOutdated(true);
        for (const QSharedPointer<SmbHost>& host : workgroup->hosts()) {
            if (host)
                host->setOutdated(true);
        }
    }
    // Not waited for: the lines arrive through slotProcessStdOutReadyRead() while the caller goes
    // on.
    m_process->start(m_wsDiscoveryProgram, QStringList(), QIODevice::ReadWrite);
}

void SmbBrowser::sendWorkgroupOrFullEnd(bool changed)
{
    if (m_currentWorkgroup) {
        const QString name = m_currentWorkgroup->name();
        // Reset before the signal, so that a slot which starts another scan does not meet the old
        // workgroup.
        m_currentWorkgroup.reset();
        Q_EMIT rescanWorkgroupFinished(name, changed);
    } else {
        Q_EMIT rescanFinished(changed);
    }
}

void SmbBrowser::slotProcessStdOutReadyRead()
{
    // The signal comes for every scan of the shared process; the others leave their output to be
    // read at the end.
    if (m_scanKind != WsDiscoveryScan)
        return;
    m_wsDiscoveryBuffer += QString::fromLocal8Bit(m_process->readAllStandardOutput());
    readWsDiscoveryLines(SmbScanParser::takeCompleteLines(&m_wsDiscoveryBuffer));
}

void SmbBrowser::slotProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitCode)
    const ScanKind kind = m_scanKind;
    // A tool ended by a signal counts as crashed: its partial output is not parsed, and no
    // finished signal is sent.
    if (exitStatus == QProcess::NormalExit) {
        if (kind == ServerListScan)
            finishServerList(m_process->readAllStandardOutput(), m_process->readAllStandardError());
        else
            endScan(kind, m_process->readAllStandardOutput());
    }
    // Cleared last, since the functions above still read the current workgroup and host.
    m_scanKind = NoScan;
    m_currentWorkgroup.reset();
    m_currentHost.reset();
}

void SmbBrowser::endScan(ScanKind kind, const QByteArray& output)
{
    switch (kind) {
    case NetBiosScan:
        finishNetBios(output);
        break;
    case SmbtreeScan:
        finishSmbtree(output);
        break;
    case WsDiscoveryScan:
        finishWsDiscovery(output);
        break;
    case ShareListScan:
        finishShareList(output);
        break;
    default:
        break;
    }
}

void SmbBrowser::finishNetBios(const QByteArray& output)
{
    const bool changed = mergeWorkgroups(SmbScanParser::parseNetBiosStatus(output));
    Q_EMIT rescanFinished(changed);
}

// The listing keeps hosts apart from workgroups, so each workgroup is first given its hosts, and
// whether that changed it is noted by record.
void SmbBrowser::finishSmbtree(const QByteArray& output)
{
    const SmbScanParser::SmbtreeListing listing = SmbScanParser::parseSmbtree(output);
    QHash<SmbWorkgroup*, bool> changes;
    for (const QSharedPointer<SmbWorkgroup>& workgroup : listing.workgroups)
        changes.insert(workgroup.data(), workgroup->mergeHosts(listing.hosts.value(workgroup.data())));
    if (m_currentWorkgroup) {
        bool changed = false;
        // A single workgroup counts as changed only if the listing has one of the same name that
        // also compares as the same; otherwise false is reported.
        const QSharedPointer<SmbWorkgroup> fresh = listing.workgroups.value(m_currentWorkgroup->name());
        if (fresh && SmbWorkgroup::isSame(*fresh, *m_currentWorkgroup))
            changed = changes.value(fresh.data());
        sendWorkgroupOrFullEnd(changed);
        return;
    }
    const bool changed = mergeWorkgroups(listing.workgroups);
    Q_EMIT rescanFinished(changed);
}

void SmbBrowser::readWsDiscoveryLines(const QStringList& lines)
{
    for (const QString& line : lines) {
        SmbScanParser::WsDiscoveryHost found;
        if (!SmbScanParser::parseWsDiscoveryLine(line, &found))
            continue;
        // The index operator creates an empty entry for a new name, which is then filled through
        // the reference.
        QSharedPointer<SmbWorkgroup>& entry = m_workgroups[found.workgroup];
        if (entry) {
            entry->setOutdated(false);
        } else {
            entry = QSharedPointer<SmbWorkgroup>::create();
            entry->setName(found.workgroup);
            Q_EMIT workgroupAdded(found.workgroup);
        }
        const QSharedPointer<SmbWorkgroup> workgroup = entry;
        const QSharedPointer<SmbHost> known = workgroup->hosts().value(found.host);
        // A known host only gets its new address and loses its mark; hostAdded is not sent for it
        // again.
        if (known) {
            known->setIp(found.address);
            known->setOutdated(false);
            continue;
        }
        auto host = QSharedPointer<SmbHost>::create();
        host->setName(found.host);
        host->setComment(found.host);
        host->setIp(found.address);
        host->setWorkgroup(workgroup);
        workgroup->addHost(found.host, host);
        // Sent once the host is in its workgroup, so that a slot can already ask hostIp() for it.
        Q_EMIT hostAdded(workgroup->name(), found.host);
    }
}

void SmbBrowser::finishWsDiscovery(const QByteArray& output)
{
    // Joins the rest of the output to the unfinished line in the buffer. The split also accepts a
    // last line without a newline: "a\nb" gives "a" and "b".
    m_wsDiscoveryBuffer += QString::fromLocal8Bit(output);
    readWsDiscoveryLines(m_wsDiscoveryBuffer.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    for (auto it = m_workgroups.begin(); it != m_workgroups.end();) {
        const QSharedPointer<SmbWorkgroup> workgroup = it.value();
        // A workgroup goes with all its hosts; there is no hostRemoved for each of them.
        if (!workgroup || workgroup->isOutdated()) {
            const QString name = it.key();
            it = m_workgroups.erase(it);
            Q_EMIT workgroupRemoved(name);
            continue;
        }
        // A copy, because removeHost() changes the workgroup's own map during the loop.
        const SmbHostMap hosts = workgroup->hosts();
        for (auto host = hosts.cbegin(); host != hosts.cend(); ++host) {
            if (host.value() && host.value()->isOutdated()) {
                workgroup->removeHost(host.key());
                Q_EMIT hostRemoved(workgroup->name(), host.key());
            }
        }
        ++it;
    }
    // Always reported as unchanged: additions and removals have had signals of their own.
    sendWorkgroupOrFullEnd(false);
}

void SmbBrowser::finishServerList(const QByteArray& output, const QByteArray& errors)
{
    const QSharedPointer<SmbWorkgroup> workgroup = m_currentWorkgroup;
    if (!workgroup)
        return;
    // Any text on the error channel counts as failure: an empty host list is merged and no
    // finished signal is sent.
    if (!QString::fromLocal8Bit(errors).trimmed().isEmpty()) {
        workgroup->mergeHosts(SmbHostMap());
        return;
    }
    QSharedPointer<SmbHost> master = workgroup->masterBrowser();
    const SmbScanParser::ServerList list =
        SmbScanParser::parseServerList(output, !master.isNull(), master ? master->name() : QString(),
                                       master ? master->ip() : QString());
    // A new master record has to exist before the address is set, since master may be null up to
    // here.
    if (list.newMaster) {
        master = QSharedPointer<SmbHost>::create();
        workgroup->setMasterBrowser(master);
    }
    if (!list.masterAddress.isEmpty())
        master->setIp(list.masterAddress);
    // Each host is tied to its workgroup before the merge; rescanHostFinished later takes the
    // workgroup's name from there.
    for (const QSharedPointer<SmbHost>& host : list.hosts)
        host->setWorkgroup(workgroup);
    const bool changed = workgroup->mergeHosts(list.hosts);
    Q_EMIT rescanWorkgroupFinished(workgroup->name(), changed);
}

void SmbBrowser::finishShareList(const QByteArray& output)
{
    const QSharedPointer<SmbHost> host = m_currentHost;
    if (!host)
        return;
    bool listed = false;
    const SmbShareMap shares = SmbScanParser::parseShareList(output, &listed);
    // Output without a share listing merges an empty map and sends no finished signal.
    if (!listed) {
        host->mergeShares(SmbShareMap());
        return;
    }
    // shareLocalPath() reads the host's name for shareUpdated through this link.
    for (const QSharedPointer<SmbShare>& share : shares)
        share->setHost(host);
    const bool changed = host->mergeShares(shares);
    const QSharedPointer<SmbWorkgroup> workgroup = host->workgroup();
    Q_EMIT rescanHostFinished(host->name(), workgroup ? workgroup->name() : QString(), changed);
}

} // namespace Marlin

#include "smbbrowser.h"

#include "marlinpaths.h"
#include "smbscanparser.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QFileInfo>

namespace Marlin {

namespace {

const int processWait = 30000;

} // namespace

SmbBrowser::SmbBrowser(QObject* parent) : QObject(parent), m_process(new QProcess(this))
{
    connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &SmbBrowser::slotProcessFinished);
    // A program that cannot start prints nothing; its scan ends as one whose
    // tools found nothing.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && m_scanKind != NoScan)
            slotProcessFinished(0, QProcess::NormalExit);
    });
    if (VFS::settings()->useWsDiscovery()) {
        connect(m_process, &QProcess::readyReadStandardOutput, this,
                &SmbBrowser::slotProcessStdOutReadyRead);
        const QFileInfo scanner(wsDiscoveryLocation());
        if (scanner.isAbsolute() && scanner.isFile() && scanner.isExecutable())
            m_wsDiscoveryProgram = scanner.absoluteFilePath();
    }
}

SmbBrowser::~SmbBrowser()
{
    // The scan's end must not reach a half-destroyed browser.
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(processWait);
    }
}

QString SmbBrowser::wsDiscoveryLocation()
{
    if (qEnvironmentVariableIsSet("MARLIN_WREN_WSDISCOVERY_PATH"))
        return qEnvironmentVariable("MARLIN_WREN_WSDISCOVERY_PATH");
    return QStringLiteral(MARLIN_WREN_WSDISCOVERY_PATH);
}

SmbBrowser::Mode SmbBrowser::mode()
{
    const VFSSettings* settings = VFS::settings();
    if (settings->useWsDiscovery())
        return Mode::WsDiscovery;
    return settings->useSmbtree() ? Mode::Smbtree : Mode::NetBios;
}

void SmbBrowser::rescan()
{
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

bool SmbBrowser::mergeWorkgroups(SmbWorkgroupMap fresh)
{
    const bool changed = mergeSmbWorkgroups(m_workgroups, std::move(fresh));
    m_scanned = true;
    return changed;
}

void SmbBrowser::startProcess(const QString& program, const QStringList& arguments, ScanKind kind,
                              const char* input)
{
    m_scanKind = kind;
    m_process->start(program, arguments, QIODevice::ReadWrite);
    if (input && m_process->waitForStarted(processWait))
        m_process->write(input);
    m_process->waitForFinished(processWait);
}

void SmbBrowser::stopProcess()
{
    if (mode() == Mode::WsDiscovery) {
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
        output = masters.readAllStandardOutput();
    }
    const QStringList addresses = SmbScanParser::masterBrowserAddresses(output);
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
    if (!SmbScanParser::smbtreeArguments(output, VFS::settings()->hasSmb1Support(), &arguments,
                                         &answerPassword))
        return;
    startProcess(QStringLiteral("smbtree"), arguments, SmbtreeScan, answerPassword ? "\n" : nullptr);
}

void SmbBrowser::startWsDiscovery()
{
    if (m_wsDiscoveryProgram.isEmpty()) {
        m_scanKind = NoScan;
        sendWorkgroupOrFullEnd(false);
        return;
    }
    m_scanKind = WsDiscoveryScan;
    m_wsDiscoveryBuffer.clear();
    for (const QSharedPointer<SmbWorkgroup>& workgroup : qAsConst(m_workgroups)) {
        if (!workgroup)
            continue;
        workgroup->setOutdated(true);
        for (const QSharedPointer<SmbHost>& host : workgroup->hosts()) {
            if (host)
                host->setOutdated(true);
        }
    }
    m_process->start(m_wsDiscoveryProgram, QStringList(), QIODevice::ReadWrite);
}

void SmbBrowser::sendWorkgroupOrFullEnd(bool changed)
{
    if (m_currentWorkgroup) {
        const QString name = m_currentWorkgroup->name();
        m_currentWorkgroup.reset();
        Q_EMIT rescanWorkgroupFinished(name, changed);
    } else {
        Q_EMIT rescanFinished(changed);
    }
}

void SmbBrowser::slotProcessStdOutReadyRead()
{
    if (m_scanKind != WsDiscoveryScan)
        return;
    m_wsDiscoveryBuffer += QString::fromLocal8Bit(m_process->readAllStandardOutput());
    readWsDiscoveryLines(SmbScanParser::takeCompleteLines(&m_wsDiscoveryBuffer));
}

void SmbBrowser::slotProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitCode)
    const ScanKind kind = m_scanKind;
    if (exitStatus == QProcess::NormalExit)
        endScan(kind, m_process->readAllStandardOutput());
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
    default:
        break;
    }
}

void SmbBrowser::finishNetBios(const QByteArray& output)
{
    const bool changed = mergeWorkgroups(SmbScanParser::parseNetBiosStatus(output));
    Q_EMIT rescanFinished(changed);
}

void SmbBrowser::finishSmbtree(const QByteArray& output)
{
    const SmbScanParser::SmbtreeListing listing = SmbScanParser::parseSmbtree(output);
    QHash<SmbWorkgroup*, bool> changes;
    for (const QSharedPointer<SmbWorkgroup>& workgroup : listing.workgroups)
        changes.insert(workgroup.data(), workgroup->mergeHosts(listing.hosts.value(workgroup.data())));
    if (m_currentWorkgroup) {
        bool changed = false;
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
        Q_EMIT hostAdded(workgroup->name(), found.host);
    }
}

void SmbBrowser::finishWsDiscovery(const QByteArray& output)
{
    m_wsDiscoveryBuffer += QString::fromLocal8Bit(output);
    readWsDiscoveryLines(m_wsDiscoveryBuffer.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    for (auto it = m_workgroups.begin(); it != m_workgroups.end();) {
        const QSharedPointer<SmbWorkgroup> workgroup = it.value();
        if (!workgroup || workgroup->isOutdated()) {
            const QString name = it.key();
            it = m_workgroups.erase(it);
            Q_EMIT workgroupRemoved(name);
            continue;
        }
        const SmbHostMap hosts = workgroup->hosts();
        for (auto host = hosts.cbegin(); host != hosts.cend(); ++host) {
            if (host.value() && host.value()->isOutdated()) {
                workgroup->removeHost(host.key());
                Q_EMIT hostRemoved(workgroup->name(), host.key());
            }
        }
        ++it;
    }
    sendWorkgroupOrFullEnd(false);
}

} // namespace Marlin

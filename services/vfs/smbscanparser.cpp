#include "smbscanparser.h"

#include <QRegExp>
#include <QVersionNumber>

#include <arpa/inet.h>

namespace Marlin {

namespace {

bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// A name printed by a tool is used only when it is a plain, printable text.
bool isUsableName(const QString& name)
{
    return !name.isEmpty() && !hasControlCharacter(name);
}

bool isAddress(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    if (bytes.isEmpty() || bytes.size() > 64 || text != QString::fromLatin1(bytes))
        return false;
    unsigned char buffer[16];
    return inet_pton(AF_INET, bytes.constData(), buffer) == 1
        || inet_pton(AF_INET6, bytes.constData(), buffer) == 1;
}

} // namespace

bool SmbScanParser::isNetBiosName(const QString& name)
{
    if (name.isEmpty() || name.size() > 15)
        return false;
    for (const QChar c : name) {
        if (c.isSpace() || c == QLatin1Char(':') || c == QLatin1Char('.') || c == QLatin1Char('/')
            || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QStringList SmbScanParser::outputLines(const QByteArray& output)
{
    return QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList SmbScanParser::masterBrowserAddresses(const QByteArray& output)
{
    QStringList addresses;
    for (const QString& line : outputLines(output)) {
        if (!line.contains(QLatin1String("<01>")))
            continue;
        const QString first = line.section(QRegExp(QStringLiteral("\\s+")), 0, 0, QString::SectionSkipEmpty);
        if (isAddress(first) && !addresses.contains(first))
            addresses.append(first);
    }
    return addresses;
}

SmbWorkgroupMap SmbScanParser::parseNetBiosStatus(const QByteArray& output)
{
    static const QLatin1String header("Looking up status of");
    const QRegExp nameType(QStringLiteral("<(\\d|[a-f]|[A-F])(\\d|[a-f]|[A-F])>"));
    SmbWorkgroupMap fresh;
    QSharedPointer<SmbWorkgroup> workgroup;
    QSharedPointer<SmbHost> host;
    for (const QString& line : outputLines(output)) {
        if (line.startsWith(header)) {
            workgroup = QSharedPointer<SmbWorkgroup>::create();
            host = QSharedPointer<SmbHost>::create();
            host->setIp(line.mid(header.size() + 1).trimmed());
            host->setWorkgroup(workgroup);
            continue;
        }
        if (!workgroup)
            continue;
        if (line.contains(QLatin1String("<00>")) && line.contains(QLatin1String("<GROUP>"))) {
            const QString name = line.section(QLatin1String("<00>"), 0, 0).trimmed();
            if (isNetBiosName(name))
                workgroup->setName(name);
        } else if (line.contains(QLatin1String("<00>"))) {
            const QString name = line.section(QLatin1String("<00>"), 0, 0).trimmed();
            if (isNetBiosName(name))
                host->setName(name);
        } else if (line.contains(QLatin1String("__MSBROWSE__")) && line.contains(QLatin1String("<01>"))) {
            workgroup->setMasterBrowser(host);
        } else if (line.contains(QLatin1String("<GROUP>"))) {
            const QString name = line.section(nameType, 0, 0).trimmed();
            if (isNetBiosName(name))
                workgroup->setName(name);
        } else if (line.contains(QLatin1String("MAC Address"))) {
            if (!workgroup->name().isEmpty())
                fresh.insert(workgroup->name(), workgroup);
            workgroup.reset();
            host.reset();
        }
    }
    return fresh;
}

QString SmbScanParser::smb1Option()
{
    return QStringLiteral("--option=client min protocol=NT1");
}

bool SmbScanParser::smbtreeArguments(const QByteArray& versionOutput, bool smb1, QStringList* arguments,
                                     bool* answerPassword)
{
    static const QByteArray prefix("Version ");
    if (!versionOutput.startsWith(prefix))
        return false;
    const QByteArray rest = versionOutput.mid(prefix.size());
    const int nul = rest.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? rest : rest.left(nul));
    const QVersionNumber version = QVersionNumber::fromString(text);
    const bool modern = QVersionNumber::compare(version, QVersionNumber(4, 15)) >= 0;
    *arguments = modern ? QStringList{QStringLiteral("-S"), QStringLiteral("--use-kerberos=desired")}
                        : QStringList{QStringLiteral("-S"), QStringLiteral("-k")};
    if (smb1)
        arguments->append(smb1Option());
    *answerPassword = modern;
    return true;
}

SmbScanParser::SmbtreeListing SmbScanParser::parseSmbtree(const QByteArray& output)
{
    SmbtreeListing listing;
    QSharedPointer<SmbWorkgroup> workgroup;
    for (const QString& line : outputLines(output)) {
        if (line.startsWith(QLatin1String("Password for")))
            continue;
        if (!line.startsWith(QLatin1Char('\t'))) {
            // Notices of the tool are no workgroups, and the servers below
            // them belong to none.
            workgroup.reset();
            if (!isNetBiosName(line))
                continue;
            workgroup = QSharedPointer<SmbWorkgroup>::create();
            workgroup->setName(line);
            listing.workgroups.insert(line, workgroup);
            listing.hosts.insert(workgroup.data(), SmbHostMap());
            continue;
        }
        if (!workgroup || !line.startsWith(QLatin1String("\t\\\\")))
            continue;
        const QString rest = line.mid(3);
        const QString name = rest.section(QLatin1Char('\t'), 0, 0).trimmed();
        if (!isUsableName(name))
            continue;
        auto host = QSharedPointer<SmbHost>::create();
        host->setName(name);
        host->setComment(rest.section(QLatin1Char('\t'), 1, -1).trimmed());
        host->setWorkgroup(workgroup);
        listing.hosts[workgroup.data()].insert(name, host);
    }
    return listing;
}

bool SmbScanParser::parseWsDiscoveryLine(const QString& line, WsDiscoveryHost* result)
{
    const QStringList fields = line.split(QLatin1Char('\t'));
    if (fields.size() <= 5 || fields.at(3).toInt() == 0)
        return false;
    const QString& host = fields.at(1);
    const QString& address = fields.at(2);
    const QString& workgroup = fields.at(5);
    if (!isUsableName(host) || !isUsableName(address) || !isUsableName(workgroup))
        return false;
    *result = WsDiscoveryHost{host, address, workgroup};
    return true;
}

QStringList SmbScanParser::takeCompleteLines(QString* buffer)
{
    const int last = buffer->lastIndexOf(QLatin1Char('\n'));
    if (last < 0)
        return {};
    const QString complete = buffer->left(last);
    buffer->remove(0, last + 1);
    return complete.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

SmbScanParser::ServerList SmbScanParser::parseServerList(const QByteArray& output, bool hasMaster,
                                                         const QString& masterName, const QString& masterAddress)
{
    ServerList list;
    QString name = masterName;
    QString address = masterAddress;
    for (const QString& line : outputLines(output)) {
        const QString trimmed = line.trimmed();
        if (line.startsWith(QLatin1String("***")) && line.endsWith(QLatin1String("***"))) {
            const QString found = line.section(QLatin1Char(':'), 1, 1).section(QLatin1String("***"), 0, 0).trimmed();
            if (!isAddress(found))
                continue;
            if (!hasMaster) {
                hasMaster = true;
                list.newMaster = true;
                name.clear();
            } else if (!address.isEmpty()) {
                continue;
            }
            address = found;
            list.masterAddress = found;
            continue;
        }
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("Enumerating"))
            || trimmed.startsWith(QLatin1String("Server name")) || trimmed.startsWith(QLatin1String("-------------")))
            continue;
        const QString separator = QStringLiteral("   ");
        auto host = QSharedPointer<SmbHost>::create();
        host->setName(line.section(separator, 0, 0).trimmed());
        host->setComment(line.section(separator, 1, -1).trimmed());
        if (!isUsableName(host->name()))
            continue;
        if (hasMaster && host->name().compare(name, Qt::CaseInsensitive) == 0 && !address.isEmpty())
            host->setIp(address);
        list.hosts.insert(host->name(), host);
    }
    return list;
}

SmbShareMap SmbScanParser::parseShareList(const QByteArray& output, bool* listed)
{
    SmbShareMap shares;
    const QString text = QString::fromLocal8Bit(output);
    *listed = text.contains(QLatin1String("Enumerating")) || text.contains(QLatin1String("Sharename"));
    if (!*listed)
        return shares;
    const QString disk = QStringLiteral(" Disk");
    const QString diskColumn = QStringLiteral(" Disk     ");
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("Enumerating"))
            || trimmed.startsWith(QLatin1String("Share name")) || trimmed.startsWith(QLatin1String("----------")))
            continue;
        auto share = QSharedPointer<SmbShare>::create();
        if (trimmed.endsWith(disk)) {
            // The type is the last column: a name that holds " Disk" stays whole.
            share->setName(trimmed.left(trimmed.size() - disk.size()).trimmed());
        } else if (line.contains(diskColumn)) {
            share->setName(line.section(diskColumn, 0, 0).trimmed());
            share->setComment(line.section(diskColumn, 1, 1).trimmed());
        } else {
            continue;
        }
        if (!isUsableName(share->name()))
            continue;
        share->setType(QStringLiteral("Disk"));
        shares.insert(share->name(), share);
    }
    return shares;
}

bool SmbScanParser::isSafeArgument(const QString& value)
{
    if (value.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : value) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace Marlin

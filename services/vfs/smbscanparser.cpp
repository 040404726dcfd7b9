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

} // namespace Marlin

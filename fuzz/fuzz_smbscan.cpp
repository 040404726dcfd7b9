// The SMB browser's reading of nmblookup, smbtree, WS-Discovery, net rap
// and share-listing output. Whatever the bytes, every workgroup name read is
// a NetBIOS name, every address handed on never reads as an option, no host
// or share is nameless, a share row reads back as the share printed, and
// WS-Discovery lines come out the same however the output is split across
// reads.

#include "fuzzsupport.h"
#include "smbscanparser.h"

using namespace Marlin;

namespace {

// Control characters as bytes (NUL ends the text Qt decodes) and as
// decoded characters.
bool hasControlCharacter(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (uchar(c) < 0x20 || c == 0x7f)
            return true;
    }
    for (const QChar c : QString::fromLocal8Bit(bytes)) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// The input as "name|comment" put into a row as smbclient prints it reads
// back as that share, whenever the layout can tell the name apart: no
// control character, no trailing blank, and no blank past the name column.
void checkShareRow(const QByteArray& input)
{
    const int bar = input.indexOf('|');
    if (bar <= 0)
        return;
    const QByteArray name = input.left(bar);
    const QByteArray comment = input.mid(bar + 1);
    if (hasControlCharacter(name) || name.endsWith(' ') || (name.size() > 15 && name.contains(' '))
        || hasControlCharacter(comment))
        return;
    const QString shownName = QString::fromLocal8Bit(name);
    const QByteArray listing = "\n\tSharename       Type      Comment\n\t---------       ----      -------\n\t"
        + name.leftJustified(15, ' ') + " Disk      " + comment + "\nSMB1 disabled -- no workgroup available\n";
    bool listed = false;
    const SmbShareMap shares = SmbScanParser::parseShareList(listing, &listed);
    MARLIN_FUZZ_CHECK(listed && shares.size() == 1, QString::number(shares.size()));
    MARLIN_FUZZ_CHECK(shares.firstKey() == shownName, shares.firstKey());
    MARLIN_FUZZ_CHECK(shares.first()->comment() == QString::fromLocal8Bit(comment.trimmed()),
                      shares.first()->comment());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));

    for (const QString& address : SmbScanParser::masterBrowserAddresses(input))
        MARLIN_FUZZ_CHECK(!address.isEmpty() && !address.startsWith(QLatin1Char('-')), address);

    const SmbWorkgroupMap status = SmbScanParser::parseNetBiosStatus(input);
    for (auto it = status.cbegin(); it != status.cend(); ++it) {
        MARLIN_FUZZ_CHECK(it.key() == it.value()->name(), it.key());
        MARLIN_FUZZ_CHECK(SmbScanParser::isNetBiosName(it.key()), it.key());
        MARLIN_FUZZ_CHECK(it.value()->hosts().isEmpty(), it.key());
    }

    const SmbScanParser::SmbtreeListing listing = SmbScanParser::parseSmbtree(input);
    for (auto it = listing.workgroups.cbegin(); it != listing.workgroups.cend(); ++it) {
        MARLIN_FUZZ_CHECK(SmbScanParser::isNetBiosName(it.key()), it.key());
        const SmbHostMap hosts = listing.hosts.value(it.value().data());
        for (auto host = hosts.cbegin(); host != hosts.cend(); ++host) {
            MARLIN_FUZZ_CHECK(!host.key().isEmpty(), it.key());
            MARLIN_FUZZ_CHECK(host.value()->workgroup() == it.value(), host.key());
        }
    }

    const bool hasMaster = size && (data[0] & 1);
    const SmbScanParser::ServerList servers = SmbScanParser::parseServerList(
        input, hasMaster, QStringLiteral("MASTER"), size && (data[0] & 2) ? QStringLiteral("10.0.0.1") : QString());
    MARLIN_FUZZ_CHECK(!servers.newMaster || !hasMaster, servers.masterAddress);
    MARLIN_FUZZ_CHECK(servers.masterAddress.isEmpty() || !servers.masterAddress.startsWith(QLatin1Char('-')),
                      servers.masterAddress);
    for (auto it = servers.hosts.cbegin(); it != servers.hosts.cend(); ++it)
        MARLIN_FUZZ_CHECK(!it.key().isEmpty() && it.key() == it.value()->name(), it.key());

    bool listed = false;
    const SmbShareMap shares = SmbScanParser::parseShareList(input, &listed);
    MARLIN_FUZZ_CHECK(listed || shares.isEmpty(), QString::number(shares.size()));
    for (auto it = shares.cbegin(); it != shares.cend(); ++it)
        MARLIN_FUZZ_CHECK(!it.key().isEmpty() && it.value()->type() == QLatin1String("Disk"), it.key());
    checkShareRow(input);

    QStringList arguments;
    bool answer = false;
    if (SmbScanParser::smbtreeArguments(input, true, &arguments, &answer))
        MARLIN_FUZZ_CHECK(arguments.size() == 3 && arguments.first() == QLatin1String("-S"), arguments.join(' '));

    // Split at a point taken from the input itself.
    const QString text = QString::fromLocal8Bit(input);
    const int cut = size ? int(data[0]) * text.size() / 256 : 0;
    QString buffer = text.left(cut);
    QStringList lines = SmbScanParser::takeCompleteLines(&buffer);
    buffer += text.mid(cut);
    lines += SmbScanParser::takeCompleteLines(&buffer);
    lines += buffer.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    MARLIN_FUZZ_CHECK(lines == text.split(QLatin1Char('\n'), Qt::SkipEmptyParts), QString::number(cut));
    for (const QString& line : lines) {
        SmbScanParser::WsDiscoveryHost host;
        if (SmbScanParser::parseWsDiscoveryLine(line, &host))
            MARLIN_FUZZ_CHECK(!host.host.isEmpty() && !host.address.isEmpty() && !host.workgroup.isEmpty(), line);
    }
    return 0;
}

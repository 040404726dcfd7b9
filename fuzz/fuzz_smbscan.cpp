// The SMB browser's reading of nmblookup, smbtree, WS-Discovery, net rap
// and share-listing output. Whatever the bytes, every workgroup name read is
// a NetBIOS name, every address handed on never reads as an option, no host
// or share is nameless, and WS-Discovery lines come out the same however the
// output is split across reads.

#include "fuzzsupport.h"
#include "smbscanparser.h"

using namespace Marlin;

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

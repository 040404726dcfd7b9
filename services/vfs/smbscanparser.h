#pragma once

#include "smbworkgroup.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace Marlin {

// Reading of what the Samba tools and the WS-Discovery scanner print. Pure
// functions: they build fresh records and never touch the stored tree.
class SmbScanParser
{
public:
    // 1 to 15 characters, none of them a blank, ":", ".", "/", "\" or a
    // control character.
    static bool isNetBiosName(const QString& name);

    // The first fields of the "<01>" lines of "nmblookup -M -- -", in order,
    // each only when it is an IPv4 or IPv6 address (so never an option).
    static QStringList masterBrowserAddresses(const QByteArray& output);

    // The node status blocks of "nmblookup -A": each block that reaches its
    // "MAC Address" line gives its workgroup, with the block's host as master
    // browser when it holds the "__MSBROWSE__" name. No hosts.
    static SmbWorkgroupMap parseNetBiosStatus(const QByteArray& output);

    // The arguments of the smbtree scan after the output of "smbtree -V";
    // false when that output does not begin with "Version ". From 4.15 on
    // the scan gets one newline on its input (an empty password).
    static bool smbtreeArguments(const QByteArray& versionOutput, bool smb1, QStringList* arguments,
                                 bool* answerPassword);
    static QString smb1Option();

    // The listing of "smbtree -S": every workgroup, and for each of them its
    // fresh hosts (the workgroup record's own host map stays empty).
    struct SmbtreeListing
    {
        SmbWorkgroupMap workgroups;
        QHash<SmbWorkgroup*, SmbHostMap> hosts;
    };
    static SmbtreeListing parseSmbtree(const QByteArray& output);

    // One line of the WS-Discovery scanner: tab-separated, field 1 the host,
    // 2 its address, 3 a number that must not be 0, 5 the workgroup.
    struct WsDiscoveryHost
    {
        QString host;
        QString address;
        QString workgroup;
    };
    static bool parseWsDiscoveryLine(const QString& line, WsDiscoveryHost* result);
    // Takes the complete lines (non-empty ones) off the front of buffer,
    // leaving the text after the last newline.
    static QStringList takeCompleteLines(QString* buffer);

    // The host list of "net rap server domain" for a workgroup whose master
    // browser is described by the last three arguments. Every host is the
    // master's when its name is the master's ignoring case and gets its
    // address then. The first "*** ... : address ***" line gives the master
    // its address when it has none, or makes a master with that address when
    // there is none (newMaster); a text that is no address is not taken.
    struct ServerList
    {
        SmbHostMap hosts;
        QString masterAddress;
        bool newMaster = false;
    };
    static ServerList parseServerList(const QByteArray& output, bool hasMaster, const QString& masterName,
                                      const QString& masterAddress);

    // The disk shares of a listing by smbclient -L or "net rpc share --long",
    // read from the columns that the share table's header lays out (names
    // and comments may hold blanks and type words); listed is false when the
    // output is no listing at all (no "Enumerating" or "Sharename" in it:
    // refused login, unreachable host, missing tool).
    static SmbShareMap parseShareList(const QByteArray& output, bool* listed);

    // Whether a value may be passed to a tool as one argument: it does not
    // start with "-" and holds no blank or control character.
    static bool isSafeArgument(const QString& value);

    // The non-empty lines of a tool's output.
    static QStringList outputLines(const QByteArray& output);
};

} // namespace Marlin

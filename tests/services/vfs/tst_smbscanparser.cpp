// Reading of the Samba tools' and the WS-Discovery scanner's output, on
// recorded outputs and on damaged ones.

#include "smbscanparser.h"

#include <QtTest>

using namespace Marlin;

namespace {

// Builds the status block of one address as the parser must read it: the host's lines carry no
// <GROUP>, the workgroup's lines do. leftJustified() pads names to 15 characters but does not
// truncate longer ones, and the "overlong names" row depends on that.
const QByteArray statusBlock(const QByteArray& address, const QByteArray& host, const QByteArray& group,
                             bool browse = true, bool mac = true)
{
    QByteArray block = "Looking up status of " + address + "\n"
        "\t" + host.leftJustified(15, ' ') + " <00> -         B <ACTIVE> \n"
        "\t" + host.leftJustified(15, ' ') + " <20> -         B <ACTIVE> \n";
    if (browse)
        block += "\t..__MSBROWSE__. <01> - <GROUP> B <ACTIVE> \n";
    block += "\t" + group.leftJustified(15, ' ') + " <00> - <GROUP> B <ACTIVE> \n"
        "\t" + group.leftJustified(15, ' ') + " <1e> - <GROUP> B <ACTIVE> \n\n";
    // The MAC Address line closes a block. A block built with mac=false stands for output that was
    // cut off, and its workgroup is expected to be dropped.
    if (mac)
        block += "\tMAC Address = 00-00-00-00-00-00\n\n";
    return block;
}

// "WG", or "WG@MASTER=ip" for a workgroup with its master browser.
QStringList describe(const SmbWorkgroupMap& map)
{
    QStringList items;
    for (const QSharedPointer<SmbWorkgroup>& workgroup : map) {
        QString item = workgroup->name();
        if (const QSharedPointer<SmbHost> master = workgroup->masterBrowser())
            item += '@' + master->name() + '=' + master->ip();
        // None of the expected lists holds this suffix, so a status parser that put hosts into a
        // workgroup would fail the comparison.
        if (!workgroup->hosts().isEmpty())
            item += QStringLiteral(" with hosts");
        items.append(item);
    }
    return items;
}

} // namespace

// QtTest runs each test slot once per row of the slot with the same name and "_data" appended;
// linesSplitAnywhere() has no such slot and runs once. The rows hold the parser's rules, the test
// slots only flatten its result into strings that can be compared.
class TestSmbScanParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void masterBrowserAddresses_data();
    void masterBrowserAddresses();
    void netBiosStatus_data();
    void netBiosStatus();
    void smbtreeArguments_data();
    void smbtreeArguments();
    void smbtree_data();
    void smbtree();
    void wsDiscoveryLine_data();
    void wsDiscoveryLine();
    void linesSplitAnywhere();
    void serverList_data();
    void serverList();
    void shareList_data();
    void shareList();
    void safeArguments_data();
    void safeArguments();
};

void TestSmbScanParser::masterBrowserAddresses_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("addresses");

    QTest::newRow("recorded") << QByteArray("10.78.0.1 __MSBROWSE__<01>\n") << QStringList{"10.78.0.1"};
    // The failure line ends in <01> too, but its first word is no address. A repeated address is
    // returned once, at the place where it first appeared, and IPv6 addresses count as well.
    QTest::newRow("two and a failure")
        << QByteArray("name_query failed to find name __MSBROWSE__<01>\n192.168.1.4 __MSBROWSE__<01>\n"
                      "fe80::1 __MSBROWSE__<01>\n192.168.1.4 __MSBROWSE__<01>\n")
        << QStringList{"192.168.1.4", "fe80::1"};
    QTest::newRow("options and names are no addresses")
        << QByteArray("-rf <01>\n--help <01>\nHOST <01>\n10.0.0.300 <01>\n 10.0.0.2\t<01>\n")
        << QStringList{"10.0.0.2"};
    QTest::newRow("lines without the type") << QByteArray("10.0.0.1 __MSBROWSE__<00>\n") << QStringList();
    QTest::newRow("overlong") << QByteArray(100000, '1') + " <01>\n" << QStringList();
    // The \x01 sticks to the address, so the first field as a whole is no address. It must not be
    // trimmed down to 10.0.0.1.
    QTest::newRow("control characters") << QByteArray("10.0.0.1\x01 <01>\n") << QStringList();
}

void TestSmbScanParser::masterBrowserAddresses()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, addresses);
    QCOMPARE(SmbScanParser::masterBrowserAddresses(output), addresses);
}

void TestSmbScanParser::netBiosStatus_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("workgroups");

    QTest::newRow("recorded") << statusBlock("10.78.0.1", "TESTSRV", "TESTGRP")
                              << QStringList{"TESTGRP@TESTSRV=10.78.0.1"};
    // Both blocks name WG as their group and both hosts claim to be master. One workgroup comes
    // out, and the later block's master replaces the earlier one.
    QTest::newRow("two blocks of one workgroup")
        << statusBlock("10.0.0.1", "FIRST", "WG") + statusBlock("10.0.0.2", "SECOND", "WG")
        << QStringList{"WG@SECOND=10.0.0.2"};
    QTest::newRow("no __MSBROWSE__") << statusBlock("10.0.0.1", "SRV", "WG", false) << QStringList{"WG"};
    // The first block has no closing line before the next header. LOST is dropped, and neither CUT
    // nor its address may leak into the block of 10.0.0.2.
    QTest::newRow("block cut before MAC Address")
        << statusBlock("10.0.0.1", "CUT", "LOST", true, false) + statusBlock("10.0.0.2", "SRV", "WG")
        << QStringList{"WG@SRV=10.0.0.2"};
    QTest::newRow("last block cut") << statusBlock("10.0.0.1", "SRV", "WG", true, false) << QStringList();
    // Names count only after a "Looking up status of" header, since the address comes from there.
    // EARLY is dropped although a MAC Address line follows it.
    QTest::newRow("lines before any header")
        << QByteArray("\tEARLY <00> - <GROUP> B\n\tMAC Address = 1\n") + statusBlock("10.0.0.1", "S", "WG")
        << QStringList{"WG@S=10.0.0.1"};
    // A workgroup is recognised by a <GROUP> line even when only the <1e> entry exists. SRV has no
    // <GROUP> and is therefore a host, and without an __MSBROWSE__ line OTHER has no master.
    QTest::newRow("group only by its name type")
        << QByteArray("Looking up status of 10.0.0.1\n\tSRV <00> - B\n\tOTHER <1e> - <GROUP> B\n\tMAC Address\n")
        << QStringList{"OTHER"};
    QTest::newRow("names with control characters")
        << statusBlock("10.0.0.1", "S\x01", "W\x7fG") << QStringList();
    QTest::newRow("overlong names") << statusBlock("10.0.0.1", QByteArray(100000, 'S'), QByteArray(100000, 'W'))
                                    << QStringList();
    // The explicit length is needed because the data starts with a NUL: taken as a plain C string
    // it would be empty. 26 bytes reach exactly to the end of "MAC Address", so the last line
    // comes without its newline.
    QTest::newRow("garbage") << QByteArray("\x00\xff<GROUP>\n<00>\nMAC Address\n\n\n", 26) << QStringList();
    QTest::newRow("missing tools") << QByteArray() << QStringList();
}

void TestSmbScanParser::netBiosStatus()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, workgroups);
    QCOMPARE(describe(SmbScanParser::parseNetBiosStatus(output)), workgroups);
}

void TestSmbScanParser::smbtreeArguments_data()
{
    // "runs" is the expected return value: whether the version output shows a usable smbtree. In
    // rows where it is false, the last two columns are only fillers and are not compared.
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<bool>("smb1");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("answerPassword");

    // One single argument in spite of its blanks. It goes last in the list, after the Kerberos
    // option, whichever form that option has.
    const QString smb1 = QStringLiteral("--option=client min protocol=NT1");
    QTest::newRow("4.13 with vendor suffix") << QByteArray("Version 4.13.17-Debian\n") << false << true
                                             << QStringList{"-S", "-k"} << false;
    QTest::newRow("4.13, SMB1") << QByteArray("Version 4.13.17-Debian\n") << true << true
                                << QStringList{"-S", "-k", smb1} << false;
    // 4.15.0 already gets the long Kerberos option and the password answer, while the 4.13 rows
    // get -k and no answer. A changed version limit has to keep both sides.
    QTest::newRow("4.15.0") << QByteArray("Version 4.15.0\n") << false << true
                            << QStringList{"-S", "--use-kerberos=desired"} << true;
    QTest::newRow("4.17, SMB1") << QByteArray("Version 4.17.12-Debian\n") << true << true
                                << QStringList{"-S", "--use-kerberos=desired", smb1} << true;
    // Output that starts with "Version " proves that the tool runs, even without a readable
    // number. The old arguments are then used.
    QTest::newRow("no number counts as old") << QByteArray("Version x") << false << true
                                             << QStringList{"-S", "-k"} << false;
    // The 13 bytes are "Version 4.", a NUL and "20". The literal is split because \020 would be a
    // single octal escape. Skipping the NUL would read 4.20 and choose the new options; the
    // expected result is that of an old version.
    QTest::newRow("cut at NUL") << QByteArray("Version 4.\0" "20", 13) << false << true
                                << QStringList{"-S", "-k"} << false;
    QTest::newRow("silent") << QByteArray() << false << false << QStringList() << false;
    QTest::newRow("other text") << QByteArray("smbtree: not found\n") << false << false << QStringList()
                                << false;
    // The prefix is compared with case, so this counts as no version output at all, although 4.17
    // could be read from it.
    QTest::newRow("lower case") << QByteArray("version 4.17\n") << false << false << QStringList() << false;
}

void TestSmbScanParser::smbtreeArguments()
{
    QFETCH(QByteArray, version);
    QFETCH(bool, smb1);
    QFETCH(bool, runs);
    QFETCH(QStringList, arguments);
    QFETCH(bool, answerPassword);

    QStringList got;
    bool answer = false;
    QCOMPARE(SmbScanParser::smbtreeArguments(version, smb1, &got, &answer), runs);
    // On false the two output values are left unchecked, so callers should not rely on them in
    // that case.
    if (runs) {
        QCOMPARE(got, arguments);
        QCOMPARE(answer, answerPassword);
    }
}

void TestSmbScanParser::smbtree_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("workgroups"); // "WG:HOST,HOST"

    // The indent decides what a line is: none for a workgroup, one tab for a server, two tabs for
    // a share. The IPC$ and data lines therefore add no hosts.
    QTest::newRow("recorded")
        << QByteArray("TESTGRP\n\t\\\\TESTSRV        \t\tSamba 4.17.12-Debian\n"
                      "\t\t\\\\TESTSRV\\IPC$           \tIPC Service\n"
                      "\t\t\\\\TESTSRV\\data           \tData\n")
        << QStringList{"TESTGRP:TESTSRV"};
    QTest::newRow("server before any workgroup")
        << QByteArray("\t\\\\EARLY\tx\nWG\n\t\\\\A\t\n\t\\\\B\tcomment\n") << QStringList{"WG:A,B"};
    // The prompt stands at the start of a line like a workgroup, but is no NetBIOS name. "WG:"
    // with nothing after the colon is a workgroup without hosts.
    QTest::newRow("password prompt") << QByteArray("Password for [GUEST\\root]:\nWG\n") << QStringList{"WG:"};
    // The notice lines are not indented either and must not turn into workgroups. NOTHERE then has
    // no workgroup to belong to and is dropped as well.
    QTest::newRow("notice of 4.17 without NetBIOS")
        << QByteArray("main: This is utility doesn't work if netbios name resolution is not configured.\n"
                      "\t\\\\NOTHERE\tx\n"
                      "If you are using SMB2 or SMB3, network browsing uses WSD/LLMNR, which is not yet supported by Samba. SMB1 is disabled by default on the latest Windows versions for security reasons. It is still possible to access the Samba resources directly via \\name or \\ip.address.\n")
        << QStringList();
    // The first name has 16 characters, one more than a NetBIOS name may have; the others hold a
    // blank, a separator or a control character. As no line opens a workgroup, host H is dropped
    // too.
    QTest::newRow("not NetBIOS names")
        << QByteArray("SIXTEEN_CHARS_XX\nA B\nA:B\nA.B\nA/B\nA\\B\nA\x01\n\t\\\\H\n") << QStringList();
    // A bad host line is skipped without closing the workgroup, so OK still lands in WG.
    QTest::newRow("host names with control characters or empty")
        << QByteArray("WG\n\t\\\\\x02\x03\tx\n\t\\\\\tx\n\t\\\\   \n\t\\\\OK\n") << QStringList{"WG:OK"};
    QTest::newRow("overlong lines")
        << QByteArray(100000, 'W') + "\n\t\\\\" + QByteArray(100000, 'H') + "\nWG\n\t\\\\H\n"
        << QStringList{"WG:H"};
    // The second listing replaces the first instead of adding to it: B remains and A is gone.
    QTest::newRow("workgroup listed twice")
        << QByteArray("WG\n\t\\\\A\nWG\n\t\\\\B\n") << QStringList{"WG:B"};
}

void TestSmbScanParser::smbtree()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, workgroups);

    const SmbScanParser::SmbtreeListing listing = SmbScanParser::parseSmbtree(output);
    QStringList items;
    for (const QSharedPointer<SmbWorkgroup>& workgroup : listing.workgroups) {
        // The parser returns the hosts beside the workgroups, not inside them. Each host already
        // points to its workgroup, but putting it into that workgroup is left to the caller.
        QVERIFY(workgroup->hosts().isEmpty());
        // The key is the workgroup's raw pointer, so a lookup needs the very objects held in
        // listing.workgroups, not equal ones. A workgroup without an entry yields an empty map and
        // is printed as "WG:".
        const SmbHostMap hosts = listing.hosts.value(workgroup.data());
        for (const QSharedPointer<SmbHost>& host : hosts)
            QCOMPARE(host->workgroup(), workgroup);
        items.append(workgroup->name() + ':' + QStringList(hosts.keys()).join(','));
    }
    QCOMPARE(items, workgroups);
}

void TestSmbScanParser::wsDiscoveryLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("used");

    // Counted from 0, the tab-separated fields used are 1 for the host, 2 for the address, 3 for a
    // number that must not be 0, and 5 for the workgroup. Fields 0 and 4 are ignored.
    QTest::newRow("host") << "x\tHOST1\t10.0.0.5\t1\ty\tWG" << true;
    // Any number but 0 will do in field 3, and fields after the workgroup are ignored.
    QTest::newRow("more fields") << "x\tHOST1\t10.0.0.5\t7\ty\tWG\tz" << true;
    QTest::newRow("field 3 is 0") << "x\tHOST1\t10.0.0.5\t0\ty\tWG" << false;
    QTest::newRow("field 3 not a number") << "x\tHOST1\t10.0.0.5\tyes\ty\tWG" << false;
    QTest::newRow("five fields") << "x\tHOST1\t10.0.0.5\t1\ty" << false;
    QTest::newRow("empty host") << "x\t\t10.0.0.5\t1\ty\tWG" << false;
    QTest::newRow("empty address") << "x\tHOST1\t\t1\ty\tWG" << false;
    QTest::newRow("empty workgroup") << "x\tHOST1\t10.0.0.5\t1\ty\t" << false;
    QTest::newRow("control characters") << "x\tHO\x1bST\t10.0.0.5\t1\ty\tWG" << false;
    // Seven tabs make eight empty fields: the count is sufficient, so the line has to be refused
    // for its empty values.
    QTest::newRow("garbage") << "\t\t\t\t\t\t\t" << false;
}

void TestSmbScanParser::wsDiscoveryLine()
{
    QFETCH(QString, line);
    QFETCH(bool, used);
    SmbScanParser::WsDiscoveryHost host;
    QCOMPARE(SmbScanParser::parseWsDiscoveryLine(line, &host), used);
    if (used) {
        QCOMPARE(host.host, QStringLiteral("HOST1"));
        QCOMPARE(host.address, QStringLiteral("10.0.0.5"));
        QCOMPARE(host.workgroup, QStringLiteral("WG"));
    }
}

void TestSmbScanParser::linesSplitAnywhere()
{
    // The blank line between the two records is there on purpose: it must not come out as an empty
    // line, not even when the cut falls between its two newlines.
    const QString output = QStringLiteral("a\tH1\t10.0.0.1\t1\tb\tWG\n\nc\tH2\t10.0.0.2\t1\td\tWG\n");
    // Output of a running process arrives in arbitrary pieces. Both ends are included, so one of
    // the pieces can be empty.
    for (int cut = 0; cut <= output.size(); ++cut) {
        QString buffer;
        QStringList lines;
        buffer += output.left(cut);
        // takeCompleteLines() removes the finished lines from the buffer and leaves the rest for
        // the next call. With cut = 3 the buffer holds "a\tH", this call returns nothing, and the
        // second call returns both lines.
        lines += SmbScanParser::takeCompleteLines(&buffer);
        buffer += output.mid(cut);
        lines += SmbScanParser::takeCompleteLines(&buffer);
        QCOMPARE(lines, QStringList({"a\tH1\t10.0.0.1\t1\tb\tWG", "c\tH2\t10.0.0.2\t1\td\tWG"}));
        QVERIFY(buffer.isEmpty());
    }
    // Text without a newline may still grow, so it is not returned and has to stay in the buffer
    // unchanged.
    QString partial = QStringLiteral("x\tH\t1");
    QVERIFY(SmbScanParser::takeCompleteLines(&partial).isEmpty());
    QCOMPARE(partial, QStringLiteral("x\tH\t1"));
}

// net rap server domain, as 4.x prints it.
const QByteArray serverListing(const QByteArray& masterLine, const QByteArray& hosts)
{
    return masterLine + "\nEnumerating servers in this domain or workgroup: \n"
        "\tServer name          Server description\n"
        "\t-------------        ----------------------------\n" + hosts + "\n";
}

void TestSmbScanParser::serverList_data()
{
    // The master browser before the listing: "" for none, else NAME=ip.
    QTest::addColumn<QString>("master");
    QTest::addColumn<QByteArray>("output");
    // NAME=ip[ comment] per host.
    QTest::addColumn<QStringList>("hosts");
    // The address taken from a "Master browser" line, or empty when there was no such line or it
    // was not used. newMaster tells that no master was known before and this address introduces
    // one.
    QTest::addColumn<QString>("masterAddress");
    QTest::addColumn<bool>("newMaster");

    const QByteArray two = "\tTESTSRV              Samba 4.17\n\tOTHER                second one\n";
    // The address of the known master is given to the host of the same name; the listing itself
    // has no addresses, so OTHER stays without one. The hosts come back sorted by name, not in the
    // order listed.
    QTest::newRow("recorded") << "TESTSRV=10.0.0.1" << serverListing("", two)
                              << QStringList{"OTHER= second one", "TESTSRV=10.0.0.1 Samba 4.17"} << "" << false;
    // The names are matched without regard to case, and the host keeps the spelling of the
    // listing.
    QTest::newRow("master name in another case")
        << "testsrv=10.0.0.1" << serverListing("", two)
        << QStringList{"OTHER= second one", "TESTSRV=10.0.0.1 Samba 4.17"} << "" << false;
    QTest::newRow("master line gives the missing address")
        << "TESTSRV=" << serverListing("*** Master browser: 10.0.0.1 ***", two)
        << QStringList{"OTHER= second one", "TESTSRV=10.0.0.1 Samba 4.17"} << "10.0.0.1" << false;
    // The address ends at the second colon, so ": seen" does not spoil it.
    QTest::newRow("master line with a second colon")
        << "TESTSRV=" << serverListing("*** Master browser: 10.0.0.1: seen ***", two)
        << QStringList{"OTHER= second one", "TESTSRV=10.0.0.1 Samba 4.17"} << "10.0.0.1" << false;
    // Hosts get the master's address while their lines are read. Here it comes too late for
    // TESTSRV, whose address stays empty, but it is still reported in masterAddress.
    QTest::newRow("master line after the hosts")
        << "TESTSRV=" << serverListing("", two) + "*** Master browser: 10.0.0.1 ***\n"
        << QStringList{"OTHER= second one", "TESTSRV= Samba 4.17"} << "10.0.0.1" << false;
    // An address known beforehand wins: the line is neither used for the host nor reported.
    QTest::newRow("master line ignored when the address is known")
        << "TESTSRV=10.0.0.1" << serverListing("*** Master browser: 10.0.0.9 ***", two)
        << QStringList{"OTHER= second one", "TESTSRV=10.0.0.1 Samba 4.17"} << "" << false;
    // With no master known, the first line introduces one and the second is ignored. Only an
    // address is given, no name, so it cannot be matched to TESTSRV, which stays without an
    // address.
    QTest::newRow("master line makes a master")
        << "" << serverListing("*** Master browser: 10.0.0.1 ***\n*** Master browser: 10.0.0.2 ***", two)
        << QStringList{"OTHER= second one", "TESTSRV= Samba 4.17"} << "10.0.0.1" << true;
    QTest::newRow("master line without an address")
        << "TESTSRV=" << serverListing("*** Master browser: -rf ***", two)
        << QStringList{"OTHER= second one", "TESTSRV= Samba 4.17"} << "" << false;
    QTest::newRow("garbage") << "TESTSRV=10.0.0.1"
                             << QByteArray("\x01\x02\n   \n\t\x7f   x\n***\n" "*** : ***\n") << QStringList() << ""
                             << false;
    // Names are not limited in length here, unlike in the smbtree listing, and a host line needs
    // neither the table header nor an indent.
    QTest::newRow("overlong line") << "" << QByteArray(100000, 'H') + "   c\n"
                                   << QStringList{QString(100000, 'H') + "= c"} << "" << false;
    QTest::newRow("nothing") << "TESTSRV=10.0.0.1" << QByteArray() << QStringList() << "" << false;
}

void TestSmbScanParser::serverList()
{
    QFETCH(QString, master);
    QFETCH(QByteArray, output);
    QFETCH(QStringList, hosts);
    QFETCH(QString, masterAddress);
    QFETCH(bool, newMaster);

    const SmbScanParser::ServerList list = SmbScanParser::parseServerList(
        output, !master.isEmpty(), master.section('=', 0, 0), master.section('=', 1));
    QStringList found;
    for (auto it = list.hosts.cbegin(); it != list.hosts.cend(); ++it) {
        QCOMPARE(it.key(), it.value()->name());
        found << it.key() + '=' + it.value()->ip() + (it.value()->comment().isEmpty() ? QString() : QString(" " + it.value()->comment()));
    }
    QCOMPARE(found, hosts);
    QCOMPARE(list.masterAddress, masterAddress);
    QCOMPARE(list.newMaster, newMaster);
}

void TestSmbScanParser::shareList_data()
{
    QTest::addColumn<QByteArray>("output");
    // Whether a share table was found. It separates a server that has no disk shares (true, empty
    // list) from a failed call (false, empty list).
    QTest::addColumn<bool>("listed");
    // name[=comment] per share.
    QTest::addColumn<QStringList>("shares");

    // The header sets the columns: the type starts 16 bytes after the tab here and 13 bytes from
    // the line start in the net header below. The rows in this function are padded to match, so
    // keep the blanks when editing.
    const QByteArray header = "\n\tSharename       Type      Comment\n\t---------       ----      -------\n";
    const QByteArray netHeader = "\nEnumerating shared resources (exports) on remote server:\n\n\n"
                                 "Share name   Type     Description\n----------   ----     -----------\n";
    QTest::newRow("smbclient, recorded")
        << header + "\tpub             Disk      \n\tdocs            Disk      \n"
                    "\tIPC$            IPC       IPC Service (Samba 4.17.12-Debian)\n"
                    "SMB1 disabled -- no workgroup available\n"
        << true << QStringList{"docs", "pub"};
    QTest::newRow("net rpc share --long, recorded")
        << netHeader + "pub          Disk                                                       \n"
                       "docs         Disk                                                       \n"
                       "IPC$         IPC      IPC Service (Samba 4.17.12-Debian)                \n"
        << true << QStringList{"docs", "pub"};
    // Names and comments with blanks and type words, a name past its
    // column, a name padded in bytes, a printer, a hidden share.
    QTest::newRow("smbclient, names and comments with type words")
        << header + "\tBackup Disk     Disk      Weekly copies\n"
                    "\ta share with a long name Disk      Holds Printer and Disk\n"
                    "\tnotes           Disk      ends in Disk\n"
                    "\tlaser           Printer   Near the Disk\n"
                    "\tx$              Disk      \n"
                    "\tB\xc3\xbc" "cher         Disk      Printer\n"
                    "\tIPC$            IPC       IPC Service (Samba 4.17.12-Debian)\n"
                    "SMB1 disabled -- no workgroup available\n"
        << true
        << QStringList{"Backup Disk=Weekly copies", "B\u00fccher=Printer",
                       "a share with a long name=Holds Printer and Disk", "notes=ends in Disk", "x$"};
    // The same shares in the narrower layout, where "Print" is the type word of a printer. Padding
    // counts bytes: "Bücher" is 7 bytes plus 6 blanks, which makes 13. Its literal is split
    // because the 'c' of "cher" would otherwise be read as part of the hex escape.
    QTest::newRow("net rpc share --long, names and comments with type words")
        << netHeader + "Backup Disk  Disk     Weekly copies                                     \n"
                       "a share with a long name Disk     Holds Printer and Disk                            \n"
                       "notes        Disk     ends in Disk                                      \n"
                       "laser        Print    Near the Disk                                     \n"
                       "x$           Disk                                                       \n"
                       "B\xc3\xbc" "cher      Disk     Printer                                           \n"
                       "IPC$         IPC      IPC Service (Samba 4.17.12-Debian)                \n"
        << true
        << QStringList{"Backup Disk=Weekly copies", "B\u00fccher=Printer",
                       "a share with a long name=Holds Printer and Disk", "notes=ends in Disk", "x$"};
    // The server and workgroup tables after the shares have columns of
    // their own: a server whose comment ends in " Disk" is no share.
    QTest::newRow("smbclient with SMB1: server and workgroup tables")
        << header + "\tpub             Disk      \n"
                    "Reconnecting with SMB1 for workgroup listing.\n\n"
                    "\tServer               Comment\n\t---------            -------\n"
                    "\tTESTSRV              Samba Disk\n\n"
                    "\tWorkgroup            Master\n\t---------            -------\n"
                    "\tTESTGRP              TESTSRV Disk\n"
        << true << QStringList{"pub"};
    // A 15-byte name and one blank put Disk exactly at column 16. A 16-byte name fills its column
    // and moves Disk to 17, so the type word has to be accepted there too.
    QTest::newRow("name and comment exactly at their columns")
        << header + "\tfifteen bytes!! Disk      c\n\tsixteen bytes!!! Disk      d\n"
        << true << QStringList{"fifteen bytes!!=c", "sixteen bytes!!!=d"};
    // A "Disk" before the type column belongs to the name, and a type word that ends its line
    // without padding still counts.
    QTest::newRow("name holding Disk") << header + "\tMy Disk         Disk      \n\tDisk            Disk\n"
                                       << true << QStringList{"Disk", "My Disk"};
    // The type column is blank and "Disk" stands only in the comment. The row must not become a
    // share named after everything before that word.
    QTest::newRow("a type without a word") << header + "\todd                       Holds Disk\n"
                                           << true << QStringList();
    QTest::newRow("printers and IPC only")
        << header + "\tlaser           Printer   Office printer\n\tIPC$            IPC       IPC\n"
        << true << QStringList();
    // No usable name in any row: empty, lacking the header's tab, holding a control character, or
    // blank. "\x01" and "d" are separate literals since \x01d would be one escape.
    QTest::newRow("nameless and control characters")
        << header + "\t Disk     x\n      Disk\n\tb\x01" "d             Disk      \n\t                Disk      \n"
        << true << QStringList();
    QTest::newRow("rows without the header's indent")
        << header + "pub             Disk      \n" << true << QStringList();
    // The word Sharename alone is enough to count as listed, but without a Type column there is no
    // position to split the rows at, so none is taken.
    QTest::newRow("header without columns") << QByteArray("Sharename\n\tdata            Disk      Team data\n")
                                            << true << QStringList();
    QTest::newRow("overlong line") << header + "\t" + QByteArray(100000, 's') + " Disk      \n" << true
                                   << QStringList{QString(100000, 's')};
    QTest::newRow("logon failure") << QByteArray("session setup failed: NT_STATUS_LOGON_FAILURE\n") << false
                                   << QStringList();
    // Rows are read only after a header, so a line that ends in Disk proves nothing by itself.
    QTest::newRow("garbage with a Disk line") << QByteArray("x Disk\n\xff\xfe Disk     \n") << false
                                              << QStringList();
    QTest::newRow("nothing") << QByteArray() << false << QStringList();
}

void TestSmbScanParser::shareList()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, listed);
    QFETCH(QStringList, shares);

    // Starts with the opposite of the expected value, so the test fails if the parser does not set
    // it.
    bool wasListed = !listed;
    const SmbShareMap map = SmbScanParser::parseShareList(output, &wasListed);
    QCOMPARE(wasListed, listed);
    QStringList found;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        QCOMPARE(it.key(), it.value()->name());
        // Printers and IPC entries are left out of the map, so each share that is returned must be
        // of type Disk.
        QCOMPARE(it.value()->type(), QStringLiteral("Disk"));
        found << it.key() + (it.value()->comment().isEmpty() ? QString() : QString("=" + it.value()->comment()));
    }
    QCOMPARE(found, shares);
}

void TestSmbScanParser::safeArguments_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("safe");

    QTest::newRow("host") << "TESTSRV" << true;
    QTest::newRow("address") << "10.78.0.1" << true;
    // An empty value is accepted, so a caller that needs a value has to check for that separately.
    QTest::newRow("empty") << "" << true;
    // A tool would take a value with a leading dash as an option. A dash further inside, as in
    // "a-b", is accepted.
    QTest::newRow("option") << "-U" << false;
    QTest::newRow("long option") << "--option=x" << false;
    QTest::newRow("blank") << "a b" << false;
    QTest::newRow("tab") << "a\tb" << false;
    // Blanks and control characters are refused wherever they stand, even as the last character.
    QTest::newRow("newline") << "a\n" << false;
    QTest::newRow("control") << QString("a\x01") << false;
    QTest::newRow("inner dash") << "a-b" << true;
    QTest::newRow("percent") << "a%b" << true;
}

void TestSmbScanParser::safeArguments()
{
    QFETCH(QString, value);
    QFETCH(bool, safe);
    QCOMPARE(SmbScanParser::isSafeArgument(value), safe);
}

QTEST_GUILESS_MAIN(TestSmbScanParser)
#include "tst_smbscanparser.moc"

// The SMB browser's host lists of a workgroup and share lists of a host,
// with stand-ins for net, smbclient and the WS-Discovery scanner that print
// recorded outputs and log their arguments and the variables they got. No
// secrets store runs on the test's bus: every login lookup fails.

#include "fakevfsservice.h"
#include "smbbrowser.h"
#include "toollog.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Marlin;
using namespace MarlinTest;

namespace {

// Logs "program arg arg..." and the variables of each run, prints
// <dir>/<program>.out and, on standard error, <dir>/<program>.err.
const char standIn[] = R"(#!/bin/bash
dir=@DIR@
name=${0##*/}
{ printf '%s' "$name"; for a in "$@"; do printf ' %s' "$a"; done; echo; } >> "$dir/log"
if [ "$name" != wren-wsdiscovery ]; then
    echo "env PASSWD=${PASSWD-unset} HOME=${HOME:+set} PATH=${PATH:+set}" >> "$dir/log"
fi
if [ -f "$dir/$name.part" ]; then cat "$dir/$name.part"; sleep 0.5; fi
[ -f "$dir/$name.out" ] && cat "$dir/$name.out"
[ -f "$dir/$name.err" ] && cat "$dir/$name.err" >&2
exit 1
)";

// The heading and the dashes are indented by a tab just like the hosts, so the indentation alone
// does not mark an entry. "master" is in lower case on purpose: fillTree() enters the same host as
// MASTER.
const QByteArray serverListing = "Enumerating servers in this domain or workgroup: \n"
                                 "\tServer name          Server description\n"
                                 "\t-------------        ----------------------------\n"
                                 "\tmaster               Samba 4.17\n"
                                 "\tOTHER                Another one\n";

// Four rows of which two are shares: the Disk rows count, the printer and IPC$ do not. "pub" has
// no comment, which a reader of the columns has to cope with.
const QByteArray shareListing = "\n\tSharename       Type      Comment\n\t---------       ----      -------\n"
                                "\tpub             Disk      \n\tdocs            Disk      Documents\n"
                                "\tlaser           Printer   Office\n"
                                "\tIPC$            IPC       IPC Service (Samba 4.17.12-Debian)\n";

const QString smb1Option = QStringLiteral("--option=client min protocol=NT1");

} // namespace

class TestSmbBrowserLists : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void workgroupNetBios();
    void workgroupListErrorRemovesHosts();
    void workgroupNotRescanned_data();
    void workgroupNotRescanned();
    void workgroupWsDiscoveryWithoutScanner();
    void hostCommand_data();
    void hostCommand();
    void hostListingAgainKeepsLocalPaths();
    void hostListingRefusedRemovesShares();
    void hostWaitsForRunningDiscovery();

private:
    void useSettings(const QByteArray& network);
    void setOutput(const QString& name, const QByteArray& output);
    QStringList log();
    // A browser holding WG, whose master browser MASTER at 10.0.0.1 is one
    // of its hosts, and host HOST at 10.0.0.5.
    void fillTree(SmbBrowser* browser);

    QTemporaryDir m_dir;
    QByteArray m_path;
};

// Writes the settings and waits until the running settings object shows them, since a rescan
// started earlier could still go by the old ones. Keys that are left out are expected at their
// defaults: SMB1 support off, the other three switches on.
void TestSmbBrowserLists::useSettings(const QByteArray& network)
{
    QVERIFY(writeVfsSettings("[Network]\n" + network));
    QTRY_COMPARE(VFS::settings()->smbclientUseIpInsteadOfHost(), !network.contains("SmbclientUseIpInsteadOfHost=false"));
    QTRY_COMPARE(VFS::settings()->hasSmb1Support(), network.contains("HasSmb1Support=true"));
    QTRY_COMPARE(VFS::settings()->useWsDiscovery(), !network.contains("UseWsDiscovery=false"));
    QTRY_COMPARE(VFS::settings()->useSmbtree(), !network.contains("UseSmbtree=false"));
    // Just one other default user is known here: text with "DefaultSmbUser=" is expected to set
    // "-guest". A test that sets another name has to change this line as well.
    QTRY_COMPARE(VFS::settings()->defaultSmbUser(),
                 network.contains("DefaultSmbUser=") ? QStringLiteral("-guest") : QStringLiteral("guest"));
}

void TestSmbBrowserLists::setOutput(const QString& name, const QByteArray& output)
{
    QVERIFY(MarlinTest::writeToolOutput(m_dir.path(), name, output));
}

QStringList TestSmbBrowserLists::log()
{
    return MarlinTest::takeToolLog(m_dir.path());
}

// Links both ways: each host points to the workgroup, and the workgroup holds the host under its
// name.
void TestSmbBrowserLists::fillTree(SmbBrowser* browser)
{
    auto workgroup = QSharedPointer<SmbWorkgroup>::create();
    workgroup->setName("WG");
    for (const auto& [name, ip] : {std::pair{"MASTER", "10.0.0.1"}, std::pair{"HOST", "10.0.0.5"}}) {
        auto host = QSharedPointer<SmbHost>::create();
        host->setName(name);
        host->setIp(ip);
        host->setWorkgroup(workgroup);
        workgroup->addHost(name, host);
    }
    // The master browser is the same object as the entry in the host list, so a test that changes
    // its name or address changes both.
    workgroup->setMasterBrowser(workgroup->hosts().value("MASTER"));
    SmbWorkgroupMap map;
    map.insert("WG", workgroup);
    browser->mergeWorkgroups(map);
}

void TestSmbBrowserLists::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    QVERIFY(m_dir.isValid());
    QVERIFY(writeVfsSettings("[Network]\n"));
    VFS::settings();
    QByteArray script(standIn);
    script.replace("@DIR@", m_dir.path().toLocal8Bit());
    // One script under three names: it takes the name it was started by and picks the matching
    // output files and log text.
    for (const char* name : {"net", "smbclient", "wren-wsdiscovery"}) {
        setOutput(name, script);
        QVERIFY(QFile::setPermissions(m_dir.filePath(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    m_path = m_dir.path().toLocal8Bit() + ':' + qgetenv("PATH");
    qputenv("MARLIN_WREN_WSDISCOVERY_PATH", m_dir.filePath("wren-wsdiscovery").toLocal8Bit());
    // A password in the service's own environment never reaches a tool.
    qputenv("PASSWD", "inherited");
}

void TestSmbBrowserLists::init()
{
    // The patterns leave the scripts alone, which have no suffix. A leftover .part file would slow
    // the next test by half a second and mix its text into the output.
    for (const QString& name : QDir(m_dir.path()).entryList({"*.out", "*.err", "*.part", "log"}))
        QVERIFY(QFile::remove(m_dir.filePath(name)));
    // Undoes hostListingRefusedRemovesShares(), which points PATH at an empty directory.
    qputenv("PATH", m_path);
}

void TestSmbBrowserLists::workgroupNetBios()
{
    // With both kinds of discovery off, the browser asks the workgroup's master through net.
    useSettings("UseWsDiscovery=false\nUseSmbtree=false\n");
    SmbBrowser browser(nullptr);
    fillTree(&browser);
    QSignalSpy finished(&browser, &SmbBrowser::rescanWorkgroupFinished);
    const QSharedPointer<SmbWorkgroup> workgroup = browser.storedWorkgroups().value("WG");
    setOutput("net.out", "*** Master browser: 10.0.0.9 ***\n" + serverListing);

    browser.rescanWorkgroup("WG");
    // One run leaves two lines in the log, the command and its variables. PASSWD is unset although
    // initTestCase() put it into this process's environment.
    QCOMPARE(log(), QStringList({"net rap server domain -I 10.0.0.1 -S MASTER -U guest%",
                                 "env PASSWD=unset HOME=set PATH=set"}));
    // Counted without waiting: rescanWorkgroup() returns after the tool has ended and the result
    // is merged.
    QCOMPARE(finished.count(), 1);
    // The second argument tells whether the host list changed. takeFirst() also empties the spy,
    // so the next rescan is counted from zero again.
    QCOMPARE(finished.takeFirst(), QVariantList({"WG", true}));
    QCOMPARE(browser.scanKind(), SmbBrowser::NoScan);
    QVERIFY(workgroup->isHostsLoaded());
    // HOST is not in the listing and goes, OTHER is new, and MASTER now stands under the spelling
    // of the listing.
    QCOMPARE(workgroup->hostNames(), QStringList({"OTHER", "master"}));
    // The master's address goes to its host, found in another case; the
    // known address stays.
    QCOMPARE(workgroup->hosts().value("master")->ip(), QStringLiteral("10.0.0.1"));
    QCOMPARE(workgroup->hosts().value("master")->comment(), QStringLiteral("Samba 4.17"));
    QVERIFY(workgroup->hosts().value("OTHER")->ip().isEmpty());
    QCOMPARE(workgroup->hosts().value("OTHER")->workgroup(), workgroup);
    QCOMPARE(workgroup->masterBrowser()->ip(), QStringLiteral("10.0.0.1"));

    // The same hosts again: not changed, and their shares stay.
    auto share = QSharedPointer<SmbShare>::create();
    share->setName("data");
    // A mark on the host: it survives the second rescan only if known hosts are kept and not
    // replaced by new, empty ones.
    workgroup->hosts().value("OTHER")->mergeShares({{"data", share}});
    browser.rescanWorkgroup("WG");
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.takeFirst(), QVariantList({"WG", false}));
    QCOMPARE(workgroup->hosts().value("OTHER")->shares().value("data"), share);
}

void TestSmbBrowserLists::workgroupListErrorRemovesHosts()
{
    useSettings("UseWsDiscovery=false\nUseSmbtree=false\n");
    SmbBrowser browser(nullptr);
    fillTree(&browser);
    QSignalSpy finished(&browser, &SmbBrowser::rescanWorkgroupFinished);
    // A complete listing stands on standard output, so the empty host list below can only come
    // from the error on standard error.
    setOutput("net.out", serverListing);
    // The signature warning comes first and the real failure after it, so looking at the first
    // line alone would not find the status.
    setOutput("net.err", "Bad SMB2 (sign_algo_id=2) signature for message\n"
                         "Connection failed: NT_STATUS_ACCESS_DENIED\n");
    browser.rescanWorkgroup("WG");
    QCOMPARE(log().size(), 2);
    // No signal although the hosts are gone. The workgroup still counts as loaded: the flag says
    // that a listing was tried, not that it worked.
    QVERIFY(finished.isEmpty());
    const QSharedPointer<SmbWorkgroup> workgroup = browser.storedWorkgroups().value("WG");
    QVERIFY(workgroup->hostNames().isEmpty());
    QVERIFY(workgroup->isHostsLoaded());
    QCOMPARE(browser.scanKind(), SmbBrowser::NoScan);
}

void TestSmbBrowserLists::workgroupNotRescanned_data()
{
    QTest::addColumn<QString>("workgroup");
    QTest::addColumn<QString>("master");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("settings");

    // Each row spoils one thing and leaves the others usable, so a run in any row points to the
    // one check that let it through.
    QTest::newRow("unknown workgroup") << "OTHER" << "MASTER" << "10.0.0.1" << QByteArray();
    QTest::newRow("no master address") << "WG" << "MASTER" << "" << QByteArray();
    // Names and addresses become arguments of net, where a leading dash would be read as an
    // option; the address and default user rows below hold the same case.
    QTest::newRow("master name as an option") << "WG" << "-MASTER" << "10.0.0.1" << QByteArray();
    QTest::newRow("master name with a blank") << "WG" << "MAS TER" << "10.0.0.1" << QByteArray();
    QTest::newRow("master address as an option") << "WG" << "MASTER" << "-1" << QByteArray();
    QTest::newRow("default user as an option") << "WG" << "MASTER" << "10.0.0.1"
                                               << QByteArray("DefaultSmbUser=-guest\n");
}

void TestSmbBrowserLists::workgroupNotRescanned()
{
    QFETCH(QString, workgroup);
    QFETCH(QString, master);
    QFETCH(QString, address);
    QFETCH(QByteArray, settings);

    useSettings("UseWsDiscovery=false\nUseSmbtree=false\n" + settings);
    SmbBrowser browser(nullptr);
    fillTree(&browser);
    const QSharedPointer<SmbHost> masterHost = browser.storedWorkgroups().value("WG")->masterBrowser();
    // Changed after the tree was filled. The host list keeps the name under which the host was
    // added, which is why the last check expects MASTER in every row.
    masterHost->setName(master);
    masterHost->setIp(address);
    QSignalSpy finished(&browser, &SmbBrowser::rescanWorkgroupFinished);
    // Ready to be read, so that a run which should not happen would also show in the tree.
    setOutput("net.out", serverListing);
    browser.rescanWorkgroup(workgroup);
    QVERIFY(log().isEmpty());
    QVERIFY(finished.isEmpty());
    QCOMPARE(browser.storedWorkgroups().value("WG")->hostNames(), QStringList({"HOST", "MASTER"}));
}

void TestSmbBrowserLists::workgroupWsDiscoveryWithoutScanner()
{
    useSettings("");
    // The browser takes the scanner's path when it is made, so the variable needs the wrong value
    // just around the constructor and is put back before the rescan.
    qputenv("MARLIN_WREN_WSDISCOVERY_PATH", m_dir.filePath("missing").toLocal8Bit());
    SmbBrowser browser(nullptr);
    qputenv("MARLIN_WREN_WSDISCOVERY_PATH", m_dir.filePath("wren-wsdiscovery").toLocal8Bit());
    fillTree(&browser);
    QSignalSpy finished(&browser, &SmbBrowser::rescanWorkgroupFinished);
    QSignalSpy fullFinished(&browser, &SmbBrowser::rescanFinished);
    browser.rescanWorkgroup("WG");
    // Without a scanner the rescan still ends with its signal, reporting no change, so a caller
    // waiting for it is not left hanging. The signal of a full scan stays out, and net is not
    // tried instead.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.takeFirst(), QVariantList({"WG", false}));
    QVERIFY(fullFinished.isEmpty());
    QVERIFY(log().isEmpty());
}

void TestSmbBrowserLists::hostCommand_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("user");
    // The one run's arguments; empty when nothing may run.
    QTest::addColumn<QString>("command");

    // Both discoveries off selects net; the rows without this prefix leave them on and get
    // smbclient.
    const QByteArray netBios = "UseWsDiscovery=false\nUseSmbtree=false\n";
    const QByteArray smb1 = "HasSmb1Support=true\n";
    // Without a user the login depends on SMB1 support: off, the tool is told to use Kerberos with
    // -k; on, it logs in as guest with an empty password.
    QTest::newRow("NetBIOS, no user") << netBios << "HOST" << "10.0.0.5" << ""
                                      << "net rpc share --long -S HOST -w WG -k";
    QTest::newRow("NetBIOS, no user, SMB1") << netBios + smb1 << "HOST" << "10.0.0.5" << ""
                                            << "net rpc share --long -S HOST -w WG -U guest%";
    // The lookup of bob's login fails. Without SMB1 support there is no guest to fall back to, so
    // nothing runs.
    QTest::newRow("NetBIOS, no stored login") << netBios << "HOST" << "10.0.0.5" << "bob" << "";
    QTest::newRow("smbclient, no user") << QByteArray() << "HOST" << "10.0.0.5" << ""
                                        << "smbclient -L HOST -W WG -k";
    QTest::newRow("smbclient, no user, SMB1") << smb1 << "HOST" << "10.0.0.5" << ""
                                              << "smbclient " + smb1Option + " -L HOST -W WG -U guest%";
    QTest::newRow("smbclient, no stored login, SMB1")
        << smb1 << "HOST" << "10.0.0.5" << "bob" << "smbclient " + smb1Option + " -L 10.0.0.5 -W WG -U guest%";
    // Two ways back to the name: the setting is switched off, or, in the next row, the host has no
    // address.
    QTest::newRow("smbclient by name") << smb1 + "SmbclientUseIpInsteadOfHost=false\n" << "HOST" << "10.0.0.5"
                                       << "bob" << "smbclient " + smb1Option + " -L HOST -W WG -U guest%";
    QTest::newRow("smbclient, no address") << smb1 << "HOST" << "" << "bob"
                                           << "smbclient " + smb1Option + " -L HOST -W WG -U guest%";
    QTest::newRow("smbclient, no stored login") << QByteArray() << "HOST" << "10.0.0.5" << "bob" << "";
    QTest::newRow("host as an option") << netBios << "-HOST" << "10.0.0.5" << "" << "";
    QTest::newRow("host with a blank") << QByteArray() << "HO ST" << "10.0.0.5" << "" << "";
    // SMB1 and a user are needed for this row, since that combination is the one that puts the
    // address on the command line.
    QTest::newRow("address as an option") << smb1 << "HOST" << "-1" << "bob" << "";
    QTest::newRow("address with a newline") << smb1 << "HOST" << "10.0.0.5\n" << "bob" << "";
    QTest::newRow("user as an option") << smb1 << "HOST" << "10.0.0.5" << "-bob" << "";
    // The literal is split because a hex escape takes all the hex digits that follow: "\x01b"
    // would be the single character 0x1b.
    QTest::newRow("user with a control character") << smb1 << "HOST" << "10.0.0.5" << "b\x01" "b" << "";
    // No user is given here, so the guest run would use the default user, and that is where the
    // dash comes in.
    QTest::newRow("default user as an option") << smb1 + "DefaultSmbUser=-guest\n" << "HOST" << "10.0.0.5" << ""
                                               << "";
}

void TestSmbBrowserLists::hostCommand()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, host);
    QFETCH(QString, address);
    QFETCH(QString, user);
    QFETCH(QString, command);

    useSettings(settings);
    SmbBrowser browser(nullptr);
    fillTree(&browser);
    const QSharedPointer<SmbWorkgroup> workgroup = browser.storedWorkgroups().value("WG");
    const QSharedPointer<SmbHost> record = workgroup->hosts().value("HOST");
    // The row's name goes into the record and into the key. The entry is removed and added again
    // because the host is looked up by its key; the record stays the same object, so the checks
    // below can go on using it.
    record->setName(host);
    record->setIp(address);
    workgroup->removeHost("HOST");
    workgroup->addHost(host, record);
    QSignalSpy finished(&browser, &SmbBrowser::rescanHostFinished);
    // Both tools have the same shares to offer, so the log alone decides which one ran. The text
    // of net has a preamble that must not become a share.
    setOutput("net.out", "Enumerating shared resources (exports) on remote server:\n\n" + shareListing);
    setOutput("smbclient.out", shareListing);

    browser.rescanHost(host, "WG", user);
    // An empty command means refusal: no tool, no signal, and the host does not count as listed.
    if (command.isEmpty()) {
        QVERIFY(log().isEmpty());
        QVERIFY(finished.isEmpty());
        QVERIFY(!record->isSharesLoaded());
        return;
    }
    QCOMPARE(log(), QStringList({command, "env PASSWD=unset HOME=set PATH=set"}));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.takeFirst(), QVariantList({host, "WG", true}));
    // The keys come sorted, so "docs" stands before "pub" although the listing has them the other
    // way round.
    QCOMPARE(record->shares().keys(), QStringList({"docs", "pub"}));
    QCOMPARE(record->shares().value("docs")->comment(), QStringLiteral("Documents"));
    QCOMPARE(record->shares().value("docs")->host(), record);
    QCOMPARE(browser.scanKind(), SmbBrowser::NoScan);
}

void TestSmbBrowserLists::hostListingAgainKeepsLocalPaths()
{
    useSettings("");
    SmbBrowser browser(nullptr);
    fillTree(&browser);
    const QSharedPointer<SmbHost> host = browser.storedWorkgroups().value("WG")->hosts().value("HOST");
    QSignalSpy finished(&browser, &SmbBrowser::rescanHostFinished);
    setOutput("smbclient.out", shareListing);
    browser.rescanHost("HOST", "WG", "");
    QCOMPARE(finished.count(), 1);
    finished.clear();
    // Set by hand, as the listing itself knows no local paths; a rescan that replaced the share
    // would lose it.
    host->shares().value("pub")->setLocalPath("/run/user/0/smb/WG/HOST/pub");

    browser.rescanHost("HOST", "WG", "");
    QCOMPARE(finished.count(), 1);
    // The same listing again is no change, yet the signal comes all the same.
    QCOMPARE(finished.takeFirst(), QVariantList({"HOST", "WG", false}));
    QCOMPARE(host->shares().value("pub")->localPath(), QStringLiteral("/run/user/0/smb/WG/HOST/pub"));

    // Printers and IPC only: every share goes.
    setOutput("smbclient.out", "\tSharename       Type      Comment\n\tlaser           Printer   Office\n");
    browser.rescanHost("HOST", "WG", "");
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.takeFirst(), QVariantList({"HOST", "WG", true}));
    QVERIFY(host->shares().isEmpty());
}

void TestSmbBrowserLists::hostListingRefusedRemovesShares()
{
    useSettings("");
    SmbBrowser browser(nullptr);
    fillTree(&browser);
    const QSharedPointer<SmbHost> host = browser.storedWorkgroups().value("WG")->hosts().value("HOST");
    QSignalSpy finished(&browser, &SmbBrowser::rescanHostFinished);
    // A successful listing first, so that there are shares for the refusal to remove.
    setOutput("smbclient.out", shareListing);
    browser.rescanHost("HOST", "WG", "");
    QCOMPARE(finished.count(), 1);
    finished.clear();
    QVERIFY(!host->shares().isEmpty());

    // The failure is on standard output this time, in place of the listing.
    setOutput("smbclient.out", "session setup failed: NT_STATUS_LOGON_FAILURE\n");
    browser.rescanHost("HOST", "WG", "");
    // As with a workgroup, a failure removes the entries and marks the host as loaded without
    // sending the signal.
    QVERIFY(finished.isEmpty());
    QVERIFY(host->shares().isEmpty());
    QVERIFY(host->isSharesLoaded());

    // A missing tool lists nothing either.
    QTemporaryDir empty;
    // Nothing is found in an empty directory, so smbclient cannot even be started. init() restores
    // the variable for the next test.
    qputenv("PATH", empty.path().toLocal8Bit());
    // The host has just been emptied; without a new share the check below would pass whatever the
    // rescan does.
    host->mergeShares({{"pub", QSharedPointer<SmbShare>::create()}});
    browser.rescanHost("HOST", "WG", "");
    QVERIFY(finished.isEmpty());
    QVERIFY(host->shares().isEmpty());
    QCOMPARE(browser.scanKind(), SmbBrowser::NoScan);
}

void TestSmbBrowserLists::hostWaitsForRunningDiscovery()
{
    useSettings("");
    SmbBrowser browser(nullptr);
    fillTree(&browser);
    QStringList events;
    // Both signals write into one list, which shows their order; two separate spies would show
    // just their counts.
    connect(&browser, &SmbBrowser::rescanFinished, this, [&] { events << "discovery end"; });
    connect(&browser, &SmbBrowser::rescanHostFinished, this, [&] { events << "host listed"; });
    setOutput("wren-wsdiscovery.part", "x\tHOST\t10.0.0.5\t1\ty\tWG\n");
    setOutput("wren-wsdiscovery.out", "x\tMASTER\t10.0.0.1\t1\ty\tWG\n");
    setOutput("smbclient.out", shareListing);
    browser.rescan();
    // rescan() returns with the discovery under way, unlike rescanHost() below, whose results are
    // checked as soon as it returns.
    QCOMPARE(browser.scanKind(), SmbBrowser::WsDiscoveryScan);
    browser.rescanHost("HOST", "WG", "");
    // The discovery ended with its signal, then the listing ran.
    QCOMPARE(events, QStringList({"discovery end", "host listed"}));
    QCOMPARE(log(), QStringList({"wren-wsdiscovery", "smbclient -L HOST -W WG -k", "env PASSWD=unset HOME=set PATH=set"}));
    QCOMPARE(browser.storedWorkgroups().value("WG")->hosts().value("HOST")->shares().keys(),
             QStringList({"docs", "pub"}));
}

QTEST_GUILESS_MAIN(TestSmbBrowserLists)
#include "tst_smbbrowserlists.moc"

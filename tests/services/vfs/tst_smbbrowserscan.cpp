// The SMB browser's full scan in its three modes, with stand-ins for
// nmblookup, smbtree and the WS-Discovery scanner that print recorded
// outputs and log their arguments.

#include "fakevfsservice.h"
#include "smbbrowser.h"
#include "toollog.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

// Logs "program arg arg..." per run (and what smbtree -S reads from its
// input), prints <dir>/<program><first argument>.out and, for the scanner,
// may print a first part, pause, and hang once at the end.
const char standIn[] = R"(#!/bin/bash
dir=@DIR@
name=${0##*/}
{ printf '%s' "$name"; for a in "$@"; do printf ' %s' "$a"; done; echo; } >> "$dir/log"
if [ "$name" = smbtree ] && [ "$1" = -S ]; then
    read -r -t 1 line; echo "input $? [$line]" >> "$dir/log"
fi
hang=
if [ -f "$dir/$name.hang" ]; then rm -f "$dir/$name.hang"; hang=1; fi
if [ -f "$dir/$name.part" ]; then cat "$dir/$name.part"; sleep 0.5; fi
[ -f "$dir/$name$1.out" ] && cat "$dir/$name$1.out"
[ -n "$hang" ] && exec sleep 60
exit 3
)";

// A status reply as nmblookup -A prints it. The browser takes the host name from the <00> line
// without <GROUP> and the workgroup from the <00> line with it. The __MSBROWSE__ line is a group
// as well but must not become a workgroup: netBios() expects TESTGRP alone.
const QByteArray statusOutput(const QByteArray& address)
{
    return "Looking up status of " + address + "\n"
        "\tTESTSRV         <00> -         B <ACTIVE> \n"
        "\t..__MSBROWSE__. <01> - <GROUP> B <ACTIVE> \n"
        "\tTESTGRP         <00> - <GROUP> B <ACTIVE> \n\n"
        "\tMAC Address = 00-00-00-00-00-00\n\n";
}

} // namespace

class TestSmbBrowserScan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void netBios();
    void netBiosWithoutTools();
    void smbtree_data();
    void smbtree();
    void smbtreeKeepsStoredHosts();
    void smbtreeSilentVersion();
    void wsDiscovery();
    void wsDiscoveryKilledByNextScan();
    void wsDiscoveryWithoutScanner();
    void smbnetfsThatNeverMounts_data();
    void smbnetfsThatNeverMounts();

private:
    void useMode(bool wsDiscovery, bool smbtree, bool smb1 = false);
    void setOutput(const QString& name, const QByteArray& output);
    QStringList log();

    QTemporaryDir m_dir;
    QByteArray m_path;
};

// Returns once the settings object shows all three values. Without that wait a scan could still
// run in the mode of the test before.
void TestSmbBrowserScan::useMode(bool wsDiscovery, bool smbtree, bool smb1)
{
    const auto flag = [](bool on) { return QByteArray(on ? "true" : "false"); };
    QVERIFY(writeVfsSettings("[Network]\nUseWsDiscovery=" + flag(wsDiscovery) + "\nUseSmbtree=" + flag(smbtree)
                             + "\nHasSmb1Support=" + flag(smb1) + "\n"));
    QTRY_COMPARE(VFS::settings()->useWsDiscovery(), wsDiscovery);
    QTRY_COMPARE(VFS::settings()->useSmbtree(), smbtree);
    QTRY_COMPARE(VFS::settings()->hasSmb1Support(), smb1);
}

void TestSmbBrowserScan::setOutput(const QString& name, const QByteArray& output)
{
    QVERIFY(MarlinTest::writeToolOutput(m_dir.path(), name, output));
}

QStringList TestSmbBrowserScan::log()
{
    return MarlinTest::takeToolLog(m_dir.path());
}

void TestSmbBrowserScan::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    QVERIFY(m_dir.isValid());
    QVERIFY(writeVfsSettings("[Network]\n"));
    VFS::settings();
    QByteArray script(standIn);
    script.replace("@DIR@", m_dir.path().toLocal8Bit());
    // One script serves all four names, as it goes by the name it was called with. No test gives
    // fusermount an output, so it merely logs its call and ends with status 3.
    for (const char* name : {"nmblookup", "smbtree", "wren-wsdiscovery", "fusermount"}) {
        setOutput(name, script);
        QVERIFY(QFile::setPermissions(m_dir.filePath(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // Only stored here; init() sets it before each test function.
    m_path = m_dir.path().toLocal8Bit() + ':' + qgetenv("PATH");
    // The scanner is found through this variable and not through PATH. The browser reads it when
    // it is constructed, as wsDiscoveryWithoutScanner() relies on.
    qputenv("MARLIN_WREN_WSDISCOVERY_PATH", m_dir.filePath("wren-wsdiscovery").toLocal8Bit());
}

// Removes what the last test or data row left, so a missing output file means a tool that prints
// nothing. The scripts stay, and so do the .args and .pid files of smbnetfs.
void TestSmbBrowserScan::init()
{
    for (const QString& name : QDir(m_dir.path()).entryList({"*.out", "*.part", "*.hang", "log"}))
        QVERIFY(QFile::remove(m_dir.filePath(name)));
    qputenv("PATH", m_path);
}

void TestSmbBrowserScan::netBios()
{
    useMode(false, false);
    SmbBrowser browser(nullptr);
    QSignalSpy finished(&browser, &SmbBrowser::rescanFinished);
    // Only an address is ever asked about: a line whose first field would be
    // an option or a name is not.
    setOutput("nmblookup-M.out", "10.78.0.1 __MSBROWSE__<01>\n-rf __MSBROWSE__<01>\n--help <01>\nHOST <01>\n");
    setOutput("nmblookup-A.out", statusOutput("10.78.0.1"));

    browser.rescan();
    QCOMPARE(log(), QStringList({"nmblookup -M -- -", "nmblookup -A 10.78.0.1"}));
    // In this mode rescan() returns only after the scan has ended, so the signal is already there
    // without waiting.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.takeFirst().at(0).toBool(), true);
    QCOMPARE(browser.scanKind(), SmbBrowser::NoScan);
    QVERIFY(browser.isScanned());
    const QSharedPointer<SmbWorkgroup> stored = browser.storedWorkgroups().value("TESTGRP");
    QVERIFY(stored);
    QCOMPARE(browser.storedWorkgroups().size(), 1);
    QCOMPARE(stored->masterBrowser()->name(), QStringLiteral("TESTSRV"));
    QCOMPARE(stored->masterBrowser()->ip(), QStringLiteral("10.78.0.1"));
    // Added by hand as a marker: it survives only as long as the browser keeps this very workgroup
    // object.
    auto known = QSharedPointer<SmbHost>::create();
    stored->addHost("KNOWN", known);

    // The same again: nothing changed, the stored hosts stay.
    browser.rescan();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.takeFirst().at(0).toBool(), false);
    // Compares pointers: the stored object itself has to stay, not be replaced by an equal one.
    QCOMPARE(browser.storedWorkgroups().value("TESTGRP"), stored);
    QCOMPARE(stored->hostNames(), QStringList{"KNOWN"});

    // The master browser moved: the workgroup is a fresh one, without hosts.
    setOutput("nmblookup-M.out", "10.78.0.2 __MSBROWSE__<01>\n");
    // Names and workgroup are the same as before; the new address alone makes the stored workgroup
    // count as changed.
    setOutput("nmblookup-A.out", statusOutput("10.78.0.2"));
    browser.rescan();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.takeFirst().at(0).toBool(), true);
    QVERIFY(browser.storedWorkgroups().value("TESTGRP")->hostNames().isEmpty());
    QCOMPARE(browser.storedWorkgroups().value("TESTGRP")->masterBrowser()->ip(), QStringLiteral("10.78.0.2"));
}

void TestSmbBrowserScan::netBiosWithoutTools()
{
    useMode(false, false);
    SmbBrowser browser(nullptr);
    QSignalSpy finished(&browser, &SmbBrowser::rescanFinished);
    setOutput("nmblookup-M.out", "10.78.0.1 __MSBROWSE__<01>\n");
    setOutput("nmblookup-A.out", statusOutput("10.78.0.1"));
    // Fills the tree first, so that the scan without tools has a workgroup to lose.
    browser.rescan();
    QCOMPARE(finished.count(), 1);
    finished.clear();

    QTemporaryDir empty;
    qputenv("PATH", empty.path().toLocal8Bit());
    browser.rescan();
    QCOMPARE(finished.count(), 1);
    // A tool that cannot start counts as a scan that found nothing. The first such scan drops
    // TESTGRP and reports a change; the second finds the tree already empty and reports none.
    QCOMPARE(finished.takeFirst().at(0).toBool(), true);
    QVERIFY(browser.storedWorkgroups().isEmpty());
    QCOMPARE(browser.scanKind(), SmbBrowser::NoScan);
    browser.rescan();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.takeFirst().at(0).toBool(), false);
}

void TestSmbBrowserScan::smbtree_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<bool>("smb1");
    QTest::addColumn<QStringList>("runs");

    // The version decides how Kerberos is asked for: -k for 4.13, --use-kerberos=desired for 4.15.
    // It also decides the input. Status 142 is bash's for a read that timed out, so the input
    // stayed open and nothing came.
    QTest::newRow("4.13") << QByteArray("Version 4.13.17-Debian\n") << false
                          << QStringList{"smbtree -V", "smbtree -S -k", "input 142 []"};
    // Status 0 with empty brackets means that a bare newline was sent; closed input would have
    // given 1. SMB1 support adds the NT1 option at the end.
    QTest::newRow("4.15.0, SMB1")
        << QByteArray("Version 4.15.0\n") << true
        << QStringList{"smbtree -V", "smbtree -S --use-kerberos=desired --option=client min protocol=NT1",
                       "input 0 []"};
}

void TestSmbBrowserScan::smbtree()
{
    QFETCH(QByteArray, version);
    QFETCH(bool, smb1);
    QFETCH(QStringList, runs);

    useMode(false, true, smb1);
    SmbBrowser browser(nullptr);
    QSignalSpy finished(&browser, &SmbBrowser::rescanFinished);
    setOutput("smbtree-V.out", version);
    // The host EARLY stands before any workgroup line and is dropped, as it belongs to none. The
    // line with two tabs names a share of TESTSRV and must not become a second host.
    setOutput("smbtree-S.out", "\t\\\\EARLY\t\nTESTGRP\n\t\\\\TESTSRV        \t\tSamba\n"
                               "\t\t\\\\TESTSRV\\data\tData\n");
    browser.rescan();
    QCOMPARE(log(), runs);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.takeFirst().at(0).toBool(), true);
    QCOMPARE(browser.storedWorkgroups().keys(), QStringList{"TESTGRP"});
    const QSharedPointer<SmbWorkgroup> workgroup = browser.storedWorkgroups().value("TESTGRP");
    // Unlike nmblookup, smbtree lists the hosts along with their workgroups, so no separate
    // workgroup scan is needed to count them as loaded.
    QVERIFY(workgroup->isHostsLoaded());
    QCOMPARE(workgroup->hostNames(), QStringList{"TESTSRV"});
    // The padding of spaces and tabs between name and comment is gone.
    QCOMPARE(workgroup->hosts().value("TESTSRV")->comment(), QStringLiteral("Samba"));
}

void TestSmbBrowserScan::smbtreeKeepsStoredHosts()
{
    useMode(false, true);
    SmbBrowser browser(nullptr);
    QSignalSpy finished(&browser, &SmbBrowser::rescanFinished);
    setOutput("smbtree-V.out", "Version 4.17.12-Debian\n");
    setOutput("smbtree-S.out", "WG\n\t\\\\A\tfirst\n");
    browser.rescan();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.takeFirst().at(0).toBool(), true);

    setOutput("smbtree-S.out", "WG\n\t\\\\B\tsecond\n");
    browser.rescan();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.takeFirst().at(0).toBool(), false);
    // Only the set of workgroups counts in this comparison. WG is known already, so its stored
    // object stays with host A, and the newly listed B is not taken over.
    QCOMPARE(browser.storedWorkgroups().value("WG")->hostNames(), QStringList{"A"});

    // The notice of a tool without NetBIOS is no workgroup: WG goes.
    setOutput("smbtree-S.out", "main: This is utility doesn't work if netbios name resolution is not configured.\n"
                               "If you are using SMB2 or SMB3, network browsing uses WSD/LLMNR.\n");
    browser.rescan();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.takeFirst().at(0).toBool(), true);
    QVERIFY(browser.storedWorkgroups().isEmpty());
}

// No smbtree-V.out exists here, so the version query prints nothing. The browser then cannot
// choose the options and gives up before the listing run, whose prepared output would have brought
// WG. Unlike the NetBIOS mode without its tools, this sends no rescanFinished and does not count
// as scanned.
void TestSmbBrowserScan::smbtreeSilentVersion()
{
    useMode(false, true);
    SmbBrowser browser(nullptr);
    QSignalSpy finished(&browser, &SmbBrowser::rescanFinished);
    setOutput("smbtree-S.out", "WG\n");
    browser.rescan();
    QCOMPARE(log(), QStringList{"smbtree -V"});
    // Runs the event loop for a moment, so that a signal sent late would be caught too.
    QTest::qWait(100);
    QVERIFY(finished.isEmpty());
    QVERIFY(!browser.isScanned());
    QCOMPARE(browser.scanKind(), SmbBrowser::NoScan);

    QTemporaryDir empty;
    qputenv("PATH", empty.path().toLocal8Bit());
    // With no smbtree at all the outcome is the same as with a silent one.
    browser.rescan();
    QVERIFY(finished.isEmpty());
}

void TestSmbBrowserScan::wsDiscovery()
{
    // Both flags are on, and the log at the end holds runs of the scanner only: WS-Discovery goes
    // before smbtree.
    useMode(true, true);
    SmbBrowser browser(nullptr);
    QSignalSpy finished(&browser, &SmbBrowser::rescanFinished);
    QSignalSpy workgroupAdded(&browser, &SmbBrowser::workgroupAdded);
    QSignalSpy workgroupRemoved(&browser, &SmbBrowser::workgroupRemoved);
    QSignalSpy hostAdded(&browser, &SmbBrowser::hostAdded);
    QSignalSpy hostRemoved(&browser, &SmbBrowser::hostRemoved);
    // This mode runs in the background: rescan() returns with the scan still going, and the end
    // has to be waited for. The end signal carries false even when the tree changed, because each
    // change was already announced by a signal of its own.
    const auto scan = [&] {
        browser.rescan();
        QCOMPARE(browser.scanKind(), SmbBrowser::WsDiscoveryScan);
        QVERIFY(finished.wait());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.takeFirst().at(0).toBool(), false);
        QCOMPARE(browser.scanKind(), SmbBrowser::NoScan);
    };

    // Ignored lines around the one host; the host's line arrives in two
    // reads, split in its middle.
    setOutput("wren-wsdiscovery.part", "x\tHOST1\t10.0");
    setOutput("wren-wsdiscovery.out", ".0.5\t1\ty\tWG\n"
                                      "x\tHOST2\t10.0.0.6\t0\ty\tWG\nx\tHOST3\t10.0.0.7\t1\ty\n"
                                      "x\t\t10.0.0.8\t1\ty\tWG\nx\tHOST4\t\t1\ty\tWG\nx\tHOST5\t10.0.0.9\t1\ty\t\n");
    scan();
    QCOMPARE(workgroupAdded.count(), 1);
    QCOMPARE(workgroupAdded.takeFirst(), QVariantList{"WG"});
    QCOMPARE(hostAdded.count(), 1);
    QCOMPARE(hostAdded.takeFirst(), QVariantList({"WG", "HOST1"}));
    QCOMPARE(browser.storedWorkgroups().value("WG")->hosts().value("HOST1")->ip(), QStringLiteral("10.0.0.5"));
    // A WS-Discovery scan does not set this mark, while the NetBIOS scan in netBios() does.
    QVERIFY(!browser.isScanned());

    // The same again sends nothing but the end; last line without newline.
    QFile::remove(m_dir.filePath("wren-wsdiscovery.part"));
    setOutput("wren-wsdiscovery.out", "x\tHOST1\t10.0.0.15\t1\ty\tWG");
    scan();
    QVERIFY(workgroupAdded.isEmpty());
    QVERIFY(hostAdded.isEmpty());
    QVERIFY(hostRemoved.isEmpty());
    QCOMPARE(browser.storedWorkgroups().value("WG")->hosts().value("HOST1")->ip(), QStringLiteral("10.0.0.15"));

    // Another host in its place, and a second workgroup.
    setOutput("wren-wsdiscovery.out", "x\tHOST2\t10.0.0.6\t1\ty\tWG\nx\tOTHER\t10.0.1.1\t1\ty\tWG2\n");
    scan();
    // HOST2 in WG and OTHER in WG2. HOST1 was not reported this time and is removed when the scan
    // ends.
    QCOMPARE(hostAdded.count(), 2);
    QCOMPARE(hostRemoved.count(), 1);
    QCOMPARE(hostRemoved.takeFirst(), QVariantList({"WG", "HOST1"}));
    QCOMPARE(browser.storedWorkgroups().value("WG")->hostNames(), QStringList{"HOST2"});

    // Nothing reported: both workgroups go.
    setOutput("wren-wsdiscovery.out", "");
    scan();
    QCOMPARE(workgroupRemoved.count(), 2);
    QCOMPARE(workgroupRemoved.at(0), QVariantList{"WG"});
    QCOMPARE(workgroupRemoved.at(1), QVariantList{"WG2"});
    QVERIFY(browser.storedWorkgroups().isEmpty());
    // One run without arguments for each of the four scans.
    QCOMPARE(log(), QStringList({"wren-wsdiscovery", "wren-wsdiscovery", "wren-wsdiscovery", "wren-wsdiscovery"}));
}

void TestSmbBrowserScan::wsDiscoveryKilledByNextScan()
{
    useMode(true, true);
    SmbBrowser browser(nullptr);
    QSignalSpy finished(&browser, &SmbBrowser::rescanFinished);
    QSignalSpy hostAdded(&browser, &SmbBrowser::hostAdded);
    QSignalSpy workgroupRemoved(&browser, &SmbBrowser::workgroupRemoved);
    // The same host name in two workgroups makes two separate hosts, so hostAdded stands at two
    // after this scan.
    setOutput("wren-wsdiscovery.out", "x\tH\t10.0.0.5\t1\ty\tWG\nx\tH\t10.0.0.6\t1\ty\tOLD\n");
    browser.rescan();
    QVERIFY(finished.wait());
    finished.clear();

    setOutput("wren-wsdiscovery.out", "x\tH\t10.0.0.5\t1\ty\tWG\nx\tNEW\t10.0.0.7\t1\ty\tWG\n");
    setOutput("wren-wsdiscovery.hang", "");
    browser.rescan();
    // The third host is NEW. Waiting for it makes sure that the hanging scan has delivered its
    // lines before it is killed.
    QTRY_COMPARE(hostAdded.count(), 3);
    browser.rescan(); // kills the hanging one, starts the next
    QVERIFY(finished.wait());
    // The killed scan sent no end and removed nothing; the next one did.
    QCOMPARE(finished.count(), 1);
    // OLD was missing from both later outputs, but only a scan that reaches its end removes what
    // was not reported, so it goes once.
    QCOMPARE(workgroupRemoved.count(), 1);
    QCOMPARE(workgroupRemoved.at(0), QVariantList{"OLD"});
    finished.clear();

    // A killed scan leaves its marks and removes nothing.
    QSignalSpy hostRemoved(&browser, &SmbBrowser::hostRemoved);
    setOutput("wren-wsdiscovery.out", "x\tH\t10.0.0.5\t1\ty\tWG\n");
    setOutput("wren-wsdiscovery.hang", "");
    browser.rescan();
    const QSharedPointer<SmbWorkgroup> workgroup = browser.storedWorkgroups().value("WG");
    // rescan() marks everything stored as outdated before it returns, and each reported line
    // clears the marks of its workgroup and host. WG turning current shows that the line for H was
    // read; NEW, not in this output, keeps its mark.
    QTRY_VERIFY(!workgroup->isOutdated());
    QVERIFY(!workgroup->hosts().value("H")->isOutdated());
    QVERIFY(workgroup->hosts().value("NEW")->isOutdated());
    setOutput("wren-wsdiscovery.out", "x\tH\t10.0.0.5\t1\ty\tWG\nx\tNEW\t10.0.0.7\t1\ty\tWG\n");
    browser.rescan();
    // Checked before the event loop runs again: the kill inside rescan() sent no end and removed
    // no host by itself.
    QVERIFY(finished.isEmpty());
    QVERIFY(hostRemoved.isEmpty());
    QVERIFY(finished.wait());
    QCOMPARE(finished.count(), 1);
    // This scan reports NEW again, which clears its mark, so the end finds nothing to remove
    // although the killed scan had missed it.
    QVERIFY(hostRemoved.isEmpty());
    QCOMPARE(workgroup->hostNames(), QStringList({"H", "NEW"}));
    QVERIFY(!workgroup->hosts().value("NEW")->isOutdated());
}

void TestSmbBrowserScan::wsDiscoveryWithoutScanner()
{
    useMode(true, true);
    // Set only while the browser is constructed and put back right after, so later tests find the
    // scanner again. The rescan below still uses the missing path.
    qputenv("MARLIN_WREN_WSDISCOVERY_PATH", m_dir.filePath("missing").toLocal8Bit());
    SmbBrowser browser(nullptr);
    qputenv("MARLIN_WREN_WSDISCOVERY_PATH", m_dir.filePath("wren-wsdiscovery").toLocal8Bit());
    QSignalSpy finished(&browser, &SmbBrowser::rescanFinished);
    browser.rescan();
    // A scanner that cannot start ends the scan within rescan() itself, so no wait is needed and
    // the browser is free for the next scan.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.takeFirst().at(0).toBool(), false);
    QCOMPARE(browser.scanKind(), SmbBrowser::NoScan);
    QVERIFY(log().isEmpty());
}

void TestSmbBrowserScan::smbnetfsThatNeverMounts_data()
{
    QTest::addColumn<QByteArray>("rest");
    // exec keeps the process id that the script has written down, so the check at the end looks at
    // the very process that hangs.
    QTest::newRow("hangs") << QByteArray("exec sleep 600\n");
    QTest::newRow("ends at once") << QByteArray("exit 1\n");
}

// An smbnetfs that does not mount gives no local path; one that hangs is
// killed when the wait ends, so the service goes on answering.
void TestSmbBrowserScan::smbnetfsThatNeverMounts()
{
    QFETCH(QByteArray, rest);
    // Replaces smbnetfs by a script that writes down its arguments and its process id and then
    // goes on as the data row says. It never mounts anything.
    setOutput("smbnetfs", "#!/bin/sh\n"
                          "printf '%s\\n' \"$*\" > \"" + m_dir.path().toLocal8Bit() + "/smbnetfs.args\"\n"
                          "echo $$ > \"" + m_dir.path().toLocal8Bit() + "/smbnetfs.pid\"\n" + rest);
    QVERIFY(QFile::setPermissions(m_dir.filePath("smbnetfs"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // init() leaves this file alone, so without the removal a script that failed to start could
    // pass with the id from the previous row.
    QFile::remove(m_dir.filePath("smbnetfs.pid"));

    {
        // The inner block destroys the browser before the checks below, which look at what it
        // leaves behind.
        SmbBrowser browser(nullptr);
        // Bounds the wait for the mount; in the "hangs" row the call below can return only by
        // reaching this limit.
        browser.setMountWaitLimit(1500);
        QCOMPARE(browser.smbNetworkLocalPath(), QString());
        QCOMPARE(browser.shareLocalPath("pub", "TESTSRV", "TESTGRP", QString()), QString());
        QVERIFY(!browser.isSmbnetfsMounted());
    }
    // Nothing was mounted: nothing is unmounted at the end.
    QTest::qWait(500);
    QCOMPARE(log().filter(QStringLiteral("fusermount")), QStringList());

    QFile args(m_dir.filePath("smbnetfs.args"));
    QVERIFY(args.open(QIODevice::ReadOnly));
    // The flag -f keeps a FUSE program in the foreground, so the process that the browser started
    // is the one that serves the mount and can be killed.
    QVERIFY2(args.readAll().startsWith(QFile::encodeName(SmbBrowser::smbnetfsMountPoint()) + " -f -o "),
             "mount point, then the foreground flag");
    QFile pidFile(m_dir.filePath("smbnetfs.pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const int pid = pidFile.readAll().trimmed().toInt();
    // toInt() gives 0 for an empty or broken file, which would be no process to ask about.
    QVERIFY(pid > 0);
    // Ended (or a zombie of whoever inherited it): its pidfd is readable.
    const int process = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (process < 0) {
        // ESRCH means that the process has ended and was already reaped, which is as good as
        // seeing it end.
        QCOMPARE(errno, ESRCH);
        return;
    }
    pollfd ended{process, POLLIN, 0};
    // Gives 1 once the process has ended and 0 if it still runs after ten seconds. The sleep of
    // 600 seconds cannot run out in that time, so only a kill ends it.
    const int ready = ::poll(&ended, 1, 10000);
    ::close(process);
    // Compared after the close, because a failing QCOMPARE returns at once and would leave the
    // descriptor open.
    QCOMPARE(ready, 1);
}

QTEST_GUILESS_MAIN(TestSmbBrowserScan)
#include "tst_smbbrowserscan.moc"

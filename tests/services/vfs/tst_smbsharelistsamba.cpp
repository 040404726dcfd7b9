// Share lists as the real tools print them: smbd on 127.0.0.1 in the test's
// own network and mount namespace, with shares whose names and comments hold
// blanks and the type words, a name longer than smbclient's column, a name
// padded in bytes, a printer, IPC$ and a hidden share. smbclient and net
// list them as a guest; the parser reads their output, and the SMB browser
// runs them itself in both of its ways of listing a host.

#include "fakevfsservice.h"
#include "runprogram.h"
#include "sambaserver.h"
#include "smbbrowser.h"
#include "smbscanparser.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QDir>
#include <QtTest>

using namespace Marlin;
using namespace MarlinTest;

namespace {

// name=comment, in name order, as the parser's map holds them.
const QStringList diskShares{"Backup Disk=Weekly copies", QString::fromUtf8("B\xc3\xbc" "cher=Printer"),
                             "a share with a long name=Holds Printer and Disk", "notes=ends in Disk",
                             "x$"};

QStringList describe(const SmbShareMap& shares)
{
    QStringList items;
    for (auto it = shares.cbegin(); it != shares.cend(); ++it) {
        items << it.key() + (it.value()->comment().isEmpty() ? QString() : QLatin1Char('=') + it.value()->comment());
    }
    return items;
}

} // namespace

class TestSmbShareListSamba : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void toolOutput_data();
    void toolOutput();
    void browserRescanHost_data();
    void browserRescanHost();

private:
    SambaServer m_server;
};

void TestSmbShareListSamba::initTestCase()
{
    QVERIFY2(SambaServer::isInPrivateNamespaces(), "run it through tests/isolate --net-ns");
    QVERIFY(m_server.isValid());
    QVERIFY(writeVfsSettings("[Network]\n"));
    VFS::settings();

    // Port 139 too: smbclient asked for SMB1 reconnects there for the
    // workgroup listing, which adds the server and workgroup tables.
    for (const char* line : {"workgroup = TESTGRP", "netbios name = TESTSRV", "interfaces = lo",
                             "bind interfaces only = yes", "smb ports = 445 139", "disable netbios = no",
                             "server min protocol = NT1", "server string = Samba Disk", "map to guest = Bad User",
                             "load printers = no", "printing = bsd", "printcap name = /dev/null"})
        m_server.addGlobal(line);
    m_server.addShare("Backup Disk", {"comment = Weekly copies", "guest ok = yes"});
    m_server.addShare("a share with a long name", {"comment = Holds Printer and Disk", "guest ok = yes"});
    m_server.addShare("notes", {"comment = ends in Disk", "guest ok = yes"});
    m_server.addShare(QString::fromUtf8("B\xc3\xbc" "cher"), {"comment = Printer", "guest ok = yes"});
    m_server.addShare("x$", {"guest ok = yes"});
    const QString spool = QDir(m_server.folder()).filePath("spool");
    QVERIFY(QDir().mkpath(spool));
    QVERIFY(QFile::setPermissions(spool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                             | QFile::WriteOther | QFile::ExeOther));
    m_server.addShare("laser", {"path = " + spool, "printable = yes", "comment = Near the Disk", "guest ok = yes"});
    QVERIFY(m_server.bindClientConfig({}));
    QVERIFY2(m_server.start(SambaServer::Smbd), m_server.log(SambaServer::Smbd).constData());
}

void TestSmbShareListSamba::toolOutput_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("smbclient") << "smbclient" << QStringList{"-L", "127.0.0.1", "-N"};
    QTest::newRow("smbclient with the SMB1 workgroup listing")
        << "smbclient" << QStringList{SmbScanParser::smb1Option(), "-L", "127.0.0.1", "-N"};
    QTest::newRow("net rpc share --long")
        << "net" << QStringList{"rpc", "share", "--long", "-S", "127.0.0.1", "-U", "guest%"};
}

void TestSmbShareListSamba::toolOutput()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);

    QByteArray output;
    QVERIFY2(run(program, arguments, &output), output.constData());
    // The listing holds them all, the printer and IPC$ among them.
    QVERIFY2(output.contains("laser") && output.contains("IPC$"), output.constData());
    bool listed = false;
    const SmbShareMap shares = SmbScanParser::parseShareList(output, &listed);
    QVERIFY(listed);
    QCOMPARE(describe(shares), diskShares);
}

void TestSmbShareListSamba::browserRescanHost_data()
{
    QTest::addColumn<bool>("netBios");

    QTest::newRow("smbclient") << false;
    QTest::newRow("net") << true;
}

void TestSmbShareListSamba::browserRescanHost()
{
    QFETCH(bool, netBios);

    // With SMB1 support the browser lists as the default guest.
    QVERIFY(writeVfsSettings("[Network]\nUseWsDiscovery=false\nUseSmbtree=" + QByteArray(netBios ? "false" : "true")
                             + "\nHasSmb1Support=true\n"));
    QTRY_COMPARE(VFS::settings()->useSmbtree(), !netBios);
    QTRY_COMPARE(VFS::settings()->hasSmb1Support(), true);

    SmbBrowser browser(nullptr);
    auto workgroup = QSharedPointer<SmbWorkgroup>::create();
    workgroup->setName("TESTGRP");
    auto host = QSharedPointer<SmbHost>::create();
    host->setName("127.0.0.1");
    host->setWorkgroup(workgroup);
    workgroup->addHost("127.0.0.1", host);
    SmbWorkgroupMap map;
    map.insert("TESTGRP", workgroup);
    browser.mergeWorkgroups(map);
    QSignalSpy finished(&browser, &SmbBrowser::rescanHostFinished);

    browser.rescanHost("127.0.0.1", "TESTGRP", "");
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.takeFirst(), QVariantList({"127.0.0.1", "TESTGRP", true}));
    QCOMPARE(describe(host->shares()), diskShares);
    for (const QSharedPointer<SmbShare>& share : host->shares()) {
        QCOMPARE(share->type(), QStringLiteral("Disk"));
        QCOMPARE(share->host(), host);
    }
}

QTEST_GUILESS_MAIN(TestSmbShareListSamba)
#include "tst_smbsharelistsamba.moc"

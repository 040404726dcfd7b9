// The SMB browser's discovery against a real Samba: smbd and nmbd at
// 10.78.0.1 on one end of a veth pair, the client tools on the other end,
// all in the test's own network and mount namespace. The Samba tools run
// through recording wrappers first on PATH, which log every argument list.
// The workgroup rescan of the NetBIOS mode (net rap) is here too, since it
// asks the master browser that the scan found.

#include "fakevfsservice.h"
#include "runprogram.h"
#include "sambaserver.h"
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

const char wrapper[] = R"(#!/bin/sh
{ printf '%s' "${0##*/}"; for a in "$@"; do printf ' %s' "$a"; done; echo; } >> "@DIR@/log"
exec "@REAL@" "$@"
)";

const QStringList clientConfig{"interfaces = veth1", "name resolve order = bcast host",
                               "client min protocol = NT1"};

} // namespace

class TestSmbBrowserSamba : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void netBios();
    void smbtreeWithoutNetBios();
    void workgroupNetBios();

private:
    void useMode(bool smbtree);
    QStringList log();

    SambaServer m_server;
    QTemporaryDir m_dir;
};

void TestSmbBrowserSamba::useMode(bool smbtree)
{
    const QByteArray flag = smbtree ? "true" : "false";
    QVERIFY(writeVfsSettings("[Network]\nUseWsDiscovery=false\nUseSmbtree=" + flag + "\nHasSmb1Support=false\n"));
    QTRY_COMPARE(VFS::settings()->useSmbtree(), smbtree);
    QTRY_COMPARE(VFS::settings()->useWsDiscovery(), false);
}

QStringList TestSmbBrowserSamba::log()
{
    return MarlinTest::takeToolLog(m_dir.path());
}

void TestSmbBrowserSamba::initTestCase()
{
    QVERIFY2(SambaServer::isInPrivateNamespaces(), "run it through tests/isolate --net-ns");
    QVERIFY(m_server.isValid());
    QVERIFY(m_dir.isValid());
    QVERIFY(writeVfsSettings("[Network]\n"));
    VFS::settings();

    for (const char* name : {"nmblookup", "smbtree", "net"}) {
        const QString real = QStandardPaths::findExecutable(name);
        QVERIFY2(!real.isEmpty(), name);
        QByteArray script(wrapper);
        script.replace("@DIR@", m_dir.path().toLocal8Bit()).replace("@REAL@", real.toLocal8Bit());
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(script), script.size());
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    qputenv("PATH", m_dir.path().toLocal8Bit() + ':' + qgetenv("PATH"));

    QVERIFY(SambaServer::addVethPair("veth0", "10.78.0.1/24", "veth1", "10.78.0.2/24"));
    for (const char* line : {"workgroup = TESTGRP", "netbios name = TESTSRV", "interfaces = veth0",
                             "bind interfaces only = yes", "disable netbios = no", "local master = yes",
                             "preferred master = yes", "domain master = yes", "os level = 65",
                             "server min protocol = NT1", "map to guest = Bad User"})
        m_server.addGlobal(line);
    m_server.addShare("pub", {"guest ok = yes"});
    QVERIFY(m_server.bindClientConfig(clientConfig));
    QVERIFY(m_server.start(SambaServer::Nmbd));
    QVERIFY(m_server.start(SambaServer::Smbd));
    QVERIFY(m_server.waitForMasterBrowser(QStringLiteral("TESTGRP"), QStringLiteral("10.78.0.1")));
}

void TestSmbBrowserSamba::init()
{
    log();
}

void TestSmbBrowserSamba::netBios()
{
    useMode(false);
    SmbBrowser browser(nullptr);
    QSignalSpy finished(&browser, &SmbBrowser::rescanFinished);
    browser.rescan();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.takeFirst().at(0).toBool(), true);
    // Only the address read from the first run is passed on, as an argument
    // of its own.
    QCOMPARE(log(), QStringList({"nmblookup -M -- -", "nmblookup -A 10.78.0.1"}));
    QCOMPARE(browser.storedWorkgroups().keys(), QStringList{"TESTGRP"});
    const QSharedPointer<SmbWorkgroup> workgroup = browser.storedWorkgroups().value("TESTGRP");
    QVERIFY(workgroup->masterBrowser());
    QCOMPARE(workgroup->masterBrowser()->name(), QStringLiteral("TESTSRV"));
    QCOMPARE(workgroup->masterBrowser()->ip(), QStringLiteral("10.78.0.1"));

    // The same network again: nothing changed, the stored hosts stay.
    auto host = QSharedPointer<SmbHost>::create();
    host->setName("TESTSRV");
    host->setWorkgroup(workgroup);
    workgroup->addHost("TESTSRV", host);
    browser.rescan();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.takeFirst().at(0).toBool(), false);
    QCOMPARE(browser.storedWorkgroups().value("TESTGRP"), workgroup);
    QCOMPARE(workgroup->hosts().value("TESTSRV"), host);
}

void TestSmbBrowserSamba::smbtreeWithoutNetBios()
{
    useMode(true);
    SmbBrowser browser(nullptr);
    QSignalSpy finished(&browser, &SmbBrowser::rescanFinished);
    SmbWorkgroupMap stored;
    stored.insert("TESTGRP", QSharedPointer<SmbWorkgroup>::create());
    stored.value("TESTGRP")->setName("TESTGRP");
    QVERIFY(browser.mergeWorkgroups(stored));

    // Without NetBIOS name resolution smbtree prints its notice instead of
    // a listing: no workgroup comes of it, the stored one goes.
    QVERIFY(m_server.bindClientConfig(clientConfig + QStringList{"disable netbios = yes"}));
    QByteArray output;
    runWithInput("smbtree", {"-S", "--use-kerberos=desired"}, "\n", &output);
    QVERIFY2(output.contains("netbios name resolution is not configured"), output.constData());
    log();
    browser.rescan();
    QVERIFY(m_server.bindClientConfig(clientConfig));
    QCOMPARE(log(), QStringList({"smbtree -V", "smbtree -S --use-kerberos=desired"}));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.takeFirst().at(0).toBool(), true);
    QVERIFY(browser.storedWorkgroups().isEmpty());
}

void TestSmbBrowserSamba::workgroupNetBios()
{
    useMode(false);
    SmbBrowser browser(nullptr);
    QSignalSpy finished(&browser, &SmbBrowser::rescanFinished);
    browser.rescan();
    QCOMPARE(finished.count(), 1);
    const QSharedPointer<SmbWorkgroup> workgroup = browser.storedWorkgroups().value("TESTGRP");
    auto host = QSharedPointer<SmbHost>::create();
    host->setName("TESTSRV");
    workgroup->addHost("TESTSRV", host);
    log();

    // net rap asks the master browser found by the scan, as a guest. This
    // Samba answers it on standard error only: the hosts go, and no signal
    // comes.
    QSignalSpy workgroupFinished(&browser, &SmbBrowser::rescanWorkgroupFinished);
    browser.rescanWorkgroup("TESTGRP");
    QCOMPARE(log(), QStringList{"net rap server domain -I 10.78.0.1 -S TESTSRV -U guest%"});
    QVERIFY(workgroupFinished.isEmpty());
    QVERIFY(workgroup->hostNames().isEmpty());
    QVERIFY(workgroup->isHostsLoaded());
    QCOMPARE(browser.scanKind(), SmbBrowser::NoScan);
}

QTEST_GUILESS_MAIN(TestSmbBrowserSamba)
#include "tst_smbbrowsersamba.moc"

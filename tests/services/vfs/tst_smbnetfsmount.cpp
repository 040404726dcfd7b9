// The SMB browser's smbnetfs mount and share paths: a real smbd on
// 127.0.0.1:445 and a real smbnetfs, both in the test's own network and
// mount namespace, and gnome-keyring on the test's bus with alice's login.
// Every read through smbnetfs runs in a child under a watchdog that kills
// smbnetfs, since a stuck FUSE read cannot be interrupted otherwise.
// smbnetfs finds alice's login for docs in the store by itself.

#include "fakevfsservice.h"
#include "mounting/procmountsinfo.h"
#include "sambaserver.h"
#include "secretsstore.h"
#include "places/setnetpasswordjob.h"
#include "smbbrowser.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const QByteArray password = "alice's password";
const QByteArray readme = "read through smbnetfs\n";
const QByteArray notes = "alice's notes, read with her stored login\n";

// Host names that must not leave their folder, and names that carry the
// awkward bytes but are one folder each.
const QString awkwardHost = QString::fromUtf8("-h\xC3\xB6st 100%\nx");

bool smbnetfsMounted()
{
    ProcMountsInfo::ptr()->scanMounts(false);
    return ProcMountsInfo::ptr()->find(SmbBrowser::smbnetfsMountPoint(), "smbnetfs").isValid();
}

} // namespace

class TestSmbnetfsMount : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void notComingUp();
    void sharesAndPaths();
    void namesStayBelowTheMount();
    void unmountAtEnd();
    void cleanupTestCase();

private:
    void fillTree(SmbBrowser* browser);
    QByteArray readGuarded(const QString& path)
    {
        return SambaServer::readGuarded(path, SmbBrowser::smbnetfsMountPoint());
    }

    SambaServer m_server;
    SecretsStore m_store;
    QTemporaryDir m_dir;
    QByteArray m_path;
};

void TestSmbnetfsMount::fillTree(SmbBrowser* browser)
{
    auto workgroup = QSharedPointer<SmbWorkgroup>::create();
    workgroup->setName("TESTGRP");
    for (const QString& name : {QStringLiteral("127.0.0.1"), QStringLiteral("noaddress"), awkwardHost}) {
        auto host = QSharedPointer<SmbHost>::create();
        host->setName(name);
        if (name == "127.0.0.1")
            host->setIp(name);
        host->setWorkgroup(workgroup);
        workgroup->addHost(name, host);
    }
    SmbWorkgroupMap map;
    map.insert("TESTGRP", workgroup);
    browser->mergeWorkgroups(map);
}

void TestSmbnetfsMount::initTestCase()
{
    QVERIFY2(SambaServer::isInPrivateNamespaces(), "run it through tests/isolate --net-ns");
    QVERIFY(m_server.isValid());
    QVERIFY(m_dir.isValid());
    QVERIFY(writeVfsSettings("[Network]\nUseWsDiscovery=false\nUseSmbtree=true\nHasSmb1Support=false\n"));
    QTRY_COMPARE(VFS::settings()->useSmbtree(), true);
    m_path = qgetenv("PATH");

    QVERIFY(SambaServer::addNamespaceAccount("alice", 4242, m_dir.path()));
    for (const char* line : {"workgroup = TESTGRP", "netbios name = TESTSRV", "interfaces = lo",
                             "bind interfaces only = yes", "smb ports = 445", "disable netbios = yes",
                             "passdb backend = tdbsam", "map to guest = Bad User"})
        m_server.addGlobal(line);
    m_server.addShare("pub", {"guest ok = yes"});
    m_server.addShare("docs", {"valid users = alice"});
    for (const auto& content : {qMakePair(QStringLiteral("pub/readme.txt"), readme),
                                qMakePair(QStringLiteral("docs/notes.txt"), notes)}) {
        QFile file(m_server.folder() + "/shares/" + content.first);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content.second), content.second.size());
    }
    QVERIFY(m_server.addUser("alice", password));
    QVERIFY(m_server.bindClientConfig({}));
    QVERIFY2(m_server.start(SambaServer::Smbd), m_server.log(SambaServer::Smbd).constData());

    QVERIFY2(m_store.start(), qPrintable(m_store.errorString()));
    auto* job = new SetNetPasswordJob("smb", "TESTGRP", "127.0.0.1", "", "alice", QString::fromUtf8(password));
    QVERIFY2(job->exec(), qPrintable(job->errorString()));
}

void TestSmbnetfsMount::init()
{
    // The detached fusermount of the previous browser is done: every test
    // starts without a mount.
    QTRY_VERIFY_WITH_TIMEOUT(!smbnetfsMounted(), 20000);
}

void TestSmbnetfsMount::notComingUp()
{
    // An smbnetfs that ends without mounting: no path to offer.
    QFile fake(m_dir.filePath("smbnetfs"));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\nexit 0\n");
    fake.close();
    QVERIFY(fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("PATH", m_dir.path().toLocal8Bit() + ':' + m_path);
    {
        SmbBrowser browser(nullptr);
        fillTree(&browser);
        browser.rescanHost("127.0.0.1", "TESTGRP", "alice");
        QSignalSpy updated(&browser, &SmbBrowser::shareUpdated);
        QCOMPARE(browser.smbNetworkLocalPath(), QString());
        QCOMPARE(browser.shareLocalPath("pub", "127.0.0.1", "TESTGRP", ""), QString());
        QVERIFY(updated.isEmpty());
        QCOMPARE(browser.shares("127.0.0.1", "TESTGRP").value("pub", "unset"), QString());
    }
    qputenv("PATH", m_path);
    QVERIFY(fake.remove());
}

void TestSmbnetfsMount::sharesAndPaths()
{
    SmbBrowser browser(nullptr);
    fillTree(&browser);
    // The listing with alice's stored login; afterwards the stored tree
    // answers without a new scan.
    browser.rescanHost("127.0.0.1", "TESTGRP", "alice");
    QCOMPARE(browser.shares("127.0.0.1", "TESTGRP"), (StringMap{{"docs", ""}, {"pub", ""}}));
    QCOMPARE(browser.hostIp("127.0.0.1", "TESTGRP"), QStringLiteral("127.0.0.1"));
    QCOMPARE(browser.hostIp("noaddress", "TESTGRP"), QString());
    QCOMPARE(browser.hostIp("127.0.0.1", "OTHER"), QString());
    QCOMPARE(browser.shares("127.0.0.1", "OTHER"), StringMap());

    QSignalSpy updated(&browser, &SmbBrowser::shareUpdated);
    const QString root = browser.smbNetworkLocalPath();
    QCOMPARE(root, SmbBrowser::smbnetfsMountPoint());
    const ProcMountsInfoRecord record = ProcMountsInfo::ptr()->find(root, "smbnetfs");
    QVERIFY(record.isValid());
    QCOMPARE(record.fsType(), QStringLiteral("fuse.smbnetfs"));

    const QString pub = browser.shareLocalPath("pub", "127.0.0.1", "TESTGRP", "");
    QCOMPARE(pub, root + "/127.0.0.1/pub");
    QCOMPARE(updated.count(), 1);
    QCOMPARE(updated.takeFirst(), QVariantList({"pub", "127.0.0.1", "TESTGRP", pub}));
    // The first path stays, whatever host name a later call gives.
    QCOMPARE(browser.shareLocalPath("pub", "127.0.0.1", "TESTGRP", "localhost"), pub);
    QVERIFY(updated.isEmpty());
    QCOMPARE(browser.shares("127.0.0.1", "TESTGRP").value("pub"), pub);
    // A rescan keeps the path.
    browser.rescanHost("127.0.0.1", "TESTGRP", "alice");
    QCOMPARE(browser.shares("127.0.0.1", "TESTGRP").value("pub"), pub);

    QCOMPARE(readGuarded(pub + "/readme.txt"), readme);
    // docs is alice's alone: smbnetfs opens it with her stored login.
    const QString docs = browser.shareLocalPath("docs", "127.0.0.1", "TESTGRP", "");
    QCOMPARE(docs, root + "/127.0.0.1/docs");
    QCOMPARE(readGuarded(docs + "/notes.txt"), notes);
}

void TestSmbnetfsMount::namesStayBelowTheMount()
{
    SmbBrowser browser(nullptr);
    fillTree(&browser);
    const QSharedPointer<SmbHost> host = browser.storedWorkgroups().value("TESTGRP")->hosts().value(awkwardHost);
    QVERIFY(host);
    SmbShareMap shares;
    for (const QString& name : {QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("-x %41 y")}) {
        auto share = QSharedPointer<SmbShare>::create();
        share->setName(name);
        share->setHost(host);
        shares.insert(name, share);
    }
    host->mergeShares(shares);
    QSignalSpy updated(&browser, &SmbBrowser::shareUpdated);
    QCOMPARE(browser.shareLocalPath("..", awkwardHost, "TESTGRP", ""), QString());
    QCOMPARE(browser.shareLocalPath("a/b", awkwardHost, "TESTGRP", ""), QString());
    QCOMPARE(browser.shareLocalPath("-x %41 y", awkwardHost, "TESTGRP", "../.."), QString());
    QCOMPARE(browser.shareLocalPath("-x %41 y", awkwardHost, "TESTGRP", "."), QString());
    QVERIFY(updated.isEmpty());
    // Awkward but single names are one folder each, unchanged.
    const QString path = browser.shareLocalPath("-x %41 y", awkwardHost, "TESTGRP", "");
    QCOMPARE(path, SmbBrowser::smbnetfsMountPoint() + '/' + awkwardHost + "/-x %41 y");
    QCOMPARE(updated.count(), 1);
}

void TestSmbnetfsMount::unmountAtEnd()
{
    const QString mountPoint = SmbBrowser::smbnetfsMountPoint();
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QString otherRuntime = m_dir.filePath("other-runtime");
    QVERIFY(QDir().mkpath(otherRuntime));
    QVERIFY(QFile::setPermissions(otherRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    {
        SmbBrowser browser(nullptr);
        QCOMPARE(browser.smbNetworkLocalPath(), mountPoint);
        QVERIFY(smbnetfsMounted());
        {
            // It finds the mount made: not its own to undo.
            SmbBrowser other(nullptr);
            QCOMPARE(other.smbNetworkLocalPath(), mountPoint);
        }
        QTest::qWait(1000);
        QVERIFY(smbnetfsMounted());
        // At the end the runtime folder is another one: the mount goes where
        // it was made.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(otherRuntime));
        QVERIFY(SmbBrowser::smbnetfsMountPoint() != mountPoint);
    }
    qputenv("XDG_RUNTIME_DIR", runtime);
    // The detached fusermount takes the mount down.
    QTRY_VERIFY_WITH_TIMEOUT(!smbnetfsMounted(), 20000);
}

void TestSmbnetfsMount::cleanupTestCase()
{
    if (smbnetfsMounted())
        QProcess::execute("fusermount", {"-u", SmbBrowser::smbnetfsMountPoint()});
}

QTEST_GUILESS_MAIN(TestSmbnetfsMount)
#include "tst_smbnetfsmount.moc"

// The Samba places brought up to date through the real VFS service: smbd
// and nmbd at 10.78.0.1 on one end of a veth pair, the service (activated
// on the test's bus) with smbtree, smbclient and smbnetfs on the other end,
// gnome-keyring with alice's login, all in the test's own network and mount
// namespace. Reads through smbnetfs run in a child under a watchdog that
// kills smbnetfs when they hang.

#include "entry.h"
#include "fakevfsservice.h"
#include "sambaserver.h"
#include "scriptedauthenticator.h"
#include "secretsstore.h"
#include "clients/smbbrowserproxy.h"
#include "mounting/updatesmbentryjob.h"
#include "vfs.h"
#include "vfsplacebase.h"
#include "vfssettings.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const QByteArray password = "alice's password";
const QByteArray readme = "a share of TESTSRV, read through smbnetfs\n";
const QString host = QStringLiteral("TESTSRV");
const QString workgroup = QStringLiteral("TESTGRP");

struct Outcome
{
    int reports = 0;
    int error = -1;
    QString errorString;
};

} // namespace

class TestSmbNetworkService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sambaPlace();
    void hostPlace();
    void sharePlace();
    void pathsStayAcrossRescans();

private:
    // Runs an update job on the place to its end; the stored login answers
    // the login check.
    Outcome update(const Entry& entry, int timeout = 40000);
    Entry place(const QString& path) const
    {
        return VFS::ptr()->placeBase()->placeEntry(path);
    }
    QString mountPoint() const
    {
        return VFS::settings()->mountRootPath() + QStringLiteral("/smb");
    }

    SambaServer m_server;
    SecretsStore m_store;
    QTemporaryDir m_dir;
    QString m_pubPath;
};

Outcome TestSmbNetworkService::update(const Entry& entry, int timeout)
{
    auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
    authenticator->answers = {ScriptedAuthenticator::changeUser("alice", QString::fromUtf8(password))};
    auto* job = new UpdateSmbEntryJob(authenticator, entry);
    Outcome outcome;
    connect(job, &Job::finished, this, [&outcome](Job* finished) {
        ++outcome.reports;
        outcome.error = finished->error();
        outcome.errorString = finished->errorString();
    });
    QSignalSpy finished(job, &Job::finished);
    job->start();
    if (outcome.reports == 0 && !finished.wait(timeout))
        qWarning("the update job did not finish");
    return outcome;
}

void TestSmbNetworkService::initTestCase()
{
    QVERIFY2(SambaServer::isInPrivateNamespaces(), "run it through tests/isolate --net-ns");
    QVERIFY(m_server.isValid());
    QVERIFY(m_dir.isValid());
    // The service reads the same settings.
    QVERIFY(writeVfsSettings("[Network]\nEnabled=true\nUseWsDiscovery=false\nUseSmbtree=true\n"
                             "HasSmb1Support=false\n"));
    QTRY_COMPARE(VFS::settings()->useSmbtree(), true);

    QVERIFY(SambaServer::addNamespaceAccount("alice", 4242, m_dir.path()));
    QVERIFY(SambaServer::addVethPair("veth0", "10.78.0.1/24", "veth1", "10.78.0.2/24"));
    for (const char* line : {"workgroup = TESTGRP", "netbios name = TESTSRV", "interfaces = veth0",
                             "bind interfaces only = yes", "disable netbios = no", "local master = yes",
                             "preferred master = yes", "domain master = yes", "os level = 65",
                             "server min protocol = NT1", "passdb backend = tdbsam", "map to guest = Bad User"})
        m_server.addGlobal(line);
    m_server.addShare("pub", {"guest ok = yes"});
    QFile file(m_server.sharePath("pub") + "/readme.txt");
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(readme), readme.size());
    file.close();
    QVERIFY(m_server.addUser("alice", password));
    QVERIFY(m_server.bindClientConfig({"interfaces = veth1", "name resolve order = bcast host",
                                       "client min protocol = NT1"}));

    // alice's login for the host, as the file manager stores it.
    QVERIFY2(m_store.start(), qPrintable(m_store.errorString()));
    QVERIFY(!m_store.storeItem("alice@TESTSRV/",
                               {{"protocol", "smb"}, {"domain", workgroup}, {"server", host}, {"object", ""},
                                {"user", "alice"}},
                               password)
                 .isEmpty());

    QVERIFY(m_server.start(SambaServer::Nmbd));
    QVERIFY(m_server.start(SambaServer::Smbd));
    QVERIFY(m_server.waitForMasterBrowser(QStringLiteral("TESTGRP"), QStringLiteral("10.78.0.1")));
}

void TestSmbNetworkService::sambaPlace()
{
    const Entry samba = VFS::ptr()->sambaNetworkEntry();
    QVERIFY(!samba.isNull());
    const Outcome outcome = update(samba);
    QCOMPARE(outcome.reports, 1);
    QCOMPARE(outcome.error, 0);
    SmbBrowserProxy* proxy = VFS::ptr()->smbBrowser();
    QCOMPARE(proxy->workgroups(), QStringList{workgroup});
    QCOMPARE(proxy->hosts(workgroup), QStringList{host});
    QVERIFY(!place("Samba/TESTGRP").isNull());
    // smbtree names the host without its address.
    QCOMPARE(proxy->hostIp(host, workgroup), QString());
}

void TestSmbNetworkService::hostPlace()
{
    VFS::ptr()->placeBase()->childEntries(place("Samba/TESTGRP"));
    const Entry hostPlace = place("Samba/TESTGRP/TESTSRV");
    QVERIFY(!hostPlace.isNull());
    SmbBrowserProxy* proxy = VFS::ptr()->smbBrowser();
    QSignalSpy updated(proxy, &SmbBrowserProxy::hostUpdated);
    const Outcome outcome = update(hostPlace);
    QCOMPARE(outcome.reports, 1);
    QCOMPARE(outcome.error, 0);
    QCOMPARE(proxy->shares(host, workgroup), (StringMap{{"pub", ""}}));
    QVERIFY(!place("Samba/TESTGRP/TESTSRV/pub").isNull());
}

void TestSmbNetworkService::sharePlace()
{
    VFS::ptr()->placeBase()->childEntries(place("Samba/TESTGRP/TESTSRV"));
    const Entry share = place("Samba/TESTGRP/TESTSRV/pub");
    QVERIFY(!share.isNull());
    QCOMPARE(share.localPath(), QString());
    QSignalSpy shareUpdated(VFS::ptr(), &VFS::smbShareUpdated);
    const Outcome outcome = update(share);
    QCOMPARE(outcome.reports, 1);
    QCOMPARE(outcome.error, 0);
    QCOMPARE(shareUpdated.count(), 1);
    m_pubPath = mountPoint() + "/TESTSRV/pub";
    QCOMPARE(place("Samba/TESTGRP/TESTSRV/pub").localPath(), m_pubPath);
    QCOMPARE(VFS::ptr()->smbBrowser()->shares(host, workgroup), (StringMap{{"pub", m_pubPath}}));
    QCOMPARE(SambaServer::readGuarded(m_pubPath + "/readme.txt", mountPoint()), readme);

    // Now it has its path: the next update ends at once.
    const Outcome again = update(place("Samba/TESTGRP/TESTSRV/pub"), 0);
    QCOMPARE(again.reports, 1);
    QCOMPARE(again.error, 0);
}

void TestSmbNetworkService::pathsStayAcrossRescans()
{
    QVERIFY(!m_pubPath.isEmpty());
    SmbBrowserProxy* proxy = VFS::ptr()->smbBrowser();
    // The host's shares again, with alice's login: nothing changed, and the
    // proxy keeps the path it had.
    QSignalSpy hostNotUpdated(proxy, &SmbBrowserProxy::hostNotUpdated);
    proxy->rescanHost(host, workgroup, "alice");
    QVERIFY(hostNotUpdated.wait(30000));
    QCOMPARE(proxy->shares(host, workgroup), (StringMap{{"pub", m_pubPath}}));
    // The whole network again.
    QSignalSpy notChanged(proxy, &SmbBrowserProxy::workgroupsNotChanged);
    proxy->rescan();
    QVERIFY(notChanged.wait(30000));
    QCOMPARE(proxy->shares(host, workgroup), (StringMap{{"pub", m_pubPath}}));
    QCOMPARE(place("Samba/TESTGRP/TESTSRV/pub").localPath(), m_pubPath);
    QCOMPARE(proxy->hostIp(host, workgroup), QString());
}

QTEST_GUILESS_MAIN(TestSmbNetworkService)
#include "tst_smbnetworkservice.moc"

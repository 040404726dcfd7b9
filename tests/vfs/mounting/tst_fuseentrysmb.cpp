// FUSE entry mounting of an smb URL against smbd on 127.0.0.1:445 and the
// smbnetfs mount of the activated VFS service, in the test's own network and
// mount namespace. The login check runs as alice, whose password the
// authenticator gives; the share lets guests in, as smbnetfs comes. Reads
// through smbnetfs run in a child under a watchdog that kills smbnetfs when
// they hang: a read stuck in the kernel ends no other way.

#include "fakevfsservice.h"
#include "mounting/mountfuseentryjob.h"
#include "mounting/mounturljob.h"
#include "clients/networkmountsmanagerproxy.h"
#include "sambaserver.h"
#include "scriptedauthenticator.h"
#include "clients/smbbrowserproxy.h"
#include "vfs.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const QByteArray readme = "read through smbnetfs\n";
const QString alicePassword = QStringLiteral("alice's password");
const QString url = QStringLiteral("smb://127.0.0.1/pub/readme.txt");

} // namespace

class TestFuseEntrySmb : public QObject
{
    Q_OBJECT

    SambaServer m_server;
    QTemporaryDir m_accounts;
    QString m_smbRoot;

    static QSharedPointer<ScriptedAuthenticator> aliceAuthenticator()
    {
        auto auth = QSharedPointer<ScriptedAuthenticator>::create();
        auth->answers = {ScriptedAuthenticator::changeUser(QStringLiteral("alice"), alicePassword)};
        return auth;
    }

    static NetworkMountsManagerProxy* registry() { return VFS::ptr()->networkMountsManager(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(SambaServer::isInPrivateNamespaces(), "run it through tests/isolate --net-ns");
        if (!QFile::exists(QStringLiteral("/dev/fuse")))
            QSKIP("this machine has no FUSE device");
        QVERIFY(m_server.isValid());
        QVERIFY(SambaServer::addNamespaceAccount(QStringLiteral("alice"), 4242, m_accounts.path()));
        // Written before the service starts: no discovery of its own.
        QVERIFY(writeVfsSettings("[Network]\nUseWsDiscovery=false\nUseSmbtree=true\nHasSmb1Support=false\n"));
        for (const char* line : {"workgroup = TESTGRP", "netbios name = TESTSRV", "interfaces = lo",
                                 "bind interfaces only = yes", "smb ports = 445", "disable netbios = yes",
                                 "passdb backend = tdbsam", "map to guest = Bad User"})
            m_server.addGlobal(QLatin1String(line));
        m_server.addShare(QStringLiteral("pub"), {QStringLiteral("guest ok = yes")});
        QFile file(m_server.sharePath(QStringLiteral("pub")) + QStringLiteral("/readme.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(readme), readme.size());
        file.close();
        QVERIFY(file.setPermissions(file.permissions() | QFile::ReadOther));
        QVERIFY(m_server.addUser(QStringLiteral("alice"), alicePassword.toUtf8()));
        QVERIFY(m_server.bindClientConfig({}));
        QVERIFY2(m_server.start(SambaServer::Smbd), m_server.log(SambaServer::Smbd).constData());
        QVERIFY(registry());
    }

    void cleanupTestCase()
    {
        if (!m_smbRoot.isEmpty())
            QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_smbRoot});
        m_server.stop();
    }

    // The dispatcher sends smb URLs to the SMB job: the path below the
    // service's smbnetfs mount.
    void dispatchToSmbJob()
    {
        const auto auth = aliceAuthenticator();
        auto* job = new MountURLJob(auth, url);
        job->exec();
        QCOMPARE(job->errorString(), QString());
        QCOMPARE(job->error(), 0);
        m_smbRoot = VFS::ptr()->smbBrowser()->smbNetworkLocalPath();
        QVERIFY(!m_smbRoot.isEmpty());
        QCOMPARE(job->url(), url);
        QCOMPARE(job->localPath(), m_smbRoot + QStringLiteral("/127.0.0.1/pub/readme.txt"));
        QCOMPARE(auth->questions.size(), 1);
    }

    // The URL resolves to the host's place of the SMB tree plus the share
    // and the file, registered under the URL; the file reads as on the server.
    void resolvesUnderTheSmbTree()
    {
        const auto auth = aliceAuthenticator();
        auto* job = new MountFuseEntryJob(auth, url);
        job->exec();
        QCOMPARE(job->errorString(), QString());
        QCOMPARE(job->error(), 0);
        QVERIFY2(job->path().endsWith(QLatin1String("/127.0.0.1/pub/readme.txt")), qPrintable(job->path()));
        const QString hostPath = job->path().chopped(int(qstrlen("/pub/readme.txt")));
        const Entry host = registry()->mounts().value(url);
        QCOMPARE(host.path(), hostPath);
        QCOMPARE(host.type(), int(Entry::SmbServerPlaceType));
        QCOMPARE(host.localPath(), m_smbRoot + QStringLiteral("/127.0.0.1"));
        QCOMPARE(VFS::ptr()->entry(hostPath).type(), int(Entry::SmbServerPlaceType));
        const QString localPath = VFS::ptr()->entry(job->path()).localPath();
        QCOMPARE(localPath, m_smbRoot + QStringLiteral("/127.0.0.1/pub/readme.txt"));
        QCOMPARE(SambaServer::readGuarded(localPath, m_smbRoot), readme);
    }
};

QTEST_GUILESS_MAIN(TestFuseEntrySmb)
#include "tst_fuseentrysmb.moc"

#pragma once

// Apache over TLS in the test's mount namespace with bob's folder "work"
// holding a.txt, "b c.txt" and kept.txt, mounted through the real kio-fuse
// that the activated VFS service starts. For tests on the private bus with
// KIO's helper daemons activatable.

#include "davserver.h"
#include "davsjobrun.h"
#include "kiodaemons.h"
#include "scriptedauthenticator.h"

#include "clients/fusemountsmanagerproxy.h"
#include "mounting/mountfuseentryjob.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

namespace MarlinTest {

struct DavsFuseMount
{
    static QString password() { return QStringLiteral("bob-Secret-17"); }

    static QSharedPointer<ScriptedAuthenticator> loggedIn()
    {
        auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
        authenticator->answers = {ScriptedAuthenticator::password(password())};
        return authenticator;
    }

    // Why the machine cannot run it; empty when it can.
    static QString missing()
    {
        if (::geteuid() != 0)
            return QStringLiteral("needs root to bind the test CA over /etc/ssl/certs");
        if (!QFile::exists(QStringLiteral("/dev/fuse")) || !QFile::exists(QStringLiteral("/usr/sbin/apache2")))
            return QStringLiteral("this machine has no FUSE device or no Apache");
        return QString();
    }

    // Records a failure of the running test when a step fails.
    void setUp()
    {
        server.reset(new DavServer(qEnvironmentVariable("MARLIN_TEST_ROOT") + QStringLiteral("/dav")));
        QVERIFY(server->setUp());
        QVERIFY(server->addUser(QStringLiteral("bob"), password()));
        serverWork = server->davFolder() + QStringLiteral("/work");
        QVERIFY(QDir().mkpath(serverWork));
        for (const char* name : {"a.txt", "b c.txt", "kept.txt"})
            QVERIFY(makeFile(QFile::encodeName(serverWork) + '/' + name));
        QCOMPARE(::nftw(QFile::encodeName(serverWork).constData(), giveToServer, 16, FTW_PHYS), 0);
        QVERIFY(server->start());
        // KIO's password server must not start the wallet daemon.
        QFile kwalletrc(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/kwalletrc"));
        QVERIFY(kwalletrc.open(QIODevice::WriteOnly) && kwalletrc.write("[Wallet]\nEnabled=false\n") > 0);
        kwalletrc.close();
        QVERIFY(Marlin::VFS::ptr());

        const QString root = server->url(QStringLiteral("bob"), QStringLiteral("/dav/"));
        auto* job = new Marlin::MountFuseEntryJob(loggedIn(), root);
        job->exec();
        QCOMPARE(job->errorString(), QString());
        const QString mounted = Marlin::VFS::ptr()->fuseMountsManager()->mounts().value(root);
        QVERIFY(!mounted.isEmpty());
        mountWork = mounted + QStringLiteral("/work");
        QVERIFY(QFileInfo::exists(mountWork + QStringLiteral("/a.txt")));
    }

    void tearDown()
    {
        // KIO's daemons and kio-fuse outlive the bus that started them.
        stopKioDaemons();
        QProcess::execute(QStringLiteral("fusermount"),
                          {QStringLiteral("-u"), Marlin::VFS::settings()->kioFuseMountPath()});
        if (server)
            server->stop();
    }

    QScopedPointer<DavServer> server;
    // The server's folder, and the same on the mount.
    QString serverWork;
    QString mountWork;
};

} // namespace MarlinTest

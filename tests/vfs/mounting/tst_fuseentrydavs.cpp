// FUSE entry mounting of WebDAV URLs against Apache over TLS, through the
// real kio-fuse that the activated VFS service starts, in the test's own
// mount namespace and on its private bus, where KIO's helper daemons can be
// activated.

#include "davserver.h"
#include "kiodaemons.h"
#include "clients/fusemountsmanagerproxy.h"
#include "mounting/mountfuseentryjob.h"
#include "mounting/mountkey.h"
#include "clients/networkmountsmanagerproxy.h"
#include "scriptedauthenticator.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const QString bobPassword = QStringLiteral("bob-Secret-17");
const QByteArray hello = "hello over TLS\n";

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

} // namespace

class TestFuseEntryDavs : public QObject
{
    Q_OBJECT

    QScopedPointer<DavServer> m_server;
    QString m_entryPath;

    static NetworkMountsManagerProxy* registry() { return VFS::ptr()->networkMountsManager(); }

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to bind the test CA over /etc/ssl/certs");
        if (!QFile::exists(QStringLiteral("/dev/fuse")) || !QFile::exists(QStringLiteral("/usr/sbin/apache2")))
            QSKIP("this machine has no FUSE device or no Apache");
        m_server.reset(new DavServer(qEnvironmentVariable("MARLIN_TEST_ROOT") + QStringLiteral("/dav")));
        QVERIFY(m_server->setUp());
        QVERIFY(m_server->addUser(QStringLiteral("bob"), bobPassword));
        QVERIFY(writeFile(m_server->davFolder() + QStringLiteral("/hello.txt"), hello));
        QVERIFY(m_server->start());
        // KIO's password server must not start the wallet daemon.
        QVERIFY(writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/kwalletrc"),
                          "[Wallet]\nEnabled=false\n"));
        QVERIFY(registry());
    }

    void cleanupTestCase()
    {
        // KIO's daemons and kio-fuse outlive the bus that started them.
        stopKioDaemons();
        QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), VFS::settings()->kioFuseMountPath()});
        if (m_server)
            m_server->stop();
    }

    // The fragment is left out of the mount and out of the registration,
    // which is the mount key of the URL the WebDAV job reports.
    void fragmentIsNotMounted()
    {
        auto auth = QSharedPointer<ScriptedAuthenticator>::create();
        auth->answers = {ScriptedAuthenticator::password(bobPassword)};
        const QString url = m_server->url(QStringLiteral("bob"), QStringLiteral("/dav/#part"));
        const QString mounted = m_server->url(QStringLiteral("bob"), QStringLiteral("/dav/"));
        const QString key = m_server->url(QStringLiteral("bob"), QStringLiteral("/"));
        QCOMPARE(mountKeyForUrl(QUrl(url)), key);
        QSignalSpy broadcast(registry(), &NetworkMountsManagerProxy::mountAdded);
        auto* job = new MountFuseEntryJob(auth, url);
        job->exec();
        QCOMPARE(job->errorString(), QString());
        QCOMPARE(job->error(), 0);
        QCOMPARE(auth->questions.size(), 1);

        // kio-fuse was given the URL without its fragment.
        const StringMap fuseMounts = VFS::ptr()->fuseMountsManager()->mounts();
        QVERIFY2(fuseMounts.contains(mounted), qPrintable(QStringList(fuseMounts.keys()).join(QLatin1Char(' '))));
        for (auto it = fuseMounts.cbegin(); it != fuseMounts.cend(); ++it)
            QVERIFY(!it.key().contains(QLatin1String("part")) && !it.value().contains(QLatin1String("part")));
        const QString davFolder = fuseMounts.value(mounted);
        QCOMPARE(readFile(davFolder + QStringLiteral("/hello.txt")), hello);

        // Registered under the mount key, for the server's folder.
        const StringEntryMap mounts = registry()->mounts();
        QVERIFY(mounts.contains(key));
        for (const QString& registered : mounts.keys())
            QVERIFY(!registered.contains(QLatin1String("part")));
        QCOMPARE(broadcast.count(), 1);
        QCOMPARE(broadcast.at(0).at(0).toString(), key);
        const Entry server = mounts.value(key);
        QVERIFY(QFileInfo(server.localPath()).isDir());
        QCOMPARE(QDir::cleanPath(server.localPath() + QStringLiteral("/dav")), QDir::cleanPath(davFolder));
        // Nor is it in the path, which leads to the mounted folder.
        QCOMPARE(job->path(), server.path() + QStringLiteral("/dav/"));
        QCOMPARE(readFile(VFS::ptr()->entry(job->path()).localPath() + QStringLiteral("/hello.txt")), hello);
        m_entryPath = server.path();
    }

    // Another URL of the same account is answered from the registry inside
    // start(), without a question; the file reads as on the server.
    void sameAccountIsARegistryHit()
    {
        QVERIFY(!m_entryPath.isEmpty());
        auto auth = QSharedPointer<ScriptedAuthenticator>::create();
        auto* job = new MountFuseEntryJob(auth, m_server->url(QStringLiteral("bob"), QStringLiteral("/dav/hello.txt#x")));
        QSignalSpy finished(job, &Job::finished);
        job->start();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(job->error(), 0);
        QCOMPARE(job->path(), m_entryPath + QStringLiteral("/dav/hello.txt"));
        QVERIFY(auth->questions.isEmpty());
        QCOMPARE(readFile(VFS::ptr()->entry(job->path()).localPath()), readFile(m_server->davFolder() + QStringLiteral("/hello.txt")));
    }
};

QTEST_GUILESS_MAIN(TestFuseEntryDavs)
#include "tst_fuseentrydavs.moc"

// FUSE entry mounting of SFTP URLs against sshd on 127.0.0.1:22 and the real
// sshfs, with the real VFS service's registries, in the test's own network
// and mount namespaces. A second client process on the same bus resolves a
// URL of the mounted account from the registry alone: it runs in a PID
// namespace of its own, where the last PID handed out tells whether any
// process or thread was started, while dbus-monitor records its calls.

#include "buscallmonitor.h"
#include "clients/fusemountsmanagerproxy.h"
#include "mounting/mountfuseentryjob.h"
#include "mounting/mounturljob.h"
#include "clients/networkmountsmanagerproxy.h"
#include "scriptedauthenticator.h"
#include "sshserver.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QtTest>

#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const QString user = QStringLiteral("sftpuser");
const QString thePassword = QStringLiteral("pa ss\"'@wd x");
// A password written into the URL; the server knows another one.
const QString urlSecret = QStringLiteral("UrlS3cret");
const QString homeUrl = QStringLiteral("sftp://sftpuser@127.0.0.1/~/");
const QString beginMarker = QStringLiteral("marlin.test.hitbegin");
const QString endMarker = QStringLiteral("marlin.test.hitend");
const QByteArray remoteText = "remote text\n";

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

qint64 lastPid()
{
    return readFile(QStringLiteral("/proc/sys/kernel/ns_last_pid")).trimmed().toLongLong();
}

bool holdsSecret(const Entry& entry)
{
    return entry.path().contains(urlSecret) || entry.localPath().contains(urlSecret);
}

// "--hit URL": a second client of the service. Everything it needs is made
// before the first marker; between the markers it runs the job alone. It
// prints its bus name, the job's code, path and the entry's local path, the
// PIDs handed out in its namespace during the job and the questions asked.
int hitChild(const QString& url)
{
    auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
    VFS::ptr();
    VFS::ptr()->networkMountsManager()->mounts();
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    QScopedPointer<MountFuseEntryJob> job(new MountFuseEntryJob(authenticator, url));
    job->setDeleteOnFinish(false);
    int finished = 0;
    QObject::connect(job.data(), &Job::finished, [&finished] { ++finished; });

    bus->isServiceRegistered(beginMarker);
    const qint64 before = lastPid();
    job->start();
    const int finishedInStart = finished;
    const qint64 after = lastPid();
    bus->isServiceRegistered(endMarker);

    QTextStream out(stdout);
    out << QDBusConnection::sessionBus().baseService() << '\n'
        << job->error() << '\n'
        << finishedInStart << '\n'
        << job->path() << '\n'
        << VFS::ptr()->entry(job->path()).localPath() << '\n'
        << (after - before) << '\n'
        << authenticator->questions.size() + authenticator->yesNoQuestions.size() << '\n';
    return 0;
}

} // namespace

class TestFuseEntrySftp : public QObject
{
    Q_OBJECT

    QString m_root;
    QString m_sftpRoot;
    QScopedPointer<SshServer> m_server;

    static NetworkMountsManagerProxy* registry() { return VFS::ptr()->networkMountsManager(); }

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("needs root for the servers and accounts of its namespaces");
        if (!QFile::exists(QStringLiteral("/dev/fuse")) || !QFile::exists(QStringLiteral("/usr/sbin/sshd")))
            QSKIP("this machine has no FUSE device or no sshd");
        QVERIFY2(!qEnvironmentVariableIsEmpty("MARLIN_TEST_NAMESPACES"), "run it through tests/isolate --net-ns");
        m_root = QFileInfo(qEnvironmentVariable("MARLIN_TEST_ROOT")).canonicalFilePath();
        m_sftpRoot = VFS::settings()->mountRootPath() + QStringLiteral("/sftp");
        m_server.reset(new SshServer(m_root + QStringLiteral("/sshd")));
        QVERIFY(m_server->setUp(user, 4321, thePassword));
        const QString docs = m_server->userHome() + QStringLiteral("/docs");
        QVERIFY(QDir().mkpath(docs));
        QVERIFY(writeFile(docs + QStringLiteral("/readme"), remoteText));
        QVERIFY(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("4321:4321"), docs}) == 0);
        QVERIFY(m_server->start(22));
        QVERIFY(registry());
        QVERIFY(!VFS::ptr()->sftpNetworkEntry().isNull());
    }

    void cleanupTestCase()
    {
        for (const QString& name : QDir(m_sftpRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_sftpRoot + QLatin1Char('/') + name});
        if (m_server)
            m_server->stop();
    }

    // The home folder of the account, from a URL that holds a password the
    // server does not know: the authenticator's is typed. Neither the key,
    // nor an entry, nor a broadcast, nor the FUSE registry holds the URL's.
    void mountsHomeWithoutPasswordInKeys()
    {
        auto auth = QSharedPointer<ScriptedAuthenticator>::create();
        auth->yesNoAnswers = {true};
        auth->answers = {ScriptedAuthenticator::password(thePassword)};
        QSignalSpy broadcast(registry(), &NetworkMountsManagerProxy::mountAdded);
        QSignalSpy relayed(VFS::ptr(), &VFS::fuseMountAdded);
        auto* job = new MountFuseEntryJob(auth, QStringLiteral("sftp://sftpuser:%1@127.0.0.1/~/").arg(urlSecret));
        job->exec();
        QCOMPARE(job->errorString(), QString());
        QCOMPARE(job->error(), 0);
        QCOMPARE(auth->questions.size(), 1);
        QVERIFY(job->path().startsWith(VFS::ptr()->sftpNetworkEntry().path() + QLatin1Char('/')));
        QVERIFY(job->path().endsWith(QLatin1Char('/')));
        QVERIFY(!job->path().endsWith(QLatin1String("//")));
        const QString folder = m_sftpRoot + QStringLiteral("/sftpuser@127.0.0.1~");
        QCOMPARE(VFS::ptr()->entry(job->path()).localPath(), folder);
        QCOMPARE(readFile(folder + QStringLiteral("/docs/readme")), remoteText);

        const StringEntryMap mounts = registry()->mounts();
        QVERIFY(mounts.contains(homeUrl));
        for (auto it = mounts.cbegin(); it != mounts.cend(); ++it) {
            QVERIFY(!it.key().contains(urlSecret));
            QVERIFY(!holdsSecret(it.value()));
        }
        QVERIFY(!broadcast.isEmpty());
        QVERIFY(!relayed.isEmpty());
        for (const QSignalSpy* spy : {&broadcast, &relayed}) {
            for (const QList<QVariant>& args : *spy) {
                QVERIFY(!args.at(0).toString().contains(urlSecret));
                QVERIFY(!holdsSecret(args.at(1).value<Entry>()));
            }
        }
        const StringMap fuseMounts = VFS::ptr()->fuseMountsManager()->mounts();
        QCOMPARE(fuseMounts.value(homeUrl), folder);
        for (auto it = fuseMounts.cbegin(); it != fuseMounts.cend(); ++it)
            QVERIFY(!it.key().contains(urlSecret) && !it.value().contains(urlSecret));
    }

    // The dispatcher sends sftp URLs to the SFTP job, which finds the mount
    // in the FUSE registry: no second sshfs, no question.
    void dispatchReusesTheMount()
    {
        auto auth = QSharedPointer<ScriptedAuthenticator>::create();
        auto* job = new MountURLJob(auth, QStringLiteral("sftp://sftpuser@127.0.0.1/~/docs"));
        QSignalSpy finished(job, &Job::finished);
        job->start();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(job->error(), 0);
        QCOMPARE(job->url(), QStringLiteral("sftp://sftpuser@127.0.0.1/~/docs"));
        QCOMPARE(job->localPath(), m_sftpRoot + QStringLiteral("/sftpuser@127.0.0.1~/docs"));
        QVERIFY(auth->questions.isEmpty());
    }

    // A second client resolves a file of the mounted account inside start(),
    // with one mounts() call, no new process or thread and no question.
    void secondProcessRegistryHit()
    {
        BusCallMonitor monitor;
        QVERIFY(monitor.start());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No sshfs to be found, and the short-lived client quits without
        // the teardown of a full run.
        env.insert(QStringLiteral("PATH"), m_root + QStringLiteral("/nothing"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral("/usr/bin/unshare"),
                    {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--"),
                     QCoreApplication::applicationFilePath(), QStringLiteral("--hit"),
                     QStringLiteral("sftp://sftpuser@127.0.0.1/~/docs/readme")});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(monitor.sync(QStringLiteral("marlin.test.childdone")));
        const QStringList lines = QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines.at(1), QStringLiteral("0"));
        QCOMPARE(lines.at(2), QStringLiteral("1"));
        QVERIFY(lines.at(3).startsWith(VFS::ptr()->sftpNetworkEntry().path() + QLatin1Char('/')));
        QVERIFY(lines.at(3).endsWith(QLatin1String("/docs/readme")));
        const QString localPath = m_sftpRoot + QStringLiteral("/sftpuser@127.0.0.1~/docs/readme");
        QCOMPARE(lines.at(4), localPath);
        QCOMPARE(readFile(localPath), readFile(m_server->userHome() + QStringLiteral("/docs/readme")));
        QCOMPARE(lines.at(5), QStringLiteral("0"));
        QCOMPARE(lines.at(6), QStringLiteral("0"));

        const QList<BusCallMonitor::Call> calls = monitor.callsBetween(lines.at(0), beginMarker, endMarker);
        QStringList seen;
        for (const BusCallMonitor::Call& call : calls)
            seen << call.destination + QLatin1Char(' ') + call.path + QLatin1Char(' ') + call.member;
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.at(0).member, QStringLiteral("mounts"));
        QCOMPARE(calls.at(0).path, QStringLiteral("/NetworkMountsManager"));
        QVERIFY2(calls.size() == 1, qPrintable(seen.join(QLatin1String("; "))));
    }

    // The account's root, mounted after its home folder, is a place of its
    // own: each URL leads to its own mount's files.
    void rootAndHomeAreTwoPlaces()
    {
        auto auth = QSharedPointer<ScriptedAuthenticator>::create();
        auth->answers = {ScriptedAuthenticator::password(thePassword)};
        const QString file = m_server->userHome() + QStringLiteral("/docs/readme");
        auto* job = new MountFuseEntryJob(auth, QStringLiteral("sftp://sftpuser@127.0.0.1") + file);
        job->exec();
        QCOMPARE(job->errorString(), QString());
        QCOMPARE(job->error(), 0);
        const QString localPath = VFS::ptr()->entry(job->path()).localPath();
        QCOMPARE(localPath, m_sftpRoot + QStringLiteral("/sftpuser@127.0.0.1") + file);
        QCOMPARE(readFile(localPath), readFile(file));

        const Entry home = registry()->mounts().value(homeUrl);
        QCOMPARE(VFS::ptr()->entry(home.path()).localPath(), m_sftpRoot + QStringLiteral("/sftpuser@127.0.0.1~"));
        QCOMPARE(VFS::ptr()->getOriginalUrlForNetworkEntry(VFS::ptr()->entry(home.path() + QStringLiteral("/docs"))),
                 QStringLiteral("sftp://sftpuser@127.0.0.1/~/docs"));
        QVERIFY(home.path() != job->path().left(home.path().size()));
    }
};

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--hit") == 0) {
        QCoreApplication app(argc, argv);
        return hitChild(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestFuseEntrySftp test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_fuseentrysftp.moc"

// The WebDAV mount job against Apache over TLS, through the real kio-fuse
// that wren-vfs-service starts. Everything runs in the test's own mount
// namespace, where the test CA is the only one /etc/ssl/certs holds, and on
// its private bus, where KIO's helper daemons can be activated.

#include "davserver.h"
#include "kiodaemons.h"
#include "scriptedauthenticator.h"

#include "clients/fusemountsmanagerproxy.h"
#include "mounting/mountdavsurljob.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <sys/mount.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

// The folder that withoutKioFuse() covers with an empty one to make the start of kio-fuse fail.
const char libexec[] = "/usr/lib/x86_64-linux-gnu/libexec";

// Passwords that must show up nowhere but in the password cache.
const QString bobPassword = QStringLiteral("bob-Secret-17");
// Holds "@", "/", ":" and a literal "%2F", which would change the meaning of a URL if they were
// pasted into it unencoded, or decoded once too often.
const QString carolPassword = QStringLiteral("c@rol/Secret%2F:x");
const QString davePassword = QStringLiteral("dave-Secret-23");
const QString badPassword = QStringLiteral("wrong-Secret-99");

// True only if the whole content was accepted; a short write counts as failure. An existing file
// is replaced.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// An unreadable file gives the same empty array as an empty one, so callers that compare the
// content should expect something non-empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct JobResult
{
    // Stays -1 if the job never reports, which keeps that case apart from success, 0.
    int error = -1;
    QString errorString;
    QString url;
    QString localPath;
};

// Runs the job with start() alone, without an event loop. The job must therefore finish before
// start() returns: the lambda writes into the local result by reference. The values are copied
// inside the slot because the job is not kept and may be deleted after it has finished.
JobResult runJob(const QSharedPointer<ScriptedAuthenticator>& authenticator, const QString& url)
{
    auto* job = new MountDavsURLJob(authenticator, url);
    JobResult result;
    QObject::connect(job, &Job::finished, [&result](Job* finished) {
        auto* davs = static_cast<MountDavsURLJob*>(finished);
        result.error = davs->error();
        result.errorString = davs->errorString();
        result.url = davs->url();
        result.localPath = davs->localPath();
    });
    job->start();
    return result;
}

// Only asks the bus whether the name has an owner, which does not activate the service.
bool kioFuseRuns()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.kde.KIOFuse"));
}

} // namespace

// The slots run in the order of their declaration, and the tests depend on it. refusedUrls()
// expects that kio-fuse is not on the bus yet, so it comes before the first mount. The later tests
// share one daemon and collect strings in m_seen, and passwordsAppearNowhere() comes last because
// it searches them and ends the service.
class TestMountDavsURLJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void refusedUrls_data();
    void refusedUrls();
    void withoutKioFuse();
    void mountsAndReads();
    void davsSchemeAndPasswordSigns();
    void wrongPassword();
    void cancelledLogin();
    void byteNamesInTheUrl_data();
    void byteNamesInTheUrl();
    void passwordsAppearNowhere();

private:
    QString davUrl(const QString& user, const QString& path = QStringLiteral("/dav/")) const;

    QString m_root;
    QScopedPointer<DavServer> m_server;
    QProcess m_service;
    QByteArray m_serviceOutput;
    // URLs, local paths and messages that the jobs handed out, gathered for the password search at
    // the end. A new test that mounts something should add its own.
    QStringList m_seen;
};

QString TestMountDavsURLJob::davUrl(const QString& user, const QString& path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("webdavs"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server->port());
    url.setUserName(user);
    url.setPath(path);
    return url.toString();
}

void TestMountDavsURLJob::initTestCase()
{
    m_root = qEnvironmentVariable("MARLIN_TEST_ROOT") + QStringLiteral("/dav");
    m_server.reset(new DavServer(m_root));
    QVERIFY(m_server->setUp());
    QVERIFY(writeFile(m_server->davFolder() + QStringLiteral("/hello.txt"), "hello over TLS\n"));
    QVERIFY(m_server->addUser(QStringLiteral("bob"), bobPassword));
    QVERIFY(m_server->addUser(QStringLiteral("carol"), carolPassword));
    QVERIFY(m_server->addUser(QStringLiteral("dave"), davePassword));
    QVERIFY(m_server->start());

    // KIO's password server must not start the wallet daemon.
    QVERIFY(writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/kwalletrc"),
                      "[Wallet]\nEnabled=false\n"));
    {
        // The inner block matters: QSettings writes its file at the latest when it is destroyed,
        // so the value is on disk before the service starts and reads it.
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("norvale"),
                           QStringLiteral("marlin"));
        settings.setValue(QStringLiteral("Global/serviceLifeTime"), 600000);
    }
    // The service runs under the test's eyes, so that its output can be read.
    m_service.setProcessChannelMode(QProcess::MergedChannels);
    m_service.start(QStringLiteral(MARLIN_TEST_BINARY_DIR "/services/vfs/wren-vfs-service"),
                    QStringList());
    QVERIFY(m_service.waitForStarted());
    // waitForStarted() tells only that the process exists. The service can be reached once it owns
    // its bus name, so VFS::ptr() is not used before that.
    QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(
                                 QStringLiteral("kavolinux.marlin.vfs")),
                             20000);
    QVERIFY(VFS::ptr());
}

void TestMountDavsURLJob::cleanupTestCase()
{
    // KIO's daemons outlive the bus that started them: they end here, and
    // with them their hold on the test's output.
    stopKioDaemons();

    const QString mountPath = VFS::settings()->kioFuseMountPath();
    // After a full run passwordsAppearNowhere() has already ended the service. This covers runs in
    // which that test failed early or was not selected.
    if (m_service.state() != QProcess::NotRunning) {
        m_service.terminate();
        m_service.waitForFinished();
    }
    // The exit code is ignored, since there may be nothing mounted at this point.
    QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), mountPath});
    if (m_server)
        m_server->stop();
}

void TestMountDavsURLJob::refusedUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");
    QTest::newRow("ftp") << "ftp://127.0.0.1/dav/" << 2 << "Url scheme is not davs";
    QTest::newRow("https") << "https://127.0.0.1/dav/" << 2 << "Url scheme is not davs";
    QTest::newRow("local file") << "/dav/" << 2 << "Url scheme is not davs";
    QTest::newRow("no host") << "davs:///dav/" << 2 << "Url must contain host name";
    QTest::newRow("webdavs, no host") << "webdavs:/dav/" << 2 << "Url must contain host name";
}

void TestMountDavsURLJob::refusedUrls()
{
    QFETCH(QString, url);
    QFETCH(int, error);
    QFETCH(QString, message);
    auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
    const JobResult result = runJob(authenticator, url);
    QCOMPARE(result.error, error);
    QCOMPARE(result.errorString, message);
    QVERIFY(result.localPath.isEmpty());
    // The URL is rejected before the user is asked for a password.
    QVERIFY(authenticator->questions.isEmpty());
    // The service was not asked to start anything.
    QVERIFY(!kioFuseRuns());
}

void TestMountDavsURLJob::withoutKioFuse()
{
    QTemporaryDir empty;
    // Binds an empty folder over the libexec folder. The service is a child of this process and
    // shares its mount namespace, so it finds no kio-fuse there either.
    QCOMPARE(::mount(QFile::encodeName(empty.path()).constData(), libexec, nullptr, MS_BIND, nullptr), 0);
    auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
    authenticator->answers << ScriptedAuthenticator::password(bobPassword);
    // The cover is taken off straight after the job and before the checks: a failing QCOMPARE
    // returns from the function, and the later tests would then run without kio-fuse. MNT_DETACH
    // removes it even if something still uses the folder.
    const JobResult result = runJob(authenticator, davUrl(QStringLiteral("bob")));
    ::umount2(libexec, MNT_DETACH);
    QCOMPARE(result.error, 3);
    QCOMPARE(result.errorString, QStringLiteral("Failed to start kio-fuse"));
    // kio-fuse has to be up before the login question, so the queued answer stays unused.
    QVERIFY(authenticator->questions.isEmpty());
}

void TestMountDavsURLJob::mountsAndReads()
{
    auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
    authenticator->answers << ScriptedAuthenticator::password(bobPassword);
    const QString url = davUrl(QStringLiteral("bob"));
    const JobResult result = runJob(authenticator, url);
    QCOMPARE(result.errorString, QString());
    QCOMPARE(result.error, 0);
    QCOMPARE(result.url, url);
    QVERIFY(result.localPath.startsWith(VFS::settings()->kioFuseMountPath() + QLatin1Char('/')));
    m_seen << result.url << result.localPath;

    QCOMPARE(authenticator->questions.size(), 1);
    const ScriptedAuthenticator::Question& question = authenticator->questions.constFirst();
    QCOMPARE(question.user, QStringLiteral("bob"));
    QCOMPARE(question.title, QStringLiteral("Access denied"));
    QCOMPARE(question.text, QStringLiteral("Enter host password for user:"));
    // The recorded fields are protocol, domain, server and object, joined by "|". Domain and
    // object are empty, and the port is not part of the resource.
    QCOMPARE(authenticator->resources, QStringList{QStringLiteral("webdavs||127.0.0.1|")});
    QCOMPARE(authenticator->approvals, 1);
    QVERIFY(authenticator->clearedPasswords.isEmpty());

    // Registered under the URL as given, for every client to see.
    QCOMPARE(VFS::ptr()->fuseMountsManager()->mounts().value(url), result.localPath);

    const QString hello = result.localPath + QStringLiteral("/hello.txt");
    QCOMPARE(readFile(hello), QByteArray("hello over TLS\n"));
    const QUrl remote = VFS::ptr()->urlForKioFuseLocalPath(hello);
    // The way back from local path to URL restores user, port and path, but no password.
    QCOMPARE(remote.toString(), davUrl(QStringLiteral("bob"), QStringLiteral("/dav/hello.txt")));
    m_seen << remote.toString();
}

void TestMountDavsURLJob::davsSchemeAndPasswordSigns()
{
    // No user in the URL: the authenticator names one. The password holds
    // the signs that a URL would have to encode.
    auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
    // One answer supplies both the name and the password, so a single question is enough.
    authenticator->answers << ScriptedAuthenticator::changeUser(QStringLiteral("carol"), carolPassword);
    const QString url = QStringLiteral("davs://127.0.0.1:%1/dav/").arg(m_server->port());
    const JobResult result = runJob(authenticator, url);
    QCOMPARE(result.errorString, QString());
    QCOMPARE(result.error, 0);
    // The job reports the URL as it was given: still davs and without a user, although carol has
    // logged in.
    QCOMPARE(result.url, url);
    QCOMPARE(authenticator->questions.constFirst().user, QString());
    QCOMPARE(readFile(result.localPath + QStringLiteral("/hello.txt")), QByteArray("hello over TLS\n"));
    m_seen << result.url << result.localPath;
}

void TestMountDavsURLJob::wrongPassword()
{
    auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
    authenticator->answers << ScriptedAuthenticator::password(badPassword);
    // Not used by the first job, which ends after one rejected login. It stays queued for the
    // second job, which shares this authenticator.
    authenticator->answers << ScriptedAuthenticator::password(davePassword);
    const JobResult result = runJob(authenticator, davUrl(QStringLiteral("dave")));
    QCOMPARE(result.error, 3);
    QCOMPARE(result.errorString, QStringLiteral("Access denied"));
    QVERIFY(result.localPath.isEmpty());
    // One request per start.
    QCOMPARE(authenticator->questions.size(), 1);
    // A rejected password is cleared under its user name, and approval is left out. Otherwise the
    // wrong password could be offered again.
    QCOMPARE(authenticator->clearedPasswords, QStringList{QStringLiteral("dave")});
    QCOMPARE(authenticator->approvals, 0);
    m_seen << result.url << result.errorString;

    // The rejected login is not kept: the right one mounts next time.
    const JobResult second = runJob(authenticator, davUrl(QStringLiteral("dave")));
    QCOMPARE(second.error, 0);
    QCOMPARE(readFile(second.localPath + QStringLiteral("/hello.txt")), QByteArray("hello over TLS\n"));
    m_seen << second.url << second.localPath;
}

void TestMountDavsURLJob::cancelledLogin()
{
    auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
    authenticator->answers << ScriptedAuthenticator::cancel();
    // Although mountsAndReads() has already mounted this URL, the job is expected to ask for a
    // login again, and cancelling gives error 4.
    const JobResult result = runJob(authenticator, davUrl(QStringLiteral("bob")));
    QCOMPARE(result.error, 4);
    QCOMPARE(result.errorString, QStringLiteral("Accessing davs resource was cancelled"));
    QVERIFY(result.localPath.isEmpty());
    // The daemon stays for the mounts it holds.
    QVERIFY(kioFuseRuns());
}

// Folder names that are easily damaged on the way. "%41" must not turn into "A", "-rf" must not be
// taken for an option, and 240 bytes come close to the limit of 255 for one name on Linux.
void TestMountDavsURLJob::byteNamesInTheUrl_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("blank") << QByteArray("two words");
    QTest::newRow("percent") << QByteArray("100% sure %41");
    QTest::newRow("leading dash") << QByteArray("-rf");
    QTest::newRow("near NAME_MAX") << QByteArray(240, 'n');
}

void TestMountDavsURLJob::byteNamesInTheUrl()
{
    QFETCH(QByteArray, name);
    const QByteArray folder = QFile::encodeName(m_server->davFolder()) + '/' + name;
    QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
    // The file holds the name of its folder, so a read that ends up in another row's folder is
    // noticed.
    QVERIFY(writeFile(QFile::decodeName(folder + "/inside.txt"), name));

    auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
    authenticator->answers << ScriptedAuthenticator::password(bobPassword);
    const QString path = QStringLiteral("/dav/") + QFile::decodeName(name) + QLatin1Char('/');
    const JobResult result = runJob(authenticator, davUrl(QStringLiteral("bob"), path));
    QCOMPARE(result.error, 0);
    QCOMPARE(readFile(result.localPath + QStringLiteral("/inside.txt")), name);
    const QUrl remote = VFS::ptr()->urlForKioFuseLocalPath(result.localPath + QStringLiteral("/inside.txt"));
    // QUrl::path() returns the decoded form, so it can be compared directly with the unencoded
    // path.
    QCOMPARE(remote.path(), path + QStringLiteral("inside.txt"));
    m_seen << result.url << result.localPath << remote.toString();
}

void TestMountDavsURLJob::passwordsAppearNowhere()
{
    // The password with special signs is searched for in its encoded form too. The "@" becomes %40
    // and the "%" becomes %25, so the plain text would not match a URL that holds it.
    const QStringList passwords{bobPassword, carolPassword, davePassword, badPassword,
                                QString::fromLatin1(QUrl::toPercentEncoding(carolPassword))};
    QStringList places = m_seen;
    // The FUSE registry, as every client sees it.
    const StringMap registered = VFS::ptr()->fuseMountsManager()->mounts();
    for (auto it = registered.cbegin(); it != registered.cend(); ++it)
        places << it.key() << it.value();
    // The mount table and the folder names that kio-fuse made.
    places << QString::fromUtf8(readFile(QStringLiteral("/proc/self/mountinfo")));
    // Lists only the first level below the mount point; the host folders follow separately.
    QDirIterator names(VFS::settings()->kioFuseMountPath(), QDir::Dirs | QDir::NoDotAndDotDot);
    while (names.hasNext())
        places << names.next();
    const QString root = VFS::settings()->kioFuseMountPath() + QStringLiteral("/webdavs");
    const QStringList hosts = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // An empty list would let the search succeed without having looked at a single host folder.
    QVERIFY(!hosts.isEmpty());
    places << hosts;
    // The service's own output.
    m_service.terminate();
    // The service is ended only now because the registry above is read through it. Once it has
    // exited, readAll() returns its output complete to the end.
    QVERIFY(m_service.waitForFinished());
    places << QString::fromLocal8Bit(m_service.readAll());

    for (const QString& place : qAsConst(places)) {
        // The message shows the place in which a password was found.
        for (const QString& password : passwords)
            QVERIFY2(!place.contains(password), qPrintable(place));
    }
}

QTEST_GUILESS_MAIN(TestMountDavsURLJob)
#include "tst_mountdavsurljob.moc"

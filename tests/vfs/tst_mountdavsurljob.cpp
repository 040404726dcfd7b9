// The WebDAV mount job against Apache over TLS, through the real kio-fuse
// that wren-vfs-service starts. Everything runs in the test's own mount
// namespace, where the test CA is the only one /etc/ssl/certs holds, and on
// its private bus, where KIO's helper daemons can be activated.

#include "scriptedauthenticator.h"

#include "fusemountsmanagerproxy.h"
#include "mountdavsurljob.h"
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
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <sys/mount.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const char libexec[] = "/usr/lib/x86_64-linux-gnu/libexec";

// Passwords that must show up nowhere but in the password cache.
const QString bobPassword = QStringLiteral("bob-Secret-17");
// At sign, slash and colon would end a part of a URL, and %2F is meant literally: decoded once too
// often it would turn into a slash.
const QString carolPassword = QStringLiteral("c@rol/Secret%2F:x");
const QString davePassword = QStringLiteral("dave-Secret-23");
const QString badPassword = QStringLiteral("wrong-Secret-99");

// Tells whether the program ran to its end with exit code 0; failing to start, crashing or taking
// more than 60 seconds gives false. The input pipe is closed after the write, so a program that
// reads to end of file gets there. The warning shows neither arguments nor input, which keeps
// passwords out of the log.
bool run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return false;
    process.write(input);
    process.closeWriteChannel();
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    // Their chatter only when something went wrong.
    if (!ok)
        qWarning("%s: %s", qPrintable(program), process.readAll().constData());
    return ok;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A file that cannot be opened gives the same result as an empty one, so a check has to compare
// with content that is not empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Listening without naming a port makes the system pick an unused one. The server closes on
// return, which frees the port for Apache. Gives 0 when listening fails.
quint16 freePort()
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost) ? server.serverPort() : 0;
}

// What a job reported through its finished signal. The error stays -1 when that signal did not
// come before start() returned; the tests expect 0 for a mount, 2 for a refused URL, 3 for a
// failure and 4 for a cancelled login.
struct JobResult
{
    int error = -1;
    QString errorString;
    QString url;
    QString localPath;
};

// Runs one job and copies out its results. The handler writes to a local variable, so finished has
// to be emitted before start() returns. Everything is taken inside the handler, and the job is not
// touched after start().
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

bool kioFuseRuns()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.kde.KIOFuse"));
}

} // namespace

// QtTest runs the slots in the order declared here, and the order matters. refusedUrls checks that
// kio-fuse does not run, so it comes ahead of the tests that mount. passwordsAppearNowhere
// searches what the others collected in m_seen and ends the service, so nothing that needs the
// service can follow it.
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
    bool startApache();

    QString m_root;
    QString m_conf;
    quint16 m_port = 0;
    QProcess m_service;
    QByteArray m_serviceOutput;
    QStringList m_seen;
};

// Builds the webdavs URL of a path on the test server, with a user but no password. The path is
// taken as decoded text, so a percent sign in it is encoded: /dav/%41/ comes out as /dav/%2541/
// and is not read as /dav/A/.
QString TestMountDavsURLJob::davUrl(const QString& user, const QString& path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("webdavs"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    url.setUserName(user);
    url.setPath(path);
    return url.toString();
}

// Writes the configuration, starts the server and waits until its port accepts connections. The
// certificate, its key and the users file have to exist already.
bool TestMountDavsURLJob::startApache()
{
    const QString d = m_root;
    m_port = freePort();
    // %1 is the test's folder and %2 the port. SSLEngine stands outside any section, so the one
    // port speaks TLS. Require valid-user lets in every login listed in the users file.
    const QString conf = QStringLiteral(
        "ServerRoot %1\nPidFile %1/httpd.pid\nListen 127.0.0.1:%2\nServerName 127.0.0.1\n"
        "LoadModule mpm_event_module /usr/lib/apache2/modules/mod_mpm_event.so\n"
        "LoadModule authz_core_module /usr/lib/apache2/modules/mod_authz_core.so\n"
        "LoadModule authz_user_module /usr/lib/apache2/modules/mod_authz_user.so\n"
        "LoadModule authn_core_module /usr/lib/apache2/modules/mod_authn_core.so\n"
        "LoadModule authn_file_module /usr/lib/apache2/modules/mod_authn_file.so\n"
        "LoadModule auth_basic_module /usr/lib/apache2/modules/mod_auth_basic.so\n"
        "LoadModule dav_module /usr/lib/apache2/modules/mod_dav.so\n"
        "LoadModule dav_fs_module /usr/lib/apache2/modules/mod_dav_fs.so\n"
        "LoadModule ssl_module /usr/lib/apache2/modules/mod_ssl.so\n"
        "User nobody\nGroup nogroup\n"
        "ErrorLog %1/logs/error.log\nLogLevel warn\n"
        "DocumentRoot %1/htdocs\nDavLockDB %1/logs/davlock\n"
        "SSLEngine on\nSSLCertificateFile %1/server.pem\nSSLCertificateKeyFile %1/server.key\n"
        "<Location /dav>\n  Dav On\n  AuthType Basic\n  AuthName \"Marlin test\"\n"
        "  AuthUserFile %1/users\n  Require valid-user\n</Location>\n")
                             .arg(d)
                             .arg(m_port);
    // Set before the start, so that cleanupTestCase also sends a stop after a start that failed
    // halfway.
    m_conf = d + QStringLiteral("/httpd.conf");
    if (!writeFile(m_conf, conf.toUtf8()))
        return false;
    if (!run(QStringLiteral("apache2"), {QStringLiteral("-f"), m_conf, QStringLiteral("-k"),
                                         QStringLiteral("start")}))
        return false;
    // The start command may return before the server listens. Each of the 200 rounds tries for up
    // to 100 ms and then pauses for 50 ms, so the wait gives up after about 30 seconds at most.
    for (int i = 0; i < 200; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(100))
            return true;
        QTest::qWait(50);
    }
    return false;
}

// The steps build on each other: Apache needs the certificate and the logins, and the service
// starts when trust, server and settings are in place. When a step fails, QtTest skips the tests
// but still runs cleanupTestCase.
void TestMountDavsURLJob::initTestCase()
{
    m_root = qEnvironmentVariable("MARLIN_TEST_ROOT") + QStringLiteral("/dav");
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/htdocs/dav")));
    // DavLockDB and the error log lie here. The permissions set below are hexadecimal flags with
    // one digit each for owner, user, group and others, so 0x7777 gives read, write and execute to
    // all.
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/logs")));
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/certs")));
    // The server's workers run as nobody when the test runs as root.
    QVERIFY(QFile::setPermissions(m_root + QStringLiteral("/logs"),
                                  QFileDevice::Permissions(0x7777)));
    QVERIFY(writeFile(m_root + QStringLiteral("/htdocs/dav/hello.txt"), "hello over TLS\n"));

    // A test CA, trusted alone in this namespace, and the server's
    // certificate for 127.0.0.1.
    const QString ca = m_root + QStringLiteral("/certs/marlin-test-ca.pem");
    QVERIFY(run(QStringLiteral("openssl"),
                {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", m_root + "/ca.key",
                 "-out", ca, "-days", "2", "-subj", "/CN=Marlin Test CA"}));
    QVERIFY(run(QStringLiteral("openssl"),
                {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", m_root + "/server.key", "-out",
                 m_root + "/server.csr", "-subj", "/CN=127.0.0.1"}));
    // Clients match an IP address against the subjectAltName, not the common name. The signing
    // step below takes the extensions from this file.
    QVERIFY(writeFile(m_root + "/ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"));
    QVERIFY(run(QStringLiteral("openssl"),
                {"x509", "-req", "-in", m_root + "/server.csr", "-CA", ca, "-CAkey",
                 m_root + "/ca.key", "-CAcreateserial", "-out", m_root + "/server.pem", "-days", "2",
                 "-extfile", m_root + "/ext.cnf"}));
    // Creates the hash-named links by which OpenSSL finds a CA in a folder; without them the test
    // CA would sit there unseen.
    QVERIFY(run(QStringLiteral("openssl"), {"rehash", m_root + "/certs"}));
    QCOMPARE(::mount(QFile::encodeName(m_root + "/certs").constData(), "/etc/ssl/certs", nullptr,
                     MS_BIND, nullptr),
             0);

    // Logins: passwords go to htpasswd on its input, never as arguments.
    const QString users = m_root + QStringLiteral("/users");
    // -c creates the file anew, so only the first call may have it: on a later one it would drop
    // the logins already there. -i reads the password from standard input.
    QVERIFY(run(QStringLiteral("htpasswd"), {"-i", "-c", users, "bob"}, bobPassword.toUtf8()));
    QVERIFY(run(QStringLiteral("htpasswd"), {"-i", users, "carol"}, carolPassword.toUtf8()));
    QVERIFY(run(QStringLiteral("htpasswd"), {"-i", users, "dave"}, davePassword.toUtf8()));
    QVERIFY(startApache());

    // KIO's password server must not start the wallet daemon.
    QVERIFY(writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/kwalletrc"),
                      "[Wallet]\nEnabled=false\n"));
    {
        // The block ends the object's life, which writes the settings to disk before the service
        // starts.
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("norvale"),
                           QStringLiteral("marlin"));
        settings.setValue(QStringLiteral("Global/serviceLifeTime"), 600000);
    }
    // The service runs under the test's eyes, so that its output can be read.
    m_service.setProcessChannelMode(QProcess::MergedChannels);
    m_service.start(QStringLiteral(MARLIN_TEST_BINARY_DIR "/services/vfs/wren-vfs-service"),
                    QStringList());
    QVERIFY(m_service.waitForStarted());
    // A process that has just started may not have claimed its bus name yet, and the tests' calls
    // go to that name.
    QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(
                                 QStringLiteral("kavolinux.marlin.vfs")),
                             20000);
    QVERIFY(VFS::ptr());
}

// Runs even after a failed initTestCase, so it checks the service's state and m_conf before it
// stops the service and Apache.
void TestMountDavsURLJob::cleanupTestCase()
{
    // KIO's daemons outlive the bus that started them: they end here, and
    // with them their hold on the test's output.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // A set, because several of these names may belong to one process, which then gets one signal.
    QSet<uint> helpers;
    for (const char* name : {"org.kde.kiod5", "org.kde.kpasswdserver", "org.kde.kssld5",
                             "org.kde.kcookiejar5"}) {
        const QDBusReply<uint> pid = bus->servicePid(QLatin1String(name));
        if (pid.isValid() && pid.value() != 0)
            helpers.insert(pid.value());
    }
    for (uint pid : qAsConst(helpers))
        ::kill(pid_t(pid), SIGTERM);

    const QString mountPath = VFS::settings()->kioFuseMountPath();
    if (m_service.state() != QProcess::NotRunning) {
        m_service.terminate();
        m_service.waitForFinished();
    }
    QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), mountPath});
    if (!m_conf.isEmpty()) {
        // The stop command only signals the server, so the wait is for the PID file, which Apache
        // removes as it ends.
        run(QStringLiteral("apache2"), {"-f", m_conf, "-k", "stop"});
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(m_root + QStringLiteral("/httpd.pid")), 20000);
    }
    ::umount2("/etc/ssl/certs", MNT_DETACH);
}

// webdavs passes the scheme check as davs does, so its row fails on the missing host. A bare path
// has no scheme at all and fails on that first.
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
    QVERIFY(authenticator->questions.isEmpty());
    // The service was not asked to start anything.
    QVERIFY(!kioFuseRuns());
}

// A password is at hand but must not be asked for: the daemon has to start before the login
// begins.
void TestMountDavsURLJob::withoutKioFuse()
{
    QTemporaryDir empty;
    QCOMPARE(::mount(QFile::encodeName(empty.path()).constData(), libexec, nullptr, MS_BIND, nullptr), 0);
    auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
    authenticator->answers << ScriptedAuthenticator::password(bobPassword);
    // The folder is uncovered again before the first comparison, because a failing QCOMPARE leaves
    // the function at once and later tests need the real kio-fuse.
    const JobResult result = runJob(authenticator, davUrl(QStringLiteral("bob")));
    ::umount2(libexec, MNT_DETACH);
    QCOMPARE(result.error, 3);
    QCOMPARE(result.errorString, QStringLiteral("Failed to start kio-fuse"));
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
    QCOMPARE(authenticator->resources, QStringList{QStringLiteral("webdavs||127.0.0.1|")});
    // A login that worked is approved once and no password is cleared, the reverse of what
    // wrongPassword expects.
    QCOMPARE(authenticator->approvals, 1);
    QVERIFY(authenticator->clearedPasswords.isEmpty());

    // Registered under the URL as given, for every client to see.
    QCOMPARE(VFS::ptr()->fuseMountsManager()->mounts().value(url), result.localPath);

    const QString hello = result.localPath + QStringLiteral("/hello.txt");
    QCOMPARE(readFile(hello), QByteArray("hello over TLS\n"));
    const QUrl remote = VFS::ptr()->urlForKioFuseLocalPath(hello);
    QCOMPARE(remote.toString(), davUrl(QStringLiteral("bob"), QStringLiteral("/dav/hello.txt")));
    m_seen << remote.toString();
}

void TestMountDavsURLJob::davsSchemeAndPasswordSigns()
{
    // No user in the URL: the authenticator names one. The password holds
    // the signs that a URL would have to encode.
    auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
    authenticator->answers << ScriptedAuthenticator::changeUser(QStringLiteral("carol"), carolPassword);
    // Written out because davUrl() gives webdavs and a user. The result must carry the davs URL
    // unchanged.
    const QString url = QStringLiteral("davs://127.0.0.1:%1/dav/").arg(m_port);
    const JobResult result = runJob(authenticator, url);
    QCOMPARE(result.errorString, QString());
    QCOMPARE(result.error, 0);
    QCOMPARE(result.url, url);
    QCOMPARE(authenticator->questions.constFirst().user, QString());
    QCOMPARE(readFile(result.localPath + QStringLiteral("/hello.txt")), QByteArray("hello over TLS\n"));
    m_seen << result.url << result.localPath;
}

// dave has not logged in before this test, so no earlier login can hide the rejection. The two
// answers are used one per job: the first job takes the wrong password and fails without asking
// again, the second takes the right one.
void TestMountDavsURLJob::wrongPassword()
{
    auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
    authenticator->answers << ScriptedAuthenticator::password(badPassword);
    authenticator->answers << ScriptedAuthenticator::password(davePassword);
    const JobResult result = runJob(authenticator, davUrl(QStringLiteral("dave")));
    QCOMPARE(result.error, 3);
    QCOMPARE(result.errorString, QStringLiteral("Access denied"));
    QVERIFY(result.localPath.isEmpty());
    // One request per start.
    QCOMPARE(authenticator->questions.size(), 1);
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
    // mountsAndReads has already mounted this URL for bob, and still the login is asked for anew
    // and can be cancelled.
    const JobResult result = runJob(authenticator, davUrl(QStringLiteral("bob")));
    QCOMPARE(result.error, 4);
    QCOMPARE(result.errorString, QStringLiteral("Accessing davs resource was cancelled"));
    QVERIFY(result.localPath.isEmpty());
    // The daemon stays for the mounts it holds.
    QVERIFY(kioFuseRuns());
}

void TestMountDavsURLJob::byteNamesInTheUrl_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("blank") << QByteArray("two words");
    QTest::newRow("percent") << QByteArray("100% sure %41");
    QTest::newRow("leading dash") << QByteArray("-rf");
    QTest::newRow("near NAME_MAX") << QByteArray(240, 'n');
}

// The folder is made directly in the server's document tree and then reached through the mount.
// Its file holds the folder's own name, so a read that ended up in another folder would not match.
void TestMountDavsURLJob::byteNamesInTheUrl()
{
    QFETCH(QByteArray, name);
    const QByteArray folder = QFile::encodeName(m_root) + "/htdocs/dav/" + name;
    QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
    QVERIFY(writeFile(QFile::decodeName(folder + "/inside.txt"), name));

    auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
    authenticator->answers << ScriptedAuthenticator::password(bobPassword);
    const QString path = QStringLiteral("/dav/") + QFile::decodeName(name) + QLatin1Char('/');
    const JobResult result = runJob(authenticator, davUrl(QStringLiteral("bob"), path));
    QCOMPARE(result.error, 0);
    QCOMPARE(readFile(result.localPath + QStringLiteral("/inside.txt")), name);
    const QUrl remote = VFS::ptr()->urlForKioFuseLocalPath(result.localPath + QStringLiteral("/inside.txt"));
    // QUrl::path() gives fully decoded text, which is why it can be compared with the plain name:
    // /dav/100% sure %41/inside.txt.
    QCOMPARE(remote.path(), path + QStringLiteral("inside.txt"));
    m_seen << result.url << result.localPath << remote.toString();
}

// Gathers every place first and searches them at the end. The registry, the mount table and the
// folder names are read while the service still runs; only then is it ended for its output.
void TestMountDavsURLJob::passwordsAppearNowhere()
{
    // Only carol's password changes when percent-encoded, to c%40rol%2FSecret%252F%3Ax; the others
    // consist of letters, digits and hyphens.
    const QStringList passwords{bobPassword, carolPassword, davePassword, badPassword,
                                QString::fromLatin1(QUrl::toPercentEncoding(carolPassword))};
    QStringList places = m_seen;
    // The FUSE registry, as every client sees it.
    const StringMap registered = VFS::ptr()->fuseMountsManager()->mounts();
    for (auto it = registered.cbegin(); it != registered.cend(); ++it)
        places << it.key() << it.value();
    // The mount table and the folder names that kio-fuse made.
    places << QString::fromUtf8(readFile(QStringLiteral("/proc/self/mountinfo")));
    QDirIterator names(VFS::settings()->kioFuseMountPath(), QDir::Dirs | QDir::NoDotAndDotDot);
    while (names.hasNext())
        places << names.next();
    const QString root = VFS::settings()->kioFuseMountPath() + QStringLiteral("/webdavs");
    const QStringList hosts = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Guards against a search that passes because there was nothing to look at.
    QVERIFY(!hosts.isEmpty());
    places << hosts;
    // The service's own output.
    m_service.terminate();
    // The output is read after the end, so that it is complete; nothing has read from the process
    // before, and standard error is merged in.
    QVERIFY(m_service.waitForFinished());
    places << QString::fromLocal8Bit(m_service.readAll());

    for (const QString& place : qAsConst(places)) {
        for (const QString& password : passwords)
            QVERIFY2(!place.contains(password), qPrintable(place));
    }
}

QTEST_GUILESS_MAIN(TestMountDavsURLJob)
#include "tst_mountdavsurljob.moc"

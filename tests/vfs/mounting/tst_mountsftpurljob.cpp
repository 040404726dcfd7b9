// The SFTP mount job against real sshd servers (ports 22 and 2222) in the
// test's own network and mount namespaces, with the real VFS service's FUSE
// registry. The test user's password is typed through the pseudo-terminal;
// the accounts and root's home, where ssh keeps known_hosts, come from the
// common SshServer fixture.

#include "clients/fusemountsmanagerproxy.h"
#include "mounting/mountsftpurljob.h"
#include "runprogram.h"
#include "scriptedauthenticator.h"
#include "sshserver.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const QString user = QStringLiteral("sftpuser");
// Typed unchanged: blanks, quotes and "@".
const QString thePassword = QStringLiteral("pa ss\"'@wd x");
const QString host = QStringLiteral("127.0.0.1");

bool writeFile(const QString& path, const QByteArray& contents, bool append = false)
{
    QFile file(path);
    if (!file.open(append ? QIODevice::Append : QIODevice::WriteOnly))
        return false;
    return file.write(contents) == contents.size();
}

// Whether any process's arguments hold the text.
bool anyArgumentHolds(const QByteArray& text)
{
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : pids) {
        QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

// Checks every process's arguments while the job waits for the password.
class WatchingAuthenticator : public ScriptedAuthenticator
{
public:
    QStringList sshfsSeen;
    bool passwordInArguments = false;

    QString getAuth(bool ask, const QString& title, const QString& text, QString* user,
                    bool* userChanged, bool* canceled) override
    {
        QByteArray out;
        run(QStringLiteral("pgrep"), {QStringLiteral("-a"), QStringLiteral("sshfs")}, &out);
        sshfsSeen.append(QString::fromLocal8Bit(out));
        passwordInArguments = passwordInArguments || anyArgumentHolds(thePassword.toLocal8Bit())
            || anyArgumentHolds("pa ss");
        return ScriptedAuthenticator::getAuth(ask, title, text, user, userChanged, canceled);
    }
};

struct Result
{
    int error = -1;
    QString message;
    QString localPath;
    QString url;
};

bool inChild()
{
    return qEnvironmentVariableIsSet("SFTP_TEST_CHILD");
}

// Made before any thread exists, so that every later thread and child
// shares the namespace.
const bool networkNamespace = inChild() || ::unshare(CLONE_NEWNET) == 0;

} // namespace

class TestMountSFtpUrlJob : public QObject
{
    Q_OBJECT

    bool m_networkNamespace = networkNamespace;
    QString m_root;
    QString m_sftpRoot;
    QString m_sshd;
    QString m_shared;
    QScopedPointer<SshServer> m_server;
    QSharedPointer<WatchingAuthenticator> m_auth;
    std::thread m_resetter;
    std::atomic<bool> m_stopResetter{false};
    int m_resetSocket = -1;

    // A server that resets each connection before a word is said.
    void startResetter(int port)
    {
        m_resetSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QVERIFY(::bind(m_resetSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        QVERIFY(::listen(m_resetSocket, 4) == 0);
        m_resetter = std::thread([this] {
            while (!m_stopResetter) {
                const int connection = ::accept(m_resetSocket, nullptr, nullptr);
                if (connection < 0)
                    return;
                const linger reset{1, 0};
                ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                ::close(connection);
            }
        });
    }

    Result runJob(const QString& url)
    {
        auto* job = new MountSFtpURLJob(m_auth, url);
        job->exec();
        Result result{job->error(), job->errorString(), job->localPath(), job->url()};
        // The job and its terminal are gone before the caller goes on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        return result;
    }

    QString registered(const QString& key) const
    {
        return VFS::ptr()->fuseMountsManager()->mounts().value(key);
    }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_sftpRoot = VFS::settings()->mountRootPath() + QStringLiteral("/sftp");
        if (inChild())
            return;
        if (!m_networkNamespace || ::geteuid() != 0)
            QSKIP("needs root for its own network namespace and servers");
        if (!QFile::exists(QStringLiteral("/dev/fuse")) || !QFile::exists(QStringLiteral("/usr/sbin/sshd")))
            QSKIP("this machine has no FUSE device or no sshd");
        QVERIFY(run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}));
        m_root = QFileInfo(qEnvironmentVariable("MARLIN_TEST_ROOT")).canonicalFilePath();
        m_sshd = m_root + QStringLiteral("/sshd");
        m_shared = m_root + QStringLiteral("/shared");
        m_server.reset(new SshServer(m_sshd));
        QVERIFY(m_server->setUp(user, 4321, thePassword));
        const QString home = m_server->userHome();
        for (const QString& dir : QStringList{home + QStringLiteral("/docs"), m_shared})
            QVERIFY(QDir().mkpath(dir));
        QVERIFY(writeFile(home + QStringLiteral("/docs/readme"), "remote text\n"));
        QVERIFY(writeFile(m_shared + QStringLiteral("/note"), "shared\n"));
        QVERIFY(run(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("4321:4321"), home}));
        QVERIFY(m_server->start(22));
        QVERIFY(m_server->start(2222));
        startResetter(2223);
        QVERIFY(VFS::ptr()->fuseMountsManager());
    }

    void cleanupTestCase()
    {
        if (inChild() || m_sshd.isEmpty())
            return;
        for (const QString& name : QDir(m_sftpRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            run(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_sftpRoot + QLatin1Char('/') + name});
        m_server->stop();
        m_stopResetter = true;
        ::shutdown(m_resetSocket, SHUT_RDWR);
        if (m_resetter.joinable())
            m_resetter.join();
        ::close(m_resetSocket);
    }

    void init() { m_auth.reset(new WatchingAuthenticator); }

    void homeFolderAfterHostKey()
    {
        m_auth->yesNoAnswers = {true};
        m_auth->answers = {ScriptedAuthenticator::password(thePassword)};
        const Result result = runJob(QStringLiteral("sftp://sftpuser@127.0.0.1/~/docs"));
        QCOMPARE(result.error, 0);
        const QString folder = m_sftpRoot + QStringLiteral("/sftpuser@127.0.0.1~");
        QCOMPARE(result.localPath, folder + QStringLiteral("/docs"));
        // OpenSSH's own wording, shown as it stands.
        QCOMPARE(m_auth->yesNoQuestions.size(), 1);
        QVERIFY2(m_auth->yesNoQuestions.at(0).contains(QLatin1String("ED25519 key fingerprint is SHA256:")),
                 qPrintable(m_auth->yesNoQuestions.at(0)));
        QVERIFY(m_auth->yesNoQuestions.at(0).contains(
            QLatin1String("Are you sure you want to continue connecting (yes/no/[fingerprint])?")));
        QCOMPARE(m_auth->questions.size(), 1);
        QCOMPARE(m_auth->questions.at(0).user, user);
        QCOMPARE(m_auth->resources.at(0), QStringLiteral("sftp||127.0.0.1|"));
        QCOMPARE(m_auth->approvals, 1);
        QVERIFY(m_auth->sshfsSeen.at(0).contains(QLatin1String("sftpuser@127.0.0.1: ")));
        QVERIFY(!m_auth->passwordInArguments);
        QVERIFY(QFileInfo::exists(m_server->rootHome() + QStringLiteral("/.ssh/known_hosts")));
        QCOMPARE(registered(QStringLiteral("sftp://sftpuser@127.0.0.1/~/")), folder);
        // Read through the mount after the job and its terminal are gone.
        QCOMPARE(readFile(result.localPath + QStringLiteral("/readme")), QByteArray("remote text\n"));
        QVERIFY(!anyArgumentHolds(thePassword.toLocal8Bit()));
    }

    void secondProcessFindsTheMount()
    {
        // Another process, where no sshfs can be found: only the registry can answer.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SFTP_TEST_CHILD"), QStringLiteral("1"));
        environment.insert(QStringLiteral("PATH"), m_root + QStringLiteral("/nothing"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("registryHitInChild")});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
    }

    void registryHitInChild()
    {
        if (!inChild())
            QSKIP("runs in the child of secondProcessFindsTheMount");
        const Result result = runJob(QStringLiteral("sftp://sftpuser@127.0.0.1/~/docs/readme"));
        QCOMPARE(result.error, 0);
        QCOMPARE(result.localPath, m_sftpRoot + QStringLiteral("/sftpuser@127.0.0.1~/docs/readme"));
        QVERIFY(m_auth->questions.isEmpty());
    }

    void wrongPasswordAsksAgainAndMountsTheRoot()
    {
        m_auth->answers = {ScriptedAuthenticator::password(QStringLiteral("wrong")),
                           ScriptedAuthenticator::password(thePassword),
                           ScriptedAuthenticator::password(thePassword)};
        const Result result = runJob(QStringLiteral("sftp://sftpuser@127.0.0.1") + m_shared);
        QCOMPARE(result.error, 0);
        QCOMPARE(m_auth->clearedPasswords, QStringList{user});
        QCOMPARE(m_auth->questions.size(), 3);
        QVERIFY(m_auth->yesNoQuestions.isEmpty());
        const QString folder = m_sftpRoot + QStringLiteral("/sftpuser@127.0.0.1");
        QCOMPARE(result.localPath, folder + m_shared);
        QVERIFY(m_auth->sshfsSeen.at(0).contains(QLatin1String("sftpuser@127.0.0.1:/ ")));
        QCOMPARE(readFile(result.localPath + QStringLiteral("/note")), QByteArray("shared\n"));
        QCOMPARE(registered(QStringLiteral("sftp://sftpuser@127.0.0.1/")), folder);
        QVERIFY(!m_auth->passwordInArguments);
    }

    void changedUserOnAnotherPort()
    {
        // The server on port 2222 is another host key's question.
        m_auth->yesNoAnswers = {true};
        m_auth->answers = {ScriptedAuthenticator::changeUser(user),
                           ScriptedAuthenticator::password(thePassword)};
        const Result result = runJob(QStringLiteral("sftp://nobodyhere@127.0.0.1:2222/~/docs"));
        QCOMPARE(result.error, 0);
        QCOMPARE(result.url, QStringLiteral("sftp://sftpuser@127.0.0.1:2222/~/docs"));
        const QString folder = m_sftpRoot + QStringLiteral("/sftpuser@127.0.0.1:2222~");
        QCOMPARE(result.localPath, folder + QStringLiteral("/docs"));
        QVERIFY(isMountPoint(folder));
        QVERIFY(!QFileInfo::exists(m_sftpRoot + QStringLiteral("/nobodyhere@127.0.0.1:2222~")));
        QCOMPARE(m_auth->questions.size(), 2);
        QCOMPARE(m_auth->questions.at(0).user, QStringLiteral("nobodyhere"));
        QCOMPARE(m_auth->questions.at(1).user, user);
        QCOMPARE(registered(QStringLiteral("sftp://sftpuser@127.0.0.1:2222/~/")), folder);
        QCOMPARE(readFile(result.localPath + QStringLiteral("/readme")), QByteArray("remote text\n"));
        // The other server's log shows the login, this one's does not.
        QVERIFY(m_server->log(2222).contains("Accepted password for sftpuser"));
    }

    void cancel()
    {
        m_auth->answers = {ScriptedAuthenticator::cancel()};
        const Result result = runJob(QStringLiteral("sftp://other@127.0.0.1/~"));
        QCOMPARE(result.error, 2);
        QCOMPARE(result.message, QStringLiteral("Accessing sftp resource was cancelled"));
        QVERIFY(!QFileInfo::exists(m_sftpRoot + QStringLiteral("/other@127.0.0.1~")));
        QVERIFY(registered(QStringLiteral("sftp://other@127.0.0.1/~/")).isEmpty());
    }

    void resetBeforeAnyPassword()
    {
        const Result result = runJob(QStringLiteral("sftp://sftpuser@127.0.0.1:2223/"));
        QCOMPARE(result.error, 3);
        QCOMPARE(result.message, QStringLiteral("Connection failed"));
        QVERIFY(m_auth->questions.isEmpty());
        QVERIFY(!QFileInfo::exists(m_sftpRoot + QStringLiteral("/sftpuser@127.0.0.1:2223")));
    }

    void silentSshfsEndsTheAttempt()
    {
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QByteArray(MARLIN_TEST_SOURCE_DIR "/tests/vfs/standins-silent:") + path);
        MountSFtpURLJob::setSilenceTimeout(300);
        QElapsedTimer clock;
        clock.start();
        const Result result = runJob(QStringLiteral("sftp://silent@127.0.0.1/"));
        MountSFtpURLJob::setSilenceTimeout(30000);
        qputenv("PATH", path);
        QCOMPARE(result.error, 5);
        QCOMPARE(result.message, QStringLiteral("Mounting sftp resource failed"));
        QVERIFY(clock.elapsed() < 20000);
        QVERIFY(!QFileInfo::exists(m_sftpRoot + QStringLiteral("/silent@127.0.0.1")));
    }

    void refusedUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("message");
        QTest::newRow("scheme") << "ftp://sftpuser@127.0.0.1/" << "Url scheme is not sftp";
        QTest::newRow("no host") << "sftp:///x" << "Incorrect url";
        QTest::newRow("option user") << "sftp://-oProxyCommand=touch@127.0.0.1/" << "Incorrect url";
        QTest::newRow("option host") << "sftp://bob@-host/" << "Incorrect url";
        QTest::newRow("comma") << "sftp://a,allow_other@127.0.0.1/" << "Incorrect url";
        QTest::newRow("blank") << "sftp://a%20b@127.0.0.1/" << "Incorrect url";
        QTest::newRow("control") << "sftp://a%0Ab@127.0.0.1/" << "Incorrect url";
        QTest::newRow("at") << "sftp://a%40b@127.0.0.1/" << "Incorrect url";
        QTest::newRow("dot dot") << "sftp://..@127.0.0.1/" << "Incorrect url";
    }

    void refusedUrls()
    {
        QFETCH(QString, url);
        QFETCH(QString, message);
        // No sshfs can be found: a start would end otherwise.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
        const Result result = runJob(url);
        qputenv("PATH", path);
        QCOMPARE(result.error, 5);
        QCOMPARE(result.message, message);
        QVERIFY(m_auth->questions.isEmpty());
    }

    void sshfsMissing()
    {
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
        const Result result = runJob(QStringLiteral("sftp://nosshfs@127.0.0.1/"));
        qputenv("PATH", path);
        QCOMPARE(result.error, 5);
        QCOMPARE(result.message, QStringLiteral("Mounting sftp resource failed"));
        QVERIFY(!QFileInfo::exists(m_sftpRoot + QStringLiteral("/nosshfs@127.0.0.1")));
    }
};

QTEST_GUILESS_MAIN(TestMountSFtpUrlJob)
#include "tst_mountsftpurljob.moc"

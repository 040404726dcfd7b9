// The FTP mount job against a stand-in curlftpfs (first on PATH) that speaks
// curlftpfs's dialogue and mounts a tar archive with archivemount, with the
// real VFS service's FUSE registry, in the test's own mount namespace.

#include "clients/fusemountsmanagerproxy.h"
#include "mounting/mountftpurljob.h"
#include "scriptedauthenticator.h"
#include "standinscript.h"
#include "vfs.h"
#include "vfssettings.h"
#include "runprogram.h"

#include <QDir>
#include <QtTest>

using namespace Marlin;
using namespace MarlinTest;

namespace {

struct Result
{
    int error = -1;
    QString message;
    QString localPath;
    QString url;
};

} // namespace

class TestMountFtpUrlJob : public QObject
{
    Q_OBJECT

    QString m_root;
    // Parent of the mount folders. Their names follow the account: "bob@srv:2121" with user and
    // port, plain "names" without either.
    QString m_ftpRoot;
    QString m_standinDir;
    QString m_tar;
    QSharedPointer<ScriptedAuthenticator> m_auth;

    // The stand-in's lines for its next starts.
    void script(const QStringList& lines) { writeStandinScript(m_standinDir, lines); }

    int starts() const { return standinStarts(m_standinDir); }

    // Reads argv.N, which holds one argument per line. Starts are numbered from 1, and a start
    // that never took place gives an empty list.
    QStringList arguments(int start) const
    {
        QFile file(m_standinDir + QStringLiteral("/argv.") + QString::number(start));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QFile::decodeName(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Returns the raw bytes of one record, such as "argv" or "env". A missing record also gives an
    // empty array.
    QByteArray recorded(const QString& kind, int start) const
    {
        QFile file(m_standinDir + QLatin1Char('/') + kind + QLatin1Char('.') + QString::number(start));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // exec() returns when the job has finished. Its deletion is then only scheduled, so the
    // getters must be read here, before control goes back to an event loop.
    Result runJob(const QString& url)
    {
        auto* job = new MountFtpURLJob(m_auth, url);
        job->exec();
        Result result{job->error(), job->errorString(), job->localPath(), job->url()};
        return result;
    }

    // argv holds "-o" first and the option list second, so "big_writes,utf8,user=bob" gives three
    // entries. The size check covers a start that left no record.
    static QStringList options(const QStringList& argv)
    {
        return argv.size() > 1 ? argv.at(1).split(QLatin1Char(',')) : QStringList();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips the whole test class.
        if (!QFile::exists(QStringLiteral("/dev/fuse")))
            QSKIP("this machine has no FUSE device");
        // Resolves symbolic links. The result is empty if the folder does not exist.
        m_root = QFileInfo(qEnvironmentVariable("MARLIN_TEST_ROOT")).canonicalFilePath();
        m_standinDir = m_root + QStringLiteral("/standin");
        // The archive: pub/docs/readme, and names that are not UTF-8 or hold
        // "%", a blank and "#".
        const QString content = m_root + QStringLiteral("/content");
        QVERIFY(QDir().mkpath(content + QStringLiteral("/pub/docs")));
        // The bytes FF FE are not valid UTF-8, so the path is joined as bytes and then decoded the
        // way QFile does it.
        QVERIFY(QDir().mkpath(QFile::decodeName(QFile::encodeName(content) + "/pub/\xff\xfe name")));
        QVERIFY(QDir().mkpath(content + QStringLiteral("/pub/a%b c#d")));
        m_tar = m_root + QStringLiteral("/t.tar");
        // "-C" makes tar change into the content folder first, so the names in the archive begin
        // with "pub" and not with the path of the test folder.
        QVERIFY(run(QStringLiteral("tar"),
                    {QStringLiteral("-C"), content, QStringLiteral("-cf"), m_tar, QStringLiteral("pub")}));
        qputenv("CURLFTPFS_STANDIN_DIR", QFile::encodeName(m_standinDir));
        qputenv("CURLFTPFS_STANDIN_TAR", QFile::encodeName(m_tar));
        qputenv("PATH", QByteArray(MARLIN_TEST_SOURCE_DIR "/tests/vfs/standins:") + qgetenv("PATH"));
        m_ftpRoot = VFS::settings()->mountRootPath() + QStringLiteral("/ftp");
        QVERIFY(VFS::ptr()->fuseMountsManager());
    }

    // Runs before each test function and each data row, so answers, questions and counters never
    // carry over.
    void init() { m_auth.reset(new ScriptedAuthenticator); }

    void registryHit()
    {
        // A folder registered by another process: no curlftpfs is started.
        const QString folder = m_root + QStringLiteral("/registered");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/pub")));
        // Registry keys end at the account, with a slash: scheme, user and host, but no path.
        VFS::ptr()->fuseMountsManager()->addMount(QStringLiteral("ftp://zed@registered/"), folder);
        script({});
        Result result = runJob(QStringLiteral("ftp://zed@registered/pub"));
        QCOMPARE(result.error, 0);
        // On a registry hit the URL's path keeps its leading slash and is added after another one,
        // hence "//pub". A fresh mount gives a single slash. Both name the same folder.
        QCOMPARE(result.localPath, folder + QStringLiteral("//pub"));
        result = runJob(QStringLiteral("ftp://zed@registered/missing"));
        // The account is mounted, but the folder below it does not exist. The job reports that and
        // returns no local path.
        QCOMPARE(result.error, 3);
        QCOMPARE(result.message, QStringLiteral("Resource is missing"));
        QCOMPARE(result.localPath, QString());
        QCOMPARE(starts(), 0);
        QVERIFY(m_auth->questions.isEmpty());
    }

    void mountWithPort()
    {
        script({QStringLiteral("mount pa ss\"'@word")});
        m_auth->answers = {ScriptedAuthenticator::password(QStringLiteral("pa ss\"'@word"))};
        const Result result = runJob(QStringLiteral("ftp://bob@srv:2121/pub/docs"));
        QCOMPARE(result.error, 0);
        const QString folder = m_ftpRoot + QStringLiteral("/bob@srv:2121");
        QCOMPARE(result.localPath, folder + QStringLiteral("/pub/docs"));
        QVERIFY(isMountPoint(folder));
        // The user travels as a mount option and the port stays with the host. The password is in
        // neither.
        QCOMPARE(arguments(1), (QStringList{QStringLiteral("-o"),
                                            QStringLiteral("big_writes,utf8,user=bob"),
                                            QStringLiteral("srv:2121"), folder}));
        QCOMPARE(m_auth->questions.size(), 1);
        QCOMPARE(m_auth->questions.at(0).user, QStringLiteral("bob"));
        QCOMPARE(m_auth->questions.at(0).title, QStringLiteral("Access denied"));
        QCOMPARE(m_auth->questions.at(0).text, QStringLiteral("Enter host password for user:"));
        // The port is left out here, although the mount folder and the registry key contain it.
        QCOMPARE(m_auth->resources.at(0), QStringLiteral("ftp||srv|"));
        QCOMPARE(m_auth->approvals, 1);
        // Searches for the tail of the password only, which would still be found if the signs
        // before it had been quoted or encoded.
        QVERIFY(!recorded(QStringLiteral("argv"), 1).contains("word"));
        QVERIFY(!recorded(QStringLiteral("env"), 1).contains("word"));
        QCOMPARE(VFS::ptr()->fuseMountsManager()->mounts().value(QStringLiteral("ftp://bob@srv:2121/")),
                 folder);

        // Another URL of the account is found in the registry.
        script({});
        // A path other than the one mounted first, to show that the lookup goes by account and not
        // by full URL.
        const Result again = runJob(QStringLiteral("ftp://bob@srv:2121/pub"));
        QCOMPARE(again.error, 0);
        QCOMPARE(again.localPath, folder + QStringLiteral("//pub"));
        QCOMPARE(starts(), 0);
    }

    void namesAsBytes()
    {
        // Fresh mounts: the path below the key goes to the local path as bytes.
        script({QStringLiteral("mount pw")});
        m_auth->answers = {ScriptedAuthenticator::password(QStringLiteral("pw"))};
        // No user is given, so the folder is named after the host alone and the option list has no
        // "user=" entry.
        const Result result = runJob(QStringLiteral("ftp://names/pub/%FF%FE%20name"));
        QCOMPARE(result.error, 0);
        QCOMPARE(result.localPath,
                 QFile::decodeName(QFile::encodeName(m_ftpRoot) + "/names/pub/\xff\xfe name"));
        QVERIFY(QFileInfo::exists(result.localPath));
        QCOMPARE(options(arguments(1)), (QStringList{QStringLiteral("big_writes"), QStringLiteral("utf8")}));
        // And through the registry.
        const Result hit = runJob(QStringLiteral("ftp://names/pub/a%25b%20c%23d"));
        QCOMPARE(hit.error, 0);
        QCOMPARE(hit.localPath, m_ftpRoot + QStringLiteral("/names//pub/a%b c#d"));
        QVERIFY(QFileInfo::exists(hit.localPath));
    }

    void accessDeniedAsksAgain()
    {
        script({QStringLiteral("mount right"), QStringLiteral("mount right")});
        m_auth->answers = {ScriptedAuthenticator::password(QStringLiteral("wrong")),
                           ScriptedAuthenticator::password(QStringLiteral("right")),
                           ScriptedAuthenticator::password(QStringLiteral("right"))};
        // The wrong password ends the first start and is cleared. The three queued answers are
        // used up over two starts, and only the login that mounted is approved.
        const Result result = runJob(QStringLiteral("ftp://carl@denied/pub"));
        QCOMPARE(result.error, 0);
        QCOMPARE(m_auth->clearedPasswords, QStringList{QStringLiteral("carl")});
        QCOMPARE(m_auth->questions.size(), 3);
        QCOMPARE(starts(), 2);
        QCOMPARE(m_auth->approvals, 1);
    }

    void quotRetriesOnceWithoutUtf8()
    {
        // The third line would mount if it were ever reached. Two starts and error 5 therefore
        // prove that the job retries once and no more.
        script({QStringLiteral("quot"), QStringLiteral("quot"), QStringLiteral("mount x")});
        const Result result = runJob(QStringLiteral("ftp://quot/pub"));
        QCOMPARE(result.error, 5);
        QCOMPARE(result.message, QStringLiteral("Mounting ftp resource failed"));
        QCOMPARE(starts(), 2);
        // The first try asks for utf8 and the retry leaves it out.
        QVERIFY(options(arguments(1)).contains(QStringLiteral("utf8")));
        QVERIFY(!options(arguments(2)).contains(QStringLiteral("utf8")));
        QVERIFY(!QFileInfo::exists(m_ftpRoot + QStringLiteral("/quot")));
    }

    void changedUserMovesToItsFolder()
    {
        script({QStringLiteral("wait"), QStringLiteral("mount pw2")});
        // The first answer only changes the user. The job gives up the start made for bob, starts
        // again for carol and asks for her password.
        m_auth->answers = {ScriptedAuthenticator::changeUser(QStringLiteral("carol")),
                           ScriptedAuthenticator::password(QStringLiteral("pw2"))};
        const Result result = runJob(QStringLiteral("ftp://bob@change/pub"));
        QCOMPARE(result.error, 0);
        // The reported URL names the new user, so the caller can see which account was mounted.
        QCOMPARE(result.url, QStringLiteral("ftp://carol@change/pub"));
        QCOMPARE(result.localPath, m_ftpRoot + QStringLiteral("/carol@change/pub"));
        QCOMPARE(starts(), 2);
        QVERIFY(options(arguments(2)).contains(QStringLiteral("user=carol")));
        QCOMPARE(arguments(2).last(), m_ftpRoot + QStringLiteral("/carol@change"));
        // The folder made for bob must not stay behind after the move.
        QVERIFY(!QFileInfo::exists(m_ftpRoot + QStringLiteral("/bob@change")));
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("starts");
        QTest::newRow("cancel") << QStringList{QStringLiteral("wait")} << "ftp://bob@cancel/pub" << 2
                                << "Accessing ftp resource was cancelled" << 1;
        QTest::newRow("connection") << QStringList{QStringLiteral("connect-fail")}
                                    << "ftp://bob@unreachable/" << 3 << "Connection failed" << 1;
        // The mount itself succeeds and the path turns out to be missing afterwards, so the job
        // has to undo the mount as well.
        QTest::newRow("missing folder") << QStringList{QStringLiteral("mount ok")}
                                        << "ftp://bob@missing/nothere" << 3 << "Resource is missing" << 1;
        // From this row on the URL is refused before a program runs, hence no script lines and 0
        // starts.
        QTest::newRow("scheme") << QStringList() << "sftp://bob@host/" << 5 << "Url scheme is not ftp" << 0;
        QTest::newRow("no host") << QStringList() << "ftp:///pub" << 5 << "Incorrect url" << 0;
        QTest::newRow("option user") << QStringList() << "ftp://-oallow_other@host/" << 5 << "Incorrect url" << 0;
        QTest::newRow("option host") << QStringList() << "ftp://bob@-host/" << 5 << "Incorrect url" << 0;
        // The user goes into a comma-separated list. Unchecked, this one would give
        // "user=a,allow_other" and so add a mount option.
        QTest::newRow("comma") << QStringList() << "ftp://a,allow_other@host/" << 5 << "Incorrect url" << 0;
        QTest::newRow("colon") << QStringList() << "ftp://a%3Ab@host/" << 5 << "Incorrect url" << 0;
        QTest::newRow("blank") << QStringList() << "ftp://a%20b@host/" << 5 << "Incorrect url" << 0;
        QTest::newRow("control") << QStringList() << "ftp://a%0Ab@host/" << 5 << "Incorrect url" << 0;
        QTest::newRow("backslash") << QStringList() << "ftp://a%5Cb@host/" << 5 << "Incorrect url" << 0;
        // "%2F" decodes to a slash, which makes the user "../..". As part of a folder name it
        // would lead out of the FTP mount root.
        QTest::newRow("slash") << QStringList() << "ftp://..%2F..@host/" << 5 << "Incorrect url" << 0;
        QTest::newRow("dot dot") << QStringList() << "ftp://..@host/" << 5 << "Incorrect url" << 0;
    }

    void failures()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, url);
        QFETCH(int, error);
        QFETCH(QString, message);
        QFETCH(int, starts);
        script(lines);
        // Matches the "mount ok" line. Rows that fail before a login leave it unused, and "cancel"
        // replaces it below.
        m_auth->answers = {ScriptedAuthenticator::password(QStringLiteral("ok"))};
        if (QTest::currentDataTag() == QByteArray("cancel"))
            m_auth->answers = {ScriptedAuthenticator::cancel()};
        const Result result = runJob(url);
        QCOMPARE(result.error, error);
        QCOMPARE(result.message, message);
        QCOMPARE(result.localPath, QString());
        // The fetched column "starts" hides the method of the same name, hence "this->".
        QCOMPARE(this->starts(), starts);
        // No folder is left behind, mounted or not.
        const QString host = QUrl(url).host();
        QVERIFY(!QFileInfo::exists(m_ftpRoot + QStringLiteral("/bob@") + host));
        QVERIFY(!VFS::ptr()->fuseMountsManager()->mounts().contains(QStringLiteral("ftp://bob@") + host + QLatin1Char('/')));
    }

    void curlftpfsMissing()
    {
        const QByteArray path = qgetenv("PATH");
        // The job is expected to look for curlftpfs in this process's PATH, so pointing that at a
        // folder without the program is enough.
        qputenv("PATH", QFile::encodeName(m_root + QStringLiteral("/empty")));
        const Result result = runJob(QStringLiteral("ftp://bob@nocurl/"));
        // Restored before the checks, because a failing QCOMPARE returns at once and would leave
        // the process with the changed PATH.
        qputenv("PATH", path);
        QCOMPARE(result.error, 5);
        QCOMPARE(result.message, QStringLiteral("Mounting ftp resource failed"));
        // The mount folder must be gone even though no program ever ran on it.
        QVERIFY(!QFileInfo::exists(m_ftpRoot + QStringLiteral("/bob@nocurl")));
    }
};

QTEST_GUILESS_MAIN(TestMountFtpUrlJob)
#include "tst_mountftpurljob.moc"

// SFTP URLs through the open dispatcher: mounted by the real sshfs from the
// test's own sshd on 127.0.0.1, registered with the real VFS service, in the
// test's network and mount namespaces; the login is typed into the login
// dialog as a user would. A folder goes to the file manager's window
// program, a file to its type's application.

#include "argvrecords.h"
#include "mimeappslistfixture.h"
#include "openobject.h"
#include "sshserver.h"
#include "vfs.h"
#include "vfssettings.h"
#include "windowanswerer.h"

#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Marlin;

using Argv = QList<QByteArray>;

namespace {

const QString user = QStringLiteral("sftpuser");
// The space, both kinds of quote and the @ mean something to a shell or in a URL, so the login
// works only if the password gets from the dialog to the server unaltered.
const QString thePassword = QStringLiteral("pa ss\"'@wd");

} // namespace

// The server, the login answers and the recorders are set up once and serve both opens of
// folderAndFile(). m_logins grows by one for each login dialog answered, so its size tells whether
// the second open asked again.
class TestOpenSftp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void folderAndFile();

private:
    QTemporaryDir m_dir;
    QString m_root;
    QString m_sftpRoot;
    std::unique_ptr<MarlinTest::SshServer> m_server;
    MarlinTest::WindowAnswerer m_answerer;
    QStringList m_logins;
};

void TestOpenSftp::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("needs root for the servers and accounts of its namespaces");
    if (!QFile::exists(QStringLiteral("/dev/fuse")) || !QFile::exists(QStringLiteral("/usr/sbin/sshd")))
        QSKIP("this machine has no FUSE device or no sshd");
    QVERIFY2(!qEnvironmentVariableIsEmpty("MARLIN_TEST_NAMESPACES"), "run it through tests/isolate --net-ns");
    QVERIFY(m_dir.isValid());
    // Recorded working directories are later compared with this path byte for byte, and a symlink
    // in the temporary path could make them differ.
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    const QString apps = MarlinTest::setUpMimeAppsShare(m_root);
    QVERIFY(!apps.isEmpty());
    QVERIFY(MarlinTest::writeRunningApplication(apps, "texted", "text/plain;", "texted %F"));
    // An open leaves a record of program, arguments and working directory under m_root, which is
    // what the test reads back.
    QVERIFY(MarlinTest::installArgvRecorder(m_root, {QStringLiteral("marlin"), QStringLiteral("texted")}));

    const QString root = QFileInfo(qEnvironmentVariable("MARLIN_TEST_ROOT")).canonicalFilePath();
    m_server = std::make_unique<MarlinTest::SshServer>(root + QStringLiteral("/sshd"));
    QVERIFY(m_server->setUp(user, 4321, thePassword));
    const QString docs = m_server->userHome() + QStringLiteral("/docs");
    QVERIFY(QDir().mkpath(docs));
    QVERIFY(!MarlinTest::writeFixtureFile(QDir(docs), QStringLiteral("read me.txt"), "remote text\n").isEmpty());
    // The test runs as root and has just created these as root, so they are handed to 4321, the
    // same number setUp() got for the account.
    QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("4321:4321"), docs}), 0);
    // The URLs in folderAndFile() name no port, so the server has to listen on 22, the default of
    // SSH.
    QVERIFY(m_server->start(22));
    m_sftpRoot = VFS::settings()->mountRootPath() + QStringLiteral("/sftp");
    QVERIFY(!VFS::ptr()->sftpNetworkEntry().isNull());

    // The host key is accepted, the password typed into the login dialog.
    m_answerer.boxAnswer = QMessageBox::Yes;
    // The handler stays in m_answerer after this function returns, so it captures only the object.
    // A modal without the password field is declined with false and not counted as a login.
    m_answerer.onModal = [this](QWidget* modal) {
        auto* password = modal->findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!password || !dialog)
            return false;
        m_logins << modal->windowTitle();
        password->setText(thePassword);
        dialog->accept();
        return true;
    };
    m_answerer.start();
}

void TestOpenSftp::cleanupTestCase()
{
    for (const QString& name : QDir(m_sftpRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_sftpRoot + QLatin1Char('/') + name});
    // The mounts above go first, while the server they talk to still answers. The pointer is null
    // when initTestCase() ended before creating the server.
    if (m_server)
        m_server->stop();
}

void TestOpenSftp::folderAndFile()
{
    const QString folderUrl = QStringLiteral("sftp://sftpuser@127.0.0.1/~/docs");
    OpenObject open;
    open.openEntries(EntryList(VFS::ptr()->entry(folderUrl)), {{QStringLiteral("workingDir"), m_root}});
    // The wait keeps the event loop running, which the mount and the dialogs need. It ends at the
    // first record, and the size check below then rejects a second one that is already there.
    QTRY_VERIFY_WITH_TIMEOUT(MarlinTest::argvRecordCount(m_root) >= 1, 60000);
    QList<MarlinTest::ArgvRecord> records = MarlinTest::takeArgvRecords(m_root);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).program, QByteArray("marlin"));
    QCOMPARE(records.at(0).arguments.size(), 1);
    const Entry folder = VFS::ptr()->entry(QFile::decodeName(records.at(0).arguments.at(0)));
    QVERIFY(folder.path().startsWith(VFS::ptr()->sftpNetworkEntry().path() + QLatin1Char('/')));
    QCOMPARE(folder.localPath(), m_sftpRoot + QStringLiteral("/sftpuser@127.0.0.1~/docs"));
    // A folder keeps the caller's options.
    QCOMPARE(records.at(0).workingDir, QFile::encodeName(m_root));
    QCOMPARE(m_logins.size(), 1);

    // The account is mounted now: the file opens without a question.
    m_answerer.clear();
    open.openEntries(EntryList(VFS::ptr()->entry(folderUrl + QStringLiteral("/read%20me.txt"))),
                     {{QStringLiteral("workingDir"), m_root}});
    QTRY_VERIFY_WITH_TIMEOUT(MarlinTest::argvRecordCount(m_root) >= 1, 60000);
    records = MarlinTest::takeArgvRecords(m_root);
    QCOMPARE(records.size(), 1);
    // The %20 of the URL must arrive decoded, as a plain space within one single argument.
    const QString file = m_sftpRoot + QStringLiteral("/sftpuser@127.0.0.1~/docs/read me.txt");
    QCOMPARE(records.at(0).program, QByteArray("texted"));
    QCOMPARE(records.at(0).arguments, Argv{QFile::encodeName(file)});
    // Unlike the folder, the file's application does not get the workingDir passed by the caller:
    // it runs in the test's own current directory.
    QCOMPARE(records.at(0).workingDir, QFile::encodeName(QDir::currentPath()));
    // m_logins was not emptied between the opens, so a size still at 1 means no second login.
    QCOMPARE(m_logins.size(), 1);
    QVERIFY(m_answerer.boxes.isEmpty());
}

QTEST_MAIN(TestOpenSftp)
#include "tst_opensftp.moc"

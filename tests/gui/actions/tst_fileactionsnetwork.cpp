// The file actions on a network file system that is not the home folder: a
// real sshfs mount of the test's own sshd, in the test's network and mount
// namespaces. Trashing is offered there, and Delete trashes, only while
// allowTrashActionFromNetwork says so; otherwise Delete removes.

#include "clients/archivemount.h"
#include "fakeservicecontrol.h"
#include "fakevfsservice.h"
#include "actions/fileactionsprovider.h"
#include "fileactionsstate.h"
#include "fileoperationcalls.h"
#include "runtime/fops.h"
#include "runprogram.h"
#include "runtime/settings.h"
#include "sshserver.h"
#include "vfs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

using namespace Marlin;
using MarlinTest::FakeServiceControl;
using MarlinTest::FakeVfsService;
using MarlinTest::RecordedCall;

namespace {

const QString user = QStringLiteral("sftpuser");
const QString thePassword = QStringLiteral("pa ss wd");

} // namespace

// The slow setup happens once: initTestCase builds server, mount, fake service and the two
// entries, and every data row reuses them. The rows differ only in the trash setting, which each
// test function sets itself before it creates a provider, so no row relies on what an earlier one
// left behind.
class TestFileActionsNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void update_data();
    void update();
    void deleteKey_data();
    void deleteKey();

private:
    std::unique_ptr<MarlinTest::SshServer> m_server;
    std::unique_ptr<FakeVfsService> m_service;
    FakeServiceControl m_fops{QStringLiteral("kavolinux.marlin.fops")};
    QString m_mount;
    // Both entries are looked up through the mount point, not through the server's share
    // directory, which holds the same file on a local path.
    Entry m_folder;
    Entry m_file;
};

void TestFileActionsNetwork::initTestCase()
{
    // A skip in initTestCase skips the test functions too, but cleanupTestCase still runs, so it
    // has to cope with members that were never set.
    if (::geteuid() != 0)
        QSKIP("needs root for the servers and accounts of its namespaces");
    if (!QFile::exists(QStringLiteral("/dev/fuse")) || !QFile::exists(QStringLiteral("/usr/sbin/sshd")))
        QSKIP("this machine has no FUSE device or no sshd");
    QVERIFY2(!qEnvironmentVariableIsEmpty("MARLIN_TEST_NAMESPACES"), "run it through tests/isolate --net-ns");
    const QString root = QFileInfo(qEnvironmentVariable("MARLIN_TEST_ROOT")).canonicalFilePath();
    m_server = std::make_unique<MarlinTest::SshServer>(root + QStringLiteral("/sshd"));
    QVERIFY(m_server->setUp(user, 4321, thePassword));
    const QString share = m_server->userHome() + QStringLiteral("/share");
    QVERIFY(QDir().mkpath(share));
    QFile remote(share + QStringLiteral("/remote file"));
    QVERIFY(remote.open(QIODevice::WriteOnly));
    remote.close();
    // Directory and file were just created by root; the recursive chown comes after both exist so
    // that the account with id 4321 owns them and can write through the mount.
    QVERIFY(MarlinTest::run(QStringLiteral("chown"),
                            {QStringLiteral("-R"), QStringLiteral("4321:4321"), share}));
    QVERIFY(m_server->start(22));

    // Outside the home folder: a network file system of its own.
    m_mount = root + QStringLiteral("/net");
    QVERIFY(QDir().mkpath(m_mount));
    // The password goes in on standard input, ended by a newline, because of password_stdin. The
    // remote path "share" is relative, so it resolves against the login directory, and with no
    // port given sshfs uses 22, the one the server was started on.
    QVERIFY(MarlinTest::runWithInput(
        QStringLiteral("sshfs"),
        {QStringLiteral("-o"),
         QStringLiteral("password_stdin,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null"),
         user + QStringLiteral("@127.0.0.1:share"), m_mount},
        thePassword.toUtf8() + '\n'));
    // The mount point was only an empty directory of its own, so seeing the file here proves that
    // the mount is in place.
    QVERIFY(QFile::exists(m_mount + QStringLiteral("/remote file")));

    m_service = std::make_unique<FakeVfsService>();
    // The empty mount list is set before the service starts, so the reply is ready for the first
    // caller.
    m_service->setReply(QStringLiteral("ArchiveMountsManager"), QStringLiteral("mounts"),
                        {QVariant::fromValue(ArchiveMounts())});
    QVERIFY(m_service->start());
    QVERIFY(FOps::ptr()->isAvailable());
    m_folder = VFS::ptr()->entry(m_mount);
    m_file = VFS::ptr()->entry(m_mount + QStringLiteral("/remote file"));
    // Polls, since the answer may not be there on the first call.
    QTRY_VERIFY(VFS::ptr()->isOnNonHomeNetworkFileSystem(m_file));
    QVERIFY(VFS::ptr()->parent(m_file).isWritable());
}

void TestFileActionsNetwork::cleanupTestCase()
{
    // Unmounts while the server still runs, because sshfs talks to it. The path is set before
    // sshfs is started, so this also runs after a failed mount; the result is ignored.
    if (!m_mount.isEmpty())
        MarlinTest::run(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_mount});
    m_service.reset();
    if (m_server)
        m_server->stop();
}

void TestFileActionsNetwork::init()
{
    // deleteKey expects exactly one recorded call, so calls from an earlier row must not remain.
    QVERIFY(m_fops.clearCalls());
}

// The expected string is compared whole, so the order of the names counts as well as their
// presence; the rows differ only in "trash" between "remove" and "path".
void TestFileActionsNetwork::update_data()
{
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trash not allowed") << false << "copy cut rename remove path";
    QTest::newRow("trash allowed") << true << "copy cut rename remove trash path";
}

void TestFileActionsNetwork::update()
{
    QFETCH(bool, allowed);
    QFETCH(QString, expected);
    Settings::ptr()->setAllowTrashActionFromNetwork(allowed);
    FileActionsProvider provider;
    provider.updateActions(EntryList(m_file), m_folder, 1);
    QCOMPARE(MarlinTest::shownActions(provider), expected);
}

void TestFileActionsNetwork::deleteKey_data()
{
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("operation");
    QTest::newRow("trash not allowed: remove") << false << "remove";
    QTest::newRow("trash allowed: trash") << true << "trash";
}

void TestFileActionsNetwork::deleteKey()
{
    QFETCH(bool, allowed);
    QFETCH(QString, operation);
    Settings::ptr()->setAllowTrashActionFromNetwork(allowed);
    QWidget panel;
    auto* child = new QWidget(&panel);
    child->setFocusPolicy(Qt::StrongFocus);
    FileActionsProvider provider;
    // The entries are handed over only when the provider asks for them through this signal;
    // nothing else in this test sets them.
    connect(&provider, &FileActionsProvider::needShortcutActionUpdate, &panel,
            [this, &provider] { provider.setEntries(EntryList(m_file), m_folder, 1); });
    provider.setShortcutWidget(&panel);
    panel.show();
    // Qt matches widget shortcuts only in the active window, so the key must wait for activation.
    QVERIFY(QTest::qWaitForWindowActive(&panel));
    child->setFocus();
    // The key goes to the focused child, not to the panel, so the shortcut has to work for
    // descendants of the widget it was set on.
    QTest::keyClick(child, Qt::Key_Delete);
    const QList<RecordedCall> calls = MarlinTest::fileOperationCalls(m_fops);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).member, operation);
    // The entries are the second argument of the call and arrive in D-Bus form, so they are
    // converted before the comparison.
    const EntryList sent = qdbus_cast<EntryList>(calls.at(0).arguments.at(1));
    QCOMPARE(sent, EntryList(m_file));
}

QTEST_MAIN(TestFileActionsNetwork)
#include "tst_fileactionsnetwork.moc"

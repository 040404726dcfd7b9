// The WebDAV requests of the file-operation service end to end: the
// service object in the test's process, called over the bus, on Apache over
// TLS mounted through the real kio-fuse of the activated VFS service; the
// rows' login dialogs answered offscreen. Upload and delete go through the
// server, a new folder in a mount folder becomes a job with a row, one
// elsewhere is made at once.

#include "davsfusemount.h"
#include "windowanswerer.h"

#include "fopsservice.h"
#include "fopswidget.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using namespace Marlin;
using namespace MarlinTest;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

} // namespace

class TestFOpsDavsRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void makeDirAtOnceOrByJob();
    void upload();
    void removeFromServer();

private:
    // The result and entries' local paths of one request.
    QPair<int, QStringList> request(const QString& method, QVariantList arguments);

    DavsFuseMount m_fixture;
    QString m_serverWork;
    QString m_mountWork;
    std::unique_ptr<FOpsService> m_service;
    QDBusConnection m_client{QString()};
    WindowAnswerer m_answerer;
    int m_logins = 0;
    QString m_stamp;
    int m_stamps = 0;
    bool m_finished = false;
    QPair<int, QStringList> m_result;
};

void TestFOpsDavsRequests::initTestCase()
{
    const QString missing = DavsFuseMount::missing();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_fixture.setUp();
    if (QTest::currentTestFailed())
        return;
    m_serverWork = m_fixture.serverWork;
    m_mountWork = m_fixture.mountWork;

    m_client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
    QVERIFY(m_client.isConnected());
    m_service.reset(new FOpsService);
    connect(m_service.get(), &FOpsService::operationFinished, this,
            [this](const QString& stamp, int res, const EntryList& entries) {
                if (stamp != m_stamp)
                    return;
                m_finished = true;
                m_result.first = res;
                for (const Entry& entry : entries)
                    m_result.second << entry.localPath();
            });
    // The rows' login dialogs get bob's login.
    m_answerer.onModal = [this](QWidget* modal) {
        auto* user = modal->findChild<QLineEdit*>(QStringLiteral("userEdit"));
        auto* password = modal->findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
        auto* buttons = modal->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!user || !password || !buttons)
            return false;
        ++m_logins;
        user->setText(QStringLiteral("bob"));
        password->setText(DavsFuseMount::password());
        buttons->button(QDialogButtonBox::Ok)->click();
        return true;
    };
    m_answerer.start();
}

void TestFOpsDavsRequests::cleanupTestCase()
{
    m_service.reset();
    m_fixture.tearDown();
}

QPair<int, QStringList> TestFOpsDavsRequests::request(const QString& method, QVariantList arguments)
{
    m_stamp = QStringLiteral("stamp%1").arg(++m_stamps);
    m_finished = false;
    m_result = {-100, {}};
    arguments.prepend(m_stamp);
    QDBusMessage message = QDBusMessage::createMethodCall(
        FOpsService::serviceName(), QStringLiteral("/"), QStringLiteral("kavolinux.FileManager.FileOperation"), method);
    message.setArguments(arguments);
    m_client.asyncCall(message, 120000);
    // A request that never ends shows as the result -100.
    (void)QTest::qWaitFor([this] { return m_finished; }, 120000);
    return m_result;
}

void TestFOpsDavsRequests::makeDirAtOnceOrByJob()
{
    // Outside a mount: at once, no row.
    QTemporaryDir local;
    const QString plain = local.filePath(QStringLiteral("plain"));
    const auto made = request(QStringLiteral("makeDir"), {QVariant::fromValue(VFS::ptr()->entry(plain))});
    QCOMPARE(made.first, 0);
    QCOMPARE(made.second, QStringList{plain});
    QVERIFY(!m_service->progressWindow());

    // In a mount folder: the folder job with its row, through the server.
    const QString onMount = m_mountWork + QStringLiteral("/made here");
    const auto job = request(QStringLiteral("makeDir"), {QVariant::fromValue(VFS::ptr()->entry(onMount))});
    QCOMPARE(job.first, 0);
    QVERIFY(m_service->progressWindow());
    QVERIFY(QFileInfo(m_serverWork + QStringLiteral("/made here")).isDir());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(onMount).isDir(), 30000);
}

void TestFOpsDavsRequests::upload()
{
    QTemporaryDir local;
    QVERIFY(QDir().mkpath(local.filePath(QStringLiteral("tree/inner"))));
    QVERIFY(makeFile(QFile::encodeName(local.filePath(QStringLiteral("up load.txt"))), "uploaded\n"));
    QVERIFY(makeFile(QFile::encodeName(local.filePath(QStringLiteral("tree/inner/deep.txt"))), "deep\n"));
    EntryList sources;
    sources << VFS::ptr()->entry(local.filePath(QStringLiteral("up load.txt")))
            << VFS::ptr()->entry(local.filePath(QStringLiteral("tree")));
    const auto result = request(QStringLiteral("uploadToDavs"),
                                {QVariant::fromValue(sources), QVariant::fromValue(VFS::ptr()->entry(m_mountWork))});
    QCOMPARE(result.first, 0);
    QCOMPARE(readAll(m_serverWork + QStringLiteral("/up load.txt")), QByteArray("uploaded\n"));
    QCOMPARE(readAll(m_serverWork + QStringLiteral("/tree/inner/deep.txt")), QByteArray("deep\n"));
    // The sources stay.
    QVERIFY(QFileInfo::exists(local.filePath(QStringLiteral("up load.txt"))));
}

void TestFOpsDavsRequests::removeFromServer()
{
    EntryList entries;
    entries << VFS::ptr()->entry(m_mountWork + QStringLiteral("/a.txt"))
            << VFS::ptr()->entry(m_mountWork + QStringLiteral("/b c.txt"));
    const auto result = request(QStringLiteral("removeFromDavs"),
        {QVariant::fromValue(VFS::ptr()->entry(m_mountWork)), QVariant::fromValue(entries), true});
    QCOMPARE(result.first, 0);
    QVERIFY(!QFileInfo::exists(m_serverWork + QStringLiteral("/a.txt")));
    QVERIFY(!QFileInfo::exists(m_serverWork + QStringLiteral("/b c.txt")));
    QVERIFY(QFileInfo::exists(m_serverWork + QStringLiteral("/kept.txt")));
}

QTEST_MAIN(TestFOpsDavsRequests)
#include "tst_fopsdavsrequests.moc"

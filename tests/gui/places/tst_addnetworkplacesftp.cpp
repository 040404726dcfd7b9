// The add-network-place dialog from end to end: an SFTP address with a
// password in it is mounted by the real sshfs against sshd on 127.0.0.1 in
// the test's own network and mount namespaces, with the graphical login
// (host key question and login dialog answered by the test), registered
// with the real VFS service of the build tree and entered by the panel.
// Neither the place nor the service's settings keep the password.

#include "places/addnetworkplacedialog.h"
#include "places/navigation.h"
#include "clients/networkplacesmanagerproxy.h"
#include "networkplacev2.h"
#include "sshserver.h"
#include "vfs.h"
#include "vfssettings.h"
#include "windowanswerer.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <memory>

#include <unistd.h>

using namespace Marlin;

namespace {

const QString user = QStringLiteral("user");
const QString password = QStringLiteral("secret");
const QString address = QStringLiteral("sftp://user:secret@127.0.0.1/~/");

// Whether some file below folder holds the text.
bool anyFileHolds(const QString& folder, const QByteArray& text)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

} // namespace

class TestAddNetworkPlaceSftp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void addsEntersAndKeepsNoPassword();

private:
    // The host-key question, the login dialog and this dialog itself.
    bool answer(QWidget* modal);

    QString m_root;
    QString m_sftpRoot;
    std::unique_ptr<MarlinTest::SshServer> m_server;
    MarlinTest::WindowAnswerer m_answerer;
    QStringList m_questions;
    QStringList& m_boxes = m_answerer.boxes;
    QStringList m_logins;
    QStringList m_shown;
    int m_placeDialogs = 0;
};

void TestAddNetworkPlaceSftp::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("needs root for the servers and accounts of its namespaces");
    if (!QFile::exists(QStringLiteral("/dev/fuse")) || !QFile::exists(QStringLiteral("/usr/sbin/sshd")))
        QSKIP("this machine has no FUSE device or no sshd");
    QVERIFY2(!qEnvironmentVariableIsEmpty("MARLIN_TEST_NAMESPACES"),
             "run it through tests/isolate --net-ns");
    m_root = QFileInfo(qEnvironmentVariable("MARLIN_TEST_ROOT")).canonicalFilePath();
    m_sftpRoot = VFS::settings()->mountRootPath() + QStringLiteral("/sftp");
    m_server = std::make_unique<MarlinTest::SshServer>(m_root + QStringLiteral("/sshd"));
    QVERIFY(m_server->setUp(user, 4321, password));
    QFile readme(m_server->userHome() + QStringLiteral("/readme"));
    QVERIFY(readme.open(QIODevice::WriteOnly));
    readme.write("remote\n");
    readme.close();
    QCOMPARE(QProcess::execute(QStringLiteral("chown"),
                               {QStringLiteral("4321:4321"), readme.fileName()}),
             0);
    QVERIFY(m_server->start(22));
    QVERIFY(VFS::ptr()->networkPlacesManager());
    QVERIFY(!VFS::ptr()->networkEntry().isNull());

    m_answerer.onModal = [this](QWidget* modal) { return answer(modal); };
    m_answerer.start();
}

void TestAddNetworkPlaceSftp::cleanupTestCase()
{
    for (const QString& name : QDir(m_sftpRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        QProcess::execute(QStringLiteral("fusermount"),
                          {QStringLiteral("-u"), m_sftpRoot + QLatin1Char('/') + name});
    if (m_server)
        m_server->stop();
}

bool TestAddNetworkPlaceSftp::answer(QWidget* modal)
{
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (!box->button(QMessageBox::Yes))
            return false;
        // The host key of our own sshd.
        m_questions << box->text();
        box->button(QMessageBox::Yes)->click();
    } else if (auto* dialog = qobject_cast<AddNetworkPlaceDialog*>(modal)) {
        if (m_placeDialogs++) {
            dialog->reject();
            return true;
        }
        m_shown << dialog->name() + QLatin1Char('|') + dialog->url();
        dialog->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(QStringLiteral("my home"));
        QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        QTimer::singleShot(0, ok, &QPushButton::click);
    } else if (modal->objectName() == QLatin1String("AuthDialog")) {
        auto* userEdit = modal->findChild<QLineEdit*>(QStringLiteral("userEdit"));
        auto* passwordEdit = modal->findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
        if (!userEdit || !passwordEdit || m_logins.size() > 2)
            return false;
        m_logins << userEdit->text();
        passwordEdit->setText(password);
        static_cast<QDialog*>(modal)->accept();
    } else {
        return false;
    }
    return true;
}

void TestAddNetworkPlaceSftp::addsEntersAndKeepsNoPassword()
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    auto* navigation = new Navigation(&window);
    QVERIFY(navigation->setCurrent(VFS::ptr()->entry(m_root)));

    QCOMPARE(AddNetworkPlaceDialog::run(&window, navigation, address), 1);
    const QString entryPath = VFS::ptr()->networkEntry().path() + QStringLiteral("/my home");
    QTRY_COMPARE_WITH_TIMEOUT(navigation->current().path(), entryPath, 60000);
    QTRY_VERIFY(window.findChildren<AddNetworkPlaceDialog*>().isEmpty());
    QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(QLatin1Char('\n'))));
    QVERIFY(m_answerer.dialogs.isEmpty());
    QVERIFY(m_questions.size() <= 1);
    QCOMPARE(m_placeDialogs, 1);
    // Nothing after the last "/" to propose as the name.
    QCOMPARE(m_shown, QStringList {QLatin1Char('|') + address});
    // The password in the address is no login: the dialog asked for it.
    QCOMPARE(m_logins, QStringList {user});

    const Entry place = navigation->current();
    QVERIFY(place.isFavoriteNetworkPlace());
    const QString folder = m_sftpRoot + QStringLiteral("/user@127.0.0.1~");
    QCOMPARE(QDir::cleanPath(place.localPath()), folder);
    QFile readme(place.localPath() + QStringLiteral("/readme"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    QCOMPARE(readme.readAll(), QByteArray("remote\n"));

    // What the service keeps and tells every client.
    NetworkPlaceV2 stored;
    for (const NetworkPlaceV2& candidate : VFS::ptr()->networkPlacesManager()->networkPlaces()) {
        if (candidate.name() == QLatin1String("my home"))
            stored = candidate;
    }
    QVERIFY(!stored.isNull());
    QCOMPARE(stored.url(), QStringLiteral("sftp://user@127.0.0.1/~/"));
    QCOMPARE(QDir::cleanPath(stored.localPath()), folder);
    // Nor anything the service wrote to the user's configuration.
    QVERIFY(!anyFileHolds(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                          password.toUtf8()));
    delete navigation;
}

QTEST_MAIN(TestAddNetworkPlaceSftp)
#include "tst_addnetworkplacesftp.moc"

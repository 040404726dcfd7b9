// The add-network-place dialog: its checks while the user types, and the
// whole creation against the fake VFS service, whose FUSE registry already
// holds the FTP mount (so the mount job ends without a tool), and whose
// network-places manager records the place; offscreen. Boxes are recorded
// and answered, login dialogs refused, and each appearance of the dialog
// itself is handled by the test.

#include "places/addnetworkplacedialog.h"
#include "clients/archivemount.h"
#include "fakevfsservice.h"
#include "mounting/mountkey.h"
#include "places/navigation.h"
#include "clients/networkplacesmanagerproxy.h"
#include "networkplacev2.h"
#include "networkresource.h"
#include "stringmaps.h"
#include "vfs.h"
#include "windowanswerer.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

const QString places = QStringLiteral("NetworkPlacesManager");
const QString readOnlyNotice =
    QStringLiteral("Connection to the WebDAV resource is available in read-only mode");

QLineEdit* edit(QDialog* dialog, const char* name)
{
    return dialog->findChild<QLineEdit*>(QLatin1String(name));
}

QLabel* errorLabel(QDialog* dialog)
{
    return dialog->findChild<QLabel*>(QStringLiteral("errorLabel"));
}

QPushButton* okButton(QDialog* dialog)
{
    return dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
        ->button(QDialogButtonBox::Ok);
}

// From a later turn of the event loop: what OK starts may show boxes,
// which the answering timer must be free to close.
void pressOk(QDialog* dialog)
{
    QTimer::singleShot(0, okButton(dialog), &QPushButton::click);
}

} // namespace

class TestAddNetworkPlaceDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void form();
    void checks_data();
    void checks();
    void proposal();
    void creation_data();
    void creation();
    void cancelled();

private:
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    // Each appearance of the add-network-place dialog goes to the test.
    bool answerPlaceDialog(QWidget* modal);
    // The place of the last addNetworkPlace call.
    NetworkPlaceV2 addedPlace() const
    {
        const QList<QVariantList> calls = m_service->calls(places, QStringLiteral("addNetworkPlace"));
        if (calls.isEmpty())
            return NetworkPlaceV2();
        return qdbus_cast<NetworkPlaceV2>(calls.last().value(0).value<QDBusArgument>());
    }

    std::unique_ptr<FakeVfsService> m_service;
    QTemporaryDir m_dir;
    QString m_root;
    std::unique_ptr<QWidget> m_window;
    MarlinTest::WindowAnswerer m_answerer;
    QStringList& m_boxes = m_answerer.boxes;
    QStringList& m_dialogs = m_answerer.dialogs;
    // One per appearance of the add-network-place dialog, in order.
    QList<std::function<void(AddNetworkPlaceDialog*)>> m_appearances;
    int m_seen = 0;
};

void TestAddNetworkPlaceDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = QDir(m_dir.path()).canonicalPath();
    QVERIFY(QDir(m_root).mkpath(QStringLiteral("ftpmount/pub")));
    QVERIFY(MarlinTest::writeVfsSettings("[Network]\nEnabled=true\n"));
    m_service = std::make_unique<FakeVfsService>();
    m_service->setReply(QStringLiteral("NetworkResourcesManager"), QStringLiteral("networkResources"),
                        {QVariant::fromValue(NetworkResourceList())});
    m_service->setReply(QStringLiteral("ArchiveMountsManager"), QStringLiteral("mounts"),
                        {QVariant::fromValue(ArchiveMounts())});
    // What a mount of ftp://bob@srv/ left in the registry.
    StringMap mounts;
    mounts.insert(mountKeyForUrl(QUrl(QStringLiteral("ftp://bob@srv/"))), path("ftpmount"));
    m_service->setReply(QStringLiteral("FuseMountsManager"), QStringLiteral("mounts"),
                        {QVariant::fromValue(mounts)});
    const NetworkPlaceV2 existing(1003, QStringLiteral("old"), QStringLiteral("ftp://srv/old"),
                                  path("ftpmount"));
    m_service->setReply(places, QStringLiteral("networkPlaces"),
                        {QVariant::fromValue(NetworkPlaceListV2 {existing})});
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    QVERIFY(!VFS::ptr()->networkEntry().isNull());
    m_window = std::make_unique<QWidget>();
    m_window->resize(300, 200);
    m_window->show();
    m_answerer.onModal = [this](QWidget* modal) { return answerPlaceDialog(modal); };
    m_answerer.start();
}

void TestAddNetworkPlaceDialog::cleanupTestCase()
{
    m_window.reset();
    m_service.reset();
}

void TestAddNetworkPlaceDialog::init()
{
    m_answerer.clear();
    m_appearances.clear();
    m_seen = 0;
    m_service->setReply(places, QStringLiteral("addNetworkPlace"), {true});
}

void TestAddNetworkPlaceDialog::cleanup()
{
    // No dialog of a test function may outlive it.
    QTest::qWaitFor([this] { return m_window->findChildren<AddNetworkPlaceDialog*>().isEmpty(); });
    const QList<AddNetworkPlaceDialog*> left = m_window->findChildren<AddNetworkPlaceDialog*>();
    qDeleteAll(left);
    QVERIFY(left.isEmpty());
}

bool TestAddNetworkPlaceDialog::answerPlaceDialog(QWidget* modal)
{
    auto* dialog = qobject_cast<AddNetworkPlaceDialog*>(modal);
    if (!dialog)
        return false;
    const int index = m_seen++;
    if (index < m_appearances.size())
        m_appearances.at(index)(dialog);
    else
        dialog->reject();
    return true;
}

void TestAddNetworkPlaceDialog::form()
{
    Navigation navigation(m_window.get());
    AddNetworkPlaceDialog dialog(m_window.get(), &navigation, QString());
    QCOMPARE(dialog.objectName(), QStringLiteral("AddNetworkPlaceDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Create network place"));
    QCOMPARE(dialog.size(), QSize(625, 441));
    for (const char* name : {"verticalLayout", "formLayout"})
        QVERIFY2(dialog.findChild<QObject*>(QLatin1String(name)), name);
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label_2"))->text(), QStringLiteral("Name:"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label"))->text(), QStringLiteral("Address:"));
    const QString tips = dialog.findChild<QLabel*>(QStringLiteral("tipsLabel"))->text();
    QCOMPARE(tips.count(QLatin1Char('\n')), 11);
    QVERIFY(tips.startsWith(QLatin1String("smb://server/share\n")));
    QCOMPARE(errorLabel(&dialog)->palette().color(QPalette::Active, QPalette::WindowText),
             QColor(255, 0, 0));
    QCOMPARE(errorLabel(&dialog)->textFormat(), Qt::PlainText);
    // An existing name is kept.
    QDialog named;
    named.setObjectName(QStringLiteral("mine"));
    QCOMPARE(dialog.url(), QString());
}

void TestAddNetworkPlaceDialog::checks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("ok");

    const QString scheme = QStringLiteral("Url must have a scheme (smb, ftp, sftp, davs or webdavs)");
    const QString host = QStringLiteral("Url must contain host name");
    QTest::newRow("fine") << "pub" << "ftp://srv/pub" << QString() << true;
    QTest::newRow("empty name") << "" << "ftp://srv/pub" << "Enter a name of the place" << false;
    QTest::newRow("empty name, no address") << "" << "" << "Enter a name of the place" << false;
    QTest::newRow("slash") << "a/b" << "ftp://srv/pub" << "Name can't contain '/' symbols" << false;
    for (const char* reserved : {"Samba", "SMB", "FTP", "SFTP", "SSH"})
        QTest::newRow(reserved) << reserved << "ftp://srv/" << "This name is reserved" << false;
    QTest::newRow("sftp in lower case") << "sftp" << "ftp://srv/" << QString() << true;
    QTest::newRow("Ssh") << "Ssh" << "ftp://srv/" << QString() << true;
    QTest::newRow("blanks") << "my place" << "ftp://srv/" << QString() << true;
    QTest::newRow("percent") << "100%" << "ftp://srv/" << QString() << true;
    QTest::newRow("leading dash") << "-rf" << "ftp://srv/" << QString() << true;
    QTest::newRow("not ASCII") << "Ünïcødé 名前" << "ftp://srv/" << QString() << true;
    QTest::newRow("ampersand") << "R&D" << "ftp://srv/" << QString() << true;
    QTest::newRow("smb share") << "s" << "smb://host/share" << QString() << true;
    QTest::newRow("smb share, blank after") << "s" << "smb://wg;u@host/share/dir " << QString()
                                            << true;
    // The scheme is read as typed.
    QTest::newRow("smb share, blank before") << "s" << " smb://host/share" << scheme << false;
    QTest::newRow("smb no share") << "s" << "smb://host" << "Url must contain share name" << false;
    QTest::newRow("smb no share, slash") << "s" << "smb://host/" << "Url must contain share name"
                                         << false;
    QTest::newRow("smb no host") << "s" << "smb://" << host << false;
    QTest::newRow("SMB in capitals") << "s" << "SMB://host/share" << "Url is not valid" << false;
    QTest::newRow("http") << "s" << "http://srv/" << scheme << false;
    QTest::newRow("no scheme") << "s" << "srv/share" << scheme << false;
    QTest::newRow("empty address") << "s" << "" << scheme << false;
    QTest::newRow("ftp no host") << "s" << "ftp://" << host << false;
    QTest::newRow("ftp bad port") << "s" << "ftp://srv:99999/" << "Url is not valid" << false;
    QTest::newRow("sftp") << "s" << "sftp://user@127.0.0.1/~/" << QString() << true;
    QTest::newRow("sftp no host") << "s" << "sftp:///x" << host << false;
    QTest::newRow("davs") << "s" << "davs://user@srv/" << readOnlyNotice << true;
    QTest::newRow("webdavs") << "s" << "webdavs://user@srv/remote.php/dav/files/user/"
                             << readOnlyNotice << true;
    QTest::newRow("davs no host") << "s" << "davs:///" << host << false;
    QTest::newRow("reserved before address") << "FTP" << "http://x" << "This name is reserved"
                                             << false;
}

void TestAddNetworkPlaceDialog::checks()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, message);
    QFETCH(bool, ok);

    Navigation navigation(m_window.get());
    AddNetworkPlaceDialog dialog(m_window.get(), &navigation, QString());
    // Whatever came before, each keystroke checks anew.
    edit(&dialog, "nameEdit")->setText(QStringLiteral("x/"));
    edit(&dialog, "nameEdit")->setText(name);
    edit(&dialog, "addressEdit")->setText(address);
    QCOMPARE(dialog.name(), name);
    QCOMPARE(dialog.url(), address);
    QCOMPARE(errorLabel(&dialog)->text(), message);
    QCOMPARE(errorLabel(&dialog)->isVisibleTo(&dialog), !message.isEmpty());
    QCOMPARE(okButton(&dialog)->isEnabled(), ok);
    // The same with the address typed first.
    AddNetworkPlaceDialog other(m_window.get(), &navigation, address);
    edit(&other, "nameEdit")->setText(name);
    QCOMPARE(errorLabel(&other)->text(), message);
    QCOMPARE(okButton(&other)->isEnabled(), ok);
}

void TestAddNetworkPlaceDialog::proposal()
{
    Navigation navigation(m_window.get());
    AddNetworkPlaceDialog dialog(m_window.get(), &navigation, QStringLiteral("smb://host/share"));
    QCOMPARE(dialog.name(), QStringLiteral("share"));
    QCOMPARE(edit(&dialog, "nameEdit")->selectedText(), QStringLiteral("share"));
    QCOMPARE(edit(&dialog, "addressEdit")->cursorPosition(), 0);
    QVERIFY(errorLabel(&dialog)->isHidden());
    QVERIFY(okButton(&dialog)->isEnabled());
    dialog.setError(QStringLiteral("<b>x</b>"));
    QVERIFY(!okButton(&dialog)->isEnabled());
    QVERIFY(!errorLabel(&dialog)->isHidden());
    dialog.clearError();
    QVERIFY(okButton(&dialog)->isEnabled());
    QVERIFY(errorLabel(&dialog)->isHidden());
    QVERIFY(errorLabel(&dialog)->text().isEmpty());
}

void TestAddNetworkPlaceDialog::creation_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    for (const char* kind : {"added", "another id first", "false answer", "bus error",
                             "service attaches nothing", "navigation destroyed",
                             "resource missing, then fixed", "incorrect url"})
        QTest::newRow(kind) << QString::fromLatin1(kind) << QStringLiteral("pub");
    // Names reach the service as typed.
    for (const char* name : {"my place", "100%", "-rf", "Ünïcødé 名前"})
        QTest::newRow(name) << QStringLiteral("added") << QString::fromUtf8(name);
}

void TestAddNetworkPlaceDialog::creation()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);

    auto* navigation = new Navigation(m_window.get());
    QVERIFY(navigation->setCurrent(VFS::ptr()->entry(m_root)));
    QPointer<Navigation> guard(navigation);
    const Entry start = navigation->current();
    QString address = QStringLiteral("ftp://bob:secret@srv/pub");
    if (kind.startsWith(QLatin1String("resource missing")))
        address = QStringLiteral("ftp://bob:secret@srv/missing");
    else if (kind == QLatin1String("incorrect url"))
        address = QStringLiteral("ftp://a,b@srv/pub");
    const int calls = m_service->callCount(places, QStringLiteral("addNetworkPlace"));
    // One above the places known, which the announcements of earlier rows
    // have raised.
    const int id = VFS::ptr()->networkPlacesManager()->freeNetworkPlaceId();
    QVERIFY(id >= 1004);

    if (kind == QLatin1String("false answer"))
        m_service->setReply(places, QStringLiteral("addNetworkPlace"), {false});
    else if (kind == QLatin1String("bus error"))
        m_service->setError(places, QStringLiteral("addNetworkPlace"),
                            QStringLiteral("kavolinux.FileManager.Error"), QStringLiteral("no"));

    QStringList shown;
    auto fill = [&shown, name, address](AddNetworkPlaceDialog* dialog) {
        shown << dialog->name() + QLatin1Char('|') + dialog->url();
        edit(dialog, "nameEdit")->setText(name);
        edit(dialog, "addressEdit")->setText(address);
        pressOk(dialog);
    };
    m_appearances << fill;
    if (kind.startsWith(QLatin1String("resource missing"))) {
        // Shown again with what was typed; corrected, it goes through.
        m_appearances << [&shown, name](AddNetworkPlaceDialog* dialog) {
            shown << dialog->name() + QLatin1Char('|') + dialog->url();
            edit(dialog, "addressEdit")->setText(QStringLiteral("ftp://bob:secret@srv/pub"));
            pressOk(dialog);
        };
    }
    QCOMPARE(AddNetworkPlaceDialog::run(m_window.get(), navigation, QString()), 1);
    QCOMPARE(shown.first(), QStringLiteral("|"));

    if (kind == QLatin1String("incorrect url")) {
        QTRY_COMPARE(m_boxes, QStringList {QStringLiteral("Error:Incorrect url")});
        QTRY_VERIFY(m_window->findChildren<AddNetworkPlaceDialog*>().isEmpty());
        QCOMPARE(m_service->callCount(places, QStringLiteral("addNetworkPlace")), calls);
        QCOMPARE(m_seen, 1);
        QCOMPARE(navigation->current(), start);
        delete navigation;
        return;
    }
    if (kind.startsWith(QLatin1String("resource missing"))) {
        QTRY_COMPARE(shown.size(), 2);
        QCOMPARE(shown.at(1), name + QStringLiteral("|ftp://bob:secret@srv/missing"));
        QCOMPARE(m_boxes, QStringList {QStringLiteral("Error:Resource is missing")});
        m_boxes.clear();
    }

    QTRY_COMPARE(m_service->callCount(places, QStringLiteral("addNetworkPlace")), calls + 1);
    const NetworkPlaceV2 place = addedPlace();
    // Whatever the row ends with, the service drops the place again, and so
    // do the proxies: the next row adds one of the same name.
    struct Removal
    {
        FakeVfsService* service;
        NetworkPlaceV2 place;
        ~Removal()
        {
            service->emitSignal(places, QStringLiteral("networkPlaceRemoved"),
                                {QVariant::fromValue(place)});
            QTest::qWaitFor([this] {
                return !VFS::ptr()->entry(VFS::ptr()->networkEntry().path() + QLatin1Char('/')
                                          + place.name()).isFavoriteNetworkPlace();
            });
        }
    } removal {m_service.get(), place};
    // The next free id, the name as typed, the URL without its password.
    QCOMPARE(place.id(), id);
    QCOMPARE(place.name(), name);
    QCOMPARE(place.url(), QStringLiteral("ftp://bob@srv/pub"));
    QCOMPARE(QDir::cleanPath(place.localPath()), path("ftpmount/pub"));
    QCOMPARE(place.m_flags, NetworkPlaceV2::Flags());

    if (kind == QLatin1String("false answer") || kind == QLatin1String("bus error")) {
        QTRY_COMPARE(m_boxes, QStringList {QStringLiteral("Error:Failed to add network place")});
        QTRY_VERIFY(m_window->findChildren<AddNetworkPlaceDialog*>().isEmpty());
        // A later announcement of some place moves nothing.
        QVERIFY(m_service->emitSignal(places, QStringLiteral("networkPlaceAdded"),
                                      {QVariant::fromValue(place)}));
        QTest::qWait(50);
        QCOMPARE(navigation->current(), start);
        delete navigation;
        return;
    }
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(m_window->findChildren<AddNetworkPlaceDialog*>().size(), 1);

    if (kind == QLatin1String("another id first")) {
        const NetworkPlaceV2 theirs(id + 7, QStringLiteral("theirs"), QStringLiteral("ftp://x/"),
                                    path("ftpmount"));
        QSignalSpy announced(VFS::ptr(), &VFS::networkPlaceAdded);
        QVERIFY(m_service->emitSignal(places, QStringLiteral("networkPlaceAdded"),
                                      {QVariant::fromValue(theirs)}));
        QTRY_COMPARE(announced.count(), 1);
        QTest::qWait(20);
        QCOMPARE(navigation->current(), start);
        QCOMPARE(m_window->findChildren<AddNetworkPlaceDialog*>().size(), 1);
    } else if (kind == QLatin1String("navigation destroyed")) {
        delete navigation;
    } else if (kind == QLatin1String("service attaches nothing")) {
        // A place named like one that is there is not attached again.
        const NetworkPlaceV2 clash(id, QStringLiteral("old"), place.url(), place.localPath());
        QVERIFY(m_service->emitSignal(places, QStringLiteral("networkPlaceAdded"),
                                      {QVariant::fromValue(clash)}));
        QTRY_COMPARE(m_boxes, QStringList {QStringLiteral("Error:Failed to add network place")});
        QTRY_VERIFY(m_window->findChildren<AddNetworkPlaceDialog*>().isEmpty());
        QCOMPARE(navigation->current(), start);
        delete navigation;
        return;
    }
    QVERIFY(m_service->emitSignal(places, QStringLiteral("networkPlaceAdded"),
                                  {QVariant::fromValue(place)}));
    QTRY_VERIFY(m_window->findChildren<AddNetworkPlaceDialog*>().isEmpty());
    if (guard) {
        const Entry entry = VFS::ptr()->entry(VFS::ptr()->networkEntry().path() + QLatin1Char('/') + name);
        QVERIFY(entry.isFavoriteNetworkPlace());
        QTRY_COMPARE(navigation->current(), entry);
    }
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(m_dialogs.isEmpty());
    delete guard.data();
}

void TestAddNetworkPlaceDialog::cancelled()
{
    Navigation navigation(m_window.get());
    const int calls = m_service->totalCallCount();
    m_appearances << [](AddNetworkPlaceDialog* dialog) {
        edit(dialog, "nameEdit")->setText(QStringLiteral("pub"));
        dialog->reject();
    };
    QCOMPARE(AddNetworkPlaceDialog::run(m_window.get(), &navigation,
                                        QStringLiteral("ftp://bob@srv/pub")),
             0);
    // Deleted when run returns: nothing holds it.
    QVERIFY(m_window->findChildren<AddNetworkPlaceDialog*>().isEmpty());
    QCOMPARE(m_service->totalCallCount(), calls);
}

QTEST_MAIN(TestAddNetworkPlaceDialog)
#include "tst_addnetworkplacedialog.moc"

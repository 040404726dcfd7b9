// Refresh over the current entry of a real Navigation: the update jobs of
// SMB and favourite network places against the fake VFS service's SMB
// browser, and real folders, places and archive mount points listed again
// by a model that shows them; F5 and the Refresh key; offscreen. Message
// boxes and login dialogs are answered.

#include "clients/archivemount.h"
#include "fakevfsservice.h"
#include "models/model.h"
#include "places/navigation.h"
#include "networkplacev2.h"
#include "networkresource.h"
#include "places/refreshaction.h"
#include "mounting/updatenetworkplacejob.h"
#include "mounting/updatesmbentryjob.h"
#include "vfs.h"
#include "vfsplacebase.h"
#include "vfssettings.h"
#include "windowanswerer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QWidget>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {
const QString browser = QStringLiteral("SmbBrowser");
}

// Each row of current() builds a Navigation with one kind of entry, triggers the refresh action
// and checks which way the refresh took: an update job that appears as a child of the action, a
// new listing in a model, or neither. The current entry must stay the same throughout. The
// service, the window and the window answerer are shared by the tests; init() clears only what the
// answerer recorded.
class TestRefreshAction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void current_data();
    void current();
    void keys();
    void toolBarAndMenu();

private:
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    Entry place(const QString& placePath) const
    {
        return VFS::ptr()->placeBase()->placeEntry(placePath);
    }
    // Builds the path below the network entry, so this works only with the network enabled, as the
    // settings written in initTestCase() ask.
    Entry favourite(const QString& name) const
    {
        return VFS::ptr()->entry(VFS::ptr()->networkEntry().path() + QLatin1Char('/') + name);
    }
    Entry storage(const QString& name) const;

    std::unique_ptr<FakeVfsService> m_service;
    QTemporaryDir m_dir;
    // The canonical form of the temporary folder, so that comparing paths as text does not fail
    // when that folder is reached through a symbolic link.
    QString m_root;
    MarlinTest::WindowAnswerer m_answerer;
    std::unique_ptr<QWidget> m_window;
};

void TestRefreshAction::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = QDir(m_dir.path()).canonicalPath();
    // mkpath() also creates "kio", the parent of "kio/dav", which the settings below name as the
    // kio-fuse mount path.
    for (const char* name : {"folder", "stick", "fav", "kio/dav", "archive"})
        QVERIFY(QDir(m_root).mkpath(QLatin1String(name)));
    // Has to be written before VFS::ptr() is first called further down.
    QVERIFY(MarlinTest::writeVfsSettings("[Network]\nEnabled=true\n[kio-fuse]\nKioFuseMountPath="
                                         + path("kio").toUtf8() + "\n"));
    m_service = std::make_unique<FakeVfsService>();
    MarlinTest::setPanelPlaces(*m_service, path("stick"), path("fav"));
    // A second favourite lies in a WebDAV resource that kio-fuse mounted.
    const NetworkPlaceV2 ftp(1000, QStringLiteral("fav"), QStringLiteral("ftp://srv/pub"),
                             path("fav"));
    const NetworkPlaceV2 dav(1001, QStringLiteral("dav"), QStringLiteral("davs://srv/dav/"),
                             path("kio/dav"));
    m_service->setReply(QStringLiteral("NetworkPlacesManager"), QStringLiteral("networkPlaces"),
                        {QVariant::fromValue(NetworkPlaceListV2 {ftp, dav})});
    // Answers by the path asked for: anything starting with "kio/dav" under the root belongs to
    // the WebDAV URL, and any other path gets an empty string. Of the two favourites, only "dav"
    // therefore lies in a WebDAV resource.
    m_service->setHandler(QStringLiteral("KioFuseMountsManager"), QStringLiteral("urlForLocalPath"),
                          [this](const QDBusMessage& call) {
                              const QString local = call.arguments().value(0).toString();
                              return call.createReply(QVariantList {
                                  local.startsWith(path("kio/dav")) ? QStringLiteral("davs://srv/dav/")
                                                                    : QString()});
                          });
    m_service->setReply(QStringLiteral("NetworkResourcesManager"), QStringLiteral("networkResources"),
                        {QVariant::fromValue(NetworkResourceList())});
    // No archive is mounted at first. Whatever is asked of mount(), the reply is the prepared
    // "archive" folder, which current() later expects as the path behind a.zip.
    m_service->setReply(QStringLiteral("ArchiveMountsManager"), QStringLiteral("mounts"),
                        {QVariant::fromValue(ArchiveMounts())});
    m_service->setReply(QStringLiteral("ArchiveMountsManager"), QStringLiteral("mount"),
                        {path("archive")});
    m_service->setReply(QStringLiteral("ArchiveMountsManager"), QStringLiteral("unmount"), {true});
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    // Makes ".zip" count as an archive; it is set before any test asks for the entry of a.zip.
    VFS::settings()->setArchiveExtensions({{QStringLiteral(".zip"), false}});
    // An empty file is enough, because the mounting is only a reply of the fake service and
    // nothing unpacks the file.
    QFile archive(path("a.zip"));
    QVERIFY(archive.open(QIODevice::WriteOnly));
    archive.close();
    m_window = std::make_unique<QWidget>();
    m_window->resize(200, 100);
    m_answerer.start();
}

void TestRefreshAction::cleanupTestCase()
{
    // The window goes before the service, so no widget is left when the service ends.
    m_window.reset();
    m_service.reset();
}

void TestRefreshAction::init()
{
    // Each test and data row counts message boxes from zero; otherwise the box of "samba host
    // fails" would make the following rows fail.
    m_answerer.clear();
}

// Asks for the storage devices again at each call and compares the last section of their paths. An
// unknown name gives a null entry, which the caller has to check.
Entry TestRefreshAction::storage(const QString& name) const
{
    const EntryList devices =
        VFS::ptr()->childs(VFS::ptr()->storageDevicesEntry(), VFS::EntryChildFilters());
    for (const Entry& device : devices) {
        if (device.lastPathSection() == name)
            return device;
    }
    return Entry();
}

void TestRefreshAction::current_data()
{
    QTest::addColumn<QString>("kind");
    // The text is both the row's name and the key that current() branches on, so the two must be
    // spelled alike. "nothing current" has no branch there on purpose of its null entry; a
    // misspelt kind would silently run the same way.
    for (const char* kind : {"samba network", "samba host fails", "favourite network place",
                             "favourite in a WebDAV resource", "place", "folder",
                             "archive mount point", "nothing current", "URL without folder"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestRefreshAction::current()
{
    QFETCH(QString, kind);
    Navigation navigation(m_window.get());
    // Deleted by hand at both regular ends of the test, while the navigation it was given still
    // exists.
    auto* refresh = new RefreshAction(&navigation, m_window.get());
    QSignalSpy activated(refresh, &RefreshAction::activated);
    QSignalSpy moves(&navigation, &Navigation::currentChanged);

    Entry entry;
    if (kind == QLatin1String("samba network")) {
        entry = VFS::ptr()->sambaNetworkEntry();
    } else if (kind == QLatin1String("samba host fails")) {
        // The SMB tree is filled step by step: asking for children starts the browsing, and the
        // entries turn up later in the event loop. WG1 has to be there before its hosts can be
        // asked for, hence the two rounds of asking and waiting.
        VFS::ptr()->childs(VFS::ptr()->sambaNetworkEntry(), VFS::EntryChildFilters());
        QTRY_VERIFY(!place(QStringLiteral("Samba/WG1")).isNull());
        VFS::ptr()->childs(place(QStringLiteral("Samba/WG1")), VFS::EntryChildFilters());
        QTRY_VERIFY(!place(QStringLiteral("Samba/WG1/H1")).isNull());
        entry = place(QStringLiteral("Samba/WG1/H1"));
    } else if (kind == QLatin1String("favourite network place")) {
        entry = favourite(QStringLiteral("fav"));
    } else if (kind == QLatin1String("favourite in a WebDAV resource")) {
        entry = favourite(QStringLiteral("dav"));
        QVERIFY(VFS::ptr()->isEntryInDavsResource(entry));
    } else if (kind == QLatin1String("place")) {
        entry = storage(QStringLiteral("Stick"));
        QVERIFY(entry.isPlace());
    } else if (kind == QLatin1String("folder")) {
        entry = VFS::ptr()->entry(path("folder"));
        QVERIFY(entry.isDir());
    } else if (kind == QLatin1String("archive mount point")) {
        entry = VFS::ptr()->entry(path("a.zip"));
        QVERIFY(entry.isArchiveMountPoint());
        // Entering the archive can change the entry, so the navigation's own version is read back.
        // The later comparisons use that one, and the append below is skipped because it is
        // already current.
        QVERIFY(navigation.setCurrent(entry));
        entry = navigation.current();
        QCOMPARE(entry.archiveMountPointOrLocalPath(), path("archive"));
    } else if (kind == QLatin1String("URL without folder")) {
        // Neither a place nor a folder, and without a local path: the action must report its
        // activation but start no job and cause no listing.
        entry = VFS::ptr()->entry(QStringLiteral("http://example.org/x"));
        QVERIFY(entry.localPath().isEmpty());
        QVERIFY(!entry.isPlace() && !entry.isDir());
    }
    if (!entry.isNull() && navigation.current() != entry) {
        QVERIFY2(!entry.isNull(), qPrintable(kind));
        navigation.appendEntry(entry);
        QCOMPARE(navigation.current(), entry);
    }
    // Drops the moves made while preparing, so the count at the end belongs to the refresh alone.
    moves.clear();

    // A model showing the entry lists it again when it is refreshed.
    const bool listed = kind == QLatin1String("place") || kind == QLatin1String("folder")
        || kind == QLatin1String("archive mount point")
        || kind == QLatin1String("favourite in a WebDAV resource");
    Model model(Model::ListViewMode, ModelFilter::EntryFilters());
    QSignalSpy listings(&model, &Model::dirListed);
    if (listed) {
        // The first listing must be complete before the refresh. The count then goes from 1 to 2,
        // and the second listing can only come from the action.
        model.rebuild(entry);
        QTRY_COMPARE(listings.count(), 1);
    }

    const QByteArray pathVariable = qgetenv("PATH");
    QTemporaryDir empty;
    if (kind == QLatin1String("samba host fails")) {
        // Without smbclient the login dialog is the only way, and it is
        // refused.
        qputenv("PATH", empty.path().toLocal8Bit());
    }
    // The service counts calls over all rows, and browsing may rescan too, so the test compares
    // with the count just before the trigger.
    const int rescans = m_service->callCount(browser, QStringLiteral("rescan"));
    refresh->action()->trigger();
    // Put back right after the trigger for every kind, so the empty search path does not reach the
    // following rows.
    qputenv("PATH", pathVariable);
    QCOMPARE(activated.count(), 1);

    if (kind == QLatin1String("samba network")) {
        QCOMPARE(refresh->findChildren<UpdateSmbEntryJob*>().size(), 1);
        // The end of the scan is signalled only after the call has arrived; the job must then
        // vanish from the action's children.
        QTRY_COMPARE(m_service->callCount(browser, QStringLiteral("rescan")), rescans + 1);
        QVERIFY(m_service->emitSignal(browser, QStringLiteral("rescanFinished"), {false}));
        QTRY_VERIFY(refresh->findChildren<UpdateSmbEntryJob*>().isEmpty());
    } else if (kind == QLatin1String("samba host fails")) {
        // The login dialog may have been refused before trigger() returned.
        QTRY_COMPARE_WITH_TIMEOUT(m_answerer.boxes.size(), 1, 10000);
        QCOMPARE(m_answerer.boxes.at(0), QStringLiteral("Error:Login cancelled"));
        QTRY_VERIFY(refresh->findChildren<UpdateSmbEntryJob*>().isEmpty());
        // Looked at again once the job is gone, so that a second message box would be noticed.
        QCOMPARE(m_answerer.boxes.size(), 1);
        QCOMPARE(navigation.current(), entry);
        QCOMPARE(moves.count(), 0);
        delete refresh;
        // Leaves here because the common checks below demand that no message box was shown.
        return;
    } else if (kind == QLatin1String("favourite network place")) {
        QCOMPARE(refresh->findChildren<UpdateNetworkPlaceJob*>().size(), 1);
        QTRY_VERIFY(refresh->findChildren<UpdateNetworkPlaceJob*>().isEmpty());
    } else {
        // The remaining kinds need no job. The favourite in a WebDAV resource is among them: it is
        // listed again like a folder, unlike the other favourite.
        QVERIFY(refresh->findChildren<Job*>().isEmpty());
    }
    if (listed)
        QTRY_COMPARE(listings.count(), 2);
    // Gives a surplus listing or message box time to turn up before the exact counts are taken.
    QTest::qWait(20);
    QCOMPARE(listings.count(), listed ? 2 : 0);
    QVERIFY(m_answerer.boxes.isEmpty());
    QVERIFY(m_answerer.dialogs.isEmpty());
    QCOMPARE(navigation.current(), entry);
    QCOMPARE(moves.count(), 0);
    delete refresh;
}

void TestRefreshAction::keys()
{
    Navigation navigation(m_window.get());
    navigation.appendEntry(VFS::ptr()->entry(path("folder")));
    auto* refresh = new RefreshAction(&navigation, m_window.get());
    QAction* action = refresh->action();
    QCOMPARE(action->objectName(), QStringLiteral("refresh"));
    QCOMPARE(action->text(), QStringLiteral("Refresh"));
    QCOMPARE(action->shortcuts(),
             (QList<QKeySequence> {QKeySequence(Qt::Key_F5), QKeySequence(Qt::Key_Refresh)}));
    QCOMPARE(action->parentWidget(), m_window.get());
    // A shortcut works only once its action belongs to a widget, and the window has to be active
    // before the key clicks can reach it.
    m_window->addAction(action);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QSignalSpy activated(refresh, &RefreshAction::activated);
    QTest::keyClick(m_window.get(), Qt::Key_F5);
    QCOMPARE(activated.count(), 1);
    QTest::keyClick(m_window.get(), Qt::Key_Refresh);
    QCOMPARE(activated.count(), 2);

    // Unbound, the action reaches nothing; a direct call still reports.
    refresh->setNavigation(nullptr);
    // disconnect() returns false when it finds nothing to disconnect, so this proves that
    // unbinding left no connection from the action to the object.
    QVERIFY(!QObject::disconnect(action, nullptr, refresh, nullptr));
    QTest::keyClick(m_window.get(), Qt::Key_F5);
    action->trigger();
    QCOMPARE(activated.count(), 2);
    refresh->refreshActionActivated();
    QCOMPARE(activated.count(), 3);
    // Bound again, once.
    refresh->setNavigation(&navigation);
    // Binding the same navigation twice must not connect twice: a doubled connection would bring
    // the count to 5 and not 4.
    refresh->setNavigation(&navigation);
    action->trigger();
    QCOMPARE(activated.count(), 4);
    // The window is shared with other tests, so the action is taken off it and the window hidden
    // before the action's owner is deleted.
    m_window->removeAction(action);
    m_window->hide();
    delete refresh;
}

void TestRefreshAction::toolBarAndMenu()
{
    // Works without a navigation and without a parent widget. It is declared before the tool bar
    // and the menu, so both are destroyed before the action they show.
    RefreshAction refresh(nullptr, nullptr);
    QToolBar toolBar;
    QMenu menu;
    refresh.addToToolBar(&toolBar);
    refresh.addToMenu(&menu);
    // Null targets must be ignored; the lists below still hold the one action each, the same
    // object in both.
    refresh.addToToolBar(nullptr);
    refresh.addToMenu(nullptr);
    QCOMPARE(toolBar.actions(), QList<QAction*> {refresh.action()});
    QCOMPARE(menu.actions(), QList<QAction*> {refresh.action()});
}

QTEST_MAIN(TestRefreshAction)
#include "tst_refreshaction.moc"

// The folder panel's reactions to the user over real folders and desktop
// files: opening, activation, hover selection in single-click mode, moving
// the highlight and the selection, menus and the file actions. Storage and
// SMB places come from the fake VFS service; message boxes are answered
// from a timer; offscreen.

#include "clients/archivemountsmanagerproxy.h"
#include "models/corepluginsmanager_p.h"
#include "fakevfsservice.h"
#include "actions/fileactionsprovider_p.h"
#include "views/folderwidget.h"
#include "views/folderwidget_p.h"
#include "networkplacev2.h"
#include "actions/popupmenu_p.h"
#include "dialogs/propsdialog.h"
#include "runtime/settings.h"
#include "storageplace.h"
#include "stringmaps.h"
#include "unprivileged.h"
#include "mounting/updatesmbentryjob.h"
#include "vfs.h"
#include "vfsplacebase.h"
#include "vfssettings.h"
#include "windowanswerer.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

// The fake service counts calls and emits signals under this object name, which smbPlaces() uses
// to follow the rescans.
const QString browser = QStringLiteral("SmbBrowser");
// Replies and the mount handler for archives are registered under this name in initTestCase().
const QString manager = QStringLiteral("ArchiveMountsManager");

// Creates or truncates the file; its folder must exist already. False means that the open failed
// or fewer bytes were taken than given. Without contents the write returns 0, which equals the
// size 0, so an empty file counts as success.
bool makeFile(const QString& path, const QByteArray& contents = QByteArray())
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// The URL goes in as given, so a relative one stays relative: linkFile("dir") in
// open/todir.desktop has to lead to open/dir, and "../locked" from the same folder to locked.
QByteArray linkFile(const QByteArray& url)
{
    return "[Desktop Entry]\nType=Link\nName=l\nURL=" + url + "\n";
}

// Gives the cases the panel's private state, such as the click clock, the hover timer and the kept
// link path, so that they can set up or check what the public interface does not offer.
FolderWidgetPrivate* dOf(FolderWidget& w)
{
    return FolderWidgetPrivate::get(&w);
}

} // namespace

// The cases share one folder tree, one fake service and one window answerer, built once in
// initTestCase(). A typical case makes its own FolderWidget, brings it to a listed folder with
// show(), triggers an action and then compares up to three outcomes: the folder the panel is in,
// the openActionRequested signals, and the message boxes recorded.
class TestFolderWidgetActivation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds these slots by name and runs the cases in the order declared. initTestCase()
    // and cleanupTestCase() run once around them all, init() and cleanup() around each case and
    // each data row, and openAction_data() supplies the rows for openAction().
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void openAction_data();
    void openAction();
    void withoutSearchPermission();
    void placeEntered();
    void encryptedArchive();
    void doubleActivationOpensOnce();
    void storagePlaces();
    void smbPlaces();
    void favoriteNetworkPlace();
    void hoverSelection();
    void highlightEntry();
    void highlightGivesUp();
    void selectEntries();
    void contextMenu();
    void dropMenus();
    void fileActions();
    void messageLineLink();

private:
    // Names are relative to the root of the tree, not to the folder shown: a file in open/ is
    // "open/f1" even while the panel shows open/.
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    Entry entry(const QString& name) const { return VFS::ptr()->entry(path(name)); }
    Entry place(const QString& placePath) const
    {
        return VFS::ptr()->placeBase()->placeEntry(placePath);
    }
    // Shows the folder, listed, in a shown widget.
    void show(FolderWidget& w, const Entry& folder);
    // The index is invalid when the model has not listed the entry, so the folder must be listed
    // first. It is a plain QModelIndex and must not be kept once the panel moves elsewhere.
    QModelIndex indexOf(FolderWidget& w, const QString& name)
    {
        return w.model()->indexOfEntry(entry(name));
    }

    // Removes the tree when the test object is destroyed; cleanupTestCase() has to give the locked
    // folders their rights back before that.
    QTemporaryDir m_dir;
    // Root of the tree, without a trailing slash. In the unprivileged re-run it points into the
    // first run's folder and not into m_dir.
    QString m_root;
    // Stays null in the unprivileged re-run, so the cases that call it cannot run there.
    std::unique_ptr<FakeVfsService> m_service;
    // Must be declared before m_boxes and m_menus: members are initialised in order of
    // declaration, and those two are references into this one.
    MarlinTest::WindowAnswerer m_answerer;
    // "title:text" of the message boxes closed; class names of the menus.
    QStringList& m_boxes = m_answerer.boxes;
    QStringList& m_menus = m_answerer.menus;
    // Copies of the private data of the popup menus, taken while each menu is open, so they can
    // still be read after it has closed.
    QList<PopupMenuPrivate> m_popups;
};

// The order matters: settings files and service replies are in place before the first VFS::ptr(),
// and the folders get their final permissions only after they have been filled.
void TestFolderWidgetActivation::initTestCase()
{
    // The unprivileged re-run works in the folders of the first run but
    // cannot reach the test's bus.
    if (MarlinTest::isUnprivilegedRun()) {
        // Set by withoutSearchPermission() when it starts the re-run; without it the root is empty
        // and the check below stops the test.
        m_root = qEnvironmentVariable("FOLDERWIDGET_TEST_ROOT");
    } else {
        QVERIFY(m_dir.isValid());
        // The temporary folder may be reached through a symbolic link. Resolving it once gives
        // every path built from the root the same spelling, which the comparisons of entries need.
        m_root = QDir(m_dir.path()).canonicalPath();
        // QTemporaryDir makes a folder for its owner alone; the re-run works as another user and
        // has to list and search it.
        QVERIFY(QFile::setPermissions(m_root, QFileDevice::Permissions(0x7777)));
    }
    QVERIFY(!m_root.isEmpty());
    // Done in both runs, and before the first VFS::ptr().
    QVERIFY(CorePluginsManagerPrivate::installForFolder(QStringLiteral(TEST_CANENTER_PLUGIN_DIR)));
    if (!MarlinTest::isUnprivilegedRun()) {
        // Encrypted archives are also handed to the owner.
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/norvale");
        // The setting has to be on disk before the application's settings are first read;
        // encryptedArchive() checks that it arrived.
        QVERIFY(QDir().mkpath(config));
        QVERIFY(makeFile(config + QStringLiteral("/marlin.conf"),
                         "[Global]\nautoOpenEcryptedArchives=true\n"));
        QVERIFY(MarlinTest::writeVfsSettings("[Network]\nEnabled=true\n"));
        m_service = std::make_unique<FakeVfsService>();
        // The favourite network place is mounted on other/.
        MarlinTest::setPanelPlaces(*m_service, path(QStringLiteral("open/dir")),
                                   path(QStringLiteral("other")));
        m_service->setReply(QStringLiteral("NetworkResourcesManager"),
                            QStringLiteral("networkResources"),
                            {QVariant::fromValue(NetworkResourceList())});
        // enc.zip is encrypted; any other archive is mounted on arcmount/.
        m_service->setReply(manager, QStringLiteral("mounts"), {QVariant::fromValue(ArchiveMounts())});
        // The unmount call is answered with success, so leaving an archive raises no error box in
        // the cases.
        m_service->setReply(manager, QStringLiteral("unmount"), {true});
        const QString mountFolder = path(QStringLiteral("arcmount"));
        // Runs for each mount call and decides by the end of the first argument:
        // ".../open/enc.zip" gets the encrypted error, ".../open/a.zip" the folder arcmount. The
        // folder is captured by value because the lambda outlives this block.
        m_service->setHandler(manager, QStringLiteral("mount"), [mountFolder](const QDBusMessage& call) {
            if (call.arguments().value(0).toString().endsWith(QLatin1String("/enc.zip")))
                return call.createErrorReply(
                    QStringLiteral("kavolinux.FileManager.ArchiveMountsManager.ArchiveEncrypted"),
                    QStringLiteral("The archive is encrypted"));
            return call.createReply(QVariantList{mountFolder});
        });
        QVERIFY(m_service->start());
        // Qt Test ignores only messages announced beforehand, so this stands ahead of VFS::ptr().
        // A message announced but never received would itself fail the test.
        QTest::ignoreMessage(QtCriticalMsg, "service kavolinux.marlin.vfs is not installed");
    }
    QVERIFY(VFS::ptr());
    // Makes a.zip and enc.zip archives for the panel; the archive cases rest on this.
    VFS::settings()->setArchiveExtensions({{QStringLiteral(".zip"), false}});

    QDir root(m_root);
    // The re-run finds the tree ready made and, as another user, could not set these permissions.
    if (!MarlinTest::isUnprivilegedRun()) {
        // mkpath() also makes the parents, so "open/dir/inner" yields open and open/dir too, and
        // the files below have a folder to go into.
        for (const char* folder : {"open/dir/inner", "locked", "entrusted", "other/sub", "arcmount/x"})
            QVERIFY(root.mkpath(QLatin1String(folder)));
        for (const char* file : {"open/f1", "open/f2", "other/o1", "other/o2", "other/o3"})
            QVERIFY(makeFile(path(QLatin1String(file))));
        // The desktop files cover the ways a link can end: at a folder, at a file, at a folder
        // that may not be searched, in a file that does not parse, and in a name whose suffix is
        // in capitals.
        QVERIFY(makeFile(path(QStringLiteral("open/todir.desktop")), linkFile("dir")));
        QVERIFY(makeFile(path(QStringLiteral("open/tofile.desktop")), linkFile("f1")));
        QVERIFY(makeFile(path(QStringLiteral("open/tolocked.desktop")), linkFile("../locked")));
        QVERIFY(makeFile(path(QStringLiteral("open/bad.desktop")), "no group here\n"));
        QVERIFY(makeFile(path(QStringLiteral("open/x.DESKTOP")), linkFile("dir")));
        for (const char* archive : {"open/a.zip", "open/enc.zip"})
            QVERIFY(makeFile(path(QLatin1String(archive)), "PK"));
        // Readable, not searchable, for everyone.
        for (const char* name : {"locked", "entrusted"})
            QVERIFY(QFile::setPermissions(path(QLatin1String(name)),
                                          QFileDevice::ReadOwner | QFileDevice::ReadGroup
                                              | QFileDevice::ReadOther));
        // Full rights for everyone, so that in the re-run only locked and entrusted are short of
        // the search permission.
        for (const char* name : {"open", "open/dir", "open/dir/inner", "other", "other/sub"})
            QVERIFY(QFile::setPermissions(path(QLatin1String(name)), QFileDevice::Permissions(0x7777)));
    }

    // Called by the answerer for a menu it meets. Menus that are not a PopupMenu are left out of
    // m_popups; the copy is needed because the menu is gone by the time a case looks.
    m_answerer.onMenu = [this](QMenu* menu) {
        if (auto* popup = qobject_cast<PopupMenu*>(menu))
            m_popups << *PopupMenuPrivate::get(popup);
    };
    // Started once the handler is set, so that no menu is met without it.
    m_answerer.start();
}

// Without the search permission the owner could not remove anything inside these folders, so it is
// restored before m_dir deletes the tree. The re-run owns none of them and leaves them alone.
void TestFolderWidgetActivation::cleanupTestCase()
{
    if (!MarlinTest::isUnprivilegedRun()) {
        for (const char* name : {"locked", "entrusted"})
            QFile::setPermissions(path(QLatin1String(name)), QFileDevice::Permissions(0x7700));
    }
    m_service.reset();
}

// Runs before each data row as well, so the boxes compared in a row are those of that row.
void TestFolderWidgetActivation::init()
{
    m_answerer.clear();
    m_popups.clear();
}

// A check that fails returns from its case early and may leave a properties dialog open;
// storagePlaces() looks through all top-level widgets and would find it. topLevelWidgets() returns
// a list of its own, so deleting during the loop does not disturb it.
void TestFolderWidgetActivation::cleanup()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<PropsDialog*>(widget))
            delete widget;
    }
}

// Returns once the panel has reported the folder as listed, after which indexOf() can find its
// entries. A widget may be shown again with another folder: the spy is new on each call and counts
// only the new listing.
void TestFolderWidgetActivation::show(FolderWidget& w, const Entry& folder)
{
    // Connected before setCurrent(), so that a listing reported during that call is not missed.
    QSignalSpy listed(&w, &FolderWidget::dirListed);
    w.resize(400, 300);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.setCurrent(folder));
    // Keeps the event loop running while it waits, which a listing that arrives later needs.
    QTRY_VERIFY(!listed.isEmpty());
}

void TestFolderWidgetActivation::openAction_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("findMode");
    // Where the panel is afterwards, relative to the root.
    QTest::addColumn<QString>("current");
    // The entries handed to the owner, relative to the root.
    QTest::addColumn<QStringList>("requested");
    QTest::addColumn<QStringList>("boxes");

    QTest::newRow("two files") << QStringList{"open/f1", "open/f2"} << false << "open"
                               << QStringList{"open/f1", "open/f2"} << QStringList();
    // As soon as more than one entry is opened, folders go to the owner too and the panel stays
    // where it is; a single folder, in the next row, is entered.
    QTest::newRow("file and folder") << QStringList{"open/f1", "open/dir"} << false << "open"
                                     << QStringList{"open/f1", "open/dir"} << QStringList();
    QTest::newRow("folder") << QStringList{"open/dir"} << false << "open/dir" << QStringList()
                            << QStringList();
    QTest::newRow("link to folder") << QStringList{"open/todir.desktop"} << false << "open/dir"
                                    << QStringList() << QStringList();
    // The owner receives the desktop file itself and not f1, its target; only links to folders are
    // resolved by the panel.
    QTest::newRow("link to file") << QStringList{"open/tofile.desktop"} << false << "open"
                                  << QStringList{"open/tofile.desktop"} << QStringList();
    QTest::newRow("invalid desktop file") << QStringList{"open/bad.desktop"} << false << "open"
                                          << QStringList() << QStringList{"Error:Invalid desktop file"};
    // The file holds the same link to dir as todir.desktop, yet it is handed over like an ordinary
    // file: the suffix is matched by case.
    QTest::newRow("upper-case suffix") << QStringList{"open/x.DESKTOP"} << false << "open"
                                       << QStringList{"open/x.DESKTOP"} << QStringList();
    // The panel ends at the archive's own path and not at arcmount, where the service says it is
    // mounted.
    QTest::newRow("archive") << QStringList{"open/a.zip"} << false << "open/a.zip"
                             << QStringList() << QStringList();
    // In find mode even a single folder is left to the owner and the panel does not move.
    QTest::newRow("find mode") << QStringList{"open/dir"} << true << "open"
                               << QStringList{"open/dir"} << QStringList();
}

// One body for all the rows: open the named entries in open/, then compare the boxes, the folder
// shown and the request signal.
void TestFolderWidgetActivation::openAction()
{
    QFETCH(QStringList, names);
    QFETCH(bool, findMode);
    QFETCH(QString, current);
    QFETCH(QStringList, requested);
    QFETCH(QStringList, boxes);

    FolderWidget w;
    show(w, entry(QStringLiteral("open")));
    // Set after show(), so the folder is entered and listed in the normal mode first.
    w.setFindMode(findMode);
    QSignalSpy requests(&w, &FolderWidget::openActionRequested);
    QModelIndexList indexes;
    for (const QString& name : qAsConst(names)) {
        indexes << indexOf(w, name);
        // Says which name was not listed, since a row can have several.
        QVERIFY2(indexes.constLast().isValid(), qPrintable(name));
    }
    w.openAction(indexes);
    // Compared without waiting: a box is modal, so the answerer's timer has closed it before
    // openAction() returns.
    QCOMPARE(m_boxes, boxes);
    QCOMPARE(w.currentEntry(), entry(current));
    if (requested.isEmpty()) {
        QCOMPARE(requests.count(), 0);
        return;
    }
    // One signal for the whole selection: with f1 and f2 opened together the count is 1 and the
    // list holds both, in the order given.
    QCOMPARE(requests.count(), 1);
    EntryList expected;
    for (const QString& name : qAsConst(requested))
        expected << entry(name);
    // The signal's first argument is the list of entries, the second the folder they were opened
    // from.
    const EntryList got = requests.at(0).at(0).value<EntryList>();
    QCOMPARE(got, expected);
    QCOMPARE(requests.at(0).at(1).value<Entry>(), entry(QStringLiteral("open")));
    if (findMode) {
        // The real entry, looked up again by its path.
        QVERIFY(got.at(0).isDir());
        QCOMPARE(got.at(0).path(), path(QStringLiteral("open/dir")));
    }
}

// As a user who may not search the folder: neither entered nor followed.
void TestFolderWidgetActivation::withoutSearchPermission()
{
    // Root is not held back by permission bits, so with such rights the checks below would prove
    // nothing. This one case is then run again as an ordinary user on the same tree, and its exit
    // code 0 stands for success.
    if (MarlinTest::mustDropPrivileges()) {
        QCOMPARE(MarlinTest::runUnprivilegedAtHome(
                     QStringLiteral("withoutSearchPermission"),
                     {"QT_QPA_PLATFORM=offscreen", "FOLDERWIDGET_TEST_ROOT=" + m_root}),
                 0);
        return;
    }
    // The precondition of the whole case: the current user really lacks the search permission on
    // the folder.
    QVERIFY(!QFileInfo(path(QStringLiteral("locked"))).isExecutable());
    FolderWidget w;
    show(w, VFS::ptr()->entry(m_root));
    QSignalSpy requests(&w, &FolderWidget::openActionRequested);
    const QModelIndex locked = indexOf(w, QStringLiteral("locked"));
    QVERIFY(locked.isValid());
    // The model already knows that the folder cannot be entered, and openAction() then shows the
    // error in place of moving.
    QVERIFY(!locked.data(Model::CanEnterRole).toBool());
    w.openAction({locked});
    QCOMPARE(m_boxes, QStringList{"Error:Can't change folder"});
    QCOMPARE(w.currentEntry(), VFS::ptr()->entry(m_root));

    // The props may allow it all the same.
    m_boxes.clear();
    const QModelIndex entrusted = indexOf(w, QStringLiteral("entrusted"));
    QVERIFY(entrusted.isValid());
    // This folder has the same permissions as locked, but here the role says yes, and the panel
    // has to follow the role and not the bits alone.
    QVERIFY(entrusted.data(Model::CanEnterRole).toBool());
    w.openAction({entrusted});
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(w.currentEntry(), entry(QStringLiteral("entrusted")));

    show(w, entry(QStringLiteral("open")));
    m_boxes.clear();
    // The link is read from open/, so "../locked" means the locked folder at the root. The message
    // quotes the link as written and not the resolved path.
    w.openAction({indexOf(w, QStringLiteral("open/tolocked.desktop"))});
    QCOMPARE(m_boxes, QStringList{"Error:Can't follow link '../locked'"});
    QCOMPARE(w.currentEntry(), entry(QStringLiteral("open")));
    // Covers all three attempts: neither the refusals nor the folder entered were passed on to the
    // owner.
    QCOMPARE(requests.count(), 0);
}

// A place listed under the computer entry is entered like a folder. The index is looked up by the
// home entry itself, which must be the same entry that the model lists.
void TestFolderWidgetActivation::placeEntered()
{
    FolderWidget w;
    show(w, VFS::ptr()->computerEntry());
    const Entry home = VFS::ptr()->homeEntry();
    const QModelIndex index = w.model()->indexOfEntry(home);
    QVERIFY(index.isValid());
    QVERIFY(home.isPlace());
    w.openAction({index});
    QCOMPARE(w.currentEntry(), home);
    QVERIFY(m_boxes.isEmpty());
}

// With the setting on, an archive found encrypted is also handed to the
// owner after the attempt to enter it.
void TestFolderWidgetActivation::encryptedArchive()
{
    // Comes from the marlin.conf written in initTestCase(); with the setting off the archive would
    // not reach the owner and the case would mean nothing.
    QVERIFY(Settings::ptr()->autoOpenEcryptedArchives());
    FolderWidget w;
    show(w, entry(QStringLiteral("open")));
    QSignalSpy requests(&w, &FolderWidget::openActionRequested);
    const Entry archive = entry(QStringLiteral("open/enc.zip"));
    QVERIFY(archive.isArchiveMountPoint());
    // Clears the time of the last activation, so the next call cannot be taken for the second half
    // of a double click and dropped.
    dOf(w)->singleClickClock.invalidate();
    w.activatedAction(w.model()->indexOfEntry(archive));
    // The mount handler answered with the encrypted error, and the manager has remembered the path
    // because of it.
    QVERIFY(VFS::ptr()->archiveMountsManager()->encryptedArchivesCacheContainsPath(archive.localPath()));
    QCOMPARE(requests.count(), 1);
    QCOMPARE(requests.at(0).at(0).value<EntryList>(), EntryList(archive));
}

// A double click can activate an item twice. The second activation within the double-click
// interval is dropped; after it has passed the same item opens again.
void TestFolderWidgetActivation::doubleActivationOpensOnce()
{
    FolderWidget w;
    show(w, entry(QStringLiteral("open")));
    QSignalSpy requests(&w, &FolderWidget::openActionRequested);
    const QModelIndex file = indexOf(w, QStringLiteral("open/f1"));
    w.activatedAction(file);
    w.activatedAction(file);
    QCOMPARE(requests.count(), 1);
    // The margin takes the wait clearly past the limit: with an interval of 400 ms it lasts 450
    // ms.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    w.activatedAction(file);
    QCOMPARE(requests.count(), 2);
}

// A mounted device opens; an unmounted one shows its properties.
void TestFolderWidgetActivation::storagePlaces()
{
    FolderWidget w;
    show(w, VFS::ptr()->storageDevicesEntry());
    QModelIndex stick;
    QModelIndex card;
    // The devices are found by the last section of their path, so their order in the list does not
    // matter.
    for (int row = 0; row < w.model()->rowCount(); ++row) {
        const QModelIndex index = w.model()->index(row, 0);
        const QString name = w.model()->entryByIndex(index).lastPathSection();
        if (name == QLatin1String("Stick"))
            stick = index;
        else if (name == QLatin1String("Card"))
            card = index;
    }
    QVERIFY(stick.isValid() && card.isValid());
    // The entries are taken now because the indexes are not persistent and serve only while this
    // folder is shown.
    const Entry cardEntry = w.model()->entryByIndex(card);
    const Entry stickEntry = w.model()->entryByIndex(stick);
    dOf(w)->singleClickClock.invalidate();
    w.activatedAction(card);
    PropsDialog* dialog = nullptr;
    // activatedAction() does not return the dialog, so it is looked for among the top-level
    // windows; cleanup() makes sure that none is left from an earlier case.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<PropsDialog*>(widget))
            dialog = found;
    }
    QVERIFY(dialog);
    // Becomes null when the dialog is deleted, which shows that closing it also frees it. The
    // deletion may come from the event loop, hence the wait after close().
    QPointer<PropsDialog> guard(dialog);
    QCOMPARE(dialog->entries(), EntryList(cardEntry));
    QCOMPARE(dialog->windowModality(), Qt::NonModal);
    QVERIFY(dialog->isVisible());
    dialog->close();
    QTRY_VERIFY(!guard);
    QCOMPARE(w.currentEntry(), VFS::ptr()->storageDevicesEntry());

    dOf(w)->singleClickClock.invalidate();
    w.activatedAction(stick);
    QCOMPARE(w.currentEntry(), stickEntry);
}

// The SMB network and a workgroup are entered at once, and refreshed by a
// job; a failed job shows its error and the panel stays.
void TestFolderWidgetActivation::smbPlaces()
{
    FolderWidget w;
    const Entry network = VFS::ptr()->sambaNetworkEntry();
    show(w, VFS::ptr()->parent(network));
    // The service counts calls over the whole test, so the case compares with the number before:
    // one more call, whatever the number was.
    const int networkRescans = m_service->callCount(browser, QStringLiteral("rescan"));
    dOf(w)->singleClickClock.invalidate();
    QVERIFY(w.model()->indexOfEntry(network).isValid());
    w.activatedAction(w.model()->indexOfEntry(network));
    // Checked without waiting: the panel enters first and the rescan runs afterwards.
    QCOMPARE(w.currentEntry(), network);
    QTRY_COMPARE(m_service->callCount(browser, QStringLiteral("rescan")), networkRescans + 1);
    // Sent only after the call has been counted. The fake service answers on its own only to
    // calls, so the end of the scan has to be signalled by hand.
    QVERIFY(m_service->emitSignal(browser, QStringLiteral("rescanFinished"), {false}));
    // The job has ended (a child of the panel, it deletes itself) and the
    // panel is still there.
    QTRY_VERIFY(w.findChildren<UpdateSmbEntryJob*>().isEmpty());
    QCOMPARE(w.currentEntry(), network);
    // The workgroup may reach the model some time after the job has ended, and the next step needs
    // its index.
    QTRY_VERIFY(w.model()->indexOfEntry(place(QStringLiteral("Samba/WG1"))).isValid());

    const Entry workgroup = place(QStringLiteral("Samba/WG1"));
    const QModelIndex index = w.model()->indexOfEntry(workgroup);
    QVERIFY(index.isValid());
    const int rescans = m_service->callCount(browser, QStringLiteral("rescanWorkgroup"));
    dOf(w)->singleClickClock.invalidate();
    w.activatedAction(index);
    QCOMPARE(w.currentEntry(), workgroup);
    QTRY_COMPARE(m_service->callCount(browser, QStringLiteral("rescanWorkgroup")), rescans + 1);
    // This signal names the workgroup it belongs to, so it has to carry WG1 for the job of this
    // panel to end.
    QVERIFY(m_service->emitSignal(browser, QStringLiteral("rescanWorkgroupFinished"),
                                  {QStringLiteral("WG1"), false}));
    QTRY_VERIFY(w.findChildren<UpdateSmbEntryJob*>().isEmpty());
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(w.currentEntry(), workgroup);

    // A host without smbclient: the login dialog is refused.
    const QByteArray pathVariable = qgetenv("PATH");
    QTemporaryDir empty;
    // With PATH set to an empty folder no smbclient can be found, whatever is installed on the
    // machine. The variable belongs to the whole process, so it is saved before and put back after
    // the activation.
    qputenv("PATH", empty.path().toLocal8Bit());
    const QModelIndex host = w.model()->indexOfEntry(place(QStringLiteral("Samba/WG1/H1")));
    QTRY_VERIFY(w.model()->indexOfEntry(place(QStringLiteral("Samba/WG1/H1"))).isValid());
    dOf(w)->singleClickClock.invalidate();
    w.activatedAction(w.model()->indexOfEntry(place(QStringLiteral("Samba/WG1/H1"))));
    qputenv("PATH", pathVariable);
    Q_UNUSED(host)
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes.size(), 1, 10000);
    // The refused login ends the job with an error; the panel shows it and stays in the workgroup,
    // unlike the two activations before, which moved it.
    QCOMPARE(m_boxes.at(0), QStringLiteral("Error:Login cancelled"));
    QCOMPARE(w.currentEntry(), workgroup);
}

// A favourite network place is brought up to date by its job, then entered.
void TestFolderWidgetActivation::favoriteNetworkPlace()
{
    FolderWidget w;
    const Entry network = VFS::ptr()->networkEntry();
    show(w, network);
    const Entry fav = VFS::ptr()->entry(network.path() + QStringLiteral("/fav"));
    QVERIFY(fav.isFavoriteNetworkPlace());
    const QModelIndex index = w.model()->indexOfEntry(fav);
    QVERIFY(index.isValid());
    dOf(w)->singleClickClock.invalidate();
    w.activatedAction(index);
    // Waits, because here the job comes first and the panel moves only when it is done; the SMB
    // network and workgroup above are entered before theirs.
    QTRY_COMPARE(w.currentEntry(), fav);
    QVERIFY(m_boxes.isEmpty());
}

// Resting on an item selects it after the wait; another item restarts the
// wait; leaving cancels it; Control+click selects without opening.
void TestFolderWidgetActivation::hoverSelection()
{
    FolderWidget w;
    w.setActivateItemOnSingleClick(true);
    show(w, entry(QStringLiteral("open")));
    QAbstractItemView* view = w.itemView();
    QWidget* viewport = view->viewport();
    QSignalSpy requests(&w, &FolderWidget::openActionRequested);
    const QModelIndex f1 = indexOf(w, QStringLiteral("open/f1"));
    const QModelIndex f2 = indexOf(w, QStringLiteral("open/f2"));
    const QPoint p1 = view->visualRect(f1).center();
    const QPoint p2 = view->visualRect(f2).center();
    // The real cursor is moved as well as the event sent, so that code asking either one gets the
    // same position.
    QCursor::setPos(viewport->mapToGlobal(p1));
    QTest::mouseMove(viewport, p1);
    QVERIFY(dOf(w)->hoverTimer.isActive());
    // hoveredIndex is converted to a plain QModelIndex so that both sides of the comparison have
    // the same type.
    QCOMPARE(QModelIndex(dOf(w)->hoveredIndex), f1);
    QCursor::setPos(viewport->mapToGlobal(p2));
    QTest::mouseMove(viewport, p2);
    QCOMPARE(QModelIndex(dOf(w)->hoveredIndex), f2);
    // Only f2, on which the pointer rests, is selected when the timer fires. Had the wait for f1
    // gone on, f1 would show up in the next check.
    QTRY_COMPARE_WITH_TIMEOUT(view->selectionModel()->isSelected(f2), true, 3000);
    QVERIFY(!view->selectionModel()->isSelected(f1));
    QCOMPARE(requests.count(), 0);

    // Resting on the selected item without modifiers does nothing.
    dOf(w)->hoveredIndex = f2;
    // Called directly in place of waiting for the timer; the item must stay selected and not be
    // toggled off.
    w.selectHoveredItem();
    QVERIFY(view->selectionModel()->isSelected(f2));

    // Leaving cancels.
    QCursor::setPos(viewport->mapToGlobal(p1));
    QTest::mouseMove(viewport, p1);
    QVERIFY(dOf(w)->hoverTimer.isActive());
    QEvent leave(QEvent::Leave);
    // sendEvent() delivers the event before it returns, so the timer and the index can be checked
    // at once.
    QApplication::sendEvent(viewport, &leave);
    QVERIFY(!dOf(w)->hoverTimer.isActive());
    QVERIFY(!dOf(w)->hoveredIndex.isValid());

    // Control+click adds to the selection without opening.
    dOf(w)->singleClickClock.invalidate();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, p1);
    QVERIFY(view->selectionModel()->isSelected(f1));
    QCOMPARE(requests.count(), 0);
}

// Highlighting an entry of another folder takes two steps: the panel changes to the parent folder
// at once, and a child object named highlightWaiter selects the entry when the listing arrives.
void TestFolderWidgetActivation::highlightEntry()
{
    FolderWidget w;
    show(w, entry(QStringLiteral("open")));
    const Entry target = entry(QStringLiteral("other/o2"));
    QSignalSpy listed(&w, &FolderWidget::dirListed);
    w.highlightEntry(target);
    QCOMPARE(w.currentEntry(), entry(QStringLiteral("other")));
    QTRY_COMPARE(w.selectedEntries(), EntryList(target));
    QCOMPARE(w.highlightedEntry(), target);
    // The waiter has to go once it has done its work; one left behind could change the selection
    // at a later listing.
    QTRY_VERIFY(!w.findChild<QObject*>(QStringLiteral("highlightWaiter")));
    // In the shown folder at once.
    w.highlightEntry(entry(QStringLiteral("other/o3")));
    // No waiting here: the folder is listed already, so the entry is highlighted within the call.
    QCOMPARE(w.highlightedEntry(), entry(QStringLiteral("other/o3")));
}

// A listing that does not come within the wait selects nothing: the
// panel's own listing signal is held back until the waiter has gone.
void TestFolderWidgetActivation::highlightGivesUp()
{
    FolderWidget w;
    show(w, entry(QStringLiteral("open")));
    // Shortens the wait so that the waiter gives up after a tenth of a second.
    dOf(w)->highlightWaitMs = 100;
    // The panel's signals are blocked next, so the real listing can be followed only on the model,
    // whose signals still come through.
    QSignalSpy modelListed(w.model(), &Model::dirListed);
    // Must come before highlightEntry(): the waiter listens to the panel's dirListed, and a fast
    // listing would otherwise reach it in time.
    w.blockSignals(true);
    w.highlightEntry(entry(QStringLiteral("other/o2")));
    QCOMPARE(w.currentEntry(), entry(QStringLiteral("other")));
    QVERIFY(w.findChild<QObject*>(QStringLiteral("highlightWaiter")));
    QTRY_VERIFY(!w.findChild<QObject*>(QStringLiteral("highlightWaiter")));
    QTRY_VERIFY(!modelListed.isEmpty());
    w.blockSignals(false);
    // Stands for the listing that comes too late. The waiter has gone, so nothing may react to it
    // and the selection stays empty.
    Q_EMIT w.dirListed(entry(QStringLiteral("other")));
    QVERIFY(w.selectedEntries().isEmpty());
}

void TestFolderWidgetActivation::selectEntries()
{
    FolderWidget w;
    // The table has several columns, which is what makes a selected cell differ from a selected
    // row.
    w.applyTableView();
    show(w, entry(QStringLiteral("other")));
    QItemSelectionModel* selection = w.itemView()->selectionModel();
    const int columns = w.model()->columnCount();
    QVERIFY(columns > 1);
    const QModelIndex o1 = indexOf(w, QStringLiteral("other/o1"));
    const QModelIndex o2 = indexOf(w, QStringLiteral("other/o2"));
    // o1 only by its name cell, o2 as a row.
    selection->select(o1, QItemSelectionModel::ClearAndSelect);
    selection->select(o2, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    w.selectEntries(EntryList(QVector<Entry>{entry(QStringLiteral("other/o1")),
                                             entry(QStringLiteral("other/o3"))}));
    // Counts cells, not rows: with 4 columns the two entries give 8. If o1 had kept just its name
    // cell, the number would be smaller; if o2 had stayed, larger.
    QCOMPARE(selection->selectedIndexes().size(), 2 * columns);
    QVERIFY(selection->isRowSelected(o1.row(), QModelIndex()));
    QVERIFY(selection->isRowSelected(indexOf(w, QStringLiteral("other/o3")).row(), QModelIndex()));
    QVERIFY(!selection->isSelected(o2));
    // An empty list clears the selection and does not leave the old one.
    w.selectEntries(EntryList());
    QVERIFY(!selection->hasSelection());
}

void TestFolderWidgetActivation::contextMenu()
{
    FolderWidget w;
    // No folder has been set yet, so the menu must not appear. The short wait after it would catch
    // one opened from the event loop.
    w.customPopupContextMenu(QPoint(5, 5), {});
    QTest::qWait(50);
    QVERIFY(m_menus.isEmpty());

    show(w, entry(QStringLiteral("open")));
    w.setHideOpenActions(true);
    w.setHideSendActions(true);
    w.setHideFindAction(true);
    w.setHideViewChooseActions(true);
    w.setHideShowHiddenAction(true);
    // Opens the menu and returns the flags it was given, or -1 if none came, so that a missing
    // menu is not mistaken for one with no flags set. It empties m_popups first, and index 0 is
    // therefore the menu of this call.
    const auto flagsFor = [&]() -> int {
        m_popups.clear();
        w.customPopupContextMenu(QPoint(5, 5), {});
        return m_popups.isEmpty() ? -1 : int(m_popups.at(0).hideFlags);
    };
    // The view settings of the menu give it items to show.
    QVERIFY(Settings::ptr()->showViewSettingsInDirViewCtxMenu());
    const int all = flagsFor();
    // All five options together: 0x01, 0x02, 0x04, 0x10 and 0x20 add up to 0x37.
    QCOMPARE(all, 0x01 | 0x04 | 0x02 | 0x10 | 0x20);
    {
        // These checks must come before the next flagsFor(), which replaces the recorded menu. No
        // entries were passed, so the menu is about the folder shown.
        QVERIFY(m_popups.at(0).entries.isEmpty());
        QCOMPARE(m_popups.at(0).currentEntry, entry(QStringLiteral("open")));
        QCOMPARE(m_popups.at(0).folderWidget, &w);
        QCOMPARE(m_popups.at(0).navigation, w.navigation());
        w.setHideOpenActions(false);
        w.setHideSendActions(false);
        w.setHideFindAction(false);
        w.setHideViewChooseActions(false);
        w.setHideShowHiddenAction(false);
        // Each setter has to take its own flag away again; one that did not would leave its bit
        // here.
        QCOMPARE(flagsFor(), 0);
    }
}

void TestFolderWidgetActivation::dropMenus()
{
    FolderWidget w;
    show(w, entry(QStringLiteral("open")));
    const EntryList dropped(entry(QStringLiteral("other/o1")));
    w.setFindMode(true);
    // In find mode the drop offers no menu, although the same call opens one as soon as the mode
    // is off.
    w.dropPopupContextMenu(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, dropped, Entry());
    QTest::qWait(50);
    QVERIFY(m_menus.isEmpty());
    w.setFindMode(false);
    // A null destination is the folder shown.
    w.dropPopupContextMenu(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, dropped, Entry());
    QCOMPARE(m_menus, QStringList{"Marlin::DropMenu"});
    w.dropPopupContextMenu(QPoint(5, 5), Qt::CopyAction, EntryList(), Entry());
    // The size is still 1 from the drop before: with nothing dropped, no second menu opens.
    QCOMPARE(m_menus.size(), 1);
}

// The provider follows the selection only while updates are enabled; apart from that it is brought
// up to date on request, when a shortcut is about to act.
void TestFolderWidgetActivation::fileActions()
{
    FolderWidget w;
    show(w, entry(QStringLiteral("other")));
    FileActionsProviderPrivate* provider = FileActionsProviderPrivate::get(w.fileActionsProvider());
    QItemSelectionModel* selection = w.itemView()->selectionModel();
    const QModelIndex o1 = indexOf(w, QStringLiteral("other/o1"));
    const QModelIndex o2 = indexOf(w, QStringLiteral("other/o2"));
    selection->select(o1, QItemSelectionModel::ClearAndSelect);
    // Updates are off at first, so the selection just made has not reached the provider.
    QVERIFY(provider->entries.isEmpty());

    w.setFileActionsUpdatesEnabled(true);
    // Enabling the updates passes on the present selection at once, without waiting for the next
    // change.
    QCOMPARE(provider->entries, EntryList(entry(QStringLiteral("other/o1"))));
    QCOMPARE(provider->current, entry(QStringLiteral("other")));
    QCOMPARE(provider->interpretation, 1);
    selection->select(o2, QItemSelectionModel::ClearAndSelect);
    QCOMPARE(provider->entries, EntryList(entry(QStringLiteral("other/o2"))));
    w.setFileActionsUpdatesEnabled(false);
    selection->select(o1, QItemSelectionModel::ClearAndSelect);
    // Still o2, although o1 is selected now: disabling keeps the last state and does not empty it.
    QCOMPARE(provider->entries, EntryList(entry(QStringLiteral("other/o2"))));

    // A key about to act asks for the selection, or for nothing.
    Q_EMIT w.fileActionsProvider()->needShortcutActionUpdate(FileActionsProvider::SelectedEntries);
    // The request works while updates are disabled and fetches the selection of this moment, so
    // the stale o2 is replaced.
    QCOMPARE(provider->entries, EntryList(entry(QStringLiteral("other/o1"))));
    QCOMPARE(provider->interpretation, 1);
    Q_EMIT w.fileActionsProvider()->needShortcutActionUpdate(FileActionsProvider::CurrentFolder);
    // For the current folder the entries are emptied even though o1 is still selected, and the
    // interpretation changes from 1 to 0 with them.
    QVERIFY(provider->entries.isEmpty());
    QCOMPARE(provider->interpretation, 0);
}

// The line's link opens only the archive the widget kept, and only for its
// own fixed target.
void TestFolderWidgetActivation::messageLineLink()
{
    FolderWidget w;
    show(w, entry(QStringLiteral("open")));
    QSignalSpy requests(&w, &FolderWidget::openActionRequested);
    const QString link = QLatin1String(folderWidgetMessageLink());
    // The right link, but no path kept yet: nothing may open.
    w.topWidgetLinkActivated(link);
    QCOMPARE(requests.count(), 0);
    dOf(w)->messageLinkPath = path(QStringLiteral("open/f1"));
    // A path kept, but another link: the text of a link is never itself taken as the path to open.
    w.topWidgetLinkActivated(path(QStringLiteral("open/f2")));
    QCOMPARE(requests.count(), 0);
    w.topWidgetLinkActivated(link);
    QCOMPARE(requests.count(), 1);
    // What opens is the kept path, f1, and the folder shown goes along as the second argument.
    QCOMPARE(requests.at(0).at(0).value<EntryList>(), EntryList(entry(QStringLiteral("open/f1"))));
    QCOMPARE(requests.at(0).at(1).value<Entry>(), entry(QStringLiteral("open")));
}

// Supplies main() with the application object that the widgets need. The moc file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestFolderWidgetActivation)
#include "tst_folderwidgetactivation.moc"

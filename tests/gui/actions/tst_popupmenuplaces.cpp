// The context menu on storage devices with the fake VFS service: the drives
// of the Send submenu, copying to them with and without a mount, and the
// mount items following the service's reports while the menu is open.

#include "fakeservicecontrol.h"
#include "fakevfsservice.h"
#include "actions/fileactionsprovider.h"
#include "menuitem.h"
#include "favoriteplace.h"
#include "runtime/fops.h"
#include "places/navigation.h"
#include "networkplacev2.h"
#include "actions/popupmenu_p.h"
#include "storageplace.h"
#include "vfs.h"
#include "windowanswerer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Marlin;
using namespace MarlinTest;

namespace {

// The name the storage replies, the mount error and the update signals are registered under in the
// fake service. favorites() hides it with a local of the same name.
const QString manager = QStringLiteral("StoragePlacesManager");

// The mounted flag is derived from the mount point, so an empty string gives a device that can be
// mounted but is not. Each device starts as mountable; mountItems() clears that flag on copies.
StoragePlace device(const QString& name, const QString& udi, StoragePlace::Type type,
                    const QString& mountPoint)
{
    StoragePlace place;
    place.m_name = name;
    place.m_udi = udi;
    place.m_type = type;
    place.m_mountable = true;
    place.m_mounted = !mountPoint.isEmpty();
    place.m_mountPoint = mountPoint;
    return place;
}

} // namespace

// The tests share one fake service, started once in initTestCase(). init() does not reset its
// recorded calls, so tests that count them take the number beforehand and compare the difference,
// while the calls of m_fops and the answerer are cleared before each row.
class TestPopupMenuPlaces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void sendDrives();
    void copyToDrive_data();
    void copyToDrive();
    void mountItems();
    void favorites_data();
    void favorites();
    void removeNetworkPlace_data();
    void removeNetworkPlace();

private:
    // Declared first and therefore destroyed last, so the directory outlives the other members.
    QTemporaryDir m_dir;
    std::unique_ptr<FakeVfsService> m_service;
    FakeServiceControl m_fops{QStringLiteral("kavolinux.marlin.fops")};
    // The order matters: copyToDrive_data() and mountItems() pick devices by index, where 0 is the
    // floppy, 1 the mounted stick and 2 the card that is not mounted.
    StoragePlaceList m_places;
    EntryList m_file;
    Entry m_folder;
    WindowAnswerer m_answerer;
};

// Directories, settings and replies are prepared before the service starts, and the service starts
// before VFS::ptr() is first asked for places here. A failing check returns at once and leaves the
// later members unset.
void TestPopupMenuPlaces::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QDir dir(m_dir.path());
    QVERIFY(dir.mkdir(QStringLiteral("stick")));
    QVERIFY(dir.mkdir(QStringLiteral("liked")));
    QVERIFY(dir.mkdir(QStringLiteral("other")));
    // The floppy is listed first by the service, the USB disks come first in
    // the menu; a CD drive is not a target.
    m_places = {device(QStringLiteral("Floppy"), QStringLiteral("/dev/fd0"), StoragePlace::FloppyDrive,
                       QString()),
                device(QStringLiteral("Tom & Jerry"), QStringLiteral("/dev/sdx1"), StoragePlace::UsbDisk,
                       dir.filePath(QStringLiteral("stick"))),
                device(QStringLiteral("Card"), QStringLiteral("/dev/sdy1"), StoragePlace::UsbDisk,
                       QString()),
                device(QStringLiteral("CD"), QStringLiteral("/dev/sr0"), StoragePlace::CdromDrive,
                       QString())};
    QVERIFY(writeVfsSettings("[Network]\nEnabled=true\n"));
    m_service = std::make_unique<FakeVfsService>();
    // The markup in the name lets removeNetworkPlace() see whether the question shows it
    // literally. The ids set the two places apart: 1000 is the place expected to be removable, 5
    // the one whose remove item must be disabled.
    const NetworkPlaceV2 user(1000, QStringLiteral("fav <i>"), QStringLiteral("ftp://srv/pub"),
                              QString());
    const NetworkPlaceV2 system(5, QStringLiteral("sys"), QStringLiteral("ftp://srv/sys"), QString());
    m_service->setReply(QStringLiteral("NetworkPlacesManager"), QStringLiteral("networkPlaces"),
                        {QVariant::fromValue(NetworkPlaceListV2{user, system})});
    m_service->setReply(QStringLiteral("NetworkPlacesManager"),
                        QStringLiteral("removeNetworkPlace"), {});
    const QString favorites = QStringLiteral("FavoritePlacesManager");
    // The id 1000 and the path of "liked" come back in favorites(), which expects exactly these
    // for a removal and a greater id for an addition.
    m_service->setReply(favorites, QStringLiteral("favoritePlaces"),
                        {QVariant::fromValue(FavoritePlaceList{FavoritePlace(
                            1000, QStringLiteral("liked"), dir.filePath(QStringLiteral("liked")))})});
    // Both methods answer without values; favorites() looks only at the calls the service
    // recorded.
    for (const char* method : {"addFavoritePlace", "removeFavoritePlace"})
        m_service->setReply(favorites, QLatin1String(method), {});
    m_service->setReply(manager, QStringLiteral("availableStoragePlaces"),
                        {QVariant::fromValue(m_places)});
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    // Two of the four devices are USB disks, so a size of 2 shows that the list from the service
    // has reached the VFS before a test relies on it.
    QCOMPARE(VFS::ptr()->storagePlacesByType(StoragePlace::UsbDisk).size(), 2);

    // Opening for writing creates the empty file, which has to exist before its entry is looked
    // up.
    QFile file(dir.filePath(QStringLiteral("a.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    m_file = VFS::ptr()->entry(file.fileName());
    m_folder = VFS::ptr()->entry(m_dir.path());
    QVERIFY(FOps::ptr()->isAvailable());
    m_answerer.start();
}

// Qt Test runs this before each test function and each data row, so copyToDrive() can expect
// exactly one copy call without subtracting those of earlier rows.
void TestPopupMenuPlaces::init()
{
    m_answerer.clear();
    QVERIFY(m_fops.clearCalls());
}

void TestPopupMenuPlaces::sendDrives()
{
    PopupMenu menu;
    menu.setMenuEntries(m_file, m_folder, FileActionsProvider::SelectedEntries);
    menu.fillContextMenu();
    QAction* send = findMenuItem(menu, QStringLiteral("Send"));
    QVERIFY(send && send->menu());
    QStringList drives;
    // Items whose data holds no StoragePlace are passed over, so other entries of the submenu do
    // not disturb the comparison.
    for (QAction* action : send->menu()->actions()) {
        if (action->data().canConvert<StoragePlace>())
            drives << action->text() + QLatin1Char('=') + action->data().value<StoragePlace>().udi();
    }
    // A name chosen by whoever formatted the stick shows as it is.
    const QString stick = QDir(m_dir.path()).filePath(QStringLiteral("stick"));
    // The doubled ampersand is how Qt writes a literal one in an action's text; a single one would
    // mark a shortcut letter. Only the mounted stick carries its mount point. The floppy, first in
    // m_places, must come last, and the CD must be missing.
    QCOMPARE(drives, QStringList({QStringLiteral("Tom && Jerry (%1)=/dev/sdx1").arg(stick),
                                  QStringLiteral("Card=/dev/sdy1"),
                                  QStringLiteral("Floppy=/dev/fd0")}));
}

void TestPopupMenuPlaces::copyToDrive_data()
{
    QTest::addColumn<QString>("udi");
    // Empty: the mount succeeds.
    QTest::addColumn<QString>("mountError");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<QStringList>("boxes");
    // This device already has a mount point. The two rows after it use the card, which has none,
    // so there the result depends on the answer to the mount call.
    QTest::newRow("mounted") << QStringLiteral("/dev/sdx1") << QString() << true << QStringList();
    QTest::newRow("mounts") << QStringLiteral("/dev/sdy1") << QString() << true << QStringList();
    // The device's own error text is shown as plain text, then the copy's.
    QTest::newRow("mount fails") << QStringLiteral("/dev/sdy1") << QStringLiteral("No <b>medium</b>")
                                 << false
                                 << QStringList{QStringLiteral("Mount error:No <b>medium</b>"),
                                                QStringLiteral("Error:Can't copy file to %1")
                                                    .arg(m_places.at(2).name())};
}

void TestPopupMenuPlaces::copyToDrive()
{
    QFETCH(QString, udi);
    QFETCH(QString, mountError);
    QFETCH(bool, copied);
    QFETCH(QStringList, boxes);

    // Chosen anew for each row because the service lives on between rows and would otherwise keep
    // the answer of the row before.
    if (mountError.isEmpty())
        m_service->setReply(manager, QStringLiteral("mountStoragePlace"), {true});
    else
        m_service->setError(manager, QStringLiteral("mountStoragePlace"),
                            QStringLiteral("org.marlin.test.Error"), mountError);
    QList<Qt::TextFormat> formats;
    // Only notes the text format and returns false, so the box is not answered here, unlike in
    // removeNetworkPlace(), where the handler presses a button itself and returns true.
    m_answerer.onModal = [&formats](QWidget* window) {
        if (auto* box = qobject_cast<QMessageBox*>(window))
            formats << box->textFormat();
        return false;
    };

    PopupMenu menu;
    menu.setMenuEntries(m_file, m_folder, FileActionsProvider::SelectedEntries);
    menu.fillContextMenu();
    QAction* send = findMenuItem(menu, QStringLiteral("Send"));
    QVERIFY(send && send->menu());
    QAction* action = nullptr;
    for (QAction* item : send->menu()->actions()) {
        // For data that is not a StoragePlace, value() yields a default-constructed one, so the
        // items need no type check before the comparison.
        if (item->data().value<StoragePlace>().udi() == udi)
            action = item;
    }
    QVERIFY(action);
    action->trigger();
    // The handler holds a reference to the local list of formats, so it must not stay set after
    // this function ends.
    m_answerer.onModal = nullptr;

    // Compared without waiting: the boxes are expected to have been shown and closed by the time
    // trigger() returns.
    QCOMPARE(m_answerer.boxes, boxes);
    for (Qt::TextFormat format : qAsConst(formats))
        QCOMPARE(format, Qt::PlainText);
    // The copy request may reach the fake service only after trigger() returns, so the successful
    // rows wait for it.
    if (copied)
        QTRY_COMPARE(m_fops.calls(QStringLiteral("copy")).size(), 1);
    else
        QVERIFY(m_fops.calls(QStringLiteral("copy")).isEmpty());
}

// The items follow the reports for the menu's device while it is open and
// ignore another device's.
void TestPopupMenuPlaces::mountItems()
{
    VFS* vfs = VFS::ptr();
    // The device is looked up by its display name, "Card", and the next check makes sure that this
    // gave a storage place and not some other entry.
    const Entry card = vfs->entry(m_places.at(2).name());
    QVERIFY(card.isStoragePlace());
    PopupMenu menu;
    menu.setMenuEntries(card, m_folder, FileActionsProvider::SelectedEntries);
    menu.fillContextMenu();
    QAction* mount = findMenuItem(menu, QStringLiteral("Mount volume"));
    QAction* unmount = findMenuItem(menu, QStringLiteral("Unmount volume"));
    QVERIFY(mount && unmount);
    // The card is mountable and not mounted, so only mounting makes sense at first.
    QVERIFY(mount->isEnabled());
    QVERIFY(!unmount->isEnabled());

    // A changed copy of the floppy, which is not the device the menu was opened on. m_places
    // itself stays as it was.
    StoragePlace other = m_places.at(0);
    other.m_mountable = false;
    QVERIFY(m_service->emitSignal(manager, QStringLiteral("storagePlaceUpdated"),
                                  {QVariant::fromValue(other)}));
    // Waiting until the VFS knows the new state proves that the report has been handled. Without
    // it, the next check could pass simply because the signal had not arrived yet.
    QTRY_VERIFY(!vfs->freshStoragePlace(other).isMountable());
    QVERIFY(mount->isEnabled());

    // The same change, now for the menu's own device. It is still not mounted, so the unmount item
    // has to stay disabled while the mount item becomes so too.
    StoragePlace fresh = m_places.at(2);
    fresh.m_mountable = false;
    QVERIFY(m_service->emitSignal(manager, QStringLiteral("storagePlaceUpdated"),
                                  {QVariant::fromValue(fresh)}));
    QTRY_VERIFY(!mount->isEnabled());
    QVERIFY(!unmount->isEnabled());
}

void TestPopupMenuPlaces::favorites_data()
{
    // "liked" is a favourite, "other" is not.
    QTest::addColumn<QString>("selected");
    // Empty when the row needs no current location; favorites() then gives the menu no navigation.
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("item");
    // Empty: the item is absent.
    QTest::addColumn<QString>("call");
    // False has two meanings in favorites(): the "Favorites" item must be absent, whereas "Add
    // current location to favorites" must be there but disabled.
    QTest::addColumn<bool>("enabled");
    QTest::newRow("send a favourite") << QStringLiteral("liked") << QString()
                                      << QStringLiteral("Favorites") << QString() << false;
    QTest::newRow("send another folder")
        << QStringLiteral("other") << QString() << QStringLiteral("Favorites")
        << QStringLiteral("addFavoritePlace") << true;
    QTest::newRow("add current, a favourite already")
        << QStringLiteral("@favorites") << QStringLiteral("liked")
        << QStringLiteral("Add current location to favorites") << QString() << false;
    QTest::newRow("add current") << QStringLiteral("@favorites") << QStringLiteral("other")
                                 << QStringLiteral("Add current location to favorites")
                                 << QStringLiteral("addFavoritePlace") << true;
    QTest::newRow("remove") << QStringLiteral("@favorites/liked") << QString()
                            << QStringLiteral("Remove from favorites")
                            << QStringLiteral("removeFavoritePlace") << true;
}

// Favourites are known by their folder: a folder that is one is not offered
// again.
void TestPopupMenuPlaces::favorites()
{
    QFETCH(QString, selected);
    QFETCH(QString, current);
    QFETCH(QString, item);
    QFETCH(QString, call);
    QFETCH(bool, enabled);

    VFS* vfs = VFS::ptr();
    QDir dir(m_dir.path());
    // The name is taken by value because replace() changes it in place. "@favorites/liked" becomes
    // the path of the favourites entry followed by "/liked", while a plain "other" is a folder
    // inside m_dir.
    auto resolve = [&](QString name) {
        if (name.startsWith(QLatin1String("@favorites")))
            return vfs->entry(name.replace(QLatin1String("@favorites"), vfs->favoritesEntry().path()));
        return vfs->entry(dir.filePath(name));
    };
    // Declared before the navigation and the menu that are given it, so it is destroyed after
    // both.
    QWidget panel;
    Navigation navigation(&panel);
    if (!current.isEmpty())
        QVERIFY(navigation.setCurrent(resolve(current)));
    const Entry entry = resolve(selected);
    QVERIFY(!entry.isNull());
    const QString manager = QStringLiteral("FavoritePlacesManager");
    // Calls add up over the rows. When all rows run in order, "send another folder" makes the
    // first addFavoritePlace call, so "add current" starts from 1 and waits for 2.
    const int before = call.isEmpty() ? 0 : m_service->callCount(manager, call);

    PopupMenu menu(&panel);
    menu.setMenuEntries(entry, m_folder, FileActionsProvider::SelectedEntries);
    if (!current.isEmpty())
        menu.setNavigation(&navigation);
    menu.fillContextMenu();
    QAction* action = findMenuItem(menu, item);
    if (item == QLatin1String("Favorites") && !enabled) {
        QVERIFY(!action);
        return;
    }
    QVERIFY(action);
    QCOMPARE(action->isEnabled(), enabled);
    if (call.isEmpty())
        return;
    action->trigger();
    QTRY_COMPARE(m_service->callCount(manager, call), before + 1);
    // The first argument of the latest call, converted from its D-Bus form back to a
    // FavoritePlace.
    const FavoritePlace sent =
        qdbus_cast<FavoritePlace>(m_service->calls(manager, call).last().value(0));
    if (call == QLatin1String("removeFavoritePlace")) {
        // A removal has to name the stored favourite, with the id and path given to the service in
        // initTestCase().
        QCOMPARE(sent.m_id, 1000);
        QCOMPARE(sent.m_path, dir.filePath(QStringLiteral("liked")));
    } else {
        // A fresh id, the folder sent or shown.
        QVERIFY(sent.m_id > 1000);
        QCOMPARE(sent.m_path, dir.filePath(QStringLiteral("other")));
    }
}

void TestPopupMenuPlaces::removeNetworkPlace_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");
    // The button pressed; none: the box's default.
    QTest::addColumn<int>("answer");
    // Serves as a flag and as the number of calls to expect on top of those already made.
    QTest::addColumn<int>("removed");
    QTest::newRow("user place, yes") << QStringLiteral("fav <i>") << true << int(QMessageBox::Yes) << 1;
    QTest::newRow("user place, no") << QStringLiteral("fav <i>") << true << int(QMessageBox::No) << 0;
    QTest::newRow("user place, default") << QStringLiteral("fav <i>") << true
                                         << int(QMessageBox::NoButton) << 0;
    // The test ends once the item is found disabled, so the last two values of this row are not
    // used.
    QTest::newRow("system place") << QStringLiteral("sys") << false << int(QMessageBox::NoButton) << 0;
}

// Removing a network place asks first, No being the default, with the
// place's name as plain text.
void TestPopupMenuPlaces::removeNetworkPlace()
{
    QFETCH(QString, name);
    QFETCH(bool, enabled);
    QFETCH(int, answer);
    QFETCH(int, removed);

    const QString method = QStringLiteral("removeNetworkPlace");
    // The fake's list of places is a fixed reply that a removal does not alter, so the rows after
    // "yes" can use the same place again and only the call count moves.
    const int before = m_service->callCount(QStringLiteral("NetworkPlacesManager"), method);
    const Entry place = VFS::ptr()->entry(VFS::ptr()->networkEntry().path() + QLatin1Char('/') + name);
    // Holds for the system place as well, so this does not tell the two kinds apart; the enabled
    // state of the remove item does.
    QVERIFY(place.isFavoriteNetworkPlace());
    PopupMenu menu;
    menu.setMenuEntries(place, Entry(), FileActionsProvider::SelectedEntries);
    menu.fillContextMenu();
    QAction* action = findMenuItem(menu, QStringLiteral("Remove place from Network"));
    QVERIFY(action);
    QCOMPARE(action->isEnabled(), enabled);
    if (!enabled)
        return;

    QStringList questions;
    // Windows other than message boxes are left alone by returning false. The list is captured by
    // reference and collects what the box showed, to be compared after trigger().
    m_answerer.onModal = [&questions, answer](QWidget* window) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (!box)
            return false;
        questions << box->windowTitle() + QLatin1Char(':') + box->text();
        // The check macros return without a value and cannot be used in a handler that returns
        // bool. A wrong format or default button is added as an extra string instead, which makes
        // the comparison with a list of one fail and names the reason.
        if (box->textFormat() != Qt::PlainText || box->defaultButton() != static_cast<QAbstractButton*>(box->button(QMessageBox::No)))
            questions << QStringLiteral("rich text or wrong default");
        // Pressing whatever the box has as its default shows that confirming without a choice
        // removes nothing.
        if (answer == QMessageBox::NoButton)
            box->defaultButton()->click();
        else
            box->button(QMessageBox::StandardButton(answer))->click();
        return true;
    };
    action->trigger();
    // Cleared because the handler refers to the local list of questions.
    m_answerer.onModal = nullptr;
    // Exactly one question is expected, with the name inserted unescaped, so "fav <i>" must appear
    // with its angle brackets.
    QCOMPARE(questions,
             QStringList{QStringLiteral("Removing network place:Are you sure you want to remove "
                                        "network place '%1'?").arg(name)});
    // With no earlier removal, "yes" starts from 0 and waits for 1, as the call may arrive late.
    if (removed)
        QTRY_COMPARE(m_service->callCount(QStringLiteral("NetworkPlacesManager"), method),
                     before + removed);
    else
        QCOMPARE(m_service->callCount(QStringLiteral("NetworkPlacesManager"), method), before);
}

// Supplies main() with the application object that the menus and boxes need. The moc output is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestPopupMenuPlaces)
#include "tst_popupmenuplaces.moc"

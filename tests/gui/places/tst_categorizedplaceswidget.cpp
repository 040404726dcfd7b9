// The two places panels over the places of the fake VFS service, offscreen:
// the categorized panel's rebuilds with the selection kept, right clicks on
// places, headers and empty space, zoom and resizing, the drawn headers
// (read from the pixels and from a style that records the branch
// indicator), symbolic decorations of the fixture icon theme; the tree
// panel's rows.

#include "clients/archivemount.h"
#include "places/categorizedplaceswidget.h"
#include "places/categorizedsortfilterproxymodel.h"
#include "places/categorydrawer.h"
#include "views/draganddrophelper.h"
#include "mounting/entrywatcher.h"
#include "fakeservicecontrol.h"
#include "fakevfsservice.h"
#include "fileoperationcalls.h"
#include "menuitem.h"
#include "actions/popupmenu_p.h"
#include "dialogs/propsdialog.h"
#include "places/categorizedplaceswidgetconfigdialog.h"
#include "runtime/clipboard.h"
#include "windowanswerer.h"
#include "namebytes.h"
#include "favoriteplace.h"
#include "places/navigation.h"
#include "networkresource.h"
#include "models/placesmodel.h"
#include "placestesting.h"
#include "places/placeswidget.h"
#include "runtime/settings.h"
#include "storageplace.h"
#include "testicontheme.h"
#include "views/thumbnailitemdelegate.h"
#include "vfs.h"
#include "views/viewsignalsobject.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QListView>
#include <QPushButton>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

// Records the branch indicators drawn, and draws none, so that a header's
// first coloured pixel is its title's.
class RecordingStyle : public QProxyStyle
{
public:
    // Takes the rectangle and state from the option, which is where the caller describes the
    // indicator. Returning early leaves its place blank; the other elements are drawn as usual.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_IndicatorBranch) {
            branches.append({option->rect, option->state});
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    // Mutable because drawPrimitive() is const in QStyle. headers() clears it before the paint it
    // wants to examine.
    mutable QVector<QPair<QRect, QStyle::State>> branches;
};

// The categorized panel, with the header menus it would open recorded.
class Panel : public CategorizedPlacesWidget
{
public:
    using CategorizedPlacesWidget::CategorizedPlacesWidget;

    // Notes the call before passing it on, since the inherited method opens the menu and returns
    // after it has closed. The real behaviour is kept, so the tests see both the record and the
    // menu.
    void customPopupContextMenuForGroup(const QPoint& pos, const Entry& group) override
    {
        groups.append({pos, group});
        CategorizedPlacesWidget::customPopupContextMenuForGroup(pos, group);
    }

    QVector<QPair<QPoint, Entry>> groups;
};

// Drag events whose proposed action is the test's, not the platform's.
template<typename Event>
struct Proposed : Event
{
    // Passes its arguments to the event's own constructor, which sets the action from the
    // platform, and overwrites the result afterwards. The two members are protected in Qt's drop
    // event, hence the derived type; "this->" is needed because the base depends on the template
    // parameter.
    template<typename... Args>
    explicit Proposed(Args&&... args) : Event(std::forward<Args>(args)...)
    {
        this->default_action = Qt::CopyAction;
        this->drop_action = Qt::CopyAction;
    }
};

// What the simulated source offers. The proposed copy is one of the three, as a real drag would
// have it.
const Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// Enters and moves to pos; whether the move was accepted.
bool hover(QWidget* target, const QPoint& pos, const QMimeData* data)
{
    // QApplication delivers moves and drops to the widget that accepted the last enter, so without
    // this event the move would reach nobody.
    Proposed<QDragEnterEvent> enter(pos, possible, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    Proposed<QDragMoveEvent> move(pos, possible, data, Qt::LeftButton, Qt::NoModifier);
    // Cleared beforehand, so that an accepted move can come only from the panel's own handler.
    move.setAccepted(false);
    QApplication::sendEvent(target, &move);
    return move.isAccepted();
}

// A complete gesture: the target must have been entered before it can be dropped on, so hovering
// comes first. Its verdict is ignored here, which lets the tests also drop where the move was
// refused.
void dropAt(QWidget* target, const QPoint& pos, const QMimeData* data)
{
    hover(target, pos, data);
    Proposed<QDropEvent> drop(QPointF(pos), possible, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace

// Each test makes its own panel over the shared fake services. init() restores the devices and the
// hidden categories and clears the recorded calls, so the counts in a test start from nothing.
class TestCategorizedPlacesWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void metaCast();
    void burstKeepsSelection();
    void currentAtStart_data();
    void currentAtStart();
    void decorations_data();
    void decorations();
    void rightClicks_data();
    void rightClicks();
    void placesMenus_data();
    void placesMenus();
    void headerMenuKeysAfterwards();
    void configureCategories();
    void ctrlWheelDoesNotScroll();
    void resizeKeepsCurrent();
    void iconSizeRelays();
    void headers_data();
    void headers();
    void treePanel();
    void drops_data();
    void drops();
    void oddNamesArriveUnchanged();

private:
    // Null when the panel was not exposed or its places did not arrive in time, so callers verify
    // the result before using it. The style is not owned by the panel and has to outlive it.
    std::unique_ptr<Panel> panel(QStyle* style = nullptr);
    // The flat row of the place whose last path section is name.
    QModelIndex rowOf(Panel& p, const QString& name) const;
    bool setStorage(bool present);

    QTemporaryDir m_dir;
    std::unique_ptr<FakeVfsService> m_service;
    StoragePlaceList m_storage;
    // What the service offers at present. setStorage() compares against it, and panel() uses it to
    // know whether to wait for the devices to be there or to be gone.
    bool m_storagePresent = true;
    // Parent for the Navigation objects the tests keep on the stack. They are destroyed when their
    // test ends, well before this widget.
    QWidget m_holder;
    // Stands in for the service that carries out file operations. drops() reads from it which
    // operation a drop has started.
    std::unique_ptr<MarlinTest::FakeServiceControl> m_fops;
    // Deals with menus and modal dialogs while they block the test. The hooks that tests install
    // capture local variables by reference, so they are set back to null as soon as the call that
    // needed them returns.
    MarlinTest::WindowAnswerer m_answerer;
};

void TestCategorizedPlacesWidget::initTestCase()
{
    // Comes first, before any panel asks for an icon, so that the decorations are those of the
    // fixture theme.
    MarlinTest::useTestIconTheme();
    QVERIFY(m_dir.isValid());
    for (const char* name : {"a", "b", "One", "Two"})
        QVERIFY(QDir().mkpath(m_dir.filePath(QLatin1String(name))));
    QVERIFY(MarlinTest::writeVfsSettings("[Network]\nEnabled=true\n"));
    m_service = std::make_unique<FakeVfsService>();
    MarlinTest::setPanelPlaces(*m_service, m_dir.filePath(QStringLiteral("a")),
                               m_dir.filePath(QStringLiteral("b")));
    const FavoritePlaceList favorites{
        FavoritePlace(1000, QStringLiteral("One"), m_dir.filePath(QStringLiteral("One"))),
        FavoritePlace(1001, QStringLiteral("Two"), m_dir.filePath(QStringLiteral("Two")))};
    m_service->setReply(QStringLiteral("FavoritePlacesManager"), QStringLiteral("favoritePlaces"),
                        {QVariant::fromValue(favorites)});
    // Dropping a folder on Favorites asks the service for a free id and then to add the place.
    // 1002 is the next id after the two favourites above; the adding itself is answered with an
    // empty reply.
    m_service->setReply(QStringLiteral("FavoritePlacesManager"), QStringLiteral("addFavoritePlace"), {});
    m_service->setReply(QStringLiteral("FavoritePlacesManager"), QStringLiteral("freeNetworkPlaceId"), {1002});
    // In place before the first panel exists, so that an operation started by a drop finds someone
    // to record it.
    m_fops = std::make_unique<MarlinTest::FakeServiceControl>(QStringLiteral("kavolinux.marlin.fops"));
    QVERIFY(m_service->start());
    QTest::ignoreMessage(QtCriticalMsg, "service kavolinux.marlin.vfs is not installed");
    QVERIFY(VFS::ptr());

    m_storage = MarlinTest::panelStoragePlaces(m_dir.filePath(QStringLiteral("a")));
    // Opening for writing creates the file, and the temporary QFile closes it at once. f and g are
    // the files that drops() drags, and newfav below is the folder it turns into a favourite.
    for (const char* name : {"f", "g"})
        QVERIFY(QFile(m_dir.filePath(QLatin1String(name))).open(QIODevice::WriteOnly));
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("newfav"))));
    m_answerer.start();
}

void TestCategorizedPlacesWidget::init()
{
    m_answerer.clear();
    // Operations recorded by an earlier row would otherwise be counted again by drops(), which
    // expects exactly one or none.
    if (m_fops)
        QVERIFY(m_fops->clearCalls());
    Settings::ptr()->setHiddenCategories({});
    QVERIFY(setStorage(true));
}

// Does nothing if the devices are already as wanted. Tests that take them away need not bring them
// back: init() does so before the next one.
bool TestCategorizedPlacesWidget::setStorage(bool present)
{
    if (present == m_storagePresent)
        return true;
    m_storagePresent = present;
    return MarlinTest::setStoragePlacesPresent(*m_service, m_storage, present);
}

std::unique_ptr<Panel> TestCategorizedPlacesWidget::panel(QStyle* style)
{
    // The style is set before the first show, so no header is painted with the default one.
    auto p = std::make_unique<Panel>();
    if (style)
        p->setStyle(style);
    // Tall enough to leave free space under the last row, where the tests click near the bottom
    // edge of the viewport.
    p->resize(260, 600);
    p->show();
    if (!QTest::qWaitForWindowExposed(p.get()))
        return nullptr;
    Panel* raw = p.get();
    // One place from each of three sources: a favourite, a device and a network place. The device
    // is compared with the expected state, so after setStorage(false) the wait is for its
    // disappearance.
    if (!QTest::qWaitFor([this, raw] {
            return rowOf(*raw, QStringLiteral("Two")).isValid()
                && rowOf(*raw, QStringLiteral("Card")).isValid() == m_storagePresent
                && rowOf(*raw, QStringLiteral("fav")).isValid();
        }))
        return nullptr;
    // The view lays the rows out after the rebuild.
    QSignalSpy layouts(raw->placesModel(), &QAbstractItemModel::layoutChanged);
    // Ends after 400 ms without a rebuild. Positions read from the panel before that could belong
    // to an older layout.
    while (layouts.wait(400)) {
    }
    return p;
}

QModelIndex TestCategorizedPlacesWidget::rowOf(Panel& p, const QString& name) const
{
    CategorizedSortFilterProxyModel* model = p.placesModel();
    // Placeholders are skipped by their empty flags, as their entry is the root of the places. The
    // first matching row is returned, or an invalid index, which the waits in panel() use as "not
    // there yet".
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (model->flags(index) != Qt::NoItemFlags
            && model->entryByIndex(index).lastPathSection() == name)
            return index;
    }
    return QModelIndex();
}

void TestCategorizedPlacesWidget::metaCast()
{
    auto p = panel();
    QVERIFY(p);
    QObject* categorized = p.get();
    // Casting from QObject finds the base by the meta-object and must arrive at the same address
    // as the static cast, which the compiler adjusts for the position of the base.
    QCOMPARE(qobject_cast<PlacesWidgetBase*>(categorized), static_cast<PlacesWidgetBase*>(p.get()));
    QCOMPARE(QString::fromLatin1(CategorizedPlacesWidget::staticMetaObject.className()),
             QStringLiteral("Marlin::CategorizedPlacesWidget"));
    PlacesWidget tree;
    QObject* treeObject = &tree;
    QCOMPARE(qobject_cast<PlacesWidgetBase*>(treeObject), static_cast<PlacesWidgetBase*>(&tree));
    QCOMPARE(QString::fromLatin1(tree.metaObject()->className()),
             QStringLiteral("Marlin::PlacesWidget"));
    QCOMPARE(p->rootEntry(), VFS::ptr()->placesEntry());
    // The panel is its own view, so code that knows just the base can still reach the item view.
    QCOMPARE(p->view(), static_cast<QAbstractItemView*>(p.get()));
}

void TestCategorizedPlacesWidget::burstKeepsSelection()
{
    auto p = panel();
    QVERIFY(p);
    Navigation navigation(&m_holder);
    // Starts at the root of the places, so that choosing Samba is a real move.
    QVERIFY(navigation.setCurrent(VFS::ptr()->placesEntry()));
    p->setNavigation(&navigation);
    const QModelIndex samba = rowOf(*p, QStringLiteral("Samba"));
    QVERIFY(samba.isValid());
    p->setCurrentIndex(samba);
    QCOMPARE(p->selectedEntries(), EntryList() << VFS::ptr()->sambaNetworkEntry());
    // Retried because the panel may pass the selection on later. Waiting for it here keeps this
    // first move out of the spies made below.
    QTRY_COMPARE(navigation.current(), VFS::ptr()->sambaNetworkEntry());

    QSignalSpy moved(&navigation, &Navigation::currentChanged);
    QSignalSpy selected(p.get(), &CategorizedPlacesWidget::entrySelected);
    QSignalSpy rebuilds(p->placesModel(), &QAbstractItemModel::layoutChanged);
    QSignalSpy placesChanges(p->placesModel()->placesModel(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy placesInserts(p->placesModel()->placesModel(), &QAbstractItemModel::rowsInserted);
    QElapsedTimer sinceLast;
    // The clock is restarted by each removal and insertion in the places model. When the rebuild
    // comes, gap holds the time since the last of the ten changes and not since the first.
    QObject::connect(p->placesModel()->placesModel(), &QAbstractItemModel::rowsRemoved, p.get(),
                     [&sinceLast] { sinceLast.start(); });
    QObject::connect(p->placesModel()->placesModel(), &QAbstractItemModel::rowsInserted, p.get(),
                     [&sinceLast] { sinceLast.start(); });
    qint64 gap = -1;
    QObject::connect(p->placesModel(), &QAbstractItemModel::layoutChanged, p.get(),
                     [&] { gap = sinceLast.elapsed(); });

    // Ten changes: the stick goes and comes four times, then both devices go.
    const EntryList devices =
        VFS::ptr()->childs(VFS::ptr()->storageDevicesEntry(), VFS::EntryChildFilters());
    // The loop below uses both devices by position, so the count is checked before they are
    // accessed.
    QCOMPARE(devices.size(), 2);
    EntryWatcher* watcher = VFS::ptr()->entryWatcher();
    // Four rounds of going and coming make eight changes; the two removals after the loop bring
    // the total to ten and leave the category empty.
    for (int i = 0; i < 4; ++i) {
        watcher->notifyEntryDeleted(devices.at(0));
        watcher->notifyEntryCreated(devices.at(0));
    }
    watcher->notifyEntryDeleted(devices.at(0));
    watcher->notifyEntryDeleted(devices.at(1));
    // First makes sure that the places model saw all ten changes, so that a single rebuild cannot
    // be explained by changes that got lost.
    QTRY_COMPARE(placesChanges.count() + placesInserts.count(), 10);
    // One rebuild has to come, and then none for another 500 ms, five times the delay. The changes
    // are thus gathered, not handled one by one.
    QVERIFY(rebuilds.wait());
    QVERIFY(!rebuilds.wait(500));
    QCOMPARE(rebuilds.count(), 1);
    // The delay is 100 ms, and Qt's coarse timers may fire up to five percent early, which makes
    // 95 the lowest value to accept.
    QVERIFY2(gap >= 95, qPrintable(QString::number(gap)));

    // Samba moved up a row and is still the selected, current place.
    const QModelIndex now = rowOf(*p, QStringLiteral("Samba"));
    // The two device rows have given way to one placeholder, so what stands below them moves up by
    // one.
    QCOMPARE(now.row(), samba.row() - 1);
    QCOMPARE(p->selectionModel()->selectedIndexes(), QModelIndexList{now});
    QCOMPARE(p->currentIndex(), now);
    // Restoring the selection after a rebuild must not look like a choice by the user: the
    // navigation stays put and nobody is told of a selected entry.
    QCOMPARE(moved.count(), 0);
    QCOMPARE(selected.count(), 0);
    // The navigation was created after the panel and is destroyed before it, so the panel has to
    // let go of it first.
    p->setNavigation(nullptr);
}

void TestCategorizedPlacesWidget::currentAtStart_data()
{
    QTest::addColumn<bool>("tree");
    // "trash", a place of both panels, or "folder", none.
    QTest::addColumn<QString>("shown");
    QTest::newRow("categorized, place") << false << "trash";
    QTest::newRow("categorized, no place") << false << "folder";
    QTest::newRow("tree, place") << true << "trash";
    QTest::newRow("tree, no place") << true << "folder";
}

// A panel given a navigation shows where it is at once, without moving it.
void TestCategorizedPlacesWidget::currentAtStart()
{
    // Both kinds of panel are held, but just one is made. view and base then refer to the same
    // object, once as an item view and once as a places panel, and the checks below serve both.
    QFETCH(bool, tree);
    QFETCH(QString, shown);
    std::unique_ptr<Panel> categorized;
    std::unique_ptr<PlacesWidget> treePanel;
    QAbstractItemView* view = nullptr;
    PlacesWidgetBase* base = nullptr;
    if (tree) {
        treePanel = std::make_unique<PlacesWidget>();
        treePanel->resize(260, 500);
        treePanel->show();
        QVERIFY(QTest::qWaitForWindowExposed(treePanel.get()));
        // Eight is the number of top-level rows of the full tree; treePanel() lists them. The
        // places arrive after the panel is shown.
        QTRY_VERIFY(treePanel->placesModel()->rowCount() >= 8);
        view = treePanel.get();
        base = treePanel.get();
    } else {
        categorized = panel();
        QVERIFY(categorized);
        view = categorized.get();
        base = categorized.get();
    }
    // The temporary folder exists but is none of the places, so its row is invalid and the panel
    // should show no current row.
    const Entry target = shown == QLatin1String("trash") ? VFS::ptr()->trashEntry()
                                                          : VFS::ptr()->entry(m_dir.path());
    QVERIFY(!target.isNull());
    const QModelIndex row = base->indexOfEntry(target);
    QCOMPARE(row.isValid(), shown == QLatin1String("trash"));

    Navigation navigation(&m_holder);
    QVERIFY(navigation.setCurrent(target));
    QSignalSpy moved(&navigation, &Navigation::currentChanged);
    base->setNavigation(&navigation);
    // Checked straight after setNavigation(), with no event processed in between. For the folder
    // an invalid current index equals the invalid row, and the selection is empty.
    QCOMPARE(view->currentIndex(), row);
    QCOMPARE(view->selectionModel()->selectedIndexes(),
             row.isValid() ? QModelIndexList{row} : QModelIndexList());
    // Gives queued calls a chance to run, so that a move of the navigation that was merely
    // postponed would still be counted.
    QCoreApplication::processEvents();
    QCOMPARE(moved.count(), 0);
    QCOMPARE(navigation.current(), target);
    base->setNavigation(nullptr);
}

void TestCategorizedPlacesWidget::decorations_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("iconName");
    // The fixture theme has "samba-symbolic", no symbolic trash.
    QTest::newRow("with a symbolic icon") << QStringLiteral("Samba")
                                          << QStringLiteral("samba-symbolic");
    // An empty icon name stands for the icon the places model itself gives; decorations() fills it
    // in.
    QTest::newRow("without") << QStringLiteral("Trash") << QString();
}

void TestCategorizedPlacesWidget::decorations()
{
    QFETCH(QString, place);
    QFETCH(QString, iconName);
    auto p = panel();
    QVERIFY(p);
    const QModelIndex index = rowOf(*p, place);
    QVERIFY(index.isValid());
    // Fetches the undecorated place behind the row, whose icon serves as the reference for places
    // without a symbolic variant.
    QModelIndex source;
    QModelIndex category;
    p->placesModel()->mapToPlacesModel(index, &source, &category);
    const QIcon plain = source.data(Qt::DecorationRole).value<QIcon>();
    QVERIFY(!plain.name().isEmpty());
    if (iconName.isEmpty())
        iconName = plain.name();
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    QCOMPARE(icon.name(), iconName);
    // The name alone could be right while another image is drawn, so the colour in the middle of
    // the icon is compared with that of the theme's file.
    QCOMPARE(MarlinTest::middleColour(icon), MarlinTest::iconColour(iconName));
}

void TestCategorizedPlacesWidget::rightClicks_data()
{
    QTest::addColumn<QString>("target");
    // Where the pointer is by the time the press is handled: at the press,
    // on another header, or off the panel (a pen press re-posted).
    QTest::addColumn<QString>("pointer");
    QTest::newRow("selected place") << QStringLiteral("selected") << QStringLiteral("press");
    QTest::newRow("unselected place") << QStringLiteral("unselected") << QStringLiteral("press");
    QTest::newRow("header") << QStringLiteral("header") << QStringLiteral("press");
    QTest::newRow("header, pointer on another header")
        << QStringLiteral("header") << QStringLiteral("other header");
    QTest::newRow("header, pointer away") << QStringLiteral("header") << QStringLiteral("away");
    QTest::newRow("below the last row") << QStringLiteral("below") << QStringLiteral("press");
    QTest::newRow("below the last row, pointer on a header")
        << QStringLiteral("below") << QStringLiteral("other header");
}

void TestCategorizedPlacesWidget::rightClicks()
{
    QFETCH(QString, target);
    QFETCH(QString, pointer);
    auto p = panel();
    QVERIFY(p);
    const QModelIndex home = rowOf(*p, QStringLiteral("Home"));
    const QModelIndex trash = rowOf(*p, QStringLiteral("Trash"));
    // Selects Home in each case. It is the place to be found under the pointer in one row, and the
    // selection that must survive in all of them.
    p->selectionModel()->select(home, QItemSelectionModel::ClearAndSelect);

    QPoint pos;
    if (target == QLatin1String("selected"))
        pos = p->visualRect(home).center();
    else if (target == QLatin1String("unselected"))
        pos = p->visualRect(trash).center();
    else if (target == QLatin1String("header"))
        pos = p->categoryHeaderRect(QStringLiteral("Storage devices")).center();
    else
        pos = QPoint(20, p->viewport()->height() - 5);
    // A target scrolled out of view would make the click meaningless, so the position is checked
    // first.
    QVERIFY(p->viewport()->rect().contains(pos));
    QPoint pointerAt = p->viewport()->mapToGlobal(pos);
    if (pointer == QLatin1String("other header")) {
        // The other header must be a real one and must not contain the press, or the two positions
        // would lead to the same result.
        const QRect other = p->categoryHeaderRect(QStringLiteral("Favorites"));
        QVERIFY(other.isValid() && !other.contains(pos));
        pointerAt = p->viewport()->mapToGlobal(other.center());
    } else if (pointer == QLatin1String("away")) {
        pointerAt = p->mapToGlobal(QPoint(p->width() + 50, p->height() / 2));
    }
    // The pointer may now be elsewhere than the press. The panel has to go by the position in the
    // event; asking for the pointer would pick Favorites, or nothing, instead.
    QCursor::setPos(pointerAt);

    QVector<QModelIndexList> reports;
    QModelIndex hoveredWhileOpen;
    // The handler runs while the click is being handled, which makes it the one place to see the
    // delegate's hovered row during the request.
    QObject::connect(p->viewSignalsObject(), &ViewSignalsObject::customPopupContextMenuRequested,
                     p.get(), [&](QPoint at, QModelIndexList indexes) {
                         QCOMPARE(at, pos);
                         reports.append(indexes);
                         hoveredWhileOpen = p->delegate()->hoveredIndex();
                     });
    QTest::mouseClick(p->viewport(), Qt::RightButton, Qt::NoModifier, pos);

    if (target == QLatin1String("header")) {
        QVERIFY(reports.isEmpty());
        // A header is reported once through the group menu, with the press position and the
        // category's entry, and not through the signal for places.
        QCOMPARE(p->groups.size(), 1);
        QCOMPARE(p->groups.at(0).first, pos);
        QCOMPARE(p->groups.at(0).second, VFS::ptr()->storageDevicesEntry());
    } else {
        QVERIFY(p->groups.isEmpty());
        QCOMPARE(reports.size(), 1);
        if (target == QLatin1String("selected")) {
            QCOMPARE(reports.at(0), QModelIndexList{home});
        } else if (target == QLatin1String("unselected")) {
            // An unselected place is handed over alone, without joining or replacing the
            // selection. It is highlighted as hovered as long as the request lasts, and released
            // afterwards.
            QCOMPARE(reports.at(0), QModelIndexList{trash});
            QCOMPARE(hoveredWhileOpen, trash);
            QVERIFY(!p->delegate()->hoveredIndex().isValid());
        } else {
            // Free space is reported as a list holding one invalid index, not as an empty list.
            // Receivers have to check the index and not merely the size.
            QCOMPARE(reports.at(0), QModelIndexList{QModelIndex()});
        }
    }
    QCOMPARE(p->selectionModel()->selectedIndexes(), QModelIndexList{home});
}

// The shown and notShown lists are samples, not the complete menu: the test asks whether the items
// are contained or absent, so new items can be added without touching these rows.
void TestCategorizedPlacesWidget::placesMenus_data()
{
    QTest::addColumn<bool>("tree");
    QTest::addColumn<QString>("target");
    // Last path sections of the entries handed to the menu.
    QTest::addColumn<QStringList>("entries");
    // Whether the menu gets the panel's root as its current entry. Headers are the exception:
    // their menu has a null entry there.
    QTest::addColumn<bool>("withCurrent");
    QTest::addColumn<int>("hideFlags");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("notShown");

    const QStringList selectionItems{QStringLiteral("Find in..."), QStringLiteral("Open"),
                                     QStringLiteral("Properties...")};
    // No entries are handed over here, and the menu is that of the panel itself. The ">" in "Icon
    // size>" marks an item with a submenu.
    QTest::newRow("categorized, empty space")
        << false << "empty" << QStringList() << true << 0
        << QStringList{"Find...", "Configure categories...", "Icon size>"}
        << QStringList{"Properties...", "Open", "Configure tree..."};
    QTest::newRow("categorized, selected place")
        << false << "selected" << QStringList{"Home"} << true << 0 << selectionItems
        << QStringList{"Configure categories..."};
    QTest::newRow("categorized, unselected place")
        << false << "unselected" << QStringList{"Trash"} << true << 0 << selectionItems
        << QStringList{"Configure categories..."};
    // The category is passed as the one entry, with some kinds of items hidden by the flags.
    // Opening, copying and sending are then missing although an entry is there.
    QTest::newRow("categorized, header")
        << false << "header" << QStringList{"Storage devices"} << false << 15
        << QStringList{"Properties..."}
        << QStringList{"Find in...", "Open", "Open in a new tab", "Send>", "Copy",
                       "Configure categories..."};
    // Unlike the categorized panel, the tree offers the properties in free space and has no
    // categories to configure.
    QTest::newRow("tree, empty space")
        << true << "empty" << QStringList() << true << 0
        << QStringList{"Find...", "Properties...", "Icon size>"}
        << QStringList{"Configure categories...", "Configure tree...", "Open"};
    QTest::newRow("tree, selected place")
        << true << "selected" << QStringList{"Home"} << true << 0 << selectionItems
        << QStringList();
    QTest::newRow("tree, unselected place")
        << true << "unselected" << QStringList{"Trash"} << true << 0 << selectionItems
        << QStringList();
}

void TestCategorizedPlacesWidget::placesMenus()
{
    QFETCH(bool, tree);
    QFETCH(QString, target);
    QFETCH(QStringList, entries);
    QFETCH(bool, withCurrent);
    QFETCH(int, hideFlags);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, notShown);

    std::unique_ptr<Panel> categorized;
    std::unique_ptr<PlacesWidget> treePanel;
    QAbstractItemView* view = nullptr;
    PlacesWidgetBase* base = nullptr;
    QModelIndex home;
    QModelIndex trash;
    if (tree) {
        treePanel = std::make_unique<PlacesWidget>();
        treePanel->resize(260, 500);
        treePanel->show();
        QVERIFY(QTest::qWaitForWindowExposed(treePanel.get()));
        PlacesModel* model = treePanel->placesModel();
        QTRY_VERIFY(model->rowCount() >= 8);
        // Home is found by its entry, the trash by its last path section, the same way rowOf()
        // finds places in the categorized panel.
        home = model->indexOfEntry(VFS::ptr()->homeEntry());
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->entryByIndex(model->index(row, 0)).lastPathSection() == QLatin1String("Trash"))
                trash = model->index(row, 0);
        }
        view = treePanel.get();
        base = treePanel.get();
    } else {
        categorized = panel();
        QVERIFY(categorized);
        home = rowOf(*categorized, QStringLiteral("Home"));
        trash = rowOf(*categorized, QStringLiteral("Trash"));
        view = categorized.get();
        base = categorized.get();
    }
    QVERIFY(home.isValid() && trash.isValid());
    view->selectionModel()->select(home, QItemSelectionModel::ClearAndSelect);
    // Set to a known step, so that the test can tell which one the menu should show as checked.
    base->setIconSize(IconSize(IconSize::Size22));

    QPoint pos;
    if (target == QLatin1String("selected"))
        pos = view->visualRect(home).center();
    else if (target == QLatin1String("unselected"))
        pos = view->visualRect(trash).center();
    else if (target == QLatin1String("header"))
        pos = categorized->categoryHeaderRect(QStringLiteral("Storage devices")).center();
    else
        pos = QPoint(20, view->viewport()->height() - 5);
    QVERIFY(view->viewport()->rect().contains(pos));
    QCursor::setPos(view->viewport()->mapToGlobal(pos));

    QStringList items;
    QStringList handed;
    Entry current;
    // Starts at -1, as 0 is a value the menu may really have. If no menu were seen, the comparison
    // could not pass by accident.
    int interpretation = -1;
    int flags = -1;
    QString checkedSize;
    QWidget* parent = nullptr;
    int seen = 0;
    // Runs while the menu is open. What is needed is copied out at this point, because the menu
    // and its state are not there to be read once the click has returned.
    m_answerer.onMenu = [&](QMenu* menu) {
        auto* popup = qobject_cast<PopupMenu*>(menu);
        if (!popup)
            return;
        ++seen;
        PopupMenuPrivate* state = PopupMenuPrivate::get(popup);
        items = MarlinTest::menuItemTree(*popup);
        for (const Entry& entry : qAsConst(state->entries))
            handed << entry.lastPathSection();
        current = state->currentEntry;
        interpretation = state->entryInterpretation;
        flags = int(state->hideFlags);
        parent = popup->parentWidget();
        // Just the panel's own menu has this item; for a place or a header it is not found and
        // checkedSize stays empty, which is what the check below expects.
        if (QAction* size = MarlinTest::findMenuItem(*popup, QStringLiteral("Icon size"))) {
            for (QAction* step : size->menu()->actions()) {
                if (step->isChecked())
                    checkedSize = step->text();
            }
        }
    };
    // The menu opens and closes within this call, so the hook can be removed on the next line,
    // before the variables it refers to go out of scope.
    QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, pos);
    m_answerer.onMenu = nullptr;

    QCOMPARE(seen, 1);
    QCOMPARE(parent, static_cast<QWidget*>(view));
    QCOMPARE(handed, entries);
    QCOMPARE(current, withCurrent ? base->rootEntry() : Entry());
    // The interpretation goes with the entries: 0 for the menu of the panel itself, 1 when a place
    // or a category is handed over.
    QCOMPARE(interpretation, entries.isEmpty() ? 0 : 1);
    QCOMPARE(flags, hideFlags);
    // The panel's size is marked in the panel's own menu.
    QCOMPARE(checkedSize, entries.isEmpty() ? QStringLiteral("Small") : QString());
    for (const QString& text : qAsConst(shown))
        QVERIFY2(items.contains(text), qPrintable(text + QLatin1String(" in ") + items.join(QLatin1Char('|'))));
    for (const QString& text : qAsConst(notShown))
        QVERIFY2(!items.contains(text), qPrintable(text + QLatin1String(" in ") + items.join(QLatin1Char('|'))));
    // The menu is the context menu's own: the selection stays.
    QCOMPARE(view->selectionModel()->selectedIndexes(), QModelIndexList{home});
}

// After a header's menu the panel's own provider answers the keys, once.
void TestCategorizedPlacesWidget::headerMenuKeysAfterwards()
{
    auto p = panel();
    QVERIFY(p);
    const QModelIndex two = rowOf(*p, QStringLiteral("Two"));
    QVERIFY(two.isValid());
    // Two is the place the keys must act on later, although the menu in between was opened for a
    // category.
    p->selectionModel()->select(two, QItemSelectionModel::ClearAndSelect);
    int seen = 0;
    m_answerer.onMenu = [&](QMenu* menu) { seen += qobject_cast<PopupMenu*>(menu) ? 1 : 0; };
    const QPoint pos = p->categoryHeaderRect(QStringLiteral("Storage devices")).center();
    QCursor::setPos(p->viewport()->mapToGlobal(pos));
    QTest::mouseClick(p->viewport(), Qt::RightButton, Qt::NoModifier, pos);
    m_answerer.onMenu = nullptr;
    // The header's menu must really have been shown, or the rest would say nothing about the state
    // it leaves behind.
    QCOMPARE(seen, 1);
    p->activateWindow();
    // Shortcuts reach a widget in the active window only, and keys go to the one with the focus.
    QVERIFY(QTest::qWaitForWindowActive(p.get()));
    p->setFocus();

    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    // Made after the clearing, so that the copy is the one change expected.
    QSignalSpy changes(clipboard, &QClipboard::dataChanged);
    QTest::keyClick(p.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE(changes.size(), 1);
    // The text is the path of the selected place and not the name of the category whose menu was
    // open. Together with the count of one it shows that a single provider answered.
    QCOMPARE(clipboard->text(), m_dir.filePath(QStringLiteral("Two")));

    // Counts visible properties dialogs among the top-level windows. It is a lambda so that the
    // count is taken anew at each retry.
    const auto dialogs = [] {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += qobject_cast<PropsDialog*>(widget) && widget->isVisible() ? 1 : 0;
        return count;
    };
    QTest::keyClick(p.get(), Qt::Key_Return, Qt::AltModifier);
    QTRY_COMPARE(dialogs(), 1);
    // A second dialog might open a little later than the first, so the count is repeated after a
    // short wait.
    QTest::qWait(50);
    QCOMPARE(dialogs(), 1);
    QCOMPARE(changes.size(), 1);
    // The dialogs would stay open as windows of their own and disturb later tests. The list is a
    // copy, so deleting while going through it does not upset the loop.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<PropsDialog*>(widget))
            delete widget;
    }
}

// The panel's own menu runs the category dialog over the panel's window;
// the category unchecked there leaves the live panel.
void TestCategorizedPlacesWidget::configureCategories()
{
    auto p = panel();
    QVERIFY(p);
    // The device must be there at first, or its absence at the end would prove nothing.
    QVERIFY(rowOf(*p, QStringLiteral("Card")).isValid());
    // Built by hand with the panel, its file actions and no entries, which makes it the menu for
    // free space. It is filled but not shown; the action is triggered directly.
    PopupMenu menu(p.get());
    menu.setPlacesWidget(p.get());
    menu.setFileActionsProvider(p->findChild<FileActionsProvider*>());
    menu.setMenuEntries(EntryList(), p->rootEntry(), FileActionsProvider::CurrentFolder);
    menu.fillContextMenu();
    QAction* configure = MarlinTest::findMenuItem(menu, QStringLiteral("Configure categories..."));
    QVERIFY(configure);
    QWidget* parent = nullptr;
    bool modal = false;
    // Returning false leaves a window that is not the category dialog to the answerer's usual
    // handling, and true says that it has been dealt with here.
    m_answerer.onModal = [&](QWidget* window) {
        auto* dialog = qobject_cast<CategorizedPlacesWidgetConfigDialog*>(window);
        if (!dialog)
            return false;
        parent = dialog->parentWidget();
        modal = dialog->isModal();
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        QAbstractItemModel* model = list->model();
        // Unchecks the category by its visible name through the list's model, as a click on its
        // box would, then confirms. The dialog is reached by object names, so renaming its list or
        // button box breaks this test.
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data().toString() == QLatin1String("Storage devices"))
                model->setData(index, Qt::Unchecked, Qt::CheckStateRole);
        }
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        buttons->button(QDialogButtonBox::Ok)->click();
        return true;
    };
    // Returns after the dialog has been closed by the hook, so the parent and modality noted there
    // can be checked at once.
    configure->trigger();
    m_answerer.onModal = nullptr;
    QCOMPARE(parent, static_cast<QWidget*>(p.get()));
    QVERIFY(modal);
    // The name stored is "StorageDevices", without the blank of the title that was unchecked. The
    // setting changes at once; the panel follows with its delayed rebuild, hence the retry below.
    QCOMPARE(Settings::ptr()->hiddenCategories(), QStringList{"StorageDevices"});
    QTRY_VERIFY(!rowOf(*p, QStringLiteral("Card")).isValid());
    QVERIFY(rowOf(*p, QStringLiteral("Home")).isValid());
}

void TestCategorizedPlacesWidget::ctrlWheelDoesNotScroll()
{
    auto p = panel();
    QVERIFY(p);
    // At this height the rows no longer fit, and there is something to scroll. The range is
    // updated after the resize, so the test waits for it.
    p->resize(260, 120);
    QTRY_VERIFY(p->verticalScrollBar()->maximum() > 0);
    const QPoint pos = p->viewport()->rect().center();
    // One notch downwards: 120 is a single step of a usual wheel. The event is sent directly to
    // the viewport, where real wheel events arrive too.
    const auto wheel = [&](Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(pos, p->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, -120),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(p->viewport(), &event);
    };
    wheel(Qt::ControlModifier);
    QCOMPARE(p->verticalScrollBar()->value(), 0);
    // The counter-check: the same event without the key does scroll. The order matters, as the
    // first check relies on the bar still being at 0.
    wheel(Qt::NoModifier);
    QVERIFY(p->verticalScrollBar()->value() > 0);
}

void TestCategorizedPlacesWidget::resizeKeepsCurrent()
{
    auto p = panel();
    QVERIFY(p);
    const QModelIndex fav = rowOf(*p, QStringLiteral("fav"));
    // fav is the last row, so shrinking pushes it out of view unless the panel scrolls. NoUpdate
    // makes it current without selecting it, which shows that the current row counts and not the
    // selection.
    p->selectionModel()->setCurrentIndex(fav, QItemSelectionModel::NoUpdate);
    p->resize(260, 100);
    // The framework's scroll range may leave the last pixel row out.
    QTRY_VERIFY(p->viewport()->rect().contains(p->visualRect(fav).center()));
    QVERIFY(p->visualRect(fav).top() >= 0);
    // There is nothing to expand in a flat list; the call must leave the rows as they are.
    p->expandFavorites();
    QCOMPARE(rowOf(*p, QStringLiteral("fav")), fav);
}

void TestCategorizedPlacesWidget::iconSizeRelays()
{
    auto p = panel();
    QVERIFY(p);
    const QModelIndex home = rowOf(*p, QStringLiteral("Home"));
    const int before = p->visualRect(home).height();
    // The new size is passed on to the rows at once: the height is read without running the event
    // loop. The earlier height serves the failure message.
    p->setIconSize(IconSize(IconSize::Size48));
    QCOMPARE(p->iconSize(), IconSize(IconSize::Size48));
    QVERIFY2(p->visualRect(home).height() >= 48,
             qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(p->visualRect(home).height())));
}

void TestCategorizedPlacesWidget::headers_data()
{
    QTest::addColumn<bool>("collapsible");
    QTest::newRow("not collapsible") << false;
    QTest::newRow("collapsible") << true;
}

void TestCategorizedPlacesWidget::headers()
{
    QFETCH(bool, collapsible);
    // Overrides the setting for this test; the call with a null pointer at the end takes the
    // override back. It precedes the panel, which is then built with the wanted value.
    MarlinTest::setPlacesCollapsible(&collapsible);
    QCOMPARE(Settings::ptr()->isPlacesCollapsible(), collapsible);

    // Declared before the panel and so destroyed after it. The panel refers to the style without
    // owning it.
    const auto style = std::make_unique<RecordingStyle>();
    auto p = panel(style.get());
    QVERIFY(p);
    auto* drawer = qobject_cast<CategoryDrawer*>(p->categoryDrawer());
    QVERIFY(drawer);
    const QFontMetrics metrics(drawer->headerFont());
    QCOMPARE(drawer->headerFont().weight(), int(QFont::Bold));
    QStyleOption option;
    // The first header is one line of the bold font plus 8 pixels, 4 of which lie above the title.
    // The others have 8 above it.
    QCOMPARE(drawer->categoryHeight(p->model()->index(0, 0), option), metrics.height() + 8);

    // Showing the panel has already recorded indicators. Cleared here, the list holds those of the
    // single paint that grab() makes.
    style->branches.clear();
    const QImage image = p->viewport()->grab().toImage();
    // Near the right edge and in the second pixel line, above the first title, where nothing but
    // background is drawn.
    const QRgb background = image.pixel(p->viewport()->width() - 2, 1);
    const QStringList titles{"Favorites", "Places", "Storage devices", "Network resources",
                             "Network"};
    for (int i = 0; i < titles.size(); ++i) {
        const QRect header = p->categoryHeaderRect(titles.at(i));
        QVERIFY2(header.isValid(), qPrintable(titles.at(i)));
        const int margin = i == 0 ? 4 : 8;
        // The title's first coloured pixel, within its line.
        const QPoint ink = MarlinTest::firstInk(image, header, background);
        const int left = ink.x();
        const int top = ink.y();
        // Without an indicator the title starts at 8. With one, the indicator takes 8 to 18, being
        // 11 wide, and after a gap of 7 the title starts at 26.
        const int start = collapsible ? 26 : 8;
        // The first coloured pixel may lie up to 3 to the right of the start, since letters have
        // some space of their own at the side.
        QVERIFY2(left >= start && left <= start + 3,
                 qPrintable(QStringLiteral("%1: %2").arg(titles.at(i)).arg(left)));
        QVERIFY2(top >= header.top() + margin && top <= header.top() + margin + metrics.height(),
                 qPrintable(QStringLiteral("%1: %2 in %3").arg(titles.at(i)).arg(top).arg(header.top())));
    }
    if (!collapsible) {
        QVERIFY(style->branches.isEmpty());
    } else {
        // One indicator for each header and none for the rows.
        QCOMPARE(style->branches.size(), titles.size());
        for (int i = 0; i < titles.size(); ++i) {
            const QRect header = p->categoryHeaderRect(titles.at(i));
            // Matched by position instead of by index, so the order in which the headers are
            // painted does not matter.
            const auto found = std::find_if(
                style->branches.cbegin(), style->branches.cend(),
                [&header](const auto& branch) { return header.contains(branch.first.topLeft()); });
            QVERIFY2(found != style->branches.cend(), qPrintable(titles.at(i)));
            QCOMPARE(found->first.top() - header.top(), i == 0 ? 4 : 8);
            QCOMPARE(found->first.left(), 8);
            QCOMPARE(found->first.width(), 11);
            QCOMPARE(found->first.height(), metrics.height());
            // The two states make a style draw the indicator as that of an open branch with rows
            // below it.
            QVERIFY(found->second & QStyle::State_Children);
            QVERIFY(found->second & QStyle::State_Open);
        }
    }
    // The panel goes before the setting is restored, so that it does not react to the change.
    p.reset();
    MarlinTest::setPlacesCollapsible(nullptr);
}

void TestCategorizedPlacesWidget::treePanel()
{
    PlacesWidget tree;
    tree.resize(260, 400);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    PlacesModel* model = tree.placesModel();
    // The tree shows the places model directly, with no proxy in between.
    QCOMPARE(tree.model(), static_cast<QAbstractItemModel*>(model));
    QCOMPARE(tree.rootEntry(), VFS::ptr()->placesEntry());
    QVERIFY(!tree.rootIsDecorated());
    QTRY_VERIFY(model->rowCount() >= 8);
    QStringList top;
    for (int row = 0; row < model->rowCount(); ++row)
        top << model->entryByIndex(model->index(row, 0)).lastPathSection();
    // The members of Places stand at the top level and have no category row of their own, while
    // the other categories are rows with children.
    QCOMPARE(top, (QStringList{"Favorites", "Home", "Desktop", "Trash", "File System",
                               "Storage devices", "Network resources", "Network"}));
    const QModelIndex favorites = model->indexOfEntry(VFS::ptr()->favoritesEntry());
    QVERIFY(tree.isExpanded(favorites));
    QTRY_COMPARE(model->rowCount(favorites), 2);
    const int frame = tree.frameWidth() * 2;
    // Asks for no more than one row and the frame on both sides, leaving the height to the layout
    // around it.
    QCOMPARE(tree.sizeHint(), tree.sizeHintForIndex(model->index(0, 0)) + QSize(frame, frame));

    // Extra entries of every kind are more top-level rows, found by entry.
    const EntryList devices =
        VFS::ptr()->childs(VFS::ptr()->storageDevicesEntry(), VFS::EntryChildFilters());
    // Deliberately mixed: a file, a folder, and places the tree already shows elsewhere, such as
    // Home at the top and the devices inside their category.
    const EntryList extras = EntryList() << VFS::ptr()->entry(m_dir.filePath(QStringLiteral("f")))
                                         << VFS::ptr()->entry(m_dir.filePath(QStringLiteral("a")))
                                         << VFS::ptr()->homeEntry() << devices
                                         << VFS::ptr()->sambaNetworkEntry()
                                         << VFS::ptr()->entry(VFS::ptr()->networkEntry().path()
                                                              + QStringLiteral("/fav"));
    tree.setExtraEntries(extras);
    QCOMPARE(tree.extraEntries(), extras);
    for (const Entry& extra : extras) {
        QTRY_VERIFY2(tree.indexOfEntry(extra).isValid(), qPrintable(extra.path()));
        // The lookup has to prefer the extra row: a device found under Storage devices would have
        // a parent here.
        QVERIFY(!tree.indexOfEntry(extra).parent().isValid());
        QCOMPARE(tree.entryByIndex(tree.indexOfEntry(extra)), extra);
        // The qualified name bypasses the override and runs the lookup of the base class, which
        // has to arrive at the same row.
        QCOMPARE(static_cast<Model*>(model)->Model::indexOfEntry(extra), tree.indexOfEntry(extra));
    }
}

// The target is "row" or "header" followed by a name. The outcome is the drop menu for a
// destination, a new favourite, a call to trash, or nothing; drops() takes both strings apart.
void TestCategorizedPlacesWidget::drops_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("dragged");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("files on a favourite folder")
        << "row One" << QStringList{"f", "g"} << "menu One";
    QTest::newRow("folder on the Favorites header")
        << "header Favorites" << QStringList{"newfav"} << "favourite";
    // The category is the destination; being no folder, it takes nothing.
    QTest::newRow("beside the storage devices' placeholder")
        << "header Storage devices" << QStringList{"f"} << "nothing";
    QTest::newRow("on the trash") << "row Trash" << QStringList{"f", "g"} << "trash";
    QTest::newRow("on the Places header") << "header Places" << QStringList{"f"} << "menu Places";
}

void TestCategorizedPlacesWidget::drops()
{
    QFETCH(QString, target);
    QFETCH(QStringList, dragged);
    QFETCH(QString, outcome);
    // The devices are taken away for the one row that needs an empty category. They must be gone
    // before panel() waits for its places.
    QVERIFY(setStorage(!target.endsWith(QLatin1String("Storage devices"))));
    auto p = panel();
    QVERIFY(p);
    EntryList entries;
    for (const QString& name : dragged)
        entries << VFS::ptr()->entry(m_dir.filePath(name));
    const std::unique_ptr<QMimeData> data(Clipboard::ptr()->dragMimeData(entries));

    // Everything after the first blank, so "header Storage devices" yields the name with its own
    // blank intact.
    const QString name = target.section(QLatin1Char(' '), 1);
    QPoint pos;
    Entry destination;
    if (target.startsWith(QLatin1String("row"))) {
        const QModelIndex index = rowOf(*p, name);
        pos = p->visualRect(index).center();
        // The destination goes through the same conversion as in the headers' case below, so it
        // can be compared with what the panel reports.
        destination = Clipboard::compatibleEntry(p->entryByIndex(index));
    } else {
        const QRect header = p->categoryHeaderRect(name);
        QVERIFY(header.isValid());
        // The placeholder takes no room: its block ends with the header,
        // and beside it is the header's lower right corner.
        pos = name == QLatin1String("Storage devices") ? header.bottomRight() - QPoint(2, 1)
                                                       : header.center();
        // Makes sure that the point belongs to the category and not to one of its real rows;
        // otherwise this would be a test of dropping on a place.
        QCOMPARE(p->categoryAt(pos), name);
        QVERIFY(!p->indexAt(pos).isValid() || p->model()->flags(p->indexAt(pos)) == Qt::NoItemFlags);
        // The first index of the block is enough to find the category, and for an empty category
        // it is the placeholder.
        destination = Clipboard::compatibleEntry(
            p->categoryEntryByIndex(p->block(name).value(0)));
    }
    QSignalSpy menus(p->viewSignalsObject(), &ViewSignalsObject::dropContextMenuRequested);
    // Hovering follows the helper's verdict for the destination.
    const bool accepted = hover(p->viewport(), pos, data.get());
    Proposed<QDragMoveEvent> probe(pos, possible, data.get(), Qt::LeftButton, Qt::NoModifier);
    // Asks the panel's own helper about the same position and data. The panel must accept the move
    // exactly when the helper allows the drop, whatever that answer is.
    const bool allowed = p->findChild<DragAndDropHelper*>()->canDropOn(&probe, destination);
    QCOMPARE(accepted, allowed);
    // Dropped even if the move was refused, to show that the refusal holds for the drop as well.
    dropAt(p->viewport(), pos, data.get());

    if (outcome.startsWith(QLatin1String("menu"))) {
        const QString where = outcome.section(QLatin1Char(' '), 1);
        const Entry expected = where == QLatin1String("One")
            ? Clipboard::compatibleEntry(p->entryByIndex(rowOf(*p, where)))
            : destination;
        // Whether Places takes a file is up to the helper. If it refuses, the right result is that
        // no menu is asked for, and the test ends here.
        if (where == QLatin1String("Places") && !allowed) {
            QCOMPARE(menus.count(), 0);
            return;
        }
        QTRY_COMPARE(menus.count(), 1);
        // The signal carries the dragged entries as its third argument and the destination as its
        // fourth.
        QCOMPARE(menus.at(0).at(3).value<Entry>(), expected);
        QCOMPARE(menus.at(0).at(2).value<EntryList>(), entries);
    } else if (outcome == QLatin1String("nothing")) {
        QVERIFY(!allowed);
        QVERIFY(destination == VFS::ptr()->storageDevicesEntry());
        // There is no signal for something that does not happen, so a menu or an operation gets
        // 100 ms to appear before the counts are read.
        QTest::qWait(100);
        QCOMPARE(menus.count(), 0);
        QCOMPARE(MarlinTest::fileOperationCalls(*m_fops).size(), 0);
    } else if (outcome == QLatin1String("favourite")) {
        QVERIFY(allowed);
        // The favourite is added by a call to the service, with no menu in between.
        QTRY_COMPARE(m_service->callCount(QStringLiteral("FavoritePlacesManager"),
                                          QStringLiteral("addFavoritePlace")), 1);
        QCOMPARE(menus.count(), 0);
    } else {
        // One call even for the two files, which are trashed together and not one after the other.
        QTRY_COMPARE(MarlinTest::fileOperationCalls(*m_fops).size(), 1);
        const MarlinTest::RecordedCall call = MarlinTest::fileOperationCalls(*m_fops).constFirst();
        QCOMPARE(call.member, QStringLiteral("trash"));
        QCOMPARE(menus.count(), 0);
    }
}

// Dragged names that are not UTF-8, hold blanks, a newline, "%" or a
// leading "-", or are near NAME_MAX reach the drop menu unchanged.
void TestCategorizedPlacesWidget::oddNamesArriveUnchanged()
{
    // Paths are put together as bytes, the form in which the file system keeps them; they are
    // decoded only where Qt asks for a string.
    const QByteArray folder = QFile::encodeName(m_dir.filePath(QStringLiteral("odd")));
    QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
    EntryList entries;
    // The last name has 250 bytes, close to the Linux limit of 255 for a single name.
    const QList<QByteArray> names{QByteArrayLiteral("caf\xe9-latin1"), QByteArrayLiteral("with blanks  here"),
                                  QByteArrayLiteral("new\nline"), QByteArrayLiteral("100%25 %s"),
                                  QByteArrayLiteral("-leading-dash"), QByteArray(250, 'n')};
    for (const QByteArray& name : names) {
        const QByteArray path = folder + '/' + name;
        QFile file(QFile::decodeName(path));
        // The files are really created, so the entries stand for something that exists when the
        // drop is examined.
        QVERIFY(file.open(QIODevice::WriteOnly));
        entries << VFS::ptr()->entry(QFile::decodeName(path));
    }
    auto p = panel();
    QVERIFY(p);
    const std::unique_ptr<QMimeData> data(Clipboard::ptr()->dragMimeData(entries));
    QSignalSpy menus(p->viewSignalsObject(), &ViewSignalsObject::dropContextMenuRequested);
    // One is a folder among the favourites, so the drop leads to the menu signal, which hands over
    // the entries as the panel read them from the dragged data.
    dropAt(p->viewport(), p->visualRect(rowOf(*p, QStringLiteral("One"))).center(), data.get());
    QTRY_COMPARE(menus.count(), 1);
    const EntryList arrived = menus.at(0).at(2).value<EntryList>();
    QCOMPARE(arrived.size(), names.size());
    // Compared as encoded bytes and in the dragged order. A name altered on the way would differ
    // here even if it looked the same on the screen.
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(QFile::encodeName(arrived.at(i).localPath()), folder + '/' + names.at(i));
}

QTEST_MAIN(TestCategorizedPlacesWidget)
#include "tst_categorizedplaceswidget.moc"

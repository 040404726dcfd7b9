// The folder tree panel over real temporary folders, the storage and SMB
// places of the fake VFS service and the fake open service, offscreen.
// Modal boxes and login dialogs are answered from a timer.

#include "fakeservicecontrol.h"
#include "fakevfsservice.h"
#include "places/navigation.h"
#include "networkplacev2.h"
#include "actions/popupmenu_p.h"
#include "dialogs/propsdialog.h"
#include "views/scheduledupdatetreeview.h"
#include "storageplace.h"
#include "stringmaps.h"
#include "models/treemodel.h"
#include "views/treewidget.h"
#include "views/treewidget_p.h"
#include "vfs.h"
#include "vfsplacebase.h"
#include "windowanswerer.h"

#include <QApplication>
#include <QDataStream>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeServiceControl;
using MarlinTest::FakeVfsService;

namespace {

// Runs tree panels over a temporary folder tree and over storage and network entries, drives them
// with slots, mouse and key events, and checks where the Navigation ends up, what the view shows
// and which calls the fakes received. Folders, fake service and answerer are set up once and
// shared by the tests, while the recorded boxes and menus are cleared before each one. Most tests
// get their panel from shownTree, which returns only after the root has been listed, and then turn
// entries into model indexes with indexOf. Work done by jobs or services is awaited with QTRY
// checks; a plain comparison right after a call means the effect must already be there.
const QString browser = QStringLiteral("SmbBrowser");

// Goes through the widget's private data to reach the inner view, which the tests use for
// selection, scrolling and raw events.
ScheduledUpdateTreeView* viewOf(TreeWidget* tree)
{
    return TreeWidgetPrivate::get(tree)->view;
}

} // namespace

// The fixture's state outlives single tests: service, folders, window and open service are the
// same objects throughout. A test that counts calls must therefore clear them first or compare
// with a count taken before.
class TestTreeWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void clickMovesNavigation();
    void openTwoFolders();
    void singleFolderEntered();
    void followsNavigationDeep();
    void scrollPositionPerNavigation();
    void hiddenPlaces();
    void state();
    void contextMenu();
    void mouseButtons();
    void enterOnStoragePlaces();
    void smbPlaces();
    void smbFailureWarns();
    void favoriteNetworkPlace();
    void noNavigation();
    void interfaceCast();

private:
    // Names are relative to m_root, for example "a/b" or "many/f07".
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    Entry entry(const QString& name) const { return VFS::ptr()->entry(path(name)); }
    // Unlike entry(), this takes the path of a place, such as "Samba/WG1/H1", and not a path in
    // the file system.
    Entry place(const QString& placePath) const
    {
        return VFS::ptr()->placeBase()->placeEntry(placePath);
    }
    // A shown tree over root, following navigation, with root listed.
    std::unique_ptr<TreeWidget> shownTree(Navigation* navigation, const Entry& root,
                                          QSize size = QSize(300, 200));
    // The model returns the chain of indexes down to the entry, and the last one is the entry
    // itself. An empty chain gives an invalid index, which Qt models read as the root, so check
    // isValid() before relying on the result.
    QModelIndex indexOf(TreeWidget* tree, const Entry& entry) const
    {
        const QModelIndexList path = tree->model()->pathIndexList(entry);
        return path.isEmpty() ? QModelIndex() : path.constLast();
    }

    std::unique_ptr<FakeVfsService> m_service;
    FakeServiceControl m_open{QStringLiteral("kavolinux.marlin.open")};
    QTemporaryDir m_dir;
    // The canonical form of m_dir's path; every file path in the tests is built from it.
    QString m_root;
    // Parent of the trees and of the navigations. It stays shown from one test to the next, while
    // each tree on it is deleted at the end of its test.
    QWidget m_window;
    MarlinTest::WindowAnswerer m_answerer;
    // "title:text" of every message box closed, the classes of the other
    // modal windows closed, and the context menus closed.
    QStringList& m_boxes = m_answerer.boxes;
    // Like m_boxes, a reference and not a copy, so it shows what m_answerer holds at the moment.
    // Both must be declared after m_answerer, since members are initialised in order of
    // declaration.
    QStringList& m_others = m_answerer.dialogs;
    // Copies of the menus' private data, so they can be examined after the menus themselves have
    // closed.
    QList<PopupMenuPrivate> m_menus;
};

// The order matters: folders first because the places point at them, then settings and places,
// then the start of the service, and only then the first VFS::ptr(). The answerer starts last,
// once its menu callback is set.
void TestTreeWidget::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Resolves symbolic links in the temporary path, so that a linked temp folder cannot make
    // equal folders compare as different.
    m_root = QDir(m_dir.path()).canonicalPath();
    QDir root(m_root);
    // mkpath creates the parents too, so the first name yields four nested folders.
    for (const char* folder : {"a/b/c/deep", "d", "e"})
        QVERIFY(root.mkpath(QLatin1String(folder)));
    // Two-digit padding turns 7 into "f07", so name order equals number order. Forty rows are far
    // more than a tree 150 pixels high can show, which the scrolling tests depend on.
    for (int i = 0; i < 40; ++i)
        QVERIFY(root.mkpath(QStringLiteral("many/f%1").arg(i, 2, 10, QLatin1Char('0'))));

    QVERIFY(MarlinTest::writeVfsSettings("[Network]\nEnabled=true\n"));
    m_service = std::make_unique<FakeVfsService>();
    // The stick on d, the favourite network place and the share "data" of
    // H1 on e.
    StringMap shares;
    shares.insert(QStringLiteral("data"), path(QStringLiteral("e")));
    MarlinTest::setPanelPlaces(*m_service, path(QStringLiteral("d")), path(QStringLiteral("e")),
                               shares);
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    VFS* vfs = VFS::ptr();
    // Checks the fake network level by level, one workgroup and then one host, before the share is
    // looked up by its path. A fault in the setup shows here and not later in an SMB test.
    QCOMPARE(vfs->childs(vfs->sambaNetworkEntry(), {}).size(), 1);
    QCOMPARE(vfs->placeBase()->childEntries(place(QStringLiteral("Samba/WG1"))).size(), 1);
    QVERIFY(!place(QStringLiteral("Samba/WG1/H1/data")).isNull());

    QVERIFY(m_open.clearCalls());

    // Login dialogs are refused; the context menus are recorded.
    m_answerer.onMenu = [this](QMenu* menu) {
        // Copies the private data while the menu still exists. Menus of other classes are not
        // recorded.
        if (auto* popup = qobject_cast<PopupMenu*>(menu))
            m_menus << *PopupMenuPrivate::get(popup);
    };
    m_answerer.start();
    m_window.resize(400, 300);
}

void TestTreeWidget::cleanupTestCase()
{
    // Stops the service while the rest of the fixture still exists. Left to the destructor it
    // would go last, being the first member declared.
    m_service.reset();
}

// Runs before each test, so that checks such as "one box" or "no menus" count only what the test
// itself caused.
void TestTreeWidget::init()
{
    m_answerer.clear();
    m_menus.clear();
}

// Deletes property dialogs that a test left open, for instance when it failed halfway. They are
// non-modal top-level widgets and would be counted by a later test. The loop runs over a list of
// its own, so deleting a widget does not disturb it.
void TestTreeWidget::cleanup()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<PropsDialog*>(widget))
            delete widget;
    }
}

// Returns null if the listing or the window does not arrive in time, so callers check the result
// before using it. The tree is a child of m_window but belongs to the caller; deleting it takes it
// off the window.
std::unique_ptr<TreeWidget> TestTreeWidget::shownTree(Navigation* navigation, const Entry& root,
                                                      QSize size)
{
    auto tree = std::make_unique<TreeWidget>(navigation, &m_window);
    // Connected before the root is set, so a listing that finishes quickly is still counted.
    QSignalSpy listed(tree->model(), &Model::dirListed);
    tree->setRootEntry(root);
    if (!listed.wait(10000))
        return nullptr;
    tree->resize(size);
    // A child becomes visible only with its window, and the exposure below is asked of the window
    // for the same reason.
    m_window.show();
    tree->show();
    if (!QTest::qWaitForWindowExposed(&m_window))
        return nullptr;
    return tree;
}

// A click on the single selected folder moves the navigation; with several
// selected it does not.
void TestTreeWidget::clickMovesNavigation()
{
    Navigation navigation(&m_window);
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("e"))));
    auto tree = shownTree(&navigation, VFS::ptr()->entry(m_root));
    QVERIFY(tree);
    ScheduledUpdateTreeView* view = viewOf(tree.get());
    const QModelIndex a = indexOf(tree.get(), entry(QStringLiteral("a")));
    const QModelIndex d = indexOf(tree.get(), entry(QStringLiteral("d")));
    QVERIFY(a.isValid() && d.isValid());

    // Selected without the view's own opening, then clicked.
    view->blockSignals(true);
    view->selectionModel()->select(a, QItemSelectionModel::ClearAndSelect);
    view->blockSignals(false);
    // Shows that selecting alone has not moved the navigation, so the change after the click comes
    // from the click.
    QCOMPARE(navigation.current(), entry(QStringLiteral("e")));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(a).center());
    QCOMPARE(navigation.current(), entry(QStringLiteral("a")));

    view->blockSignals(true);
    view->selectionModel()->select(d, QItemSelectionModel::ClearAndSelect);
    view->selectionModel()->select(a, QItemSelectionModel::Select);
    view->blockSignals(false);
    // The slot is called directly because a real click would first reduce the selection to the
    // clicked row.
    tree->clickedSlot(d);
    QCOMPARE(navigation.current(), entry(QStringLiteral("a")));
}

// Two folders go to the open service rather than the navigation.
void TestTreeWidget::openTwoFolders()
{
    Navigation navigation(&m_window);
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("e"))));
    auto tree = shownTree(&navigation, VFS::ptr()->entry(m_root));
    QVERIFY(tree);
    // Drops calls left by earlier tests, so that exactly one is expected below.
    QVERIFY(m_open.clearCalls());
    tree->openAction({indexOf(tree.get(), entry(QStringLiteral("a"))),
                      indexOf(tree.get(), entry(QStringLiteral("d")))});
    // The call reaches the fake through the event loop, so its arrival is awaited.
    QTRY_COMPARE(m_open.calls(QStringLiteral("open")).size(), 1);
    // value(0) gives an empty text when there is no argument, so the next check fails with a
    // message instead of reading out of range.
    const QString sent = m_open.calls(QStringLiteral("open")).at(0).argumentTexts().value(0);
    QVERIFY2(sent.contains(path(QStringLiteral("a"))) && sent.contains(path(QStringLiteral("d"))),
             qPrintable(sent));
    QCOMPARE(navigation.current(), entry(QStringLiteral("e")));
}

// A single folder is entered, without the open service.
void TestTreeWidget::singleFolderEntered()
{
    Navigation navigation(&m_window);
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("e"))));
    // This tree has no parent and is never shown: entering a folder needs the listed model but no
    // visible view.
    TreeWidget tree(&navigation);
    QSignalSpy listed(tree.model(), &Model::dirListed);
    tree.setRootEntry(entry(QStringLiteral("a")));
    QVERIFY(listed.wait(10000));
    QVERIFY(m_open.clearCalls());
    tree.openAction({tree.model()->indexOfEntry(entry(QStringLiteral("a/b")))});
    QCOMPARE(navigation.current(), entry(QStringLiteral("a/b")));
    // Gives a stray call time to arrive; a count of zero taken at once would prove little.
    QTest::qWait(50);
    QCOMPARE(m_open.calls(QStringLiteral("open")).size(), 0);
}

// A deep folder is expanded, made current and scrolled to the top unless
// it was fully visible; setting it again keeps it and selects it.
void TestTreeWidget::followsNavigationDeep()
{
    Navigation navigation(&m_window);
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("e"))));
    // Only 150 pixels high, so that the forty folders do not fit and the tree has to scroll.
    auto tree = shownTree(&navigation, VFS::ptr()->entry(m_root), QSize(300, 150));
    QVERIFY(tree);
    ScheduledUpdateTreeView* view = viewOf(tree.get());
    const QModelIndex many = indexOf(tree.get(), entry(QStringLiteral("many")));
    view->expand(many);
    // Expanding starts a listing that ends later; the rows must exist before the scroll position
    // means anything.
    QTRY_COMPARE(tree->model()->rowCount(many), 40);
    view->scrollToTop();

    const Entry target = entry(QStringLiteral("many/f30"));
    // The checks follow without a wait, so the tree has to follow within setCurrent itself.
    QVERIFY(navigation.setCurrent(target));
    QModelIndex current = view->currentIndex();
    QCOMPARE(tree->model()->entryByIndex(current), target);
    // A row can reach the top only if enough rows come after it. In name order f30 still has f31
    // to f39 below it, nine rows.
    QCOMPARE(view->visualRect(current).top(), 0);
    QVERIFY(view->verticalScrollBar()->value() > 0);
    QCOMPARE(view->selectionModel()->selectedIndexes(), QModelIndexList{current});

    // Deep in an unlisted branch: the path is created and expanded.
    const Entry deep = entry(QStringLiteral("a/b/c/deep"));
    QVERIFY(navigation.setCurrent(deep));
    current = view->currentIndex();
    QCOMPARE(tree->model()->entryByIndex(current), deep);
    QVERIFY(view->isExpanded(current));
    QVERIFY(view->isExpanded(current.parent()));
    QCOMPARE(view->visualRect(current).top(), 0);

    // A fully visible folder does not scroll.
    const Entry next = entry(QStringLiteral("many"));
    QTRY_VERIFY(view->visualRect(indexOf(tree.get(), next)).isValid());
    const int before = view->verticalScrollBar()->value();
    const QRect rect = view->visualRect(indexOf(tree.get(), next));
    // QRect::bottom() is the last row of pixels inside, so height - 1 is the lowest position that
    // still counts as fully visible. The check is made only when the folder really is in view;
    // otherwise scrolling would be correct.
    if (rect.top() >= 0 && rect.bottom() <= view->viewport()->height() - 1) {
        QVERIFY(navigation.setCurrent(next));
        QCOMPARE(view->verticalScrollBar()->value(), before);
        QCOMPARE(tree->currentEntry(), next);
    }

    // Again the current entry: still current, selected alone.
    view->blockSignals(true);
    // Empties the selection with the view's signals blocked, so that the tree does not act on it.
    // The entry stays current, and setting it again has to bring the selection back even though
    // nothing else changes.
    view->selectionModel()->clearSelection();
    view->blockSignals(false);
    tree->setCurrentEntry(tree->currentEntry());
    QCOMPARE(tree->selectedEntries(), EntryList(tree->currentEntry()));
    QCOMPARE(navigation.current(), tree->currentEntry());
}

// Each navigation gets back the scroll position the tree had for it; a
// destroyed navigation's record goes at the next switch.
void TestTreeWidget::scrollPositionPerNavigation()
{
    Navigation first(&m_window);
    Navigation second(&m_window);
    QVERIFY(first.setCurrent(entry(QStringLiteral("many/f20"))));
    QVERIFY(second.setCurrent(entry(QStringLiteral("many/f01"))));
    // Starts without a navigation, so nothing scrolls the tree before "many" is listed.
    auto tree = shownTree(nullptr, VFS::ptr()->entry(m_root), QSize(300, 150));
    QVERIFY(tree);
    ScheduledUpdateTreeView* view = viewOf(tree.get());
    QScrollBar* bar = view->verticalScrollBar();
    const QModelIndex many = indexOf(tree.get(), entry(QStringLiteral("many")));
    view->expand(many);
    QTRY_COMPARE(tree->model()->rowCount(many), 40);
    tree->setNavigation(&first);
    QCOMPARE(tree->currentEntry(), first.current());
    QVERIFY(bar->value() > 0);
    // Still showing the current folder, one row higher.
    const int row = view->verticalScrollMode() == QAbstractItemView::ScrollPerItem
                        ? 1
                        : view->visualRect(view->currentIndex()).height();
    // A position the tree would not choose by itself: going to f20 afresh would not end one row
    // higher. Finding it again later proves that it was remembered.
    const int kept = bar->value() - row;
    bar->setValue(kept);

    tree->setNavigation(&second);
    QCOMPARE(tree->currentEntry(), second.current());
    // f01 lies near the start of the list, so the second navigation shows another position.
    QVERIFY(bar->value() != kept);
    tree->setNavigation(&first);
    QCOMPARE(tree->currentEntry(), first.current());
    QCOMPARE(bar->value(), kept);

    auto third = std::make_unique<Navigation>(&m_window);
    QVERIFY(third->setCurrent(entry(QStringLiteral("e"))));
    tree->setNavigation(third.get());
    tree->setNavigation(&first);
    // A reference to the live list, so the sizes below follow each switch. It holds three records
    // now: first, second and third, each stored when the tree left that navigation.
    QList<ScrollPosition>& records = TreeWidgetPrivate::get(tree.get())->scrollPositions;
    QCOMPARE(records.size(), 3);
    // Destroying the navigation does not touch the list here; the switch on the next line drops
    // its record, 3 to 2.
    third.reset();
    tree->setNavigation(&second);
    QCOMPARE(records.size(), 2);
    for (const ScrollPosition& record : records)
        QVERIFY(record.navigation == &first || record.navigation == &second);
}

// Places of the first two levels are hidden; deeper ones are not; only the
// changes between two lists are applied.
void TestTreeWidget::hiddenPlaces()
{
    Navigation navigation(&m_window);
    // Being in a/b/c makes the tree create the rows down to it, so the nested names below have
    // indexes.
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("a/b/c"))));
    auto tree = shownTree(&navigation, VFS::ptr()->entry(m_root));
    QVERIFY(tree);
    ScheduledUpdateTreeView* view = viewOf(tree.get());
    // Also false for an entry that has no row, so a negative result alone does not prove that the
    // place is visible.
    const auto hidden = [&](const char* name) {
        const QModelIndex index = indexOf(tree.get(), entry(QLatin1String(name)));
        return index.isValid() && view->isRowHidden(index.row(), index.parent());
    };
    // a/b/c is on the third level below the root, one deeper than hiding reaches, so this list has
    // no effect.
    tree->setHiddenPlaces({entry(QStringLiteral("a/b/c"))});
    QVERIFY(!hidden("a/b/c"));
    tree->setHiddenPlaces(QVector<Entry>{entry(QStringLiteral("d")), entry(QStringLiteral("a/b"))});
    QVERIFY(hidden("d"));
    QVERIFY(hidden("a/b"));
    QVERIFY(!hidden("a"));

    // The same list again touches no row, not even one shown meanwhile.
    const QModelIndex d = indexOf(tree.get(), entry(QStringLiteral("d")));
    // Shows the row behind the tree's back. If the unchanged list were applied again, d would be
    // hidden once more.
    view->setRowHidden(d.row(), d.parent(), false);
    tree->setHiddenPlaces(QVector<Entry>{entry(QStringLiteral("d")), entry(QStringLiteral("a/b"))});
    QVERIFY(!hidden("d"));
    QVERIFY(hidden("a/b"));

    // An empty list brings back what the last one hid. a/b reappears, and d, already shown by
    // hand, stays visible.
    tree->setHiddenPlaces(EntryList());
    QVERIFY(!hidden("a/b"));
    QVERIFY(!hidden("d"));
}

// The icon size is the saved state. Each step checks both the widget's value and the size the view
// really uses, since the two could drift apart.
void TestTreeWidget::state()
{
    TreeWidget tree(nullptr);
    QCOMPARE(tree.iconSize().toInt(), 16);
    QCOMPARE(viewOf(&tree)->iconSize(), QSize(16, 16));
    tree.restoreState(TreeWidget::defaultState(true));
    QCOMPARE(tree.iconSize().toInt(), 48);
    QCOMPARE(viewOf(&tree)->iconSize(), QSize(48, 48));
    // The state is the size as four bytes, highest first: 48 is 0x30 in the last byte. The
    // explicit length 4 is needed because the text starts with a zero byte and would otherwise be
    // taken as empty.
    QCOMPARE(tree.saveState(), QByteArray("\0\0\0\x30", 4));
    // An empty state falls back to the default 16 and does not keep the 48 set before.
    tree.restoreState(QByteArray());
    QCOMPARE(tree.iconSize().toInt(), 16);
    QCOMPARE(TreeWidget::defaultState(false), QByteArray("\0\0\0\x10", 4));
    // Zoom steps through the table and stops at its ends.
    tree.increaseIconSizeAction();
    QCOMPARE(viewOf(&tree)->iconSize(), QSize(22, 22));
    for (int i = 0; i < 8; ++i)
        tree.increaseIconSizeAction();
    QCOMPARE(tree.iconSize().toInt(), 128);
}

// No menu without entries and root; the root's menu for empty space; the
// selection's for indexes; "Show hidden" left out as set.
void TestTreeWidget::contextMenu()
{
    TreeWidget empty(nullptr);
    empty.customPopupContextMenu(QPoint(5, 5), {});
    // A menu could still appear from the event loop, so the test waits before it claims there is
    // none.
    QTest::qWait(50);
    QVERIFY(m_menus.isEmpty());

    Navigation navigation(&m_window);
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("e"))));
    auto tree = shownTree(&navigation, VFS::ptr()->entry(m_root));
    QVERIFY(tree);
    tree->customPopupContextMenu(QPoint(5, 5), {});
    // Compared without waiting: the answerer closes the menu from its timer, and by the time the
    // call returns the menu has been shown and recorded.
    QCOMPARE(m_menus.size(), 1);
    // With no indexes given, the entries stay empty and the root stands in as the current folder.
    QVERIFY(m_menus.at(0).entries.isEmpty());
    QCOMPARE(m_menus.at(0).currentEntry, VFS::ptr()->entry(m_root));
    QCOMPARE(m_menus.at(0).entryInterpretation, FileActionsProvider::CurrentFolder);
    QCOMPARE(m_menus.at(0).treeWidget, tree.get());
    QCOMPARE(m_menus.at(0).navigation, &navigation);
    QVERIFY(m_menus.at(0).iconSizeActionsProvider);
    QCOMPARE(m_menus.at(0).fileActionsProvider, tree->fileActionsProvider());
    // Compared as a number, with this one bit set as long as the "Show hidden" action is left out.
    // After setHideShowHiddenAction(false) below, the second menu has no bits set.
    QCOMPARE(int(m_menus.at(0).hideFlags), 0x20);

    tree->setHideShowHiddenAction(false);
    tree->customPopupContextMenu(QPoint(5, 5), {});
    QCOMPARE(m_menus.size(), 2);
    QCOMPARE(int(m_menus.at(1).hideFlags), 0);

    // Drop menus need entries and a destination.
    tree->dropPopupContextMenu(QPoint(5, 5), Qt::CopyAction, EntryList(), entry(QStringLiteral("d")));
    tree->dropPopupContextMenu(QPoint(5, 5), Qt::CopyAction, EntryList(entry(QStringLiteral("a"))), Entry());
    tree->arkExtractContextMenu(QPoint(5, 5), QStringLiteral("org.x"), QStringLiteral("/x"), Entry());
    tree->dropTitledShortcutMenu(QPoint(5, 5), QStringLiteral("http://x/"), QStringLiteral("x"),
                                 Entry());
    // Still two: none of the four calls had both something to drop and a destination, so none
    // opened a menu.
    QCOMPARE(m_menus.size(), 2);
}

// Back and forward buttons on the viewport move the navigation.
void TestTreeWidget::mouseButtons()
{
    Navigation navigation(&m_window);
    // Two steps, a and then d, give the history one entry to go back to and, after that, one to go
    // forward to.
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("a"))));
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("d"))));
    auto tree = shownTree(&navigation, VFS::ptr()->entry(m_root));
    QVERIFY(tree);
    QWidget* viewport = viewOf(tree.get())->viewport();
    // Sends the press straight to the viewport, where the tree has to pick it up. No release
    // follows, so the press alone must move the navigation.
    const auto press = [viewport](Qt::MouseButton button) {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), viewport->mapToGlobal(QPoint(5, 5)),
                          button, button, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
        return event.isAccepted();
    };
    press(Qt::BackButton);
    QCOMPARE(navigation.current(), entry(QStringLiteral("a")));
    // The tree follows its navigation, also when the move began in the tree itself.
    QCOMPARE(tree->currentEntry(), entry(QStringLiteral("a")));
    press(Qt::ForwardButton);
    QCOMPARE(navigation.current(), entry(QStringLiteral("d")));
}

// Enter acts as a double click: a mounted device does nothing, an
// unmounted one opens its properties, non-modal and deleted on close.
void TestTreeWidget::enterOnStoragePlaces()
{
    Navigation navigation(&m_window);
    QVERIFY(navigation.setCurrent(VFS::ptr()->storageDevicesEntry()));
    auto tree = shownTree(&navigation, VFS::ptr()->storageDevicesEntry());
    QVERIFY(tree);
    ScheduledUpdateTreeView* view = viewOf(tree.get());
    QModelIndex stick;
    QModelIndex card;
    // Finds the two devices by name, so the test does not depend on the order of the places.
    for (int row = 0; row < tree->model()->rowCount(); ++row) {
        const QModelIndex index = tree->model()->index(row, 0);
        const QString name = tree->model()->entryByIndex(index).lastPathSection();
        if (name == QLatin1String("Stick"))
            stick = index;
        else if (name == QLatin1String("Card"))
            card = index;
    }
    QVERIFY(stick.isValid() && card.isValid());
    // Looks through the top-level widgets anew on every call, because the dialog belongs to no
    // object the test holds.
    const auto dialogs = [] {
        QList<PropsDialog*> found;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<PropsDialog*>(widget))
                found << dialog;
        }
        return found;
    };
    m_window.activateWindow();
    // Without an active window the view would not get the keyboard focus.
    QVERIFY(QTest::qWaitForWindowActive(&m_window));
    view->setFocus();

    view->blockSignals(true);
    // The signals are blocked so that making the row current opens nothing; only the key press
    // below may act.
    view->setCurrentIndex(card);
    view->blockSignals(false);
    // The keypad key here and the main Return key further down cover both ways of confirming.
    QTest::keyClick(view, Qt::Key_Enter);
    QCOMPARE(dialogs().size(), 1);
    // A QPointer turns null when the dialog is deleted, which is what the test waits for after
    // closing it.
    QPointer<PropsDialog> dialog = dialogs().at(0);
    QCOMPARE(dialog->entries(), EntryList(tree->model()->entryByIndex(card)));
    QCOMPARE(dialog->windowModality(), Qt::NonModal);
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(dialog->isVisible());
    dialog->close();
    // Delete on close takes effect through the event loop, so the pointer does not clear at once.
    QTRY_VERIFY(!dialog);

    view->blockSignals(true);
    view->setCurrentIndex(stick);
    view->blockSignals(false);
    QTest::keyClick(view, Qt::Key_Return);
    // Leaves time for a dialog to open, so that finding none means something.
    QTest::qWait(50);
    QCOMPARE(dialogs().size(), 0);
    QCOMPARE(navigation.current(), VFS::ptr()->storageDevicesEntry());
}

// SMB places are refreshed by a job, then entered.
void TestTreeWidget::smbPlaces()
{
    Navigation navigation(&m_window);
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("e"))));
    const Entry network = VFS::ptr()->sambaNetworkEntry();
    auto tree = shownTree(&navigation, network);
    QVERIFY(tree);
    // A share with a local path is ready at once.
    const Entry share = place(QStringLiteral("Samba/WG1/H1/data"));
    const QModelIndex shareIndex = indexOf(tree.get(), share);
    QVERIFY(shareIndex.isValid());
    tree->doubleClickedSlot(shareIndex);
    // No wait: with nothing to mount or scan the share is entered within the call.
    QCOMPARE(navigation.current(), share);
    QCOMPARE(tree->currentEntry(), share);
    QVERIFY(m_boxes.isEmpty());

    // A workgroup: rescanned, entered on the service's end signal.
    const Entry workgroup = place(QStringLiteral("Samba/WG1"));
    // Setting up or showing trees may have scanned already, so the expected number is counted from
    // here.
    const int rescans = m_service->callCount(browser, QStringLiteral("rescanWorkgroup"));
    tree->doubleClickedSlot(indexOf(tree.get(), workgroup));
    QTRY_COMPARE(m_service->callCount(browser, QStringLiteral("rescanWorkgroup")), rescans + 1);
    // The scan has been requested but not finished, and until then the navigation must not move.
    QCOMPARE(navigation.current(), share);
    // The test ends the scan itself, which lets it check the state before and after the signal.
    QVERIFY(m_service->emitSignal(browser, QStringLiteral("rescanWorkgroupFinished"),
                                  {QStringLiteral("WG1"), false}));
    QTRY_COMPARE_WITH_TIMEOUT(navigation.current(), workgroup, 10000);
    QVERIFY(viewOf(tree.get())->isExpanded(viewOf(tree.get())->currentIndex()));
    QVERIFY(m_boxes.isEmpty());
}

// A failed login shows one warning with the job's text; the navigation
// stays.
void TestTreeWidget::smbFailureWarns()
{
    Navigation navigation(&m_window);
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("e"))));
    auto tree = shownTree(&navigation, VFS::ptr()->sambaNetworkEntry());
    QVERIFY(tree);
    // Without smbclient only a typed login could help, and the login
    // dialog is refused.
    QTemporaryDir emptyDir;
    QVERIFY(emptyDir.isValid());
    // Keeps the variable so that it can be put back; it belongs to the whole process and would
    // affect the tests after this one.
    const QByteArray pathVariable = qgetenv("PATH");
    // A folder without programs as the only search path keeps smbclient from being found.
    qputenv("PATH", emptyDir.path().toLocal8Bit());
    tree->doubleClickedSlot(indexOf(tree.get(), place(QStringLiteral("Samba/WG1/H1"))));
    qputenv("PATH", pathVariable);
    // The warning comes when the job has failed, after the login dialog was refused, so it is
    // awaited with a longer limit.
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes.size(), 1, 10000);
    // Boxes are recorded as "title:text", here the title "Error" and the job's own message.
    QCOMPARE(m_boxes.at(0), QStringLiteral("Error:Login cancelled"));
    // Proves that the login dialog really appeared and was turned down, and that the job did not
    // fail earlier for another reason.
    QVERIFY(!m_others.isEmpty());
    // Waits for a possible second box, since the failure must be reported just once.
    QTest::qWait(50);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(navigation.current(), entry(QStringLiteral("e")));
}

// A favourite network place is brought up to date by its job, then entered.
void TestTreeWidget::favoriteNetworkPlace()
{
    Navigation navigation(&m_window);
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("d"))));
    const Entry network = VFS::ptr()->networkEntry();
    auto tree = shownTree(&navigation, network);
    QVERIFY(tree);
    const Entry fav = VFS::ptr()->entry(network.path() + QStringLiteral("/fav"));
    // Makes sure the path names the favourite set up in initTestCase; any other kind of place
    // would take another route.
    QVERIFY(fav.isFavoriteNetworkPlace());
    const QModelIndex index = indexOf(tree.get(), fav);
    QVERIFY(index.isValid());
    tree->doubleClickedSlot(index);
    // The job runs in the event loop, so the navigation moves only some time after the double
    // click.
    QTRY_COMPARE(navigation.current(), fav);
    QCOMPARE(tree->currentEntry(), fav);
    QVERIFY(m_boxes.isEmpty());
}

// Without a navigation a reset and a finished job change nothing.
void TestTreeWidget::noNavigation()
{
    auto tree = shownTree(nullptr, VFS::ptr()->sambaNetworkEntry());
    QVERIFY(tree);
    const Entry share = place(QStringLiteral("Samba/WG1/H1/data"));
    // The same share that smbPlaces enters at once; here there is no navigation to move, and the
    // slot has to cope with that.
    tree->doubleClickedSlot(indexOf(tree.get(), share));
    tree->modelReset();
    tree->upAction();
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(tree->selectedEntries().isEmpty());
    // Going up must not change the root either, since that would leave the panel on another
    // folder.
    QCOMPARE(tree->rootEntry(), VFS::ptr()->sambaNetworkEntry());
}

// Other code holds the tree as a plain QObject and asks for the icon size interface. That works
// only while the class declares the interface to the meta-object system.
void TestTreeWidget::interfaceCast()
{
    TreeWidget tree(nullptr);
    QObject* object = &tree;
    IManageIconSize* manager = qobject_cast<IManageIconSize*>(object);
    // The interface is a second base class, so its address may differ from the object's. The cast
    // has to return the adjusted pointer, the same one static_cast gives.
    QCOMPARE(manager, static_cast<IManageIconSize*>(&tree));
    QVERIFY(tree.qt_metacast("IManageIconSize"));
    // A call through the interface has to reach the view and not only change a stored value.
    manager->setIconSize(IconSize(32));
    QCOMPARE(viewOf(&tree)->iconSize(), QSize(32, 32));
}

// Creates the QApplication that widgets need and runs the slots. The moc output is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestTreeWidget)
#include "tst_treewidget.moc"

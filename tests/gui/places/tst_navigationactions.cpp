// Back, Forward and Up with their history menus over real Navigations of
// real folders, the entry watcher's reports and the registry of rebindable
// keys; offscreen, with the fake VFS service for the archive mounts.

#include "clients/archivemount.h"
#include "mounting/entrywatcher.h"
#include "fakevfsservice.h"
#include "places/navigation.h"
#include "places/navigationactions.h"
#include "networkresource.h"
#include "actions/shortcutshandler.h"
#include "shortcutsmodel.h"
#include "testicontheme.h"
#include "vfs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QWidget>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

// Binds NavigationActions to Navigation objects with a known history and checks that the three
// actions and their menus follow them. initTestCase() prepares the folders, the fake service, an
// icon theme and one window shared by all tests. navigation() builds a history by visiting
// folders, and items() turns a menu into text such as "e=1", where the number is how many steps
// the item jumps. cases() runs its common checks for each row and then the branch with the row's
// name. An action acts at once, but a menu item jumps only from the event loop, so those checks
// have to wait. Each test deletes its actions, because their parent window lives on.
class TestNavigationActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cases_data();
    void cases();
    void keys();
    void registry();
    void toolBarAndMenus();

private:
    Entry entry(const QString& name) const { return VFS::ptr()->entry(m_root + QLatin1Char('/') + name); }
    // A navigation over the folders, in order; then back(backSteps).
    Navigation* navigation(const QStringList& names, int backSteps = 0);
    // Searches all descendants by object name and returns null when there is none.
    static QAction* find(const QObject& actions, const char* name)
    {
        return actions.findChild<QAction*>(QLatin1String(name));
    }
    // "name=n" of each menu item, the name relative to the test's folder.
    QStringList items(QAction* action) const;

    std::unique_ptr<FakeVfsService> m_service;
    QTemporaryDir m_dir;
    QString m_root;
    // Parent of the navigations, the actions and the history menus, so it has to outlive the
    // objects that the tests hold themselves.
    std::unique_ptr<QWidget> m_window;
};

void TestNavigationActions::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = QDir(m_dir.path()).canonicalPath();
    // "R&D" is there for its ampersand, which Qt would otherwise read as a mnemonic in an action's
    // text.
    for (const char* name : {"a", "b", "c", "d", "e", "f", "R&D"})
        QVERIFY(QDir(m_root).mkpath(QLatin1String(name)));
    m_service = std::make_unique<FakeVfsService>();
    // No shares and no mounts: these tests stay in plain folders. The replies are set before the
    // service starts and before the VFS is first used.
    m_service->setReply(QStringLiteral("NetworkResourcesManager"), QStringLiteral("networkResources"),
                        {QVariant::fromValue(NetworkResourceList())});
    m_service->setReply(QStringLiteral("ArchiveMountsManager"), QStringLiteral("mounts"),
                        {QVariant::fromValue(ArchiveMounts())});
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    MarlinTest::useTestIconTheme();
    m_window = std::make_unique<QWidget>();
    m_window->resize(200, 100);
}

void TestNavigationActions::cleanupTestCase()
{
    // The window goes first, so that a Navigation still below it is destroyed while the fake
    // service exists.
    m_window.reset();
    m_service.reset();
}

Navigation* TestNavigationActions::navigation(const QStringList& names, int backSteps)
{
    // Has the window as parent, yet callers may hold it in a unique_ptr: deleting a child removes
    // it from its parent. It only has to happen before the window is destroyed.
    auto* navigation = new Navigation(m_window.get());
    for (const QString& name : names) {
        // Gives up at the first folder that is refused. The object then stays below the window and
        // is freed with it.
        if (!navigation->setCurrent(entry(name)))
            return nullptr;
    }
    // With a, b, c, d and 2 steps, the current folder is b, at index 1.
    if (backSteps)
        navigation->back(backSteps);
    return navigation;
}

QStringList TestNavigationActions::items(QAction* action) const
{
    QStringList list;
    // Keeps an action without a menu apart from one whose menu is empty, which gives an empty
    // list.
    if (!action->menu())
        return {QStringLiteral("no menu")};
    for (QAction* item : action->menu()->actions()) {
        QString text = item->text();
        // Cuts the root and its slash from the item's text. An ampersand in a folder name would
        // still appear doubled.
        if (text.startsWith(m_root + QLatin1Char('/')))
            text = text.mid(m_root.size() + 1);
        list << text + QLatin1Char('=') + item->data().toString();
    }
    return list;
}

void TestNavigationActions::cases_data()
{
    QTest::addColumn<QString>("kind");
    // The name is both the row's tag and its data. cases() compares it as text, so the spelling
    // has to match there. "right-to-left icons" has no branch of its own and runs only the common
    // checks.
    for (const char* kind : {"empty history", "four entries at index 1", "third Back item of six",
                             "folder visited twice", "folder R&D", "second navigation bound",
                             "no navigation", "right-to-left icons", "Go menu"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestNavigationActions::cases()
{
    QFETCH(QString, kind);
    const bool rtl = kind == QLatin1String("right-to-left icons");
    // Set before the actions are made, since they choose their icons on construction. It is set
    // back straight after that, and the icons keep their direction.
    if (rtl)
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    // Rows without a list of their own get six folders and end on f. Only "four entries at index
    // 1" goes back, from d to b.
    std::unique_ptr<Navigation> first(navigation(
        kind == QLatin1String("empty history")     ? QStringList()
        : kind == QLatin1String("folder R&D")      ? QStringList {"a", "R&D", "b"}
        : kind == QLatin1String("folder visited twice") ? QStringList {"a", "b", "a", "c"}
        : kind == QLatin1String("four entries at index 1") ? QStringList {"a", "b", "c", "d"}
                                                   : QStringList {"a", "b", "c", "d", "e", "f"},
        kind == QLatin1String("four entries at index 1") ? 2 : 0));
    QVERIFY(first);
    // The actions find their menus' parent among their ancestors.
    auto* actions = new NavigationActions(first.get(), m_window.get());
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    QAction* back = find(*actions, "navigation_back");
    QAction* forward = find(*actions, "navigation_forward");
    QAction* up = find(*actions, "navigation_up");
    QVERIFY(back && forward && up);
    QCOMPARE(actions->upAction(), up);
    QCOMPARE(back->menu()->parent(), m_window.get());
    QVERIFY(!up->menu());
    using MarlinTest::iconColour;
    using MarlinTest::middleColour;
    // Icons are compared by the colour at their middle. In a right-to-left layout Back takes the
    // icon of Forward and the other way round.
    QCOMPARE(middleColour(back->icon()), iconColour(rtl ? "go-next" : "go-previous"));
    QCOMPARE(middleColour(forward->icon()), iconColour(rtl ? "go-previous" : "go-next"));
    QCOMPARE(middleColour(up->icon()), iconColour("go-up"));
    // If both icons had the same colour, the two comparisons above could not tell a swap.
    QVERIFY(iconColour("go-next") != iconColour("go-previous"));
    QCOMPARE(back->text(), QStringLiteral("Back"));
    QCOMPARE(forward->text(), QStringLiteral("Forward"));
    QCOMPARE(up->text(), QStringLiteral("Up"));
    // Created after the history was built, so it counts only the moves made from here on.
    QSignalSpy moves(first.get(), &Navigation::currentChanged);

    if (kind == QLatin1String("empty history")) {
        QVERIFY(!back->isEnabled());
        QVERIFY(!forward->isEnabled());
        QVERIFY(!up->isEnabled());
        QVERIFY(back->menu()->actions().isEmpty());
        QVERIFY(forward->menu()->actions().isEmpty());
    } else if (kind == QLatin1String("four entries at index 1")) {
        QCOMPARE(first->current(), entry("b"));
        QVERIFY(back->isEnabled());
        QVERIFY(forward->isEnabled());
        // Both menus begin with the nearest entry. From b, at index 1, a is one step back, c one
        // step forward and d two.
        QCOMPARE(items(back), QStringList {"a=1"});
        QCOMPARE(items(forward), (QStringList {"c=1", "d=2"}));
        // The menus follow the navigation.
        first->forward(1);
        QCOMPARE(items(back), (QStringList {"b=1", "a=2"}));
        QCOMPARE(items(forward), QStringList {"d=1"});
    } else if (kind == QLatin1String("third Back item of six")) {
        // The current folder f is in neither menu, so six visits give five items.
        QCOMPARE(items(back), (QStringList {"e=1", "d=2", "c=3", "b=4", "a=5"}));
        QVERIFY(forward->menu()->actions().isEmpty());
        QVERIFY(!forward->isEnabled());
        // Index 2 is "c=3", a jump of three steps from f.
        back->menu()->actions().at(2)->trigger();
        // The item is deleted by the jump: not while the menu still runs.
        QCOMPARE(first->current(), entry("f"));
        QTRY_COMPARE(first->current(), entry("c"));
        // The jump is one move, not three single steps.
        QCOMPARE(moves.count(), 1);
        QCOMPARE(items(back), (QStringList {"b=1", "a=2"}));
        QCOMPARE(items(forward), (QStringList {"d=1", "e=2", "f=3"}));
        QVERIFY(forward->isEnabled());
        // Index 1 is "e=2", two steps forward from c.
        forward->menu()->actions().at(1)->trigger();
        QTRY_COMPARE(first->current(), entry("e"));
        QCOMPARE(moves.count(), 2);
    } else if (kind == QLatin1String("folder visited twice")) {
        // Each visit keeps its own item, so a appears twice with different step counts.
        QCOMPARE(items(back), (QStringList {"a=1", "b=2", "a=3"}));
        const QList<QAction*> menu = back->menu()->actions();
        for (QAction* item : menu) {
            QVERIFY(!item->icon().isNull());
            // The icons are emptied to show which items the watcher's report reaches. The pointers
            // in the list are used afterwards, so the items have to be updated in place and not
            // replaced.
            item->setIcon(QIcon());
        }
        VFS::ptr()->entryWatcher()->notifyEntryChanged(entry("a"));
        QVERIFY(!menu.at(0)->icon().isNull());
        // Only the items of the reported folder get an icon again: both for a, none for b.
        QVERIFY(menu.at(1)->icon().isNull());
        QVERIFY(!menu.at(2)->icon().isNull());
    } else if (kind == QLatin1String("folder R&D")) {
        // Shown as it is named: the "&" is no mnemonic.
        const QString text = back->menu()->actions().at(0)->text();
        // In an action's text "&&" shows as one ampersand and defines no mnemonic.
        QCOMPARE(text, m_root + QStringLiteral("/R&&D"));
        QCOMPARE(QKeySequence::mnemonic(text), QKeySequence());
    } else if (kind == QLatin1String("second navigation bound")) {
        std::unique_ptr<Navigation> second(navigation({"d", "e"}));
        QVERIFY(second);
        // Binding fills the menus at once from the new history d, e, without waiting for a signal.
        actions->setNavigation(second.get());
        QCOMPARE(items(back), QStringList {"d=1"});
        QVERIFY(forward->menu()->actions().isEmpty());
        // The first one's signals change nothing.
        first->back(2);
        QVERIFY(!forward->isEnabled());
        QVERIFY(forward->menu()->actions().isEmpty());
        QCOMPARE(items(back), QStringList {"d=1"});
        QSignalSpy secondMoves(second.get(), &Navigation::currentChanged);
        // Forgets the move that first->back(2) made itself, so the later count of 0 shows that the
        // actions left it alone.
        moves.clear();
        back->trigger();
        QCOMPARE(second->current(), entry("d"));
        QVERIFY(!back->isEnabled());
        QVERIFY(forward->isEnabled());
        // The only forward item leads back to e. It is a menu item, so the check has to wait,
        // unlike the one after back->trigger().
        forward->menu()->actions().at(0)->trigger();
        QTRY_COMPARE(second->current(), entry("e"));
        up->trigger();
        QCOMPARE(second->current().path(), m_root);
        // Back to d, forward to e and up to the root folder.
        QCOMPARE(secondMoves.count(), 3);
        QCOMPARE(moves.count(), 0);
        QCOMPARE(first->current(), entry("d"));
    } else if (kind == QLatin1String("no navigation")) {
        actions->setNavigation(nullptr);
        // Unbinding leaves the actions as they were: Back stays enabled and keeps its five items,
        // though triggering them does nothing.
        QVERIFY(back->isEnabled());
        QVERIFY(!forward->isEnabled());
        QCOMPARE(items(back).size(), 5);
        back->trigger();
        up->trigger();
        back->menu()->actions().at(1)->trigger();
        // Gives a jump from the menu item time to run. Without the wait, the checks below would
        // pass before it could happen.
        QTest::qWait(20);
        QCOMPARE(first->current(), entry("f"));
        QCOMPARE(moves.count(), 0);
        QVERIFY(back->isEnabled());
        QCOMPARE(items(back).size(), 5);
        // And a destroyed one is as none.
        actions->setNavigation(first.get());
        // Destroyed while still bound. The trigger that follows must not reach the deleted object.
        first.reset();
        back->trigger();
        QTest::qWait(20);
    } else if (kind == QLatin1String("Go menu")) {
        QWidget parent;
        // Declared after its parent widget and therefore destroyed first, so the menu is not
        // deleted twice.
        std::unique_ptr<QMenu> menu(actions->createMenu(&parent));
        QCOMPARE(menu->parent(), &parent);
        QCOMPARE(menu->title(), QStringLiteral("Go"));
        QCOMPARE(MarlinTest::middleColour(menu->icon()), MarlinTest::iconColour("go-jump"));
        // Makes sure the theme has this icon at all, since two missing icons could also compare
        // equal.
        QVERIFY(MarlinTest::iconColour("go-jump"));
        // The Go menu holds the same action objects, not copies, so they change with the
        // navigation.
        QCOMPARE(menu->actions(), (QList<QAction*> {back, forward, up}));
    }
    // Deleted before the Navigation, which goes when the function returns.
    delete actions;
}

void TestNavigationActions::keys()
{
    std::unique_ptr<Navigation> nav(navigation({"a", "b", "c", "d"}));
    QVERIFY(nav);
    auto* actions = new NavigationActions(nav.get(), m_window.get());
    QAction* back = find(*actions, "navigation_back");
    QCOMPARE(back->shortcuts(), (QList<QKeySequence> {QKeySequence(Qt::Key_Backspace),
                                                      QKeySequence(Qt::ALT + Qt::Key_Left)}));
    // A shortcut works only once its action belongs to a widget, and it is triggered only in the
    // active window, hence the wait below.
    m_window->addActions({back, find(*actions, "navigation_forward"), actions->upAction()});
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // Starting at d, the keys lead to c, b, c again and then up to the root folder. They trigger
    // the actions directly, so each step is checked at once.
    QTest::keyClick(m_window.get(), Qt::Key_Backspace);
    QCOMPARE(nav->current(), entry("c"));
    QTest::keyClick(m_window.get(), Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(nav->current(), entry("b"));
    QTest::keyClick(m_window.get(), Qt::Key_Right, Qt::AltModifier);
    QCOMPARE(nav->current(), entry("c"));
    QTest::keyClick(m_window.get(), Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(nav->current().path(), m_root);
    m_window->hide();
    delete actions;
}

void TestNavigationActions::registry()
{
    auto* actions = new NavigationActions(nullptr, m_window.get());
    ShortcutsModel* model = ShortcutsHandler::get();
    const QString ids[] = {"window.2view.3back", "window.2view.3forward", "window.2view.3up"};
    // Counted when one set of actions exists. A second set must not add rows, since both use the
    // same ids.
    const int rows = model->rowCount();
    for (const QString& id : ids) {
        const int row = model->row(id);
        QVERIFY2(row >= 0, qPrintable(id));
        QCOMPARE(model->data(model->index(row, ShortcutsModel::GroupColumn)).toString(),
                 QStringLiteral("General"));
    }
    QCOMPARE(model->data(model->index(model->row(ids[0]), ShortcutsModel::TextColumn)).toString(),
             QStringLiteral("Back"));
    // A key changed by the user reaches every set of actions.
    auto* more = new NavigationActions(nullptr, m_window.get());
    QCOMPARE(model->rowCount(), rows);
    // Replaces both default keys with one. The model is shared by the whole program and keeps the
    // change, so keys(), which expects the defaults, has to run before this test.
    QVERIFY(model->setData(model->index(model->row(ids[0]), ShortcutsModel::KeysColumn),
                           QStringLiteral("Ctrl+B")));
    for (NavigationActions* set : {actions, more})
        QCOMPARE(find(*set, "navigation_back")->shortcuts(),
                 QList<QKeySequence> {QKeySequence(Qt::CTRL + Qt::Key_B)});
    delete actions;
    delete more;
}

void TestNavigationActions::toolBarAndMenus()
{
    auto* actions = new NavigationActions(nullptr, m_window.get());
    QToolBar toolBar;
    QMenu menu;
    actions->addToToolBar(&toolBar);
    actions->addToMenu(&menu);
    // A null tool bar or menu is ignored.
    actions->addToToolBar(nullptr);
    actions->addToMenu(nullptr);
    const QList<QAction*> expected {find(*actions, "navigation_back"),
                                    find(*actions, "navigation_forward"), actions->upAction()};
    QCOMPARE(toolBar.actions(), expected);
    QCOMPARE(menu.actions(), expected);
    // A tool bar or menu does not own the actions added to it, and a deleted action removes itself
    // from both. They can therefore go before the two locals.
    delete actions;
}

// Supplies the QApplication for the window, menus and icons.
QTEST_MAIN(TestNavigationActions)
#include "tst_navigationactions.moc"

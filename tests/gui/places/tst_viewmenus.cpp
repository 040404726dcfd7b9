// The view, sort and tool-button controls of a panel, on real folder panels
// with test plug-in columns and the registry of rebindable keys over the
// test's settings file.

#include "clients/archivemountsmanagerproxy.h"
#include "models/corepluginsmanager_p.h"
#include "fakevfsservice.h"
#include "views/folderwidget.h"
#include "views/folderwidget_p.h"
#include "runtime/global.h"
#include "actions/shortcutshandler.h"
#include "shortcutsmodel.h"
#include "places/sortmenu.h"
#include "vfs.h"
#include "places/viewmenu.h"
#include "places/viewtoolbutton.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

// The key stored in initTestCase and the lookups in registration() both go through this one id. If
// it stops matching the id the menu registers, the stored key no longer reaches the Table action.
const QString tableId = QStringLiteral("window.2view.1table_view");

// Matches the exact visible text and returns the first hit, or null. Callers use the result
// without a null check, so the menu must already hold the action; a SortMenu therefore has to be
// opened first.
QAction* actionNamed(QMenu& menu, const QString& text)
{
    const QList<QAction*> actions = menu.actions();
    for (QAction* action : actions) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Returns the text of the first checked action, or an empty string when none is checked.
// "Descending" is skipped because it is a separate toggle in the sort menu: with no key checked
// but "Descending" on, the answer must still be empty.
QString checkedText(QMenu& menu)
{
    const QList<QAction*> actions = menu.actions();
    for (QAction* action : actions) {
        if (action->isCheckable() && action->isChecked() && action->text() != QLatin1String("Descending"))
            return action->text();
    }
    return QString();
}

// Switches through the panel's own functions and not through the menu. That lets viewMenuSteps use
// it twice: to set the starting mode and to play a switch made elsewhere. Values other than icon
// and table mode end in the list view.
void applyMode(FolderWidget& w, int mode)
{
    switch (mode) {
    case Model::IconViewMode:
        w.applyIconView();
        break;
    case Model::TableViewMode:
        w.applyTableView();
        break;
    default:
        w.applyListView();
    }
}

// Opens menu and leaves it open; its items are made on opening.
void open(QMenu& menu)
{
    // popup() returns at once, where exec() would hold the test in its own event loop until the
    // menu closed.
    menu.popup(QPoint(0, 0));
    QTRY_VERIFY(menu.isVisible());
}

} // namespace

// Runs the view menu, the sort menu and the tool button against live FolderWidget panels. The
// slots share one temporary folder tree, one fake service and the process-wide shortcut registry,
// which initTestCase prepares; panels and menus are local to each test. A typical test lists a
// folder with show(), binds a menu with setFolderWidget(), then changes either side and checks the
// other. Tests that change a registered key must put it back, since the registry outlives them.
class TestViewMenus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void viewMenuSteps_data();
    void viewMenuSteps();
    void viewMenuBinding();
    void registration();
    void sortMenu();
    void sortMenuUnsortableKey();
    void sortMenuRebinding();
    void toolButton();

private:
    // Takes a name relative to the test root, such as "one". It needs m_root, so it works only
    // once initTestCase has run.
    Entry entry(const QString& name) const { return VFS::ptr()->entry(m_root + QLatin1Char('/') + name); }
    void show(FolderWidget& w, const QString& folder);
    // Looks the column up by its property key, so the tests do not depend on the order in which
    // columns are arranged.
    int column(FolderWidget& w, const char* key) { return w.model()->propertyIndex(QLatin1String(key)); }

    QTemporaryDir m_dir;
    QString m_root;
    std::unique_ptr<FakeVfsService> m_service;
};

void TestViewMenus::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Symbolic links in the temporary path are resolved once here, so a folder has one spelling in
    // the paths built from m_root.
    m_root = QDir(m_dir.path()).canonicalPath();
    // QSignalSpy stores signal arguments as QVariant. The sort tests read the order back with
    // value<Qt::SortOrder>(), which needs the type to be known to the meta-object system.
    qRegisterMetaType<Qt::SortOrder>();
    QVERIFY(CorePluginsManagerPrivate::installForFolder(QStringLiteral(TEST_FOLDERWIDGET_PLUGIN_DIR)));
    // The user's own key for the table view, there before any menu.
    Global::ptr()->settings()->setValue(QStringLiteral("Shortcuts/") + tableId, QStringLiteral("Ctrl+Alt+T"));

    m_service = std::make_unique<FakeVfsService>();
    // Both replies are empty lists, and they are set before start(), so a client that asks as soon
    // as the service is up finds an answer.
    m_service->setReply(QStringLiteral("NetworkResourcesManager"), QStringLiteral("networkResources"),
                        {QVariant::fromValue(NetworkResourceList())});
    m_service->setReply(QStringLiteral("ArchiveMountsManager"), QStringLiteral("mounts"),
                        {QVariant::fromValue(ArchiveMounts())});
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    for (const char* folder : {"one", "two"}) {
        QVERIFY(QDir(m_root).mkpath(QLatin1String(folder)));
        for (const char* file : {"/a", "/bb", "/ccc"}) {
            QFile f(m_root + QLatin1Char('/') + QLatin1String(folder) + QLatin1String(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The content is the name with its slash, so the sizes differ: "/a" gives 2 bytes,
            // "/bb" 3 and "/ccc" 4.
            f.write(file);
        }
    }
}

void TestViewMenus::cleanupTestCase()
{
    // Ends the service while the temporary folder still exists; m_dir deletes that only when the
    // test object is destroyed.
    m_service.reset();
}

void TestViewMenus::show(FolderWidget& w, const QString& folder)
{
    // The spy must exist before setCurrent(), or a listing that finishes during the call would go
    // unseen.
    QSignalSpy listed(&w, &FolderWidget::dirListed);
    QVERIFY(w.setCurrent(entry(folder)));
    QTRY_VERIFY(!listed.isEmpty());
    // Waits until the panel's private timer is idle as well, so its delayed work does not land in
    // the middle of the test and disturb the mode or sort order just set.
    QTRY_VERIFY(!FolderWidgetPrivate::get(&w)->reapplyTimer->isActive());
}

// The three rows together walk the whole cycle, List to Icons to Table and back to List, so the
// wrap at the end is covered too. Modes travel as int to match the declared column type.
void TestViewMenus::viewMenuSteps_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<int>("next");
    QTest::addColumn<QString>("nextChecked");
    QTest::newRow("list") << int(Model::ListViewMode) << "List" << int(Model::IconViewMode) << "Icons";
    QTest::newRow("icons") << int(Model::IconViewMode) << "Icons" << int(Model::TableViewMode) << "Table";
    QTest::newRow("table") << int(Model::TableViewMode) << "Table" << int(Model::ListViewMode) << "List";
}

void TestViewMenus::viewMenuSteps()
{
    QFETCH(int, start);
    QFETCH(QString, checked);
    QFETCH(int, next);
    QFETCH(QString, nextChecked);

    FolderWidget w;
    show(w, QStringLiteral("one"));
    applyMode(w, start);
    ViewMenu menu;
    // Connected before the binding, because setFolderWidget() itself reports the panel's current
    // mode. The expected count is then 1 after binding, 2 after the step and 3 after the outside
    // switch.
    QSignalSpy checkedSpy(&menu, &ViewMenu::actionChecked);
    menu.setFolderWidget(&w);
    QCOMPARE(checkedText(menu), checked);
    QCOMPARE(checkedSpy.size(), 1);
    QCOMPARE(checkedSpy.at(0).at(0).value<QAction*>()->text(), checked);

    // One step: the panel switches, and only the newly checked action is
    // reported.
    menu.nextViewMode();
    QCOMPARE(int(w.model()->mode()), next);
    QCOMPARE(checkedText(menu), nextChecked);
    QCOMPARE(checkedSpy.size(), 2);
    QCOMPARE(checkedSpy.at(1).at(0).value<QAction*>()->text(), nextChecked);

    // The panel switched from elsewhere: the check follows.
    applyMode(w, start);
    QCOMPARE(checkedText(menu), checked);
    // A switch made on the panel is reported like one made through the menu, again once.
    QCOMPARE(checkedSpy.size(), 3);
}

void TestViewMenus::viewMenuBinding()
{
    // Without a panel nothing is checked and stepping does nothing.
    ViewMenu menu;
    QSignalSpy checkedSpy(&menu, &ViewMenu::actionChecked);
    QCOMPARE(menu.title(), QStringLiteral("View"));
    // The three view actions exist from construction, without opening the menu or binding a panel.
    QCOMPARE(menu.actions().size(), 3);
    QCOMPARE(checkedText(menu), QString());
    menu.nextViewMode();
    QCOMPARE(checkedText(menu), QString());
    QVERIFY(checkedSpy.isEmpty());

    FolderWidget first;
    FolderWidget second;
    show(first, QStringLiteral("one"));
    show(second, QStringLiteral("two"));
    // The panels get different modes so that the checked action tells which one the menu follows:
    // Icons means the first, List the second.
    first.applyIconView();
    second.applyListView();
    menu.setFolderWidget(&first);
    QCOMPARE(checkedText(menu), QStringLiteral("Icons"));

    // The same panel again changes nothing.
    menu.setFolderWidget(&first);
    // Still the one report from the first binding; binding the same panel again adds none.
    QCOMPARE(checkedSpy.size(), 1);

    // Rebound: the actions switch the second panel only, and the first
    // panel's switches no longer move the check.
    menu.setFolderWidget(&second);
    QCOMPARE(checkedText(menu), QStringLiteral("List"));
    actionNamed(menu, QStringLiteral("Table"))->trigger();
    QCOMPARE(second.model()->mode(), Model::TableViewMode);
    QCOMPARE(first.model()->mode(), Model::IconViewMode);
    // The menu stands on Table and the first panel goes to List. Had the old connection survived,
    // the check would move to List.
    first.applyListView();
    QCOMPARE(checkedText(menu), QStringLiteral("Table"));

    // Bound to null: no panel is switched or followed.
    menu.setFolderWidget(nullptr);
    // The action still takes the check when triggered without a panel. The "Icons" expected at the
    // end comes from this trigger and not from a panel.
    actionNamed(menu, QStringLiteral("Icons"))->trigger();
    QCOMPARE(second.model()->mode(), Model::TableViewMode);
    QCOMPARE(first.model()->mode(), Model::ListViewMode);
    second.applyListView();
    QCOMPARE(checkedText(menu), QStringLiteral("Icons"));
}

void TestViewMenus::registration()
{
    ShortcutsModel* model = ShortcutsHandler::get();
    {
        // As a context menu's: made, registered and gone again.
        ViewMenu passing;
    }
    // Registers the same ids again after the first menu has been destroyed, so the registry must
    // drop the dead actions and take these.
    ViewMenu menu;
    // Ids, texts and menu.actions() are joined by index in the loop, so the three must keep the
    // same order.
    const QStringList ids = {QStringLiteral("window.2view.1list_view"), QStringLiteral("window.2view.1icon_view"),
                             tableId};
    const QStringList texts = {QStringLiteral("List"), QStringLiteral("Icons"), QStringLiteral("Table")};
    for (int i = 0; i < ids.size(); ++i) {
        const int row = model->row(ids.at(i));
        QVERIFY2(row >= 0, qPrintable(ids.at(i)));
        QCOMPARE(model->data(model->index(row, ShortcutsModel::GroupColumn)).toString(), QStringLiteral("General"));
        QCOMPARE(menu.actions().at(i)->text(), texts.at(i));
    }
    // The stored key is on the Table action, and the registry still
    // reaches the live menu after the first one died.
    QAction* table = actionNamed(menu, QStringLiteral("Table"));
    // This key was written to the settings in initTestCase, before a menu existed, so it shows
    // that registering reads the stored value.
    QCOMPARE(table->shortcuts(), QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+Alt+T"))});
    QVERIFY(model->setShortcuts(tableId, {QKeySequence(QStringLiteral("Ctrl+Shift+T"))}));
    QCOMPARE(table->shortcuts(), QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+Shift+T"))});
    // Puts the first key back, since the registry is shared with the tests that follow.
    QVERIFY(model->setShortcuts(tableId, {QKeySequence(QStringLiteral("Ctrl+Alt+T"))}));
}

void TestViewMenus::sortMenu()
{
    FolderWidget w;
    show(w, QStringLiteral("one"));
    w.applyTableView();
    const int size = column(w, "Size");
    const int modified = column(w, "Modified");
    // Gives the panel a known key and order before the menu is opened, because the menu takes its
    // checks from the panel at that moment.
    w.sort(size, Qt::AscendingOrder);

    SortMenu menu;
    QCOMPARE(menu.title(), QStringLiteral("Sort by"));
    QSignalSpy selected(&menu, &SortMenu::selected);
    menu.setFolderWidget(&w);
    open(menu);
    const auto sortable = w.availableSortableProperties();
    QVERIFY(sortable.size() >= 2);
    QList<QAction*> actions = menu.actions();
    // The two extra actions are the separator and "Descending". With five sortable keys there
    // would be seven actions, the separator at index 5 and "Descending" at 6.
    QCOMPARE(actions.size(), sortable.size() + 2);
    for (int i = 0; i < sortable.size(); ++i) {
        QCOMPARE(actions.at(i)->text(), sortable.at(i).first);
        // Each key action carries the property index in its data. That number, not the position in
        // the menu, is what selected() reports first.
        QCOMPARE(actions.at(i)->data().toInt(), sortable.at(i).second);
        QCOMPARE(actions.at(i)->isChecked(), sortable.at(i).second == size);
    }
    QVERIFY(actions.at(sortable.size())->isSeparator());
    QAction* descending = actions.last();
    QCOMPARE(descending->text(), QStringLiteral("Descending"));
    QVERIFY(descending->isCheckable());
    QVERIFY(!descending->isChecked());

    // "Descending" re-sorts by the checked key.
    descending->trigger();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.at(0).at(0).toInt(), size);
    QCOMPARE(selected.at(0).at(1).value<Qt::SortOrder>(), Qt::DescendingOrder);
    QCOMPARE(w.sortPropertyOrder(), Qt::DescendingOrder);

    // Another key while "Descending" is checked: descending by that key.
    actionNamed(menu, w.model()->headerData(modified, Qt::Horizontal).toString())->trigger();
    QCOMPARE(selected.size(), 2);
    QCOMPARE(selected.at(1).at(0).toInt(), modified);
    // The menu pairs the newly chosen key with the state of its "Descending" toggle, so the order
    // set one step earlier is kept.
    QCOMPARE(selected.at(1).at(1).value<Qt::SortOrder>(), Qt::DescendingOrder);
    QCOMPARE(w.sortPropertyIndex(), modified);
    QCOMPARE(w.sortPropertyOrder(), Qt::DescendingOrder);
    menu.close();

    // Opened again: the state of the panel.
    open(menu);
    QCOMPARE(checkedText(menu), w.model()->headerData(modified, Qt::Horizontal).toString());
    // Fetched from the menu again and not through the earlier pointer, because opening makes the
    // items anew.
    QVERIFY(menu.actions().last()->isChecked());
    menu.close();

    // Without a panel: empty.
    SortMenu empty;
    open(empty);
    QVERIFY(empty.actions().isEmpty());
}

void TestViewMenus::sortMenuUnsortableKey()
{
    // Sorted by a property the host then hides: a key the menu does not offer.
    FolderWidget w;
    show(w, QStringLiteral("one"));
    w.applyTableView();
    const int size = column(w, "Size");
    w.sort(size, Qt::AscendingOrder);
    // Hiding the property takes it off the list of sortable ones but leaves the panel sorted by
    // it, which gives a sort key without a menu item.
    w.setHiddenProperties({QStringLiteral("Size")});
    QCOMPARE(w.sortPropertyIndex(), size);
    for (const auto& property : w.availableSortableProperties())
        QVERIFY(property.second != size);

    SortMenu menu;
    QSignalSpy selected(&menu, &SortMenu::selected);
    menu.setFolderWidget(&w);
    open(menu);
    // More than the separator and "Descending", so other keys are offered and the empty check
    // below is not due to an empty menu.
    QVERIFY(menu.actions().size() > 2);
    QCOMPARE(checkedText(menu), QString());
    // The last action is "Descending". With no key checked it has nothing to sort by, so it must
    // neither emit selected() nor touch the panel's order.
    menu.actions().last()->trigger();
    QVERIFY(selected.isEmpty());
    QCOMPARE(w.sortPropertyIndex(), size);
    QCOMPARE(w.sortPropertyOrder(), Qt::AscendingOrder);
}

void TestViewMenus::sortMenuRebinding()
{
    FolderWidget first;
    FolderWidget second;
    show(first, QStringLiteral("one"));
    show(second, QStringLiteral("two"));
    // Column numbers are taken from the first panel and used for the second as well; both have the
    // same properties.
    const int size = column(first, "Size");
    const int modified = column(first, "Modified");
    first.sort(size, Qt::AscendingOrder);
    second.sort(size, Qt::AscendingOrder);

    SortMenu menu;
    menu.setFolderWidget(&first);
    // The repeated binding and the move to the second panel must leave one live connection, which
    // the checks below test on both panels.
    menu.setFolderWidget(&first);
    menu.setFolderWidget(&second);
    open(menu);
    actionNamed(menu, second.model()->headerData(modified, Qt::Horizontal).toString())->trigger();
    QCOMPARE(second.sortPropertyIndex(), modified);
    QCOMPARE(first.sortPropertyIndex(), size);
    menu.close();

    // Back to the first: one sort each, never both.
    menu.setFolderWidget(&first);
    // Emitting the signal directly tests the link from menu to panel alone, without opening the
    // menu or using its checks.
    Q_EMIT menu.selected(modified, Qt::DescendingOrder);
    QCOMPARE(first.sortPropertyIndex(), modified);
    QCOMPARE(first.sortPropertyOrder(), Qt::DescendingOrder);
    // The second panel was already sorted by the same column, so its index could not show a stray
    // signal. Its order can: it would have become descending.
    QCOMPARE(second.sortPropertyOrder(), Qt::AscendingOrder);

    // Unbound: sorts nothing.
    menu.setFolderWidget(nullptr);
    // Both panels are sorted by Modified here, so asking for Size would show in the index of a
    // panel that was still connected.
    Q_EMIT menu.selected(size, Qt::AscendingOrder);
    QCOMPARE(first.sortPropertyIndex(), modified);
    QCOMPARE(second.sortPropertyIndex(), modified);
}

void TestViewMenus::toolButton()
{
    FolderWidget w;
    show(w, QStringLiteral("one"));
    w.applyListView();
    ViewMenu menu;
    // Made before the menu is bound, so the button is there when the menu reports the panel's
    // mode.
    ViewToolButton button(&menu);
    menu.setFolderWidget(&w);
    QCOMPARE(button.focusPolicy(), Qt::ClickFocus);
    QCOMPARE(button.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QCOMPARE(button.defaultAction(), menu.menuAction());
    QCOMPARE(button.text(), QStringLiteral("View"));
    QCOMPARE(button.popupMode(), QToolButton::MenuButtonPopup);
    // Gives the button a definite size for the mouse positions: the click at x = 4 lands on its
    // face, while the arrow's place is asked from the style.
    button.resize(button.sizeHint());
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));

    // A click on the face steps List to Icons; the button shows the mode.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(4, button.height() / 2));
    QCOMPARE(w.model()->mode(), Model::IconViewMode);
    QAction* icons = actionNamed(menu, QStringLiteral("Icons"));
    QVERIFY(icons->isChecked());
    QCOMPARE(button.toolTip(), QStringLiteral("Icons"));
    // QIcon has no comparison operator; equal cache keys show that both share the same icon data.
    QCOMPARE(button.icon().cacheKey(), icons->icon().cacheKey());
    // An icon and text that belong to no view action, so the button can have them only from the
    // direct updateForMode() call.
    QPixmap red(16, 16);
    red.fill(Qt::red);
    QAction mode(QIcon(red), QStringLiteral("Red"));
    button.updateForMode(&mode);
    QCOMPARE(button.icon().cacheKey(), mode.icon().cacheKey());
    QCOMPARE(button.toolTip(), QStringLiteral("Red"));
    // The menu's checks keep reaching the button.
    menu.nextViewMode();
    QCOMPARE(button.toolTip(), QStringLiteral("Table"));
    QCOMPARE(button.icon().cacheKey(), actionNamed(menu, QStringLiteral("Table"))->icon().cacheKey());
    w.applyIconView();
    QCOMPARE(button.toolTip(), QStringLiteral("Icons"));

    // A press on the arrow opens the menu at once.
    QStyleOptionToolButton option;
    // initFrom() fills in only the general widget state. The popup feature and the sub-controls
    // must be set by hand for the style to split off an arrow area.
    option.initFrom(&button);
    option.features = QStyleOptionToolButton::MenuButtonPopup;
    option.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
    const QRect arrow = button.style()->subControlRect(QStyle::CC_ToolButton, &option,
                                                       QStyle::SC_ToolButtonMenu, &button);
    QVERIFY(arrow.isValid());
    bool shown = false;
    // A tool button that opens its menu does not return until the menu is closed. The check and
    // the close are therefore queued before the press and run while the menu is open.
    QTimer::singleShot(0, &menu, [&] {
        shown = menu.isVisible();
        menu.close();
    });
    QTest::mousePress(&button, Qt::LeftButton, {}, arrow.center());
    QTRY_VERIFY(shown);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, arrow.center());
    // Opening the menu steps nothing.
    QCOMPARE(w.model()->mode(), Model::IconViewMode);
}

// Creates the QApplication the widgets need. The moc output is included below because the Q_OBJECT
// class is declared in this source file.
QTEST_MAIN(TestViewMenus)
#include "tst_viewmenus.moc"

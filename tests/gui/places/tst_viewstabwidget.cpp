// The views tabs over real folders: tabs added, moved and closed step by
// step with their titles, what the current tab reports, the window-wide
// options, a tab widget without tabs, names as bytes in tab texts and tool
// tips, and drops on the tab bar that reach the fake file-operation service.

#include "runtime/clipboard.h"
#include "fakeservicecontrol.h"
#include "fakevfsservice.h"
#include "fileoperationcalls.h"
#include "places/filterablefolderwidget.h"
#include "places/locationbar.h"
#include "namebytes.h"
#include "places/navigation.h"
#include "models/props.h"
#include "proposeddrag.h"
#include "rawfile.h"
#include "testicontheme.h"
#include "vfs.h"
#include "places/viewcontainer.h"
#include "places/viewstabbar.h"
#include "places/viewstabwidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <memory>

using namespace Marlin;
using MarlinTest::entryText;
using MarlinTest::FakeServiceControl;
using MarlinTest::FakeVfsService;
using MarlinTest::fileOperationCalls;
using MarlinTest::Proposed;
using MarlinTest::RecordedCall;

namespace {

// The simulated drag source offers three actions, so the offer does not limit what the tab bar may
// choose.
const auto allActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// Plays a drag over the target: an enter event if asked for, then a move, and returns whether the
// move was accepted. A drag's first event on a widget must be the enter, so pass true when
// starting one.
bool dragOver(QWidget* target, const QPoint& pos, const QMimeData* data, bool enter)
{
    if (enter) {
        Proposed<QDragEnterEvent> e(Qt::CopyAction, pos, allActions, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }
    Proposed<QDragMoveEvent> e(Qt::CopyAction, pos, allActions, data, Qt::LeftButton, Qt::NoModifier);
    // Cleared before sending, so a true result can only come from the target's handling of this
    // event.
    e.setAccepted(false);
    QApplication::sendEvent(target, &e);
    return e.isAccepted();
}

// Gives the text a reader of the tool tip sees, with markup applied and entities resolved. Line
// separators become newlines, so a name that contains a newline can be compared with the plain
// path.
QString plainText(const QString& toolTip)
{
    QTextDocument doc;
    doc.setHtml(toolTip);
    return doc.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n'));
}

} // namespace

// Drives a ViewsTabWidget through its public calls, its tab bar and simulated drag events, and
// compares titles, tips and signals with the containers behind the tabs. The folders and the fake
// services are shared by the tests, while each test builds its own tab widget, mostly through
// fill(). Recorded file operations are cleared by init() before each test, so a drop test counts
// only its own calls. Folder changes finish later than the call, so tests wait for their result
// with the QTRY macros.
class TestViewsTabWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void steps_data();
    void steps();
    void options();
    void singleFromTwoPanels();
    void firstTabReports();
    void noTab();
    void names_data();
    void names();
    void hoverOpensTab();
    void dropOnTab_data();
    void dropOnTab();

private:
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    Entry entry(const QString& name) const { return VFS::ptr()->entry(path(name)); }
    // A shown tab widget with one tab per folder, the first current.
    bool fill(ViewsTabWidget& tabs, const QStringList& folders);
    // A single ampersand in a tab text marks a shortcut letter, so a literal one must be doubled:
    // "Tom & Jerry" is expected as "Tom && Jerry".
    static QString expectedText(const Entry& e)
    {
        return Props::ptr()->displayedName(e).replace(QLatin1Char('&'), QLatin1String("&&"));
    }

    std::unique_ptr<FakeVfsService> m_service;
    // Gives access to the calls the fake file-operation service has recorded; init() clears them
    // and dropOnTab() reads them.
    FakeServiceControl m_fops{QStringLiteral("kavolinux.marlin.fops")};
    QTemporaryDir m_dir;
    QString m_root;
};

void TestViewsTabWidget::initTestCase()
{
    // Set before a view is made, because the steps compare icon names.
    MarlinTest::useTestIconTheme();
    QVERIFY(m_dir.isValid());
    m_root = QDir(m_dir.path()).canonicalPath();
    // mkpath() also makes missing parents, so "one/sub" creates "one" too.
    for (const char* folder : {"one/sub", "two", "three", "drop"})
        QVERIFY(QDir(m_root).mkpath(QLatin1String(folder)));
    m_service = std::make_unique<FakeVfsService>();
    // The service is started before this function first asks for VFS::ptr().
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    // Lets events posted during the start-up be delivered before the first test begins.
    QCoreApplication::processEvents();
}

// QtTest calls this before each test function and each data row. Without it, the second row of
// dropOnTab() would still see the first row's call and its count of one would fail.
void TestViewsTabWidget::init()
{
    QVERIFY(m_fops.clearCalls());
}

bool TestViewsTabWidget::fill(ViewsTabWidget& tabs, const QStringList& folders)
{
    for (const QString& folder : folders) {
        // The first folder goes in as a container made by hand and the rest through
        // createViewContainer(), so both ways of adding a tab are used. The hand-made container
        // gets its folder before it is added.
        if (tabs.count() == 0) {
            auto* c = new ViewContainer;
            c->setCurrent(entry(folder));
            tabs.addViewContainer(c);
        } else {
            tabs.createViewContainer(EntryList(entry(folder)));
        }
    }
    // Sets the first tab whichever one creation left current, as callers count on index 0.
    tabs.setCurrentIndex(0);
    tabs.resize(900, 500);
    tabs.show();
    // Tab rectangles are only useful once the widget is laid out on screen, so callers must check
    // this result before they use positions.
    return QTest::qWaitForWindowExposed(&tabs);
}

void TestViewsTabWidget::steps_data()
{
    QTest::addColumn<QStringList>("steps");

    // add F: a tab on folder F; close N: tab N goes with its container;
    // bar hidden/shown: the tab bar and the add-tab button; cd N F: tab N
    // (not current) goes to F, its title follows; move F T: the user drags
    // tab F to T; counts: only the current container's are passed on;
    // hint: every tab hints 200 pixels at least.
    QTest::newRow("one, two, one tab")
        << QStringList{"add one", "bar hidden", "add two", "bar shown", "close 1", "bar hidden"};
    // "cd" requires a tab that is not current, hence "current 0" before "cd 1".
    QTest::newRow("title of a tab not current")
        << QStringList{"add one", "add two", "current 0", "cd 1 three"};
    // The counts step has fixed indexes: it needs tab 0 current and a tab 1 beside it.
    QTest::newRow("counts from the current container")
        << QStringList{"add one", "add two", "current 0", "counts"};
    // With tab 1 current, moving 2 to 0 turns one, two, three into three, one, two. The current
    // tab "two" slides from index 1 to 2, and "cd 0" then changes the container that was "three".
    QTest::newRow("tab 2 dragged to 0")
        << QStringList{"add one", "add two", "add three", "current 1", "move 2 0", "cd 0 one/sub"};
    // Three-letter titles are far narrower than 200 pixels, so the minimum and not the text must
    // decide the width.
    QTest::newRow("short titles hint 200 pixels") << QStringList{"add one", "add two", "hint"};
}

void TestViewsTabWidget::steps()
{
    QFETCH(QStringList, steps);
    ViewsTabWidget tabs;
    auto* addButton = new QToolButton;
    tabs.setAddTabButton(addButton);
    tabs.resize(900, 500);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    // Switching tabs reports the new active panel.
    QSignalSpy currentChanges(&tabs, &ViewsTabWidget::currentFolderWidgetChanged);

    for (const QString& step : steps) {
        // A step is an operation and its arguments split at single spaces, so folder names used in
        // steps must not contain one.
        const QStringList w = step.split(QLatin1Char(' '));
        const QString op = w.value(0);
        if (op == QLatin1String("add")) {
            if (tabs.count() == 0) {
                auto* c = new ViewContainer;
                c->setCurrent(entry(w.at(1)));
                tabs.addViewContainer(c);
            } else {
                tabs.createViewContainer(EntryList(entry(w.at(1))));
            }
            // Compared without waiting: the new tab is the last one and must have its title as
            // soon as the call returns.
            QCOMPARE(tabs.tabBar()->tabText(tabs.count() - 1), expectedText(entry(w.at(1))));
        } else if (op == QLatin1String("close")) {
            // QPointer turns null when the container is destroyed. It is checked right after
            // closeTab(), so the container must be gone by then and not merely scheduled for
            // deletion.
            QPointer<ViewContainer> c = tabs.viewContainer(w.at(1).toInt());
            const int n = tabs.count();
            tabs.closeTab(w.at(1).toInt());
            QVERIFY(c.isNull());
            QCOMPARE(tabs.count(), n - 1);
            QCOMPARE(tabs.tabBar()->count(), n - 1);
        } else if (op == QLatin1String("bar")) {
            const bool shown = w.at(1) == QLatin1String("shown");
            // isVisibleTo() tells whether the widget would show along with the tab widget, so the
            // answer does not depend on the window's own state.
            QCOMPARE(tabs.tabBar()->isVisibleTo(&tabs), shown);
            QCOMPARE(addButton->isVisibleTo(&tabs), shown);
        } else if (op == QLatin1String("current")) {
            tabs.setCurrentIndex(w.at(1).toInt());
            // Switching tabs reports a panel by itself. Clearing the spy here lets a later "move"
            // step demand that no report comes.
            currentChanges.clear();
        } else if (op == QLatin1String("cd")) {
            const int index = w.at(1).toInt();
            // Guards the row itself: the step is meant to show that a background tab follows its
            // container.
            QVERIFY(index != tabs.tabBar()->currentIndex());
            const Entry e = entry(w.at(2));
            tabs.viewContainer(index)->setCurrent(e);
            // The title may follow later, so it is waited for. The tip and icon are then read at
            // once and must have changed along with it.
            QTRY_COMPARE(tabs.tabBar()->tabText(index), expectedText(e));
            QCOMPARE(plainText(tabs.tabBar()->tabToolTip(index)), e.path());
            QCOMPARE(tabs.tabBar()->tabIcon(index).name(), Props::ptr()->icon(e).name());
        } else if (op == QLatin1String("counts")) {
            QSignalSpy items(&tabs, &ViewsTabWidget::itemCountChanged);
            // The signals are emitted by hand on the containers, so the numbers tell them apart: 3
            // from the background tab must be dropped, and 4 from the current one passed on.
            Q_EMIT tabs.viewContainer(1)->itemCountChanged(3);
            QCOMPARE(items.size(), 0);
            Q_EMIT tabs.viewContainer(0)->itemCountChanged(4);
            QCOMPARE(items.size(), 1);
            QCOMPARE(items.at(0).at(0).toInt(), 4);
        } else if (op == QLatin1String("move")) {
            ViewContainer* current = tabs.currentViewContainer();
            QList<ViewContainer*> before;
            for (int i = 0; i < tabs.count(); ++i)
                before << tabs.viewContainer(i);
            tabs.tabBar()->moveTab(w.at(1).toInt(), w.at(2).toInt());
            // The list repeats the tab bar's move with the same indexes and so holds the expected
            // order, against which the tab widget's containers are compared.
            before.move(w.at(1).toInt(), w.at(2).toInt());
            for (int i = 0; i < tabs.count(); ++i) {
                QCOMPARE(tabs.viewContainer(i), before.at(i));
                QCOMPARE(tabs.tabBar()->tabText(i), expectedText(before.at(i)->currentEntry()));
            }
            // The current container must stay the same object although its index changes, for
            // example from 1 to 2 in the dragged-tab row.
            QCOMPARE(tabs.currentViewContainer(), current);
            QCOMPARE(tabs.viewContainer(tabs.tabBar()->currentIndex()), current);
            // A move changes positions, not the active panel, so nothing may be reported.
            QCOMPARE(currentChanges.size(), 0);
        } else if (op == QLatin1String("hint")) {
            // Not stretched to the bar's width, a tab is as wide as it hints.
            tabs.tabBar()->setExpanding(false);
            for (int i = 0; i < tabs.count(); ++i)
                QVERIFY(tabs.tabBar()->tabRect(i).width() >= 200);
        } else {
            // A mistyped step fails the row instead of being passed over.
            QFAIL(qPrintable(step));
        }
    }
}

// Hidden entries: applied the first time even when false, skipped the
// second; the location bar: false at the start is no change.
void TestViewsTabWidget::options()
{
    ViewsTabWidget tabs;
    QVERIFY(fill(tabs, {QStringLiteral("one")}));
    FilterableFolderWidget* panel = tabs.currentFolderWidget();
    // Set on the panel behind the tab widget's back, so that the following false has something
    // visible to change.
    panel->setShowHiddenEntries(true);
    tabs.setShowHiddenEntries(false);
    QVERIFY(!panel->showHiddenEntries());
    // The panel is changed again, but the tab widget has already applied false. Its second call
    // with the same value must leave the panel at true.
    panel->setShowHiddenEntries(true);
    tabs.setShowHiddenEntries(false);
    QVERIFY(panel->showHiddenEntries());

    // The tab widget starts with the location bar off, so passing false equals its state and must
    // not remove the bar the panel shows.
    panel->showLocationBar(true);
    tabs.showLocationBar(false);
    QVERIFY(panel->locationBar());
}

void TestViewsTabWidget::singleFromTwoPanels()
{
    ViewsTabWidget tabs;
    QVERIFY(fill(tabs, {QStringLiteral("one")}));
    ViewContainer* two = tabs.currentViewContainer();
    two->createRightPanel();
    // Only the right panel gets the icon view and it is made active, so the result shows that the
    // new tab copies the active panel and not the left one.
    two->rightFolderWidget()->applyIconView();
    two->setActiveFolderWidget(two->rightFolderWidget());
    QSignalSpy created(&tabs, &ViewsTabWidget::viewContainerCreated);
    ViewContainer* single = tabs.createSingleViewContainer(EntryList(entry(QStringLiteral("three"))));
    QCOMPARE(created.size(), 1);
    QCOMPARE(tabs.currentViewContainer(), single);
    QVERIFY(!single->isTwoPanelModeEnabled());
    QVERIFY(!single->rightFolderWidget());
    QCOMPARE(single->viewMode(), Model::IconViewMode);
    // The state is compared at once, while the folder below is waited for, because the change of
    // folder may finish later.
    QCOMPARE(single->currentFolderWidget()->saveState(), two->rightFolderWidget()->saveState());
    QTRY_COMPARE(single->currentEntry(), entry(QStringLiteral("three")));
}

// The first tab, given two panels before it was
// added, reports its state, and the tab widget's current container is that
// tab's by then: a window's buttons read it there.
void TestViewsTabWidget::firstTabReports()
{
    ViewsTabWidget tabs;
    auto* c = new ViewContainer;
    // Starts from the default state, then adds the right panel, so two-panel mode is on before the
    // container meets the tab widget.
    c->restoreState(ViewContainer::defaultState(false));
    c->createRightPanel();
    QVERIFY(c->isTwoPanelModeEnabled());
    QList<bool> twoPanels;
    QList<ViewContainer*> current;
    // The lambda asks for the current container while the signal is being delivered. A QSignalSpy
    // would keep only the argument and could not show whether the container was already current at
    // that moment.
    connect(&tabs, &ViewsTabWidget::twoPanelModeEnabled, &tabs, [&](bool on) {
        twoPanels << on;
        current << tabs.currentViewContainer();
    });
    QList<FilterableFolderWidget*> panels;
    connect(&tabs, &ViewsTabWidget::currentFolderWidgetChanged, &tabs,
            [&](FilterableFolderWidget* panel) { panels << panel; });
    tabs.addViewContainer(c);
    // One entry in each list: the first tab must report its mode and its panel once, not once for
    // adding and again for becoming current.
    QCOMPARE(twoPanels, QList<bool>{true});
    QCOMPARE(current, QList<ViewContainer*>{c});
    QCOMPARE(panels, QList<FilterableFolderWidget*>{c->currentFolderWidget()});
    QCOMPARE(tabs.currentViewContainer(), c);
}

// Without tabs the current-container calls do nothing and answer empty.
void TestViewsTabWidget::noTab()
{
    ViewsTabWidget tabs;
    QVERIFY(!tabs.currentViewContainer());
    QVERIFY(!tabs.navigation());
    QVERIFY(!tabs.currentFolderWidget());
    QVERIFY(tabs.currentEntry().isNull());
    QVERIFY(!tabs.isPreviewPanelVisible());
    QVERIFY(tabs.saveState().isEmpty());
    QCOMPARE(tabs.viewMode(), Model::NoViewMode);
    // From here on, calls that need a current container must return without effect; the count of 0
    // at the end shows that none of them made a tab.
    tabs.setCurrent(entry(QStringLiteral("one")));
    tabs.restoreState(ViewsTabWidget::defaultState(false));
    tabs.createRightPanel();
    tabs.closeLeftPanel();
    tabs.closeRightPanel();
    tabs.setPreviewPanelVisible(true);
    tabs.setFilteringEnabled(true);
    tabs.highlightEntry(entry(QStringLiteral("one")));
    tabs.removeCurrentViewContainer();
    // Index 0 is out of range without tabs and must be ignored.
    tabs.closeTab(0);
    QCOMPARE(tabs.count(), 0);
    // The widget must still be usable afterwards. The new container has a single panel, so the
    // earlier createRightPanel() left nothing behind.
    ViewContainer* c = tabs.createViewContainer(EntryList(entry(QStringLiteral("two"))));
    QCOMPARE(tabs.count(), 1);
    QVERIFY(!c->isTwoPanelModeEnabled());
    QVERIFY(c->saveState().endsWith(QByteArray("\xff\xff\xff\xff", 4)));
    QTRY_COMPARE(c->currentEntry(), entry(QStringLiteral("two")));
}

void TestViewsTabWidget::names_data()
{
    QTest::addColumn<QByteArray>("name");
    // The bytes \xe9 and \xff do not form valid UTF-8 here, so the name survives only if it is
    // carried without loss. The space also ends the first hex escape.
    QTest::newRow("not UTF-8") << QByteArray("caf\xe9 \xff");
    QTest::newRow("ampersand") << QByteArray("Tom & Jerry");
    // In a tool tip this would be read as formatting unless escaped, and the tags would vanish
    // from the visible text.
    QTest::newRow("markup") << QByteArray("<b>bold</b>");
    QTest::newRow("newline") << QByteArray("line\nbreak");
}

void TestViewsTabWidget::names()
{
    QFETCH(QByteArray, name);
    // The parent path is encoded first and the raw name appended as bytes, so the name does not
    // pass through a QString before the folder is made.
    const QByteArray bytes = QFile::encodeName(path(QStringLiteral("names"))) + '/' + name;
    QVERIFY(QDir().mkpath(QFile::decodeName(bytes)));
    const Entry folder = VFS::ptr()->entry(QFile::decodeName(bytes));
    // Checks that the entry itself keeps the bytes, so a later mismatch points at the tab and not
    // at the name conversion.
    QCOMPARE(QFile::encodeName(folder.localPath()), bytes);

    ViewsTabWidget tabs;
    QVERIFY(fill(tabs, {QStringLiteral("one"), QStringLiteral("two")}));
    tabs.viewContainer(1)->setCurrent(folder);
    QTRY_COMPARE(tabs.tabBar()->tabToolTip(1).isEmpty(), false);
    const QString text = tabs.tabBar()->tabText(1);
    QCOMPARE(text, expectedText(folder));
    // Checked apart from expectedText(), so the doubling is proved without relying on that helper.
    if (name.contains('&'))
        QVERIFY(text.contains(QLatin1String("&&")));
    // The visible text of the tip must equal the path. For "<b>bold</b>" an unescaped tip would
    // read "bold" and fail here.
    QCOMPARE(plainText(tabs.tabBar()->tabToolTip(1)), folder.path());
}

// A drag resting on another tab for half a second opens it; leaving the
// bar earlier does not.
void TestViewsTabWidget::hoverOpensTab()
{
    ViewsTabWidget tabs;
    QVERIFY(fill(tabs, {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    ViewsTabBar* bar = tabs.tabBar();
    // The test owns the data, as no QDrag exists to take it, and it must outlive the events that
    // point to it.
    std::unique_ptr<QMimeData> data(Clipboard::ptr()->dragMimeData(EntryList(entry(QStringLiteral("drop")))));

    dragOver(bar, bar->tabRect(1).center(), data.get(), true);
    // Leaves after 200 ms, before the half second is up. The 700 ms wait after that runs well past
    // it, so a timer that was not stopped would have switched the tab.
    QTest::qWait(200);
    QDragLeaveEvent leave;
    QApplication::sendEvent(bar, &leave);
    QTest::qWait(700);
    QCOMPARE(tabs.tabBar()->currentIndex(), 0);

    // This time no leave event follows until the tab has opened, so the resting time can run out.
    dragOver(bar, bar->tabRect(2).center(), data.get(), true);
    QTRY_COMPARE(tabs.currentViewContainer(), tabs.viewContainer(2));
    QCOMPARE(bar->currentIndex(), 2);
    // Ends the simulated drag before the bar is destroyed.
    QDragLeaveEvent end;
    QApplication::sendEvent(bar, &end);
}

void TestViewsTabWidget::dropOnTab_data()
{
    // The rows come from a shared helper and must supply the "name" column that dropOnTab()
    // fetches.
    MarlinTest::addNameByteRows();
}

// A drop on a tab goes into that tab's folder, the dragged names unchanged.
void TestViewsTabWidget::dropOnTab()
{
    QFETCH(QByteArray, name);
    const QByteArray folder = QFile::encodeName(path(QStringLiteral("bytes")));
    QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
    const QByteArray bytes = folder + '/' + name;
    QVERIFY(Marlin::Test::writeRaw(bytes, "x"));
    // The dragged entry and the destination below go through the same conversion, so the
    // comparison uses the form in which entries are handed to the service.
    const Entry dragged = Clipboard::compatibleEntry(VFS::ptr()->entry(QFile::decodeName(bytes)));
    QCOMPARE(QFile::encodeName(dragged.localPath()), bytes);
    std::unique_ptr<QMimeData> data(Clipboard::ptr()->dragMimeData(EntryList(dragged)));

    ViewsTabWidget tabs;
    QVERIFY(fill(tabs, {QStringLiteral("one"), QStringLiteral("drop")}));
    ViewsTabBar* bar = tabs.tabBar();
    const QPoint onTab = bar->tabRect(1).center();
    // The bar must accept the drag over the tab before the drop is sent, as in a real drag.
    QVERIFY(dragOver(bar, onTab, data.get(), true));
    // Control held during the drop asks for a copy, which is why the recorded call must be "copy".
    Proposed<QDropEvent> drop(Qt::CopyAction, QPointF(onTab), allActions, data.get(), Qt::LeftButton,
                              Qt::ControlModifier);
    QApplication::sendEvent(bar, &drop);
    // The call reaches the fake service with a delay, so it is waited for; the count of one relies
    // on init() having cleared earlier calls.
    QTRY_COMPARE(fileOperationCalls(m_fops).size(), 1);
    const RecordedCall call = fileOperationCalls(m_fops).constFirst();
    QCOMPARE(call.member, QStringLiteral("copy"));
    const Entry dst = Clipboard::compatibleEntry(entry(QStringLiteral("drop")));
    // The first argument is left out of the comparison. The rest must be the dragged entry
    // followed by the folder of tab 1, although tab 0 is current.
    QCOMPARE(call.argumentTexts().mid(1), (QStringList{entryText(EntryList(dragged)), entryText(dst)}));
}

// Supplies main() with a QApplication. The moc output must be included after the class, since it
// is declared in this source file.
QTEST_MAIN(TestViewsTabWidget)
#include "tst_viewstabwidget.moc"

// Tool-bar action visibility against the settings file, which a second
// process changes as the user's settings dialog would.

#include "runtime/settings.h"
#include "views/toolbaractionsvisibilitymanager.h"

#include <QAction>
#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace Marlin;

namespace {

// Another process writes the settings file; this one notices the change
// through its file watch.
bool writeElsewhere(const QString& assignment)
{
    // Connected before the process starts, so no change signal can slip in between the write and
    // the wait.
    QSignalSpy changed(Settings::ptr(), &Settings::hiddenToolBarActionsChanged);
    QProcess process;
    process.start(QStringLiteral(SETTINGS_FIXTURE), {QStringLiteral("set"), assignment});
    // Also covers a helper that could not be started, for which waitForFinished() returns false.
    if (!process.waitForFinished() || process.exitCode() != 0)
        return false;
    // Runs the event loop, which the file watch needs to report anything. Only a signal that comes
    // during this call ends it with true; after 10 seconds without one it returns false.
    return changed.wait(10000);
}

} // namespace

// The tests share the one object behind Settings::ptr(). Qt Test runs the slots in the order of
// their declaration, and the first one needs a hidden list that is still empty, so it must stay
// first. The tests that change the list empty it again at their end.
class TestToolBarActions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void defaultHiddenOnFirstStart();
    void actionId_data();
    void actionId();
    void visibility_data();
    void visibility();
    void deletedToolBarAndAction();
};

void TestToolBarActions::defaultHiddenOnFirstStart()
{
    QToolBar bar(QStringLiteral("Main Toolbar"));
    QAction* back = bar.addAction(QStringLiteral("Back"));
    QAction* up = bar.addAction(QStringLiteral("Go Up"));
    QAction* home = bar.addAction(QStringLiteral("Home"));
    ToolBarActionsVisibilityManager manager;
    QVERIFY(Settings::ptr()->hiddenToolBarActions().isEmpty());
    // The second argument names the actions hidden by default. It takes effect here because the
    // settings list is empty, as checked just before.
    manager.addToolBar(&bar, {up, home});
    QVERIFY(back->isVisible());
    QVERIFY(!up->isVisible());
    QVERIFY(!home->isVisible());
    QCOMPARE(manager.toolBars(), QVector<QToolBar*>{&bar});

    // A list of the user's own wins over the defaults.
    QVERIFY(writeElsewhere(QStringLiteral("Global/hiddenToolBarActions=@list:main_toolbar_back")));
    QVERIFY(!back->isVisible());
    // Go Up and Home come back although the list does not mention them: it replaces the defaults
    // and does not add to them.
    QVERIFY(up->isVisible());
    QVERIFY(home->isVisible());
    QVERIFY(writeElsewhere(QStringLiteral("Global/hiddenToolBarActions=@empty")));
    QVERIFY(back->isVisible());
}

void TestToolBarActions::actionId_data()
{
    QTest::addColumn<QString>("barName");
    QTest::addColumn<QString>("barTitle");
    QTest::addColumn<QString>("actionName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<QString>("expected");

    // An identifier is the bar part, an underscore and the action part, in lower case with spaces
    // turned into underscores.
    QTest::newRow("title and name") << "" << "Main Toolbar" << "back" << "Back" << ""
                                    << "main_toolbar_back";
    QTest::newRow("title and text") << "" << "Main Toolbar" << "" << "Go Up" << ""
                                    << "main_toolbar_go_up";
    // Object names come before the title and the text: "Nav Bar" and "Fwd Action" are used, "Main
    // Toolbar" and "Forward" are not.
    QTest::newRow("names win") << "Nav Bar" << "Main Toolbar" << "Fwd Action" << "Forward" << ""
                               << "nav_bar_fwd_action";
    QTest::newRow("button text") << "bar" << "T" << "" << "" << "Print It" << "bar_print_it";
    // Without a text on the action or its button there is no identifier, even though the action
    // has an object name.
    QTest::newRow("no text") << "bar" << "T" << "named" << "" << "" << QString();
}

void TestToolBarActions::actionId()
{
    QFETCH(QString, barName);
    QFETCH(QString, barTitle);
    QFETCH(QString, actionName);
    QFETCH(QString, text);
    QFETCH(QString, buttonText);
    QFETCH(QString, expected);
    QToolBar bar(barTitle);
    bar.setObjectName(barName);
    QAction* action = bar.addAction(text);
    action->setObjectName(actionName);
    if (!buttonText.isEmpty()) {
        // The tool bar made this button for the action. A text set on the button does not reach
        // the action, whose own text stays empty.
        auto* button = qobject_cast<QToolButton*>(bar.widgetForAction(action));
        QVERIFY(button);
        button->setText(buttonText);
    }
    ToolBarActionsVisibilityManager manager;
    const QString id = manager.actionId(&bar, action);
    QCOMPARE(id, expected);
    // A null and an empty QString compare equal, so the comparison above cannot tell them apart.
    QCOMPARE(id.isNull(), expected.isNull());
}

void TestToolBarActions::visibility_data()
{
    QTest::addColumn<bool>("requested");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("visibleAfterToggle");

    // Toggle: the identifier leaves the list, or enters it.
    QTest::newRow("shown, listed") << true << true << false << true;
    QTest::newRow("shown, not listed") << true << false << true << false;
    // A request to hide wins whatever the list says, so the toggle changes nothing in these two
    // rows.
    QTest::newRow("hidden, listed") << false << true << false << false;
    QTest::newRow("hidden, not listed") << false << false << false << false;
}

void TestToolBarActions::visibility()
{
    QFETCH(bool, requested);
    QFETCH(bool, listed);
    QFETCH(bool, visible);
    QFETCH(bool, visibleAfterToggle);
    QToolBar bar(QStringLiteral("Tools"));
    QAction* action = bar.addAction(QStringLiteral("Cut"));
    // The bar is only the parent that deletes this action. It was not added to the bar, so the
    // manager does not find it there.
    QAction* loose = new QAction(QStringLiteral("Loose"), &bar);
    ToolBarActionsVisibilityManager manager;
    manager.addToolBar(&bar);
    const QStringList list = listed ? QStringList{QStringLiteral("tools_cut")} : QStringList();
    manager.setHiddenToolBarActions(list);
    manager.setActionVisible(action, requested);
    QCOMPARE(action->isVisible(), visible);
    QCOMPARE(manager.actionIsHidden(QStringLiteral("tools_cut")), listed);
    // The request is not repeated here, so the manager has to remember it. In "shown, listed" the
    // action turns visible only because the earlier request for true was kept.
    manager.setHiddenToolBarActions(listed ? QStringList() : QStringList{QStringLiteral("tools_cut")});
    QCOMPARE(action->isVisible(), visibleAfterToggle);
    // An action of no managed tool bar takes the request as it is.
    manager.setActionVisible(loose, false);
    QVERIFY(!loose->isVisible());
    manager.setHiddenToolBarActions(QStringList());
    Settings::ptr()->sync();
}

void TestToolBarActions::deletedToolBarAndAction()
{
    ToolBarActionsVisibilityManager manager;
    auto* bar = new QToolBar(QStringLiteral("Gone"));
    bar->addAction(QStringLiteral("One"));
    QToolBar kept(QStringLiteral("Kept"));
    QAction* doomed = kept.addAction(QStringLiteral("Doomed"));
    QAction* stays = kept.addAction(QStringLiteral("Stays"));
    manager.addToolBar(bar);
    manager.addToolBar(&kept);
    // Both are deleted while the manager knows them, and before the list changes, so applying the
    // new list must not reach them.
    delete bar;
    delete doomed;
    QCOMPARE(manager.toolBars(), QVector<QToolBar*>{&kept});
    // gone_one belongs to the deleted bar. It must be passed over while kept_stays still hides its
    // action.
    QVERIFY(writeElsewhere(QStringLiteral("Global/hiddenToolBarActions=@list:kept_stays,gone_one")));
    QVERIFY(!stays->isVisible());
    QVERIFY(writeElsewhere(QStringLiteral("Global/hiddenToolBarActions=@empty")));
    QVERIFY(stays->isVisible());
}

QTEST_MAIN(TestToolBarActions)
#include "tst_toolbaractions.moc"

// The items of the action plug-ins in the context menu, for one set of
// test plug-ins per process (TEST_PLUGINS): the first form ("A": "A 0" for
// the "Actions" submenu, "A 1" for "Send"), the second form ("second": a
// plain action, one with a submenu of its own and a send action), or both.
// Runs with the fake open and file-operation services on the test's bus.

#include "fakeservicecontrol.h"
#include "actions/fileactionsprovider.h"
#include "views/folderwidget.h"
#include "runtime/fops.h"
#include "actions/guipluginsmanager_p.h"
#include "menuitem.h"
#include "runtime/open.h"
#include "actions/popupmenu_p.h"
#include "runtime/settings.h"
#include "vfs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QSettings>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const QStringList plugins = QStringLiteral(TEST_PLUGINS).split(QLatin1Char(' '));
const bool firstForm = plugins.contains(QStringLiteral("A.so"));
const bool secondForm = plugins.contains(QStringLiteral("second.so"));

// Kiosk mode for the user who runs the test, through the group "kiosk" of
// the settings.
bool setKioskMode(bool on)
{
    const passwd* user = getpwuid(geteuid());
    if (!user)
        return false;
    {
        QSettings settings(QStringLiteral("norvale"), QStringLiteral("marlin"));
        const QString key = QStringLiteral("Global/kiosk/") + QString::fromLocal8Bit(user->pw_name);
        if (on)
            settings.setValue(key, true);
        else
            settings.remove(key);
        settings.sync();
    }
    Settings::ptr()->refresh();
    return Settings::ptr()->isKioskMode() == on;
}

QMenu* actionsSubmenu(const QMenu& menu)
{
    QAction* item = findMenuItem(menu, QStringLiteral("Actions"));
    return item ? item->menu() : nullptr;
}

} // namespace

class TestPopupMenuPlugins : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fill_data();
    void fill();
    void cleanup();
    void actionsFilledOnce();
    void executeAtClick();

private:
    // Fills the menu for the file; its "Actions" submenu, unopened.
    QMenu* fillForFile(PopupMenu& menu);

    QTemporaryDir m_dir;
    Entry m_folder;
    QHash<QString, EntryList> m_entries;
    FakeServiceControl m_open{QStringLiteral("kavolinux.marlin.open")};
};

void TestPopupMenuPlugins::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString pluginFolder = m_dir.filePath(QStringLiteral("plugins"));
    QVERIFY(QDir().mkpath(pluginFolder));
    for (const QString& file : plugins)
        QVERIFY(QFile::copy(QStringLiteral(TEST_ACTION_PLUGIN_DIR "/") + file,
                            pluginFolder + QLatin1Char('/') + file));
    QVERIFY(GuiPluginsManagerPrivate::installForFolder(pluginFolder));
    QCOMPARE(GuiPluginsManager::ptr()->actionPlugins().size(), int(firstForm));
    QCOMPARE(GuiPluginsManager::ptr()->actionPluginsV2().size(), int(secondForm));

    const QString files = m_dir.filePath(QStringLiteral("files"));
    QVERIFY(QDir().mkpath(files + QStringLiteral("/sub")));
    QFile file(files + QStringLiteral("/a.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    VFS* vfs = VFS::ptr();
    m_folder = vfs->entry(files);
    m_entries.insert(QStringLiteral("file"), EntryList{vfs->entry(files + QStringLiteral("/a.txt"))});
    m_entries.insert(QStringLiteral("folder"), EntryList{vfs->entry(files + QStringLiteral("/sub"))});
    QVERIFY(FOps::ptr()->isAvailable());
    QVERIFY(m_open.setReply(QStringLiteral("canOpen"), {true}));
    // The bus connection completes its set-up in the event loop.
    QCoreApplication::processEvents();
    QVERIFY(Open::ptr()->isAvailable());
}

QMenu* TestPopupMenuPlugins::fillForFile(PopupMenu& menu)
{
    menu.setMenuEntries(m_entries.value(QStringLiteral("file")), m_folder,
                        FileActionsProvider::SelectedEntries);
    menu.fillContextMenu();
    return actionsSubmenu(menu);
}

void TestPopupMenuPlugins::fill_data()
{
    QTest::addColumn<int>("interpretation");
    // "none", "file" or "folder".
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("hideFlags");
    QTest::addColumn<bool>("findMode");
    QTest::addColumn<bool>("kiosk");
    // The menu with the "Actions" submenu opened once.
    QTest::addColumn<QStringList>("texts");

    const int folder = FileActionsProvider::CurrentFolder;
    const int selection = FileActionsProvider::SelectedEntries;
    const QStringList sep{QStringLiteral("-")};
    const QStringList open{QStringLiteral("Open"), QStringLiteral("Open with...")};
    const QStringList sendCommon{
        QStringLiteral("  -"), QStringLiteral("  Home dir"), QStringLiteral("  Documents"),
        QStringLiteral("  -"), QStringLiteral("  Desktop (create shortcut)"),
        QStringLiteral("  Start menu"), QStringLiteral("  Start panel"), QStringLiteral("  Autostart"),
        QStringLiteral("  -"), QStringLiteral("  Browse...")};
    // The first form's send action leads; a send action of the second form
    // takes the place of "Email...".
    QStringList sendFile{QStringLiteral("Send>")};
    if (firstForm)
        sendFile << QStringLiteral("  A 1") << QStringLiteral("  -");
    sendFile << (secondForm ? QStringLiteral("  second send") : QStringLiteral("  Email..."));
    sendFile += sendCommon;
    // Nothing is sent to a mail message or plug-in without entries, and
    // the targets are off.
    QStringList sendNone{QStringLiteral("Send>")};
    for (const QString& item : sendCommon.mid(1))
        sendNone << (item == QLatin1String("  -") ? item : item + QLatin1String(" (off)"));
    // After a separator.
    const QStringList tools =
        secondForm ? QStringList{QStringLiteral("-"), QStringLiteral("second tools>")} : QStringList();
    auto actionsWith = [](bool visible) {
        QStringList items{QStringLiteral("Actions>")};
        if (secondForm)
            items << QStringLiteral("  second menu");
        if (firstForm && visible)
            items << QStringLiteral("  A 0");
        return items;
    };

    QTest::newRow("file") << selection << QStringLiteral("file") << 0 << false << false
                          << open + sep + sendFile + sep + tools.mid(1) + actionsWith(true);
    // The submenu comes whenever there are plug-in actions, even none visible.
    QTest::newRow("empty selection")
        << selection << QStringLiteral("none") << 0 << false << false
        << QStringList{QStringLiteral("Open (off)"), QStringLiteral("Open with... (off)")} + sep
               + sendNone + sep + tools.mid(1) + actionsWith(false);
    QTest::newRow("folder") << selection << QStringLiteral("folder") << int(PopupMenu::HideSendActions)
                            << false << false
                            << QStringList{QStringLiteral("Find in...")} + sep + open + sep
                                   + QStringList{QStringLiteral("Open terminal in this folder")}
                                   + tools.mid(1) + actionsWith(true);
    // Submenus of their own stay; the "Actions" submenu goes.
    QTest::newRow("file, file actions hidden")
        << selection << QStringLiteral("file") << int(PopupMenu::HideFileActions) << false << false
        << open + sep + sendFile + tools;
    QTest::newRow("file, find mode")
        << selection << QStringLiteral("file") << 0 << true << false
        << open + QStringList{QStringLiteral("Open containing folder")} + sep + sendFile + tools;
    QTest::newRow("current folder") << folder << QStringLiteral("none") << 0 << false << false
                                    << QStringList{QStringLiteral("Find..."), QStringLiteral("-"),
                                                   QStringLiteral("Open terminal in this folder")};
    // Only the first form's send actions and the two home targets remain in
    // "Send"; the other plug-in items stay.
    QStringList sendKiosk{QStringLiteral("Send>")};
    if (firstForm)
        sendKiosk << QStringLiteral("  A 1") << QStringLiteral("  -");
    sendKiosk += sendCommon.mid(1, 2);
    QTest::newRow("file, kiosk") << selection << QStringLiteral("file") << 0 << false << true
                                 << sendKiosk + sep + tools.mid(1) + actionsWith(true);
}

void TestPopupMenuPlugins::fill()
{
    QFETCH(int, interpretation);
    QFETCH(QString, selected);
    QFETCH(int, hideFlags);
    QFETCH(bool, findMode);
    QFETCH(bool, kiosk);
    QFETCH(QStringList, texts);

    Settings::ptr()->setShowViewSettingsInDirViewCtxMenu(false);
    if (kiosk)
        QVERIFY(setKioskMode(true));
    FolderWidget folderWidget;
    QVERIFY(folderWidget.setCurrent(m_folder));
    folderWidget.setFindMode(findMode);
    PopupMenu menu(&folderWidget);
    menu.setMenuEntries(m_entries.value(selected), m_folder,
                        FileActionsProvider::EntryInterpretation(interpretation));
    menu.setHideFlags(hideFlags);
    menu.setFolderWidget(&folderWidget);
    menu.fillContextMenu();
    if (QMenu* actions = actionsSubmenu(menu))
        Q_EMIT actions->aboutToShow();
    QCOMPARE(menuItemTree(menu), texts);
}

void TestPopupMenuPlugins::cleanup()
{
    if (Settings::ptr()->isKioskMode())
        QVERIFY(setKioskMode(false));
}

// The first opening fills the submenu; later ones add nothing.
void TestPopupMenuPlugins::actionsFilledOnce()
{
    PopupMenu menu;
    QMenu* actions = fillForFile(menu);
    QVERIFY(actions);
    const int before = actions->actions().size();
    QCOMPARE(before, int(secondForm));
    Q_EMIT actions->aboutToShow();
    QCOMPARE(actions->actions().size(), before + int(firstForm));
    Q_EMIT actions->aboutToShow();
    QCOMPARE(actions->actions().size(), before + int(firstForm));
    QVERIFY(PopupMenuPrivate::get(&menu)->actionsSubmenuFilled);
}

// A plug-in action runs with what the menu is about when it is clicked; once
// the menu is gone, triggering it runs nothing.
void TestPopupMenuPlugins::executeAtClick()
{
    if (!firstForm)
        QSKIP("no plug-in of the first form");
    qApp->setProperty("executed", QStringList());
    QAction* action = nullptr;
    {
        PopupMenu menu;
        QMenu* actions = fillForFile(menu);
        QVERIFY(actions);
        Q_EMIT actions->aboutToShow();
        action = findMenuItem(*actions, QStringLiteral("A 0"));
        QVERIFY(action);
        const Entry sub = m_entries.value(QStringLiteral("folder")).first();
        menu.setMenuEntries(m_entries.value(QStringLiteral("folder")), sub,
                            FileActionsProvider::SelectedEntries);
        action->trigger();
        QCOMPARE(qApp->property("executed").toStringList(),
                 QStringList{QStringLiteral("A 0|") + sub.path() + QLatin1Char('|') + sub.path()});
    }
    // The action belongs to the plug-in and outlives the menu.
    action->trigger();
    QCOMPARE(qApp->property("executed").toStringList().size(), 1);
}

QTEST_MAIN(TestPopupMenuPlugins)
#include "tst_popupmenuplugins.moc"

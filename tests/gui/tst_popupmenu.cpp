// The context menu as far as its groups exist: the icon-size submenu and
// the file actions of the attached providers, with what the setters stored
// reaching the file-actions provider; the provider's stored state. Runs
// with the fake file-operation service on the test's bus.

#include "fileactionsprovider.h"
#include "fileactionsprovider_p.h"
#include "fops.h"
#include "iconsizeactionsprovider.h"
#include "popupmenu_p.h"
#include "vfs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Marlin;

namespace {

// The items a user sees, without the keys shown beside them.
QStringList itemTexts(const QMenu& menu)
{
    // Disabled actions stay in the list, so a greyed "Paste" counts. A submenu gives its own
    // title, not its contents. Of a text such as "Paste\tCtrl+V" the part before the tab is kept,
    // and a text without a tab stays whole.
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        if (!action->isSeparator() && action->isVisible())
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
    }
    return texts;
}

} // namespace

// QtTest runs initTestCase() first, and the other functions share the entries it makes. fill()
// checks what the menu shows and what it passes on, settersStored() what the setters keep before a
// fill, providerState() the provider without a menu.
class TestPopupMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fill_data();
    void fill();
    void settersStored();
    void providerState();

private:
    QTemporaryDir m_dir;
    Entry m_folder;
    EntryList m_selection;
};

void TestPopupMenu::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("sub")));
    m_folder = VFS::ptr()->entry(m_dir.path());
    QVERIFY(m_folder.isDir());
    m_selection.append(VFS::ptr()->entry(m_dir.filePath(QStringLiteral("sub"))));
    // A failure here ends the run, as QtTest skips the test functions when initTestCase() fails.
    QVERIFY(FOps::ptr()->isAvailable());
    // The bus connection completes its set-up in the event loop.
    QCoreApplication::processEvents();
}

void TestPopupMenu::fill_data()
{
    // An int, so that a row can also carry 7, which the menu must treat as neither CurrentFolder
    // nor SelectedEntries.
    QTest::addColumn<int>("interpretation");
    QTest::addColumn<bool>("withSelection");
    QTest::addColumn<int>("hideFlags");
    QTest::addColumn<bool>("iconSizes");
    QTest::addColumn<bool>("fileActions");
    QTest::addColumn<QStringList>("texts");
    // The interpretation the file actions were updated with; -1 for none.
    QTest::addColumn<int>("updatedWith");

    const int folder = FileActionsProvider::CurrentFolder;
    const int selection = FileActionsProvider::SelectedEntries;
    const QStringList iconSize{QStringLiteral("Icon size")};
    QTest::newRow("nothing attached") << folder << false << 0 << false << false << QStringList() << -1;
    // A writable folder with an empty clipboard: "Paste" is shown disabled.
    const QStringList folderActions{QStringLiteral("Create"), QStringLiteral("Paste")};
    const QStringList selectionActions{
        QStringLiteral("Copy"),    QStringLiteral("Cut"),    QStringLiteral("Paste"),
        QStringLiteral("Rename..."), QStringLiteral("Remove"), QStringLiteral("Move to trash")};
    // The icon-size submenu comes before the file actions; the texts are compared in order.
    QTest::newRow("folder, both") << folder << false << 0 << true << true
                                  << iconSize + folderActions << folder;
    QTest::newRow("folder, icon sizes") << folder << false << 0 << true << false << iconSize << -1;
    // The hide flag of the file actions holds for selections only.
    QTest::newRow("folder, file actions hidden") << folder << false << int(PopupMenu::HideFileActions)
                                                 << true << true << iconSize + folderActions << folder;
    // The icon sizes belong to the folder's menu: the provider is attached here too, yet no "Icon
    // size" is expected.
    QTest::newRow("selection, both") << selection << true << 0 << true << true << selectionActions
                                     << selection;
    // With the file actions hidden nothing is left for a selection, and the provider must not be
    // updated either, hence -1.
    QTest::newRow("selection, file actions hidden")
        << selection << true << int(PopupMenu::HideFileActions) << true << true << QStringList() << -1;
    QTest::newRow("other interpretation") << 7 << true << 0 << true << true << QStringList() << -1;
}

void TestPopupMenu::fill()
{
    QFETCH(int, interpretation);
    QFETCH(bool, withSelection);
    QFETCH(int, hideFlags);
    QFETCH(bool, iconSizes);
    QFETCH(bool, fileActions);
    QFETCH(QStringList, texts);
    QFETCH(int, updatedWith);

    QWidget panel;
    IconSizeActionsProvider iconSizeProvider;
    FileActionsProvider fileProvider;
    // A sign that the menu did not update the provider.
    fileProvider.setEntries(EntryList(), Entry(), -1);

    // Declared after panel, its parent, and after the providers, so it is destroyed before them. A
    // panel destroyed first would delete its child menu, which lives on the stack.
    PopupMenu menu(&panel);
    const EntryList entries = withSelection ? m_selection : EntryList();
    menu.setMenuEntries(entries, m_folder,
                        FileActionsProvider::EntryInterpretation(interpretation));
    menu.setHideFlags(hideFlags);
    if (iconSizes) {
        iconSizeProvider.setIconSize(IconSize::Size22);
        menu.setIconSizeActionsProvider(&iconSizeProvider);
    }
    if (fileActions)
        menu.setFileActionsProvider(&fileProvider);
    menu.fillContextMenu();

    QCOMPARE(itemTexts(menu), texts);
    QCOMPARE(menu.isEmpty(), texts.isEmpty());
    // The menu must show the provider's own action, not a copy. value(0) gives an empty string for
    // an empty list, and the condition skips selection rows, where the provider is attached but
    // unused.
    if (iconSizes && texts.value(0) == QLatin1String("Icon size"))
        QCOMPARE(menu.actions().first(), iconSizeProvider.actions().first());

    const FileActionsProviderPrivate* stored = FileActionsProviderPrivate::get(&fileProvider);
    QCOMPARE(stored->interpretation, updatedWith);
    if (updatedWith >= 0) {
        QCOMPARE(stored->entries, entries);
        QCOMPARE(stored->current, m_folder);
    } else {
        // An update would have replaced the empty list, the null entry and the -1 that
        // setEntries() stored above.
        QVERIFY(stored->entries.isEmpty());
        QVERIFY(stored->current.isNull());
    }

    // Filling again starts from an empty menu.
    menu.fillContextMenu();
    // Without clearing, the second fill would append: "Icon size", "Create", "Paste" would show up
    // as six texts.
    QCOMPARE(itemTexts(menu), texts);
}

void TestPopupMenu::settersStored()
{
    PopupMenu menu;
    const PopupMenuPrivate* stored = PopupMenuPrivate::get(&menu);
    QCOMPARE(stored->entryInterpretation, FileActionsProvider::CurrentFolder);
    QCOMPARE(int(stored->hideFlags), 0);
    QVERIFY(menu.isEmpty());

    IconSizeActionsProvider iconSizeProvider;
    FileActionsProvider fileProvider;
    menu.setMenuEntries(m_selection, m_folder, FileActionsProvider::SelectedEntries);
    menu.setHideFlags(PopupMenu::HideOpenActions | PopupMenu::HideShowHiddenAction);
    menu.setIconSizeActionsProvider(&iconSizeProvider);
    menu.setFileActionsProvider(&fileProvider);
    QCOMPARE(stored->entries, m_selection);
    QCOMPARE(stored->currentEntry, m_folder);
    QCOMPARE(stored->entryInterpretation, FileActionsProvider::SelectedEntries);
    // The OR of the two flags as a number, so a changed enumerator value that alters it shows up
    // here.
    QCOMPARE(int(stored->hideFlags), 0x21);
    QCOMPARE(stored->iconSizeActionsProvider, &iconSizeProvider);
    QCOMPARE(stored->fileActionsProvider, &fileProvider);
    // Storing changes nothing in the menu until it is filled.
    QVERIFY(menu.isEmpty());
    menu.setIconSizeActionsProvider(nullptr);
    menu.setFileActionsProvider(nullptr);
    QVERIFY(!stored->iconSizeActionsProvider);
    QVERIFY(!stored->fileActionsProvider);
    // No setter for these four was called, so they keep their initial null.
    QVERIFY(!stored->folderWidget && !stored->treeWidget && !stored->placesWidget
            && !stored->navigation);
}

void TestPopupMenu::providerState()
{
    FileActionsProvider provider;
    const FileActionsProviderPrivate* stored = FileActionsProviderPrivate::get(&provider);
    QCOMPARE(stored->interpretation, 0);
    QVERIFY(stored->current.isNull());
    // With undo: Undo, Redo, their separator and the eleven operations.
    QCOMPARE(provider.actions().size(), 14);
    // isValid() is true when the spy found the signal and connected to it; no emission is awaited.
    QVERIFY(QSignalSpy(&provider, &FileActionsProvider::needActionsUpdate).isValid());
    QVERIFY(QSignalSpy(&provider, &FileActionsProvider::needShortcutActionUpdate).isValid());

    provider.setEntries(m_selection, m_folder, 1);
    QCOMPARE(stored->entries, m_selection);
    QCOMPARE(stored->current, m_folder);
    QCOMPARE(stored->interpretation, 1);
    // Like setEntries() before it, this call must store its arguments: the selection gives way to
    // an empty list and 1 to 0.
    provider.updateActions(EntryList(), m_folder, 0);
    QVERIFY(stored->entries.isEmpty());
    QCOMPARE(stored->interpretation, 0);

    // The widgets are destroyed before the provider, which holds neither by then, as the last call
    // passes null.
    QWidget first;
    QWidget second;
    provider.setShortcutWidget(&first);
    // Setting the same widget again must leave it in place; a different one replaces it.
    provider.setShortcutWidget(&first);
    QCOMPARE(stored->shortcutWidget.data(), &first);
    provider.setShortcutWidget(&second);
    QCOMPARE(stored->shortcutWidget.data(), &second);
    provider.setShortcutWidget(nullptr);
    QVERIFY(!stored->shortcutWidget);
}

QTEST_MAIN(TestPopupMenu)
#include "tst_popupmenu.moc"

// The context menu as far as its groups exist: the icon-size submenu and
// the file actions of the attached providers, with what the setters stored
// reaching the file-actions provider; the provider's stored state. Runs
// with the fake file-operation service on the test's bus.

#include "dialoganswer.h"
#include "fakeservicecontrol.h"
#include "actions/fileactionsprovider.h"
#include "menuitem.h"
#include "models/model.h"
#include "offeredterminals.h"
#include "actions/fileactionsprovider_p.h"
#include "places/filterablefolderwidget.h"
#include "dialogs/finddialog.h"
#include "dialogs/finddialog_p.h"
#include "views/folderwidget.h"
#include "runtime/fops.h"
#include "runtime/global.h"
#include "actions/iconsizeactionsprovider.h"
#include "actions/popupmenu_p.h"
#include "argvrecords.h"
#include "rawfile.h"
#include "runtime/settings.h"
#include "testicontheme.h"
#include "places/treeconfigdialog.h"
#include "views/treewidget.h"
#include "vfs.h"
#include "places/viewcontainer.h"
#include "places/viewstabwidget.h"
#include "windowanswerer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <glib.h>
#include <sys/stat.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

// The attachments of a "mailto:" text, decoded as a mail program that reads
// it by RFC 6068 and takes "file:" URIs through GLib does.
QList<QByteArray> attachedFiles(const QByteArray& mailto)
{
    // Takes the text apart in the order a reader must: cut at the first "?", split at "&", and
    // only then decode. Anything unexpected gives an empty list, which cannot equal the paths that
    // mail() expects.
    QList<QByteArray> files;
    const int query = mailto.indexOf('?');
    if (!mailto.startsWith("mailto:") || query < 0)
        return files;
    for (const QByteArray& item : mailto.mid(query + 1).split('&')) {
        // An item with another key empties the whole result. A bare "&" in a name shows up here:
        // "a&b=c" would leave the item "b=c".
        if (!item.startsWith("attachment="))
            return {};
        const QByteArray value = item.mid(int(qstrlen("attachment=")));
        // This is the first of two decodings: the URL's own escapes go here, those of the file URI
        // in g_filename_from_uri(). A "#" in a name therefore travels as "%2523", becomes "%23"
        // here and "#" there. Null means a malformed escape.
        char* uri = g_uri_unescape_string(value.constData(), nullptr);
        if (!uri)
            return {};
        gchar* file = g_filename_from_uri(uri, nullptr, nullptr);
        // Freed before the result is checked, so that the early return does not leak it.
        g_free(uri);
        if (!file)
            return {};
        // QByteArray copies the bytes up to the terminating zero, so GLib's buffer can be freed
        // straight after.
        files << QByteArray(file);
        g_free(file);
    }
    return files;
}

} // namespace

// The slots share the entries made in initTestCase() and one control of the fake open service,
// while each test builds its own menus. Qt Test runs the slots in the order declared here and each
// "_data" slot before its test, so recorded calls, replies and settings carry over unless a test
// resets them.
class TestPopupMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fill_data();
    void fill();
    void mailOffered_data();
    void mailOffered();
    void mail_data();
    void mail();
    void effects_data();
    void effects();
    void find_data();
    void find();
    void autostart();
    void browse_data();
    void browse();
    void terminal_data();
    void terminal();
    void viewSubmenus();
    void openElsewhere();
    void treeConfiguration_data();
    void treeConfiguration();
    void settersStored();
    void providerState();

private:
    QTemporaryDir m_dir;
    // The recorder in place of the terminals.
    QTemporaryDir m_recorder;
    // The folder the menus are opened in, unless a test makes its own or asks for the root.
    Entry m_folder;
    // Holds the subfolder "sub" alone; it is also stored in m_entries as "folder".
    EntryList m_selection;
    // Maps the "selected" column of the data tables to entries. "none" has no key here, so value()
    // gives an empty list for it.
    QHash<QString, EntryList> m_entries;
    // Controls the open service for the whole run. The control for file operations is made in the
    // tests that use it, and they clear its calls first.
    FakeServiceControl m_open{QStringLiteral("kavolinux.marlin.open")};
};

void TestPopupMenu::initTestCase()
{
    // find() compares the colour of a drawn icon, which has to come from the test theme and not
    // from the machine's own.
    MarlinTest::useTestIconTheme();
    QVERIFY(m_dir.isValid());
    QVERIFY(m_recorder.isValid());
    QVERIFY(MarlinTest::installArgvRecorder(m_recorder.path(), QStringList()));
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("sub")));
    m_folder = VFS::ptr()->entry(m_dir.path());
    QVERIFY(m_folder.isDir());
    m_selection.append(VFS::ptr()->entry(m_dir.filePath(QStringLiteral("sub"))));
    QVERIFY(FOps::ptr()->isAvailable());
    // The default for all tests: the expected "Send" submenus in fill_data() contain "Email..."
    // only because of this yes. mailOffered() changes the reply and puts it back.
    QVERIFY(m_open.setReply(QStringLiteral("canOpen"), {true}));
    QDir dir(m_dir.path());
    for (const char* name : {"a.txt", "b.txt"}) {
        QFile file(dir.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The link points to a.txt, so its menu is that of the file with "Follow link" and a separator
    // in front.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("a.txt")), dir.filePath(QStringLiteral("link"))));
    VFS* vfs = VFS::ptr();
    const Entry a = vfs->entry(dir.filePath(QStringLiteral("a.txt")));
    m_entries.insert(QStringLiteral("file"), EntryList{a});
    m_entries.insert(QStringLiteral("files"), QVector<Entry>{a, vfs->entry(dir.filePath(QStringLiteral("b.txt")))});
    m_entries.insert(QStringLiteral("link"), EntryList{vfs->entry(dir.filePath(QStringLiteral("link")))});
    m_entries.insert(QStringLiteral("folder"), m_selection);
    m_entries.insert(QStringLiteral("place"), EntryList{vfs->placesEntry()});
    // The bus connection completes its set-up in the event loop.
    QCoreApplication::processEvents();
}

void TestPopupMenu::fill_data()
{
    QTest::addColumn<bool>("inFolderWidget");
    // Kept as int so that a row can carry 7, which is neither of the two interpretations used
    // here.
    QTest::addColumn<int>("interpretation");
    // "none", "file", "link", "folder", "files" or "place".
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("hideFlags");
    QTest::addColumn<bool>("iconSizes");
    QTest::addColumn<bool>("fileActions");
    QTest::addColumn<bool>("findMode");
    QTest::addColumn<bool>("viewSettings");
    QTest::addColumn<QStringList>("texts");
    // The interpretation the file actions were updated with; -1 for none.
    QTest::addColumn<int>("updatedWith");

    const int folder = FileActionsProvider::CurrentFolder;
    const int selection = FileActionsProvider::SelectedEntries;
    const QString none = QStringLiteral("none");
    // The notation of menuItemTree(): ">" marks an item with a submenu, two leading blanks an item
    // inside it, "-" a separator and "(off)" a disabled item.
    const QStringList iconSize{QStringLiteral("Icon size>"), QStringLiteral("  Huge"),
                               QStringLiteral("  Very Large"), QStringLiteral("  Large"),
                               QStringLiteral("  Medium"), QStringLiteral("  Small"),
                               QStringLiteral("  Tiny")};
    const QStringList terminal{QStringLiteral("Open terminal in this folder")};
    const QStringList sep{QStringLiteral("-")};
    const QStringList properties{QStringLiteral("Properties...")};
    const QStringList find{QStringLiteral("Find...")};
    const QStringList findIn{QStringLiteral("Find in...")};
    // A writable folder with an empty clipboard: "Paste" is shown disabled.
    const QStringList folderActions{QStringLiteral("Create>"), QStringLiteral("Paste (off)")};
    // The expected lists are put together from groups, so that a changed item text is corrected in
    // one place. The separators are written out in each sum because a group that is left out takes
    // its separator with it.
    const QStringList folderMenuWithoutFind = terminal + sep + folderActions + sep + properties;
    const QStringList folderMenu = find + sep + folderMenuWithoutFind;
    // The fake open service says it can open "mailto:"; Email only for files.
    const QStringList sendCommon{
        QStringLiteral("  Home dir"), QStringLiteral("  Documents"), QStringLiteral("  -"),
        QStringLiteral("  Desktop (create shortcut)"), QStringLiteral("  Start menu"),
        QStringLiteral("  Start panel"), QStringLiteral("  Autostart"), QStringLiteral("  -"),
        QStringLiteral("  Browse...")};
    const QStringList sendFiles = QStringList{QStringLiteral("Send>"), QStringLiteral("  Email..."),
                                              QStringLiteral("  -")}
                                  + sendCommon;
    // A folder has no "Email..." at the top, and the separator below it goes too; in return
    // "Favorites" is added at the end.
    const QStringList sendFolder = QStringList{QStringLiteral("Send>")} + sendCommon
                                   + QStringList{QStringLiteral("  -"), QStringLiteral("  Favorites")};
    const QStringList open{QStringLiteral("Open"), QStringLiteral("Open with...")};
    // Local entries: no network address to copy.
    const QStringList copyPaths{QStringLiteral("Copy path")};
    const QStringList fileActions{QStringLiteral("Copy"), QStringLiteral("Cut"),
                                  QStringLiteral("Rename..."), QStringLiteral("Remove"),
                                  QStringLiteral("Move to trash")};
    // Only a single folder gets "Paste", since it can be the target; it is off because the
    // clipboard is empty.
    const QStringList folderSelectionActions{
        QStringLiteral("Copy"),      QStringLiteral("Cut"),    QStringLiteral("Paste (off)"),
        QStringLiteral("Rename..."), QStringLiteral("Remove"), QStringLiteral("Move to trash")};
    // "Rename..." is missing for several entries, and the rows with two files expect no "Copy
    // path" either.
    const QStringList severalActions{QStringLiteral("Copy"), QStringLiteral("Cut"),
                                     QStringLiteral("Remove"), QStringLiteral("Move to trash")};

    // Without a file actions provider the menu still offers what it makes itself, but no create,
    // paste or properties items. The -1 says that the provider made by fill() stays untouched.
    QTest::newRow("no panel, current, nothing attached")
        << false << folder << none << 0 << false << false << false << false
        << find + sep + terminal << -1;
    // With "Find..." gone its separator has to go as well; the menu must not start with a line.
    QTest::newRow("no panel, current, find hidden")
        << false << folder << none << int(PopupMenu::HideFindAction) << false << false << false
        << false << terminal << -1;
    QTest::newRow("no panel, current, both") << false << folder << none << 0 << true << true << false
                                             << false << iconSize + sep + folderMenu << folder;
    QTest::newRow("no panel, current, icon sizes")
        << false << folder << none << 0 << true << false << false << false
        << iconSize + sep + find + sep + terminal << -1;
    // The hide flag of the file actions holds for selections only.
    QTest::newRow("no panel, current, file actions hidden")
        << false << folder << none << int(PopupMenu::HideFileActions) << true << true << false << false
        << iconSize + sep + folderMenu << folder;
    // The icon sizes are attached here but not expected: they belong to the menu of the current
    // folder, not to that of a selection.
    QTest::newRow("no panel, file") << false << selection << QStringLiteral("file") << 0 << true << true
                                    << false << false
                                    << open + sep + sendFiles + sep + copyPaths + sep + fileActions
                                           + sep + properties
                                    << selection;
    QTest::newRow("no panel, files") << false << selection << QStringLiteral("files") << 0 << true
                                     << true << false << false
                                     << open + sep + sendFiles + sep + severalActions + sep
                                            + properties
                                     << selection;
    QTest::newRow("no panel, link") << false << selection << QStringLiteral("link") << 0 << true << true
                                    << false << false
                                    << QStringList{QStringLiteral("Follow link"), QStringLiteral("-")}
                                           + open + sep + sendFiles + sep + copyPaths + sep
                                           + fileActions + sep + properties
                                    << selection;
    // "Open terminal in this folder" and "Copy path" form one group, so no separator stands
    // between them.
    QTest::newRow("no panel, folder") << false << selection << QStringLiteral("folder") << 0 << true
                                      << true << false << false
                                      << findIn + sep + open + sep + sendFolder + sep + terminal
                                             + copyPaths + sep + folderSelectionActions + sep
                                             + properties
                                      << selection;
    QTest::newRow("no panel, folder, find hidden")
        << false << selection << QStringLiteral("folder") << int(PopupMenu::HideFindAction) << true
        << true << false << false
        << open + sep + sendFolder + sep + terminal + copyPaths + sep + folderSelectionActions + sep
               + properties
        << selection;
    // A place is searched too; the header flags leave it out.
    QTest::newRow("no panel, place") << false << selection << QStringLiteral("place") << 0 << false
                                     << false << false << false
                                     << findIn + sep + QStringList{QStringLiteral("Open")} << -1;
    // The value 15 sets the four lowest hide flags at once. For a place that removes both "Find
    // in..." and "Open", and the menu stays empty.
    QTest::newRow("no panel, place, header flags")
        << false << selection << QStringLiteral("place") << 15 << false << false << false << false
        << QStringList() << -1;
    // Hiding the file actions takes "Copy path" with them but leaves "Properties...". The provider
    // is not updated in this case, hence the -1.
    QTest::newRow("no panel, file, file actions hidden")
        << false << selection << QStringLiteral("file") << int(PopupMenu::HideFileActions) << true
        << true << false << false << open + sep + sendFiles + sep + properties << -1;
    // Of the whole menu for a file only "Properties..." outlasts these four flags, and it needs no
    // update of the provider.
    QTest::newRow("no panel, file, header flags")
        << false << selection << QStringLiteral("file") << 15 << true << true << false << false
        << properties << -1;
    // An interpretation the menu does not know gives an empty menu, even with both providers
    // attached and a file selected.
    QTest::newRow("no panel, other interpretation")
        << false << 7 << QStringLiteral("file") << 0 << true << true << false << false << QStringList()
        << -1;
    // Icon sizes are attached but not shown: over a folder widget they follow the view settings,
    // while the plain panel in "no panel, current, both" shows them regardless.
    QTest::newRow("folder widget, current, no view settings")
        << true << folder << none << 0 << true << true << false << false << folderMenu << folder;
    // "Sort by" is filled as it opens.
    const QStringList viewModes{QStringLiteral("View>"), QStringLiteral("  List"),
                                QStringLiteral("  Icons"), QStringLiteral("  Table")};
    const QStringList sortBy{QStringLiteral("Sort by>")};
    // The full view group, in its order: view modes, sorting, icon sizes, hidden entries. One
    // separator then parts it from the folder's own items.
    QTest::newRow("folder widget, current, view settings")
        << true << folder << none << 0 << true << true << false << true
        << viewModes + sortBy + iconSize + QStringList{QStringLiteral("Show hidden")} + sep + folderMenu
        << folder;
    QTest::newRow("folder widget, current, view settings, show hidden hidden")
        << true << folder << none << int(PopupMenu::HideShowHiddenAction) << true << true << false
        << true << viewModes + sortBy + iconSize + sep + folderMenu << folder;
    QTest::newRow("folder widget, current, view settings, view modes hidden")
        << true << folder << none << int(PopupMenu::HideViewChooseActions) << false << true << false
        << true << sortBy + QStringList{QStringLiteral("Show hidden")} + sep + folderMenu << folder;
    // Here the four flags remove "Find..." and its separator only. The view group stays, and so do
    // the folder's file actions, because that flag does not count for the current folder.
    QTest::newRow("folder widget, current, view settings, header flags")
        << true << folder << none << 15 << false << true << false << true
        << viewModes + sortBy + QStringList{QStringLiteral("Show hidden")} + sep + folderMenuWithoutFind << folder;
    // The view group is about the folder, not about a selection.
    QTest::newRow("folder widget, file, view settings")
        << true << selection << QStringLiteral("file") << 0 << false << false << false << true
        << open + sep + sendFiles << -1;
    // Nothing is left for search results' empty space: the menu is not shown.
    QTest::newRow("folder widget, current, find mode")
        << true << folder << none << 0 << true << true << true << false << QStringList() << -1;
    // A search result may lie in any folder, so find mode adds "Open containing folder" to the
    // open group.
    QTest::newRow("folder widget, file, find mode")
        << true << selection << QStringLiteral("file") << 0 << true << true << true << false
        << open + QStringList{QStringLiteral("Open containing folder")} + sep + sendFiles + sep
               + copyPaths + sep + fileActions + sep + properties
        << selection;
    // Two groups disappear together with their separators, so "Find in..." is followed directly by
    // the terminal group.
    QTest::newRow("folder widget, folder, open and send hidden")
        << true << selection << QStringLiteral("folder")
        << int(PopupMenu::HideOpenActions | PopupMenu::HideSendActions) << true << true << false
        << false
        << findIn + sep + terminal + copyPaths + sep + folderSelectionActions + sep + properties
        << selection;
    // Search results are no place to search from.
    QTest::newRow("folder widget, folder, find mode")
        << true << selection << QStringLiteral("folder") << 0 << true << true << true << false
        << open + QStringList{QStringLiteral("Open containing folder")} + sep + sendFolder + sep
               + copyPaths + sep + folderSelectionActions + sep + properties
        << selection;
    QTest::newRow("folder widget, other interpretation")
        << true << 7 << QStringLiteral("file") << 0 << true << true << false << false << QStringList()
        << -1;
}

// Builds the menu a row describes, compares its items as text and then looks into the provider's
// private state to see whether, and with what, the menu updated it.
void TestPopupMenu::fill()
{
    QFETCH(bool, inFolderWidget);
    QFETCH(int, interpretation);
    QFETCH(QString, selected);
    QFETCH(int, hideFlags);
    QFETCH(bool, iconSizes);
    QFETCH(bool, fileActions);
    QFETCH(bool, findMode);
    QFETCH(bool, viewSettings);
    QFETCH(QStringList, texts);
    QFETCH(int, updatedWith);

    // A global setting that outlives the row, so each row sets it, also to false.
    Settings::ptr()->setShowViewSettingsInDirViewCtxMenu(viewSettings);
    QWidget panel;
    FolderWidget folderWidget;
    if (inFolderWidget) {
        QVERIFY(folderWidget.setCurrent(m_folder));
        folderWidget.setFindMode(findMode);
    }
    IconSizeActionsProvider iconSizeProvider;
    FileActionsProvider fileProvider;
    // A sign that the menu did not update the provider.
    fileProvider.setEntries(EntryList(), Entry(), -1);

    // The menu is declared after its possible parents and the providers, so it is destroyed first.
    // In the other order the parent would delete a menu that lives on the stack.
    PopupMenu menu(inFolderWidget ? static_cast<QWidget*>(&folderWidget) : &panel);
    const EntryList entries = m_entries.value(selected);
    menu.setMenuEntries(entries, m_folder,
                        FileActionsProvider::EntryInterpretation(interpretation));
    menu.setHideFlags(hideFlags);
    if (iconSizes) {
        iconSizeProvider.setIconSize(IconSize::Size22);
        menu.setIconSizeActionsProvider(&iconSizeProvider);
    }
    if (fileActions)
        menu.setFileActionsProvider(&fileProvider);
    if (inFolderWidget)
        menu.setFolderWidget(&folderWidget);
    menu.fillContextMenu();

    QCOMPARE(menuItemTree(menu), texts);
    // The menu has to report itself empty in exactly the rows that expect no items.
    QCOMPARE(menu.isEmpty(), texts.isEmpty());

    const FileActionsProviderPrivate* stored = FileActionsProviderPrivate::get(&fileProvider);
    QCOMPARE(stored->interpretation, updatedWith);
    // With -1 the provider still holds the empty values given above, so there is nothing of the
    // menu's to compare.
    if (updatedWith >= 0) {
        QCOMPARE(stored->entries, entries);
        QCOMPARE(stored->current, m_folder);
    }

    // Filling again starts from an empty menu.
    menu.fillContextMenu();
    // A second fill that only appended would list every item twice.
    QCOMPARE(menuItemTree(menu), texts);
}

void TestPopupMenu::mailOffered_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("canOpen");
    QTest::addColumn<int>("replyDelay");
    QTest::addColumn<bool>("offered");
    // Two conditions decide together: the service must say yes in time, and the selection must
    // hold files. The rows vary one of them at a time.
    QTest::newRow("files, yes") << QStringLiteral("files") << true << 0 << true;
    QTest::newRow("files, no") << QStringLiteral("files") << false << 0 << false;
    // A right click does not wait for a slow service: a late yes is a no.
    QTest::newRow("files, late yes") << QStringLiteral("files") << true << 5000 << false;
    QTest::newRow("folder, yes") << QStringLiteral("folder") << true << 0 << false;
}

void TestPopupMenu::mailOffered()
{
    QFETCH(QString, selected);
    QFETCH(bool, canOpen);
    QFETCH(int, replyDelay);
    QFETCH(bool, offered);

    // Reply and delay are set before the menu is filled, because the service is asked while
    // filling.
    QVERIFY(m_open.setReply(QStringLiteral("canOpen"), {canOpen}));
    QVERIFY(m_open.setReplyDelay(replyDelay));
    PopupMenu menu;
    menu.setMenuEntries(m_entries.value(selected), m_folder, FileActionsProvider::SelectedEntries);
    menu.fillContextMenu();
    // Reply and delay are put back before the checks: a failing QCOMPARE returns at once, and the
    // tests that follow would inherit a slow or refusing service.
    QVERIFY(m_open.setReplyDelay(0));
    QVERIFY(m_open.setReply(QStringLiteral("canOpen"), {true}));
    QCOMPARE(findMenuItem(menu, QStringLiteral("Email...")) != nullptr, offered);
    // Shows that the "Send" items were filled, so that a missing "Email..." means it was left out
    // and not that the whole submenu is absent.
    QVERIFY(findMenuItem(menu, QStringLiteral("Home dir")));
}

void TestPopupMenu::mail_data()
{
    // Names are raw bytes, not QString, because some rows hold bytes that are not valid UTF-8.
    QTest::addColumn<QList<QByteArray>>("names");
    // The name itself contains escapes. Decoded once too often it would turn into
    // "../.ssh/id_rsa", a path outside the folder.
    QTest::newRow("encoded path") << QList<QByteArray>{"%2E%2E%2F.ssh%2Fid_rsa"};
    // A "#" left bare would start a fragment and cut the path to "x", which is the name of one of
    // the decoys in mail().
    QTest::newRow("hash") << QList<QByteArray>{"x#y"};
    // Cut at the "?" this would become "q", the other decoy.
    QTest::newRow("question mark") << QList<QByteArray>{"q?x"};
    QTest::newRow("ampersand and equals") << QList<QByteArray>{"a&b=c"};
    // A "+" has to stay a plus and must not be taken for a blank, as form decoding would do.
    QTest::newRow("blank and plus") << QList<QByteArray>{"a b+c"};
    // A percent sign with no digits after it is a malformed escape unless it is encoded itself.
    QTest::newRow("percent") << QList<QByteArray>{"100%"};
    QTest::newRow("not UTF-8") << QList<QByteArray>{"caf\xe9 \xff\xfe"};
    QTest::newRow("newline") << QList<QByteArray>{"line\nbreak"};
    QTest::newRow("leading dash") << QList<QByteArray>{"-rf"};
    // 254 letters and one more byte make 255, the longest file name that common Linux file systems
    // take; the last byte is not valid UTF-8.
    QTest::newRow("255 bytes") << QList<QByteArray>{QByteArray(254, 'n') + "\xe9"};
    // The names are not in alphabetical order, so sorting them on the way would be noticed. "m%41"
    // would become "mA" if decoded too often.
    QTest::newRow("three in order") << QList<QByteArray>{"z", "a#1", "m%41"};
}

// "Email..." hands the open service a mailto URL whose attachments are the
// selected files themselves, whatever their names.
void TestPopupMenu::mail()
{
    QFETCH(QList<QByteArray>, names);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    EntryList entries;
    QList<QByteArray> paths;
    for (const QByteArray& name : names) {
        const QByteArray path = folder + '/' + name;
        QVERIFY(Marlin::Test::writeRaw(path, "x"));
        entries.append(VFS::ptr()->entry(QFile::decodeName(path)));
        // Makes sure the name survives the way through QString and the entry. Otherwise a later
        // mismatch would say nothing about the URL.
        QCOMPARE(QFile::encodeName(entries.last().localPath()), path);
        paths << path;
    }
    // Decoys that a wrongly built attachment would name instead.
    QVERIFY(Marlin::Test::writeRaw(folder + "/x", "decoy"));
    QVERIFY(Marlin::Test::writeRaw(folder + "/q", "decoy"));

    // Earlier tests open things through the same service, and the wait below expects exactly one
    // call.
    QVERIFY(m_open.clearCalls());
    PopupMenu menu;
    menu.setMenuEntries(entries, VFS::ptr()->entry(dir.path()), FileActionsProvider::SelectedEntries);
    menu.fillContextMenu();
    QAction* email = findMenuItem(menu, QStringLiteral("Email..."));
    QVERIFY(email);
    email->trigger();

    // The call arrives over the bus after trigger() has returned, so the check is repeated until
    // it is there.
    QTRY_COMPARE(m_open.calls(QStringLiteral("open")).size(), 1);
    const RecordedCall call = m_open.calls(QStringLiteral("open")).at(0);
    // The service takes a list of entries, so the mailto URL travels as the path of a single
    // entry, however many files are attached.
    const EntryList sent = qdbus_cast<EntryList>(call.arguments.value(0));
    QCOMPARE(sent.size(), 1);
    const QByteArray mailto = sent.first().path().toLatin1();
    // Plain ASCII: nothing for a reader to re-encode.
    QCOMPARE(QString::fromLatin1(mailto), sent.first().path());
    // Compares bytes and order: the decoded attachments must be the selected paths, one for one.
    QCOMPARE(attachedFiles(mailto), paths);
}

void TestPopupMenu::effects_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("member");
    // Holds one text, the argument after the entries. "%HOME%" and "%DESKTOP%" stand for entries
    // of the VFS; in other texts "%DIR%" is replaced by the path of the current folder.
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("open file") << QStringLiteral("file") << QStringLiteral("Open")
                               << QStringLiteral("open")
                               << QStringList{QStringLiteral("{workingDir: %DIR%}")};
    QTest::newRow("open several") << QStringLiteral("files") << QStringLiteral("Open")
                                  << QStringLiteral("open")
                                  << QStringList{QStringLiteral("{workingDir: %DIR%}")};
    // Without a navigation a folder opens through the service too.
    QTest::newRow("open folder without navigation")
        << QStringLiteral("folder") << QStringLiteral("Open") << QStringLiteral("open")
        << QStringList{QStringLiteral("{workingDir: %DIR%}")};
    QTest::newRow("open with") << QStringLiteral("file") << QStringLiteral("Open with...")
                               << QStringLiteral("open")
                               << QStringList{QStringLiteral("{dialog: true, workingDir: %DIR%}")};
    QTest::newRow("home") << QStringLiteral("file") << QStringLiteral("Home dir")
                          << QStringLiteral("copy") << QStringList{QStringLiteral("%HOME%")};
    // The text form of a null entry: no destination is given. browse() checks the same argument as
    // an entry.
    QTest::newRow("browse copies") << QStringLiteral("files") << QStringLiteral("Browse...")
                                   << QStringLiteral("copy") << QStringList{QStringLiteral("(, , 0)")};
    QTest::newRow("desktop shortcuts") << QStringLiteral("file")
                                       << QStringLiteral("Desktop (create shortcut)")
                                       << QStringLiteral("makeShortcuts")
                                       << QStringList{QStringLiteral("%DESKTOP%")};
}

// Items and the call that reaches the fake service, with the options or the
// destination it carries.
void TestPopupMenu::effects()
{
    QFETCH(QString, selected);
    QFETCH(QString, item);
    QFETCH(QString, member);
    QFETCH(QStringList, arguments);

    // Reaches the second fake service. Which of the two is looked at depends on the row's member,
    // but both are cleared first.
    FakeServiceControl fops(QStringLiteral("kavolinux.marlin.fops"));
    QVERIFY(m_open.clearCalls());
    QVERIFY(fops.clearCalls());
    PopupMenu menu;
    const EntryList entries = m_entries.value(selected);
    menu.setMenuEntries(entries, m_folder, FileActionsProvider::SelectedEntries);
    menu.fillContextMenu();
    QAction* action = findMenuItem(menu, item);
    QVERIFY(action);
    action->trigger();

    // Only "open" belongs to the open service; the other members in the table are file operations.
    FakeServiceControl& fake = member == QLatin1String("open") ? m_open : fops;
    QTRY_COMPARE(fake.calls(member).size(), 1);
    const RecordedCall call = fake.calls(member).at(0);
    // File operations carry a stamp first.
    const int first = member == QLatin1String("open") ? 0 : 1;
    // With "open" the entries are argument 0 and the options argument 1; with "copy" the stamp
    // moves them to 1 and the destination to 2.
    QCOMPARE(qdbus_cast<EntryList>(call.arguments.value(first)), entries);
    VFS* vfs = VFS::ptr();
    const QString expected = arguments.value(0);
    if (expected == QLatin1String("%HOME%"))
        QCOMPARE(qdbus_cast<Entry>(call.arguments.value(first + 1)), vfs->homeEntry());
    else if (expected == QLatin1String("%DESKTOP%"))
        QCOMPARE(qdbus_cast<Entry>(call.arguments.value(first + 1)), vfs->desktopEntry());
    else
        QCOMPARE(call.argumentTexts().value(first + 1),
                 QString(expected).replace(QLatin1String("%DIR%"), m_folder.localPath()));
}

void TestPopupMenu::find_data()
{
    QTest::addColumn<int>("interpretation");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("searched");
    // Data slots run after initTestCase(), so the shared entries are already filled here.
    const QString sub = m_selection.first().path();
    QTest::newRow("in the selected folder")
        << int(FileActionsProvider::SelectedEntries) << QStringLiteral("Find in...") << sub;
    QTest::newRow("in the current folder")
        << int(FileActionsProvider::CurrentFolder) << QStringLiteral("Find...") << m_folder.path();
}

// The find items open the find dialog on their folder, over the panel.
void TestPopupMenu::find()
{
    QFETCH(int, interpretation);
    QFETCH(QString, item);
    QFETCH(QString, searched);

    QWidget panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    PopupMenu menu(&panel);
    // The current folder is meant when nothing is selected, so that row passes an empty list, and
    // the folder to search comes from the second argument.
    menu.setMenuEntries(interpretation == FileActionsProvider::CurrentFolder ? EntryList()
                                                                             : m_selection,
                        m_folder, FileActionsProvider::EntryInterpretation(interpretation));
    menu.fillContextMenu();
    QAction* action = findMenuItem(menu, item);
    QVERIFY(action);
    QVERIFY(action->isEnabled());
    QCOMPARE(action->icon().name(), QStringLiteral("system-search"));
    // An icon can carry the right name and still draw nothing or something else, so the colour in
    // its middle is compared as well.
    QCOMPARE(MarlinTest::middleColour(action->icon()), MarlinTest::iconColour("system-search"));

    QString shown;
    QWidget* parent = nullptr;
    bool asked = false;
    // Prepared before the trigger, because the dialog opens and is closed again within trigger().
    // The values are copied inside the callback, while the dialog certainly exists.
    MarlinTest::answerNextDialog<FindDialog>([&](FindDialog* dialog) {
        asked = true;
        shown = FindDialogPrivate::get(dialog)->pLESearchDir->text();
        parent = dialog->parentWidget();
        dialog->reject();
    });
    action->trigger();
    // Without this a dialog that never came would only show up as an empty search path below.
    QVERIFY(asked);
    QCOMPARE(shown, searched);
    QCOMPARE(parent, &panel);
}

// A folder goes to autostart as a shortcut, a file as a copy; shortcuts first.
void TestPopupMenu::autostart()
{
    FakeServiceControl fops(QStringLiteral("kavolinux.marlin.fops"));
    QVERIFY(fops.clearCalls());
    const Entry file = m_entries.value(QStringLiteral("file")).first();
    const Entry folder = m_selection.first();
    PopupMenu menu;
    // The file is selected before the folder, so the order of the calls below cannot simply follow
    // the selection.
    menu.setMenuEntries(QVector<Entry>{file, folder}, m_folder, FileActionsProvider::SelectedEntries);
    menu.fillContextMenu();
    QAction* action = findMenuItem(menu, QStringLiteral("Autostart"));
    QVERIFY(action);
    action->trigger();

    // The two kinds need one call each. Waiting for the total also catches an extra call that has
    // arrived by then.
    QTRY_COMPARE(fops.calls().size(), 2);
    const QList<RecordedCall> calls = fops.calls();
    QCOMPARE(calls.at(0).member, QStringLiteral("makeShortcuts"));
    QCOMPARE(qdbus_cast<EntryList>(calls.at(0).arguments.value(1)), EntryList(folder));
    QCOMPARE(calls.at(1).member, QStringLiteral("copy"));
    QCOMPARE(qdbus_cast<EntryList>(calls.at(1).arguments.value(1)), EntryList(file));
    // Both calls carry the same destination, argument 2 after the stamp and the entries.
    const Entry autostart = VFS::ptr()->entry(Global::ptr()->autostartDirPath());
    for (const RecordedCall& call : calls)
        QCOMPARE(qdbus_cast<Entry>(call.arguments.value(2)), autostart);
}

void TestPopupMenu::browse_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("member");
    QTest::newRow("none") << int(Qt::NoModifier) << QStringLiteral("copy");
    QTest::newRow("shift") << int(Qt::ShiftModifier) << QStringLiteral("move");
    // Control together with Shift cancels the move; a check for Shift alone being set among others
    // would get this row wrong.
    QTest::newRow("shift and control") << int(Qt::ShiftModifier | Qt::ControlModifier)
                                       << QStringLiteral("copy");
}

// "Browse..." moves with Shift alone held and copies otherwise, to a folder
// the service asks for.
void TestPopupMenu::browse()
{
    QFETCH(int, modifiers);
    QFETCH(QString, member);

    FakeServiceControl fops(QStringLiteral("kavolinux.marlin.fops"));
    QVERIFY(fops.clearCalls());
    QWidget window;
    window.show();
    // The window must be on screen before its windowHandle() can take the key events below.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Through the window system, so that the application tracks the keys.
    const Qt::KeyboardModifiers held(modifiers);
    if (held & Qt::ControlModifier)
        QTest::keyPress(window.windowHandle(), Qt::Key_Control, Qt::ControlModifier);
    // Shift goes down second and is sent with the full set, which includes Control when that is
    // held already.
    if (held & Qt::ShiftModifier)
        QTest::keyPress(window.windowHandle(), Qt::Key_Shift, held);
    // Checks the precondition: if the application did not see the keys, the row would test a plain
    // copy instead.
    QCOMPARE(QGuiApplication::keyboardModifiers(), held);

    PopupMenu menu;
    menu.setMenuEntries(m_entries.value(QStringLiteral("files")), m_folder,
                        FileActionsProvider::SelectedEntries);
    menu.fillContextMenu();
    QAction* action = findMenuItem(menu, QStringLiteral("Browse..."));
    QVERIFY(action);
    action->trigger();
    // The keys are released in reverse order, and before the calls are compared, so that a failing
    // comparison does not leave them down for later tests.
    if (held & Qt::ShiftModifier)
        QTest::keyRelease(window.windowHandle(), Qt::Key_Shift, held & ~Qt::ShiftModifier);
    if (held & Qt::ControlModifier)
        QTest::keyRelease(window.windowHandle(), Qt::Key_Control, Qt::NoModifier);

    QTRY_COMPARE(fops.calls().size(), 1);
    QCOMPARE(fops.calls().at(0).member, member);
    // No destination is passed, which is how the service knows that it has to ask for one.
    QVERIFY(qdbus_cast<Entry>(fops.calls().at(0).arguments.value(2)).isNull());
}

void TestPopupMenu::terminal_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QStringList>("offered");
    // The terminal started; none when neither is offered.
    QTest::addColumn<QByteArray>("started");
    const QStringList both{QStringLiteral("wren-term"), QStringLiteral("x-terminal-emulator")};
    const QStringList alternative{QStringLiteral("x-terminal-emulator")};
    // Each pair has a printable title and the raw name, since a newline or a stray byte does not
    // belong in a row's title.
    const QList<std::pair<const char*, QByteArray>> names{{"blanks", " two  blanks "},
                                                          {"newline", "line\nbreak"},
                                                          {"leading dash", "-rf"},
                                                          {"percent", "50%d %f"},
                                                          {"not UTF-8", "caf\xe9"}};
    for (const auto& name : names) {
        // Both terminals are offered here and wren-term is expected, which shows that it comes
        // first.
        QTest::addRow("%s, wren-term", name.first) << name.second << both << QByteArray("wren-term");
        // The folders of all rows lie in the same directory and are not removed between rows. The
        // suffix " alt" gives the second row of a name its own folder, as creating it twice would
        // fail.
        QTest::addRow("%s, x-terminal-emulator", name.first)
            << name.second + " alt" << alternative << QByteArray("x-terminal-emulator");
    }
    // An empty expected program selects the other branch of the test: an error box and no start.
    QTest::newRow("neither installed") << QByteArray("plain") << QStringList() << QByteArray();
}

// The terminal starts in the selected folder, whatever its name, with no
// argument: the family's terminal, else Debian's alternative; without
// either the user is told of both.
void TestPopupMenu::terminal()
{
    QFETCH(QByteArray, name);
    QFETCH(QStringList, offered);
    QFETCH(QByteArray, started);

    const MarlinTest::OfferedTerminals terminals(m_recorder.path(), offered, MarlinTest::OfferedTerminals::Alone);
    QVERIFY(terminals.isValid());
    // The recorded working directory is compared byte for byte, so the path must be free of
    // symbolic links, which a temporary directory may contain.
    const QByteArray folder = QFile::encodeName(QDir(m_dir.path()).canonicalPath()) + '/' + name;
    // Created with the system call on the raw bytes, so no text conversion can alter the name. It
    // fails if the folder exists already.
    QVERIFY(::mkdir(folder.constData(), 0700) == 0);
    // Started before the trigger, because an error box would otherwise block the test while it
    // waits for an answer.
    WindowAnswerer answerer;
    answerer.start();
    PopupMenu menu;
    menu.setMenuEntries(VFS::ptr()->entry(QFile::decodeName(folder)), m_folder,
                        FileActionsProvider::SelectedEntries);
    menu.fillContextMenu();
    QAction* action = findMenuItem(menu, QStringLiteral("Open terminal in this folder"));
    QVERIFY(action);
    action->trigger();

    if (!started.isEmpty()) {
        // The terminal is a separate process, so its record appears some time after trigger(); the
        // limit leaves room for a slow machine.
        QVERIFY(QTest::qWaitFor([&] { return MarlinTest::argvRecordCount(m_recorder.path()) >= 1; }, 30000));
        const QList<MarlinTest::ArgvRecord> records = MarlinTest::takeArgvRecords(m_recorder.path());
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.at(0).program, started);
        // No argument means that the folder is given as working directory only. A name such as
        // "-rf" can then not be read as an option.
        QCOMPARE(records.at(0).arguments, QList<QByteArray>());
        QCOMPARE(records.at(0).workingDir, folder);
        QCOMPARE(answerer.boxes, QStringList());
    } else {
        QCOMPARE(answerer.boxes,
                 QStringList{QStringLiteral("Error:Can't start terminal application. Please check "
                                            "the installation of wren-term or x-terminal-emulator.")});
        // A start still under way would write its record later, so zero records prove something
        // only once no start is pending.
        QVERIFY(QTest::qWaitFor([&] { return !MarlinTest::argvStartsPending(m_recorder.path()); }, 30000));
        QCOMPARE(MarlinTest::argvRecordCount(m_recorder.path()), 0);
    }
}

// The view-mode and sort submenus act on the panel that opened the menu.
void TestPopupMenu::viewSubmenus()
{
    // Set explicitly, because the last row of fill() leaves this setting switched off.
    Settings::ptr()->setShowViewSettingsInDirViewCtxMenu(true);
    FolderWidget folderWidget;
    QVERIFY(folderWidget.setCurrent(m_folder));
    // Starts from the list mode, so that "Table" has to change something.
    folderWidget.applyListView();
    PopupMenu menu(&folderWidget);
    menu.setMenuEntries(EntryList(), m_folder, FileActionsProvider::CurrentFolder);
    menu.setFolderWidget(&folderWidget);
    menu.fillContextMenu();

    QAction* table = findMenuItem(menu, QStringLiteral("Table"));
    QVERIFY(table);
    table->trigger();
    QCOMPARE(folderWidget.model()->mode(), Model::TableViewMode);

    QAction* sortBy = findMenuItem(menu, QStringLiteral("Sort by"));
    QVERIFY(sortBy && sortBy->menu());
    // The submenu is filled by this signal. No menu is really opened here, so the test sends it by
    // hand.
    Q_EMIT sortBy->menu()->aboutToShow();
    QAction* descending = findMenuItem(*sortBy->menu(), QStringLiteral("Descending"));
    QVERIFY(descending);
    // The test does not choose the first order itself, so it compares with the one found here.
    const Qt::SortOrder before = folderWidget.sortPropertyOrder();
    descending->trigger();
    QVERIFY(folderWidget.sortPropertyOrder() != before);
}

// A folder opens in a new tab or in the window's other panel; the item's
// text follows the panels, and without a tab widget only the tab item stays.
void TestPopupMenu::openElsewhere()
{
    const Entry sub = m_selection.first();
    {
        // This part has a navigation but no tab widget. The panel item depends on that tab widget,
        // and the block ends the menu and its folder widget before the second part begins.
        FolderWidget alone;
        QVERIFY(alone.setCurrent(m_folder));
        PopupMenu menu(&alone);
        menu.setMenuEntries(m_selection, m_folder, FileActionsProvider::SelectedEntries);
        menu.setNavigation(alone.navigation());
        menu.fillContextMenu();
        QVERIFY(findMenuItem(menu, QStringLiteral("Open in a new tab")));
        QVERIFY(!findMenuItem(menu, QStringLiteral("Open in a new panel")));
        // Nothing to open it in: nothing happens.
        findMenuItem(menu, QStringLiteral("Open in a new tab"))->trigger();
    }

    QWidget window;
    auto* tabs = new ViewsTabWidget(&window);
    auto* container = new ViewContainer;
    container->setCurrent(m_folder);
    tabs->addViewContainer(container);
    // Only the menu's parent and tree differ between the cases below; what must be the same for
    // the item texts to be comparable is set here.
    const auto fill = [&](PopupMenu& menu) {
        menu.setMenuEntries(m_selection, m_folder, FileActionsProvider::SelectedEntries);
        menu.setNavigation(container->navigation());
        menu.fillContextMenu();
    };

    {
        PopupMenu menu(container->currentFolderWidget());
        fill(menu);
        QAction* panel = findMenuItem(menu, QStringLiteral("Open in a new panel"));
        QVERIFY(panel);
        // The split view exists as soon as trigger() returns, but the new panel reaches the folder
        // later, so only the second check is repeated.
        panel->trigger();
        QVERIFY(container->isTwoPanelModeEnabled());
        QTRY_COMPARE(container->rightFolderWidget()->currentEntry(), sub);
    }
    {
        PopupMenu menu(container->currentFolderWidget());
        fill(menu);
        // Relies on the block above having opened the second panel, which changes the item's text
        // from "a new panel" to "the other panel".
        QVERIFY(findMenuItem(menu, QStringLiteral("Open in the other panel")));
        TreeWidget tree(container->navigation());
        PopupMenu treeMenu(container->currentFolderWidget());
        // The tree is set before filling because the text is chosen then. Seen from a tree neither
        // panel is "the other", so the item names the inactive one.
        treeMenu.setTreeWidget(&tree);
        fill(treeMenu);
        QVERIFY(findMenuItem(treeMenu, QStringLiteral("Open in an inactive panel")));

        findMenuItem(menu, QStringLiteral("Open in a new tab"))->trigger();
        // The first tab keeps its place and the new one becomes the current tab, with the folder
        // shown a little later.
        QCOMPARE(tabs->count(), 2);
        QVERIFY(tabs->currentViewContainer() != container);
        QTRY_COMPARE(tabs->currentViewContainer()->currentEntry(), sub);
    }
}

void TestPopupMenu::treeConfiguration_data()
{
    QTest::addColumn<bool>("atRoot");
    QTest::newRow("at the root") << true;
    QTest::newRow("below the root") << false;
}

// The folder tree's own menu at its root configures the tree, modally,
// over the menu's window; below the root it has the properties item.
void TestPopupMenu::treeConfiguration()
{
    QFETCH(bool, atRoot);
    QWidget window;
    TreeWidget tree(nullptr, &window);
    // Shown first, so that the window has a native handle; nativeParentWidget() below looks for
    // the nearest ancestor that has one.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PopupMenu menu(&tree);
    menu.setTreeWidget(&tree);
    FileActionsProvider provider;
    menu.setFileActionsProvider(&provider);
    const Entry current = atRoot ? VFS::ptr()->rootEntry() : m_folder;
    // Guards the rows themselves: the temporary folder must not count as a root, and the root
    // entry must.
    QCOMPARE(current.isRoot(), atRoot);
    menu.setMenuEntries(EntryList(), current, FileActionsProvider::CurrentFolder);
    menu.fillContextMenu();
    const QStringList items = menuItemTree(menu);
    QCOMPARE(items.contains(QStringLiteral("Configure tree...")), atRoot);
    QCOMPARE(items.contains(QStringLiteral("Properties...")), !atRoot);
    QVERIFY(!items.contains(QStringLiteral("Configure categories...")));
    // Below the root there is no item that opens the configuration, so the rest applies to the
    // root only.
    if (!atRoot)
        return;
    QWidget* parent = nullptr;
    bool modal = false;
    MarlinTest::answerNextDialog<TreeConfigDialog>([&](TreeConfigDialog* dialog) {
        parent = dialog->parentWidget();
        modal = dialog->isModal();
        // Ends the modal dialog, without which trigger() would not come back.
        dialog->reject();
    });
    findMenuItem(menu, QStringLiteral("Configure tree..."))->trigger();
    QCOMPARE(parent, menu.nativeParentWidget());
    // The tree is the menu's parent, but as an ordinary child widget it has no native window of
    // its own, so the search goes on to the window.
    QCOMPARE(parent, &window);
    QVERIFY(modal);
}

void TestPopupMenu::settersStored()
{
    PopupMenu menu;
    // Points to the menu's live private data, so each check below sees what the setters have
    // stored since.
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
    // Pins the numbers of the two flags: their bits together make 0x21, or 33.
    QCOMPARE(int(stored->hideFlags), 0x21);
    QCOMPARE(stored->iconSizeActionsProvider, &iconSizeProvider);
    QCOMPARE(stored->fileActionsProvider, &fileProvider);
    // Storing changes nothing in the menu until it is filled.
    QVERIFY(menu.isEmpty());
    // Null detaches a provider again. The menu does not own them; both live on this test's stack.
    menu.setIconSizeActionsProvider(nullptr);
    menu.setFileActionsProvider(nullptr);
    QVERIFY(!stored->iconSizeActionsProvider);
    QVERIFY(!stored->fileActionsProvider);
    // No test step has set these four, so they must still be null after the other setters have
    // run.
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
    // A spy is valid only if the signal exists and could be connected. Nothing needs to be emitted
    // for this check.
    QVERIFY(QSignalSpy(&provider, &FileActionsProvider::needActionsUpdate).isValid());
    QVERIFY(QSignalSpy(&provider, &FileActionsProvider::needShortcutActionUpdate).isValid());

    provider.setEntries(m_selection, m_folder, 1);
    QCOMPARE(stored->entries, m_selection);
    QCOMPARE(stored->current, m_folder);
    QCOMPARE(stored->interpretation, 1);
    // updateActions() stores its arguments as setEntries() does, here replacing the selection by
    // an empty list and the interpretation 1 by 0.
    provider.updateActions(EntryList(), m_folder, 0);
    QVERIFY(stored->entries.isEmpty());
    QCOMPARE(stored->interpretation, 0);

    QWidget first;
    QWidget second;
    provider.setShortcutWidget(&first);
    // Setting the same widget again must change nothing; after that the widget is exchanged and
    // finally removed with null.
    provider.setShortcutWidget(&first);
    QCOMPARE(stored->shortcutWidget.data(), &first);
    provider.setShortcutWidget(&second);
    QCOMPARE(stored->shortcutWidget.data(), &second);
    provider.setShortcutWidget(nullptr);
    QVERIFY(!stored->shortcutWidget);
}

QTEST_MAIN(TestPopupMenu)
#include "tst_popupmenu.moc"

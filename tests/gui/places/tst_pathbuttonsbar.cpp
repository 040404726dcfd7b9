// The path buttons over real folders and inotify, with a real navigation,
// the fake VFS service for the places and the fake file-operation service
// for drops.

#include "runtime/clipboard.h"
#include "mounting/entrywatcher.h"
#include "fakeservicecontrol.h"
#include "fakevfsservice.h"
#include "fileoperationcalls.h"
#include "places/navigation.h"
#include "places/pathbutton.h"
#include "places/pathbuttonsbar.h"
#include "places/pathdirlabel.h"
#include "places/pathemptyspacewidget.h"
#include "proposeddrag.h"
#include "models/props.h"
#include "storageplace.h"
#include "testicontheme.h"
#include "vfs.h"
#include "windowanswerer.h"
#include "wreniconlabel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeServiceControl;
using MarlinTest::Proposed;
using MarlinTest::FakeVfsService;
using MarlinTest::RecordedCall;
using MarlinTest::entryText;
using MarlinTest::fileOperationCalls;

using Items = QVector<PathButtonsBar::Item>;
// Lets the expected items travel through QVariant, which addColumn() and QFETCH use for the test
// data.
Q_DECLARE_METATYPE(Items)

namespace {

// The names that must reach the screen and the file system unchanged.
QList<QPair<const char*, QByteArray>> oddNames()
{
    // Kept as bytes because the first name is not valid UTF-8 and could not be written as ordinary
    // text. The last one has 250 + 4 = 254 bytes, one below the usual limit of 255 for a file
    // name. Both names() and dropOnButton() go through the whole list.
    return {
        {"not UTF-8", QByteArray("caf\xe9 \xff\xfe")},
        {"blanks", QByteArray(" two  blanks ")},
        {"newline", QByteArray("line\nbreak")},
        {"percent", QByteArray("100% %41")},
        {"ampersand", QByteArray("R&D")},
        {"markup", QByteArray("<b>x<img src=a.png>")},
        {"leading dash", QByteArray("-rf")},
        {"near NAME_MAX", QByteArray(250, 'n') + "&<i>"},
    };
}

} // namespace

// Puts a PathButtonsBar on a Navigation and checks what it shows, how it follows moves, and what
// clicks, menus and drops lead to. initTestCase() creates the folders below m_root and starts
// m_service, which answers questions about places, before VFS is first used. Most tests move the
// navigation to a folder, build the bar and compare its buttons with the folder names. m_fops
// records the file operations that a drop asks for. The folders are shared by all tests, so a test
// that removes or needs special ones creates them itself.
class TestPathButtonsBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void breadcrumbs_data();
    void breadcrumbs();
    void shownAsItems();
    void emptyPathKeepsButtons();
    void buttonsReused();
    void names_data();
    void names();
    void fitting_data();
    void fitting();
    void resizeBurstFitsOnce();
    void vanishedPathDoesNothing();
    void emptyPathEmitsNothing();
    void placeMenuNotShown();
    void folderMenuCopiesPath();
    void dropOnButton();
    void watcherRefreshesIcon();
    void withoutNavigation();

private:
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    Entry entry(const QString& name) const { return VFS::ptr()->entry(path(name)); }
    // The items of a local folder: the places down to the file system, then
    // one per folder, opened by its place path.
    static Items localItems(const QString& localPath);
    // Joins folder and name as bytes and decodes the result once, so a name that is not valid
    // UTF-8 still leads to the file with exactly those bytes.
    QString fromBytes(const QByteArray& name) const
    {
        return QFile::decodeName(QFile::encodeName(path(QStringLiteral("names"))) + '/' + name);
    }

    // Created in initTestCase() rather than with the test object, so its replies can be set before
    // it starts.
    std::unique_ptr<FakeVfsService> m_service;
    FakeServiceControl m_fops{QStringLiteral("kavolinux.marlin.fops")};
    QTemporaryDir m_dir;
    // The canonical form of the temporary directory, as paths are compared as text.
    QString m_root;
};

// For "/tmp/x" this gives Computer, File System, then tmp with the path "File System/tmp" and x
// with "File System/tmp/x". The expected paths are thus place paths, even though the folder is
// given by its local path.
Items TestPathButtonsBar::localItems(const QString& localPath)
{
    const QString fs = QStringLiteral("File System");
    Items items{{QStringLiteral("Computer"), QStringLiteral("Computer")}, {fs, fs}};
    QString at = fs;
    // The leading slash is dropped first, or split() would yield an empty first part and with it
    // an item without a name.
    for (const QString& part : localPath.mid(1).split(QLatin1Char('/'))) {
        at += QLatin1Char('/') + part;
        items.append({part, at});
    }
    return items;
}

void TestPathButtonsBar::initTestCase()
{
    MarlinTest::useTestIconTheme();
    QVERIFY(m_dir.isValid());
    m_root = QDir(m_dir.path()).canonicalPath();
    QDir root(m_root);
    for (const char* folder : {"docs/sub", "stick/in/deep", "a/b/c/d/e", "gone/inner", "names"})
        QVERIFY(root.mkpath(QLatin1String(folder)));
    // The "place path" row opens Home/work/sub, and breadcrumbs() checks that each step exists, so
    // the folders must really be there.
    QVERIFY(QDir::home().mkpath(QStringLiteral("work/sub")));
    m_service = std::make_unique<FakeVfsService>();
    // A mounted stick.
    StoragePlace stick;
    stick.m_name = QStringLiteral("Stick");
    stick.m_udi = QStringLiteral("/dev/sdx1");
    stick.m_type = StoragePlace::UsbDisk;
    stick.m_mounted = true;
    stick.m_mountable = true;
    // The stick is mounted on a folder made above, so "Storage devices/Stick/in" leads to the real
    // folder stick/in.
    stick.m_mountPoint = path(QStringLiteral("stick"));
    // The reply is set and the service started before VFS::ptr() is first called, so a question
    // asked right at its creation finds its answer.
    m_service->setReply(QStringLiteral("StoragePlacesManager"),
                        QStringLiteral("availableStoragePlaces"),
                        {QVariant::fromValue(StoragePlaceList{stick})});
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    QVERIFY(m_fops.clearCalls());
}

void TestPathButtonsBar::cleanupTestCase()
{
    m_service.reset();
}

// Each row gives an entry, the base above the first item, and the items expected. The base itself
// is not shown: with "_" the row starts at Computer, with Computer it starts one item later.
void TestPathButtonsBar::breadcrumbs_data()
{
    QTest::addColumn<QString>("entryPath");
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<Items>("items");

    const QString local = path(QStringLiteral("docs/sub"));
    QTest::newRow("local folder under the root place") << local << "_" << localItems(local);
    // The head of a place path is its first place: the places above it,
    // then the rest of the path.
    QTest::newRow("place path")
        << "Home/work/sub" << "_"
        << Items{{"Computer", "Computer"}, {"Home", "Home"}, {"work", "Home/work"},
                 {"sub", "Home/work/sub"}};
    // The storage place shows its path component.
    QTest::newRow("below a storage-device place")
        << "Storage devices/Stick/in" << "_"
        << Items{{"Computer", "Computer"},
                 {"Storage devices", "Storage devices"},
                 {"Stick", "Storage devices/Stick"},
                 {"in", "Storage devices/Stick/in"}};
    // mid(1) drops the Computer item, which is the base here.
    QTest::newRow("top-level entry as base")
        << local << "Computer" << localItems(local).mid(1);
    QTest::newRow("a place") << "File System" << "_"
                             << Items{{"Computer", "Computer"}, {"File System", "File System"}};
    // An empty path has no steps, not even the places that the other rows start with.
    QTest::newRow("empty path") << QString() << "_" << Items();
}

void TestPathButtonsBar::breadcrumbs()
{
    QFETCH(QString, entryPath);
    QFETCH(QString, basePath);
    QFETCH(Items, items);
    VFS* vfs = VFS::ptr();
    // An empty path stands for a default-constructed Entry and is not passed to VFS. The check
    // below makes sure that no other row turned out empty by mistake.
    const Entry shown = entryPath.isEmpty() ? Entry() : vfs->entry(entryPath);
    QCOMPARE(shown.path().isEmpty(), entryPath.isEmpty());
    // Called without a bar, so the rows check the splitting of the path on its own.
    const Items actual = PathButtonsBar::breadcrumbs(shown, vfs->entry(basePath));
    QStringList texts;
    for (const PathButtonsBar::Item& item : actual)
        texts << item.text + QLatin1String(" | ") + item.path;
    // The lists are compared by hand so that a failure prints each item as text and path.
    QVERIFY2(actual == items, qPrintable(texts.join(QLatin1String("; "))));
    // Every path opens the entry of its step.
    for (const PathButtonsBar::Item& item : actual)
        QVERIFY(vfs->isEntryExists(vfs->entry(item.path)));
}

// The bar shows the items: a button with an arrow for each but the last,
// the last in the bold label, the icon of the entry first.
void TestPathButtonsBar::shownAsItems()
{
    QWidget widget;
    Navigation navigation(&widget);
    const Entry shown = entry(QStringLiteral("docs/sub"));
    // The navigation has its folder before the bar is built, so the constructor has to pick it up
    // without a signal.
    QVERIFY(navigation.setCurrent(shown));
    PathButtonsBar bar(&navigation);
    const Items items = localItems(shown.path());
    const QList<PathButton*> buttons = bar.buttons();
    // The last item is the label, so there is one button fewer than there are items.
    QCOMPARE(buttons.size(), items.size() - 1);
    for (int i = 0; i < buttons.size(); ++i) {
        QCOMPARE(buttons.at(i)->text(), items.at(i).text);
        QCOMPARE(buttons.at(i)->path(), items.at(i).path);
        QVERIFY(buttons.at(i)->hasSeparator());
        QCOMPARE(buttons.at(i)->parentWidget(), &bar);
    }
    auto* label = bar.findChild<PathDirLabel*>();
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("sub"));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(label->font().bold());
    auto* icon = bar.findChild<WrenIconLabel*>();
    QVERIFY(icon);
    QVERIFY(!icon->icon().isNull());
    QCOMPARE(icon->pixelMetricForIconSize(), QStyle::PM_SmallIconSize);
    QVERIFY(bar.findChild<PathEmptySpaceWidget*>());

    // The navigation's moves rebuild it.
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("docs"))));
    // One folder up means one item fewer, and the last of those is again the label: size - 1 items
    // give size - 2 buttons.
    QCOMPARE(bar.buttons().size(), items.size() - 2);
    QCOMPARE(label->text(), QStringLiteral("docs"));
}

// An empty entry clears the label but leaves the row of buttons alone.
void TestPathButtonsBar::emptyPathKeepsButtons()
{
    QWidget widget;
    Navigation navigation(&widget);
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("docs/sub"))));
    PathButtonsBar bar(&navigation);
    const QList<PathButton*> before = bar.buttons();
    bar.slotCurrentChanged(Entry());
    // The lists hold pointers, so this also shows that the buttons were not rebuilt with the same
    // texts.
    QCOMPARE(bar.buttons(), before);
    QCOMPARE(bar.findChild<PathDirLabel*>()->text(), QString());
}

// Moves from a deep folder to a shallow one and back, comparing pointers to see which widgets
// survive.
void TestPathButtonsBar::buttonsReused()
{
    QWidget widget;
    Navigation navigation(&widget);
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("a/b/c/d/e"))));
    PathButtonsBar bar(&navigation);
    const QList<PathButton*> deep = bar.buttons();
    PathDirLabel* label = bar.findChild<PathDirLabel*>();

    // Shallow: the first buttons stay, the surplus ones go (later).
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("a/b"))));
    const QList<PathButton*> shallow = bar.buttons();
    // From a/b/c/d/e to a/b is three folders up, so exactly the last three buttons go and the
    // others are the same objects as before.
    QCOMPARE(shallow, deep.mid(0, deep.size() - 3));
    QList<QPointer<PathButton>> surplus;
    for (PathButton* button : deep.mid(shallow.size())) {
        // The surplus buttons are hidden at once but deleted later, so right after the move they
        // can still be asked.
        QVERIFY(button->isHidden());
        surplus << button;
    }
    // A QPointer turns null when its object is destroyed, so this waits until all three are gone.
    QTRY_VERIFY(std::all_of(surplus.cbegin(), surplus.cend(),
                            [](const QPointer<PathButton>& p) { return p.isNull(); }));

    // Deep again: the kept ones reused, new ones after them.
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("a/b/c/d/e"))));
    const QList<PathButton*> again = bar.buttons();
    QCOMPARE(again.size(), deep.size());
    QCOMPARE(again.mid(0, shallow.size()), shallow);
    // The deepest folder, e, is in the label, which makes d the last button.
    QCOMPARE(again.last()->text(), QStringLiteral("d"));
    QCOMPARE(bar.findChild<PathDirLabel*>(), label);
    // The label is moved along as the row grows and shrinks; a second one must not appear.
    QCOMPARE(bar.findChildren<PathDirLabel*>().size(), 1);
}

void TestPathButtonsBar::names_data()
{
    QTest::addColumn<QByteArray>("name");
    for (const auto& row : oddNames())
        QTest::newRow(row.first) << row.second;
}

// A name shows as its displayed name, never as markup or mnemonic, and its
// button opens exactly that folder.
void TestPathButtonsBar::names()
{
    QFETCH(QByteArray, name);
    // The path is put together from bytes, as the name may not survive a detour through text on
    // its own.
    const QByteArray bytes = QFile::encodeName(path(QStringLiteral("names"))) + '/' + name;
    QVERIFY(QDir().mkpath(QFile::decodeName(bytes + "/inner")));
    const Entry folder = VFS::ptr()->entry(QFile::decodeName(bytes));
    // Confirms that VFS itself keeps the bytes, so a failure further down points at the bar.
    QCOMPARE(QFile::encodeName(folder.localPath()), bytes);
    const QString shown = Props::ptr()->displayedName(folder);
    QCOMPARE(QFile::encodeName(shown), name);

    QWidget widget;
    Navigation navigation(&widget);
    QVERIFY(navigation.setCurrent(folder));
    PathButtonsBar bar(&navigation);
    // The folder is the current one here, so its name is in the label. After the move to inner
    // below, the same name is on the last button.
    QCOMPARE(bar.findChild<PathDirLabel*>()->text(), shown);
    QCOMPARE(bar.findChild<PathDirLabel*>()->textFormat(), Qt::PlainText);

    QVERIFY(navigation.setCurrent(VFS::ptr()->entry(QFile::decodeName(bytes + "/inner"))));
    PathButton* button = bar.buttons().constLast();
    // text() gives the plain name. The inner tool button holds it with doubled ampersands, so
    // "R&D" is "R&&D" there, and would otherwise be drawn with D as a mnemonic.
    QCOMPARE(button->text(), shown);
    // What the button draws ("&&" is drawn as "&"), and no key of its own.
    QCOMPARE(button->toolButton()->text().replace(QLatin1String("&&"), QLatin1String("&")), shown);
    QVERIFY(QKeySequence::mnemonic(button->toolButton()->text()).isEmpty());
    QSignalSpy moved(&navigation, &Navigation::currentChanged);
    // Leads from inner back up to the folder. Comparing the bytes shows that exactly this one was
    // opened and not another that looks the same.
    button->toolButton()->click();
    QCOMPARE(moved.size(), 1);
    QCOMPARE(QFile::encodeName(navigation.current().localPath()), bytes);
}

// The numbers in room count buttons from the end, with 0 as the deepest. The bar gets the sum of
// their minimum widths plus extra pixels, and visible says how many buttons should then show, with
// -1 for all of them.
void TestPathButtonsBar::fitting_data()
{
    // Room left for the buttons, in the minimum widths of the last buttons:
    // (deepest, wide, narrow) then everything above them.
    QTest::addColumn<QList<int>>("room");
    QTest::addColumn<int>("extra");
    QTest::addColumn<int>("visible");
    QTest::newRow("all") << QList<int>{} << 10000 << -1;
    QTest::newRow("none") << QList<int>{} << 0 << 0;
    QTest::newRow("the deepest") << QList<int>{0} << 0 << 1;
    // One pixel too few is enough to hide the button; it is not squeezed.
    QTest::newRow("a pixel short of the deepest") << QList<int>{0} << -1 << 0;
    // The wide one does not fit, and neither does the narrow one before it
    // though it would.
    QTest::newRow("wide hides what is before it") << QList<int>{0, 2} << 0 << 1;
    QTest::newRow("the deepest two") << QList<int>{0, 1} << 0 << 2;
    QTest::newRow("the deepest three") << QList<int>{0, 1, 2} << 0 << 3;
}

// Gives the bar an exact width and checks that the buttons shown are an unbroken run at the end of
// the row.
void TestPathButtonsBar::fitting()
{
    QFETCH(QList<int>, room);
    QFETCH(int, extra);
    QFETCH(int, visible);
    const QString wide(60, QLatin1Char('W'));
    QVERIFY(QDir(m_root).mkpath(QStringLiteral("n/") + wide + QStringLiteral("/deepest/here")));
    QWidget widget;
    Navigation navigation(&widget);
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("n/") + wide + QStringLiteral("/deepest/here"))));
    // A child: a window would not shrink below its layout's minimum.
    QWidget window;
    window.resize(2000, 100);
    PathButtonsBar bar(&navigation, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QList<PathButton*> buttons = bar.buttons();
    const int n = buttons.size();
    QCOMPARE(buttons.at(n - 2)->text(), wide);
    // The row {0, 2} depends on this: the room for deepest and n together must be too small for
    // the wide button between them.
    QVERIFY(buttons.at(n - 2)->minimumWidth() > buttons.at(n - 3)->minimumWidth()
            + buttons.at(n - 1)->minimumWidth());

    auto* layout = bar.layout();
    // What the bar needs apart from its buttons: both frame edges, the margins, the icon and the
    // label.
    int overhead = 2 * bar.frameWidth() + layout->contentsMargins().left()
        + layout->contentsMargins().right() + bar.findChild<WrenIconLabel*>()->sizeHint().width()
        + bar.findChild<PathDirLabel*>()->sizeHint().width() + 4;
    int width = overhead + extra;
    for (int fromEnd : room)
        width += buttons.at(n - 1 - fromEnd)->minimumWidth();
    // Attached after the window is shown and just before the resize whose fitting is to be waited
    // for.
    QSignalSpy fitted(&bar, &PathButtonsBar::buttonsUpdated);
    bar.resize(width, bar.height());
    QTRY_VERIFY(!fitted.isEmpty());
    // The -1 of the data row becomes the real number of buttons, which depends on how deep the
    // temporary directory lies.
    if (visible < 0)
        visible = n;
    // With 8 buttons and 2 visible, those at 6 and 7 must show and 0 to 5 must be hidden.
    for (int i = 0; i < n; ++i)
        QVERIFY2(buttons.at(i)->isVisible() == (i >= n - visible), qPrintable(buttons.at(i)->text()));
    // The icon and the label keep their place even when no button fits.
    QVERIFY(bar.findChild<WrenIconLabel*>()->isVisible());
    QVERIFY(bar.findChild<PathDirLabel*>()->isVisible());
}

// Fitting is put off to the event loop, so several resizes in a row must end in a single pass.
void TestPathButtonsBar::resizeBurstFitsOnce()
{
    QWidget widget;
    Navigation navigation(&widget);
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("a/b/c/d/e"))));
    QWidget window;
    window.resize(700, 100);
    PathButtonsBar bar(&navigation, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Lets work left over from showing the window finish, so that it is not counted as part of the
    // burst.
    QCoreApplication::processEvents();
    QSignalSpy fitted(&bar, &PathButtonsBar::buttonsUpdated);
    // Ten resizes, from 100 to 550 pixels. None of them may fit the buttons on the spot, which the
    // empty spy shows.
    for (int width = 100; width < 600; width += 50)
        bar.resize(width, bar.height());
    QVERIFY(fitted.isEmpty());
    QTRY_COMPARE(fitted.size(), 1);
    // Two more rounds give a second fitting that was queued late the chance to show up.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(fitted.size(), 1);
}

void TestPathButtonsBar::vanishedPathDoesNothing()
{
    // Created again here, since this test removes the folder and must not depend on an earlier
    // state.
    QVERIFY(QDir(m_root).mkpath(QStringLiteral("gone/inner")));
    QWidget widget;
    Navigation navigation(&widget);
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("gone/inner"))));
    PathButtonsBar bar(&navigation);
    PathButton* button = bar.buttons().constLast();
    QCOMPARE(button->text(), QStringLiteral("gone"));
    // rmpath() removes inner and then the gone folder it leaves empty. The line after it checks
    // the outcome that matters, whichever way it came about.
    QVERIFY(QDir(m_root).rmpath(QStringLiteral("gone/inner")) || !QDir(path("gone")).exists());
    QVERIFY(!QDir(path("gone")).exists());
    QSignalSpy moved(&navigation, &Navigation::currentChanged);
    // The vanished folder is tried in two ways: through the button with its own place path, and by
    // handing the local path straight to the bar.
    button->toolButton()->click();
    bar.pathTriggered(path(QStringLiteral("gone")));
    QVERIFY(moved.isEmpty());
}

// Uses a single button without a bar. With an empty path a click emits nothing; after a second
// setup() with a path, the same button emits that path once.
void TestPathButtonsBar::emptyPathEmitsNothing()
{
    PathButton button;
    QSignalSpy triggered(&button, &PathButton::pathTriggered);
    button.setup(QStringLiteral("x"), QString(), true);
    button.toolButton()->click();
    QVERIFY(triggered.isEmpty());
    button.setup(QStringLiteral("x"), QStringLiteral("Computer"), false);
    QVERIFY(!button.hasSeparator());
    button.toolButton()->click();
    QCOMPARE(triggered.size(), 1);
    QCOMPARE(triggered.at(0).at(0).toString(), QStringLiteral("Computer"));
}

void TestPathButtonsBar::placeMenuNotShown()
{
    QWidget widget;
    Navigation navigation(&widget);
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("docs"))));
    PathButtonsBar bar(&navigation);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // Computer is a place and not a folder, so its button has no path to copy and must not open a
    // menu.
    PathButton* computer = bar.buttons().constFirst();
    QCOMPARE(computer->path(), QStringLiteral("Computer"));
    // The event goes to the inner tool button, but the request has to come from the PathButton
    // around it.
    QSignalSpy requested(computer, &QWidget::customContextMenuRequested);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2),
                            computer->toolButton()->mapToGlobal(QPoint(2, 2)));
    // A menu that opened would keep this call from returning.
    QApplication::sendEvent(computer->toolButton(), &event);
    // The request arrived, so the missing menu was a decision and not a lost event.
    QCOMPARE(requested.size(), 1);
    QVERIFY(!QApplication::activePopupWidget());
}

// A folder's button offers "Copy path", which puts its local path, bytes
// and all, on the clipboard.
void TestPathButtonsBar::folderMenuCopiesPath()
{
    // Decoding this name as a URL would turn %41 into A, and the \xff byte is not valid UTF-8, so
    // a detour through either would change the copied path.
    const QByteArray name("odd \xff %41\n-x");
    const QString folder = fromBytes(name);
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/inner")));
    QWidget widget;
    Navigation navigation(&widget);
    QVERIFY(navigation.setCurrent(VFS::ptr()->entry(folder + QStringLiteral("/inner"))));
    PathButtonsBar bar(&navigation);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    PathButton* button = bar.buttons().constLast();
    QCOMPARE(QFile::encodeName(button->text()), name);

    QStringList texts;
    MarlinTest::WindowAnswerer answerer;
    // Called with the open menu while sendEvent() below has not yet returned. It notes the texts
    // of all actions and triggers the one that copies.
    answerer.onMenu = [&texts](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            texts << action->text();
            if (action->text() == QStringLiteral("Copy path"))
                action->trigger();
        }
    };
    answerer.start();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2),
                            button->toolButton()->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(button->toolButton(), &event);
    // One menu with exactly one action: an extra entry would fail the next comparison.
    QCOMPARE(answerer.menus.size(), 1);
    QCOMPARE(texts, QStringList{QStringLiteral("Copy path")});
    // Compared as encoded file names, so the bytes decide and not how the text looks.
    QCOMPARE(QFile::encodeName(QGuiApplication::clipboard()->text()), QFile::encodeName(folder));
}

// Files dropped on a button go into its folder, their names unchanged.
void TestPathButtonsBar::dropOnButton()
{
    QVERIFY(QDir(m_root).mkpath(QStringLiteral("drop/target/here")));
    EntryList dragged;
    // One file for each odd name, all in drop and outside the target folder.
    for (const auto& row : oddNames()) {
        const QByteArray bytes = QFile::encodeName(path(QStringLiteral("drop"))) + '/' + row.second;
        QFile file(QFile::decodeName(bytes));
        QVERIFY(file.open(QIODevice::WriteOnly));
        dragged << Clipboard::compatibleEntry(VFS::ptr()->entry(QFile::decodeName(bytes)));
    }
    QWidget widget;
    Navigation navigation(&widget);
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("drop/target/here"))));
    PathButtonsBar bar(&navigation);
    PathButton* button = bar.buttons().constLast();
    QCOMPARE(button->text(), QStringLiteral("target"));
    QToolButton* target = button->toolButton();
    // The drop is delivered to the inner tool button, so that is the widget which has to accept
    // it.
    QVERIFY(target->acceptDrops());

    // Forgets earlier calls, so the size of 1 below counts this drop alone.
    QVERIFY(m_fops.clearCalls());
    std::unique_ptr<QMimeData> data(Clipboard::ptr()->dragMimeData(dragged));
    const auto all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    const QPoint at(2, 2);
    // Enter, move and drop are sent in the order of a real drag. The source offers copy, move and
    // link, so the choice is left to the target.
    Proposed<QDragEnterEvent> enter(Qt::CopyAction, at, all, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    Proposed<QDragMoveEvent> move(Qt::CopyAction, at, all, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QVERIFY(move.isAccepted());
    // A menu that opened would keep this call from returning.
    Proposed<QDropEvent> drop(Qt::CopyAction, QPointF(at), all, data.get(), Qt::LeftButton,
                              Qt::ControlModifier);
    QApplication::sendEvent(target, &drop);
    // The request goes to a service and may arrive late, so it is waited for. The Ctrl key held
    // during the drop selects the copy without asking.
    QTRY_COMPARE(fileOperationCalls(m_fops).size(), 1);
    const RecordedCall call = fileOperationCalls(m_fops).constFirst();
    QCOMPARE(call.member, QStringLiteral("copy"));
    const Entry folder = Clipboard::compatibleEntry(entry(QStringLiteral("drop/target")));
    // The first argument is skipped; the two after it must be the dragged entries, in their order,
    // and the target folder.
    QCOMPARE(call.argumentTexts().mid(1), (QStringList{entryText(dragged), entryText(folder)}));
}

// Emits the watcher's signal by hand. Only a change of the shown entry may reload the icon, not
// one of a folder inside it.
void TestPathButtonsBar::watcherRefreshesIcon()
{
    QWidget widget;
    Navigation navigation(&widget);
    const Entry shown = entry(QStringLiteral("docs"));
    QVERIFY(navigation.setCurrent(shown));
    PathButtonsBar bar(&navigation);
    auto* icon = bar.findChild<WrenIconLabel*>();
    // Cleared so that a refresh can be seen: the icon stays null until the bar sets it again.
    icon->setIcon(QIcon());
    EntryWatcher* watcher = VFS::ptr()->entryWatcher();
    Q_EMIT watcher->entryChanged(entry(QStringLiteral("docs/sub")));
    QVERIFY(icon->icon().isNull());
    Q_EMIT watcher->entryChanged(shown);
    QVERIFY(!icon->icon().isNull());
}

// With no navigation there is nothing to show: nothing is built.
void TestPathButtonsBar::withoutNavigation()
{
    // Each call below reaches the bar by another way, and all of them must cope with a null
    // navigation.
    PathButtonsBar bar(nullptr);
    bar.slotCurrentChanged(entry(QStringLiteral("docs")));
    // The root is kept although nothing is shown yet. Once a navigation is set, the row starts at
    // File System instead of Computer, as the last line checks.
    bar.setRootEntry(VFS::ptr()->computerEntry());
    Q_EMIT VFS::ptr()->entryWatcher()->entryChanged(entry(QStringLiteral("docs")));
    bar.pathTriggered(path(QStringLiteral("docs")));
    QVERIFY(bar.buttons().isEmpty());
    QVERIFY(!bar.findChild<PathDirLabel*>());

    // A navigation set later builds the row at once.
    QWidget widget;
    Navigation navigation(&widget);
    QVERIFY(navigation.setCurrent(entry(QStringLiteral("docs"))));
    bar.setNavigation(&navigation);
    QCOMPARE(bar.findChild<PathDirLabel*>()->text(), QStringLiteral("docs"));
    QCOMPARE(bar.buttons().constFirst()->text(), QStringLiteral("File System"));
}

// The tests need widgets, so this main creates a full QApplication.
QTEST_MAIN(TestPathButtonsBar)
#include "tst_pathbuttonsbar.moc"

// The file-operation program's questions and messages as a user meets them:
// the program activated on the test's bus shows its boxes on the X display,
// the test finds each by its title and answers with the keyboard, and the
// FOps client tells whether the result came while the box was still open
// or only after it was answered.

#include "fopsservicetest.h"
#include "rawfile.h"

#include "runtime/fops.h"
#include "vfs.h"

#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

Entry entryOf(const QString& path)
{
    return VFS::ptr()->entry(path);
}

} // namespace

// Requests go out through the FOps client and their results come back by signal into m_results,
// while the boxes are watched and answered over a separate X connection. A test can thus compare
// the two: whether a result is in while a box is still on the display.
class TestFOpsProgramBoxes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void boxes_data();
    void boxes();
    void declinedCleanTrashReportsNothing();

private:
    // The mapped top-level window with that title, 0 when none.
    Window windowTitled(const QString& title) const;
    void press(Window window, KeySym key);

    // Null until initTestCase opens it, which cleanupTestCase checks before closing.
    Display* m_display = nullptr;
    QTemporaryDir m_dir;
    // Result codes by the stamp of the operation's id. Entries stay for the whole run, so a row
    // must look up its own stamp and not the map's size.
    QMap<QString, int> m_results;
};

void TestFOpsProgramBoxes::initTestCase()
{
    // The program ends soon after the test, also when the bus goes first.
    writeServiceLifeTime(300);
    m_display = XOpenDisplay(nullptr);
    QVERIFY(m_display);
    QVERIFY(m_dir.isValid());
    // Connected before the first request, so that no early result is missed. The slot runs when
    // the tests' QTRY waits let the event loop turn.
    connect(FOps::ptr(), &FOps::operationFinished, this,
            [this](const FOpId& id, int res) { m_results.insert(id.stamp(), res); });
}

void TestFOpsProgramBoxes::cleanupTestCase()
{
    if (m_display)
        XCloseDisplay(m_display);
}

// Looks only at direct children of the root window, where a box sits when no window manager
// reparents it. The title must match in full, and any failed query counts as no match, so callers
// can simply poll.
Window TestFOpsProgramBoxes::windowTitled(const QString& title) const
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        // A box that is hidden but not destroyed is not viewable, so it counts as closed.
        if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        XTextProperty name;
        if (!XGetWMName(m_display, children[i], &name) || !name.value)
            continue;
        if (QString::fromUtf8(reinterpret_cast<const char*>(name.value), int(name.nitems)) == title)
            found = children[i];
        XFree(name.value);
    }
    // Xlib allocates the list, and leaves it null when the root has no children.
    if (children)
        XFree(children);
    return found;
}

void TestFOpsProgramBoxes::press(Window window, KeySym key)
{
    // No window manager gives the box the focus.
    XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    // XTest imitates physical keys, so the symbol has to be turned into this server's key code
    // first.
    const KeyCode code = XKeysymToKeycode(m_display, key);
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    // Without the release the server would go on treating the key as held down.
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    // Xlib buffers requests, and the flush sends them without waiting for a reply.
    XFlush(m_display);
}

void TestFOpsProgramBoxes::boxes_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("res");
    // Whether the result is sent before the box shows.
    QTest::addColumn<bool>("resultFirst");
    QTest::newRow("makeDir: target exists") << "makeDir" << "Create folder" << true << -1 << true;
    QTest::newRow("makeFile: target exists") << "makeFile" << "Create file" << true << -1 << true;
    QTest::newRow("rename: target exists") << "rename" << "Rename" << true << -1 << false;
    QTest::newRow("makeTitledShortcut: onto a file") << "makeTitledShortcut" << "Create shortcut" << true << -1
                                                     << false;
    // Declining also gives 0, the same as the accepted row below, so only the check on the file
    // tells the two apart.
    QTest::newRow("remove: declined") << "remove" << "Remove" << false << 0 << false;
    QTest::newRow("remove: accepted") << "remove" << "Remove" << true << 0 << false;
    QTest::newRow("trash: declined") << "trash" << "Move to Trash" << false << 0 << false;
    QTest::newRow("copy: folder dialog closed") << "copy" << "Select target folder for copying" << false << 0
                                                << false;
}

void TestFOpsProgramBoxes::boxes()
{
    QFETCH(QString, request);
    QFETCH(QString, title);
    QFETCH(bool, accept);
    QFETCH(int, res);
    QFETCH(bool, resultFirst);
    const QString a = m_dir.filePath(QStringLiteral("a"));
    const QString b = m_dir.filePath(QStringLiteral("b"));
    // Written anew for each row, because the accepted removal takes "a" away.
    QVERIFY(Marlin::Test::writeRaw(QFile::encodeName(a), "a"));
    QVERIFY(Marlin::Test::writeRaw(QFile::encodeName(b), "b"));

    FOps* fops = FOps::ptr();
    FOpId id;
    if (request == QLatin1String("makeDir"))
        id = fops->makeDir(entryOf(a));
    else if (request == QLatin1String("makeFile"))
        id = fops->makeFile(entryOf(a));
    else if (request == QLatin1String("rename"))
        id = fops->rename(entryOf(a), entryOf(b));
    else if (request == QLatin1String("makeTitledShortcut"))
        id = fops->makeTitledShortcut(QStringLiteral("https://example.org/"), QStringLiteral("T"), entryOf(a));
    else if (request == QLatin1String("remove"))
        id = fops->remove(entryOf(a), false);
    else if (request == QLatin1String("trash"))
        id = fops->trash(entryOf(a), false);
    else
        id = fops->copy(entryOf(a), Entry());

    Window box = 0;
    QTRY_VERIFY_WITH_TIMEOUT((box = windowTitled(title)) != 0, 60000);
    // No key has been pressed yet: a result arriving here came with the box open. In the other
    // rows the missing result shows that the operation waits for the answer.
    if (resultFirst)
        QTRY_VERIFY_WITH_TIMEOUT(m_results.contains(id.stamp()), 30000);
    else
        QVERIFY(!m_results.contains(id.stamp()));
    press(box, accept ? XK_Return : XK_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(m_results.contains(id.stamp()), 60000);
    QCOMPARE(m_results.value(id.stamp()), res);
    // The next row may look for the same title, as both "Remove" rows do, and would otherwise find
    // this box.
    QTRY_VERIFY_WITH_TIMEOUT(!windowTitled(title), 30000);
    // Only an accepted removal takes the file.
    QCOMPARE(QFileInfo::exists(a), !(request == QLatin1String("remove") && accept));
    QCOMPARE(QFileInfo::exists(b), true);
    QFile::remove(a);
}

void TestFOpsProgramBoxes::declinedCleanTrashReportsNothing()
{
    const FOpId id = FOps::ptr()->cleanTrash();
    Window box = 0;
    QTRY_VERIFY_WITH_TIMEOUT((box = windowTitled(QStringLiteral("Trash cleaning"))) != 0, 60000);
    press(box, XK_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!windowTitled(QStringLiteral("Trash cleaning")), 30000);
    // A later request's result comes; the declined one never does.
    const FOpId later = FOps::ptr()->makeDir(entryOf(m_dir.filePath(QStringLiteral("later"))));
    QTRY_VERIFY_WITH_TIMEOUT(m_results.contains(later.stamp()), 60000);
    // Nothing named "later" exists in the directory yet, so makeDir gives 0 here, unlike the -1 in
    // the row where the target exists.
    QCOMPARE(m_results.value(later.stamp()), 0);
    QVERIFY(!m_results.contains(id.stamp()));
}

QTEST_MAIN(TestFOpsProgramBoxes)
#include "tst_fopsprogramboxes_x11.moc"

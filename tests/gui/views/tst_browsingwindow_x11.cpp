// The browsing window of examples/ on the X display, with the build tree's
// services, driven through XTest as a user drives it: its title names the
// folder and its item count, and follows the Home place clicked after the
// second-panel button; a file opens with its application on a double click
// and on Enter; a new tab of two panels keeps both folders; the address line
// completes; hidden files show with the key and the context menu; the view
// state is kept between runs, and a restored second panel closes with the
// first press of its key or button; the folder panel has the keys at the
// start; Ctrl+W closes a tab and Ctrl+Q quits; a table's Type column is as
// wide as the types it shows; a folder opened through the open service, with
// the session scripts/run sets up, comes up in a window of the program. With
// MARLIN_TEST_SCREENSHOT set, the screen is
// saved there (and beside it, with the function's name, in the other
// functions) at their end.

#include "argvrecords.h"
#include "rawfile.h"
#include "serviceprogram.h"
#include "xwindownames.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Last: X11's macros clash with names of Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "x11windows.h"
#include "xtestscript.h"

using MarlinTest::clickAt;
using MarlinTest::pressKey;
using MarlinTest::typeKeys;
using MarlinTest::windowNames;
using MarlinTest::windowsOf;

class TestBrowsingWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void titleFollowsHomePlace();
    void filesOpen_data();
    void filesOpen();
    void newTabKeepsBothPanels();
    void addressLineCompletes();
    void hiddenFiles();
    void stateKeptBetweenRuns();
    void secondPanelAfterRestart_data();
    void secondPanelAfterRestart();
    void folderPanelHasTheKeys();
    void closeAndQuitKeys_data();
    void closeAndQuitKeys();
    void typeColumnFitsNames();
    void folderOpensInWindow();

private:
    bool start(const QStringList& folders, const QByteArray& title);
    QMap<QByteArray, QPoint> points();
    struct Shown
    {
        Window id = None;
        QRect rect;
    };
    QList<Shown> shownWindows();
    Shown mainWindow();
    void rest();
    bool focusAt(const QPoint& global);
    // The table view, chosen in the View menu of the context menu of the
    // window's empty space at emptyPoint.
    bool chooseTable(const QPoint& emptyPoint);
    bool closeAndWait();
    void closeWindow();
    void screenshot(const char* name);

    Display* m_display = nullptr;
    QTemporaryDir m_dir;
    QByteArray m_root;
    // A folder of mixed names, with a hidden file.
    QByteArray m_base;
    QByteArray m_other;
    QString m_pointsFile;
    QProcess m_program;
};

namespace {

bool waitForWindowName(const QByteArray& name)
{
    return QTest::qWaitFor([&] { return windowNames().contains(name); }, 60000);
}

// The state bytes of the window's current tab, as the program stores them.
QByteArray storedViewState()
{
    QSettings settings(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/norvale/folderview.conf"),
                       QSettings::IniFormat);
    return settings.value(QStringLiteral("Window/viewContainerState")).toByteArray();
}

struct ViewState
{
    bool leftActive = false;
    bool preview = false;
    QByteArray left;
    QByteArray right;
};

ViewState decode(const QByteArray& bytes)
{
    ViewState state;
    QDataStream in(bytes);
    in >> state.leftActive >> state.preview >> state.left >> state.right;
    return state;
}

} // namespace

void TestBrowsingWindow::initTestCase()
{
    m_display = XOpenDisplay(nullptr);
    QVERIFY(m_display);
    QVERIFY(m_dir.isValid());
    m_root = QFile::encodeName(QDir(m_dir.path()).canonicalPath());
    m_base = m_root + "/mixed";
    m_other = m_root + "/other tab";
    QVERIFY(QDir().mkpath(QFile::decodeName(m_base + "/a folder")));
    QVERIFY(QDir().mkpath(QFile::decodeName(m_other)));
    const QList<QByteArray> names{"notes.txt", "caf\xe9 latin1", "-leading dash",
                                  "a rather long name that goes on and on " + QByteArray(120, 'x') + ".txt",
                                  ".hidden"};
    // By their bytes: this process has no codec that keeps names that are
    // not UTF-8.
    for (const QByteArray& name : names)
        QVERIFY(Marlin::Test::writeRaw(m_base + '/' + name, QByteArray()));
    m_pointsFile = m_dir.filePath(QStringLiteral("points"));

    // Text opens with the recorder, which the bus starts the open service
    // to find on PATH.
    const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    QVERIFY(QDir().mkpath(apps));
    QFile entry(apps + QStringLiteral("/texted.desktop"));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=texted\nExec=texted %F\nMimeType=text/plain;\n");
    entry.close();
    QFile list(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\ntext/plain=texted.desktop;\n");
    list.close();
    QVERIFY(MarlinTest::installArgvRecorder(m_dir.path(), {QStringLiteral("texted")}));

    // Folders open as in the session of scripts/run: the program's desktop
    // entry of the build tree, and the default for folders below the user's.
    const QString config = m_dir.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(config));
    QFile folders(config + QStringLiteral("/mimeapps.list"));
    QVERIFY(folders.open(QIODevice::WriteOnly));
    folders.write("[Default Applications]\ninode/directory=marlin-folderview.desktop;\n");
    folders.close();
    qputenv("XDG_DATA_DIRS", MARLIN_TEST_BINARY_DIR "/examples/folderview/share:" + qgetenv("XDG_DATA_DIRS"));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(config) + ':' + qgetenv("XDG_CONFIG_DIRS"));
    QVERIFY(MarlinTest::updateActivationEnvironment(
        {QStringLiteral("PATH"), QStringLiteral("MARLIN_RECORDER_DIR"), QStringLiteral("XDG_DATA_DIRS"),
         QStringLiteral("XDG_CONFIG_DIRS")}));
}

void TestBrowsingWindow::cleanupTestCase()
{
    if (m_display)
        XCloseDisplay(m_display);
    // Names that are not UTF-8 are beyond QTemporaryDir's removal here.
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), m_dir.path()});
}

void TestBrowsingWindow::cleanup()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.terminate();
        m_program.waitForFinished(10000);
    }
    // Each function starts from the first run's view.
    QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/norvale/folderview.conf"));
    MarlinTest::takeArgvRecords(m_dir.path());
}

// Starts the window on the folders and waits for the title.
bool TestBrowsingWindow::start(const QStringList& folders, const QByteArray& title)
{
    QFile::remove(m_pointsFile);
    m_program.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FOLDERVIEW_POINTS"), m_pointsFile);
    m_program.setProcessEnvironment(env);
    m_program.start(QStringLiteral(MARLIN_TEST_BINARY_DIR "/examples/folderview/folderview"), folders);
    if (!m_program.waitForStarted())
        return false;
    if (!waitForWindowName(title)) {
        qWarning("%s", windowNames().constData());
        return false;
    }
    return true;
}

// Where the program says its places and buttons are.
QMap<QByteArray, QPoint> TestBrowsingWindow::points()
{
    QMap<QByteArray, QPoint> at;
    if (!QTest::qWaitFor([&] { return QFileInfo(m_pointsFile).size() > 0; }, 30000))
        return at;
    QFile file(m_pointsFile);
    if (!file.open(QIODevice::ReadOnly))
        return at;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        if (w.size() == 3)
            at.insert(w.at(0), QPoint(w.at(1).toInt(), w.at(2).toInt()));
    }
    return at;
}

// The program's mapped top-level windows: its main window, and its menus
// and pop-ups while they show.
QList<TestBrowsingWindow::Shown> TestBrowsingWindow::shownWindows()
{
    QList<Shown> shown;
    for (Window window : windowsOf(m_display, m_program.processId())) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(m_display, window, &attributes))
            shown << Shown{window, QRect(attributes.x, attributes.y, attributes.width, attributes.height)};
    }
    return shown;
}

// The main window: the largest window of the program.
TestBrowsingWindow::Shown TestBrowsingWindow::mainWindow()
{
    Shown largest;
    for (const Shown& window : shownWindows()) {
        if (window.rect.width() * window.rect.height()
            > largest.rect.width() * largest.rect.height())
            largest = window;
    }
    return largest;
}

// The pointer between steps: over the status bar, where no tool tip comes
// up; with no window manager, the keys go to the window under it.
void TestBrowsingWindow::rest()
{
    const QRect window = mainWindow().rect;
    XTestFakeMotionEvent(m_display, -1, window.center().x(), window.bottom() - 4, CurrentTime);
    XFlush(m_display);
}

bool TestBrowsingWindow::chooseTable(const QPoint& emptyPoint)
{
    clickAt(m_display, emptyPoint, 3);
    rest();
    if (!QTest::qWaitFor([&] { return shownWindows().size() == 2; }, 30000))
        return false;
    pressKey(m_display, XK_Down);
    pressKey(m_display, XK_Right);
    if (!QTest::qWaitFor([&] { return shownWindows().size() == 3; }, 30000))
        return false;
    pressKey(m_display, XK_Down);
    pressKey(m_display, XK_Down);
    pressKey(m_display, XK_Return);
    return QTest::qWaitFor([&] { return shownWindows().size() == 1; }, 30000);
}

// A click that makes the window the one the keys go to: with no window
// manager, the program itself takes the focus on the click, and keys sent
// before it has it would be dropped.
bool TestBrowsingWindow::focusAt(const QPoint& global)
{
    // Without a window manager the focus does not always follow the first
    // click: clicked again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        clickAt(m_display, global);
        const bool focused = QTest::qWaitFor(
            [this] {
                Window window = 0;
                int revert = 0;
                XGetInputFocus(m_display, &window, &revert);
                return window != None && window != PointerRoot && window != DefaultRootWindow(m_display);
            },
            10000);
        if (focused)
            return true;
    }
    return false;
}

// Closes the main window and waits for a clean end of the program.
bool TestBrowsingWindow::closeAndWait()
{
    closeWindow();
    return m_program.waitForFinished(30000) && m_program.exitStatus() == QProcess::NormalExit
        && m_program.exitCode() == 0;
}

// Closes the main window as a window manager's close button would.
void TestBrowsingWindow::closeWindow()
{
    const Shown main = mainWindow();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = main.id;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, main.id, False, NoEventMask, &event);
    XFlush(m_display);
}

void TestBrowsingWindow::screenshot(const char* name)
{
    QString shot = qEnvironmentVariable("MARLIN_TEST_SCREENSHOT");
    if (shot.isEmpty())
        return;
    if (name) {
        const int dot = shot.lastIndexOf(QLatin1Char('.'));
        shot.insert(dot < 0 ? shot.size() : dot, QLatin1Char('-') + QLatin1String(name));
    }
    QTest::qWait(1500);
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(shot));
}

void TestBrowsingWindow::titleFollowsHomePlace()
{
    QVERIFY(start({QFile::decodeName(m_base), QFile::decodeName(m_other)}, m_base + " (5 items)"));
    const QMap<QByteArray, QPoint> at = points();
    QVERIFY(at.contains("home") && at.contains("secondPanel"));

    clickAt(m_display, at.value("secondPanel"));
    clickAt(m_display, at.value("home"));
    const QByteArray home = QFile::encodeName(QDir::homePath());
    QVERIFY2(waitForWindowName("\"" + home + " ("), windowNames().constData());
    screenshot(nullptr);
}

void TestBrowsingWindow::filesOpen_data()
{
    QTest::addColumn<bool>("doubleClick");
    // The one text file of a folder.
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("double click") << true << QByteArray("100% sure.txt");
    QTest::newRow("Enter") << false << QByteArray("-caf\xe9 two\nlines.txt");
}

void TestBrowsingWindow::filesOpen()
{
    QFETCH(bool, doubleClick);
    QFETCH(QByteArray, name);
    // A "%2" in the path stays text in the title.
    const QByteArray folder = m_root + "/open %2 " + QTest::currentDataTag();
    QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
    QVERIFY(Marlin::Test::writeRaw(folder + '/' + name, "plain text\n"));
    QVERIFY(start({QFile::decodeName(folder)}, folder + " (1 item)"));
    const QMap<QByteArray, QPoint> at = points();
    QVERIFY(at.contains("firstItem"));

    if (doubleClick) {
        clickAt(m_display, at.value("firstItem"), 1, 2);
    } else {
        QVERIFY(focusAt(at.value("firstItem")));
        pressKey(m_display, XK_Return);
    }
    rest();
    QVERIFY(QTest::qWaitFor([&] { return MarlinTest::argvRecordCount(m_dir.path()) > 0; }, 30000));
    const QList<MarlinTest::ArgvRecord> records = MarlinTest::takeArgvRecords(m_dir.path());
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().program, QByteArray("texted"));
    QCOMPARE(records.first().arguments, QList<QByteArray>{folder + '/' + name});
    QCOMPARE(records.first().workingDir, folder);
}

void TestBrowsingWindow::newTabKeepsBothPanels()
{
    QVERIFY(start({QFile::decodeName(m_base)}, m_base + " (5 items)"));
    const QMap<QByteArray, QPoint> at = points();
    QVERIFY(at.contains("home"));
    const QRect window = mainWindow().rect;
    QVERIFY(window.isValid());
    const QPoint left = window.topLeft() + QPoint(window.width() * 4 / 10, window.height() * 8 / 10);
    const QPoint right = window.topLeft() + QPoint(window.width() * 9 / 10, window.height() * 8 / 10);
    const QByteArray home = QFile::encodeName(QDir::homePath());

    // Two panels, the left one at home, the right one active and showing
    // hidden files, which a new tab does not take over.
    QVERIFY(focusAt(left));
    pressKey(m_display, XK_F3);
    clickAt(m_display, at.value("home"));
    QVERIFY2(waitForWindowName("\"" + home + " (0 items)\""), windowNames().constData());
    clickAt(m_display, right);
    QVERIFY2(waitForWindowName("\"" + m_base + " (5 items)\""), windowNames().constData());
    pressKey(m_display, XK_h, {XK_Control_L});
    QVERIFY2(waitForWindowName("\"" + m_base + " (6 items)\""), windowNames().constData());

    // The new tab's panels show the folders of the first tab's: its left
    // panel takes the focus, and a click into its right panel, which hides
    // the file again, names that folder.
    pressKey(m_display, XK_t, {XK_Control_L});
    QVERIFY2(waitForWindowName("\"" + home + " (0 items)\""), windowNames().constData());
    clickAt(m_display, right);
    rest();
    QVERIFY2(waitForWindowName("\"" + m_base + " (5 items)\""), windowNames().constData());
    screenshot("newtab");
}

void TestBrowsingWindow::addressLineCompletes()
{
    QVERIFY(start({QFile::decodeName(m_base)}, m_base + " (5 items)"));
    const QRect window = mainWindow().rect;
    QVERIFY(window.isValid());
    QVERIFY(focusAt(window.topLeft() + QPoint(window.width() * 6 / 10, window.height() * 8 / 10)));
    rest();
    pressKey(m_display, XK_F6);
    pressKey(m_display, XK_End);
    typeKeys(m_display, "/a f");
    // The completion of the one folder whose name begins so.
    QVERIFY(QTest::qWaitFor([&] { return shownWindows().size() == 2; }, 30000));
    screenshot("completion");
    pressKey(m_display, XK_Down);
    pressKey(m_display, XK_Return);
    QVERIFY2(waitForWindowName("\"" + m_base + "/a folder (0 items)\""), windowNames().constData());
}

void TestBrowsingWindow::hiddenFiles()
{
    QVERIFY(start({QFile::decodeName(m_base)}, m_base + " (5 items)"));
    const QRect window = mainWindow().rect;
    QVERIFY(window.isValid());
    // Into the panel's empty space below its items.
    const QPoint empty = window.topLeft() + QPoint(window.width() * 6 / 10, window.height() * 8 / 10);
    QVERIFY(focusAt(empty));
    rest();
    pressKey(m_display, XK_h, {XK_Control_L});
    QVERIFY2(waitForWindowName("\"" + m_base + " (6 items)\""), windowNames().constData());

    // "Show hidden" of the context menu, after the View, Sort and Icon
    // size items.
    clickAt(m_display, empty, 3);
    rest();
    QVERIFY(QTest::qWaitFor([&] { return shownWindows().size() == 2; }, 30000));
    screenshot("menu");
    for (int i = 0; i < 4; ++i)
        pressKey(m_display, XK_Down);
    pressKey(m_display, XK_Return);
    QVERIFY2(waitForWindowName("\"" + m_base + " (5 items)\""), windowNames().constData());
}

void TestBrowsingWindow::stateKeptBetweenRuns()
{
    const auto closeAndWait = [this] {
        closeWindow();
        return m_program.waitForFinished(30000) && m_program.exitStatus() == QProcess::NormalExit
            && m_program.exitCode() == 0;
    };
    // A first run without a change stores the fresh window's view.
    QVERIFY(start({QFile::decodeName(m_base)}, m_base + " (5 items)"));
    QVERIFY(closeAndWait());
    const QByteArray fresh = storedViewState();
    QVERIFY(!fresh.isEmpty());
    QVERIFY(decode(fresh).right.isNull());

    // The table view, larger icons and two panels.
    QVERIFY(start({QFile::decodeName(m_base)}, m_base + " (5 items)"));
    const QRect window = mainWindow().rect;
    QVERIFY(window.isValid());
    const QPoint empty = window.topLeft() + QPoint(window.width() * 6 / 10, window.height() * 8 / 10);
    QVERIFY(focusAt(empty));
    QVERIFY(chooseTable(empty));
    pressKey(m_display, XK_equal, {XK_Control_L});
    pressKey(m_display, XK_F3);
    screenshot("changed");
    QVERIFY(closeAndWait());
    const QByteArray changed = storedViewState();
    const ViewState state = decode(changed);
    QVERIFY(!state.right.isNull());
    QVERIFY(state.left != decode(fresh).left);

    // The next run shows it as it was left.
    QVERIFY(start({QFile::decodeName(m_base)}, m_base + " (5 items)"));
    screenshot("restored");
    QVERIFY(closeAndWait());
    QCOMPARE(storedViewState(), changed);

    // And its second-panel key closes the second panel that it starts with.
    QVERIFY(start({QFile::decodeName(m_base)}, m_base + " (5 items)"));
    QVERIFY(focusAt(empty));
    pressKey(m_display, XK_F3);
    QVERIFY(closeAndWait());
    QVERIFY(decode(storedViewState()).right.isNull());
}

void TestBrowsingWindow::secondPanelAfterRestart_data()
{
    QTest::addColumn<bool>("key");
    QTest::newRow("F3") << true;
    QTest::newRow("button") << false;
}

// A run that ends with two panels starts the next one with its button
// pressed: the first press of the key or the button closes the second panel.
void TestBrowsingWindow::secondPanelAfterRestart()
{
    QFETCH(bool, key);
    QVERIFY(start({QFile::decodeName(m_base)}, m_base + " (5 items)"));
    QRect window = mainWindow().rect;
    QVERIFY(window.isValid());
    const QPoint left = window.topLeft() + QPoint(window.width() * 4 / 10, window.height() * 8 / 10);
    QVERIFY(focusAt(left));
    pressKey(m_display, XK_F3);
    QVERIFY(closeAndWait());
    QVERIFY(!decode(storedViewState()).right.isNull());

    QVERIFY(start({QFile::decodeName(m_base)}, m_base + " (5 items)"));
    const QMap<QByteArray, QPoint> at = points();
    QVERIFY(at.contains("secondPanel"));
    screenshot(key ? "restoredpanels" : nullptr);
    if (key) {
        // Into the left panel, the active one: no panel changes.
        QVERIFY(focusAt(left));
        pressKey(m_display, XK_F3);
    } else {
        clickAt(m_display, at.value("secondPanel"));
    }
    rest();
    QVERIFY(closeAndWait());
    QVERIFY(decode(storedViewState()).right.isNull());
}

// The keys go to the folder at the start, not to the places panel: Down,
// Up and Return open the first item, the folder.
void TestBrowsingWindow::folderPanelHasTheKeys()
{
    QVERIFY(start({QFile::decodeName(m_base)}, m_base + " (5 items)"));
    QVERIFY(points().contains("firstItem"));
    // On the status bar, which takes no focus itself.
    const QRect window = mainWindow().rect;
    QVERIFY(focusAt(QPoint(window.center().x(), window.bottom() - 4)));
    screenshot("startfocus");
    pressKey(m_display, XK_Down);
    pressKey(m_display, XK_Up);
    pressKey(m_display, XK_Return);
    QVERIFY2(waitForWindowName("\"" + m_base + "/a folder (0 items)\""), windowNames().constData());
}

void TestBrowsingWindow::closeAndQuitKeys_data()
{
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<int>("key");
    // Whether the program goes on with the second tab, or ends.
    QTest::addColumn<bool>("goesOn");
    const QString base = QFile::decodeName(m_base);
    const QString other = QFile::decodeName(m_other);
    QTest::newRow("Ctrl+W, two tabs") << QStringList{other, base} << int(XK_w) << true;
    QTest::newRow("Ctrl+W, the last tab") << QStringList{other} << int(XK_w) << false;
    QTest::newRow("Ctrl+Q, two tabs") << QStringList{other, base} << int(XK_q) << false;
}

void TestBrowsingWindow::closeAndQuitKeys()
{
    QFETCH(QStringList, tabs);
    QFETCH(int, key);
    QFETCH(bool, goesOn);
    QVERIFY(start(tabs, m_other + " (0 items)"));
    const QRect window = mainWindow().rect;
    QVERIFY(focusAt(window.topLeft() + QPoint(window.width() * 6 / 10, window.height() * 8 / 10)));
    pressKey(m_display, KeySym(key), {XK_Control_L});
    if (goesOn) {
        QVERIFY2(waitForWindowName("\"" + m_base + " (5 items)\""), windowNames().constData());
        QCOMPARE(m_program.state(), QProcess::Running);
        // The keys go on to the folder now shown.
        pressKey(m_display, XK_Down);
        pressKey(m_display, XK_Up);
        pressKey(m_display, XK_Return);
        QVERIFY2(waitForWindowName("\"" + m_base + "/a folder (0 items)\""), windowNames().constData());
        return;
    }
    QVERIFY(m_program.waitForFinished(30000));
    QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program.exitCode(), 0);
    // The view is kept as with the close button.
    QVERIFY(!storedViewState().isEmpty());
}

// In a table the Type column widens to the longest type it shows.
void TestBrowsingWindow::typeColumnFitsNames()
{
    const QByteArray folder = m_root + "/types";
    QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
    // An empty gzip member: its type by name and by content.
    QVERIFY(Marlin::Test::writeRaw(folder + "/archive.tar.gz",
                                   QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x03\x00\x00\x00\x00"
                                              "\x00\x00\x00\x00\x00",
                                              20)));
    QVERIFY(Marlin::Test::writeRaw(folder + "/notes.txt", "text\n"));
    QVERIFY(start({QFile::decodeName(folder)}, folder + " (2 items)"));
    const QRect window = mainWindow().rect;
    const QPoint empty = window.topLeft() + QPoint(window.width() * 6 / 10, window.height() * 8 / 10);
    QVERIFY(focusAt(empty));
    QVERIFY(chooseTable(empty));
    rest();

    // The column's width and what its cells want, as the program says.
    int width = 0;
    int wanted = 0;
    const bool fits = QTest::qWaitFor(
        [&] {
            const QPoint column = points().value("typeColumn");
            width = column.x();
            wanted = column.y();
            return wanted > 150 && width >= wanted;
        },
        30000);
    screenshot("typecolumn");
    QVERIFY2(fits, qPrintable(QStringLiteral("Type column %1 wide, its types want %2").arg(width).arg(wanted)));
}

// A folder handed to the open service comes up in a window of the program
// of its own.
void TestBrowsingWindow::folderOpensInWindow()
{
    QVERIFY(start({QFile::decodeName(m_base)}, m_base + " (5 items)"));
    const QByteArray title = "\"" + m_other + " (0 items)\"";
    QProcess open;
    open.setProcessChannelMode(QProcess::ForwardedChannels);
    open.start(QStringLiteral(MARLIN_TEST_BINARY_DIR "/tools/wren-open/wren-open"),
               {QStringLiteral("-e"), QFile::decodeName(m_other)});
    QVERIFY(open.waitForFinished(30000));
    QCOMPARE(open.exitCode(), 0);
    const bool shown = waitForWindowName(title);
    // The name comes before the window is mapped, and only a mapped one
    // takes the close.
    QList<Window> others;
    QTest::qWaitFor(
        [&] {
            others = MarlinTest::windowsNamed(m_display, m_other + " (0 items)");
            return !others.isEmpty();
        },
        30000);
    screenshot("openedfolder");
    // The other window goes as it came, whatever was found.
    for (Window other : qAsConst(others)) {
        const qint64 pid = MarlinTest::windowPid(m_display, other);
        MarlinTest::closeWindow(m_display, other);
        QVERIFY(pid != m_program.processId());
    }
    QVERIFY2(shown, windowNames().constData());
    QVERIFY(QTest::qWaitFor([&] { return !windowNames().contains(title); }, 30000));
}

QTEST_MAIN(TestBrowsingWindow)
#include "tst_browsingwindow_x11.moc"

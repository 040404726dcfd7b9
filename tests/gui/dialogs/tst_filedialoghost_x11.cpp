// The host program of examples/ as an application meets the plug-in's
// dialogs on the X display, with the build tree's services: keys typed
// through XTest into the open and folder dialogs on a folder of mixed
// names, and the chosen paths read back as bytes from its output. With
// MARLIN_TEST_SCREENSHOT set, the screen is saved there while the first
// dialog is up.

#include "xwindownames.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

// Last: X11's macros clash with names of Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "rawfile.h"
#include "x11windows.h"
#include "xtestscript.h"

#include <cstdio>

using MarlinTest::typeKeys;
using MarlinTest::windowsNamed;
using MarlinTest::windowNames;

class TestFileDialogHost : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void chosenPaths_data();
    void chosenPaths();

private:
    Display* m_display = nullptr;
    QTemporaryDir m_dir;
    QByteArray m_folder;
    bool m_screenshotTaken = false;
};

namespace {

// Keys typed once as many windows of the dialog's title show as windows,
// and, with popup, keys for a pop-up of the dialog (the completions of a
// name being typed, which come once its folder is listed, later on a busy
// machine: Enter takes a completion only while they show). They are typed
// once it shows, and the next step waits until it has gone: the pop-up
// holds the keyboard until the program has read its keys, and keys the
// server hands it before that are lost with it.
struct Step
{
    int windows;
    QByteArray keys;
    bool popup = false;
};
using Steps = QList<Step>;

bool showsPopup(Display* display, qint64 pid)
{
    return !MarlinTest::mappedWindows(display, [&](Window window) {
                XWindowAttributes attributes;
                return MarlinTest::windowPid(display, window) == pid
                    && XGetWindowAttributes(display, window, &attributes) && attributes.override_redirect;
            }).isEmpty();
}

// The top-level window holding the keyboard focus.
Window focusedWindow(Display* display)
{
    Window window = 0;
    int revert = 0;
    XGetInputFocus(display, &window, &revert);
    const Window rootWindow = DefaultRootWindow(display);
    if (window == None || window == PointerRoot || window == rootWindow)
        return None;
    for (;;) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return None;
        if (children)
            XFree(children);
        if (parent == root || parent == None)
            break;
        window = parent;
    }
    return window;
}

} // namespace

Q_DECLARE_METATYPE(Steps)

void TestFileDialogHost::initTestCase()
{
    m_display = XOpenDisplay(nullptr);
    QVERIFY(m_display);
    QVERIFY(m_dir.isValid());
    m_folder = QFile::encodeName(QDir(m_dir.path()).canonicalPath()) + "/mixed";
    QVERIFY(QDir().mkpath(QFile::decodeName(m_folder + "/a folder")));
    const QList<QByteArray> names{"notes.txt", "caf\xe9 latin1", "-leading dash", "100% sure",
                                  "line\nbreak", "a long name " + QByteArray(200, 'x') + ".txt"};
    // By their bytes: this process has no name codec that keeps a name that
    // is not UTF-8.
    for (const QByteArray& name : names)
        QVERIFY(Marlin::Test::writeRaw(m_folder + '/' + name, QByteArray()));
}

void TestFileDialogHost::cleanupTestCase()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void TestFileDialogHost::chosenPaths_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");
    const QByteArray open("\"Open file\"");
    const Steps typedName{{1, "notes.txt\n"}};
    const Steps escape{{1, "\x1b"}};
    QTest::newRow("open, typed name") << QStringList() << open << typedName << 0
                                      << QByteArray("/notes.txt\n");
    QTest::newRow("open, typed name, NUL") << QStringList{QStringLiteral("-0")} << open
                                           << typedName << 0 << QByteArray("/notes.txt", 11);
    QTest::newRow("open, escape") << QStringList() << open << escape << 1 << QByteArray();
    // The open dialog starts in the folder's items, where letters find an
    // item; Tab moves on to the name field. It asks for an existing file: a
    // name not there is refused with a box of the dialog's title, which
    // Enter closes.
    QTest::newRow("open, name not there")
        << QStringList() << open << Steps{{1, "\tnot there.txt\n"}, {2, "\n"}, {1, "\x1b"}} << 1
        << QByteArray();
    QTest::newRow("several")
        << QStringList{QStringLiteral("--multiple")} << open
        << Steps{{1, "\t\"notes.txt\" \"100% sure\"\n"}} << 0
        << QByteArray("/notes.txt\n") + m_folder + "/100% sure\n";
    // The save dialog starts in the name field. It takes a new name, and
    // an existing one once its replacing is confirmed; the first Enter
    // there takes the name's completion.
    const QByteArray save("\"Save file\"");
    QTest::newRow("save, new name") << QStringList{QStringLiteral("--save")} << save
                                    << Steps{{1, "new name.txt\n"}} << 0
                                    << QByteArray("/new name.txt\n");
    QTest::newRow("save, replacing") << QStringList{QStringLiteral("--save")} << save
                                     << Steps{{1, "notes.txt"}, {1, "\n", true}, {1, "\n"}, {2, "y"}} << 0
                                     << QByteArray("/notes.txt\n");
    QTest::newRow("folder, escape") << QStringList{QStringLiteral("--folder")}
                                    << QByteArray("\"Choose dir\"") << Steps{{1, "\x1b"}} << 1
                                    << QByteArray();
}

void TestFileDialogHost::chosenPaths()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, title);
    QFETCH(Steps, steps);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);

    QProcess host;
    host.setProcessChannelMode(QProcess::SeparateChannels);
    host.setReadChannel(QProcess::StandardOutput);
    host.start(QStringLiteral(MARLIN_TEST_BINARY_DIR "/examples/filedialoghost/filedialoghost"),
               options + QStringList{QFile::decodeName(m_folder)});
    QVERIFY(host.waitForStarted());
    QVERIFY2(QTest::qWaitFor([&] { return windowNames().contains(title); }, 60000),
             windowNames().constData());
    // The folder listed and the dialog ready for keys.
    QTest::qWait(1500);
    const QString shot = qEnvironmentVariable("MARLIN_TEST_SCREENSHOT");
    if (!shot.isEmpty() && !m_screenshotTaken) {
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(shot));
        m_screenshotTaken = true;
    }
    // The window title without the quotes of xwininfo's listing.
    const QByteArray name = title.mid(1, title.size() - 2);
    bool first = true;
    for (const auto& step : steps) {
        // Keys sent before the dialog has the focus go elsewhere; a box
        // above it takes the focus once shown. With no window manager here,
        // the test gives the focus back to the dialog when a box closes, as
        // a window manager would.
        QVERIFY2(QTest::qWaitFor([&] { return windowsNamed(m_display, name).size() == step.windows; },
                                 30000),
                 step.keys.constData());
        if (step.popup)
            QVERIFY2(QTest::qWaitFor([&] { return showsPopup(m_display, host.processId()); }, 30000),
                     step.keys.constData());
        const Window top = windowsNamed(m_display, name).constLast();
        if (!first && focusedWindow(m_display) != top) {
            XSetInputFocus(m_display, top, RevertToParent, CurrentTime);
            XFlush(m_display);
        }
        QVERIFY2(QTest::qWaitFor([&] { return focusedWindow(m_display) == top; }, 30000),
                 step.keys.constData());
        first = false;
        typeKeys(m_display, step.keys);
        if (step.popup)
            QVERIFY2(QTest::qWaitFor([&] { return !showsPopup(m_display, host.processId()); }, 30000),
                     step.keys.constData());
    }
    QVERIFY(host.waitForFinished(30000));
    const QByteArray errors = host.readAllStandardError();
    // In full: a failure's message keeps only its start.
    if (host.exitStatus() != QProcess::NormalExit)
        std::fwrite(errors.constData(), 1, size_t(errors.size()), stderr);
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QVERIFY2(host.exitCode() == exitCode, errors.constData());
    QCOMPARE(host.readAllStandardOutput(), output.isEmpty() ? output : m_folder + output);
}

QTEST_MAIN(TestFileDialogHost)
#include "tst_filedialoghost_x11.moc"

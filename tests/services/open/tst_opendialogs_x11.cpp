// The open service's dialogs come up over the window they are for: on the
// test's X display, without a window manager, a browsing window of the test
// opens a file whose application fails to start; the service's error box
// and then its choose-application dialog are transient for that window and
// above it.

#include "entry.h"
#include "entrylist.h"
#include "mimeappslistfixture.h"
#include "runtime/open.h"
#include "openservicetest.h"
#include "vfs.h"
#include "wrenmimeappslists.h"

#include <QDir>
#include <QWidget>
#include <QtTest>

// Xlib's macros after Qt's headers.
#include "x11windows.h"

using namespace MarlinTest;

class TestOpenDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void overTheCaller();

private:
    // The one window of the service once it is not the one before.
    Window nextWindow(qint64 pid, Window before);
    void checkOver(Window dialog, Window caller);

    Display* m_display = nullptr;
    QTemporaryDir m_dir;
    QString m_root;
};

void TestOpenDialogs::initTestCase()
{
    m_display = XOpenDisplay(nullptr);
    QVERIFY(m_display);
    XSetErrorHandler(&ignoreXErrors);
    QVERIFY(m_dir.isValid());
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    const QString apps = setUpMimeAppsShare(m_root);
    QVERIFY(!apps.isEmpty());
    // The default of the type cannot start, as a terminal application
    // without a terminal: the chooser follows the error box.
    QVERIFY(writeRunningApplication(apps, "broken", "text/plain;", "no-such-viewer-program %f"));
    QVERIFY(!writeFixtureFile(QDir::root(), GetWritableMimeappsList(),
                              "[Default Applications]\ntext/plain=broken.desktop\n")
                 .isEmpty());
    QVERIFY(!writeFixtureFile(QDir(m_root), QStringLiteral("notes.txt"), "plain text\n").isEmpty());
    // It quits soon after the test: its output would keep the test running.
    writeServiceLifeTime(500);
    QVERIFY(updateActivationEnvironment({QStringLiteral("XDG_DATA_DIRS")}));
}

void TestOpenDialogs::cleanupTestCase()
{
    delete Marlin::Open::ptr();
    if (m_display)
        XCloseDisplay(m_display);
}

Window TestOpenDialogs::nextWindow(qint64 pid, Window before)
{
    Window found = 0;
    // The caller checks what was found.
    (void)QTest::qWaitFor(
        [&] {
            const QList<Window> windows = windowsOf(m_display, pid);
            found = windows.size() == 1 && windows.first() != before ? windows.first() : 0;
            return found != 0;
        },
        20000);
    return found;
}

void TestOpenDialogs::checkOver(Window dialog, Window caller)
{
    Window parent = 0;
    QVERIFY(XGetTransientForHint(m_display, dialog, &parent));
    QCOMPARE(parent, caller);
    // Still modal, as a window manager reads it.
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom modal = XInternAtom(m_display, "_NET_WM_STATE_MODAL", False);
    QCOMPARE(XGetWindowProperty(m_display, dialog, XInternAtom(m_display, "_NET_WM_STATE", False), 0, 32, False,
                                XA_ATOM, &type, &format, &items, &after, &data),
             Success);
    bool isModal = false;
    for (unsigned long i = 0; data && i < items; ++i)
        isModal = isModal || reinterpret_cast<Atom*>(data)[i] == modal;
    if (data)
        XFree(data);
    QVERIFY(isModal);
    // Stacked above it: later among the root's children.
    Window root = 0;
    Window rootParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    QVERIFY(XQueryTree(m_display, DefaultRootWindow(m_display), &root, &rootParent, &children, &count));
    int callerAt = -1;
    int dialogAt = -1;
    for (unsigned int i = 0; i < count; ++i) {
        if (children[i] == caller)
            callerAt = int(i);
        if (children[i] == dialog)
            dialogAt = int(i);
    }
    XFree(children);
    QVERIFY(callerAt >= 0);
    QVERIFY(dialogAt > callerAt);
}

void TestOpenDialogs::overTheCaller()
{
    QWidget browser;
    browser.setWindowTitle(QStringLiteral("browsing window"));
    browser.resize(600, 400);
    browser.show();
    browser.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&browser));
    const Window caller = Window(browser.winId());

    // Through the core client, from the active window.
    const QString path = m_root + QStringLiteral("/notes.txt");
    Marlin::Open::ptr()->open(Marlin::EntryList{Marlin::VFS::ptr()->entry(path)}, QVariantMap());
    QVERIFY(QTest::qWaitFor([] { return openServicePid() != 0; }, 20000));
    const qint64 pid = openServicePid();

    const Window box = nextWindow(pid, 0);
    QVERIFY(box);
    checkOver(box, caller);
    // The user clicks the browsing window meanwhile.
    XRaiseWindow(m_display, caller);
    XFlush(m_display);
    closeWindow(m_display, box);

    const Window chooser = nextWindow(pid, box);
    QVERIFY(chooser);
    checkOver(chooser, caller);
    closeWindow(m_display, chooser);
    QVERIFY(QTest::qWaitFor([&] { return windowsOf(m_display, pid).isEmpty(); }, 20000));
}

QTEST_MAIN(TestOpenDialogs)
#include "tst_opendialogs_x11.moc"

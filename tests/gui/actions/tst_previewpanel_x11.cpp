// The preview panel on X11 with the stand-in previewer: when and with what
// arguments a previewer starts, its output lines, the embedding of its
// window in the X server's window tree, the show request, and the end of
// a previewer that ignores SIGTERM. Screenshots of a filtered panel with
// the preview beside it.

#include "models/corepluginsmanager_p.h"
#include "entry.h"
#include "fakevfsservice.h"
#include "places/filefilterwidget.h"
#include "places/filterablefolderwidget.h"
#include "namebytes.h"
#include "actions/previewpanel.h"
#include "actions/previewpanel_p.h"
#include "rawfile.h"
#include "testicontheme.h"
#include "vfs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <X11/Xlib.h>

#include <csignal>
#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

struct Record
{
    qint64 pid;
    QByteArray word;
    QByteArray bytes;
};

// Written by the X error handler and read by windowExists(), which clears it before its request.
int lastXError = 0;

// Replaces Xlib's default handler, which ends the process on an error such as a query for a window
// that has gone. Xlib ignores the return value.
int recordXError(Display*, XErrorEvent* event)
{
    lastXError = event->error_code;
    return 0;
}

// The cast is unchecked. It rests on initTestCase() skipping the whole run on platforms other than
// xcb.
PreviewPanelPrivateX11* dOf(PreviewPanel& panel)
{
    return static_cast<PreviewPanelPrivateX11*>(PreviewPanelPrivate::get(&panel));
}

QString labelText(PreviewPanel& panel)
{
    return dOf(panel)->statusLabel->text();
}

// Complements labelText(), which returns the label's text even while the stack shows the preview
// container instead.
bool labelShown(PreviewPanel& panel)
{
    return dOf(panel)->stack->currentWidget() == dOf(panel)->statusLabel;
}

} // namespace

class TestPreviewPanelX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void output_data();
    void output();
    void twoEntriesQuickly();
    void anotherFileLater();
    void termIgnored();
    void nothingToShow_data();
    void nothingToShow();
    void argumentBytes_data();
    void argumentBytes();
    void screenshots();

private:
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    Entry entry(const QString& name) const { return VFS::ptr()->entry(path(name)); }
    QList<Record> records() const;
    QList<Record> recordsOf(const QByteArray& word) const;
    // The window that the previewer of pid made first.
    Window windowOf(qint64 pid) const;
    bool queryTree(Window window, Window* root, Window* parent, QList<Window>* children) const;
    bool isDescendant(Window window, Window ancestor) const;
    bool windowExists(Window window) const;
    // The children of a window that other clients made.
    QList<Window> foreignChildren(Window window) const;
    bool showPanel(QWidget& widget, int width, int height);

    std::unique_ptr<FakeVfsService> m_service;
    QTemporaryDir m_dir;
    QString m_root;
    QString m_log;
    Display* m_display = nullptr;
};

void TestPreviewPanelX11::initTestCase()
{
    // A skip here leaves out all the test functions, but cleanupTestCase() still runs, with
    // m_display null.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("The previewer is embedded on X11 only");
    MarlinTest::useTestIconTheme();
    QVERIFY(m_dir.isValid());
    // Resolves symbolic links in the temporary path, so that path() and the arguments logged by
    // the previewer are compared in one form.
    m_root = QDir(m_dir.path()).canonicalPath();
    QVERIFY(QDir(m_root).mkpath(QStringLiteral("files")));
    QVERIFY(QDir(m_root).mkpath(QStringLiteral("noplugins")));
    for (const char* name : {"a.txt", "b.txt", "c.txt", "files/report.txt", "files/notes.md",
                             "files/old_report.odt"}) {
        QFile file(path(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_log = path(QStringLiteral("previewer.log"));
    qputenv("MARLIN_TEST_PREVIEWER_LOG", QFile::encodeName(m_log));
    // The plug-in folder is empty, so canShowPreview() can be true only because of the previewer
    // program.
    PreviewPanelPrivate::setLookupPaths(QStringLiteral(STANDIN_PREVIEWER), path(QStringLiteral("noplugins")));
    QVERIFY(PreviewPanel::canShowPreview());

    QVERIFY(CorePluginsManagerPrivate::installForFolder(path(QStringLiteral("noplugins"))));
    m_service = std::make_unique<FakeVfsService>();
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    QCoreApplication::processEvents();

    // A connection separate from Qt's. Its queries are answered by the server itself and so do not
    // depend on what Qt believes about its windows.
    m_display = XOpenDisplay(nullptr);
    QVERIFY(m_display);
    // The handler is global to the process, not bound to m_display, so it also receives errors of
    // other Xlib connections.
    XSetErrorHandler(recordXError);
}

void TestPreviewPanelX11::cleanupTestCase()
{
    if (m_display)
        XCloseDisplay(m_display);
    m_service.reset();
}

// Runs before each data row too. Tests count records, such as exactly one "start", so lines left
// over from an earlier row would break them.
void TestPreviewPanelX11::init()
{
    QFile::remove(m_log);
    qputenv("MARLIN_TEST_PREVIEWER_MODE", "good");
    qunsetenv("MARLIN_TEST_PREVIEWER_OUTPUT");
}

// Each log line is "pid word hex", and a line without exactly three parts is skipped, as is the
// empty piece after the last line feed. Hex keeps blanks and line feeds in file names from
// splitting a record: "12 arg 612062" gives the bytes "a b". The file is read anew on each call,
// which lets the QTRY macros poll it; a log that does not exist yet gives an empty list.
QList<Record> TestPreviewPanelX11::records() const
{
    QList<Record> list;
    QFile file(m_log);
    if (!file.open(QIODevice::ReadOnly))
        return list;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 3)
            list.append({parts.at(0).toLongLong(), parts.at(1), QByteArray::fromHex(parts.at(2))});
    }
    return list;
}

QList<Record> TestPreviewPanelX11::recordsOf(const QByteArray& word) const
{
    QList<Record> list;
    for (const Record& record : records()) {
        if (record.word == word)
            list.append(record);
    }
    return list;
}

// The bytes of a "window" record are the id as decimal text. Returns 0, which is no valid window,
// when this pid has logged none, so callers verify the result before using it.
Window TestPreviewPanelX11::windowOf(qint64 pid) const
{
    for (const Record& record : recordsOf("window")) {
        if (record.pid == pid)
            return Window(record.bytes.toULongLong());
    }
    return 0;
}

// Returns false when the server refuses the query, for instance because the window has gone. The
// children may be null if the caller wants only root and parent.
bool TestPreviewPanelX11::queryTree(Window window, Window* root, Window* parent, QList<Window>* children) const
{
    Window* list = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_display, window, root, parent, &list, &count))
        return false;
    for (unsigned i = 0; children && i < count; ++i)
        children->append(list[i]);
    // Xlib allocates the list even when the caller did not ask for children, and leaves it null
    // for a window that has none.
    if (list)
        XFree(list);
    return true;
}

// Climbs from parent to parent until it meets the ancestor or reaches the root window. A window is
// not its own descendant, and a window that vanishes on the way gives false, so the QTRY macros
// can simply ask again.
bool TestPreviewPanelX11::isDescendant(Window window, Window ancestor) const
{
    for (;;) {
        Window root = 0;
        Window parent = 0;
        if (!queryTree(window, &root, &parent, nullptr))
            return false;
        if (parent == ancestor)
            return true;
        if (!parent || parent == root)
            return false;
        window = parent;
    }
}

bool TestPreviewPanelX11::windowExists(Window window) const
{
    // X errors arrive asynchronously. This first sync brings in those of earlier requests before
    // lastXError is cleared, so that they are not blamed on this window; the second one collects
    // any caused by the query.
    XSync(m_display, False);
    lastXError = 0;
    XWindowAttributes attributes;
    const Status ok = XGetWindowAttributes(m_display, window, &attributes);
    XSync(m_display, False);
    return ok && lastXError == 0;
}

QList<Window> TestPreviewPanelX11::foreignChildren(Window window) const
{
    Window root = 0;
    Window parent = 0;
    QList<Window> children;
    QList<Window> list;
    if (!queryTree(window, &root, &parent, &children))
        return list;
    // The server's resource ids carry their client in the upper bits.
    const Window clientMask = ~Window(0x1fffff);
    for (const Window child : qAsConst(children)) {
        // With this mask, 0x2400007 and 0x240000a both give 0x2400000 and count as one client,
        // while 0x2600003 gives 0x2600000 and is listed as foreign.
        if ((child & clientMask) != (window & clientMask))
            list.append(child);
    }
    return list;
}

// The size is set before showing because it matters later: output() expects the panel's 640 by 480
// in the show request, and screenshots() scales its sample point from the window's size.
bool TestPreviewPanelX11::showPanel(QWidget& widget, int width, int height)
{
    widget.resize(width, height);
    widget.show();
    return QTest::qWaitForWindowExposed(&widget);
}

void TestPreviewPanelX11::output_data()
{
    // The previewer's mode and output ("%1" its window, "%2" another one),
    // and the window embedded: "first", "none" or "any" (an id that names
    // no window: only no crash).
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("embedded");

    QTest::newRow("one line") << QByteArray("good") << QByteArray() << "first";
    QTest::newRow("line in two writes") << QByteArray("split") << QByteArray() << "first";
    QTest::newRow("two blanks") << QByteArray("lines") << QByteArray("WinId:  %1\n") << "none";
    QTest::newRow("word after the id") << QByteArray("lines") << QByteArray("WinId: %1 x\n") << "none";
    QTest::newRow("other letter case") << QByteArray("lines") << QByteArray("winid: %1\n") << "none";
    // The last line may come without its line feed: taken when no more
    // output comes for a while, or when the previewer ends.
    QTest::newRow("no line feed, previewer waits") << QByteArray("lines") << QByteArray("WinId: %1")
                                                   << "first";
    // "at the end" selects a branch of its own in output(): the process has gone by then, so the
    // window is checked but no show request is expected.
    QTest::newRow("no line feed, previewer ends")
        << QByteArray("lines, then exit") << QByteArray("WinId: %1") << "at the end";
    // Once the wait is over, the unfinished text is judged like a full line, so the extra word
    // still rules it out.
    QTest::newRow("no line feed, not a line of ours")
        << QByteArray("lines") << QByteArray("WinId: %1 x") << "none";
    QTest::newRow("not a number") << QByteArray("lines") << QByteArray("WinId: x%1\n") << "none";
    // Both lines come in one output, and the id from the second has to replace the one from the
    // first.
    QTest::newRow("two lines, the last wins")
        << QByteArray("lines") << QByteArray("WinId: %2\nWinId: %1\n") << "first";
    QTest::newRow("after other lines")
        << QByteArray("lines") << QByteArray("starting\n\nWinId: %1\nready\n") << "first";
    QTest::newRow("silent") << QByteArray("silent") << QByteArray() << "none";
    QTest::newRow("no such window") << QByteArray("lines") << QByteArray("WinId: 2147483646\n") << "any";
}

void TestPreviewPanelX11::output()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, output);
    QFETCH(QString, embedded);
    qputenv("MARLIN_TEST_PREVIEWER_MODE", mode);
    // A null array leaves the variable unset, as init() left it; an empty but non-null one would
    // set it.
    if (!output.isNull())
        qputenv("MARLIN_TEST_PREVIEWER_OUTPUT", output);

    // Whether the window was embedded once the panel had heard of the end;
    // heard until the panel goes, which ends its previewer.
    bool embeddedAtEnd = false;
    PreviewPanel panel;
    QVERIFY(showPanel(panel, 640, 480));
    QProcess* process = dOf(panel)->process;
    // Declared after the panel and therefore destroyed first, which disconnects the lambda before
    // the panel it reads is torn down.
    QObject endWatch;
    // Slots run in the order they were connected, so this one comes after any that the panel's
    // constructor connected to the same signal.
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &endWatch,
            [&] { embeddedAtEnd = dOf(panel)->container != nullptr; });
    panel.setEntry(entry(QStringLiteral("a.txt")));
    // Not before the selection has settled.
    QCOMPARE(dOf(panel)->process->state(), QProcess::NotRunning);
    QCOMPARE(labelText(panel), QStringLiteral("Loading..."));
    // The arguments are read only after the window record has appeared, when the previewer is
    // known to be up.
    QTRY_COMPARE_WITH_TIMEOUT(recordsOf("window").size(), 1, 20000);
    const QList<Record> args = recordsOf("arg");
    QCOMPARE(args.size(), 2);
    QCOMPARE(args.at(0).bytes, QByteArray("--hidden"));
    QCOMPARE(args.at(1).bytes, QFile::encodeName(path(QStringLiteral("a.txt"))));
    const qint64 pid = args.at(0).pid;
    // In the excluded mode the previewer may have ended already, and processId() is then 0.
    if (mode != "lines, then exit")
        QCOMPARE(qint64(dOf(panel)->process->processId()), pid);

    if (embedded == QLatin1String("at the end")) {
        const Window window = windowOf(pid);
        QVERIFY(window);
        QTRY_COMPARE_WITH_TIMEOUT(process->state(), QProcess::NotRunning, 20000);
        QVERIFY(embeddedAtEnd);
        QTRY_VERIFY(isDescendant(window, Window(panel.winId())));
        // Shown, though nothing can be asked of a previewer that has gone.
        QTRY_COMPARE(dOf(panel)->stack->currentWidget(), dOf(panel)->container);
        // The kept window goes with its client.
        XKillClient(m_display, window);
        // XKillClient() only queues its request; the sync makes sure the server has handled it
        // before the test returns.
        XSync(m_display, False);
        return;
    }
    if (embedded == QLatin1String("none")) {
        // Settled once the panel has read all that the previewer wrote and
        // no part of a line waits for the rest: nothing embeds it after.
        QTRY_COMPARE_WITH_TIMEOUT(recordsOf("written").size(), 1, 20000);
        // All three must hold in the same pass: no unread output, no partial line waiting for its
        // rest, and no show request pending. Checking the container earlier could pass just
        // because the panel had not got that far.
        QTRY_VERIFY_WITH_TIMEOUT(!process->waitForReadyRead(0) && !dOf(panel)->waitingTimer->isActive()
                                     && !dOf(panel)->showRequestTimer->isActive(),
                                 20000);
        QVERIFY(!dOf(panel)->container);
        QVERIFY(labelShown(panel));
        QCOMPARE(labelText(panel), QStringLiteral("Loading..."));
        QVERIFY(recordsOf("in").isEmpty());
        return;
    }
    // The "any" row comes here as well: a container and a show request are expected even for an id
    // that names no window, and only the check in the window tree is left out.
    QTRY_VERIFY_WITH_TIMEOUT(dOf(panel)->container, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!recordsOf("in").isEmpty(), 20000);
    QCOMPARE(recordsOf("in").constFirst().bytes, QByteArray("show:640:480"));
    QCOMPARE(dOf(panel)->stack->currentWidget(), dOf(panel)->container);
    if (embedded == QLatin1String("first")) {
        const Window window = windowOf(pid);
        QVERIFY(window);
        // The container is no native widget: the window goes into the
        // panel's own.
        QTRY_VERIFY(isDescendant(window, Window(panel.winId())));
        QVERIFY(!dOf(panel)->container->testAttribute(Qt::WA_NativeWindow));
    }
    QCOMPARE(recordsOf("start").size(), 1);
}

void TestPreviewPanelX11::twoEntriesQuickly()
{
    PreviewPanel panel;
    QVERIFY(showPanel(panel, 400, 300));
    panel.setEntry(entry(QStringLiteral("a.txt")));
    // No event loop runs between the two calls, so the show timer cannot fire for a.txt. One
    // "start" record and b.txt as the last argument prove that the first choice was dropped.
    panel.setEntry(entry(QStringLiteral("b.txt")));
    QTRY_VERIFY_WITH_TIMEOUT(dOf(panel)->container, 20000);
    // Only the show timer starts a previewer, and it has fired.
    QVERIFY(!dOf(panel)->showTimer->isActive());
    QCOMPARE(recordsOf("start").size(), 1);
    QCOMPARE(recordsOf("arg").constLast().bytes, QFile::encodeName(path(QStringLiteral("b.txt"))));
}

// The first previewer ends, and its window with it, before the second one
// starts.
void TestPreviewPanelX11::anotherFileLater()
{
    PreviewPanel panel;
    QVERIFY(showPanel(panel, 400, 300));
    panel.setEntry(entry(QStringLiteral("a.txt")));
    // An "in" record means that the first previewer has been embedded and has received its show
    // request, so the change of file meets a complete preview.
    QTRY_VERIFY_WITH_TIMEOUT(!recordsOf("in").isEmpty(), 20000);
    const qint64 first = recordsOf("start").constFirst().pid;
    const Window firstWindow = windowOf(first);
    QVERIFY(windowExists(firstWindow));

    panel.setEntry(entry(QStringLiteral("b.txt")));
    // The count covers both previewers: one record from the first and one from the second.
    QTRY_COMPARE_WITH_TIMEOUT(recordsOf("in").size(), 2, 20000);
    // One snapshot is used for both positions, since its indexes follow the order of lines in the
    // log. With "exit" of the first at 5 and "start" of the second at 6, the check 6 > 5 holds; a
    // missing "start" stays at -1 and fails it.
    const QList<Record> all = records();
    int firstExit = -1;
    int secondStart = -1;
    for (int i = 0; i < all.size(); ++i) {
        if (all.at(i).pid == first && all.at(i).word == "exit")
            firstExit = i;
        if (all.at(i).pid != first && all.at(i).word == "start")
            secondStart = i;
    }
    QVERIFY(firstExit >= 0);
    QVERIFY(secondStart > firstExit);
    const qint64 second = all.at(secondStart).pid;
    QTRY_VERIFY(isDescendant(windowOf(second), Window(panel.winId())));
    // The X server may give the second previewer the first one's ids: the
    // panel holds one window of another client, the second's.
    QCOMPARE(foreignChildren(Window(panel.winId())), QList<Window>{windowOf(second)});
}

// A previewer that ignores SIGTERM is killed after two seconds.
void TestPreviewPanelX11::termIgnored()
{
    qputenv("MARLIN_TEST_PREVIEWER_MODE", "noterm");
    PreviewPanel panel;
    QVERIFY(showPanel(panel, 400, 300));
    panel.setEntry(entry(QStringLiteral("a.txt")));
    QTRY_VERIFY_WITH_TIMEOUT(!recordsOf("in").isEmpty(), 20000);
    const qint64 first = recordsOf("start").constFirst().pid;

    QElapsedTimer clock;
    // Started before the selection changes, so the measured time includes the show delay as well
    // as the wait for the old process.
    clock.start();
    panel.setEntry(entry(QStringLiteral("b.txt")));
    QTRY_COMPARE_WITH_TIMEOUT(recordsOf("start").size(), 2, 40000);
    // The show delay and the wait after SIGTERM, at the least.
    QVERIFY2(clock.elapsed() >= 2300, qPrintable(QString::number(clock.elapsed())));
    // Signal 0 delivers nothing and only asks whether the process exists. A process that has ended
    // but has not been reaped still counts as existing, so a failure here means that it has been
    // collected too.
    QVERIFY(::kill(pid_t(first), 0) != 0);
    // The lack of an "exit" record from the first previewer shows that it did not end by its
    // orderly way out.
    for (const Record& record : recordsOf("exit"))
        QVERIFY(record.pid != first);
}

void TestPreviewPanelX11::nothingToShow_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("no local path") << "no local path";
    QTest::newRow("no local path while a file waits") << "file, then no local path";
    QTest::newRow("file removed before the timer") << "removed";
}

void TestPreviewPanelX11::nothingToShow()
{
    QFETCH(QString, step);
    PreviewPanel panel;
    QVERIFY(showPanel(panel, 400, 300));
    if (step == QLatin1String("removed")) {
        QFile file(path(QStringLiteral("gone.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The file still exists at this point, so the panel announces loading. It is removed
        // before the event loop runs again, and the timer then finds nothing to show.
        panel.setEntry(entry(QStringLiteral("gone.txt")));
        QCOMPARE(labelText(panel), QStringLiteral("Loading..."));
        QVERIFY(file.remove());
    } else {
        // Matches only the step "file, then no local path", where a waiting file has to be
        // cancelled by the empty entry that follows.
        if (step.startsWith(QLatin1String("file")))
            panel.setEntry(entry(QStringLiteral("a.txt")));
        panel.setEntry(Entry());
        QCOMPARE(labelText(panel), QStringLiteral("Select a file o folder for preview"));
    }
    QTRY_VERIFY(!dOf(panel)->showTimer->isActive());
    QCOMPARE(labelText(panel), QStringLiteral("Select a file o folder for preview"));
    QVERIFY(labelShown(panel));
    QCOMPARE(dOf(panel)->process->state(), QProcess::NotRunning);
    // init() removed the log, so an empty list means that no previewer ran at all, not just that
    // none is running now.
    QVERIFY(records().isEmpty());
}

void TestPreviewPanelX11::argumentBytes_data()
{
    MarlinTest::addNameByteRows();
}

// The path reaches the previewer as the file name's bytes.
void TestPreviewPanelX11::argumentBytes()
{
    QFETCH(QByteArray, name);
    // Joined as bytes rather than through QString, so the expected value is exactly the name on
    // disk and does not depend on the conversion under test.
    const QByteArray file = QFile::encodeName(m_root) + "/bytes/" + name;
    QVERIFY(QDir(m_root).mkpath(QStringLiteral("bytes")));
    QVERIFY(Marlin::Test::writeRaw(file, "x"));
    PreviewPanel panel;
    QVERIFY(showPanel(panel, 400, 300));
    panel.setEntry(VFS::ptr()->entry(QFile::decodeName(file)));
    QTRY_COMPARE_WITH_TIMEOUT(recordsOf("arg").size(), 2, 20000);
    QCOMPARE(recordsOf("arg").at(0).bytes, QByteArray("--hidden"));
    QCOMPARE(recordsOf("arg").at(1).bytes, file);
}

void TestPreviewPanelX11::screenshots()
{
    const QString folder = QStringLiteral(MARLIN_TEST_BINARY_DIR "/screenshots");
    QVERIFY(QDir().mkpath(folder));

    QSplitter window;
    auto* panel = new FilterableFolderWidget(ModelFilter::AllEntries, &window);
    auto* preview = new PreviewPanel(&window);
    window.addWidget(panel);
    window.addWidget(preview);
    panel->showLocationBar(true);
    panel->showCloseButton(true);
    // Created before setCurrent(), so that a listing which finishes early is not missed.
    QSignalSpy listed(panel, &FolderWidget::dirListed);
    QVERIFY(panel->setCurrent(entry(QStringLiteral("files"))));
    QTRY_VERIFY_WITH_TIMEOUT(!listed.isEmpty(), 20000);
    QVERIFY(showPanel(window, 1000, 420));
    window.setSizes({500, 500});
    panel->fileFilterWidget()->lineEdit()->setText(QStringLiteral("report"));
    panel->setFilteringEnabled(true);
    // Of the three files in the folder, report.txt and old_report.odt contain "report" and
    // notes.md does not.
    QTRY_COMPARE_WITH_TIMEOUT(panel->model()->rowCount(), 2, 20000);

    QVERIFY(panel->grab().save(folder + QStringLiteral("/filterablefolderwidget.png")));
    preview->setEntry(entry(QStringLiteral("files/report.txt")));
    QTRY_VERIFY_WITH_TIMEOUT(!recordsOf("in").isEmpty(), 20000);
    // The show request has arrived by now, but the previewer still needs a moment to paint its
    // window.
    QTest::qWait(300);
    // The embedded window is the X server's: only a grab of the screen
    // shows it.
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(folder + QStringLiteral("/preview-beside-panel.png")));
    // The stand-in's blue fills the preview's half.
    const QImage image = shot.toImage();
    // The point (750, 300) is given for a window of 1000 by 420 and scaled to the picture, which
    // is larger on a high-density screen: at 2000 by 840 it becomes (1500, 600). The mask drops
    // the alpha byte before the comparison.
    QCOMPARE(image.pixel(750 * image.width() / 1000, 300 * image.height() / 420) & 0xffffff, 0x3070b0u);
}

QTEST_MAIN(TestPreviewPanelX11)
#include "tst_previewpanel_x11.moc"

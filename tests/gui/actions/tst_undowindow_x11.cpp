// Undo and redo in the browsing window of examples/ on the X display, with
// the build tree's services, driven through XTest as a user drives it: items
// picked by typing their names, cut, copied and pasted with the keys,
// renamed with F2, a folder made with Ctrl+Shift+N, and Ctrl+Z and
// Ctrl+Shift+Z. Each undo finds the item where the step before it left it,
// whatever the user wrote into it, also where an editor saved it as a new
// file under its name, within one file system and with the
// second folder on a file system of its own (a tmpfs of the test's mount
// namespace); what another program renamed is told as no longer there. A
// folder merged into the user's own folder of its name (Yes in the progress
// window) goes back item by item, and what the user kept there stays, saved
// by an editor since or not. The
// window reports its undo and redo texts, how many operations ended and its
// notes to a file (FOLDERVIEW_UNDO).

#include "rawfile.h"
#include "scratchmounts.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <utility>

#include <sys/mount.h>

// Last: X11's macros clash with names of Qt's headers.
#include "x11windows.h"
#include "xtestscript.h"

using MarlinTest::pressKey;
using MarlinTest::typeKeys;

namespace {

// What the window reports of its undo history.
struct History
{
    QString undo;
    QString redo;
    int finished = -1;
    QStringList notes;
};

QString undoText(const QString& kind)
{
    static const QMap<QString, QString> texts{{QStringLiteral("move"), QStringLiteral("Undo moving")},
                                              {QStringLiteral("copy"), QStringLiteral("Undo copying")},
                                              {QStringLiteral("rename"), QStringLiteral("Undo renaming")},
                                              {QStringLiteral("newfolder"), QStringLiteral("Undo creation")}};
    return texts.value(kind);
}

QString redoText(const QString& kind)
{
    static const QMap<QString, QString> texts{{QStringLiteral("move"), QStringLiteral("Redo moving")},
                                              {QStringLiteral("copy"), QStringLiteral("Redo copying")},
                                              {QStringLiteral("rename"), QStringLiteral("Redo renaming")},
                                              {QStringLiteral("newfolder"), QStringLiteral("Redo dir creation")}};
    return texts.value(kind);
}

} // namespace

class TestUndoWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void steps_data();
    void steps();

private:
    QByteArray path(const QString& below) const
    {
        return QFile::encodeName(m_work + (below.isEmpty() ? QString() : QLatin1Char('/') + below));
    }
    bool start();
    History history() const;
    // Waits until the window has taken count operations' ends and its
    // actions name these (empty: hidden); false after a minute.
    bool historyIs(int count, const QString& undo, const QString& redo);
    Window mainWindow() const;
    // With MARLIN_TEST_SCREENSHOT naming a file, the screen saved there.
    void screenshot();
    QByteArray titleOf(Window window) const;
    // Gives the keys to a window: the display has no window manager.
    bool focus(Window window);
    // The main window with the keys, showing the current folder as listed
    // now.
    bool ready();
    // The window of the program (or of the service) with this title, once
    // it shows; None after a minute.
    Window waitForWindow(const QByteArray& title, qint64 pid = -1);
    // Picks an item of the folder shown by typing its name.
    bool select(const QString& name);
    // Every file and folder below the work folder with the first line of
    // what each file holds.
    QStringList layout() const;

    Display* m_display = nullptr;
    QTemporaryDir m_dir;
    QString m_work;
    // The folder the window shows, below the work folder.
    QString m_current;
    QString m_report;
    QProcess m_program;
    bool m_mounted = false;
    // Since the last name was typed into the view.
    QElapsedTimer m_typed;
};

void TestUndoWindow::initTestCase()
{
    m_display = MarlinTest::openXTestDisplay();
    QVERIFY(m_display);
    XSetErrorHandler(MarlinTest::ignoreXErrors);
    QVERIFY(m_dir.isValid());
    m_report = m_dir.filePath(QStringLiteral("undo"));
}

void TestUndoWindow::cleanupTestCase()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void TestUndoWindow::init()
{
    m_work = QDir(m_dir.path()).canonicalPath() + QStringLiteral("/work");
    QVERIFY(QDir().mkpath(m_work));
    m_current.clear();
    m_typed.invalidate();
}

void TestUndoWindow::cleanup()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.terminate();
        m_program.waitForFinished(10000);
    }
    QFile::remove(m_report);
    if (m_mounted)
        ::umount2(path(QStringLiteral("dest")).constData(), MNT_DETACH);
    m_mounted = false;
    QDir(m_work).removeRecursively();
}

bool TestUndoWindow::start()
{
    m_program.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FOLDERVIEW_UNDO"), m_report);
    m_program.setProcessEnvironment(env);
    m_program.start(QStringLiteral(MARLIN_TEST_BINARY_DIR "/examples/folderview/folderview"), {m_work});
    return m_program.waitForStarted() && ready();
}

History TestUndoWindow::history() const
{
    History read;
    QFile file(m_report);
    if (!file.open(QIODevice::ReadOnly))
        return read;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString key = line.section(QLatin1Char(' '), 0, 0);
        QString value = line.section(QLatin1Char(' '), 1);
        if (key == QLatin1String("undo"))
            read.undo = value;
        else if (key == QLatin1String("redo"))
            read.redo = value;
        else if (key == QLatin1String("finished"))
            read.finished = value.toInt();
        else if (key == QLatin1String("note"))
            read.notes << value.replace(QLatin1String("\\n"), QLatin1String("\n"));
    }
    return read;
}

bool TestUndoWindow::historyIs(int count, const QString& undo, const QString& redo)
{
    History now;
    const bool is = QTest::qWaitFor(
        [&] {
            now = history();
            return now.finished == count && now.undo == undo && now.redo == redo;
        },
        60000);
    if (!is)
        qWarning("%d ended, undo \"%s\", redo \"%s\"; wanted %d, \"%s\", \"%s\"", now.finished, qPrintable(now.undo),
                 qPrintable(now.redo), count, qPrintable(undo), qPrintable(redo));
    return is;
}

Window TestUndoWindow::mainWindow() const
{
    Window largest = None;
    int area = 0;
    for (Window window : MarlinTest::windowsOf(m_display, m_program.processId())) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(m_display, window, &attributes) && attributes.width * attributes.height > area) {
            area = attributes.width * attributes.height;
            largest = window;
        }
    }
    return largest;
}

void TestUndoWindow::screenshot()
{
    const QString shot = qEnvironmentVariable("MARLIN_TEST_SCREENSHOT");
    if (!shot.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
}

QByteArray TestUndoWindow::titleOf(Window window) const
{
    char* name = nullptr;
    QByteArray title;
    if (XFetchName(m_display, window, &name) && name)
        title = name;
    if (name)
        XFree(name);
    return title;
}

bool TestUndoWindow::focus(Window window)
{
    if (window == None)
        return false;
    // The pointer on the window too: the keys go to the window under it
    // where that is inside the one with the focus.
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return false;
    XTestFakeMotionEvent(m_display, -1, attributes.x + attributes.width / 2, attributes.y + attributes.height - 4,
                         CurrentTime);
    XSetInputFocus(m_display, window, RevertToPointerRoot, CurrentTime);
    XSync(m_display, False);
    return QTest::qWaitFor(
        [&] {
            Window focused = None;
            int revert = 0;
            XGetInputFocus(m_display, &focused, &revert);
            return focused == window;
        },
        10000);
}

bool TestUndoWindow::ready()
{
    const QString folder = m_current.isEmpty() ? m_work : m_work + QLatin1Char('/') + m_current;
    const int count = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
    const QByteArray title = QFile::encodeName(folder)
        + (count == 1 ? QByteArray(" (1 item)") : " (" + QByteArray::number(count) + " items)");
    Window window = None;
    const bool listed = QTest::qWaitFor(
        [&] {
            window = mainWindow();
            return window != None && titleOf(window) == title;
        },
        60000);
    if (!listed) {
        qWarning("title \"%s\", wanted \"%s\"", titleOf(window).constData(), title.constData());
        screenshot();
        return false;
    }
    return focus(window);
}

Window TestUndoWindow::waitForWindow(const QByteArray& title, qint64 pid)
{
    Window found = None;
    (void)QTest::qWaitFor(
        [&] {
            for (Window window : MarlinTest::windowsNamed(m_display, title)) {
                if (pid < 0 || MarlinTest::windowPid(m_display, window) == pid)
                    found = window;
            }
            return found != None;
        },
        60000);
    return found;
}

bool TestUndoWindow::select(const QString& name)
{
    if (!ready())
        return false;
    // Letters typed within the interval add to the last search: the view
    // starts a new one only after it.
    if (m_typed.isValid()) {
        const qint64 left = QApplication::keyboardInputInterval() + 200 - m_typed.elapsed();
        if (left > 0)
            QTest::qWait(int(left));
    }
    typeKeys(m_display, name.toLatin1());
    m_typed.start();
    return true;
}

QStringList TestUndoWindow::layout() const
{
    QStringList items;
    QDirIterator it(m_work, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString item = it.next();
        const QString name = item.mid(m_work.size() + 1);
        if (it.fileInfo().isDir()) {
            items << name + QLatin1Char('/');
            continue;
        }
        const QByteArray bytes = Marlin::Test::readRaw(QFile::encodeName(item));
        items << name + QLatin1Char('=') + QString::fromUtf8(bytes.left(bytes.indexOf('\n')));
    }
    items.sort();
    return items;
}

void TestUndoWindow::steps_data()
{
    // Files and folders made first ("name/" a folder), below the work
    // folder, which the window shows at the start.
    QTest::addColumn<QStringList>("setup");
    // What the user does, one step a string:
    //   cut NAME, copy NAME    the item picked and put on the clipboard
    //   enter NAME, up         into a folder, and back out
    //   paste                  Ctrl+V: a move or a copy
    //   rename NAME NEW        F2, the part before the suffix replaced
    //   newfolder NAME         Ctrl+Shift+N
    //   append PATH            a line added in place, as some editors do
    //   save PATH              a line added by a new file renamed over the
    //                          name, as most editors save
    //   mv FROM TO             a rename by another program
    //   undo, redo             Ctrl+Z, Ctrl+Shift+Z: back to, or on to, the
    //                          files as the operation found or left them
    //   undo N                 the same, where the undo ends as N
    //                          operations (the items of a merge one by one)
    //   yes                    the next paste or redo asks in the progress
    //                          window whether to merge into a folder that is
    //                          there: Return, on its Yes
    //   left TEXT|PATH         Ctrl+Z that leaves the item in place, with a
    //                          note of the section TEXT naming PATH
    QTest::addColumn<QStringList>("steps");
    // PATH=TEXT: what a file holds at the end, beyond its first line.
    QTest::addColumn<QStringList>("holds");
    QTest::addColumn<bool>("across");
    const QStringList file{"a.txt", "dest/"};
    const QStringList twice{"undo", "undo", "redo", "redo", "undo", "undo"};
    for (const bool across : {false, true}) {
        const QString suffix = across ? QStringLiteral(", the folder on another file system") : QString();
        QTest::newRow(qPrintable(QStringLiteral("move, then F2 rename; Ctrl+Z twice") + suffix))
            << file << QStringList{"cut a.txt", "enter dest", "paste", "rename a.txt b"} + twice << QStringList()
            << across;
        QTest::newRow(qPrintable(QStringLiteral("F2 rename, then move; Ctrl+Z twice") + suffix))
            << file << QStringList{"rename a.txt b", "cut b.txt", "enter dest", "paste"} + twice << QStringList()
            << across;
        QTest::newRow(qPrintable(QStringLiteral("move, F2 rename, copy, new folder, F2 rename; Ctrl+Z five times")
                                 + suffix))
            << file
            << QStringList{"cut a.txt", "enter dest", "paste", "rename a.txt b", "copy b.txt", "up", "paste",
                           "newfolder n", "rename n m", "undo", "undo", "undo", "undo", "undo",
                           "redo", "redo", "redo", "redo", "redo"}
            << QStringList() << across;
    }
    QTest::newRow("F2 rename, a line added; Ctrl+Z")
        << QStringList{"notes.txt"} << QStringList{"rename notes.txt n", "append n.txt", "undo"}
        << QStringList{"notes.txt=a line more"} << false;
    QTest::newRow("F2 rename, saved by an editor; Ctrl+Z, Ctrl+Shift+Z, Ctrl+Z")
        << QStringList{"notes.txt"} << QStringList{"rename notes.txt n", "save n.txt", "undo", "redo", "undo"}
        << QStringList{"notes.txt=saved by an editor"} << false;
    for (const bool across : {false, true}) {
        const QString suffix = across ? QStringLiteral(", the folder on another file system") : QString();
        QTest::newRow(qPrintable(QStringLiteral("move, saved by an editor; Ctrl+Z, Ctrl+Shift+Z, Ctrl+Z") + suffix))
            << file << QStringList{"cut a.txt", "enter dest", "paste", "save dest/a.txt", "undo", "redo", "undo"}
            << QStringList{"a.txt=saved by an editor"} << across;
        QTest::newRow(qPrintable(QStringLiteral("move, F2 rename, saved by an editor; Ctrl+Z twice") + suffix))
            << file << QStringList{"cut a.txt", "enter dest", "paste", "rename a.txt b", "save dest/b.txt"} + twice
            << QStringList{"a.txt=saved by an editor"} << across;
    }
    for (const bool across : {false, true}) {
        const QString suffix = across ? QStringLiteral(", the folder on another file system") : QString();
        QTest::newRow(qPrintable(QStringLiteral("move merged into the user's folder, saved by an editor; Ctrl+Z, "
                                                "Ctrl+Shift+Z, Ctrl+Z")
                                 + suffix))
            << QStringList{"A/", "A/a1", "A/a2", "dest/", "dest/A/", "dest/A/x", "dest/A/x.d/", "dest/A/x.d/y"}
            << QStringList{"cut A", "enter dest", "yes", "paste", "save dest/A/x", "undo 2", "yes", "redo", "undo 2"}
            << QStringList{"dest/A/x=saved by an editor"} << across;
    }
    QTest::newRow("move, renamed by another program; Ctrl+Z")
        << file
        << QStringList{"cut a.txt", "enter dest", "paste", "mv dest/a.txt dest/b.txt",
                       "left No longer there, and so not moved back:|dest/a.txt"}
        << QStringList() << false;
}

void TestUndoWindow::steps()
{
    QFETCH(QStringList, setup);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, holds);
    QFETCH(bool, across);
    if (across) {
        QVERIFY(MarlinTest::mountTmpfs(QFile::decodeName(path(QStringLiteral("dest"))), 16 << 20));
        m_mounted = true;
    }
    for (const QString& item : qAsConst(setup)) {
        if (item.endsWith(QLatin1Char('/')))
            QVERIFY(QDir().mkpath(QFile::decodeName(path(item))));
        else
            QVERIFY(Marlin::Test::writeRaw(path(item), "the user's " + item.toUtf8() + '\n'));
    }
    QVERIFY(start());
    QVERIFY(historyIs(0, QString(), QString()));

    // The files after each operation done, the kinds of the operations,
    // and how many of them are done now.
    QList<QStringList> states{layout()};
    QStringList kinds;
    int done = 0;
    int finished = 0;
    QString clipboard;
    // The next paste or redo asks whether to merge into a folder.
    bool merges = false;
    const auto answerMerge = [&] {
        if (!merges)
            return true;
        merges = false;
        const Window progress = waitForWindow("File operations");
        if (!focus(progress))
            return false;
        pressKey(m_display, XK_Return);
        return true;
    };
    const auto texts = [&] {
        return std::make_pair(done > 0 ? undoText(kinds.at(done - 1)) : QString(),
                              done < kinds.size() ? redoText(kinds.at(done)) : QString());
    };
    // An operation of the user's: recorded, and the next redo is gone.
    const auto operationDone = [&](const QString& kind) {
        ++finished;
        kinds = kinds.mid(0, done) << kind;
        states = states.mid(0, done + 1);
        ++done;
        if (!historyIs(finished, undoText(kind), QString()))
            return false;
        states << layout();
        return true;
    };
    // The dialog the window asks a name in, answered with the new name.
    const auto answerName = [&](const QByteArray& title, const QString& name) {
        const Window dialog = waitForWindow(title, m_program.processId());
        if (!focus(dialog))
            return false;
        typeKeys(m_display, name.toLatin1());
        pressKey(m_display, XK_Return);
        return QTest::qWaitFor([&] { return MarlinTest::windowsNamed(m_display, title).isEmpty(); }, 30000);
    };
    for (const QString& step : qAsConst(steps)) {
        const QByteArray bytes = step.toUtf8();
        const char* tag = bytes.constData();
        const QStringList words = step.split(QLatin1Char(' '));
        const QString verb = words.at(0);
        if (verb == QLatin1String("cut") || verb == QLatin1String("copy")) {
            QVERIFY2(select(words.at(1)), tag);
            pressKey(m_display, verb == QLatin1String("cut") ? XK_x : XK_c, {XK_Control_L});
            clipboard = verb == QLatin1String("cut") ? QStringLiteral("move") : QStringLiteral("copy");
        } else if (verb == QLatin1String("enter")) {
            QVERIFY2(select(words.at(1)), tag);
            pressKey(m_display, XK_Return);
            m_current = m_current.isEmpty() ? words.at(1) : m_current + QLatin1Char('/') + words.at(1);
            QVERIFY2(ready(), tag);
        } else if (verb == QLatin1String("up")) {
            QVERIFY2(ready(), tag);
            pressKey(m_display, XK_Up, {XK_Alt_L});
            m_current = m_current.contains(QLatin1Char('/')) ? m_current.section(QLatin1Char('/'), 0, -2) : QString();
            QVERIFY2(ready(), tag);
        } else if (verb == QLatin1String("yes")) {
            // The rows of what ran before have left the progress window: the
            // one that shows next is the question's.
            QVERIFY2(QTest::qWaitFor([&] { return MarlinTest::windowsNamed(m_display, "File operations").isEmpty(); },
                                     60000),
                     tag);
            merges = true;
        } else if (verb == QLatin1String("paste")) {
            QVERIFY2(ready(), tag);
            pressKey(m_display, XK_v, {XK_Control_L});
            QVERIFY2(answerMerge(), tag);
            QVERIFY2(operationDone(clipboard), tag);
        } else if (verb == QLatin1String("rename")) {
            QVERIFY2(select(words.at(1)), tag);
            pressKey(m_display, XK_F2);
            QVERIFY2(answerName("Rename", words.at(2)), tag);
            QVERIFY2(operationDone(QStringLiteral("rename")), tag);
        } else if (verb == QLatin1String("newfolder")) {
            QVERIFY2(ready(), tag);
            pressKey(m_display, XK_n, {XK_Control_L, XK_Shift_L});
            QVERIFY2(answerName("Folder creation", words.at(1)), tag);
            QVERIFY2(operationDone(QStringLiteral("newfolder")), tag);
        } else if (verb == QLatin1String("append")) {
            QFile file(QFile::decodeName(path(words.at(1))));
            QVERIFY(file.open(QIODevice::Append) && file.write("a line more\n") == 12);
        } else if (verb == QLatin1String("save")) {
            const QByteArray file = path(words.at(1));
            QVERIFY(Marlin::Test::saveRaw(file, Marlin::Test::readRaw(file) + "saved by an editor\n"));
        } else if (verb == QLatin1String("mv")) {
            QVERIFY(::rename(path(words.at(1)).constData(), path(words.at(2)).constData()) == 0);
        } else if (verb == QLatin1String("undo") || verb == QLatin1String("redo")) {
            const bool undoing = verb == QLatin1String("undo");
            QVERIFY2(undoing ? done > 0 : done < kinds.size(), tag);
            QVERIFY2(ready(), tag);
            const QString kind = kinds.at(undoing ? done - 1 : done);
            if (undoing)
                pressKey(m_display, XK_z, {XK_Control_L});
            else
                pressKey(m_display, XK_z, {XK_Control_L, XK_Shift_L});
            QVERIFY2(undoing || answerMerge(), tag);
            // The undo of a copy or a new folder removes it: the service
            // asks first.
            if (undoing && (kind == QLatin1String("copy") || kind == QLatin1String("newfolder"))) {
                const Window question = waitForWindow("Remove");
                QVERIFY2(focus(question), tag);
                pressKey(m_display, XK_Return);
            }
            finished += words.size() > 1 ? words.at(1).toInt() : 1;
            done += undoing ? -1 : 1;
            const auto [undo, redo] = texts();
            QVERIFY2(historyIs(finished, undo, redo), tag);
            QTRY_COMPARE_WITH_TIMEOUT(layout(), states.at(done), 60000);
            QVERIFY2(history().notes.isEmpty(), qPrintable(history().notes.join(QLatin1Char('\n'))));
        } else if (verb == QLatin1String("left")) {
            QVERIFY2(done > 0, tag);
            QVERIFY2(ready(), tag);
            const QStringList files = layout();
            pressKey(m_display, XK_z, {XK_Control_L});
            const QString note = step.mid(5).section(QLatin1Char('|'), 0, 0) + QLatin1Char('\n')
                + QFile::decodeName(path(step.section(QLatin1Char('|'), 1)));
            QTRY_COMPARE_WITH_TIMEOUT(history().notes, QStringList{note}, 60000);
            // The item has left the history.
            kinds.removeAt(done - 1);
            states.removeAt(done);
            --done;
            const auto [undo, redo] = texts();
            QVERIFY2(historyIs(finished, undo, redo), tag);
            QCOMPARE(layout(), files);
            for (Window window : MarlinTest::windowsOf(m_display, m_program.processId())) {
                if (window != mainWindow())
                    MarlinTest::closeWindow(m_display, window);
            }
            QTRY_VERIFY(history().notes.isEmpty());
        } else {
            QFAIL(qPrintable(QStringLiteral("no such step: ") + step));
        }
    }
    for (const QString& hold : qAsConst(holds)) {
        const QByteArray bytes = Marlin::Test::readRaw(path(hold.section(QLatin1Char('='), 0, 0)));
        QVERIFY2(bytes.contains(hold.section(QLatin1Char('='), 1).toUtf8()), bytes.constData());
    }
}

QTEST_MAIN(TestUndoWindow)
#include "tst_undowindow_x11.moc"

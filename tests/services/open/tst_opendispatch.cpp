// The open dispatcher in the test's own process: real files (a copy of the
// recorder, scripts, a runnable module, launchers, shortcuts) opened in one
// call; the recorder on PATH stands in for every program, and the window
// answerer answers the boxes and the application chooser.

#include "argvrecords.h"
#include "recordedstarts.h"
#include "mimeappscore.h"
#include "mimeappslistfixture.h"
#include "mimerundialog.h"
#include "offeredterminals.h"
#include "openobject.h"
#include "vfs.h"
#include "windowanswerer.h"
#include "wrenmimeappslists.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace Marlin;
using MarlinTest::ArgvRecord;

using MarlinTest::Argv;
// Lets a list of expected starts travel through addColumn() and QFETCH(). It specialises a Qt
// template, so it stands outside the namespaces.
Q_DECLARE_METATYPE(QList<Argv>)

namespace {

// Names under which the recorder is installed on PATH. A test that expects a start by a new name
// needs it added here. "prog" and "tool.AppImage" are missing because copyRecorder() makes them as
// files of their own, and "termapp" because it is only ever an argument to a terminal.
const QStringList recorded{"marlin", "wren-term", "assistant", "mailer", "browser", "demo", "texted", "imgview",
                           "dirapp", "deskedit", "libview", "appview", "scriptedit", "fileurl", "launched",
                           "x-terminal-emulator"};

// Recorded arguments are raw bytes, so expected paths are put into the file-name encoding before
// they are compared.
QByteArray bytes(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

// initTestCase() sets up the applications, the recorder and the window answerer once; init()
// clears what they recorded before every test and data row. A test writes files, opens them
// through OpenObject, then compares boxes and choosers at once and the recorded starts after
// waiting for them. The windows are answered from within the call, so the answers must be chosen
// before openEntries().
class TestOpenDispatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void buckets();
    void executableBit_data();
    void executableBit();
    void dialogOffersPrograms();
    void missingFiles();
    void internetShortcuts_data();
    void internetShortcuts();
    void links_data();
    void links();
    void linkLeavesOptionsBehind();
    void chooser_data();
    void chooser();
    void emptyList();
    void webBrowser_data();
    void webBrowser();
    void terminals_data();
    void terminals();

private:
    QString write(const QString& name, const QByteArray& content, bool executable = false);
    QString copyRecorder(const QString& name, bool executable);
    // Also called with 0, where the test expects that nothing was started.
    QList<Argv> waitForStarts(int count) { return MarlinTest::takeStartsInOrder(m_root, count); }

    QTemporaryDir m_dir;
    QString m_root;
    // Emptied by init(), so tests can reuse file names.
    QString m_files;
    // Holds the .desktop files for the whole run. init() does not restore it, so a test that
    // removes or adds an application others depend on has to undo that itself.
    QString m_apps;
    MarlinTest::WindowAnswerer m_answerer;
    // What the chooser showed: its type, its entries and its rows.
    QStringList m_chooserTypes;
    // Runs in step with m_chooserTypes and m_chooserRows: the same position in all three belongs
    // to the same chooser.
    QList<QStringList> m_chooserEntries;
    QList<QStringList> m_chooserRows;
    // The row the chooser runs; empty: Cancel.
    QString m_chooserPick;
    // Boxes and choosers in the order they came.
    QStringList m_windows;
};

void TestOpenDispatch::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The temporary folder may be reached through a symbolic link; the canonical path keeps
    // expected paths equal to resolved ones.
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    m_files = m_root + QStringLiteral("/files");
    QVERIFY(QDir().mkpath(m_files));
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/work")));
    // A current folder different from both m_root and m_files, so linkLeavesOptionsBehind() can
    // tell an inherited working folder from one passed as an option.
    QDir::setCurrent(m_root + QStringLiteral("/work"));
    m_apps = MarlinTest::setUpMimeAppsShare(m_root);
    QVERIFY(!m_apps.isEmpty());
    QVERIFY(MarlinTest::installArgvRecorder(m_root, recorded));
    // Each entry is the application's id and then its types and its command, parted by "|":
    // "text/plain;|texted %F" splits into "text/plain;" and "texted %F". Neither part may hold a
    // "|" of its own.
    const QList<std::pair<const char*, const char*>> apps{
        {"texted", "text/plain;|texted %F"},
        {"imgview", "image/png;|imgview %F"},
        {"dirapp", "inode/directory;|dirapp %F"},
        {"browser", "x-scheme-handler/http;x-scheme-handler/https;|browser %U"},
        {"demo", "x-scheme-handler/demo;|demo %u"},
        {"mailer", "x-scheme-handler/mailto;|mailer %u"},
        {"deskedit", "application/x-desktop;|deskedit %F"},
        {"libview", "application/x-sharedlib;|libview %F"},
        {"appview", "application/vnd.appimage;|appview %F"},
        {"scriptedit", "application/x-shellscript;|scriptedit %F"},
        {"fileurl", "x-scheme-handler/file;|fileurl %u"},
    };
    for (const auto& app : apps) {
        const QString path = m_apps + QLatin1Char('/') + QLatin1String(app.first) + QStringLiteral(".desktop");
        const QList<QByteArray> parts = QByteArray(app.second).split('|');
        QVERIFY(MarlinTest::writeRunningApplication(m_apps, app.first, parts.at(0), parts.at(1)));
        // Checks that the core already sees the new file and its command; otherwise every later
        // test would fail in a way that looks like the dispatcher's doing.
        QCOMPARE(MimeAppsCore::resolveDesktopId(path).exec(), QString::fromLatin1(parts.at(1)));
    }
    QCOMPARE(MimeAppsCore::ptr()->defaultMimeTypeApplication(QStringLiteral("text/plain")).name(),
             QStringLiteral("texted"));

    // Called for each modal window. The chooser is recorded and answered here and reported as
    // handled with true; a message box is only noted in m_windows and given back with false, so
    // the answerer's boxAnswer applies to it.
    m_answerer.onModal = [this](QWidget* modal) {
        auto* chooser = qobject_cast<MimeRunDialog*>(modal);
        if (!chooser) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                m_windows << QStringLiteral("box ") + box->windowTitle();
            return false;
        }
        m_windows << QStringLiteral("chooser");
        // The children are found by object name, so these strings have to change together with the
        // names in the dialog.
        m_chooserTypes << chooser->findChild<QLabel*>(QStringLiteral("pTLMime"))->text();
        QStringList entries;
        auto* list = chooser->findChild<QListWidget*>(QStringLiteral("entriesListWidget"));
        for (int i = 0; i < list->count(); ++i)
            entries << list->item(i)->text();
        m_chooserEntries << entries;
        QStringList rows;
        auto* tree = chooser->findChild<QTreeWidget*>(QStringLiteral("pTWApps"));
        // Read before "all applications" may be ticked below, so the rows are those the chooser
        // offered when it came up.
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            rows << tree->topLevelItem(i)->text(0);
        m_chooserRows << rows;
        auto* all = chooser->findChild<QCheckBox*>(QStringLiteral("pCBAllApps"));
        // A pick that is not offered for the type, such as texted for a PDF file, is looked for
        // among all applications. The box is ticked only when it is needed and can be used.
        if (!m_chooserPick.isEmpty() && tree->findItems(m_chooserPick, Qt::MatchExactly).isEmpty() && all->isEnabled())
            all->setChecked(true);
        // Searched again, because ticking the box may have filled the tree anew.
        const QList<QTreeWidgetItem*> picked = tree->findItems(m_chooserPick, Qt::MatchExactly);
        // A pick that is nowhere in the tree cancels too: the modal dialog closes and the test
        // fails on its comparison rather than hanging.
        if (m_chooserPick.isEmpty() || picked.isEmpty()) {
            chooser->findChild<QPushButton*>(QStringLiteral("pPBCancel"))->click();
        } else {
            tree->setCurrentItem(picked.first());
            chooser->findChild<QPushButton*>(QStringLiteral("pPBRun"))->click();
        }
        return true;
    };
    m_answerer.start();
}

// QTest runs this before each test function and again before each of its data rows.
void TestOpenDispatch::init()
{
    // Taking the records drops starts left over from the test before, which would otherwise be
    // counted in this one.
    MarlinTest::takeArgvRecords(m_root);
    m_answerer.clear();
    // The answer unless a test sets another; links() replaces it with Yes or No.
    m_answerer.boxAnswer = QMessageBox::Ok;
    m_chooserTypes.clear();
    m_chooserEntries.clear();
    m_chooserRows.clear();
    m_chooserPick.clear();
    m_windows.clear();
    // Besides giving a clean folder this lets copyRecorder() work again, as QFile::copy() refuses
    // to replace an existing file.
    QDir(m_files).removeRecursively();
    QVERIFY(QDir().mkpath(m_files));
}

// Gives the path of the file in m_files, or an empty string if it could not be written; callers
// that depend on the file check for that.
QString TestOpenDispatch::write(const QString& name, const QByteArray& content, bool executable)
{
    const QString path = MarlinTest::writeFixtureFile(QDir(m_files), name, content);
    if (path.isEmpty())
        return path;
    // Replaces all permission bits, so the executable bit depends on the argument alone and not on
    // the umask: 0600 without it, 0700 with it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner
                                    | (executable ? QFile::ExeOwner : QFile::Permissions()));
    return path;
}

// The copy is a real binary, so it has the type of a program, and when it runs it records itself
// under its new file name, as in {"prog"}.
QString TestOpenDispatch::copyRecorder(const QString& name, bool executable)
{
    const QString path = m_files + QLatin1Char('/') + name;
    if (!QFile::copy(QStringLiteral(MARLIN_TEST_BINARY_DIR "/tests/common/argvrecorder"), path))
        return QString();
    // QFile::copy() carries over the permissions of the source, which is executable, so the bit
    // has to be taken away explicitly for the other case.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner
                                    | (executable ? QFile::ExeOwner : QFile::Permissions()));
    return path;
}

// The starts in the order they were made, once count have been recorded;
// none may follow.

// Every bucket in one call, in the dispatcher's order; the MIME groups
// last, by type name. A folder is a file of its type, not a place.
void TestOpenDispatch::buckets()
{
    VFS* vfs = VFS::ptr();
    const QString text = write(QStringLiteral("notes.txt"), "some text\n");
    const QString folder = m_files + QStringLiteral("/folder");
    QVERIFY(QDir().mkpath(folder));
    const QString program = copyRecorder(QStringLiteral("prog"), true);
    // The blank in the name shows whether the path reaches the terminal as one argument.
    const QString script = write(QStringLiteral("run me.sh"), "#!/bin/sh\nexit 0\n", true);
    const QString shortcut = write(QStringLiteral("site.url"),
                                   "[InternetShortcut]\nURL=https://example.org/a,b?q=1,2\n");
    // Has the [Desktop Entry] form of a launcher but is no application: it is expected in the
    // editor for its type.
    const QString directory = write(QStringLiteral(".directory"), "[Desktop Entry]\nIcon=folder\n");
    const QString launcher = write(QStringLiteral("go.desktop"),
                                   "[Desktop Entry]\nType=Application\nName=go\nExec=launched --flag\n", true);
    const QString png = write(QStringLiteral("pic.png"), QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="));
    const Entry place = vfs->homeEntry();
    // The home folder has to count as a place here, or its entry would test the same path as the
    // plain folder above.
    QVERIFY(place.isPlace());

    const QStringList urls{QStringLiteral("https://example.org/one"),
                           QStringLiteral("http://example.org/two?x=a b")};
    // The order is mixed on purpose, with web links, programs and files interleaved, so that the
    // expected order below cannot come from the order of the call.
    const EntryList entries = QVector<Entry>{vfs->entry(text), vfs->entry(folder), vfs->entry(urls.at(0)), vfs->entry(program),
                      vfs->entry(script), vfs->entry(urls.at(1)), place,
                      vfs->entry(QStringLiteral("qthelp://org.doc/a.html")),
                      vfs->entry(QStringLiteral("qthelp://org.doc/b.html")), vfs->entry(QStringLiteral("mailto:a@b.c")),
                      vfs->entry(QStringLiteral("demo:thing")), vfs->entry(shortcut), vfs->entry(directory),
                      vfs->entry(launcher), vfs->entry(png)};
    for (const Entry& e : qAsConst(entries))
        QVERIFY2(!e.isNull(), qPrintable(e.path()));
    OpenObject open;
    open.openEntries(entries, QVariantMap());
    // Links of one kind are gathered into one start: browser takes %U and gets both web links and
    // then the one read from site.url, while assistant gets "-showUrl" before each page. notes.txt
    // was first in the call and pic.png last, yet image/png comes before inode/directory and
    // text/plain.
    const QList<Argv> expected{
        {"prog"},
        {"wren-term", "--noclose", "-e", bytes(script)},
        {"marlin", bytes(place.path())},
        {"mailer", "mailto:a@b.c"},
        {"browser", "https://example.org/one", "http://example.org/two?x=a b", "https://example.org/a,b?q=1,2"},
        {"demo", "demo:thing"},
        {"assistant", "-showUrl", "qthelp://org.doc/a.html", "-showUrl", "qthelp://org.doc/b.html"},
        {"deskedit", bytes(directory)},
        {"launched", "--flag"},
        {"imgview", bytes(png)},
        {"dirapp", bytes(folder)},
        {"texted", bytes(text)},
    };
    QCOMPARE(waitForStarts(expected.size()), expected);
    QCOMPARE(m_answerer.boxes, QStringList());
    QVERIFY(m_chooserTypes.isEmpty());
}

void TestOpenDispatch::executableBit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("executable");
    // "%1" stands for the file's path.
    QTest::addColumn<QList<Argv>>("starts");
    // Each box is written as its title, a colon and its text.
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("moduleRan");
    const QStringList none;
    QTest::newRow("script, bit: terminal") << "script" << true << QList<Argv>{{"wren-term", "--noclose", "-e", "%1"}}
                                           << none << false;
    QTest::newRow("script, no bit: its type") << "script" << false << QList<Argv>{{"scriptedit", "%1"}} << none
                                              << false;
    // The kernel starts a shared object with an entry point like a program.
    QTest::newRow("library, bit: run") << "library" << true << QList<Argv>() << none << true;
    // Without the bit the same file is no program but a document, and goes to the application for
    // shared libraries.
    QTest::newRow("library, no bit: its type") << "library" << false << QList<Argv>{{"libview", "%1"}} << none
                                               << false;
    // The start carries the file's own name because the file is itself a copy of the recorder.
    QTest::newRow("AppImage, bit: run") << "appimage" << true << QList<Argv>{{"tool.AppImage"}} << none << false;
    QTest::newRow("AppImage, no bit: its type") << "appimage" << false << QList<Argv>{{"appview", "%1"}} << none
                                                << false;
    // Unlike a script or a library, a binary program without the bit is not handed to an
    // application for its type; the attempt to start it fails and is reported.
    QTest::newRow("program, no bit: started, refused")
        << "program" << false << QList<Argv>() << QStringList{"Running error:Can't start the application"} << false;
}

void TestOpenDispatch::executableBit()
{
    QFETCH(QString, kind);
    QFETCH(bool, executable);
    QFETCH(QList<Argv>, starts);
    QFETCH(QStringList, boxes);
    QFETCH(bool, moduleRan);
    QString path;
    if (kind == QLatin1String("script")) {
        path = write(QStringLiteral("job.sh"), "#!/bin/sh\nexit 0\n", executable);
    } else if (kind == QLatin1String("library")) {
        path = m_files + QStringLiteral("/module.so");
        // A module that runs leaves a marker file and no argument record, so it is checked apart
        // from the recorded starts.
        QVERIFY(QFile::copy(QStringLiteral(RUNNABLE_MODULE), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner
                                        | (executable ? QFile::ExeOwner : QFile::Permissions()));
    } else {
        path = copyRecorder(kind == QLatin1String("appimage") ? QStringLiteral("tool.AppImage") : QStringLiteral("prog"),
                            executable);
    }
    QVERIFY(!path.isEmpty());
    // QFETCH made a local copy, so the path can be filled in here, once the file exists and its
    // name is known.
    for (Argv& start : starts)
        for (QByteArray& word : start)
            word.replace("%1", bytes(path));
    const QString marker = m_files + QStringLiteral("/module-ran");
    OpenObject open;
    // The marker is looked for in m_files, so the module has to be started with that as its
    // working folder.
    open.openEntries(EntryList(VFS::ptr()->entry(path)), {{QStringLiteral("workingDir"), m_files}});
    // Nothing else signals that the module ran, so the marker is polled for. Rows that expect no
    // run do not wait here; the comparison below checks that the marker is absent.
    if (moduleRan)
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 30000);
    QCOMPARE(waitForStarts(starts.size()), starts);
    QCOMPARE(m_answerer.boxes, boxes);
    QCOMPARE(QFile::exists(marker), moduleRan);
    QVERIFY(m_chooserTypes.isEmpty());
}

// With "dialog" nothing runs on its own: programs, scripts and shortcuts
// are offered in the chooser of their types, in type-name order.
void TestOpenDispatch::dialogOffersPrograms()
{
    const QString program = copyRecorder(QStringLiteral("prog"), true);
    const QString script = write(QStringLiteral("job.sh"), "#!/bin/sh\nexit 0\n", true);
    const QString shortcut = write(QStringLiteral("site.url"), "[InternetShortcut]\nURL=https://example.org/\n");
    VFS* vfs = VFS::ptr();
    OpenObject open;
    // Given as script, shortcut, program, while the choosers are expected as x-executable,
    // x-mswinurl, x-shellscript: the order follows the type names, not the call.
    open.openEntries(QVector<Entry>{vfs->entry(script), vfs->entry(shortcut), vfs->entry(program)},
                     {{QStringLiteral("dialog"), true}});
    QCOMPARE(m_chooserTypes, (QStringList{"application/x-executable", "application/x-mswinurl",
                                          "application/x-shellscript"}));
    QCOMPARE(m_chooserEntries, (QList<QStringList>{{program}, {shortcut}, {script}}));
    // m_chooserPick is empty, so each chooser was cancelled, and no program may have started by
    // another way.
    QCOMPARE(waitForStarts(0), QList<Argv>());
    QVERIFY(m_answerer.boxes.isEmpty());
}

// A missing file of an unknown type is reported; a missing file of a known
// type is dropped and its application starts without it.
void TestOpenDispatch::missingFiles()
{
    // With no file to read, only the name can tell the type: "gone" has no suffix, while
    // "gone.txt" is known as text/plain.
    const QString unknown = m_files + QStringLiteral("/gone");
    const QString text = m_files + QStringLiteral("/gone.txt");
    OpenObject open;
    open.openEntries(QVector<Entry>{VFS::ptr()->entry(unknown), VFS::ptr()->entry(text)}, QVariantMap());
    QCOMPARE(m_answerer.boxes, QStringList(QStringLiteral("Open error:File '%1' doesn't exist.").arg(unknown)));
    // The text holds a file name, which must be shown as it is and not read as rich text.
    QCOMPARE(m_answerer.boxPlainTexts, QList<bool>{true});
    // The start has no argument at all: with its only file dropped, %F expands to nothing.
    QCOMPARE(waitForStarts(1), QList<Argv>{{"texted"}});
}

void TestOpenDispatch::internetShortcuts_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Argv>("start");
    const QByteArray group = "[InternetShortcut]\n";
    QTest::newRow("comma") << group + "URL=https://h/a,b\n" << Argv{"browser", "https://h/a,b"};
    // Read as written; the runner hands URLs on in their encoded form.
    QTest::newRow("quotes and backslash") << group + "URL=https://h/\"q\"'s\\x\n"
                                          << Argv{"browser", "https://h/%22q%22's%5Cx"};
    // Only the first "=" separates key from value; the later ones are part of the address.
    QTest::newRow("equals sign") << group + "URL=http://h/?a=b=c\n" << Argv{"browser", "http://h/?a=b=c"};
    // Blanks around the key and the value and the carriage return at the line's end must all be
    // dropped.
    QTest::newRow("CRLF and blanks") << QByteArray("[InternetShortcut]\r\n  URL = https://h/crlf  \r\n")
                                     << Argv{"browser", "https://h/crlf"};
    // Two rules in one row: a URL outside [InternetShortcut] does not count, and of two inside it
    // the first wins.
    QTest::newRow("URL of another group") << QByteArray("[Other]\nURL=https://wrong/\n[InternetShortcut]\n"
                                                        "IconIndex=0\nURL=https://right/\nURL=https://second/\n")
                                          << Argv{"browser", "https://right/"};
    // The address read from a shortcut is routed by its scheme, just like a link opened directly,
    // so this one goes to the mailer and not the browser.
    QTest::newRow("mailto") << group + "URL=mailto:a@b.c?subject=x,y\n" << Argv{"mailer", "mailto:a@b.c?subject=x,y"};
    QTest::newRow("qthelp") << group + "URL=qthelp://org.doc/a.html\n"
                            << Argv{"assistant", "-showUrl", "qthelp://org.doc/a.html"};
    // Never run as a program, whatever the file is.
    QTest::newRow("file") << group + "URL=file:///bin/sh\n" << Argv{"fileurl", "file:///bin/sh"};
}

void TestOpenDispatch::internetShortcuts()
{
    QFETCH(QByteArray, content);
    QFETCH(Argv, start);
    const QString shortcut = write(QStringLiteral("link.url"), content);
    OpenObject open;
    open.openEntries(EntryList(VFS::ptr()->entry(shortcut)), QVariantMap());
    QCOMPARE(m_answerer.boxes, QStringList());
    QCOMPARE(waitForStarts(1), QList<Argv>{start});
}

void TestOpenDispatch::links_data()
{
    // "%p" stands for the path of a program and "%l" for the link file itself; links() fills them
    // in.
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<bool>("executable");
    // 0 keeps the answer set by init(), for rows where no question is expected.
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QList<Argv>>("starts");
    // The "%1" is left in here and replaced by the link's path in links().
    const QString untrusted = QStringLiteral("Untrusted launcher:Run '%1' although it is not marked as executable?");
    QTest::newRow("trusted, to a program") << QByteArray("%p") << true << 0 << QStringList() << QList<Argv>{{"prog"}};
    QTest::newRow("untrusted, to a program, No") << QByteArray("%p") << false << int(QMessageBox::No)
                                                 << QStringList{untrusted} << QList<Argv>();
    QTest::newRow("untrusted, to a program, Yes") << QByteArray("%p") << false << int(QMessageBox::Yes)
                                                  << QStringList{untrusted} << QList<Argv>{{"prog"}};
    // The question is about running a program, so a web address is opened even from a launcher
    // without the executable bit.
    QTest::newRow("untrusted, to a web page: no question")
        << QByteArray("https://h/x") << false << 0 << QStringList() << QList<Argv>{{"browser", "https://h/x"}};
    // Following such a link would lead back to it without end; it is expected to be refused with a
    // box, like a link without an address.
    QTest::newRow("to itself") << QByteArray("%l") << true << 0 << QStringList{"Running error:Wrong link"}
                               << QList<Argv>();
    QTest::newRow("no URL") << QByteArray() << true << 0 << QStringList{"Running error:Wrong link"} << QList<Argv>();
}

void TestOpenDispatch::links()
{
    QFETCH(QByteArray, url);
    QFETCH(bool, executable);
    QFETCH(int, answer);
    QFETCH(QStringList, boxes);
    QFETCH(QList<Argv>, starts);
    const QString program = copyRecorder(QStringLiteral("prog"), true);
    const QString link = m_files + QStringLiteral("/link.desktop");
    // The program's path is known only now that the copy exists, so the placeholders are filled in
    // before the launcher is written.
    url.replace("%p", bytes(program)).replace("%l", bytes(link));
    QVERIFY(!write(QStringLiteral("link.desktop"), "[Desktop Entry]\nType=Link\nName=l\nURL=" + url + "\n", executable)
                 .isEmpty());
    if (answer)
        m_answerer.boxAnswer = answer;
    OpenObject open;
    open.openEntries(EntryList(VFS::ptr()->entry(link)), QVariantMap());
    // Only the texts with a placeholder are filled in: QString::arg() prints a warning when there
    // is none, as in "Running error:Wrong link".
    for (QString& box : boxes)
        if (box.contains(QLatin1String("%1")))
            box = box.arg(link);
    QCOMPARE(m_answerer.boxes, boxes);
    // value(0) gives an empty string for rows without boxes, which skips the check. "No" has to be
    // the default button, so that pressing Enter does not start the program.
    if (boxes.value(0).startsWith(QLatin1String("Untrusted")))
        QCOMPARE(m_answerer.boxDefaults, QList<int>{int(QMessageBox::No)});
    QCOMPARE(waitForStarts(starts.size()), starts);
}

// The target of a Link is a request of its own: neither "dialog" nor
// "workingDir" of the call reaches it.
void TestOpenDispatch::linkLeavesOptionsBehind()
{
    const QString text = write(QStringLiteral("notes.txt"), "text\n");
    const QString link = write(QStringLiteral("link.desktop"),
                               "[Desktop Entry]\nType=Link\nName=l\nURL=" + bytes(text) + "\n", true);
    OpenObject open;
    open.openEntries(EntryList(VFS::ptr()->entry(link)),
                     {{QStringLiteral("dialog"), true}, {QStringLiteral("workingDir"), m_files}});
    // The Link itself is a file of its type: with "dialog" its chooser.
    QCOMPARE(m_chooserTypes, QStringList(QStringLiteral("application/x-desktop")));
    // The chooser was cancelled, so the link was not followed to its text file either.
    QCOMPARE(waitForStarts(0), QList<Argv>());

    // Forgets the chooser of the first call, so that the last check speaks of the second call
    // alone.
    m_chooserTypes.clear();
    // m_root differs from the current folder, m_root/work; were the option passed on, the record
    // below would show m_root.
    open.openEntries(EntryList(VFS::ptr()->entry(link)), {{QStringLiteral("workingDir"), m_root}});
    // The result is not checked here: after a timeout the count of records below fails and shows
    // it.
    QTest::qWaitFor([&] { return MarlinTest::argvRecordCount(m_root) >= 1; }, 30000);
    // The full records are needed here, because the list from waitForStarts() holds the arguments
    // but not the working folder.
    const QList<ArgvRecord> records = MarlinTest::takeArgvRecords(m_root);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).program, QByteArray("texted"));
    QCOMPARE(records.at(0).arguments, Argv{bytes(text)});
    QCOMPARE(records.at(0).workingDir, bytes(QDir::currentPath()));
    QVERIFY(m_chooserTypes.isEmpty());
}

void TestOpenDispatch::chooser_data()
{
    // Empty for no default at all; otherwise the command of an application "ghost" that is
    // registered for PDF files.
    QTest::addColumn<QString>("defaultExec");
    QTest::addColumn<QString>("pick");
    QTest::addColumn<QStringList>("windows");
    QTest::addColumn<QList<Argv>>("starts");
    QTest::newRow("no default, accepted") << QString() << "imgview" << QStringList{"chooser"}
                                          << QList<Argv>{{"imgview", "%1", "%2"}};
    // An empty pick presses Cancel, which must end the matter without a start.
    QTest::newRow("no default, cancelled") << QString() << QString() << QStringList{"chooser"} << QList<Argv>();
    // The ghost's program does not exist, so the failed start is reported first and the chooser
    // then offers a way out.
    QTest::newRow("default missing: box, then chooser")
        << "/no/such/ghost %F" << "texted" << QStringList{"box Running error", "chooser"}
        << QList<Argv>{{"texted", "%1", "%2"}};
}

// A type without a working default asks once for the group; the choice
// runs on all its files.
void TestOpenDispatch::chooser()
{
    QFETCH(QString, defaultExec);
    QFETCH(QString, pick);
    QFETCH(QStringList, windows);
    QFETCH(QList<Argv>, starts);
    const QString type = QStringLiteral("application/pdf");
    const QString ghost = m_apps + QStringLiteral("/ghost.desktop");
    // Clears away a ghost left by an earlier row, which would give a "no default" row a default.
    QFile::remove(ghost);
    if (!defaultExec.isEmpty())
        QVERIFY(MarlinTest::writeRunningApplication(m_apps, "ghost", "application/pdf;", defaultExec.toUtf8()));
    // Makes sure of the starting point: the core has a default for PDF files exactly when the
    // ghost was written.
    QCOMPARE(MimeAppsCore::ptr()->defaultMimeTypeApplication(type).isNull(), defaultExec.isEmpty());
    const QString one = write(QStringLiteral("a.pdf"), "%PDF-1.4\n");
    const QString two = write(QStringLiteral("b c.pdf"), "%PDF-1.4\n");
    m_chooserPick = pick;
    OpenObject open;
    open.openEntries(QVector<Entry>{VFS::ptr()->entry(one), VFS::ptr()->entry(two)}, QVariantMap());
    // Removed before the comparisons, since a failing QCOMPARE leaves the function at once and the
    // ghost would stay for later tests.
    QFile::remove(ghost);
    QCOMPARE(m_windows, windows);
    // One entry although two files were opened: the question is put once for the type.
    QCOMPARE(m_chooserTypes, QStringList{type});
    QCOMPARE(m_chooserEntries, QList<QStringList>{(QStringList{one, two})});
    if (defaultExec.isEmpty()) {
        // Every application, sorted by name.
        QStringList names;
        const AppInfoList all = MimeAppsCore::ptr()->allRegisteredApplications();
        for (const AppInfo& app : all)
            names << app.name();
        std::sort(names.begin(), names.end());
        // value(0) gives an empty list if no chooser came, so the test fails here instead of
        // stopping on an assertion.
        QCOMPARE(m_chooserRows.value(0), names);
    }
    for (Argv& start : starts)
        for (QByteArray& word : start)
            word.replace("%1", bytes(one)).replace("%2", bytes(two));
    QCOMPARE(waitForStarts(starts.size()), starts);
}

void TestOpenDispatch::emptyList()
{
    OpenObject open;
    // With "dialog" set, an empty list could still have brought up a chooser with nothing in it.
    open.openEntries(EntryList(), {{QStringLiteral("dialog"), true}});
    QCOMPARE(waitForStarts(0), QList<Argv>());
    QVERIFY(m_windows.isEmpty());
}

void TestOpenDispatch::webBrowser_data()
{
    QTest::addColumn<QString>("browser");
    QTest::addColumn<QList<Argv>>("starts");
    QTest::addColumn<QStringList>("boxes");
    const QByteArray one = "https://h/1";
    // The comma also shows that the two addresses are not joined and split again on the way.
    const QByteArray two = "http://h/2,3";
    // %U takes all addresses in one start, after the command's own argument.
    QTest::newRow("list code: one start for both") << "browser --new %U" << QList<Argv>{{"browser", "--new", one, two}}
                                                   << QStringList();
    // %u takes a single address, so two links need two starts, in the order of the call.
    QTest::newRow("single code: one start each") << "browser %u" << QList<Argv>{{"browser", one}, {"browser", two}}
                                                 << QStringList();
    // Without a field code the address is added at the end, again one for each start.
    QTest::newRow("no code: one start each") << "browser -x" << QList<Argv>{{"browser", "-x", one}, {"browser", "-x", two}}
                                             << QStringList();
    QTest::newRow("no browser at all") << "" << QList<Argv>()
                                       << QStringList{"Running error:Failed to detect an application to start."};
}

// The configured browser command before the handler of web links.
void TestOpenDispatch::webBrowser()
{
    QFETCH(QString, browser);
    QFETCH(QList<Argv>, starts);
    QFETCH(QStringList, boxes);
    const QString handler = m_apps + QStringLiteral("/browser.desktop");
    // Kept so that the handler can be put back byte for byte after the row that removes it.
    const QByteArray saved = [&] {
        QFile f(handler);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // An empty command alone is not enough for "no browser at all": the registered handler of web
    // links would step in.
    if (browser.isEmpty())
        QVERIFY(QFile::remove(handler));
    MimeAppsCore::ptr()->setDefaultWebBrowserExec(browser.isEmpty() ? QString() : browser);
    OpenObject open;
    open.openEntries(QVector<Entry>{VFS::ptr()->entry(QStringLiteral("https://h/1")),
                                    VFS::ptr()->entry(QStringLiteral("http://h/2,3"))},
                     QVariantMap());
    // The setting outlasts this test, so it and the handler file are restored before the
    // comparisons, which may leave the function early.
    MimeAppsCore::ptr()->setDefaultWebBrowserExec(QString());
    if (browser.isEmpty())
        QVERIFY(!MarlinTest::writeFixtureFile(QDir(m_apps), QStringLiteral("browser.desktop"), saved).isEmpty());
    QCOMPARE(m_answerer.boxes, boxes);
    QCOMPARE(waitForStarts(starts.size()), starts);
}

void TestOpenDispatch::terminals_data()
{
    // The terminals offered (nothing else is on the search path), what is
    // opened; the start expected ("%1" stands for the file, "*" for the
    // shell's command text), and the boxes and choosers that came.
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<Argv>>("starts");
    QTest::addColumn<QStringList>("windows");
    // The names are given in one fixed order in every row; which terminal is taken depends on what
    // is opened, as the "both" rows show.
    const QStringList both{"wren-term", "x-terminal-emulator"};
    const QStringList family{"wren-term"};
    const QStringList alternative{"x-terminal-emulator"};
    const QStringList none;
    const QStringList box{"box Running error"};
    QTest::newRow("script, both") << both << "script" << QList<Argv>{{"wren-term", "--noclose", "-e", "%1"}} << none;
    QTest::newRow("script, wren-term") << family << "script" << QList<Argv>{{"wren-term", "--noclose", "-e", "%1"}}
                                       << none;
    // This terminal is not given --noclose; a shell runs a command text instead. In "sh -c", the
    // word after the text becomes $0 and the next one $1, so "sh" is a name and the script's path
    // stays a separate argument, outside the text.
    QTest::newRow("script, x-terminal-emulator")
        << alternative << "script" << QList<Argv>{{"x-terminal-emulator", "-e", "/bin/sh", "-c", "*", "sh", "%1"}}
        << none;
    // A script has no default application that failed, so the box is not followed by a chooser.
    QTest::newRow("script, neither") << none << "script" << QList<Argv>() << box;
    QTest::newRow("application, both") << both << "application"
                                       << QList<Argv>{{"x-terminal-emulator", "-e", "termapp", "%1"}} << none;
    QTest::newRow("application, wren-term")
        << family << "application" << QList<Argv>{{"wren-term", "-e", "termapp", "%1"}} << none;
    QTest::newRow("application, x-terminal-emulator")
        << alternative << "application" << QList<Argv>{{"x-terminal-emulator", "-e", "termapp", "%1"}} << none;
    // The default did not start: the chooser follows, as for any default.
    QTest::newRow("application, neither") << none << "application" << QList<Argv>()
                                          << QStringList{"box Running error", "chooser"};
    // The file's own path does not appear: a launcher is run by its Exec line, "termapp -x", and
    // not passed on as a document.
    QTest::newRow("launcher, both") << both << "launcher"
                                    << QList<Argv>{{"x-terminal-emulator", "-e", "termapp", "-x"}} << none;
    QTest::newRow("launcher, wren-term") << family << "launcher" << QList<Argv>{{"wren-term", "-e", "termapp", "-x"}}
                                         << none;
    QTest::newRow("launcher, x-terminal-emulator")
        << alternative << "launcher" << QList<Argv>{{"x-terminal-emulator", "-e", "termapp", "-x"}} << none;
    QTest::newRow("launcher, neither") << none << "launcher" << QList<Argv>() << box;
}

// Scripts go to the family's terminal first, terminal applications and
// launchers to Debian's alternative first; each takes the other where its
// own is missing; without either a box names both.
void TestOpenDispatch::terminals()
{
    QFETCH(QStringList, offered);
    QFETCH(QString, kind);
    QFETCH(QList<Argv>, starts);
    QFETCH(QStringList, windows);
    // Blanks, a percent sign and a character from outside ASCII in the folder's name: a path that
    // is split, expanded again or encoded differently on its way through the terminal no longer
    // matches the expected argument.
    const QString folder = m_files + QStringLiteral("/-a 50% ") + QFile::decodeName("\xff");
    QVERIFY(QDir().mkpath(folder));
    // Runs however the function is left, also by a failing check, so the default set for
    // text/x-csrc below does not reach later rows.
    const auto forget = qScopeGuard([] { QFile::remove(GetWritableMimeappsList()); });
    QString path;
    if (kind == QLatin1String("script")) {
        path = MarlinTest::writeFixtureFile(QDir(folder), QStringLiteral("job.sh"), "#!/bin/sh\nexit 0\n");
        // The file lies in a folder of its own and not directly in m_files, so write() is not used
        // and the executable bit is set here.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    } else if (kind == QLatin1String("application")) {
        QVERIFY(MarlinTest::writeRunningApplication(m_apps, "termapp", "text/x-csrc;", "termapp %f",
                                                    "Terminal=true\n"));
        // Makes termapp the default for C sources, so that main.c leads to a terminal application
        // without a question.
        QVERIFY(!MarlinTest::writeFixtureFile(QDir::root(), GetWritableMimeappsList(),
                                              "[Default Applications]\ntext/x-csrc=termapp.desktop\n")
                     .isEmpty());
        path = MarlinTest::writeFixtureFile(QDir(folder), QStringLiteral("main.c"), "int x;\n");
    } else {
        path = MarlinTest::writeFixtureFile(QDir(folder), QStringLiteral("go.desktop"),
                                            "[Desktop Entry]\nType=Application\nName=go\nExec=termapp -x\n"
                                            "Terminal=true\n");
        // With the executable bit the launcher runs without the question about untrusted ones, so
        // the boxes seen here come from the terminals.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QVERIFY(!path.isEmpty());
    // Only "%1" can be filled in beforehand; "*" stays until the real start is known.
    for (Argv& start : starts)
        for (QByteArray& word : start)
            word.replace("%1", bytes(path));
    // Created after the fixtures and held in a named variable, so that the choice of terminals
    // lasts until the end of the function, past openEntries().
    const MarlinTest::OfferedTerminals terminals(m_root, offered, MarlinTest::OfferedTerminals::Alone);
    QVERIFY(terminals.isValid());
    OpenObject open;
    open.openEntries(EntryList(VFS::ptr()->entry(path)), {{QStringLiteral("workingDir"), folder}});
    QCOMPARE(m_windows, windows);
    if (!windows.isEmpty()) {
        // The same text is expected for a script, an application and a launcher, whichever
        // terminal each would have tried first.
        QCOMPARE(m_answerer.boxes.value(0),
                 QStringLiteral("Running error:There is no terminal to run it in: neither wren-term nor "
                                "x-terminal-emulator is installed."));
    }
    const QList<Argv> started = waitForStarts(starts.size());
    // Puts the command text that was really passed in place of "*", which leaves the other words
    // to be compared. Both sizes limit the loop, so a missing or extra start is reported by the
    // comparison below and does not read past a list's end.
    for (int i = 0; i < starts.size() && i < started.size(); ++i)
        starts[i] = MarlinTest::filledIn(starts.at(i), started.at(i));
    QCOMPARE(started, starts);
}

QTEST_MAIN(TestOpenDispatch)
#include "tst_opendispatch.moc"

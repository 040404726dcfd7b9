// The requests of the file-operation service, made in the test's process on
// its private bus and called from a second connection as a client calls
// them: results and entries, the questions with their exact texts and
// icons and whether they come before or after the result, the folder
// dialog, restore by original paths, shortcuts, templates, renames of user
// folders, renames that change only the case of a name and names as bytes.
// Boxes and dialogs are answered by the window answerer; refusals come from
// tmpfs mounts of the test's own, names compared without case from FAT and
// exFAT disk images.

#include "argvrecords.h"
#include "faultfsmount.h"
#include "namebytes.h"
#include "rawfile.h"
#include "scratchmounts.h"
#include "testicontheme.h"
#include "treebytes.h"
#include "windowanswerer.h"

#include "dialogs/dirdialog.h"
#include "fopsservice.h"
#include "runtime/madeitem.h"
#include "runtime/trash.h"
#include "runtime/treereader.h"
#include "vfs.h"
#include "wrentrash.h"

#include <KDesktopFile>
#include <KConfigGroup>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

// The D-Bus interface that request() puts into each call. Together with the service's name and the
// object path "/" it decides where a call arrives, so it has to match what the service exports.
const QString fopsInterface = QStringLiteral("kavolinux.FileManager.FileOperation");

// What one request brought back, as request() returns it. The fields start with values that look
// like no answer at all, so a request that never reports fails the comparisons of its test and
// does not pass by accident.
struct Outcome
{
    // Set by the operationFinished handler for the current stamp. Still false after request()
    // without waiting means that no result had come by the time the reply was here.
    bool finished = false;
    // No test expects -100. The results expected here are 0, -1, -2 and -3, so this value in a
    // failure message means that no result came.
    int res = -100;
    // The entries' local paths as bytes.
    QList<QByteArray> entries;
    // "box TITLE", "dialog CLASS" and "finished" in the order they came.
    QStringList order;
};

// The tests compare names such as "caf\xe9 \xff" byte for byte after a round trip through entries,
// so this and fromBytes() have to undo each other for bytes that are not UTF-8 as well.
QByteArray bytes(const QString& path)
{
    return QFile::encodeName(path);
}

QString fromBytes(const QByteArray& path)
{
    return QFile::decodeName(path);
}

// Takes whatever the VFS can name: local paths, addresses such as the https one in results(), and
// the paths of places. The item need not exist, which is how the rows without a source and the
// targets still to be made are built.
Entry entryOf(const QString& path)
{
    return VFS::ptr()->entry(path);
}

// The requests take entries and not strings, so the paths are resolved here and travel as one list
// argument. The order is kept; the details of the questions and the entries of the results are
// compared in that order.
QVariant busEntries(const QStringList& paths)
{
    EntryList list;
    for (const QString& path : paths)
        list.append(entryOf(path));
    return QVariant::fromValue(list);
}

// An empty path gives a default-made Entry, the null destination. For copy and move it opens the
// folder dialog; for makeShortcuts it puts each link beside its source, as the "partly failed" row
// shows with a.desktop next to a.
QVariant busEntry(const QString& path)
{
    return QVariant::fromValue(path.isEmpty() ? Entry() : entryOf(path));
}

bool makeFile(const QString& path, const QByteArray& contents = QByteArray("x"))
{
    return Marlin::Test::writeRaw(bytes(path), contents);
}

// The item at path as an undo records what an operation made.
MadeItem madeItemOf(const QString& path)
{
    MadeItem item;
    const QFileInfo info(path);
    // The folder is resolved through links but the last part of the path is not, so an item that
    // is itself a link is recorded under its own name.
    item.folder = bytes(QFileInfo(info.path()).canonicalFilePath());
    item.name = bytes(info.fileName());
    struct stat st;
    // Device and inode identify the folder itself, independent of its path. If the folder cannot
    // be read, both keep the values that MadeItem starts with.
    if (::stat(item.folder.constData(), &st) == 0) {
        item.folderDevice = quint64(st.st_dev);
        item.folderInode = quint64(st.st_ino);
    }
    item.identity = ItemIdentity::of(AT_FDCWD, item.path());
    TreeReader reader(false, -1);
    // lstat and not stat, so that a link is read as a link. The state taken here is what
    // removeMade compares before it deletes: the "changed" row of results() overwrites it, and the
    // file then stays.
    if (::lstat(item.path().constData(), &st) == 0)
        item.state = reader.read(AT_FDCWD, item.path(), st, QByteArray(), {}).state;
    return item;
}

} // namespace

// All tests share one service, one client connection and one window answerer, made in
// initTestCase(); the work folder and the trash are renewed around each test. A test sends with
// request(), which resets the stamp, the current outcome and the order; the handlers installed in
// initTestCase() fill those while the event loop runs. So one request is followed at a time, and a
// test that needs an earlier one as well, like hangingTemplateCommandIsKilled(), has to listen by
// itself.
class TestFOpsRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before everything else, and init() and cleanup() around each test
    // and each of its data rows. A slot ending in _data fills the table for the slot of the same
    // name.
    void initTestCase();
    void init();
    void cleanup();

    void questions_data();
    void questions();
    void trashIconFollowsTheTrash();
    void results_data();
    void results();
    void folderDialog();
    void moveOntoTheTrashAsksAsTrash();
    void restoreByOriginalPaths_data();
    void restoreByOriginalPaths();
    void shortcutNames_data();
    void shortcutNames();
    void shortcutTextsStayValues();
    void shortcutsOntoAPlainFile();
    void templateCommands();
    void templateFiles_data();
    void templateFiles();
    void hangingTemplateCommandIsKilled();
    void templateOntoAFullFileSystem();
    void copyTemplateFile_data();
    void copyTemplateFile();
    void renameOnAMountThatCannotRefuseReplacing();
    void renameChangingCase_data();
    void renameChangingCase();
    void userFolderRenamed_data();
    void userFolderRenamed();
    void userFolderLines();
    void namesAsBytes_data();
    void namesAsBytes();

private:
    Outcome request(const QString& method, QVariantList arguments, bool waitForResult = true);
    // Only usable between init() and the end of cleanup(), because m_dir is null outside of them.
    // The _data slots run before init(), so they cannot call this and give bare names instead.
    QString path(const QString& name) const { return m_dir->filePath(name); }
    void writeUserDirs(const QByteArray& contents);
    QByteArray userDirs() const;
    QByteArray xdgUserDir(const QString& kind) const;

    std::unique_ptr<FOpsService> m_service;
    std::unique_ptr<QTemporaryDir> m_dir;
    WindowAnswerer m_answerer;
    // QDBusConnection has no default constructor, so the member needs some value here;
    // initTestCase() replaces it with the real connection.
    QDBusConnection m_client{QString()};
    // Written by both the result handler and the answerer's hook, so boxes, dialogs and the result
    // stand in one sequence. This is what lets a test tell a question before the result from a
    // message after it.
    QStringList m_order;
    // The stamp of the latest request. Results carrying another stamp are dropped by the handler.
    QString m_stamp;
    Outcome m_current;
    // Counts on through the whole run and is not reset between tests, so a late result of an
    // earlier test cannot carry the stamp of a current request.
    int m_stamps = 0;
    QString m_templates;
};

// The order matters: the user folders file has to name the templates folder before the service can
// look it up, and the handlers are connected before the first request is sent.
void TestFOpsRequests::initTestCase()
{
    useTestIconTheme();
    // The templates folder is read once per process.
    m_templates = QDir::home().filePath(QStringLiteral("Templates"));
    QVERIFY(QDir().mkpath(m_templates));
    writeUserDirs("XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n");
    // A connection under its own name is separate from the shared one that
    // QDBusConnection::sessionBus() returns, so the calls reach the service over the bus with a
    // sender of their own.
    m_client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
    QVERIFY(m_client.isConnected());
    m_service.reset(new FOpsService);
    connect(m_service.get(), &FOpsService::operationFinished, this,
            [this](const QString& stamp, int res, const EntryList& entries) {
                // A request that was not waited for can report while a later one is running.
                // Without this check its result and entries would be mixed into the later outcome.
                if (stamp != m_stamp)
                    return;
                m_order << QStringLiteral("finished");
                m_current.finished = true;
                m_current.res = res;
                for (const Entry& entry : entries)
                    m_current.entries << bytes(entry.localPath());
            });
    // Only notes what was shown. Returning false leaves the answer to the answerer, which takes
    // boxAnswer for message boxes; the hook in folderDialog() returns true once it has accepted
    // the dialog itself. The class name carries its namespace, hence "dialog Marlin::DirDialog" in
    // the rows.
    m_answerer.onModal = [this](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            m_order << QStringLiteral("box ") + box->windowTitle();
        else
            m_order << QStringLiteral("dialog ") + QString::fromLatin1(modal->metaObject()->className());
        return false;
    };
    m_answerer.start();
}

void TestFOpsRequests::init()
{
    // QTemporaryDir replaces the XXXXXX with characters of its own, so each test and each data row
    // works in a new, empty folder.
    m_dir.reset(new QTemporaryDir(QDir::home().filePath(QStringLiteral("work-XXXXXX"))));
    QVERIFY(m_dir->isValid());
    m_answerer.clear();
    // Questions are accepted unless a test says otherwise. Set anew each time because the test
    // before may have left Cancel here.
    m_answerer.boxAnswer = QMessageBox::Ok;
}

void TestFOpsRequests::cleanup()
{
    // Mounts of the test go before their folder.
    QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-R"), m_dir->path()});
    m_dir.reset();
    // The trash of one test is not the next one's.
    QDir(fromBytes(WrenTrash::getTopDirPath())).removeRecursively();
}

// Sends one request as the client and collects what came of it. The call is asynchronous and the
// waiting is done in the event loop, because the service, its boxes and the answerer all live in
// this same thread: a blocking call would wait for a reply that nothing could produce. With
// waitForResult false it returns as soon as the reply is here. Failures are not reported to the
// caller directly; a result that never comes leaves res at -100.
Outcome TestFOpsRequests::request(const QString& method, QVariantList arguments, bool waitForResult)
{
    // The new stamp is set before the outcome and the order are cleared, so that from here on only
    // results of this request are taken.
    m_stamp = QStringLiteral("stamp%1").arg(++m_stamps);
    m_current = Outcome();
    m_order.clear();
    // Each request method takes the stamp as its first argument; callers pass only what follows
    // it.
    arguments.prepend(m_stamp);
    QDBusMessage message =
        QDBusMessage::createMethodCall(FOpsService::serviceName(), QStringLiteral("/"), fopsInterface, method);
    message.setArguments(arguments);
    // The timeout is 120 seconds because the service may hold the reply back while a box or dialog
    // is open.
    const QDBusPendingCall call = m_client.asyncCall(message, 120000);
    // The request has returned once its reply is here; a job reports later.
    const bool returned = QTest::qWaitFor([&] { return call.isFinished(); }, 120000);
    if (!returned || call.isError())
        qWarning() << "request" << method << "failed:" << call.error().message();
    // A refusal usually has reported before the reply arrived, and then this returns at once; a
    // job reports later. The return value is dropped because finished tells the same.
    if (waitForResult)
        (void)QTest::qWaitFor([this] { return m_current.finished; }, 120000);
    // Copied only after both waits. A box shown after the result but before the reply, as in
    // "finished", "box Create file", is therefore part of the order.
    m_current.order = m_order;
    return m_current;
}

// QVERIFY leaves only the function it stands in, so after a failure here the calling test is
// marked as failed but goes on running.
void TestFOpsRequests::writeUserDirs(const QByteArray& contents)
{
    // The same file that the xdg-user-dirs tools use, so that what the service writes can be read
    // back with xdgUserDir() and lines written by the desktop's tool can be fed to the service.
    const QString file = QDir(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation))
                             .filePath(QStringLiteral("user-dirs.dirs"));
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QVERIFY(makeFile(file, contents));
}

QByteArray TestFOpsRequests::userDirs() const
{
    return Marlin::Test::readRaw(
        bytes(QDir(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation))
                  .filePath(QStringLiteral("user-dirs.dirs"))));
}

// Asks the desktop's own tool, which lets a shell read the file. The answer therefore shows what a
// quoted line really means to a shell, which a comparison of the file's text could not.
QByteArray TestFOpsRequests::xdgUserDir(const QString& kind) const
{
    QProcess process;
    process.start(QStringLiteral("xdg-user-dir"), {kind});
    process.waitForFinished(30000);
    QByteArray out = process.readAllStandardOutput();
    // Just the one line feed that the tool adds is taken off. Trimming would also remove blanks
    // that belong to the folder's name.
    if (out.endsWith('\n'))
        out.chop(1);
    return out;
}

// The phrase depends on the kinds and on the number of items: one or several, files, folders or
// both. The items are letters because the real paths exist only after init().
void TestFOpsRequests::questions_data()
{
    QTest::addColumn<QStringList>("items"); // f file, d folder, a archive, p place
    QTest::addColumn<QString>("phrase");
    QTest::newRow("a file") << QStringList{QStringLiteral("f")} << QStringLiteral("this file");
    QTest::newRow("two files") << QStringList{QStringLiteral("f"), QStringLiteral("f")}
                               << QStringLiteral("these files");
    QTest::newRow("a folder") << QStringList{QStringLiteral("d")} << QStringLiteral("this dir");
    QTest::newRow("two folders") << QStringList{QStringLiteral("d"), QStringLiteral("d")}
                                 << QStringLiteral("these dirs");
    QTest::newRow("files and folders") << QStringList{QStringLiteral("f"), QStringLiteral("f"), QStringLiteral("d")}
                                       << QStringLiteral("these files and dirs");
    // An archive can be entered like a folder, and questions() checks that the entry says so, yet
    // the phrase calls it a file. Beside a folder it therefore makes the mixed phrase.
    QTest::newRow("an archive") << QStringList{QStringLiteral("a")} << QStringLiteral("this file");
    QTest::newRow("an archive and a folder") << QStringList{QStringLiteral("a"), QStringLiteral("d")}
                                             << QStringLiteral("these files and dirs");
    // A place is neither file nor folder, so the phrase is empty and the question for removing
    // reads "Do you really want remove ?".
    QTest::newRow("places only") << QStringList{QStringLiteral("p")} << QString();
}

// Builds the items of the row, checks the phrase by itself, then declines both remove and trash
// and compares everything the box showed. Since both are declined, the same items serve for both
// requests.
void TestFOpsRequests::questions()
{
    QFETCH(QStringList, items);
    QFETCH(QString, phrase);
    QStringList paths;
    for (int i = 0; i < items.size(); ++i) {
        const QString kind = items.at(i);
        if (kind == QLatin1String("f")) {
            paths << path(QStringLiteral("file %1").arg(i));
            QVERIFY(makeFile(paths.last()));
        } else if (kind == QLatin1String("d")) {
            paths << path(QStringLiteral("folder %1").arg(i));
            QVERIFY(QDir().mkpath(paths.last()));
        } else if (kind == QLatin1String("a")) {
            paths << path(QStringLiteral("packed %1.zip").arg(i));
            // A ZIP archive without members is nothing but its end record: four signature bytes
            // and 18 zero bytes, 22 in all.
            QVERIFY(makeFile(paths.last(), "PK\x05\x06" + QByteArray(18, '\0')));
            QVERIFY(entryOf(paths.last()).isArchiveMountPoint());
        } else {
            // The place that stands for the root folder. Its path is not a local one, which the
            // last check of this test relies on to tell it from the files and folders.
            const Entry place = VFS::ptr()->placeRelatedEntry(entryOf(QStringLiteral("/")));
            QVERIFY2(place.isPlace(), qPrintable(place.path()));
            paths << place.path();
        }
    }
    EntryList entries;
    for (const QString& p : qAsConst(paths))
        entries << entryOf(p);
    QCOMPARE(FOpsService::entriesDescription(entries), phrase);

    // Declined: nothing goes, and 0 comes after the question.
    const int side = QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    m_answerer.boxAnswer = QMessageBox::Cancel;
    // The false is the switch for silence: with true no question is asked, as the "silent job" row
    // of results() shows.
    Outcome removed = request(QStringLiteral("remove"), {busEntries(paths), false});
    QCOMPARE(removed.res, 0);
    QVERIFY(removed.entries.isEmpty());
    QCOMPARE(removed.order, (QStringList{QStringLiteral("box Remove"), QStringLiteral("finished")}));
    // The answerer notes a box as "title:text", so one comparison covers both.
    QCOMPARE(m_answerer.boxes,
             QStringList{QStringLiteral("Remove:Do you really want remove %1?").arg(phrase)});
    // The details list the paths one per line in the order of the request, also for places, whose
    // phrase is empty.
    QCOMPARE(m_answerer.boxDetails, QStringList{paths.join(QLatin1Char('\n'))});
    QCOMPARE(m_answerer.boxIcons, QList<int>{int(QMessageBox::Question)});
    // The default button is Ok although the test answers Cancel; the answer has no part in what is
    // noted here.
    QCOMPARE(m_answerer.boxDefaults, QList<int>{int(QMessageBox::Ok)});
    // File names can contain characters that look like markup. As plain text they are shown as
    // they are.
    QCOMPARE(m_answerer.boxPlainTexts, QList<bool>{true});

    m_answerer.clear();
    m_answerer.boxAnswer = QMessageBox::Cancel;
    const Outcome trashed = request(QStringLiteral("trash"), {busEntries(paths), false});
    QCOMPARE(trashed.res, 0);
    QCOMPARE(trashed.order, (QStringList{QStringLiteral("box Move to Trash"), QStringLiteral("finished")}));
    QCOMPARE(m_answerer.boxes,
             QStringList{QStringLiteral("Move to Trash:Do you really want remove %1 to Trash?").arg(phrase)});
    QCOMPARE(m_answerer.boxDetails, QStringList{paths.join(QLatin1Char('\n'))});
    // value(0) gives a null pixmap if no box came up, so the comparison fails where at(0) would
    // abort the run.
    QCOMPARE(m_answerer.boxPixmaps.value(0).size(), QSize(side, side));
    QVERIFY(holdsColour(m_answerer.boxPixmaps.value(0), iconColour(QStringLiteral("user-trash"))));
    // Declined twice, the items are all still there. Paths that do not begin with a slash are
    // places, which have no file to look for.
    for (const QString& p : qAsConst(paths))
        QVERIFY(!p.startsWith(QLatin1Char('/')) || QFileInfo::exists(p));
}

// Follows the trash from empty to full and back. The steps build on each other: the silent request
// fills the trash, the declined one leaves it full, and the clean-up then still has something to
// remove.
void TestFOpsRequests::trashIconFollowsTheTrash()
{
    const QString file = path(QStringLiteral("old"));
    QVERIFY(makeFile(file));
    const QRgb empty = iconColour(QStringLiteral("user-trash"));
    const QRgb full = iconColour(QStringLiteral("user-trash-full"));
    // The two icons are told apart by colour alone, so the colours have to differ and neither may
    // be zero; otherwise the later checks would say nothing.
    QVERIFY(empty != full && empty && full);

    // Declined, the clean-up reports nothing; its icon is the empty trash.
    m_answerer.boxAnswer = QMessageBox::Cancel;
    // Sent without waiting for a result: a declined clean-up sends none, and waiting would take
    // the full two minutes.
    Outcome declined = request(QStringLiteral("cleanTrash"), {}, false);
    QVERIFY(!declined.finished);
    QCOMPARE(declined.order, QStringList{QStringLiteral("box Trash cleaning")});
    QCOMPARE(m_answerer.boxes,
             QStringList{QStringLiteral("Trash cleaning:Do you want to clear the Trash?\nAll files will be lost.")});
    QCOMPARE(m_answerer.boxDetails, QStringList{QString()});
    QVERIFY(holdsColour(m_answerer.boxPixmaps.value(0), empty));

    // Silent: no question, the item goes.
    m_answerer.clear();
    // This request is here to fill the trash as well as to show that a silent one asks nothing.
    const Outcome trashed = request(QStringLiteral("trash"), {busEntries({file}), true});
    QCOMPARE(trashed.res, 0);
    QVERIFY(m_answerer.boxes.isEmpty());
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(!Trash::ptr()->isEmpty());

    // Now the questions show the full trash.
    QVERIFY(makeFile(file));
    m_answerer.boxAnswer = QMessageBox::Cancel;
    request(QStringLiteral("trash"), {busEntries({file}), false});
    QVERIFY(holdsColour(m_answerer.boxPixmaps.value(0), full));
    QVERIFY(!holdsColour(m_answerer.boxPixmaps.value(0), empty));

    m_answerer.clear();
    m_answerer.boxAnswer = QMessageBox::Ok;
    const Outcome cleaned = request(QStringLiteral("cleanTrash"), {});
    QCOMPARE(cleaned.res, 0);
    QCOMPARE(cleaned.order, (QStringList{QStringLiteral("box Trash cleaning"), QStringLiteral("finished")}));
    // The icon belongs to the moment of the question, when the trash still held the item, and not
    // to the state after the clean-up.
    QVERIFY(holdsColour(m_answerer.boxPixmaps.value(0), full));
    QVERIFY(Trash::ptr()->isEmpty());
}

// One row is one request with its expected result, entries, order and box text. "fixture" is a
// word that results() turns into files, mounts and arguments; the same word can mean different
// things for different methods. Rows hold only names and no full paths, because this runs before
// init() has made the work folder.
void TestFOpsRequests::results_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("res");
    // Names of the result entries in the work folder.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QString>("box");

    const QStringList none;
    const QStringList finished{QStringLiteral("finished")};
    const int ok = QMessageBox::Ok;
    const int cancel = QMessageBox::Cancel;
    // The result is sent first and the box comes up afterwards, as for targets that exist already.
    // The helper below is for the reverse, questions and boxes that the result waits for.
    const auto after = [](const QString& title) {
        return QStringList{QStringLiteral("finished"), QStringLiteral("box ") + title};
    };
    const auto before = [](const QString& what) {
        return QStringList{what, QStringLiteral("finished")};
    };

    // With a missing source these methods report -1 and show no box. The remove method differs and
    // has a row of its own below.
    for (const char* method : {"copy", "move", "trash", "restore", "removeFromDavs", "uploadToDavs"})
        QTest::addRow("%s: no source", method) << method << "no source" << ok << -1 << none << finished << "";
    // Named as a path that is gone beside others is, and why.
    QTest::newRow("remove: no source") << "remove" << "no source" << ok << -1 << none << after(QStringLiteral("Remove"))
                                       << "Remove:Can't remove \"{missing}\".\nNo such file or directory";
    // An https address is an entry without a local path, so there is nowhere to write: -1, and no
    // folder dialog as for a null destination.
    for (const char* method : {"copy", "move", "uploadToDavs"})
        QTest::addRow("%s: destination without local path", method)
            << method << "url destination" << ok << -1 << none << finished << "";
    for (const char* method : {"removeFromDavs", "uploadToDavs"})
        QTest::addRow("%s: not on a WebDAV mount", method)
            << method << "local destination" << ok << -1 << none << finished << "";
    // The question comes before any look at the mount: removeFromDavs on a local folder gives 0
    // when declined, but -1 when it goes ahead, as in the rows above. qstrcmp is zero for equal
    // strings, so only "trash" gets the second title.
    for (const char* method : {"remove", "removeMade", "trash", "removeFromDavs"})
        QTest::addRow("%s: declined", method)
            << method << "one file" << cancel << 0 << none
            << before(QStringLiteral("box ") + (qstrcmp(method, "trash") ? "Remove" : "Move to Trash")) << "";
    // Closing the folder dialog counts as declining and gives 0, while cancelling the dialog of
    // makeShortcut further down gives -1.
    QTest::newRow("copy: folder dialog closed") << "copy" << "null destination" << ok << 0 << none
                                                << before(QStringLiteral("dialog Marlin::DirDialog")) << "";
    QTest::newRow("copy: job") << "copy" << "one file" << ok << 0 << QStringList{QStringLiteral("to/a")} << finished
                               << "";
    // A move reports each source with its new place.
    QTest::newRow("move: job") << "move" << "one file" << ok << 0
                               << QStringList{QStringLiteral("a"), QStringLiteral("to/a")} << finished << "";
    QTest::newRow("remove: job") << "remove" << "one file" << ok << 0 << none
                                 << before(QStringLiteral("box Remove")) << "";
    QTest::newRow("removeMade: job") << "removeMade" << "one file" << ok << 0 << none
                                     << before(QStringLiteral("box Remove")) << "";
    // Not as recorded: left in place, and named in the result.
    QTest::newRow("removeMade: changed since")
        << "removeMade" << "changed" << ok << 0 << QStringList{QStringLiteral("a")}
        << before(QStringLiteral("box Remove")) << "";
    // Entries and recorded items go together one to one. Two entries against one item are refused
    // before any question is asked.
    QTest::newRow("removeMade: not one entry per item")
        << "removeMade" << "two entries" << ok << -1 << none << finished << "";
    // A recorded name has to be a single name within its folder. The fixture makes it "to/a",
    // which would lead into another folder.
    QTest::newRow("removeMade: a name with a slash") << "removeMade" << "slash" << ok << -1 << none << finished << "";
    QTest::newRow("removeMade: a relative folder") << "removeMade" << "relative" << ok << -1 << none << finished << "";
    // A trashed item is reported at its place in the trash.
    QTest::newRow("trash: silent job") << "trash" << "silent file" << ok << 0 << QStringList{QStringLiteral("trash:a")}
                                       << finished << "";

    QTest::newRow("makeDir: target exists")
        << "makeDir" << "existing" << ok << -1 << none << after(QStringLiteral("Create folder"))
        << "Create folder:Can't create folder \"a\".\nThe entry with this name is already exists.";
    QTest::newRow("makeFile: target exists")
        << "makeFile" << "existing" << ok << -1 << none << after(QStringLiteral("Create file"))
        << "Create file:Can't create file with name \"a\".\nThe entry with this name is already exist.";
    QTest::newRow("makeShortcut: target exists")
        << "makeShortcut" << "existing" << ok << -1 << none << after(QStringLiteral("Create shortcut"))
        << "Create shortcut:Can't create shortcut with name \"a\".\nThe entry with this name is already exist.";
    QTest::newRow("makeFromTemplate: target exists")
        << "makeFromTemplate" << "existing" << ok << -1 << none << after(QStringLiteral("Create file"))
        << "Create file:Can't create file with name \"a\".\nThe entry with this name is already exist.";
    // Same method as for an existing target, but the text is only the first sentence; the path
    // goes into the box's details, which results() checks for these rows.
    QTest::newRow("makeDir: refused")
        << "makeDir" << "read-only" << ok << -1 << none << after(QStringLiteral("Create folder"))
        << "Create folder:Can't create folder \"new\".";
    QTest::newRow("makeFile: refused")
        << "makeFile" << "read-only" << ok << -1 << none << after(QStringLiteral("Create file"))
        << "Create file:Can't create file with name \"new\".";
    QTest::newRow("makeDir: made") << "makeDir" << "new" << ok << 0 << QStringList{QStringLiteral("new")}
                                   << finished << "";
    QTest::newRow("makeFile: made") << "makeFile" << "new" << ok << 0 << QStringList{QStringLiteral("new")}
                                    << finished << "";
    QTest::newRow("makeShortcut: cancelled")
        << "makeShortcut" << "new" << ok << -1 << none
        << before(QStringLiteral("dialog Marlin::DesktopEntryCreateDialog")) << "";
    // -2 stands for a template that is not there, apart from -1 for a target that cannot be made.
    // templateOntoAFullFileSystem() adds -3 for a copy that breaks off.
    QTest::newRow("makeFromTemplate: no template")
        << "makeFromTemplate" << "no template" << ok << -2 << none << after(QStringLiteral("Create file")) << "";
    QTest::newRow("makeFromTemplate: copied")
        << "makeFromTemplate" << "new" << ok << 0 << QStringList{QStringLiteral("new")} << finished << "";
    // The result is -1 as soon as one link fails, but the entries still name the link that was
    // made.
    QTest::newRow("makeShortcuts: partly failed")
        << "makeShortcuts" << "two folders" << ok << -1 << QStringList{QStringLiteral("a.desktop")}
        << before(QStringLiteral("box Create shortcut")) << "Create shortcut:Operation failed.";
    QTest::newRow("makeTitledShortcut: written")
        << "makeTitledShortcut" << "folder" << ok << 0 << QStringList{QStringLiteral("Title.desktop")}
        << finished << "";
    QTest::newRow("makeTitledShortcut: onto a file")
        << "makeTitledShortcut" << "file" << ok << -1 << none << before(QStringLiteral("box Create shortcut"))
        << "Create shortcut:Operation failed.";
    // Unlike the make methods, rename shows its box before the result. The text is left empty here
    // and so not compared; the tests of renames look at it.
    QTest::newRow("rename: target exists")
        << "rename" << "existing" << ok << -1 << none << before(QStringLiteral("box Rename")) << "";
    // Like a move, a rename reports the old path first and then the new one.
    QTest::newRow("rename: renamed") << "rename" << "new" << ok << 0
                                     << QStringList{QStringLiteral("a"), QStringLiteral("new")} << finished << "";
    QTest::newRow("rename: folder refused")
        << "rename" << "read-only" << ok << -1 << none << before(QStringLiteral("box Rename")) << "";
}

// Makes the same basic files for all rows, adds what the fixture asks for, puts the arguments
// together in the order the method expects, and compares result, entries, order and boxes.
void TestFOpsRequests::results()
{
    QFETCH(QString, method);
    QFETCH(QString, fixture);
    QFETCH(int, answer);
    QFETCH(int, res);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, order);
    QFETCH(QString, box);

    const QString a = path(QStringLiteral("a"));
    const QString to = path(QStringLiteral("to"));
    QVERIFY(makeFile(a));
    QVERIFY(QDir().mkpath(to));
    const QString readOnly = path(QStringLiteral("ro"));
    // "two folders" needs the read-only mount too: its second source lies there, and the link
    // beside it cannot be written.
    if (fixture == QLatin1String("read-only") || fixture == QLatin1String("two folders")) {
        // One MiB is ample for a folder and a one-byte file. Both are made while the mount is
        // still writable. A read-only mount refuses writes to root as well, which permission bits
        // would not.
        QVERIFY(mountTmpfs(readOnly, 1 << 20));
        QVERIFY(QDir().mkpath(readOnly + QStringLiteral("/folder")));
        QVERIFY(makeFile(readOnly + QStringLiteral("/b")));
        QVERIFY(remountReadOnly(readOnly));
    }
    const QString missing = path(QStringLiteral("missing"));
    const QString templateFile = path(QStringLiteral("template.txt"));
    QVERIFY(makeFile(templateFile, "template"));

    QVariantList arguments;
    if (method == QLatin1String("copy") || method == QLatin1String("move") || method == QLatin1String("uploadToDavs")) {
        const QString source = fixture == QLatin1String("no source") ? missing : a;
        QString dest = to;
        if (fixture == QLatin1String("url destination"))
            arguments << busEntries({source}) << QVariant::fromValue(entryOf(QStringLiteral("https://example.org/x")));
        else if (fixture == QLatin1String("null destination"))
            arguments << busEntries({source}) << busEntry(QString());
        else
            arguments << busEntries({source}) << busEntry(dest);
        // The row means something only if the address has no local path, so this is checked for
        // that fixture and passed over for the others.
        QVERIFY(fixture != QLatin1String("url destination")
            || entryOf(QStringLiteral("https://example.org/x")).localPath().isEmpty());
    } else if (method == QLatin1String("trash") || method == QLatin1String("remove")) {
        arguments << busEntries({fixture == QLatin1String("no source") ? missing : a})
                  << (fixture == QLatin1String("silent file"));
    } else if (method == QLatin1String("removeMade")) {
        // A true record of the file first; each fixture then spoils exactly one field, so a
        // refusal or a file left in place can be put down to that field.
        MadeItem item = madeItemOf(a);
        if (fixture == QLatin1String("changed"))
            item.state = "another state";
        else if (fixture == QLatin1String("slash"))
            item.name = "to/a";
        else if (fixture == QLatin1String("relative"))
            item.folder = item.folder.mid(1);
        // For "two entries" the same path is given twice while there is still one recorded item.
        arguments << busEntries(fixture == QLatin1String("two entries") ? QStringList{a, a} : QStringList{a})
                  << QVariant::fromValue(QVector<MadeItem>{item});
    } else if (method == QLatin1String("restore")) {
        arguments << busEntries({missing});
    } else if (method == QLatin1String("removeFromDavs")) {
        // Here the folder on the mount comes before the sources, the reverse of uploadToDavs. For
        // "local destination" the silent switch is turned on, so that the request passes the
        // question and is refused for the mount alone.
        arguments << busEntry(to) << busEntries({fixture == QLatin1String("no source") ? missing : a}) << false;
        if (fixture == QLatin1String("local destination"))
            arguments[2] = true;
    } else if (method.startsWith(QLatin1String("make")) && method != QLatin1String("makeShortcuts")
               && method != QLatin1String("makeTitledShortcut")) {
        QString target = path(QStringLiteral("new"));
        if (fixture == QLatin1String("existing"))
            target = a;
        else if (fixture == QLatin1String("read-only"))
            target = readOnly + QStringLiteral("/new");
        arguments << busEntry(target);
        if (method == QLatin1String("makeFromTemplate"))
            arguments << (fixture == QLatin1String("no template") ? missing : templateFile);
    } else if (method == QLatin1String("makeShortcuts")) {
        // The null destination puts each link beside its source: a.desktop in the work folder is
        // made, the one beside b falls on the read-only mount and fails.
        arguments << busEntries({a, readOnly + QStringLiteral("/b")}) << busEntry(QString());
    } else if (method == QLatin1String("makeTitledShortcut")) {
        arguments << QStringLiteral("https://example.org/") << QStringLiteral("Title")
                  << busEntry(fixture == QLatin1String("file") ? a : m_dir->path());
    } else if (method == QLatin1String("rename")) {
        // The existing target is the folder "to", so a file is renamed onto a folder here.
        if (fixture == QLatin1String("existing"))
            arguments << busEntry(a) << busEntry(to);
        else if (fixture == QLatin1String("read-only"))
            arguments << busEntry(readOnly + QStringLiteral("/folder"))
                      << busEntry(readOnly + QStringLiteral("/other"));
        else
            arguments << busEntry(a) << busEntry(path(QStringLiteral("new")));
    }

    m_answerer.boxAnswer = answer;
    const Outcome outcome = request(method, arguments);
    QCOMPARE(outcome.res, res);
    QList<QByteArray> expected;
    for (const QString& name : qAsConst(entries)) {
        // Such a name stands for an item in the trash. mid(6) cuts off the six characters of
        // "trash:", so "trash:a" becomes "files/a" below the trash folder.
        if (name.startsWith(QLatin1String("trash:")))
            expected << WrenTrash::getTopDirPath() + "/files/" + bytes(name.mid(6));
        else
            expected << bytes(path(name));
    }
    QCOMPARE(outcome.entries, expected);
    QCOMPARE(outcome.order, order);
    // The path of the missing file is known only now, so the row carries {missing} in its place.
    if (!box.isEmpty())
        QCOMPARE(m_answerer.boxes.value(0), QString(box).replace(QStringLiteral("{missing}"), missing));
    if (fixture == QLatin1String("read-only") && method.startsWith(QLatin1String("make")))
        QCOMPARE(m_answerer.boxDetails.value(0),
                 QStringLiteral("Check your privileges: \"%1/new\"").arg(readOnly));
    // Only the source that failed is listed, not the one whose link was made.
    if (fixture == QLatin1String("two folders"))
        QCOMPARE(m_answerer.boxDetails.value(0), readOnly + QStringLiteral("/b"));
    for (bool plain : qAsConst(m_answerer.boxPlainTexts))
        QVERIFY(plain);
    // Declined and refused requests leave the source where it was.
    if (res != 0 || answer == QMessageBox::Cancel || fixture == QLatin1String("null destination")
        || fixture == QLatin1String("changed"))
        QVERIFY(QFileInfo::exists(a) || method == QLatin1String("rename"));
}

// Runs the dialog twice with a null destination: closed for a copy, answered for a move. The hook
// below takes over from the usual one, so a folder dialog is not noted in the order here.
void TestFOpsRequests::folderDialog()
{
    QVERIFY(QDir().mkpath(path(QStringLiteral("from"))));
    const QString source = path(QStringLiteral("from/a"));
    QVERIFY(makeFile(source, "payload"));
    const QString target = path(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(target));

    QStringList starts;
    QString captions;
    bool choose = false;
    const auto previous = m_answerer.onModal;
    m_answerer.onModal = [&](QWidget* modal) {
        auto* dialog = qobject_cast<DirDialog*>(modal);
        if (!dialog)
            return previous(modal);
        starts << dialog->current().path();
        captions = dialog->windowTitle();
        // While choose is false the dialog is handed back unanswered and gets closed, which the
        // service takes as declined.
        if (!choose)
            return false;
        // Chooses as a user would: go to the folder, then confirm. Returning true tells the
        // answerer that the dialog has been dealt with.
        dialog->setCurrent(entryOf(target));
        dialog->accept();
        return true;
    };
    const Outcome closed = request(QStringLiteral("copy"), {busEntries({source}), busEntry(QString())});
    QCOMPARE(closed.res, 0);
    QVERIFY(closed.entries.isEmpty());
    // The dialog opens at the folder of the source, given as the entry related to the places and
    // not as the bare path. The list has exactly one element, so the dialog came up once.
    QCOMPARE(starts, QStringList{VFS::ptr()->placeRelatedEntry(entryOf(path(QStringLiteral("from")))).path()});
    QCOMPARE(captions, QStringLiteral("Select target folder for copying"));
    QVERIFY(QDir(target).isEmpty());

    choose = true;
    const Outcome moved = request(QStringLiteral("move"), {busEntries({source}), busEntry(QString())});
    // Put back before this function ends, because the hook refers to local variables that are gone
    // afterwards.
    m_answerer.onModal = previous;
    QCOMPARE(moved.res, 0);
    QCOMPARE(captions, QStringLiteral("Select target folder for moving"));
    QCOMPARE(moved.entries, (QList<QByteArray>{bytes(source), bytes(target + QStringLiteral("/a"))}));
    QCOMPARE(Marlin::Test::readRaw(bytes(target + QStringLiteral("/a"))), QByteArray("payload"));
    QVERIFY(!QFileInfo::exists(source));
}

// A move whose destination is the trash's own folder is handled as the trash request: same
// question, same wording, and 0 with nothing moved when declined.
void TestFOpsRequests::moveOntoTheTrashAsksAsTrash()
{
    const QString file = path(QStringLiteral("a"));
    QVERIFY(makeFile(file));
    const QString trashFolder = fromBytes(WrenTrash::getTopDirPath()) + QStringLiteral("/files");
    QVERIFY(QDir().mkpath(trashFolder));
    const Entry trashEntry = entryOf(trashFolder);
    QVERIFY(Trash::ptr()->isTrash(trashEntry));

    m_answerer.boxAnswer = QMessageBox::Cancel;
    const Outcome declined = request(QStringLiteral("move"), {busEntries({file}), QVariant::fromValue(trashEntry)});
    QCOMPARE(declined.res, 0);
    QCOMPARE(
        m_answerer.boxes, QStringList{QStringLiteral("Move to Trash:Do you really want remove this file to Trash?")});
    QVERIFY(QFileInfo::exists(file));

    m_answerer.clear();
    m_answerer.boxAnswer = QMessageBox::Ok;
    const Outcome moved = request(QStringLiteral("move"), {busEntries({file}), QVariant::fromValue(trashEntry)});
    QCOMPARE(moved.res, 0);
    QCOMPARE(m_answerer.boxes.size(), 1);
    QVERIFY(!QFileInfo::exists(file));
    // The trash can be asked for the file by its original path. A plain move into the folder would
    // have put the file there without that record.
    QVERIFY(!WrenTrash::getFilePathInTrash(bytes(file)).isEmpty());
}

void TestFOpsRequests::restoreByOriginalPaths_data()
{
    addNameByteRows();
}

// Trashes a file silently and restores it by naming its original path. The path is put together
// from bytes, as the rows include names that are not text in any encoding the test could assume.
void TestFOpsRequests::restoreByOriginalPaths()
{
    QFETCH(QByteArray, name);
    const QByteArray file = bytes(m_dir->path()) + '/' + name;
    QVERIFY(Marlin::Test::writeRaw(file, "kept"));
    QCOMPARE(request(QStringLiteral("trash"), {busEntries({fromBytes(file)}), true}).res, 0);
    QVERIFY(!QFileInfo::exists(fromBytes(file)));

    // Given where it was, not where it lies now.
    const Outcome restored = request(QStringLiteral("restore"), {busEntries({fromBytes(file)})});
    QCOMPARE(restored.res, 0);
    QCOMPARE(Marlin::Test::readRaw(file), QByteArray("kept"));

    // Known nowhere: refused.
    const Outcome unknown = request(QStringLiteral("restore"), {busEntries({fromBytes(file + "-never")})});
    // Refused with -1 and without a box, unlike remove, which explains itself.
    QCOMPARE(unknown.res, -1);
    QVERIFY(m_answerer.boxes.isEmpty());
}

// A link takes the name of its source with ".desktop"; if that is taken, a number starting at 2
// goes before the ending.
void TestFOpsRequests::shortcutNames_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("links");
    QTest::newRow("two equal names")
        << QStringList{QStringLiteral("one/x"), QStringLiteral("two/x")}
        << QStringList{QStringLiteral("x.desktop"), QStringLiteral("x (2).desktop")};
    // The source lies in the destination itself. Its ending is taken off, leaving "app";
    // "app.desktop" is taken by the source, so the link becomes "app (2).desktop" and not
    // "app.desktop.desktop".
    QTest::newRow(".desktop stripped")
        << QStringList{QStringLiteral("dest/app.desktop")}
        << QStringList{QStringLiteral("app (2).desktop")};
}

void TestFOpsRequests::shortcutNames()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, links);
    QStringList sources;
    for (const QString& name : qAsConst(names)) {
        sources << path(name);
        QVERIFY(QDir().mkpath(QFileInfo(sources.last()).path()));
        // All sources get a valid desktop entry of type Application, so the check for type Link
        // below cannot be met by a mere copy of the source.
        QVERIFY(makeFile(sources.last(), "[Desktop Entry]\nType=Application\nName=App\nExec=true\n"));
    }
    const QString dest = path(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(dest));
    const Outcome outcome = request(QStringLiteral("makeShortcuts"), {busEntries(sources), busEntry(dest)});
    QCOMPARE(outcome.res, 0);
    QList<QByteArray> expected;
    for (const QString& link : qAsConst(links))
        expected << bytes(dest + QLatin1Char('/') + link);
    QCOMPARE(outcome.entries, expected);
    for (int i = 0; i < links.size(); ++i) {
        const KDesktopFile file(dest + QLatin1Char('/') + links.at(i));
        QCOMPARE(file.readType(), QStringLiteral("Link"));
        // The URL holds the plain path of the source, not a file address.
        QCOMPARE(file.desktopGroup().readEntry("URL"), sources.at(i));
    }
}

// Title and address each carry a line feed followed by what looks like another key. Written as
// they are, they would add an Exec line to the desktop file; the test reads the file back and
// finds both as whole values.
void TestFOpsRequests::shortcutTextsStayValues()
{
    // A title with a slash names the file with a backslash; Name keeps it.
    const QString title = QStringLiteral("../x/y\nExec=x");
    const QString url = QStringLiteral("https://example.org/a\nExec=rm");
    const Outcome outcome =
        request(QStringLiteral("makeTitledShortcut"), {url, title, busEntry(m_dir->path())});
    QCOMPARE(outcome.res, 0);
    // Each slash has become a backslash and the line feed has stayed: "../x/y" turns into
    // "..\\x\\y", one name inside the folder and no path out of it.
    const QString file = path(QStringLiteral("..\\x\\y\nExec=x.desktop"));
    QCOMPARE(outcome.entries, QList<QByteArray>{bytes(file)});
    // Hidden files are listed too, because the link's name begins with a dot.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(file).fileName()});
    const KDesktopFile link(file);
    QCOMPARE(link.readType(), QStringLiteral("Link"));
    QCOMPARE(link.readName(), title);
    QCOMPARE(link.readUrl(), url);
    QVERIFY(!link.desktopGroup().hasKey("Exec"));

    // The places' names go the same way in makeShortcuts.
    const QString dest = path(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(dest));
    const Entry place = VFS::ptr()->placeRelatedEntry(entryOf(QStringLiteral("/")));
    QVERIFY(place.isPlace());
    const Outcome places = request(QStringLiteral("makeShortcuts"), {busEntries({place.path()}), busEntry(dest)});
    QCOMPARE(places.res, 0);
    QCOMPARE(places.entries.size(), 1);
    QVERIFY(places.entries.first().startsWith(bytes(dest + QLatin1Char('/'))));
    // What follows the folder and its slash is the link's own name; a further slash would mean
    // that the place's name had been used as a path.
    QVERIFY(!places.entries.first().mid(dest.size() + 1).contains('/'));
}

// The destination is a file, so no link can be made. One box reports all failed sources together,
// one per line, and the last check shows that no new file has appeared.
void TestFOpsRequests::shortcutsOntoAPlainFile()
{
    const QString a = path(QStringLiteral("a"));
    const QString b = path(QStringLiteral("b"));
    QVERIFY(makeFile(a));
    QVERIFY(makeFile(b));
    const Outcome outcome = request(QStringLiteral("makeShortcuts"), {busEntries({a, b}), busEntry(a)});
    QCOMPARE(outcome.res, -1);
    QVERIFY(outcome.entries.isEmpty());
    QCOMPARE(m_answerer.boxes, QStringList{QStringLiteral("Create shortcut:Operation failed.")});
    QCOMPARE(m_answerer.boxDetails, QStringList{a + QLatin1Char('\n') + b});
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

// Covers the three ways a template entry can go: its command leaves the file unmade, its command
// makes it, or the entry lies outside the templates folder.
void TestFOpsRequests::templateCommands()
{
    const QString records = path(QStringLiteral("records"));
    QVERIFY(installArgvRecorder(records, {QStringLiteral("maketemplate")}));
    const QString source = path(QStringLiteral("linked.txt"));
    QVERIFY(makeFile(source, "linked"));

    // A command that does not make the file: its argument is the target,
    // whole; then the file the entry names is copied.
    const QString recorder = m_templates + QStringLiteral("/recorded.desktop");
    QVERIFY(makeFile(recorder, "[Desktop Entry]\nType=Link\nName=Recorded\nExec=maketemplate %f\nURL=" + bytes(source)
                                   + "\n"));
    // Names that would suffer if the target went through a shell or a text conversion: bytes that
    // are not UTF-8, blanks at the ends, a line break, percent signs that look like codes, a
    // leading dash and quotes with a substitution.
    const QList<QByteArray> names{QByteArray("caf\xe9 \xff\xfe"), QByteArray(" two  blanks "),
                                  QByteArray("line\nbreak"), QByteArray("100% %41%E4"), QByteArray("-rf"),
                                  QByteArray("$(echo PWNED)'\"`")};
    for (const QByteArray& name : names) {
        const QByteArray target = bytes(m_dir->path()) + '/' + name;
        const Outcome outcome =
            request(QStringLiteral("makeFromTemplate"), {busEntry(fromBytes(target)), recorder});
        QCOMPARE(outcome.res, 0);
        QCOMPARE(outcome.entries, QList<QByteArray>{target});
        QCOMPARE(Marlin::Test::readRaw(target), QByteArray("linked"));
        // Takes the records away as it reads them, so each round sees just its own command, and
        // the count at the end of the test starts from zero.
        const QList<ArgvRecord> started = takeArgvRecords(records);
        QCOMPARE(started.size(), 1);
        // One argument that equals the target byte for byte: nothing was split, expanded or
        // decoded.
        QCOMPARE(started.first().arguments, QList<QByteArray>{target});
    }

    // A command that makes the file: nothing is copied.
    const QString toucher = m_templates + QStringLiteral("/touched.desktop");
    QVERIFY(makeFile(toucher, "[Desktop Entry]\nType=Link\nName=Touched\nExec=touch %f\nURL=" + bytes(source) + "\n"));
    const QString made = path(QStringLiteral("made"));
    const Outcome touched = request(QStringLiteral("makeFromTemplate"), {busEntry(made), toucher});
    QCOMPARE(touched.res, 0);
    QCOMPARE(touched.entries, QList<QByteArray>{bytes(made)});
    // touch leaves an empty file, while the file in the URL has six bytes. Size 0 therefore shows
    // that nothing was copied over it.
    QCOMPARE(QFileInfo(made).size(), 0);

    // The same entry outside the template folders: its command never runs.
    const QString outside = path(QStringLiteral("outside.desktop"));
    QVERIFY(QFile::copy(recorder, outside));
    const QString copied = path(QStringLiteral("copied"));
    const Outcome plain = request(QStringLiteral("makeFromTemplate"), {busEntry(copied), outside});
    QCOMPARE(plain.res, 0);
    QCOMPARE(Marlin::Test::readRaw(bytes(copied)), QByteArray("linked"));
    // The loop above took all its records, and touch writes none, so a record here could come only
    // from the entry outside.
    QCOMPARE(argvRecordCount(records), 0);
}

void TestFOpsRequests::templateFiles_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<int>("res");
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("empty Exec copies the URL's file")
        << QByteArray("[Desktop Entry]\nType=Link\nName=T\nExec=\nURL=SOURCE\n") << 0 << QByteArray("linked");
    // A relative URL is looked up beside the entry itself: linked.txt lies in the same templates
    // folder.
    QTest::newRow("relative URL") << QByteArray("[Desktop Entry]\nType=Link\nName=T\nURL=linked.txt\n") << 0
                                  << QByteArray("linked");
    // SOURCE is replaced by the path of the real file, so this names that path with "-gone" added,
    // which does not exist.
    QTest::newRow("URL names nothing") << QByteArray("[Desktop Entry]\nType=Link\nName=T\nURL=SOURCE-gone\n") << -2
                                       << QByteArray();
    QTest::newRow("no URL") << QByteArray("[Desktop Entry]\nType=Link\nName=T\n") << -2 << QByteArray();
}

// The rows that give -2 expect empty contents, which stands for no target having been made.
void TestFOpsRequests::templateFiles()
{
    QFETCH(QByteArray, entry);
    QFETCH(int, res);
    QFETCH(QByteArray, contents);
    const QString source = m_templates + QStringLiteral("/linked.txt");
    QVERIFY(makeFile(source, "linked"));
    const QString templatePath = m_templates + QStringLiteral("/entry.desktop");
    QVERIFY(makeFile(templatePath, entry.replace("SOURCE", bytes(source))));
    const QString target = path(QStringLiteral("new"));
    const Outcome outcome = request(QStringLiteral("makeFromTemplate"), {busEntry(target), templatePath});
    QCOMPARE(outcome.res, res);
    QCOMPARE(Marlin::Test::readRaw(bytes(target)), contents);
    if (res == -2) {
        QCOMPARE(outcome.order, (QStringList{QStringLiteral("finished"), QStringLiteral("box Create file")}));
        QCOMPARE(m_answerer.boxes,
                 QStringList{QStringLiteral("Create file:Can't create file from template \"%1\".\nThe template file "
                                            "is not exist.")
                                 .arg(templatePath)});
    }
    // The templates folder lies outside the work folder, and cleanup() does not touch it, so the
    // files made there are removed by hand.
    QFile::remove(source);
    QFile::remove(templatePath);
}

// A template command that never ends must neither block other requests nor keep its own from
// finishing. The test starts one, runs a copy beside it, then waits for the time limit.
void TestFOpsRequests::hangingTemplateCommandIsKilled()
{
    const QString source = path(QStringLiteral("linked.txt"));
    QVERIFY(makeFile(source, "linked"));
    const QString hanging = m_templates + QStringLiteral("/hanging.desktop");
    // exec lets sleep take the place of the shell, so the process that the service started is the
    // one that sleeps and no child is left behind when it is killed. The second "sh" only fills
    // the shell's $0; the target follows as $1.
    QVERIFY(makeFile(hanging,
        "[Desktop Entry]\nType=Link\nName=H\nExec=sh -c \"exec sleep 600\" sh %f\nURL=" + bytes(source) + "\n"));
    m_service->setTemplateCommandTimeout(3000);

    // The request is still on when another one's job runs to its end.
    const QString target = path(QStringLiteral("new"));
    QElapsedTimer clock;
    clock.start();
    const Outcome pending = request(QStringLiteral("makeFromTemplate"), {busEntry(target), hanging}, false);
    QVERIFY(!pending.finished);
    // Kept because the next request() overwrites m_stamp, and the usual handler will then ignore
    // the result of this one.
    const QString stamp = m_stamp;
    QVERIFY(makeFile(path(QStringLiteral("a"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("to"))));
    QList<QPair<QString, int>> results;
    QObject context;
    // Notes the results of all requests, whatever their stamp. The connection hangs on the local
    // context object and ends with it, before the list it writes to could be used after its end.
    connect(m_service.get(), &FOpsService::operationFinished, &context,
            [&results](const QString& s, int r) { results.append({s, r}); });
    const Outcome copied = request(
        QStringLiteral("copy"), {busEntries({path(QStringLiteral("a"))}), busEntry(path(QStringLiteral("to")))});
    QCOMPARE(copied.res, 0);
    // Only the copy has reported so far, so the hanging command was still running while the other
    // job went through.
    QCOMPARE(results.size(), 1);
    // Sixty seconds are far less than the 600 the command would sleep, so a result within them
    // comes from the time limit and not from the command's own end.
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, 60000);
    // The service is shared by all tests, so the short limit must not stay for those that follow.
    m_service->setTemplateCommandTimeout(60000);
    QCOMPARE(results.at(1).first, stamp);
    // Killed, it counts as not having made the file: the URL's file is copied.
    QCOMPARE(results.at(1).second, 0);
    // Coarse timers may fire a little early.
    QVERIFY(clock.elapsed() >= 2500);
    QCOMPARE(Marlin::Test::readRaw(bytes(target)), QByteArray("linked"));
    QFile::remove(hanging);
}

// The template has 512 KiB and the mount takes 64 KiB, so the copy starts and then runs out of
// space. That gives -3, and the box comes after the result.
void TestFOpsRequests::templateOntoAFullFileSystem()
{
    const QString full = path(QStringLiteral("full"));
    QVERIFY(mountTmpfs(full, 64 * 1024));
    const QString big = path(QStringLiteral("big.bin"));
    QVERIFY(makeFile(big, QByteArray(512 * 1024, 'b')));
    const QString target = full + QStringLiteral("/new");
    const Outcome outcome = request(QStringLiteral("makeFromTemplate"), {busEntry(target), big});
    QCOMPARE(outcome.res, -3);
    QCOMPARE(outcome.order, (QStringList{QStringLiteral("finished"), QStringLiteral("box Create file")}));
    QCOMPARE(m_answerer.boxes, QStringList{QStringLiteral("Create file:Can't create file with name \"new\".")});
    QCOMPARE(m_answerer.boxDetails, QStringList{QStringLiteral("Check your privileges: \"%1\"").arg(target)});
    // The part that had been written is gone again; a broken-off copy does not leave a file under
    // the target's name.
    QVERIFY(QDir(full).isEmpty());
}

// The fault is written as "name=value" and split at the sign by the test. An empty one leaves the
// file system as it is.
void TestFOpsRequests::copyTemplateFile_data()
{
    QTest::addColumn<QString>("destination"); // "free", "taken", "dangling link"
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<bool>("copied");
    QTest::newRow("free") << QStringLiteral("free") << QByteArray() << true;
    // Each write takes half: the rest is written on.
    QTest::newRow("half-size writes") << QStringLiteral("free") << QByteArray("short-write=1") << true;
    // 102400 bytes are a third of the 307217 that the test copies, so the failure comes in the
    // middle of the file.
    QTest::newRow("no space after 100 KiB") << QStringLiteral("free") << QByteArray("enospc=102400") << false;
    QTest::newRow("taken") << QStringLiteral("taken") << QByteArray() << false;
    QTest::newRow("dangling link") << QStringLiteral("dangling link") << QByteArray() << false;
}

// Calls the copying function directly, without the service, on a FUSE mount that can be told to
// fail in a given way.
void TestFOpsRequests::copyTemplateFile()
{
    QFETCH(QString, destination);
    QFETCH(QByteArray, fault);
    QFETCH(bool, copied);
    const QString backing = path(QStringLiteral("backing"));
    QVERIFY(QDir().mkpath(backing));
    FaultFsMount fuse(backing, path(QStringLiteral("fuse")));
    QVERIFY(fuse.isMounted());
    if (!fault.isEmpty()) {
        const QList<QByteArray> parts = fault.split('=');
        QVERIFY(FaultFsMount::setFault(fuse.mountPoint(), parts.at(0).constData(), parts.at(1)));
    }
    // 300 KiB and 17 bytes, so that the last piece is shorter than any round buffer size. The
    // pattern repeats after 768 bytes, and since 4096 is no multiple of that, neighbouring blocks
    // of 4096 bytes differ and an exchange of the two would show.
    QByteArray contents(300 * 1024 + 17, Qt::Uninitialized);
    for (int i = 0; i < contents.size(); ++i)
        contents[i] = char(i * 7 / 3);
    const QString source = path(QStringLiteral("source"));
    QVERIFY(makeFile(source, contents));
    const QString target = fuse.mountPoint() + QStringLiteral("/new");
    const QString linked = path(QStringLiteral("linked"));
    // Both destinations have to be refused. The link points to a file that does not exist, so
    // opening the target through it would make that file.
    if (destination == QLatin1String("taken"))
        QVERIFY(makeFile(target, "kept"));
    else if (destination == QLatin1String("dangling link"))
        QVERIFY(QFile::link(linked, target));

    // Whatever goes wrong, nothing of the copy may remain: an existing file keeps its contents,
    // the link's target is not made, and a partly written file is removed.
    QCOMPARE(FOpsService::copyTemplateFile(source, target), copied);
    if (copied)
        QCOMPARE(Marlin::Test::readRaw(bytes(target)), contents);
    else if (destination == QLatin1String("taken"))
        QCOMPARE(Marlin::Test::readRaw(bytes(target)), QByteArray("kept"));
    else if (destination == QLatin1String("dangling link"))
        QVERIFY(!QFileInfo::exists(linked));
    else
        QVERIFY(!QFileInfo::exists(target));
}

void TestFOpsRequests::renameOnAMountThatCannotRefuseReplacing()
{
    // This FUSE file system takes no rename flags: the check before the
    // plain rename still keeps what is there.
    const QString backing = path(QStringLiteral("backing"));
    QVERIFY(QDir().mkpath(backing + QStringLiteral("/folder")));
    QVERIFY(makeFile(backing + QStringLiteral("/file"), "file"));
    QVERIFY(makeFile(backing + QStringLiteral("/taken"), "taken"));
    // Mounted after the items have been made in the backing folder. The checks below look there,
    // so they see what really happened to the files and not what the mount reports.
    FaultFsMount fuse(backing, path(QStringLiteral("fuse")));
    QVERIFY(fuse.isMounted());
    const QString m = fuse.mountPoint();

    QCOMPARE(request(QStringLiteral("rename"),
                 {busEntry(m + QStringLiteral("/file")), busEntry(m + QStringLiteral("/renamed"))})
                 .res,
        0);
    QCOMPARE(request(QStringLiteral("rename"),
                 {busEntry(m + QStringLiteral("/folder")), busEntry(m + QStringLiteral("/moved"))})
                 .res,
        0);
    QVERIFY(QFileInfo(backing + QStringLiteral("/moved")).isDir());
    const Outcome refused = request(
        QStringLiteral("rename"), {busEntry(m + QStringLiteral("/renamed")), busEntry(m + QStringLiteral("/taken"))});
    QCOMPARE(refused.res, -1);
    // The boxes have been collected since init(), so one in all also says that the two renames
    // before raised none.
    QCOMPARE(m_answerer.boxes.size(), 1);
    QVERIFY(m_answerer.boxes.first().endsWith(QLatin1String("Such entry is already exists.")));
    QCOMPARE(Marlin::Test::readRaw(bytes(backing + QStringLiteral("/taken"))), QByteArray("taken"));
    QCOMPARE(Marlin::Test::readRaw(bytes(backing + QStringLiteral("/renamed"))), QByteArray("file"));
}

// Each change is tried on FAT and exFAT, which compare names without case, and on ext4, which
// tells the spellings apart and shows that ordinary renames give the same outcome.
void TestFOpsRequests::renameChangingCase_data()
{
    QTest::addColumn<QString>("type");
    // What the folder holds first: "name=contents" a file, "name/" a folder.
    QTest::addColumn<QByteArrayList>("items");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<int>("res");
    // What the folder holds after.
    QTest::addColumn<QByteArrayList>("after");

    // 246 letters and the four bytes of ".txt" make 250, just below the usual limit of 255 bytes.
    // A temporary name made by adding more than a few characters would not fit.
    const QByteArray longName = QByteArray(246, 'l') + ".txt";
    for (const char* type : {"vfat", "exfat", "ext4"}) {
        // The same item under the name asked for.
        QTest::addRow("%s: a file", type)
            << type << QByteArrayList{"Report.txt=report"} << QByteArray("Report.txt") << QByteArray("report.txt") << 0
            << QByteArrayList{"report.txt=report"};
        // fusefat loses what a folder holds when it renames it, under any
        // name: there the folder is empty.
        const bool emptyFolder = qstrcmp(type, "vfat") == 0 && fatDriver(QLatin1String(type)) == QLatin1String("fuse");
        QTest::addRow("%s: a folder", type)
            << type << (emptyFolder ? QByteArrayList{"Photos/"} : QByteArrayList{"Photos/", "Photos/a.jpg=jpeg"})
            << QByteArray("Photos") << QByteArray("PHOTOS") << 0
            << (emptyFolder ? QByteArrayList{"PHOTOS/"} : QByteArrayList{"PHOTOS/", "PHOTOS/a.jpg=jpeg"});
        // addRow() takes a format, so the doubled percent sign comes out as one.
        QTest::addRow("%s: blanks, a leading dash and %%", type)
            << type << QByteArrayList{"-my report 100%.txt=report"} << QByteArray("-my report 100%.txt")
            << QByteArray("-My Report 100%.TXT") << 0 << QByteArrayList{"-My Report 100%.TXT=report"};
        QTest::addRow("%s: near the longest name", type)
            << type << QByteArrayList{longName + "=report"} << longName << longName.toUpper() << 0
            << QByteArrayList{longName.toUpper() + "=report"};
        // FAT takes letters beyond ASCII only with mount options of its
        // own, fusefat not at all.
        if (qstrcmp(type, "vfat") != 0) {
            // The bytes are UTF-8: c3 a9 is the small e with acute and c3 89 the capital one. Here
            // the case has to be compared by letter, not by byte.
            QTest::addRow("%s: letters beyond ASCII", type)
                << type << QByteArrayList{"Caf\xc3\xa9 \xc3\xbc.txt=report"} << QByteArray("Caf\xc3\xa9 \xc3\xbc.txt")
                << QByteArray("CAF\xc3\x89 \xc3\x9c.TXT") << 0 << QByteArrayList{"CAF\xc3\x89 \xc3\x9c.TXT=report"};
        }
        // The name of another item in another case: refused where names
        // are compared without case, and nothing replaced.
        const bool withoutCase = qstrcmp(type, "ext4") != 0;
        // On ext4 "summary.txt" is a free name, so the rename succeeds and both files exist. The
        // expected lists follow the order of the listing, where the capital S comes before the
        // small one.
        QTest::addRow("%s: another item's name in another case", type)
            << type << QByteArrayList{"Report.txt=report", "Summary.txt=summary"} << QByteArray("Report.txt")
            << QByteArray("summary.txt") << (withoutCase ? -1 : 0)
            << (withoutCase ? QByteArrayList{"Report.txt=report", "Summary.txt=summary"}
                            : QByteArrayList{"Summary.txt=summary", "summary.txt=report"});
    }
    // Both spellings, two items.
    QTest::newRow("ext4: another item under the new spelling")
        << "ext4" << QByteArrayList{"Report.txt=report", "report.txt=other"} << QByteArray("Report.txt")
        << QByteArray("report.txt") << -1 << QByteArrayList{"Report.txt=report", "report.txt=other"};
}

// A rename that changes only the case of a name, on a disk image of each
// file system: the item is under the new spelling, as the listing spells
// it, whole; an item of another name that the new one finds only without
// case is refused with its box, before the result, and nothing moves.
void TestFOpsRequests::renameChangingCase()
{
    QFETCH(QString, type);
    QFETCH(QByteArrayList, items);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(int, res);
    QFETCH(QByteArrayList, after);
    // 64 << 20 bytes, an image of 64 MiB.
    QVERIFY2(mountImage(path(QStringLiteral("disk.img")), path(QStringLiteral("disk")), type, 64 << 20),
             qPrintable(type));
    // Away from the root's lost+found.
    const QByteArray work = bytes(path(QStringLiteral("disk/work")));
    QVERIFY(::mkdir(work.constData(), 0755) == 0);
    for (const QByteArray& item : qAsConst(items)) {
        // Only the first equals sign divides name and contents. Without one the item is a folder,
        // and its trailing slash may stay, as mkdir accepts it. A folder has to be listed before
        // what it holds.
        const int equals = item.indexOf('=');
        const QByteArray at = work + '/' + (equals < 0 ? item : item.left(equals));
        QVERIFY(equals < 0 ? ::mkdir(at.constData(), 0755) == 0 : Marlin::Test::writeRaw(at, item.mid(equals + 1)));
    }
    const Outcome outcome = request(QStringLiteral("rename"),
                                    {busEntry(fromBytes(work + '/' + from)), busEntry(fromBytes(work + '/' + to))});
    QCOMPARE(outcome.res, res);
    // Both spellings are reported, old and new, although they can mean the same item on these file
    // systems.
    const QList<QByteArray> renamed{work + '/' + from, work + '/' + to};
    QCOMPARE(outcome.entries, res == 0 ? renamed : QList<QByteArray>());
    const QStringList finished{QStringLiteral("finished")};
    QCOMPARE(outcome.order, res == 0 ? finished : QStringList{QStringLiteral("box Rename")} + finished);
    if (res != 0)
        QVERIFY(m_answerer.boxes.value(0).endsWith(QLatin1String("Such entry is already exists.")));
    // Compares names as the listing spells them together with contents. Merely asking for the new
    // name would not do: without regard to case, the old spelling would be found too.
    QCOMPARE(listedTree(work), after);
}

// Names with the characters that keep a meaning inside double quotes in a shell: dollar,
// backquote, double quote and backslash. The user folders file is read by a shell, so each has to
// be escaped there.
void TestFOpsRequests::userFolderRenamed_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("blanks") << QByteArray("My Documents");
    QTest::newRow("command substitution") << QByteArray("$(touch PWNED)");
    QTest::newRow("backquotes") << QByteArray("`touch PWNED`");
    QTest::newRow("double quote") << QByteArray("say \"hi\"");
    // The last backslash stands right before the closing quote. Written without an escape it would
    // take the quote's meaning away and leave the line open.
    QTest::newRow("backslash") << QByteArray("back\\slash\\");
    QTest::newRow("dollar") << QByteArray("$HOME and ${HOME}");
    QTest::newRow("not UTF-8") << QByteArray("caf\xe9 \xff");
}

// Renames the documents folder in home and checks the file twice: through the shell that reads it,
// and line by line. The lines that do not concern the folder have to stay as they were.
void TestFOpsRequests::userFolderRenamed()
{
    QFETCH(QByteArray, name);
    const QByteArray home = bytes(QDir::homePath());
    QVERIFY(QDir().mkpath(QDir::home().filePath(QStringLiteral("Documents"))));
    writeUserDirs("# written by hand\nXDG_TEMPLATES_DIR=\"$HOME/Templates\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    // Shows that the tool reads this file at all, so that the answer after the rename can be put
    // down to the rename.
    QCOMPARE(xdgUserDir(QStringLiteral("DOCUMENTS")), home + "/Documents");

    const QByteArray renamed = home + '/' + name;
    const Outcome outcome = request(QStringLiteral("rename"),
        {busEntry(QDir::home().filePath(QStringLiteral("Documents"))), busEntry(fromBytes(renamed))});
    QCOMPARE(outcome.res, 0);
    // The second entry is the new place; value(1) gives an empty array if the request reported
    // fewer.
    QCOMPARE(outcome.entries.value(1), renamed);
    QVERIFY(QFileInfo(fromBytes(renamed)).isDir());
    // The shell reads exactly the new path back and runs nothing.
    QCOMPARE(xdgUserDir(QStringLiteral("DOCUMENTS")), renamed);
    QVERIFY(!QFileInfo::exists(QDir::home().filePath(QStringLiteral("PWNED"))));
    const QList<QByteArray> lines = userDirs().split('\n');
    QCOMPARE(lines.value(0), QByteArray("# written by hand"));
    QCOMPARE(lines.value(1), QByteArray("XDG_TEMPLATES_DIR=\"$HOME/Templates\""));
    // The leading "$HOME/" stays a real variable; only the folder's name after it is escaped.
    QVERIFY(lines.value(2).startsWith("XDG_DOCUMENTS_DIR=\"$HOME/"));

    // And back: the rewritten line is recognised.
    const Outcome back = request(QStringLiteral("rename"),
        {busEntry(fromBytes(renamed)), busEntry(QDir::home().filePath(QStringLiteral("Documents")))});
    QCOMPARE(back.res, 0);
    // The whole file is back to its first form byte for byte, so escaping and recognising undo
    // each other.
    QCOMPARE(userDirs(),
        QByteArray(
            "# written by hand\nXDG_TEMPLATES_DIR=\"$HOME/Templates\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"));
}

void TestFOpsRequests::userFolderLines()
{
    const QByteArray home = bytes(QDir::homePath());
    const QString docs = QDir::home().filePath(QStringLiteral("Docs"));
    QVERIFY(QDir().mkpath(docs));

    // A line that the desktop's own tool wrote is recognised.
    QProcess::execute(
        QStringLiteral("xdg-user-dirs-update"), {QStringLiteral("--set"), QStringLiteral("DOCUMENTS"), docs});
    // The tool's exit code is dropped above, so this makes sure that it ran and wrote the line.
    QVERIFY(userDirs().contains("XDG_DOCUMENTS_DIR="));
    QCOMPARE(request(QStringLiteral("rename"), {busEntry(docs), busEntry(docs + QStringLiteral(" 2"))}).res, 0);
    QCOMPARE(xdgUserDir(QStringLiteral("DOCUMENTS")), bytes(docs + QStringLiteral(" 2")));

    // "$HOME" lines stay; only the first line that names the folder
    // changes; outside home the path is absolute.
    QTemporaryDir elsewhere;
    // Under the system's folder for temporary files and not in home, so the path cannot be written
    // with "$HOME".
    const QString outside = elsewhere.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    // The file is given the resolved path, since the temporary folder may itself be reached
    // through a link.
    const QByteArray canonicalOutside = bytes(QFileInfo(outside).canonicalFilePath());
    // Two lines, DOCUMENTS and VIDEOS, name the same folder, and two others name home itself with
    // and without a slash. Only the DOCUMENTS line is expected to change.
    const QByteArray before
        = "XDG_DESKTOP_DIR=\"$HOME/\"\nXDG_MUSIC_DIR=\"$HOME\"\nXDG_TEMPLATES_DIR=\"$HOME/Templates\"\n"
          "XDG_DOCUMENTS_DIR=\""
        + canonicalOutside + "\"\nXDG_VIDEOS_DIR=\"" + canonicalOutside + "\"\n";
    writeUserDirs(before);
    const QString moved = elsewhere.filePath(QStringLiteral("moved away"));
    QCOMPARE(request(QStringLiteral("rename"), {busEntry(outside), busEntry(moved)}).res, 0);
    QByteArray after = before;
    // The key is part of what is searched for, so the VIDEOS line with the same path is left
    // alone. The new path can be resolved only now, after the rename has made it.
    after.replace("XDG_DOCUMENTS_DIR=\"" + canonicalOutside,
        "XDG_DOCUMENTS_DIR=\"" + bytes(QFileInfo(moved).canonicalFilePath()));
    QCOMPARE(userDirs(), after);

    // Renaming home's own folders never touches "$HOME" lines; a new name
    // holding a line feed leaves the file as it was.
    const QString lined = elsewhere.filePath(QStringLiteral("two\nlines"));
    // The DOCUMENTS line names this very folder at this point, so only the line feed in the new
    // name keeps it from being rewritten. The rename itself still succeeds.
    QCOMPARE(request(QStringLiteral("rename"), {busEntry(moved), busEntry(lined)}).res, 0);
    QCOMPARE(userDirs(), after);
    Q_UNUSED(home)
}

void TestFOpsRequests::namesAsBytes_data()
{
    addNameByteRows();
}

// Takes one name through a whole chain: made, copied, renamed, moved, trashed and restored. Each
// step works on what the step before left, and the paths are compared as bytes throughout.
void TestFOpsRequests::namesAsBytes()
{
    QFETCH(QByteArray, name);
    const QByteArray root = bytes(m_dir->path());
    // Cut to 200 bytes so that the name with "made " before it, 205 at most, stays below the usual
    // limit of 255. The file itself keeps the full name.
    const QByteArray folder = root + "/made " + name.left(200);
    const QByteArray file = root + '/' + name;
    const QByteArray dest = root + "/dest";
    QVERIFY(QDir().mkpath(fromBytes(dest)));

    const Outcome dir = request(QStringLiteral("makeDir"), {busEntry(fromBytes(folder))});
    QCOMPARE(dir.res, 0);
    QCOMPARE(dir.entries, QList<QByteArray>{folder});
    QVERIFY(QFileInfo(fromBytes(folder)).isDir());

    const Outcome made = request(QStringLiteral("makeFile"), {busEntry(fromBytes(file))});
    QCOMPARE(made.res, 0);
    QCOMPARE(made.entries, QList<QByteArray>{file});
    // makeFile has made the file without these contents; they are written now so that the later
    // steps can show that the same file arrived.
    QVERIFY(Marlin::Test::writeRaw(file, "bytes"));

    const Outcome copied = request(QStringLiteral("copy"), {busEntries({fromBytes(file)}), busEntry(fromBytes(dest))});
    QCOMPARE(copied.res, 0);
    QCOMPARE(copied.entries, QList<QByteArray>{dest + '/' + name});
    QCOMPARE(Marlin::Test::readRaw(dest + '/' + name), QByteArray("bytes"));

    const QByteArray renamed = root + "/r" + name.left(200);
    const Outcome renaming
        = request(QStringLiteral("rename"), {busEntry(fromBytes(file)), busEntry(fromBytes(renamed))});
    QCOMPARE(renaming.res, 0);
    QCOMPARE(renaming.entries, (QList<QByteArray>{file, renamed}));
    QCOMPARE(Marlin::Test::readRaw(renamed), QByteArray("bytes"));

    const Outcome moved
        = request(QStringLiteral("move"), {busEntries({fromBytes(renamed)}), busEntry(fromBytes(folder))});
    QCOMPARE(moved.res, 0);
    // The move goes into the folder made at the start, so folder and file both carry the odd name
    // in this path.
    const QByteArray inFolder = folder + "/r" + name.left(200);
    QCOMPARE(moved.entries, (QList<QByteArray>{renamed, inFolder}));
    QCOMPARE(Marlin::Test::readRaw(inFolder), QByteArray("bytes"));

    QCOMPARE(request(QStringLiteral("trash"), {busEntries({fromBytes(inFolder)}), true}).res, 0);
    QVERIFY(!QFileInfo::exists(fromBytes(inFolder)));
    // The path given is the one before the trash. Its folder still exists, so the file can go back
    // to where it was.
    const Outcome restored = request(QStringLiteral("restore"), {busEntries({fromBytes(inFolder)})});
    QCOMPARE(restored.res, 0);
    QCOMPARE(Marlin::Test::readRaw(inFolder), QByteArray("bytes"));
}

// In a build with QtWidgets this makes a QApplication, which the message boxes, the dialogs and
// QApplication::style() need.
QTEST_MAIN(TestFOpsRequests)
#include "tst_fopsrequests.moc"

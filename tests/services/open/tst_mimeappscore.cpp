// The MIME association store over the files that gio and xdg-mime share:
// the cascade, the lists as written, the network keys, command applications
// turned into desktop files, and both peers reading and writing alongside.

#include "argvrecords.h"
#include "fixturefile.h"
#include "mimeappscore.h"
#include "mimeappslistfixture.h"
#include "storedlists.h"
#include "unprivileged.h"
#include "wrenmimeappslists.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Marlin;

// Checks what MimeAppsCore answers and writes, inside a temporary folder that stands in for the
// user's and the system's XDG folders. Qt Test runs initTestCase once, to install the desktop
// files that the tests share, and init before each test function and data row, to clear the lists.
// A test then writes list files by hand or calls the setters, and compares looked-up desktop ids
// or the exact bytes of the user's list. Where the peers matter, gio and xdg-mime run as child
// processes over the same files. The environment variables and the installed desktop files are
// shared state, so a test must not count on lists from an earlier one.
class TestMimeAppsCore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void places();
    void cascade_data();
    void cascade();
    void cascadeWalk_data();
    void cascadeWalk();
    void merging_data();
    void merging();
    void networkDefaults();
    void setAppsForMime();
    void setDefaultMimeTypeApplication();
    void setDefaultApplication();
    void networkKeys();
    void readOnlyFolder();
    void commandFiles();
    void commandPrograms_data();
    void commandPrograms();
    void peersReadOurs_data();
    void peersReadOurs();
    void oursReadsPeers_data();
    void oursReadsPeers();

private:
    static QStringList ids(const AppInfoList& apps);
    static QByteArray userList();

    // Holds whatever the tests create, and is deleted with its content when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    // The applications folder that receives the fixture desktop files. cascadeWalk also puts the
    // least significant of its four lists here. Set in initTestCase; an empty value there means
    // the setup failed.
    QString m_apps;
};

static const QString textPlain = QStringLiteral("text/plain");

static QString run(const QString& program, const QStringList& arguments);
static QString gioDefault(const QString& type);
static QStringList gioRegistered(const QString& type);
static QString xdgDefault(const QString& type);

QStringList TestMimeAppsCore::ids(const AppInfoList& apps)
{
    return MarlinTest::desktopIds(apps);
}

QByteArray TestMimeAppsCore::userList()
{
    return MarlinTest::userMimeappsList();
}

// A failed check in here makes Qt Test skip the test functions, so they can rely on these
// applications being installed.
void TestMimeAppsCore::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_apps = MarlinTest::setUpMimeAppsShare(m_dir.path());
    QVERIFY(!m_apps.isEmpty());
    // System order: viewer, editor, wren/base (ids sorted in their folder).
    for (const char* name : {"viewer", "editor", "other"})
        QVERIFY(!MarlinTest::writeApplication(m_apps, QString::fromLatin1(name) + QStringLiteral(".desktop"),
                                              "text/plain;image/png;").isEmpty());
    // Lies in a subfolder, so its id joins folder and file name with a dash: wren/base.desktop is
    // wren-base.desktop in the lists. It declares text/plain but not image/png, which
    // peersReadOurs makes use of.
    QVERIFY(!MarlinTest::writeApplication(m_apps, QStringLiteral("wren/base.desktop"), "text/plain;").isEmpty());
    // The one fixture for the two URL schemes, so networkDefaults can tell whether a stored
    // command has displaced it.
    QVERIFY(!MarlinTest::writeApplication(m_apps, QStringLiteral("mailer.desktop"),
                                          "x-scheme-handler/mailto;x-scheme-handler/https;").isEmpty());
    // Listed for no type of the tests: found only as a stored default.
    QVERIFY(!MarlinTest::writeApplication(m_apps, QStringLiteral("hex.desktop"), "application/x-hex-nothing;")
                 .isEmpty());
}

void TestMimeAppsCore::init()
{
    // Must come before GetMimeappsLists, whose result includes files named after the desktops. It
    // also undoes the value that useDesktopOfRow left behind in an earlier row.
    qputenv("XDG_CURRENT_DESKTOP", "Wren:Other");
    for (const QString& file : GetMimeappsLists())
        QFile::remove(file);
    // Desktop files made for commands would hide the fixtures of their id.
    QDir(MimeAppsCore::customApplicationsFolder()).removeRecursively();
}

// Pins the order of the cascade that the other tests build on: folder by folder, and within a
// folder the desktops in the order of XDG_CURRENT_DESKTOP before the general file.
void TestMimeAppsCore::places()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // Used whole as one folder, here and in cascadeWalk, so the setup must not put several paths
    // in it. XDG_DATA_DIRS, in contrast, is split and needs at least two.
    const QString sysConfig = qEnvironmentVariable("XDG_CONFIG_DIRS");
    const QStringList sysData = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'));
    // Five folders with three names each make 15 paths, from wren-mimeapps.list in the
    // configuration folder down to mimeapps.list in the second system data folder.
    QStringList expected;
    for (const QString& folder : QStringList{config, sysConfig, data + QStringLiteral("/applications")}
                                     + QStringList{sysData[0] + QStringLiteral("/applications"),
                                                   sysData[1] + QStringLiteral("/applications")})
        expected << folder + QStringLiteral("/wren-mimeapps.list") << folder + QStringLiteral("/other-mimeapps.list")
                 << folder + QStringLiteral("/mimeapps.list");
    QCOMPARE(GetMimeappsLists(), expected);
    QCOMPARE(GetWritableMimeappsList(), config + QStringLiteral("/mimeapps.list"));
    // No list file exists at this point, as init has removed them, and the desktop-specific path
    // is then expected to be empty.
    QVERIFY(GetWritableDesktopMimeappsList().isEmpty());
}

void TestMimeAppsCore::cascade_data()
{
    // Index into GetMimeappsLists, where 0 is the most significant file.
    QTest::addColumn<int>("place");
    const QStringList files = GetMimeappsLists();
    for (int i = 0; i < files.size(); ++i)
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(i).arg(files[i]))) << i;
}

// The file at place holds one default, every less significant one another,
// the more significant ones none: place's default wins.
void TestMimeAppsCore::cascade()
{
    QFETCH(int, place);
    const QStringList files = GetMimeappsLists();
    // Starts at place, so the files above it stay absent. For place 2 the files 0 and 1 are
    // missing, file 2 names editor.desktop and files 3 onwards name other.desktop. The paths are
    // absolute, hence the root folder as the base.
    for (int i = place; i < files.size(); ++i)
        QVERIFY(!MarlinTest::writeFixtureFile(QDir::root(), files[i],
                                              i == place ? "[Default Applications]\ntext/plain=editor.desktop\n"
                                                         : "[Default Applications]\ntext/plain=other.desktop\n")
                     .isEmpty());
    QCOMPARE(MimeAppsCore::desktopId(MimeAppsCore::ptr()->defaultMimeTypeApplication(textPlain)),
             QStringLiteral("editor.desktop"));
}

// Peers asked in a row of cascadeWalk.
enum Peer { GioDefault = 1, XdgDefault = 2, GioList = 4 };

void TestMimeAppsCore::cascadeWalk_data()
{
    // The user's desktop-specific and general files, the system's
    // configuration folder's and the first data folder's applications
    // list.
    QTest::addColumn<QByteArray>("userDesktop");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("system");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("type");
    // Empty where the type must have no default at all.
    QTest::addColumn<QString>("expectedDefault");
    // Ids that the type's list holds, and ids it does not.
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("hidden");
    // Peer bits joined with |, which yields the int that the column requires; a row with a single
    // bit has to cast it, since Qt Test checks the type of the value. 0 asks no peer.
    QTest::addColumn<int>("peers");
    // The headings are separate so that a row can put several groups into one file. An empty
    // column stands for a file that is not written.
    const QByteArray defaults = "[Default Applications]\n";
    const QByteArray added = "[Added Associations]\n";
    const QByteArray removed = "[Removed Associations]\n";
    const QString csrc = QStringLiteral("text/x-csrc");
    // No fixture is called missing.desktop, so the user's entry leads nowhere and the walk goes on
    // to the system's file, which names other.desktop.
    QTest::newRow("a missing default: the next file's")
        << QByteArray() << defaults + "text/x-csrc=missing.desktop;\n" << defaults + "text/x-csrc=other.desktop;\n"
        << QByteArray() << csrc << "other.desktop" << QStringList{"other.desktop"} << QStringList()
        << (GioDefault | XdgDefault);
    // The same fall-through inside one folder: from wren-mimeapps.list to the mimeapps.list beside
    // it.
    QTest::newRow("a missing default of the desktop's list: the general file's")
        << defaults + "text/x-csrc=missing.desktop;\n" << defaults + "text/x-csrc=viewer.desktop;\n" << QByteArray()
        << QByteArray() << csrc << "viewer.desktop" << QStringList() << QStringList() << (GioDefault | XdgDefault);
    QTest::newRow("the desktop's list before the general one")
        << defaults + "text/x-csrc=viewer.desktop;\n" << defaults + "text/x-csrc=editor.desktop;\n" << QByteArray()
        << QByteArray() << csrc << "viewer.desktop" << QStringList() << QStringList() << (GioDefault | XdgDefault);
    QTest::newRow("the data folder's list last")
        << QByteArray() << QByteArray() << defaults + "text/x-csrc=missing.desktop\n"
        << defaults + "text/x-csrc=editor.desktop;\n" << csrc << "editor.desktop" << QStringList() << QStringList()
        << (GioDefault | XdgDefault);
    // No file stores a default, so the first added application takes its place: viewer.desktop
    // from the user's file. The one added by the data folder's file still joins the list.
    QTest::newRow("added by each file")
        << QByteArray() << added + "text/x-csrc=viewer.desktop;\n" << QByteArray()
        << added + "text/x-csrc=other.desktop;\n" << csrc << "viewer.desktop"
        << QStringList{"viewer.desktop", "other.desktop"} << QStringList() << (GioDefault | GioList);
    // The user's removal reaches down into the data folder's list and takes out other.desktop
    // alone. viewer.desktop, from the same value, stays and becomes the default.
    QTest::newRow("removed by a more significant file")
        << QByteArray() << removed + "text/x-csrc=other.desktop;\n" << QByteArray()
        << added + "text/x-csrc=other.desktop;viewer.desktop;\n" << csrc << "viewer.desktop"
        << QStringList{"viewer.desktop"} << QStringList{"other.desktop"} << (GioDefault | GioList);
    // Removals act downwards only: the system's file cannot take away what the user's file, read
    // before it, has added.
    QTest::newRow("removed by a less significant file")
        << QByteArray() << added + "text/x-csrc=other.desktop;\n" << removed + "text/x-csrc=other.desktop;\n"
        << QByteArray() << csrc << "other.desktop" << QStringList{"other.desktop"} << QStringList()
        << (GioDefault | GioList);
    // Only the file that gives the default lists its defaults: another
    // file's default stays hidden where the user removed it.
    QTest::newRow("a less significant file's default is not listed")
        << QByteArray()
        << defaults + "text/x-csrc=viewer.desktop;\n" + added + "text/x-csrc=viewer.desktop;\n" + removed
               + "text/x-csrc=other.desktop;\n"
        << defaults + "text/x-csrc=other.desktop;\n" << QByteArray() << csrc << "viewer.desktop"
        << QStringList{"viewer.desktop"} << QStringList{"other.desktop"} << (GioDefault | XdgDefault | GioList);
    // text/x-c is an alias of text/x-csrc. The user's value is tried from left to right:
    // missing.desktop is skipped and viewer.desktop wins. The data folder's default uses the
    // type's proper name, yet it comes from a less significant file and stays out of the list.
    QTest::newRow("defaults under an alias of the type")
        << QByteArray() << defaults + "text/x-c=missing.desktop;viewer.desktop;\n" << QByteArray()
        << defaults + "text/x-csrc=other.desktop;\n" << csrc << "viewer.desktop" << QStringList{"viewer.desktop"}
        << QStringList{"other.desktop"} << int(GioDefault);
    // xdg-mime 1.1.3 looks at the type alone.
    QTest::newRow("the parent type's default")
        << QByteArray() << defaults + "text/plain=hex.desktop\n" << QByteArray() << QByteArray()
        << QStringLiteral("text/markdown") << "hex.desktop" << QStringList{"hex.desktop"} << QStringList()
        << int(GioDefault);
    // The lookup has to climb twice, from C++ source to C source to plain text. hex.desktop
    // declares none of these types, so it can only come from the stored default.
    QTest::newRow("the grandparent type's")
        << QByteArray() << QByteArray() << defaults + "text/plain=hex.desktop\n" << QByteArray()
        << QStringLiteral("text/x-c++src") << "hex.desktop" << QStringList{"hex.desktop"} << QStringList()
        << int(GioDefault);
    QTest::newRow("own applications before the parent's")
        << QByteArray() << defaults + "text/plain=hex.desktop\n" << QByteArray() << QByteArray()
        << QStringLiteral("image/png") << "editor.desktop" << QStringList{"editor.desktop"}
        << QStringList{"hex.desktop"} << 0;
    // gio stops before application/octet-stream, the parent of all.
    QTest::newRow("application/octet-stream last")
        << QByteArray() << defaults + "application/octet-stream=hex.desktop\n" << QByteArray() << QByteArray()
        << QStringLiteral("application/pdf") << "hex.desktop" << QStringList{"hex.desktop"} << QStringList() << 0;
    // With no parent to climb to, the default for application/octet-stream must not leak in, and
    // both peers have to report no default either.
    QTest::newRow("a URL scheme has no parent")
        << QByteArray() << defaults + "application/octet-stream=hex.desktop\n" << QByteArray() << QByteArray()
        << QStringLiteral("x-scheme-handler/nothing") << QString() << QStringList() << QStringList{"hex.desktop"}
        << (GioDefault | XdgDefault);
}

// The default and the list walk the cascade file by file, as gio and
// xdg-mime read the same files.
void TestMimeAppsCore::cascadeWalk()
{
    QFETCH(QByteArray, userDesktop);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, system);
    QFETCH(QByteArray, data);
    QFETCH(QString, type);
    QFETCH(QString, expectedDefault);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, hidden);
    QFETCH(int, peers);
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Pairs the columns with their files, from the most significant to the least. Only the desktop
    // called wren gets a specific file; other-mimeapps.list stays absent.
    const std::vector<std::pair<QString, QByteArray>> files{
        {config + QStringLiteral("/wren-mimeapps.list"), userDesktop},
        {config + QStringLiteral("/mimeapps.list"), user},
        {qEnvironmentVariable("XDG_CONFIG_DIRS") + QStringLiteral("/mimeapps.list"), system},
        {m_apps + QStringLiteral("/mimeapps.list"), data}};
    for (const auto& file : files) {
        // Skipped rather than written empty, so the walk also meets files that do not exist.
        if (!file.second.isEmpty())
            QVERIFY(!MarlinTest::writeFixtureFile(QDir::root(), file.first, file.second).isEmpty());
    }
    MimeAppsCore* core = MimeAppsCore::ptr();
    QCOMPARE(MimeAppsCore::desktopId(core->defaultMimeTypeApplication(type)), expectedDefault);
    const QStringList list = ids(core->mimeTypeApplications(type));
    for (const QString& id : listed)
        QVERIFY2(list.contains(id), qPrintable(list.join(' ')));
    for (const QString& id : hidden)
        QVERIFY2(!list.contains(id), qPrintable(list.join(' ')));
    // The default must lead the list as well. value(0) gives an empty string for an empty list, so
    // the comparison fails instead of reading out of range.
    if (!expectedDefault.isEmpty())
        QCOMPARE(list.value(0), expectedDefault);
    // The child processes inherit this process's environment, which is how they come to read the
    // same files.
    if (peers & GioDefault)
        QCOMPARE(gioDefault(type), expectedDefault);
    if (peers & XdgDefault)
        QCOMPARE(xdgDefault(type), expectedDefault);
    // gio's registered list is checked for presence and absence only, not for order.
    if (peers & GioList) {
        const QStringList registered = gioRegistered(type);
        for (const QString& id : listed)
            QVERIFY2(registered.contains(id), qPrintable(registered.join(' ')));
        for (const QString& id : hidden)
            QVERIFY2(!registered.contains(id), qPrintable(registered.join(' ')));
    }
}

void TestMimeAppsCore::merging_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("expected");
    // Sorted by id, although initTestCase writes viewer.desktop before editor.desktop: the
    // expected order does not depend on when the files were made.
    const QStringList system{"editor.desktop", "other.desktop", "viewer.desktop", "wren-base.desktop"};
    QTest::newRow("nothing stored: the system's order") << QByteArray() << system;
    // other.desktop is both default and added but appears once, at the front. editor.desktop
    // follows as added, then the remaining system applications in their order.
    QTest::newRow("default and added once")
        << QByteArray("[Default Applications]\ntext/plain=other.desktop\n"
                      "[Added Associations]\ntext/plain=other.desktop;editor.desktop;\n")
        << QStringList{"other.desktop", "editor.desktop", "viewer.desktop", "wren-base.desktop"};
    // Repeats within the added value are kept as written. The system's own editor.desktop is not
    // appended a third time.
    QTest::newRow("added twice, twice")
        << QByteArray("[Added Associations]\ntext/plain=editor.desktop;editor.desktop;\n")
        << QStringList{"editor.desktop", "editor.desktop", "other.desktop", "viewer.desktop", "wren-base.desktop"};
    // Both applications are removed in the same file that makes other.desktop the default. The
    // default overrides its removal, while viewer.desktop has nothing to bring it back.
    QTest::newRow("removed: hidden unless listed")
        << QByteArray("[Default Applications]\ntext/plain=other.desktop\n"
                      "[Removed Associations]\ntext/plain=other.desktop;viewer.desktop;\n")
        << QStringList{"other.desktop", "editor.desktop", "wren-base.desktop"};
    // Ids without a desktop file have no effect, neither as a default nor as a removal.
    QTest::newRow("unknown ids skipped")
        << QByteArray("[Default Applications]\ntext/plain=nothing.desktop\n"
                      "[Removed Associations]\ntext/plain=gone.desktop;\n")
        << system;
    // There is no base.desktop at the top of the applications folder, so the bare name is matched
    // with wren/base.desktop. It comes back under its full id and moves to the front without being
    // listed twice.
    QTest::newRow("old form: file name below a subfolder")
        << QByteArray("[Default Applications]\ntext/plain=base.desktop\n")
        << QStringList{"wren-base.desktop", "editor.desktop", "other.desktop", "viewer.desktop"};
}

void TestMimeAppsCore::merging()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, expected);
    if (!list.isEmpty())
        QVERIFY(!MarlinTest::writeFixtureFile(QDir::root(), GetWritableMimeappsList(), list).isEmpty());
    QCOMPARE(ids(MimeAppsCore::ptr()->mimeTypeApplications(textPlain)), expected);
}

// A stored network command takes the place of the scheme's application: the lookup then returns a
// null AppInfo, not mailer.desktop.
void TestMimeAppsCore::networkDefaults()
{
    MimeAppsCore* core = MimeAppsCore::ptr();
    const QString https = QStringLiteral("x-scheme-handler/https");
    const QString mailto = QStringLiteral("x-scheme-handler/mailto");
    QCOMPARE(MimeAppsCore::desktopId(core->defaultMimeTypeApplication(https)), QStringLiteral("mailer.desktop"));
    // The mail client and the mail sender are separate settings. Only the sender, set further
    // down, displaces the mailto application.
    core->setDefaultMailClientExec(QStringLiteral("client"));
    QVERIFY(!core->defaultMimeTypeApplication(mailto).isNull());
    // Affects https alone; mailto keeps its application until the sender is set.
    core->setDefaultWebBrowserExec(QStringLiteral("browser %u"));
    QVERIFY(core->defaultMimeTypeApplication(https).isNull());
    QVERIFY(!core->defaultMimeTypeApplication(mailto).isNull());
    core->setDefaultMailSenderExec(QStringLiteral("sender"));
    QVERIFY(core->defaultMimeTypeApplication(mailto).isNull());
}

// Storing a list makes its first entry the default, writes the whole list as added, and marks as
// removed those system applications that it leaves out.
void TestMimeAppsCore::setAppsForMime()
{
    MimeAppsCore* core = MimeAppsCore::ptr();
    // Has a command line but no desktop file, so the store must create one before it can write an
    // id.
    AppInfo command;
    command.setExec(QStringLiteral("/usr/bin/tool --x %f"));
    core->setAppsForMime(textPlain, {MimeAppsCore::resolveDesktopId(QStringLiteral("wren-base.desktop")), command,
                                     MimeAppsCore::resolveDesktopId(QStringLiteral("viewer.desktop"))});
    // Named after the program, without its path and arguments: /usr/bin/tool --x %f gives
    // tool.desktop. In the lists its id carries the folder prefix, wren-tool.desktop.
    const QString toolPath = MimeAppsCore::customApplicationsFolder() + QStringLiteral("/tool.desktop");
    QVERIFY(QFile::exists(toolPath));
    // Compared byte for byte, so the layout counts too: sorted groups with a blank line between
    // them, a closing semicolon after lists and none after the default.
    QCOMPARE(userList(), QByteArray("[Added Associations]\n"
                                    "text/plain=wren-base.desktop;wren-tool.desktop;viewer.desktop;\n\n"
                                    "[Default Applications]\n"
                                    "text/plain=wren-base.desktop\n\n"
                                    "[Removed Associations]\n"
                                    "text/plain=editor.desktop;other.desktop;\n"));
    QCOMPARE(ids(core->mimeTypeApplications(textPlain)),
             (QStringList{"wren-base.desktop", "wren-tool.desktop", "viewer.desktop"}));

    // An empty list must hide everything. The earlier removals stay in front and the three
    // applications listed until now are appended, wren-tool.desktop included, since its file is
    // still installed. The other two groups disappear once they are empty.
    core->setAppsForMime(textPlain, AppInfoList());
    QCOMPARE(userList(), QByteArray("[Removed Associations]\n"
                                    "text/plain=editor.desktop;other.desktop;wren-base.desktop;"
                                    "wren-tool.desktop;viewer.desktop;\n"));
    QVERIFY(core->mimeTypeApplications(textPlain).isEmpty());
    QVERIFY(core->defaultMimeTypeApplication(textPlain).isNull());
}

void TestMimeAppsCore::setDefaultMimeTypeApplication()
{
    MimeAppsCore* core = MimeAppsCore::ptr();
    // Starts with editor.desktop removed, so that making it the default also has to lift the
    // removal.
    MarlinTest::writeFixtureFile(QDir::root(), GetWritableMimeappsList(),
                                 "[Added Associations]\ntext/plain=viewer.desktop;other.desktop;\n"
                                 "[Removed Associations]\ntext/plain=editor.desktop;\n");
    // A value in the user's desktop-specific file would hide ours.
    const QString hiding = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/wren-mimeapps.list");
    MarlinTest::writeFixtureFile(QDir::root(), hiding, "[Default Applications]\ntext/plain=viewer.desktop\n");

    core->setDefaultMimeTypeApplication(textPlain, MimeAppsCore::resolveDesktopId(QStringLiteral("editor.desktop")));
    // editor.desktop is put before the existing additions, and the group of removals goes away
    // with its last entry.
    QCOMPARE(userList(), QByteArray("[Added Associations]\n"
                                    "text/plain=editor.desktop;viewer.desktop;other.desktop;\n\n"
                                    "[Default Applications]\n"
                                    "text/plain=editor.desktop\n"));
    // The desktop-specific file is read before the general one, so this holds only if the setter
    // also deals with the viewer.desktop stored there.
    QCOMPARE(MimeAppsCore::desktopId(core->defaultMimeTypeApplication(textPlain)), QStringLiteral("editor.desktop"));

    // The overload for several types treats them one by one. For text/plain, other.desktop moves
    // from third place to the front instead of being repeated; image/png had no list and gets one
    // with a single entry.
    core->setDefaultMimeTypeApplication(QStringList{textPlain, QStringLiteral("image/png")},
                                        MimeAppsCore::resolveDesktopId(QStringLiteral("other.desktop")));
    QCOMPARE(userList(), QByteArray("[Added Associations]\n"
                                    "image/png=other.desktop;\n"
                                    "text/plain=other.desktop;editor.desktop;viewer.desktop;\n\n"
                                    "[Default Applications]\n"
                                    "image/png=other.desktop\n"
                                    "text/plain=other.desktop\n"));
    // A null application changes nothing.
    core->setDefaultMimeTypeApplication(textPlain, AppInfo());
    QCOMPARE(MimeAppsCore::desktopId(core->defaultMimeTypeApplication(textPlain)), QStringLiteral("other.desktop"));
}

// Makes an application the default for the types its own desktop file declares, and reports
// failure if there is no such file to read.
void TestMimeAppsCore::setDefaultApplication()
{
    MimeAppsCore* core = MimeAppsCore::ptr();
    AppInfo command;
    command.setExec(QStringLiteral("tool"));
    QVERIFY(!core->setDefaultApplication(command));
    // A copy of a valid application whose source points to a file that does not exist.
    AppInfo bad = MimeAppsCore::resolveDesktopId(QStringLiteral("viewer.desktop"));
    bad.setSource(AppInfo::DesktopFileSource, m_dir.filePath(QStringLiteral("missing.desktop")));
    QVERIFY(!core->setDefaultApplication(bad));
    // A refused call must leave nothing behind in the user's list.
    QVERIFY(userList().isEmpty());

    // viewer.desktop declares text/plain and image/png, so both types get it as added and as
    // default.
    QVERIFY(core->setDefaultApplication(MimeAppsCore::resolveDesktopId(QStringLiteral("viewer.desktop"))));
    QCOMPARE(userList(), QByteArray("[Added Associations]\n"
                                    "image/png=viewer.desktop;\n"
                                    "text/plain=viewer.desktop;\n\n"
                                    "[Default Applications]\n"
                                    "image/png=viewer.desktop\n"
                                    "text/plain=viewer.desktop\n"));
}

void TestMimeAppsCore::networkKeys()
{
    MimeAppsCore* core = MimeAppsCore::ptr();
    core->setDefaultWebBrowserExec(QStringLiteral("browser --new \"%u\""));
    // Empty but not null: the key is stored with an empty value. A null QString, as used further
    // down, removes the key.
    core->setDefaultMailSenderExec(QStringLiteral(""));
    QCOMPARE(core->defaultWebBrowserExec(), QStringLiteral("browser --new \"%u\""));
    // QString compares null and empty as equal, so only the file content checked next shows that
    // the key exists.
    QCOMPARE(core->defaultMailSenderExec(), QString());
    QCOMPARE(userList(), QByteArray("[Network]\ndefaultMailSender=\ndefaultWebBrowser=browser --new \"%u\"\n"));
    core->setDefaultWebBrowserExec(QString());
    core->setDefaultMailSenderExec(QString());
    // Removing the last key takes the group's heading with it.
    QCOMPARE(userList(), QByteArray());
    QCOMPARE(core->defaultWebBrowserExec(), QString());
}

void TestMimeAppsCore::readOnlyFolder()
{
    // Root can write regardless of permission bits, so the test runs itself again in an
    // unprivileged process and passes on that run's exit code.
    if (MarlinTest::mustDropPrivileges()) {
        QCOMPARE(MarlinTest::runUnprivilegedAtHome(QStringLiteral("readOnlyFolder")), 0);
        return;
    }
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The folder need not exist yet, and chmod would fail without it.
    QDir().mkpath(folder);
    // Can be read and entered, but no file can be created in it. The mode is restored before the
    // checks below, because a failed check returns at once and would leave the folder locked for
    // later tests and for the clean-up.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    MimeAppsCore::ptr()->setDefaultMimeTypeApplication(textPlain,
                                                       MimeAppsCore::resolveDesktopId(QStringLiteral("other.desktop")));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    QVERIFY(!QFile::exists(GetWritableMimeappsList()));
    // The failed write must not linger in memory either: the answer is still the first system
    // application, not other.desktop.
    QCOMPARE(MimeAppsCore::desktopId(MimeAppsCore::ptr()->defaultMimeTypeApplication(textPlain)),
             QStringLiteral("editor.desktop"));
}

void TestMimeAppsCore::commandFiles()
{
    MimeAppsCore* core = MimeAppsCore::ptr();
    // Holds characters with a meaning in desktop files (line break, semicolon, equals sign, both
    // quotes) and two bytes that are not valid UTF-8.
    const QString odd = QStringLiteral("line\nbreak ; a=b \"q\" 'q' ") + QFile::decodeName("\xff\xfe");
    QStringList expected;
    // The same program three times under different names. A taken file name gets a number: base,
    // base-1, base-2. The first has the id of the fixture wren/base.desktop and must win over it.
    for (int i = 0; i < 3; ++i) {
        AppInfo command;
        command.setName(odd + QString::number(i));
        command.setComment(odd);
        command.setExec(QStringLiteral("/usr/bin/base \"") + odd + QStringLiteral("\" %f"));
        command.setTerminal(i == 1);
        core->setAppsForMime(textPlain, {command});
        const AppInfo stored = core->defaultMimeTypeApplication(textPlain);
        expected << (i == 0 ? QStringLiteral("base") : QStringLiteral("base-%1").arg(i));
        QCOMPARE(MimeAppsCore::desktopId(stored), QStringLiteral("wren-%1.desktop").arg(expected.last()));
        QCOMPARE(stored.name(), command.name());
        QCOMPARE(stored.comment(), command.comment());
        QCOMPARE(stored.exec(), command.exec());
        QCOMPARE(stored.terminal(), i == 1);
    }
    // Only the keys given: no key of our own slips in.
    QFile f(MimeAppsCore::customApplicationsFolder() + QStringLiteral("/base-1.desktop"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QStringList keys;
    // A line break left unescaped in a value would start a new line, and its text up to the equals
    // sign, "break ; a", would turn up among the keys.
    for (const QByteArray& line : f.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        // Passes over the group heading and blank lines, which have no equals sign.
        if (eq > 0)
            keys << QString::fromLatin1(line.left(eq));
    }
    keys.sort();
    QCOMPARE(keys, (QStringList{"Comment", "Exec", "Icon", "MimeType", "Name", "Terminal", "Type"}));
}

void TestMimeAppsCore::commandPrograms_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("desktopFile");
    // In an Exec line %f is replaced by the file, so the name's own percent sign needs escaping
    // there. The desktop file's name keeps it as it is.
    QTest::newRow("percent") << "50%f off" << "50%f.desktop";
    QTest::newRow("apostrophe") << "it's" << "it's.desktop";
    QTest::newRow("double quote and dollar") << "a\"b$c" << "a\"b$c.desktop";
    // The name of the desktop file ends at the first blank, though the whole name has to be
    // started.
    QTest::newRow("blank") << "odd prog" << "odd.desktop";
}

// A program picked as a file becomes a default that gio loads and starts;
// its desktop file is named after the program, not after its quoted form.
void TestMimeAppsCore::commandPrograms()
{
    QFETCH(QString, name);
    QFETCH(QString, desktopFile);
    // A temporary folder can lie behind a symbolic link. Resolving it once gives the program, the
    // file and the expected argument the same spelling.
    const QString root = QFileInfo(m_dir.path()).canonicalFilePath();
    QVERIFY(MarlinTest::installArgvRecorder(root, {name}));
    const QString program = root + QStringLiteral("/bin/") + name;
    AppInfo command;
    command.setName(AppInfo::nameByExec(program));
    // Quotes the path for an Exec line, while the display name above is made from the plain path.
    command.setExec(AppInfo::execForProgram(program));
    MimeAppsCore* core = MimeAppsCore::ptr();
    core->setDefaultMimeTypeApplication(textPlain, command);

    // gio takes the stored default for its own.
    QCOMPARE(gioDefault(textPlain), MimeAppsCore::desktopId(core->defaultMimeTypeApplication(textPlain)));
    const QString stored = MimeAppsCore::customApplicationsFolder() + QLatin1Char('/') + desktopFile;
    QVERIFY2(QFile::exists(stored), qPrintable(QDir(MimeAppsCore::customApplicationsFolder()).entryList().join('|')));
    QCOMPARE(gioDefault(textPlain), QStringLiteral("wren-") + desktopFile);
    const QString file = root + QStringLiteral("/notes.txt");
    QVERIFY(!MarlinTest::writeFixtureFile(QDir::root(), file, "text\n").isEmpty());
    // Drops records from earlier rows, so that the count below covers this launch alone.
    MarlinTest::takeArgvRecords(root);
    QVERIFY(!run(QStringLiteral("gio"), {QStringLiteral("launch"), stored, file}).startsWith(QStringLiteral("failed")));
    // gio may return before the started program has written its record, hence the wait of up to 30
    // seconds.
    QVERIFY(QTest::qWaitFor([&] { return MarlinTest::argvRecordCount(root) >= 1; }, 30000));
    const QList<MarlinTest::ArgvRecord> records = MarlinTest::takeArgvRecords(root);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).program, QFile::encodeName(name));
    // A single argument with the full path shows that quoting did not split the program's name and
    // that the file was passed once.
    QCOMPARE(records.at(0).arguments, QList<QByteArray>{QFile::encodeName(file)});
}

// Returns the standard output, or a text starting with "failed" if the program does not start,
// runs longer than 60 seconds or exits with an error. Callers that only need success test for that
// prefix. Error output is forwarded, so it does not mix with the answer.
static QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("failed: ") + program;
    return QString::fromUtf8(p.readAllStandardOutput());
}

static QString gioDefault(const QString& type)
{
    const QString out = run(QStringLiteral("gio"), {QStringLiteral("mime"), type});
    // Multiline mode lets ^ and $ match at each line of the output. The wording is gio's English
    // one, so its messages must not be translated. Without a match the result is empty, as for a
    // type with no default.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Default application for .*: (.*)$"),
                           QRegularExpression::MultilineOption)
            .match(out);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

static QStringList gioRegistered(const QString& type)
{
    const QString out = run(QStringLiteral("gio"), {QStringLiteral("mime"), type});
    const int start = out.indexOf(QStringLiteral("Registered applications:"));
    const int end = out.indexOf(QStringLiteral("Recommended applications:"));
    QStringList result;
    // The slice starts with the heading itself, which mid(1) drops. Ids are the lines indented by
    // a tab; stopping at the next heading keeps the recommended ones out.
    for (const QString& line : out.mid(start, end - start).split(QLatin1Char('\n')).mid(1))
        if (line.startsWith(QLatin1Char('\t')))
            result << line.trimmed();
    return result;
}

static QString xdgDefault(const QString& type)
{
    return run(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), type}).trimmed();
}

// The peers behave alike with and without a desktop name.
static void useDesktopOfRow()
{
    // Does what QFETCH does, but from a helper outside the test function. It needs a current data
    // row with a "desktop" column of type QByteArray.
    const QByteArray desktop = *static_cast<QByteArray*>(QTest::qData("desktop", qMetaTypeId<QByteArray>()));
    if (desktop.isEmpty())
        qunsetenv("XDG_CURRENT_DESKTOP");
    else
        qputenv("XDG_CURRENT_DESKTOP", desktop);
}

void TestMimeAppsCore::peersReadOurs_data()
{
    QTest::addColumn<QByteArray>("desktop");
    QTest::newRow("no desktop") << QByteArray();
    QTest::newRow("Wren") << QByteArray("Wren");
}

void TestMimeAppsCore::peersReadOurs()
{
    useDesktopOfRow();
    MimeAppsCore* core = MimeAppsCore::ptr();
    const QString type = QStringLiteral("image/png");
    // The second id lies in a subfolder and does not declare image/png, so the peers must both
    // resolve the dashed id to wren/base.desktop and accept it on the strength of the stored
    // entries.
    for (const QString& id : {QStringLiteral("editor.desktop"), QStringLiteral("wren-base.desktop")}) {
        core->setDefaultMimeTypeApplication(type, MimeAppsCore::resolveDesktopId(id));
        QCOMPARE(gioDefault(type), id);
        QCOMPARE(xdgDefault(type), id);
    }
    // Our removals hide the application from gio too.
    core->setAppsForMime(type, {MimeAppsCore::resolveDesktopId(QStringLiteral("viewer.desktop"))});
    const QStringList registered = gioRegistered(type);
    QVERIFY2(!registered.contains(QStringLiteral("other.desktop")), qPrintable(registered.join(' ')));
    QVERIFY(registered.contains(QStringLiteral("viewer.desktop")));
}

void TestMimeAppsCore::oursReadsPeers_data()
{
    // Same column and rows, so both directions are tested with and without a desktop name.
    peersReadOurs_data();
}

void TestMimeAppsCore::oursReadsPeers()
{
    useDesktopOfRow();
    MimeAppsCore* core = MimeAppsCore::ptr();
    const QString type = QStringLiteral("text/plain");
    // Stored first, so that the private group is already in the file when the peers rewrite it.
    core->setDefaultWebBrowserExec(QStringLiteral("browser %u"));
    core->setDefaultMimeTypeApplication(type, MimeAppsCore::resolveDesktopId(QStringLiteral("viewer.desktop")));
    QCOMPARE(MimeAppsCore::desktopId(core->defaultMimeTypeApplication(type)), QStringLiteral("viewer.desktop"));

    QCOMPARE(run(QStringLiteral("gio"), {QStringLiteral("mime"), type, QStringLiteral("wren-base.desktop")})
                 .startsWith(QStringLiteral("failed")),
             false);
    // The file was changed by another process since the last lookup. An answer kept from before
    // would still be viewer.desktop.
    QCOMPARE(MimeAppsCore::desktopId(core->defaultMimeTypeApplication(type)), QStringLiteral("wren-base.desktop"));

    QVERIFY(!run(QStringLiteral("xdg-mime"), {QStringLiteral("default"), QStringLiteral("editor.desktop"), type})
                 .startsWith(QStringLiteral("failed")));
    QCOMPARE(MimeAppsCore::desktopId(core->defaultMimeTypeApplication(type)), QStringLiteral("editor.desktop"));
    // Their rewrites keep our private group.
    QCOMPARE(core->defaultWebBrowserExec(), QStringLiteral("browser %u"));
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestMimeAppsCore)
#include "tst_mimeappscore.moc"

// wren-open-service as its clients meet it: activated by name from the
// build tree on the test's private bus, with the recorder on PATH in place
// of the applications. Its interfaces, the association store through the
// core client, odd calls through gdbus, opening through every door.

#include "argvrecords.h"
#include "entry.h"
#include "entrylist.h"
#include "runtime/mimeapps.h"
#include "mimeappscore.h"
#include "mimeappslistfixture.h"
#include "offeredterminals.h"
#include "recordedstarts.h"
#include "storedlists.h"
#include "runtime/open.h"
#include "openservicetest.h"
#include "vfs.h"
#include "wrenmimeappslists.h"

#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

// Tests drive one D-Bus service from outside: each row writes launchers, association lists or
// files to a private folder tree, calls the service through a client object, a raw bus call or a
// command-line tool, and compares the answer, the files written or the recorded start. Programs
// that would be opened are replaced by a recorder, whose records waitForStarts() collects once
// they arrive. Where gio or xdg-mime can answer the same question, their answer is compared too.
// The environment has to be complete before the first call, as a running service keeps the one it
// started with. Lists, custom launchers and records are cleared before each row, while launchers
// added to the applications folder stay for the rest of the run.
Q_DECLARE_METATYPE(QList<QByteArray>)

namespace {

const QString textPlain = QStringLiteral("text/plain");
const QString mimeAppsPath = QStringLiteral("/MimeApps");
const QString mimeAppsInterface = QStringLiteral("kavolinux.FileManager.MimeApplications");
const QString openInterface = QStringLiteral("kavolinux.FileManager.Open");

QStringList ids(const AppInfoList& apps)
{
    return desktopIds(apps);
}

QByteArray userList()
{
    return userMimeappsList();
}

// The blank added to the filter matters: it matches lines as text, and without it an interface
// whose name merely begins with this one would be let through too. A failing gdbus gives a single
// line that no row expects, so the comparison shows the cause instead of an empty list.
QStringList interfaceMembers(const QString& path, const QString& interface)
{
    QByteArray xml;
    if (runTool(QStringLiteral("gdbus"),
                {QStringLiteral("introspect"), QStringLiteral("--session"), QStringLiteral("--dest"),
                 openServiceName(), QStringLiteral("--object-path"), path, QStringLiteral("--xml")},
                &xml)
        != 0)
        return {QStringLiteral("gdbus failed")};
    return introspectedMembers(QString::fromUtf8(xml)).filter(interface + QLatin1Char(' '));
}

// Picks the id out of a line such as "Default application for “text/plain”: viewer.desktop".
// MultilineOption lets ^ and $ match at each line, not just at the ends of the whole output. An
// empty result means that no such line was printed, which is kept apart from a tool that failed.
// The pattern holds gio's English wording, so a translated answer would read as no default.
QString gioDefault(const QString& type)
{
    QByteArray out;
    if (runTool(QStringLiteral("gio"), {QStringLiteral("mime"), type}, &out) != 0)
        return QStringLiteral("gio failed");
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Default application for .*: (.*)$"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(out));
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// Cuts the output at two headings and keeps the tab-indented ids between them, in the order gio
// prints them, so that callers can check the order as well as the members. Without the first
// heading the list is empty.
QStringList gioRegistered(const QString& type)
{
    QByteArray bytes;
    if (runTool(QStringLiteral("gio"), {QStringLiteral("mime"), type}, &bytes) != 0)
        return {QStringLiteral("gio failed")};
    const QString out = QString::fromUtf8(bytes);
    const int start = out.indexOf(QStringLiteral("Registered applications:"));
    const int end = out.indexOf(QStringLiteral("Recommended applications:"));
    QStringList result;
    if (start < 0)
        return result;
    // The cut starts with the heading itself, and mid(1) drops that line. Of the rest only lines
    // that begin with a tab are ids, which trimmed() frees of the tab.
    for (const QString& line : out.mid(start, end - start).split(QLatin1Char('\n')).mid(1))
        if (line.startsWith(QLatin1Char('\t')))
            result << line.trimmed();
    return result;
}

// The arguments are in GVariant's text form, which gdbus parses and sends. That allows records
// that are awkward to build through the client, such as one with each string empty. The output is
// the reply as gdbus prints it: a tuple and a newline, "()" for a method that returns nothing. The
// result is 0 when the call was answered without an error.
int gdbusCall(const QString& path, const QString& method, const QStringList& arguments, QByteArray* output)
{
    return runTool(QStringLiteral("gdbus"),
                   QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                               openServiceName(), QStringLiteral("--object-path"), path, QStringLiteral("--method"),
                               method}
                       + arguments,
                   output);
}

} // namespace

// Qt Test runs the private slots in the order declared here, init() before each row, and takes the
// rows of a test from the slot of the same name with _data. The order carries meaning:
// storeThroughClient() expects exactly four applications for text/plain, and execLines() later
// adds launchers for that type which no cleanup removes. A new test that registers applications
// for text/plain belongs after it.
class TestOpenServiceProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void interfaces_data();
    void interfaces();
    void storeThroughClient();
    void oddCalls_data();
    void oddCalls();
    void openNames_data();
    void openNames();
    void openOptions();
    void canOpen_data();
    void canOpen();
    void execLines_data();
    void execLines();
    void linkTargets_data();
    void linkTargets();
    void openByCascade_data();
    void openByCascade();
    void aliasesRead_data();
    void aliasesRead();
    void aliasesWritten();
    void cascadeList_data();
    void cascadeList();
    void terminals_data();
    void terminals();
    void scriptKeptOpen_data();
    void scriptKeptOpen();

private:
    QList<ArgvRecord> waitForStarts(int count);

    // Owns the whole tree and removes it when the test object is destroyed. The other two members
    // are paths connected with it and own nothing.
    QTemporaryDir m_dir;
    // Canonical, as paths are compared byte by byte with what the started programs received: a
    // symbolic link in the temporary folder's path could otherwise make two spellings of one file
    // differ.
    QString m_root;
    // The applications folder that the launchers are written to. It also holds the mimeapps.list
    // of the data folder, the least significant list in the cascade tests.
    QString m_apps;
};

// Builds the tree first, then the environment, and hands that to the bus last. Changing the order
// would start the service with a PATH or a data folder that does not lead to the recorder and the
// launchers written here.
void TestOpenServiceProgram::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    m_apps = setUpMimeAppsShare(m_root);
    QVERIFY(!m_apps.isEmpty());
    // Only these names lead to the recorder. The canOpen rows build on this: thunderbird is found
    // on PATH through it, while evolution is deliberately not among the names.
    QVERIFY(installArgvRecorder(m_root, {QStringLiteral("viewer"), QStringLiteral("thunderbird"),
                                         QStringLiteral("viewer-sh"), QStringLiteral("first"),
                                         QStringLiteral("second"), QStringLiteral("lister")}));
    for (const char* name : {"editor", "other"})
        QVERIFY(!writeApplication(m_apps, QString::fromLatin1(name) + QStringLiteral(".desktop"),
                                  "text/plain;image/png;")
                     .isEmpty());
    QVERIFY(!writeApplication(m_apps, QStringLiteral("viewer.desktop"), "text/plain;image/png;",
                              "Exec=viewer %F\n")
                 .isEmpty());
    // A launcher in a subfolder has an id in which the slash becomes a dash, here
    // wren-base.desktop. The later tests use it under that id, which covers the conversion between
    // path and id in both directions.
    QVERIFY(!writeApplication(m_apps, QStringLiteral("wren/base.desktop"), "text/plain;").isEmpty());
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/files")));
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/work")));
    // gio's starts run here, the service's at home: a name run as shell
    // code would leave its file in one of them.
    QDir::setCurrent(m_root + QStringLiteral("/work"));
    // Names the desktop whose own lists are read before the general ones. The file name uses the
    // desktop's name in lower case, so "Wren" leads to wren-mimeapps.list, which the cascade rows
    // write.
    qputenv("XDG_CURRENT_DESKTOP", "Wren:Other");
    writeServiceLifeTime(2000);
    // Before the first call: the service the bus starts sees the test's
    // applications and finds the recorder.
    QVERIFY(updateActivationEnvironment({QStringLiteral("PATH"), QStringLiteral("MARLIN_RECORDER_DIR"),
                                         QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("XDG_CURRENT_DESKTOP")}));
    // A process cannot be given a new environment from outside once it runs. A service already on
    // the bus would keep its old PATH and data folders, and the tests would measure that one
    // instead of the one set up here.
    QVERIFY(!isNameOnBus(openServiceName()));
}

// Both objects are shared by the whole process and fetched anew with ptr() in each test. They are
// released here, while the application object made by QTEST_MAIN still exists, and not during the
// process's exit.
void TestOpenServiceProgram::cleanupTestCase()
{
    MimeApps::freePtr();
    delete Open::ptr();
}

// Runs before each row, not just once per test. A default, a removed association or a launcher
// made for a bare command would otherwise change the next row's lists. Taking the records and
// dropping them keeps a late start of a failed row from being counted in the following one.
void TestOpenServiceProgram::init()
{
    for (const QString& file : GetMimeappsLists())
        QFile::remove(file);
    QDir(MimeAppsCore::customApplicationsFolder()).removeRecursively();
    takeArgvRecords(m_root);
}

// Waits until at least count records are there, for 30 seconds at most, and then removes and
// returns what it finds. A timeout is not reported here: the shorter list makes the caller's size
// comparison fail. A surplus start is seen only if its record is there by then, so a test that
// must rule one out has to wait a little longer, as openOptions() does.
QList<ArgvRecord> TestOpenServiceProgram::waitForStarts(int count)
{
    // Detached starts: each leaves its record when it has run.
    // The caller compares the count.
    (void)QTest::qWaitFor([&] { return argvRecordCount(m_root) >= count; }, 30000);
    return takeArgvRecords(m_root);
}

// Each expected line has the form "interface method name(arguments)->(results)", with the D-Bus
// signature after each argument's name. The lists are compared as a whole, so a method that is
// added, lost, renamed or moved to another place fails the row.
void TestOpenServiceProgram::interfaces_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QStringList>("members");
    // One application on the bus: five strings, a 32-bit integer and a boolean. The tuples in
    // oddCalls_data() follow the same layout, with the name first, the command third and the
    // launcher's path fifth.
    const QString app = QStringLiteral("(sssssib)");
    const QString apps = QStringLiteral("a(sssssib)");
    QStringList open{
        QStringLiteral("method open(entryList:a(ssi),data:a{sv})->()"),
        QStringLiteral("method open(entryList:a(ssi))->()"),
        QStringLiteral("method canOpen(entry:(ssi))->(:b)"),
    };
    // The preset mail variants stay off the bus.
    QStringList mimeApps{
        QStringLiteral("method allRegisteredApplications()->(:%1)").arg(apps),
        QStringLiteral("method setDefaultApplication(appInfo:%1)->(:b)").arg(app),
        QStringLiteral("method mimeTypeApplications(mimeType:s)->(:%1)").arg(apps),
        QStringLiteral("method setAppsForMime(mimeType:s,apps:%1)->()").arg(apps),
        QStringLiteral("method setDefaultMimeTypeApplication(mimeType:s,appInfo:%1)->()").arg(app),
        QStringLiteral("method defaultMimeTypeApplication(mimeType:s)->(:%1)").arg(app),
        QStringLiteral("method setDefaultWebBrowserExec(exec:s)->()"),
        QStringLiteral("method defaultWebBrowserExec()->(:s)"),
        QStringLiteral("method setDefaultMailClientExec(exec:s)->()"),
        QStringLiteral("method defaultMailClientExec()->(:s)"),
        QStringLiteral("method setDefaultMailSenderExec(exec:s)->()"),
        QStringLiteral("method defaultMailSenderExec()->(:s)"),
        QStringLiteral("method callDialog()->()"),
    };
    // The expected lines get the same prefix, interface and blank, that interfaceMembers() filters
    // by.
    for (QString& member : open)
        member.prepend(openInterface + QLatin1Char(' '));
    for (QString& member : mimeApps)
        member.prepend(mimeAppsInterface + QLatin1Char(' '));
    QTest::newRow("/Open") << "/Open" << openInterface << open;
    QTest::newRow("/MimeApps") << mimeAppsPath << mimeAppsInterface << mimeApps;
    QTest::newRow("/") << "/" << "kavolinux.FileManager.Service"
                       << QStringList{QStringLiteral("kavolinux.FileManager.Service method capture()->()")};
}

void TestOpenServiceProgram::interfaces()
{
    QFETCH(QString, path);
    QFETCH(QString, interface);
    QFETCH(QStringList, members);
    QCOMPARE(interfaceMembers(path, interface), members);
}

// Every method of the client against the store in this process, which
// reads the same files, and the files each write leaves.
void TestOpenServiceProgram::storeThroughClient()
{
    // The client asks the service over the bus, the store works in this process. As both read the
    // same files, a difference between their answers points to the transfer or to something the
    // service remembers, not to the association rules.
    MimeApps* client = MimeApps::ptr();
    MimeAppsCore* store = MimeAppsCore::ptr();
    QCOMPARE(ids(client->mimeTypeApplications(textPlain)), ids(store->mimeTypeApplications(textPlain)));
    // Without any list the launchers' own MimeType lines decide, and the result comes in the order
    // of the ids. Exactly these four register text/plain when this test runs.
    QCOMPARE(ids(client->mimeTypeApplications(textPlain)),
             (QStringList{"editor.desktop", "other.desktop", "viewer.desktop", "wren-base.desktop"}));
    // Compares the records themselves and not only their ids, so that a field lost on the way over
    // the bus is noticed.
    QCOMPARE(client->mimeTypeApplications(textPlain), store->mimeTypeApplications(textPlain));
    QCOMPARE(client->allRegisteredApplications(), store->allRegisteredApplications());
    QCOMPARE(client->defaultMimeTypeApplication(textPlain), store->defaultMimeTypeApplication(textPlain));

    // An application with no launcher, only a name and a command. Since mimeapps.list can only
    // hold ids, the store has to write a launcher for it: tool.desktop in the custom folder,
    // listed as wren-tool.desktop.
    AppInfo command;
    command.setName(QStringLiteral("tool"));
    command.setExec(QStringLiteral("/usr/bin/tool --x %f"));
    client->setAppsForMime(textPlain, {MimeAppsCore::resolveDesktopId(QStringLiteral("wren-base.desktop")), command,
                                       MimeAppsCore::resolveDesktopId(QStringLiteral("viewer.desktop"))});
    QVERIFY(QFile::exists(MimeAppsCore::customApplicationsFolder() + QStringLiteral("/tool.desktop")));
    // The given list is written in full, and its first member becomes the default. Editor and
    // other declare text/plain in their launchers and would show up again by themselves, so being
    // left out of the list puts them under Removed Associations.
    QCOMPARE(userList(), QByteArray("[Added Associations]\n"
                                    "text/plain=wren-base.desktop;wren-tool.desktop;viewer.desktop;\n\n"
                                    "[Default Applications]\n"
                                    "text/plain=wren-base.desktop\n\n"
                                    "[Removed Associations]\n"
                                    "text/plain=editor.desktop;other.desktop;\n"));
    QCOMPARE(client->mimeTypeApplications(textPlain), store->mimeTypeApplications(textPlain));
    QCOMPARE(MimeAppsCore::desktopId(client->defaultMimeTypeApplication(textPlain)),
             QStringLiteral("wren-base.desktop"));

    client->setDefaultMimeTypeApplication(textPlain, MimeAppsCore::resolveDesktopId(QStringLiteral("viewer.desktop")));
    // Viewer moves from third to first place and the other two keep their order behind it. The
    // removed associations stay as they were, since a new default says nothing about them.
    QCOMPARE(userList(), QByteArray("[Added Associations]\n"
                                    "text/plain=viewer.desktop;wren-base.desktop;wren-tool.desktop;\n\n"
                                    "[Default Applications]\n"
                                    "text/plain=viewer.desktop\n\n"
                                    "[Removed Associations]\n"
                                    "text/plain=editor.desktop;other.desktop;\n"));

    // Makes the application the default of each type its launcher declares, here text/plain and
    // image/png. For text/plain it had been removed before, so its id has to leave Removed
    // Associations, where only editor remains, while viewer and the rest move back one place.
    QVERIFY(client->setDefaultApplication(MimeAppsCore::resolveDesktopId(QStringLiteral("other.desktop"))));
    QCOMPARE(userList(), QByteArray("[Added Associations]\n"
                                    "image/png=other.desktop;\n"
                                    "text/plain=other.desktop;viewer.desktop;wren-base.desktop;wren-tool.desktop;\n\n"
                                    "[Default Applications]\n"
                                    "image/png=other.desktop\n"
                                    "text/plain=other.desktop\n\n"
                                    "[Removed Associations]\n"
                                    "text/plain=editor.desktop;\n"));
    // This record carries no launcher and so declares no types it could become the default of. The
    // answer is false.
    QVERIFY(!client->setDefaultApplication(command));
    // Starts from no file, so that [Network] is the first group written and startsWith() below can
    // check for it.
    QFile::remove(GetWritableMimeappsList());

    // The network keys: "" from the bus is stored, and reads as unset.
    client->setDefaultWebBrowserExec(QStringLiteral("browser --new \"%u\""));
    client->setDefaultMailSenderExec(QStringLiteral("thunderbird -compose"));
    client->setDefaultMailClientExec(QStringLiteral("mailer"));
    QCOMPARE(client->defaultWebBrowserExec(), QStringLiteral("browser --new \"%u\""));
    QCOMPARE(client->defaultMailSenderExec(), QStringLiteral("thunderbird -compose"));
    QCOMPARE(client->defaultMailClientExec(), store->defaultMailClientExec());
    const QByteArray stored = userList();
    QVERIFY2(stored.startsWith("[Network]\n"), stored.constData());
    // The newlines around each key tie the match to a whole line. The quotes in the command have
    // to arrive in the file unchanged, without escapes.
    QVERIFY(stored.contains("\ndefaultWebBrowser=browser --new \"%u\"\n"));
    QVERIFY(stored.contains("\ndefaultMailSender=thunderbird -compose\n"));
    client->setDefaultWebBrowserExec(QString());
    client->setDefaultMailSenderExec(QString());
    QCOMPARE(client->defaultWebBrowserExec(), QString());
    QCOMPARE(client->defaultMailSenderExec(), QString());
    QVERIFY(userList().contains("\ndefaultWebBrowser=\n"));
    QVERIFY(userList().contains("\ndefaultMailSender=\n"));
}

// Each row gives the method, its arguments as GVariant text, the exact line gdbus prints, and
// whether the user's list exists afterwards. Nearly all are requests with nothing to store: they
// get a normal reply, not an error, and must leave no file behind.
void TestOpenServiceProgram::oddCalls_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("writes");
    // The two records differ only in their integer, as neither has a name, a command or a path.
    // Both are sent because the service has to turn each of them away, alone and inside a list.
    const QString null = QStringLiteral("('', '', '', '', '', 1, false)");
    const QString empty = QStringLiteral("('', '', '', '', '', 0, false)");
    const QString viewer = QStringLiteral("('viewer', '', 'viewer %F', '', '%1/viewer.desktop', 0, false)").arg(m_apps);
    // GVariant prints the type in front of an empty array, as there is no element to tell it from,
    // and a comma after the only member of a tuple. Hence "(@a(sssssib) [],)" for an empty list.
    QTest::newRow("types of no type") << "mimeTypeApplications" << QStringList{""} << QByteArray("(@a(sssssib) [],)\n") << false;
    QTest::newRow("types of an unknown type")
        << "mimeTypeApplications" << QStringList{"no/such-type"} << QByteArray("(@a(sssssib) [],)\n") << false;
    // The reply wraps the record in a tuple of its own. mid(1) takes the record's opening
    // parenthesis off and "((" puts it back together with the outer one, which gives "(('', '',
    // '', '', '', 1, false),)".
    QTest::newRow("default of no type")
        << "defaultMimeTypeApplication" << QStringList{""} << QByteArray("((" + null.mid(1).toUtf8() + ",)\n")
        << false;
    QTest::newRow("null default") << "setDefaultMimeTypeApplication" << QStringList{"text/plain", null}
                                  << QByteArray("()\n") << false;
    QTest::newRow("default for no type")
        << "setDefaultMimeTypeApplication" << QStringList{"", viewer} << QByteArray("()\n") << false;
    QTest::newRow("every field empty as default")
        << "setDefaultMimeTypeApplication" << QStringList{"text/plain", empty} << QByteArray("()\n") << false;
    // The command is a single blank. It has to count as no command, or a launcher that can start
    // nothing would become the default.
    QTest::newRow("blank command as default")
        << "setDefaultMimeTypeApplication" << QStringList{"text/plain", "('', '', ' ', '', '', 1, false)"}
        << QByteArray("()\n") << false;
    QTest::newRow("list of empty records")
        << "setAppsForMime" << QStringList{"text/plain", "[" + empty + ", " + null + "]"} << QByteArray("()\n")
        << false;
    QTest::newRow("null application list") << "setAppsForMime" << QStringList{"text/plain", "[" + null + "]"}
                                           << QByteArray("()\n") << false;
    QTest::newRow("list for no type")
        << "setAppsForMime" << QStringList{"", "[" + viewer + "]"} << QByteArray("()\n") << false;
    QTest::newRow("null as default everywhere")
        << "setDefaultApplication" << QStringList{null} << QByteArray("(false,)\n") << false;
    // The doubled backslash reaches gdbus as \n, which its parser turns into a real line break
    // inside the name. This is the one row that stores something: the name has to be escaped in
    // the launcher written for it and come back with the line break, not end the line early.
    QTest::newRow("command with a newline in its name")
        << "setDefaultMimeTypeApplication"
        << QStringList{"text/plain", "('line\\nbreak', '', 'tool --x %f', '', '', 1, false)"} << QByteArray("()\n")
        << true;
}

void TestOpenServiceProgram::oddCalls()
{
    QFETCH(QString, method);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, answer);
    QFETCH(bool, writes);
    // Started and held by this client.
    QCOMPARE(MimeApps::ptr()->defaultWebBrowserExec(), QString());
    // Noted before the odd call, for the comparison after it.
    const uint pid = openServicePid();
    QVERIFY(pid != 0);
    QByteArray output;
    QCOMPARE(gdbusCall(mimeAppsPath, mimeAppsInterface + QLatin1Char('.') + method, arguments, &output), 0);
    QCOMPARE(output, answer);
    // The bus starts a service again on the next call after a crash, so later answers would look
    // normal. The same process id shows that the service which took the odd call is still the one
    // running.
    QCOMPARE(openServicePid(), pid);
    // The file tells a refused write from an accepted one: init() removed it, and reading the
    // browser command above does not create it.
    QCOMPARE(QFile::exists(GetWritableMimeappsList()), writes);
    if (writes) {
        const AppInfo stored = MimeApps::ptr()->defaultMimeTypeApplication(textPlain);
        QCOMPARE(stored.name(), QStringLiteral("line\nbreak"));
        QCOMPARE(stored.exec(), QStringLiteral("tool --x %f"));
    }
}

void TestOpenServiceProgram::openNames_data()
{
    QTest::addColumn<QString>("side");
    QTest::addColumn<QByteArray>("name");
    // Characters that a shell, an Exec line or an option parser treats specially, then bytes that
    // are not valid UTF-8, and a name of 255 bytes, the longest that common Linux file systems
    // take.
    const QList<QByteArray> names{"with blank", "quote'", "dquote\"", "$HOME", "back`tick`", "semi;colon",
                                  "-leading", "new\nline", "\xff\xfe latin", QByteArray(255, 'n')};
    // Three doors times ten names make 30 rows. The tags hold the names percent-encoded and cut to
    // 20 characters, since a line break or a raw byte would spoil the test's output.
    for (const char* side : {"bus without map", "Open::open", "wren-open -e"})
        for (const QByteArray& name : names)
            QTest::newRow(qPrintable(QString::fromLatin1(side) + QStringLiteral(" | ")
                                     + QString::fromLatin1(name.toPercentEncoding().left(20))))
                << side << name;
}

// Every name reaches the type's application as one exact argument, through
// each door to the service.
void TestOpenServiceProgram::openNames()
{
    QFETCH(QString, side);
    QFETCH(QByteArray, name);
    MimeApps::ptr()->setDefaultMimeTypeApplication(textPlain,
                                                   MimeAppsCore::resolveDesktopId(QStringLiteral("viewer.desktop")));
    // The expected argument is kept as bytes from the start. The file itself is made through a
    // QString, so a name that did not survive the conversion there and back would show in the
    // comparison with path.
    const QByteArray path = QFile::encodeName(m_root) + "/files/" + name;
    QFile file(QFile::decodeName(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // None of the names has a suffix to tell the type by, so text/plain has to come from the
    // content. The file is closed before the opening so that its buffered text is on the disk by
    // then.
    file.write("plain text\n");
    file.close();
    const EntryList entries{VFS::ptr()->entry(file.fileName())};

    // Calls open with the entry list alone, which the service offers as a method of its own beside
    // the one with an option map. The other two branches go through the client object and the
    // command-line tool.
    if (side == QLatin1String("bus without map")) {
        QCOMPARE(callOpenService(QStringLiteral("/Open"), openInterface, QStringLiteral("open"),
                                 {QVariant::fromValue(entries)})
                     .type(),
                 QDBusMessage::ReplyMessage);
    } else if (side == QLatin1String("Open::open")) {
        Open::ptr()->open(entries, QVariantMap());
    } else {
        QCOMPARE(runTool(wrenOpenTool(), {QStringLiteral("-e"), file.fileName()}), 0);
    }
    const QList<ArgvRecord> records = waitForStarts(1);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).program, QByteArray("viewer"));
    QCOMPARE(records.at(0).arguments, QList<QByteArray>{path});
    QVERIFY(file.remove());
}

// The options of the map reach the program; an empty list starts nothing,
// through any door (the opening after it is the only one recorded).
void TestOpenServiceProgram::openOptions()
{
    MimeApps::ptr()->setDefaultMimeTypeApplication(textPlain,
                                                   MimeAppsCore::resolveDesktopId(QStringLiteral("viewer.desktop")));
    const QString path = m_root + QStringLiteral("/files/notes");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("plain text\n");
    file.close();
    const EntryList entries{VFS::ptr()->entry(path)};

    // The empty openings come first on purpose. A start caused by one of them would leave its
    // record beside that of the real opening, or in the extra wait at the end.
    Open::ptr()->open(EntryList(), QVariantMap{{QStringLiteral("desktop-startup-id"), QStringLiteral("x")}});
    QCOMPARE(callOpenService(QStringLiteral("/Open"), openInterface, QStringLiteral("open"),
                             {QVariant::fromValue(EntryList())})
                 .type(),
             QDBusMessage::ReplyMessage);
    // The startup id holds a blank and quotes to show that it is passed on as it is. A key the
    // service does not know, and with a number as its value, must not keep the file from being
    // opened.
    Open::ptr()->open(entries, QVariantMap{{QStringLiteral("desktop-startup-id"), QStringLiteral("startup-1 \"x\"")},
                                           {QStringLiteral("xdg-activation-token"), QStringLiteral("token-2")},
                                           {QStringLiteral("unknown"), 5}});
    const QList<ArgvRecord> records = waitForStarts(1);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).arguments, QList<QByteArray>{QFile::encodeName(path)});
    QCOMPARE(records.at(0).startupId, QByteArray("startup-1 \"x\""));
    QCOMPARE(records.at(0).activationToken, QByteArray("token-2"));
    // Without a working folder in the map, the service's own: home.
    QCOMPARE(records.at(0).workingDir, QFile::encodeName(QDir::homePath()));
    // waitForStarts() returned as soon as the first record was there and took it away. A second
    // start would come a little later, so the count is read again after a pause and has to be
    // zero.
    QTest::qWait(300);
    QCOMPARE(argvRecordCount(m_root), 0);
}

// A missing file counts as openable: canOpen does not look whether the path exists. For a web
// address the missing mail program does not matter, while for mailto the first word of the command
// has to be found on PATH. The last row thus needs a machine without evolution.
void TestOpenServiceProgram::canOpen_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mailCommand");
    QTest::addColumn<bool>("expected");
    QTest::newRow("folder") << "/" << "" << true;
    QTest::newRow("missing file") << "/no/such/file" << "" << true;
    QTest::newRow("web URL") << "https://example.org/" << "evolution %u" << true;
    QTest::newRow("mail, client on PATH") << "mailto:a@b" << "thunderbird -compose" << true;
    QTest::newRow("mail, client missing") << "mailto:a@b" << "evolution %u" << false;
}

void TestOpenServiceProgram::canOpen()
{
    QFETCH(QString, path);
    QFETCH(QString, mailCommand);
    QFETCH(bool, expected);
    // Set in each row, also to nothing. The value goes into the user's list, where the service
    // finds it when it is asked about a mailto address.
    MimeApps::ptr()->setDefaultMailSenderExec(mailCommand);
    const Entry entry = VFS::ptr()->entry(path);
    QCOMPARE(Open::ptr()->canOpen(entry), expected);
    // Asks once more without the client and compares the whole argument list, so the reply has to
    // be exactly one boolean.
    const QDBusMessage reply =
        callOpenService(QStringLiteral("/Open"), openInterface, QStringLiteral("canOpen"), {QVariant::fromValue(entry)});
    QCOMPARE(reply.arguments(), QVariantList{expected});
}

void TestOpenServiceProgram::execLines_data()
{
    QTest::addColumn<QByteArray>("exec");
    QTest::addColumn<QByteArray>("name");
    // Beyond the names used in openNames_data(), "%f" shows whether a name already put into the
    // command is expanded a second time, "\!" whether a backslash survives the quoting, and
    // "$(touch injected).txt" would leave a file called injected if a shell ever ran it.
    const QList<QByteArray> names{"with blank", "quote'", "dquote\"", "$HOME", "back`tick`", "semi;colon",
                                  "-leading", "new\nline", "%f", "\\!", "$(touch injected).txt",
                                  "\xff\xfe latin", QByteArray(255, 'n')};
    // Plain, inside a quoted word, inside the script of sh -c and bash -c,
    // "%%", inside a longer word, and the codes of the entry itself.
    const QList<QByteArray> execs{"viewer %f", "viewer \"--file=%f\"", "sh -c \"viewer-sh %f\"",
                                  "bash -c \"viewer-sh %F\"", "viewer 50%% %f", "viewer --in=%f",
                                  "viewer %i --title=%c %f"};
    int row = 0;
    // Seven commands times thirteen names are 91 pairs. Three commands hold a double quote and one
    // name does, which leaves out three pairs and makes 88 rows. The number only goes up for a row
    // that is added, so the rows run from 0 to 87 without a gap.
    for (const QByteArray& exec : execs) {
        for (const QByteArray& name : names) {
            // A double quote in the name would end the Exec's: gio starts
            // nothing, the service refuses with a box (tst_openobject).
            if (exec.contains('"') && name.contains('"'))
                continue;
            QTest::addRow("%d: %s | %s", row++, exec.constData(), name.toPercentEncoding().left(20).constData())
                << exec << name;
        }
    }
}

// The default application of a file started by the service gets the
// arguments that gio launch gives it, and no name runs as shell code.
void TestOpenServiceProgram::execLines()
{
    QFETCH(QByteArray, exec);
    // The tag of a row looks like "12: viewer %f | with%20blank". The part before the first colon
    // is the row's number and gives the launcher its name, here exec-12.desktop.
    QFETCH(QByteArray, name);
    // A file of its own per row: the store reads a changed file again.
    const QString row = QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(':'), 0, 0);
    const QString id = QStringLiteral("exec-%1.desktop").arg(row);
    const QString desktop = writeFixtureFile(QDir(m_apps), id,
                                             "[Desktop Entry]\nType=Application\nName=Row app\nIcon=a-icon\nExec="
                                                 + exec + "\nMimeType=text/plain;\n");
    QVERIFY(!desktop.isEmpty());
    // Written straight to the disk instead of through the client. Only the reading and starting is
    // under test here, and the many other launchers for text/plain left by earlier rows cannot be
    // picked.
    QVERIFY(!writeFixtureFile(QDir::root(), GetWritableMimeappsList(),
                              "[Default Applications]\ntext/plain=" + id.toUtf8() + "\n")
                 .isEmpty());
    const QByteArray path = QFile::encodeName(m_root) + "/files/" + name;
    QFile file(QFile::decodeName(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("plain text\n");
    file.close();

    // gio goes first, and its record is taken before the service is asked, so the two starts
    // cannot be mixed up. For the commands with sh -c and bash -c the record comes from viewer-sh,
    // the program the shell starts in the end.
    QCOMPARE(runTool(QStringLiteral("gio"), {QStringLiteral("launch"), desktop, file.fileName()}), 0);
    const QList<ArgvRecord> expected = waitForStarts(1);
    QCOMPARE(expected.size(), 1);
    QCOMPARE(callOpenService(QStringLiteral("/Open"), openInterface, QStringLiteral("open"),
                             {QVariant::fromValue(EntryList{VFS::ptr()->entry(file.fileName())})})
                 .type(),
             QDBusMessage::ReplyMessage);
    const QList<ArgvRecord> actual = waitForStarts(1);
    QCOMPARE(actual.size(), 1);
    // The working folder is not compared, as the two starts run in different ones.
    QCOMPARE(actual.at(0).program, expected.at(0).program);
    QCOMPARE(actual.at(0).arguments, expected.at(0).arguments);
    QVERIFY(file.remove());
    // The relative path looks in the test's current folder, where gio's starts run. The next check
    // covers home, where the service's do.
    QVERIFY(!QFile::exists(QStringLiteral("injected")));
    QVERIFY(!QFile::exists(QDir::homePath() + QStringLiteral("/injected")));
}

// All rows expect the same program, so the argument is what tells a right start from a wrong one.
// The first two addresses hold a "~" inside that must stay, the last one begins with "~/" and
// means a file at home.
void TestOpenServiceProgram::linkTargets_data()
{
    QTest::addColumn<QByteArray>("url");
    // The started program and its argument; "~" stands for home.
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QString>("argument");
    QTest::newRow("a user's page") << QByteArray("https://example.org/~alice/index.html") << QByteArray("viewer")
                                   << "https://example.org/~alice/index.html";
    QTest::newRow("a tilde in the query") << QByteArray("https://example.org/a?b=~/c") << QByteArray("viewer")
                                          << "https://example.org/a?b=~/c";
    QTest::newRow("home") << QByteArray("~/link notes.txt") << QByteArray("viewer") << "~/link notes.txt";
}

// A Link entry's URL keeps every "~" but a leading one of a local path.
void TestOpenServiceProgram::linkTargets()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, program);
    QFETCH(QString, argument);
    // Two ways lead to viewer: web addresses go through the browser command, and the file at home
    // through the default for text/plain. Both have to be set, as the rows take one or the other.
    MimeApps::ptr()->setDefaultWebBrowserExec(QStringLiteral("viewer %u"));
    MimeApps::ptr()->setDefaultMimeTypeApplication(textPlain,
                                                   MimeAppsCore::resolveDesktopId(QStringLiteral("viewer.desktop")));
    QVERIFY(!writeFixtureFile(QDir(QDir::homePath()), QStringLiteral("link notes.txt"), "plain text\n").isEmpty());
    const QString link = writeFixtureFile(QDir(m_root), QStringLiteral("files/link.desktop"),
                                          "[Desktop Entry]\nType=Link\nName=link\nURL=" + url + "\n");
    // Marked as executable: a trusted launcher, no question.
    QVERIFY(QFile::setPermissions(link, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(callOpenService(QStringLiteral("/Open"), openInterface, QStringLiteral("open"),
                             {QVariant::fromValue(EntryList{VFS::ptr()->entry(link)})})
                 .type(),
             QDBusMessage::ReplyMessage);
    const QList<ArgvRecord> records = waitForStarts(1);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).program, program);
    // Only a leading "~/" is replaced in the expectation. mid(1) drops the tilde and keeps the
    // slash, so "~/link notes.txt" becomes the home folder followed by "/link notes.txt".
    if (argument.startsWith(QLatin1String("~/")))
        argument = QDir::homePath() + argument.mid(1);
    QCOMPARE(records.at(0).arguments, QList<QByteArray>{QFile::encodeName(argument)});
}

void TestOpenServiceProgram::openByCascade_data()
{
    // mimeapps.list files of the user's desktop-specific list, the user's
    // general one, the system's configuration folder and the first data
    // folder, each "" or its contents; the file opened and the program
    // expected; whether xdg-mime answers the same (it tries no parent type).
    QTest::addColumn<QByteArray>("userDesktop");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("system");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<bool>("xdgMime");
    const QByteArray d = "[Default Applications]\n";
    // The user's list outranks the system's but names a launcher that does not exist. Such an
    // entry is passed over instead of ending the search, so the system's second.desktop answers.
    QTest::newRow("a missing default: the next file's")
        << QByteArray() << d + "text/x-csrc=missing.desktop;\n" << d + "text/x-csrc=second.desktop;\n"
        << QByteArray() << "main.c" << "text/x-csrc" << QByteArray("second") << true;
    // Two lists in the same folder name different defaults. The one with the desktop's name in
    // front is read before the general one, so first wins.
    QTest::newRow("the desktop's list first")
        << d + "text/x-csrc=first.desktop;\n" << d + "text/x-csrc=second.desktop;\n"
        << QByteArray() << QByteArray() << "main.c" << "text/x-csrc" << QByteArray("first") << true;
    QTest::newRow("the data folder's list")
        << QByteArray() << QByteArray() << QByteArray() << d + "text/x-csrc=second.desktop;\n"
        << "main.c" << "text/x-csrc" << QByteArray("second") << true;
    // README.md has the type text/markdown, for which nothing is set anywhere. The MIME database
    // gives text/plain as its parent, and that type's default is used.
    QTest::newRow("the parent type's default")
        << QByteArray() << d + "text/plain=second.desktop\n" << QByteArray() << QByteArray() << "README.md"
        << "text/markdown" << QByteArray("second") << false;
}

// Files open with the program that gio and xdg-mime name for them, the
// cascade walked file by file and parent types tried.
void TestOpenServiceProgram::openByCascade()
{
    QFETCH(QByteArray, userDesktop);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, system);
    QFETCH(QByteArray, data);
    QFETCH(QString, file);
    QFETCH(QString, type);
    QFETCH(QByteArray, program);
    QFETCH(bool, xdgMime);
    // "lister" merely lists the type: never the answer. Nothing lists
    // text/markdown.
    for (const char* app : {"first", "second", "lister"})
        QVERIFY(writeRunningApplication(m_apps, app, "text/x-csrc;", QByteArray(app) + " %F"));
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // From the most to the least significant. Only the first folder of XDG_CONFIG_DIRS is written
    // to, hence the section up to the first colon.
    const std::vector<std::pair<QString, QByteArray>> lists{
        {config + QStringLiteral("/wren-mimeapps.list"), userDesktop},
        {config + QStringLiteral("/mimeapps.list"), user},
        {qEnvironmentVariable("XDG_CONFIG_DIRS").section(QLatin1Char(':'), 0, 0) + QStringLiteral("/mimeapps.list"),
         system},
        {m_apps + QStringLiteral("/mimeapps.list"), data}};
    // Empty contents mean that the file is not there at all. Nothing is written for them, since
    // init() has already removed the lists of the row before.
    for (const auto& list : lists) {
        if (!list.second.isEmpty())
            QVERIFY(!writeFixtureFile(QDir::root(), list.first, list.second).isEmpty());
    }
    // The text is the same whatever the file is called, so the type of main.c and README.md comes
    // from the name and not from the content.
    const QString path = writeFixtureFile(QDir(m_root), QStringLiteral("files/") + file, "int x;\n");
    QVERIFY(!path.isEmpty());

    QByteArray answer;
    QCOMPARE(runTool(QStringLiteral("gio"), {QStringLiteral("mime"), type}, &answer), 0);
    // gio prints the type between typographic quotes. The bytes are those of “ and ” in UTF-8,
    // written out so that the comparison does not depend on the encoding of the source.
    const QByteArray quoted = "\xe2\x80\x9c" + type.toUtf8() + "\xe2\x80\x9d";
    QVERIFY2(answer.startsWith("Default application for " + quoted + ": " + program + ".desktop\n"), answer.constData());
    // xdg-mime prints just the id and a line break. The row for the parent type leaves it out, as
    // it would have no answer there.
    if (xdgMime) {
        QCOMPARE(runTool(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), type},
                         &answer),
                 0);
        QCOMPARE(answer, program + ".desktop\n");
    }
    QCOMPARE(callOpenService(QStringLiteral("/Open"), openInterface, QStringLiteral("open"),
                             {QVariant::fromValue(EntryList{VFS::ptr()->entry(path)})})
                 .type(),
             QDBusMessage::ReplyMessage);
    const QList<ArgvRecord> records = waitForStarts(1);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).program, program);
    QCOMPARE(records.at(0).arguments, QList<QByteArray>{QFile::encodeName(path)});
}

void TestOpenServiceProgram::aliasesRead_data()
{
    // The user's list, the type asked, its default and the first ids of
    // its list.
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("listed");
    const QByteArray d = "[Default Applications]\n";
    const QByteArray a = "[Added Associations]\n";
    const QStringList viewer{"viewer.desktop"};
    QTest::newRow("application/x-pdf for application/pdf")
        << d + "application/x-pdf=viewer.desktop\n" << "application/pdf" << "viewer.desktop" << viewer;
    QTest::newRow("application/pdf for application/x-pdf")
        << d + "application/pdf=viewer.desktop\n" << "application/x-pdf" << "viewer.desktop" << viewer;
    QTest::newRow("application/gzip for application/x-gzip")
        << d + "application/gzip=viewer.desktop\n" << "application/x-gzip" << "viewer.desktop" << viewer;
    QTest::newRow("application/x-gzip for application/gzip")
        << d + "application/x-gzip=viewer.desktop\n" << "application/gzip" << "viewer.desktop" << viewer;
    // No default is set here at all. The first of the added applications then serves as the
    // default, so editor.desktop is expected, and the list has to keep the order of the key.
    QTest::newRow("added under application/x-zip-compressed")
        << a + "application/x-zip-compressed=editor.desktop;viewer.desktop;\n" << "application/zip"
        << "editor.desktop" << QStringList{"editor.desktop", "viewer.desktop"};
    // The MIME database names each of these two as an alias of the other.
    QTest::newRow("application/pkcs12, an alias both ways")
        << d + "application/pkcs12=viewer.desktop\n" << "application/pkcs12" << "viewer.desktop" << viewer;
    QTest::newRow("an unknown type as spelled")
        << d + "application/x-no-such-type=viewer.desktop\n" << "application/x-no-such-type" << "viewer.desktop"
        << viewer;
}

// A key under any name of the type is read for it, as gio reads it.
void TestOpenServiceProgram::aliasesRead()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, type);
    QFETCH(QString, expected);
    QFETCH(QStringList, listed);
    QVERIFY(!writeFixtureFile(QDir::root(), GetWritableMimeappsList(), list).isEmpty());
    QCOMPARE(gioDefault(type), expected);
    QCOMPARE(MimeAppsCore::desktopId(MimeApps::ptr()->defaultMimeTypeApplication(type)), expected);
    // Only the beginning of the list is compared. Applications that follow the ones named in the
    // user's list are no concern of this test.
    QCOMPARE(ids(MimeApps::ptr()->mimeTypeApplications(type)).mid(0, listed.size()), listed);
}

// Written under the type's own name, whatever name the caller used, so that
// gio reads it for every name; gio's keys under an alias are read, and
// a later write of ours takes their place.
void TestOpenServiceProgram::aliasesWritten()
{
    MimeApps* client = MimeApps::ptr();
    const QString zip = QStringLiteral("application/zip");
    const QString zipAlias = QStringLiteral("application/x-zip-compressed");
    // The default is set under the alias, but the file has to show application/zip only. With the
    // type's own name as the key, the lookups below find it under either name.
    client->setDefaultMimeTypeApplication(zipAlias, MimeAppsCore::resolveDesktopId(QStringLiteral("viewer.desktop")));
    QCOMPARE(userList(), QByteArray("[Added Associations]\n"
                                    "application/zip=viewer.desktop;\n\n"
                                    "[Default Applications]\n"
                                    "application/zip=viewer.desktop\n"));
    QCOMPARE(MimeAppsCore::desktopId(client->defaultMimeTypeApplication(zip)), QStringLiteral("viewer.desktop"));
    QCOMPARE(gioDefault(zip), QStringLiteral("viewer.desktop"));
    QCOMPARE(gioDefault(zipAlias), QStringLiteral("viewer.desktop"));

    // gio has to start without our key, or the read after its write could be answered from what we
    // stored ourselves.
    QVERIFY(QFile::remove(GetWritableMimeappsList()));
    QCOMPARE(runTool(QStringLiteral("gio"), {QStringLiteral("mime"), zipAlias, QStringLiteral("other.desktop")}), 0);
    // gio writes the name it was given, so this file really holds an alias key. The match ends
    // before any separator, as gio's exact form of the value does not matter here.
    QVERIFY2(userList().contains("\napplication/x-zip-compressed=other.desktop"), userList().constData());
    QCOMPARE(MimeAppsCore::desktopId(client->defaultMimeTypeApplication(zip)), QStringLiteral("other.desktop"));

    client->setDefaultMimeTypeApplication(zip, MimeAppsCore::resolveDesktopId(QStringLiteral("editor.desktop")));
    // The key under the alias is gone from both groups, while the application it named is kept
    // behind the new default. Were the alias key left in place, the file would hold two different
    // answers for one type.
    QCOMPARE(userList(), QByteArray("[Added Associations]\n"
                                    "application/zip=editor.desktop;other.desktop;\n\n"
                                    "[Default Applications]\n"
                                    "application/zip=editor.desktop\n"));
    QCOMPARE(gioDefault(zip), QStringLiteral("editor.desktop"));
    QCOMPARE(gioRegistered(zip), (QStringList{"editor.desktop", "other.desktop"}));
    QCOMPARE(ids(client->mimeTypeApplications(zipAlias)), (QStringList{"editor.desktop", "other.desktop"}));
}

void TestOpenServiceProgram::cascadeList_data()
{
    // A less significant file of the cascade that names its own default.
    QTest::addColumn<QString>("file");
    const QString config = qEnvironmentVariable("XDG_CONFIG_DIRS").section(QLatin1Char(':'), 0, 0);
    QTest::newRow("the system's list") << config + QStringLiteral("/mimeapps.list");
    QTest::newRow("the system's desktop-specific list") << config + QStringLiteral("/wren-mimeapps.list");
    QTest::newRow("the data folder's list") << m_apps + QStringLiteral("/mimeapps.list");
}

// The list the user sets is the list, as gio gives it: the default of a
// less significant file is neither listed nor the default.
void TestOpenServiceProgram::cascadeList()
{
    QFETCH(QString, file);
    const QString png = QStringLiteral("image/png");
    // Other is a real candidate here: its launcher declares image/png and this file makes it the
    // default. It must still stay out once the user has set a list without it.
    QVERIFY(!writeFixtureFile(QDir::root(), file, "[Default Applications]\nimage/png=other.desktop\n").isEmpty());
    MimeApps* client = MimeApps::ptr();
    client->setAppsForMime(png, {MimeAppsCore::resolveDesktopId(QStringLiteral("viewer.desktop")),
                                 MimeAppsCore::resolveDesktopId(QStringLiteral("editor.desktop"))});
    // Viewer before editor is not the order of the ids, which shows that the order given by the
    // user is kept.
    const QStringList expected{"viewer.desktop", "editor.desktop"};
    QCOMPARE(gioRegistered(png), expected);
    QCOMPARE(ids(client->mimeTypeApplications(png)), expected);
    QCOMPARE(gioDefault(png), QStringLiteral("viewer.desktop"));
    QCOMPARE(MimeAppsCore::desktopId(client->defaultMimeTypeApplication(png)), QStringLiteral("viewer.desktop"));
}

void TestOpenServiceProgram::terminals_data()
{
    // The terminals offered; what is opened, in a folder of the name; the
    // start expected, "%1" standing for the file opened and "*" for the
    // shell's command text.
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QList<QByteArray>>("start");
    const QStringList both{"wren-term", "x-terminal-emulator"};
    const QStringList family{"wren-term"};
    const QStringList alternative{"x-terminal-emulator"};
    const QList<QByteArray> names{"with blank", "50%d", "-lead", "\xff\xfe latin", "new\nline"};
    // Eight rows for each of the five folder names, 40 in all. The kind of file and the terminals
    // offered decide which terminal is expected; the folder name only tests that blanks, "%d", raw
    // bytes and line breaks survive in the path and in the working folder.
    for (const QByteArray& name : names) {
        const QByteArray tag = name.toPercentEncoding();
        QTest::addRow("script, both | %s", tag.constData())
            << both << "script" << name << QList<QByteArray>{"wren-term", "--noclose", "-e", "%1"};
        // Kept open by a shell that waits for Enter, the script its argument.
        QTest::addRow("script, x-terminal-emulator | %s", tag.constData())
            << alternative << "script" << name
            << QList<QByteArray>{"x-terminal-emulator", "-e", "/bin/sh", "-c", "*", "sh", "%1"};
        QTest::addRow("terminal application, both | %s", tag.constData())
            << both << "application" << name
            << QList<QByteArray>{"x-terminal-emulator", "-e", "termapp", "--x", "%1"};
        QTest::addRow("terminal application, wren-term | %s", tag.constData())
            << family << "application" << name << QList<QByteArray>{"wren-term", "-e", "termapp", "--x", "%1"};
        QTest::addRow("terminal application, x-terminal-emulator | %s", tag.constData())
            << alternative << "application" << name
            << QList<QByteArray>{"x-terminal-emulator", "-e", "termapp", "--x", "%1"};
        // The launcher's Exec line has no code for a file, so neither the launcher's own path nor
        // the folder's name appears among the arguments. The folder still shows in the working
        // folder.
        QTest::addRow("terminal launcher, both | %s", tag.constData())
            << both << "launcher" << name << QList<QByteArray>{"x-terminal-emulator", "-e", "termapp", "--y"};
        QTest::addRow("terminal launcher, wren-term | %s", tag.constData())
            << family << "launcher" << name << QList<QByteArray>{"wren-term", "-e", "termapp", "--y"};
        QTest::addRow("terminal launcher, x-terminal-emulator | %s", tag.constData())
            << alternative << "launcher" << name << QList<QByteArray>{"x-terminal-emulator", "-e", "termapp", "--y"};
    }
}

// Scripts start in the family's terminal where it is installed, terminal
// applications and terminal launchers in Debian's alternative; each in the
// other where its own is missing, with the arguments that terminal takes, in
// the working folder asked for.
void TestOpenServiceProgram::terminals()
{
    QFETCH(QStringList, offered);
    QFETCH(QString, kind);
    QFETCH(QByteArray, folder);
    QFETCH(QList<QByteArray>, start);
    const OfferedTerminals terminals(m_root, offered, OfferedTerminals::WithSystem);
    QVERIFY(terminals.isValid());
    // A terminal that the row does not offer but the machine has would be found all the same and
    // change which one is chosen. Only the rows concerned are skipped, the others still run.
    for (const QString& name : OfferedTerminals::names()) {
        if (!offered.contains(name) && !QStandardPaths::findExecutable(name).isEmpty())
            QSKIP(qPrintable(name + QStringLiteral(" is installed on this machine")));
    }
    const QByteArray dir = QFile::encodeName(m_root) + "/files/" + folder;
    QVERIFY(QDir().mkpath(QFile::decodeName(dir)));
    QString path;
    if (kind == QLatin1String("script")) {
        path = writeFixtureFile(QDir(QFile::decodeName(dir)), QStringLiteral("run it.sh"), "#!/bin/sh\nexit 0\n");
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    } else if (kind == QLatin1String("application")) {
        QVERIFY(writeRunningApplication(m_apps, "termapp", "text/x-csrc;", "termapp --x %f", "Terminal=true\n"));
        // The default is set by name, because openByCascade() has left other applications behind
        // that list text/x-csrc as well.
        QVERIFY(!writeFixtureFile(QDir::root(), GetWritableMimeappsList(),
                                  "[Default Applications]\ntext/x-csrc=termapp.desktop\n")
                     .isEmpty());
        path = writeFixtureFile(QDir(QFile::decodeName(dir)), QStringLiteral("main.c"), "int x;\n");
    } else {
        path = writeFixtureFile(QDir(QFile::decodeName(dir)), QStringLiteral("go.desktop"),
                                "[Desktop Entry]\nType=Application\nName=go\nExec=termapp --y\nTerminal=true\n");
        // Marked as executable: a trusted launcher, no question.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QVERIFY(!path.isEmpty());
    // The place holder can only be filled in here, when the file has been written and its full
    // path is known.
    for (QByteArray& word : start)
        word.replace("%1", QFile::encodeName(path));

    const QVariantMap options{{QStringLiteral("workingDir"), QFile::decodeName(dir)}};
    QCOMPARE(callOpenService(QStringLiteral("/Open"), openInterface, QStringLiteral("open"),
                             {QVariant::fromValue(EntryList{VFS::ptr()->entry(path)}), options})
                 .type(),
             QDBusMessage::ReplyMessage);
    const QList<ArgvRecord> records = waitForStarts(1);
    QCOMPARE(records.size(), 1);
    // Program and arguments are joined into one list, the form in which the rows give the expected
    // start. The shell's command text is not spelled out in the rows, so filledIn() gets the words
    // really started along with the pattern before the two are compared.
    const QList<QByteArray> started = QList<QByteArray>{records.at(0).program} + records.at(0).arguments;
    QCOMPARE(started, filledIn(start, started));
    QCOMPARE(records.at(0).workingDir, dir);
}

void TestOpenServiceProgram::scriptKeptOpen_data()
{
    // The script's name: whatever it holds, only the script runs.
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("plain") << QByteArray("job");
    QTest::newRow("quotes") << QByteArray("it's \"so\" '");
    // Pasted into the shell's text, these would expand to other words or run touch, and the exit
    // in the later rows would end the shell before it waits. Each touch would leave a file called
    // made in the working folder, which the last check of the test would find.
    QTest::newRow("dollar") << QByteArray("$HOME $(touch made) ${x:=y} $1 \"$@\"");
    QTest::newRow("backticks") << QByteArray("`touch made`");
    QTest::newRow("semicolons") << QByteArray("a; touch made; exit 1;");
    QTest::newRow("newlines") << QByteArray("one\ntouch made\nexit\n");
    QTest::newRow("leading dash") << QByteArray("-c touch made");
    QTest::newRow("not UTF-8") << QByteArray("caf\xe9 \xff\xfe");
}

// Without the family's terminal a script runs in Debian's alternative, and
// the window stays open once the script has ended, its output readable,
// until Enter is pressed. The stand-in terminal runs the command with the
// test's FIFO as its input: a window that waited has read the Enter given.
void TestOpenServiceProgram::scriptKeptOpen()
{
    // Goes step by step: the script's output has to appear while the window waits, then Enter is
    // given, then the window has to end. Each step is a condition waited for, so a slow machine
    // only makes the test take longer, up to 30 seconds per wait.
    QFETCH(QByteArray, name);
    const OfferedTerminals terminals(
        m_root, {QStringLiteral("x-terminal-emulator")}, OfferedTerminals::WithSystem,
        QStringLiteral(MARLIN_TEST_SOURCE_DIR "/tests/services/open/standins/runningterminal"));
    QVERIFY(terminals.isValid());
    if (!QStandardPaths::findExecutable(QStringLiteral("wren-term")).isEmpty())
        QSKIP("wren-term is installed on this machine");
    // The row's own folder, which the stand-in finds through the link: a
    // terminal left over from a failed row writes into its own folder.
    const QTemporaryDir row(m_root + QStringLiteral("/terminal-XXXXXX"));
    QVERIFY(row.isValid());
    const QString folder = row.path();
    const QString link = m_root + QStringLiteral("/terminal");
    // The link of the row before is still there, and QFile::link() does not replace an existing
    // file. It only has to be removed, as its target was a folder of that row's own.
    QFile::remove(link);
    QVERIFY(QFile::link(folder, link));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/work")));
    const QByteArray input = QFile::encodeName(folder + QStringLiteral("/input"));
    QVERIFY(::mkfifo(input.constData(), 0600) == 0);
    // Held open for writing: the terminal's open of its input does not wait,
    // and the input ends when the test closes it.
    int fd = ::open(input.constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(fd >= 0);
    // A failing QVERIFY returns from the middle of the function, and this closes the FIFO then, so
    // a waiting terminal gets the end of its input. After the regular close fd is set to -1, which
    // keeps the guard from closing the number a second time.
    const auto closeInput = qScopeGuard([&fd] {
        if (fd >= 0)
            ::close(fd);
    });
    // A file that is not there yet reads as empty, so the wait for the output can start before the
    // terminal has written anything.
    const auto contents = [&folder](const char* file) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    const QByteArray scripts = QFile::encodeName(m_root) + "/files/scripts";
    QVERIFY(QDir().mkpath(QFile::decodeName(scripts)));
    const QByteArray path = scripts + '/' + name + ".sh";
    // The script prints its own path from $0. The output thus proves both that the script ran and
    // that its name arrived unchanged, whatever quotes or line breaks it holds.
    const QString script = writeFixtureFile(QDir::root(), QFile::decodeName(path),
                                            "#!/bin/sh\nprintf 'ran %s\\n' \"$0\"\n");
    QVERIFY(!script.isEmpty());
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // A fresh, empty folder serves as the working folder, so that anything a piece of the name
    // created there stands out.
    const QString work = folder + QStringLiteral("/work");
    const QVariantMap options{{QStringLiteral("workingDir"), work}};
    QCOMPARE(callOpenService(QStringLiteral("/Open"), openInterface, QStringLiteral("open"),
                             {QVariant::fromValue(EntryList{VFS::ptr()->entry(script)}), options})
                 .type(),
             QDBusMessage::ReplyMessage);
    const QByteArray ran = "ran " + path + '\n';
    // Only the beginning is compared, as more text may follow the script's own line, such as a
    // request to press Enter.
    QVERIFY(QTest::qWaitFor([&] { return contents("output").startsWith(ran); }, 30000));
    // Enter is a single line break, sent only after the output has been seen. One byte and no
    // more, so that a window that waited reads all there is and leaves nothing over.
    QCOMPARE(::write(fd, "\n", 1), ssize_t(1));
    ::close(fd);
    fd = -1;
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(folder + QStringLiteral("/ended")); }, 30000));
    // Whatever the command did not read would be found here. A window that closed without waiting
    // would leave the line break behind.
    QCOMPARE(contents("unread"), QByteArray());
    // Nothing of the name ran as a command of its own.
    QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the code that moc
// generates for it is included below, after the definition it needs.
QTEST_MAIN(TestOpenServiceProgram)
#include "tst_openserviceprogram.moc"

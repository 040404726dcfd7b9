/*
 * Checks the Open client on both its routes: a message to a D-Bus service, and, for root with
 * sudo's variables set, a child process started through runuser. A fake service records the calls
 * and gives prepared answers. Two shell scripts take the places of runuser and the open tool and
 * write their arguments, environment and folder to a record folder. init() empties calls, answers
 * and records and points the client back to the scripts, so one test's results don't reach the
 * next. Two tests run the real tool, which leads back to the fake service.
 */
#include "entryfactory_p.h"
#include "entrylist.h"
#include "fakeservicecontrol.h"
#include "runtime/open.h"
#include "runtime/open_p.h"
#include "testbus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace Marlin;
using MarlinTest::dbusText;
using MarlinTest::RecordedCall;

namespace {

Entry make(const QString& path, int type)
{
    const bool url = type == Entry::CustomUrlType || type == Entry::FuseUrlType;
    return EntryFactory::make(path, url ? QString() : path, type);
}

// Sets environment variables for one test and puts the old values back.
class Environment
{
public:
    // Runs also when a failed check returns early from a test, so later tests don't inherit the
    // variables.
    ~Environment()
    {
        for (auto it = m_saved.begin(); it != m_saved.end(); ++it) {
            // Null means the variable wasn't set before. isEmpty() would be wrong here: a variable
            // that was set to nothing would vanish instead of coming back empty.
            if (it.value().isNull())
                qunsetenv(it.key().constData());
            else
                qputenv(it.key().constData(), it.value());
        }
    }

    void set(const QByteArray& name, const QByteArray& value)
    {
        // The old value has to be read before it is overwritten.
        save(name);
        qputenv(name.constData(), value);
    }

    void unset(const QByteArray& name)
    {
        save(name);
        qunsetenv(name.constData());
    }

    // The situation of a program that a user started through sudo.
    void setSudo()
    {
        set("SUDO_USER", "tester");
        set("SUDO_UID", "1000");
        set("SUDO_GID", "1000");
        set("SUDO_COMMAND", "/usr/bin/marlin --new-window /tmp");
        set("DISPLAY", ":5");
    }

private:
    // Keeps the value from before the first change only. If a test calls setSudo() and then sets
    // SUDO_USER again, a second save would store "tester" as the value to restore.
    void save(const QByteArray& name)
    {
        if (!m_saved.contains(name))
            m_saved.insert(name, qEnvironmentVariableIsSet(name.constData())
                                     ? qgetenv(name.constData())
                                     : QByteArray());
    }

    // The values from before the test, by variable name; a null value stands for a variable that
    // wasn't set.
    QMap<QByteArray, QByteArray> m_saved;
};

// Runs as another effective user for its lifetime.
class EffectiveUser
{
public:
    // Needs root. Only the effective user changes, so the process keeps the right to go back to
    // user 0 in the destructor.
    explicit EffectiveUser(uid_t uid) : m_ok(::seteuid(uid) == 0) {}
    ~EffectiveUser()
    {
        // After a failed switch there is nothing to undo. If the way back fails, the whole run
        // ends, as the tests that follow would run under the wrong user.
        if (m_ok && ::seteuid(0) != 0)
            qFatal("cannot become root again");
    }
    bool ok() const { return m_ok; }

private:
    bool m_ok;
};

// Reads items that each end in a NUL, as the scripts write them, so spaces and line breaks inside
// an item survive. A file that can't be opened gives an empty list.
QStringList readList(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = file.readAll();
    // Without this the NUL after the last item would yield an extra empty one: "-u", NUL,
    // "tester", NUL would split into three items instead of two.
    if (data.endsWith('\0'))
        data.chop(1);
    QStringList result;
    for (const QByteArray& item : data.split('\0'))
        result.append(QString::fromLocal8Bit(item));
    return result;
}

// Turns the output of "env -0" into a map from name to value.
QMap<QString, QString> readEnvironment(const QString& path)
{
    QMap<QString, QString> result;
    for (const QString& line : readList(path)) {
        // Only the first equals sign separates: "A=b=c" gives the name "A" and the value "b=c".
        const int equals = line.indexOf(QLatin1Char('='));
        result.insert(line.left(equals), line.mid(equals + 1));
    }
    return result;
}

} // namespace

// Qt Test runs the slots in the order they are declared here, and runs init() before each of them
// and before each data row.
class TestOpen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void openMessage_data();
    void openMessage();
    void canOpen_data();
    void canOpen();
    void shouldOpenAsUser_data();
    void shouldOpenAsUser();
    void openAsUser_data();
    void openAsUser();
    void canOpenAsUser_data();
    void canOpenAsUser();
    void openAsUserThroughTool();
    void canOpenAsUserThroughTool_data();
    void canOpenAsUserThroughTool();
    // Has to stay last: it releases the one shared client, and the tests above need that client
    // connected to the service.
    void afterRelease();

private:
    // The path of a file that the scripts write, or, for tool.exit, read.
    QString record(const QString& name) const { return m_records.filePath(name); }
    void writeStandIn(const QString& name, const QString& script);

    // Answers under the service name that the client talks to; the tests read back from it what
    // arrived.
    MarlinTest::FakeServiceControl m_fake{QStringLiteral("kavolinux.marlin.open")};
    // Holds the two scripts for the whole run; init() leaves this folder alone.
    QTemporaryDir m_standIns;
    // Emptied by init(), so a record found here comes from the current test or data row.
    QTemporaryDir m_records;
    // Real files and the working folder for the tests of the user route.
    QTemporaryDir m_files;
};

// A failed check in here returns only from this helper; the caller goes on, with the failure
// already recorded.
void TestOpen::writeStandIn(const QString& name, const QString& script)
{
    QFile file(m_standIns.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script.toLocal8Bit());
    // Closing writes out the buffered text. It also has to come before the first start, as Linux
    // refuses to execute a file that is open for writing.
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                | QFileDevice::ExeOther));
}

// Runs before the first init(), so the calls made while the client connects can still be counted
// here.
void TestOpen::initTestCase()
{
    // The service tests depend on this: if the test itself were started as root with sudo's
    // variables, open() would go to runuser instead of the bus.
    QVERIFY(!Open::shouldOpenAsUser());
    QVERIFY(Open::ptr()->isAvailable());
    // Making the client and asking for its state must have sent one "capture" call, not one for
    // each use of ptr().
    QCOMPARE(m_fake.calls(QStringLiteral("capture")).size(), 1);

    // runuser's stand-in records how it was started and runs the rest as
    // it is; the open tool's records the same and exits as told.
    const QString records = m_records.path();
    // "shift 3" drops "-u", the user and "--", and exec puts the tool in the script's own process,
    // so the tool's exit status or fatal signal is what the client sees. The user isn't changed.
    writeStandIn(QStringLiteral("runuser"),
                 QStringLiteral("#!/bin/sh\n"
                                "printf '%s\\0' \"$@\" > '%1/runuser.args'\n"
                                "shift 3\n"
                                "exec \"$@\"\n")
                     .arg(records));
    // tool.done is touched after the other records are written, so a test that waits for it reads
    // complete files. Without a tool.exit file the code is 0; the word "kill" makes the script end
    // by a signal instead of an exit code. arg() fills in each %1 and leaves printf's %s alone.
    writeStandIn(QStringLiteral("wren-open"),
                 QStringLiteral("#!/bin/sh\n"
                                "printf '%s\\0' \"$@\" > '%1/tool.args'\n"
                                "env -0 > '%1/tool.env'\n"
                                "pwd > '%1/tool.cwd'\n"
                                "code=$(cat '%1/tool.exit' 2>/dev/null || echo 0)\n"
                                "touch '%1/tool.done'\n"
                                "[ \"$code\" = kill ] && kill -9 $$\n"
                                "exit $code\n")
                     .arg(records));

    // The real tool, started without a bus address, finds the session bus
    // in the runtime folder.
    QVERIFY(MarlinTest::linkSessionBus(qEnvironmentVariable("XDG_RUNTIME_DIR")
                                       + QStringLiteral("/bus")));
}

void TestOpen::init()
{
    QVERIFY(m_fake.clearCalls());
    QVERIFY(m_fake.clearAnswers());
    QDir records(m_records.path());
    // A tool.done left by an earlier row would end the wait in openAsUser() at once, and a left
    // runuser.args would fail openMessage().
    for (const QString& name : records.entryList(QDir::Files))
        QVERIFY(records.remove(name));
    // These are static, and some tests point them to a missing program or to the real tool.
    OpenPrivate::runuserProgram = m_standIns.filePath(QStringLiteral("runuser"));
    OpenPrivate::openToolProgram = m_standIns.filePath(QStringLiteral("wren-open"));
}

void TestOpen::openMessage_data()
{
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<QString>("dataText");
    QTest::newRow("no options") << QVariantMap() << QStringLiteral("{}");
    // The options go through as they are, the unknown one too. The expected text has the keys in
    // sorted order, not in the order given here.
    QTest::newRow("every option, and one the client does not know")
        << QVariantMap{{QStringLiteral("dialog"), true},
                       {QStringLiteral("workingDir"), QStringLiteral("/srv")},
                       {QStringLiteral("desktop-startup-id"), QStringLiteral("id-1")},
                       {QStringLiteral("xdg-activation-token"), QStringLiteral("tok")},
                       {QStringLiteral("extra"), 7}}
        << QStringLiteral("{desktop-startup-id: id-1, dialog: true, extra: 7, workingDir: /srv, "
                          "xdg-activation-token: tok}");
}

// Covers the service route: one call, sent without asking for a reply, that carries the entry list
// and the options.
void TestOpen::openMessage()
{
    QFETCH(QVariantMap, data);
    QFETCH(QString, dataText);
    const EntryList entries = QVector<Entry>{make(QStringLiteral("/home/u/a.txt"), Entry::FileType),
                            make(QStringLiteral("https://example.org/"), Entry::CustomUrlType)};
    Open::ptr()->open(entries, data);

    const QList<RecordedCall> calls = m_fake.calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).message(),
             QStringLiteral("/Open kavolinux.FileManager.Open.open(a(ssi)a{sv}) without reply"));
    // The numbers are the entry types: 10000 for Entry::FileType and 30000 for
    // Entry::CustomUrlType.
    QCOMPARE(dbusText(calls.at(0).arguments.value(0)),
             QStringLiteral("[(/home/u/a.txt, /home/u/a.txt, 10000), (https://example.org/, , 30000)]"));
    QCOMPARE(dbusText(calls.at(0).arguments.value(1)), dataText);
    // Nothing was started instead.
    QVERIFY(!QFile::exists(record(QStringLiteral("runuser.args"))));
}

// Only a reply of true counts as yes. An error and the case where no answer was prepared both have
// to come out as false.
void TestOpen::canOpen_data()
{
    QTest::addColumn<QVariantList>("reply");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("expected");
    QTest::newRow("yes") << QVariantList{true} << QString() << true;
    QTest::newRow("no") << QVariantList{false} << QString() << false;
    QTest::newRow("error") << QVariantList() << QStringLiteral("org.marlin.test.Failed") << false;
    QTest::newRow("no answer") << QVariantList() << QString() << false;
}

void TestOpen::canOpen()
{
    QFETCH(QVariantList, reply);
    QFETCH(QString, error);
    QFETCH(bool, expected);
    // With neither an error nor a reply in the row, nothing is prepared and the fake service is
    // left as init() set it.
    if (!error.isEmpty())
        QVERIFY(m_fake.setError(QStringLiteral("canOpen"), error, QStringLiteral("no")));
    else if (!reply.isEmpty())
        QVERIFY(m_fake.setReply(QStringLiteral("canOpen"), reply));

    QCOMPARE(Open::ptr()->canOpen(make(QStringLiteral("mailto:a@b.c"), Entry::CustomUrlType)),
             expected);
    const QList<RecordedCall> calls = m_fake.calls();
    // One call also in the failing rows: the client doesn't ask a second time.
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).message(), QStringLiteral("/Open kavolinux.FileManager.Open.canOpen((ssi))"));
    QCOMPARE(dbusText(calls.at(0).arguments.value(0)), QStringLiteral("(mailto:a@b.c, , 30000)"));
}

// A null user or command means that the variable is unset. The rows together fix the rule: root, a
// SUDO_USER that isn't empty, and a SUDO_COMMAND whose program isn't xdg-open or wren-open.
void TestOpen::shouldOpenAsUser_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("root");
    QTest::addColumn<bool>("expected");
    QTest::newRow("no sudo") << QByteArray() << QByteArray() << true << false;
    QTest::newRow("empty SUDO_USER") << QByteArray("") << QByteArray("/usr/bin/marlin") << true
                                     << false;
    QTest::newRow("other program with arguments")
        << QByteArray("tester") << QByteArray("/usr/bin/marlin --new-window /tmp") << true << true;
    QTest::newRow("other program") << QByteArray("tester") << QByteArray("/usr/bin/marlin")
                                   << true << true;
    QTest::newRow("no SUDO_COMMAND") << QByteArray("tester") << QByteArray() << true << true;
    // The program has to be cut off at the first space before its folder is removed; the text
    // after the last slash would be "a b.txt" here.
    QTest::newRow("xdg-open with arguments")
        << QByteArray("tester") << QByteArray("/usr/bin/xdg-open /tmp/a b.txt") << true << false;
    QTest::newRow("wren-open") << QByteArray("tester") << QByteArray("/usr/bin/wren-open") << true
                               << false;
    QTest::newRow("wren-open with arguments")
        << QByteArray("tester") << QByteArray("wren-open -e /tmp/x") << true << false;
    // The reverse case: the text after the last slash is "wren-open", yet the program is marlin.
    QTest::newRow("open tool's name inside the arguments")
        << QByteArray("tester") << QByteArray("/usr/bin/marlin /tmp/wren-open") << true << true;
    // The whole program name is compared, not its beginning.
    QTest::newRow("program whose name goes on")
        << QByteArray("tester") << QByteArray("/usr/bin/xdg-open-helper") << true << true;
    // The same variables give true for root in the row "other program", so only the effective user
    // makes the difference.
    QTest::newRow("not root") << QByteArray("tester") << QByteArray("/usr/bin/marlin") << false
                              << false;
}

void TestOpen::shouldOpenAsUser()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, command);
    QFETCH(bool, root);
    QFETCH(bool, expected);
    if (::geteuid() != 0)
        QSKIP("needs to run as root");
    Environment environment;
    // isNull() keeps the row with an empty SUDO_USER apart from the row where it is unset.
    if (user.isNull())
        environment.unset("SUDO_USER");
    else
        environment.set("SUDO_USER", user);
    if (command.isNull())
        environment.unset("SUDO_COMMAND");
    else
        environment.set("SUDO_COMMAND", command);
    if (root) {
        QCOMPARE(Open::shouldOpenAsUser(), expected);
    } else {
        // Lives until the end of this block. A failing check returns from the function, and the
        // destructor still makes the process root again.
        EffectiveUser nobody(65534);
        QVERIFY(nobody.ok());
        QCOMPARE(Open::shouldOpenAsUser(), expected);
    }
}

// The "dialog" option chooses the tool's mode: "-o" when true, "-e" when false or absent. In the
// last row openAsUser() replaces FILES with the real path of m_files.
void TestOpen::openAsUser_data()
{
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("startupId");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("inFilesDir");
    QTest::newRow("no options") << QVariantMap() << QStringLiteral("-e") << QString() << QString()
                                << false;
    QTest::newRow("dialog") << QVariantMap{{QStringLiteral("dialog"), true}} << QStringLiteral("-o")
                            << QString() << QString() << false;
    QTest::newRow("no dialog") << QVariantMap{{QStringLiteral("dialog"), false}}
                               << QStringLiteral("-e") << QString() << QString() << false;
    QTest::newRow("start-up variables and working folder")
        << QVariantMap{{QStringLiteral("desktop-startup-id"), QStringLiteral("id-42")},
                       {QStringLiteral("xdg-activation-token"), QStringLiteral("token-7")},
                       {QStringLiteral("workingDir"), QStringLiteral("FILES")}}
        << QStringLiteral("-e") << QStringLiteral("id-42") << QStringLiteral("token-7") << true;
}

void TestOpen::openAsUser()
{
    QFETCH(QVariantMap, data);
    QFETCH(QString, mode);
    QFETCH(QString, startupId);
    QFETCH(QString, token);
    QFETCH(bool, inFilesDir);
    if (::geteuid() != 0)
        QSKIP("needs to run as root");
    Environment environment;
    environment.setSudo();
    // The desktop session that runs the test may have set these two; after this they can reach the
    // tool only through the options.
    environment.unset("DESKTOP_STARTUP_ID");
    environment.unset("XDG_ACTIVATION_TOKEN");
    QVERIFY(Open::shouldOpenAsUser());
    if (inFilesDir)
        data.insert(QStringLiteral("workingDir"), m_files.path());

    // The space shows that each path stays one argument, and the name "-dir" that an entry whose
    // name starts with a dash still arrives as a path.
    const EntryList entries = QVector<Entry>{make(QStringLiteral("/home/tester/a b.txt"), Entry::FileType),
                            make(QStringLiteral("/home/tester/-dir"), Entry::DirType)};
    Open::ptr()->open(entries, data);
    // open() doesn't wait for the child process, so the records are read only after the tool's
    // last step.
    QTRY_VERIFY(QFile::exists(record(QStringLiteral("tool.done"))));

    QCOMPARE(readList(record(QStringLiteral("runuser.args"))),
             (QStringList{QStringLiteral("-u"), QStringLiteral("tester"), QStringLiteral("--"),
                          OpenPrivate::openToolProgram, mode,
                          QStringLiteral("/home/tester/a b.txt"),
                          QStringLiteral("/home/tester/-dir")}));
    // What is left once runuser's part, the first three arguments, has been taken off.
    QCOMPARE(readList(record(QStringLiteral("tool.args"))),
             (QStringList{mode, QStringLiteral("/home/tester/a b.txt"),
                          QStringLiteral("/home/tester/-dir")}));

    const QMap<QString, QString> toolEnvironment = readEnvironment(record(QStringLiteral("tool.env")));
    // setSudo() put sudo's variables into this process, so their absence here shows that the
    // client took them out for the child.
    for (const QString& name : toolEnvironment.keys()) {
        QVERIFY2(!name.startsWith(QLatin1String("SUDO_")), qPrintable(name));
        QVERIFY2(!name.startsWith(QLatin1String("DBUS_")), qPrintable(name));
    }
    QCOMPARE(toolEnvironment.value(QStringLiteral("PATH")), qEnvironmentVariable("PATH"));
    QCOMPARE(toolEnvironment.value(QStringLiteral("DISPLAY")), QStringLiteral(":5"));
    QCOMPARE(toolEnvironment.value(QStringLiteral("HOME")), qEnvironmentVariable("HOME"));
    // contains() is needed beside value(), as value() gives an empty text both for a missing
    // variable and for an empty one.
    QCOMPARE(toolEnvironment.contains(QStringLiteral("DESKTOP_STARTUP_ID")), !startupId.isEmpty());
    QCOMPARE(toolEnvironment.value(QStringLiteral("DESKTOP_STARTUP_ID")), startupId);
    QCOMPARE(toolEnvironment.contains(QStringLiteral("XDG_ACTIVATION_TOKEN")), !token.isEmpty());
    QCOMPARE(toolEnvironment.value(QStringLiteral("XDG_ACTIVATION_TOKEN")), token);

    QFile cwd(record(QStringLiteral("tool.cwd")));
    QVERIFY(cwd.open(QIODevice::ReadOnly));
    const QString folder = QString::fromLocal8Bit(cwd.readAll()).trimmed();
    // Without the "workingDir" option the child inherits the folder of this process.
    if (inFilesDir)
        QCOMPARE(folder, m_files.path());
    else
        QCOMPARE(folder, QDir::currentPath());

    // The service was left out, and this process's environment is unchanged.
    QVERIFY(m_fake.calls(QStringLiteral("open")).isEmpty());
    // The child's environment has to be a changed copy. Had the client edited its own, SUDO_USER
    // would be gone, or the row with "id-42" would leave DESKTOP_STARTUP_ID set.
    QCOMPARE(qgetenv("SUDO_USER"), QByteArray("tester"));
    QVERIFY(!qEnvironmentVariableIsSet("DESKTOP_STARTUP_ID"));
}

// The tool's exit code is the answer: 0 is yes, another code is no. A tool that dies from a signal
// and a runuser that can't start give no as well.
void TestOpen::canOpenAsUser_data()
{
    QTest::addColumn<QString>("toolExit");
    QTest::addColumn<bool>("runuserThere");
    QTest::addColumn<bool>("expected");
    QTest::newRow("tool says yes") << QStringLiteral("0") << true << true;
    QTest::newRow("tool says no") << QStringLiteral("1") << true << false;
    QTest::newRow("tool killed") << QStringLiteral("kill") << true << false;
    QTest::newRow("runuser cannot start") << QStringLiteral("0") << false << false;
}

void TestOpen::canOpenAsUser()
{
    QFETCH(QString, toolExit);
    QFETCH(bool, runuserThere);
    QFETCH(bool, expected);
    if (::geteuid() != 0)
        QSKIP("needs to run as root");
    Environment environment;
    environment.setSudo();
    // Written after init() has emptied the folder, and closed before the script reads it.
    QFile exit(record(QStringLiteral("tool.exit")));
    QVERIFY(exit.open(QIODevice::WriteOnly));
    exit.write(toolExit.toLatin1());
    exit.close();
    if (!runuserThere)
        OpenPrivate::runuserProgram = m_standIns.filePath(QStringLiteral("missing"));

    // Unlike open(), this has to wait for the tool to end, so the records can be read right after
    // it without polling.
    QCOMPARE(Open::ptr()->canOpen(make(QStringLiteral("/home/tester/a.txt"), Entry::FileType)),
             expected);
    // If runuser never started, no script ran and there are no records to compare.
    if (runuserThere) {
        QCOMPARE(readList(record(QStringLiteral("runuser.args"))),
                 (QStringList{QStringLiteral("-u"), QStringLiteral("tester"), QStringLiteral("--"),
                              OpenPrivate::openToolProgram, QStringLiteral("--canOpen"),
                              QStringLiteral("/home/tester/a.txt")}));
        const QMap<QString, QString> toolEnvironment =
            readEnvironment(record(QStringLiteral("tool.env")));
        for (const QString& name : toolEnvironment.keys())
            QVERIFY2(!name.startsWith(QLatin1String("SUDO_")) && !name.startsWith(QLatin1String("DBUS_")),
                     qPrintable(name));
        QCOMPARE(toolEnvironment.value(QStringLiteral("PATH")), qEnvironmentVariable("PATH"));
    }
    // The client doesn't fall back to the service, not even when the tool or runuser fails.
    QVERIFY(m_fake.calls(QStringLiteral("canOpen")).isEmpty());
}

// Goes all the way round: client, runuser script, real tool, fake service. The script doesn't
// switch users, so the tool runs as root like the test.
void TestOpen::openAsUserThroughTool()
{
    if (::geteuid() != 0)
        QSKIP("needs to run as root");
    Environment environment;
    environment.setSudo();
    OpenPrivate::openToolProgram = QStringLiteral(WREN_OPEN_TOOL);
    QFile file(m_files.filePath(QStringLiteral("report.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    Open::ptr()->open(QVector<Entry>{make(file.fileName(), Entry::FileType),
                       make(QStringLiteral("https://example.org/"), Entry::CustomUrlType)},
                      {{QStringLiteral("dialog"), true}});

    // The tool, with neither a bus address nor sudo's variables, reached
    // the service.
    QTRY_COMPARE(m_fake.calls(QStringLiteral("open")).size(), 1);
    const RecordedCall call = m_fake.calls(QStringLiteral("open")).at(0);
    QCOMPARE(call.message(),
             QStringLiteral("/Open kavolinux.FileManager.Open.open(a(ssi)a{sv}) without reply"));
    // Only a mode and paths fit on the tool's command line, so the tool had to work out the types
    // 10000 and 30000 anew. "-o" likewise became "dialog: true" again.
    QCOMPARE(dbusText(call.arguments.value(0)),
             QStringLiteral("[(%1, %1, 10000), (https://example.org/, , 30000)]").arg(file.fileName()));
    QCOMPARE(dbusText(call.arguments.value(1)), QStringLiteral("{dialog: true}"));
}

void TestOpen::canOpenAsUserThroughTool_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

// The service's answer comes back as the tool's exit code, and the client turns that into true or
// false.
void TestOpen::canOpenAsUserThroughTool()
{
    QFETCH(bool, answer);
    if (::geteuid() != 0)
        QSKIP("needs to run as root");
    Environment environment;
    environment.setSudo();
    OpenPrivate::openToolProgram = QStringLiteral(WREN_OPEN_TOOL);
    QVERIFY(m_fake.setReply(QStringLiteral("canOpen"), {answer}));

    QCOMPARE(Open::ptr()->canOpen(make(QStringLiteral("mailto:a@b.c"), Entry::CustomUrlType)),
             answer);
    const QList<RecordedCall> calls = m_fake.calls(QStringLiteral("canOpen"));
    QCOMPARE(calls.size(), 1);
    QCOMPARE(dbusText(calls.at(0).arguments.value(0)), QStringLiteral("(mailto:a@b.c, , 30000)"));
}

void TestOpen::afterRelease()
{
    Open::ptr()->free();
    // ptr() still gives a usable object after free(): it reports that it isn't available, open()
    // sends nothing and canOpen() says no.
    QVERIFY(!Open::ptr()->isAvailable());
    Open::ptr()->open(make(QStringLiteral("/home/u/a.txt"), Entry::FileType), QVariantMap());
    QVERIFY(!Open::ptr()->canOpen(make(QStringLiteral("/home/u/a.txt"), Entry::FileType)));
    QVERIFY(m_fake.calls().isEmpty());

    // Skips only what follows; the checks above have run for an ordinary user too.
    if (::geteuid() != 0)
        QSKIP("the rest needs to run as root");
    // Opening as the invoking user never needed the service.
    Environment environment;
    environment.setSudo();
    // Availability is worked out at each call: setting sudo's variables is enough to turn the
    // false from above into true.
    QVERIFY(Open::ptr()->isAvailable());
    // init() removed tool.exit, so the script ends with 0, which means yes.
    QVERIFY(Open::ptr()->canOpen(make(QStringLiteral("/home/u/a.txt"), Entry::FileType)));
}

// Gives the test a core application, whose event loop D-Bus and child processes need, without
// asking for a display.
QTEST_GUILESS_MAIN(TestOpen)

#include "tst_open.moc"

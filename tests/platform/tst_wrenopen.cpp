// The desktop's open tool against the fake open service.

#include "fakeservicecontrol.h"
#include "legacycodec.h"
#include "testbus.h"

#include <QDBusArgument>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using MarlinTest::dbusText;
using MarlinTest::RecordedCall;

// Each test starts the real tool as its own process, then checks the exit code and the calls the
// fake service recorded. The exit codes are 0 for done or yes, 1 for no or a failed call, 2 for
// wrong arguments.
class TestWrenOpen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void open_data();
    void open();
    void everyNameArrives_data();
    void everyNameArrives();
    void canOpen_data();
    void canOpen();
    void wrongArguments_data();
    void wrongArguments();
    void busOfTheRuntimeFolder();
    void noBus();

private:
    // Runs the tool in the files folder; its exit code, -1 when it did not end.
    int run(const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    MarlinTest::FakeServiceControl m_fake{QStringLiteral("kavolinux.marlin.open")};
    // Also the tool's working folder, so a bare name such as "notes.txt" means a file in here.
    QTemporaryDir m_files;
};

int TestWrenOpen::run(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess tool;
    tool.setProgram(QStringLiteral(WREN_OPEN_TOOL));
    tool.setArguments(arguments);
    tool.setWorkingDirectory(m_files.path());
    tool.setProcessEnvironment(environment);
    // The tool's error messages appear in the test's own output, where they help to explain a
    // failure.
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start();
    // A tool that cannot start makes the wait fail too, so a missing program, a crash and a hang
    // all give -1, which is none of the tool's expected exit codes.
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit)
        return -1;
    return tool.exitCode();
}

void TestWrenOpen::initTestCase()
{
    // Names as bytes, as the tool and the services hold them.
    Marlin::installLegacyCodec();
    // The fixtures cover the kinds of entry the tool tells apart: a folder, a file, a link to
    // each, and a link whose target "gone" is never made.
    QVERIFY(QDir(m_files.path()).mkdir(QStringLiteral("folder")));
    QFile file(m_files.filePath(QStringLiteral("notes.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QFile::link(file.fileName(), m_files.filePath(QStringLiteral("link"))));
    QVERIFY(QFile::link(m_files.filePath(QStringLiteral("folder")),
                        m_files.filePath(QStringLiteral("folderlink"))));
    QVERIFY(QFile::link(m_files.filePath(QStringLiteral("gone")),
                        m_files.filePath(QStringLiteral("broken"))));
}

// Runs before each row, not just each function. Without it the calls of an earlier row would upset
// the counts, and an answer set by canOpen() would stay in force.
void TestWrenOpen::init()
{
    QVERIFY(m_fake.clearCalls());
    QVERIFY(m_fake.clearAnswers());
}

void TestWrenOpen::open_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("argument");
    // The entry as the service gets it, with FILES for the files folder.
    QTest::addColumn<QString>("entry");
    // The last number follows what is found at the path: 10000 a file, 10001 a folder, 10002 a
    // broken link, 10003 a link to a file, 10004 a link to a folder, 0 nothing.
    QTest::newRow("relative file") << "-e" << "notes.txt" << "(FILES/notes.txt, FILES/notes.txt, 10000)";
    // The service gets the cleaned path: "./folder/../folder" arrives as FILES/folder.
    QTest::newRow("folder, dotted") << "-o" << "./folder/../folder" << "(FILES/folder, FILES/folder, 10001)";
    QTest::newRow("broken link") << "-e" << "broken" << "(FILES/broken, FILES/broken, 10002)";
    // A link is sent under its own path, not that of its target; only the type tells where it
    // leads.
    QTest::newRow("link to a file") << "-e" << "link" << "(FILES/link, FILES/link, 10003)";
    QTest::newRow("link to a folder") << "-e" << "folderlink" << "(FILES/folderlink, FILES/folderlink, 10004)";
    QTest::newRow("nothing there") << "-e" << "missing" << "(FILES/missing, FILES/missing, 0)";
    // A bare "a:b" has the form of a URL with the scheme "a"; the leading "./" makes it a path. No
    // such file exists, so the type is 0.
    QTest::newRow("name with a colon") << "-e" << "./a:b" << "(FILES/a:b, FILES/a:b, 0)";
    // Comes out just like the plain path, with the local path filled in. The URLs in the rows
    // below have no local path, so that field is empty.
    QTest::newRow("file URL") << "-e" << "file://FILES/notes.txt" << "(FILES/notes.txt, FILES/notes.txt, 10000)";
    QTest::newRow("web URL") << "-e" << "https://example.org/a?b=c" << "(https://example.org/a?b=c, , 30000)";
    QTest::newRow("mail URL") << "-e" << "mailto:someone@example.org" << "(mailto:someone@example.org, , 30000)";
    QTest::newRow("SMB URL") << "-e" << "smb://server/share" << "(smb://server/share, , 30100)";
    QTest::newRow("WebDAV URL") << "-o" << "webdavs://host/dir" << "(webdavs://host/dir, , 30100)";
    QTest::newRow("network place") << "-e" << "marlin:Network/Office" << "(marlin:Network/Office, , 30100)";
}

void TestWrenOpen::open()
{
    QFETCH(QString, mode);
    QFETCH(QString, argument);
    QFETCH(QString, entry);
    argument.replace(QLatin1String("FILES"), m_files.path());
    entry.replace(QLatin1String("FILES"), m_files.path());

    // The second name is the same in every row. It shows that several arguments travel in one
    // call, in the order given.
    QCOMPARE(run({mode, argument, QStringLiteral("notes.txt")}), 0);
    const QList<RecordedCall> calls = m_fake.calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).message(),
             QStringLiteral("/Open kavolinux.FileManager.Open.open(a(ssi)a{sv}) without reply"));
    // Both values go in with one arg() call, which replaces the markers in a single pass, so a
    // percent sign within the entry would not be taken for a marker.
    QCOMPARE(dbusText(calls.at(0).arguments.value(0)),
             QStringLiteral("[%1, (%2/notes.txt, %2/notes.txt, 10000)]").arg(entry, m_files.path()));
    // The mode changes nothing but this option: -o asks for the dialog, -e does not.
    QCOMPARE(dbusText(calls.at(0).arguments.value(1)),
             mode == QLatin1String("-o") ? QStringLiteral("{dialog: true}")
                                         : QStringLiteral("{dialog: false}"));
}

// The (path, local path, type) records of an open call's first argument.
static QList<QStringList> openedEntries(const QVariant& argument)
{
    // Reads the structures one by one instead of comparing printed text, as names with commas,
    // blanks or line breaks would blur there. The type becomes text so that a record fits a string
    // list.
    QList<QStringList> entries;
    // Being const selects the reading overloads of beginArray() and beginStructure(); those for a
    // non-const argument write. The fields must be read in the order of the signature a(ssi).
    const QDBusArgument list = argument.value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString path;
        QString localPath;
        int type = 0;
        list.beginStructure();
        list >> path >> localPath >> type;
        list.endStructure();
        entries.append({path, localPath, QString::number(type)});
    }
    list.endArray();
    return entries;
}

void TestWrenOpen::everyNameArrives_data()
{
    // File names as bytes, each made in the files folder first.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArrayList>("names");
    // Qt's application classes take arguments of this form out of the list they hand on, yet here
    // it is a file name and has to arrive.
    QTest::newRow("debugger option with a value") << "-e" << QByteArrayList{"-qmljsdebugger=port:1234"};
    QTest::newRow("debugger option, two dashes") << "-o" << QByteArrayList{"--qmljsdebugger=port:1"};
    // Without an equals sign Qt takes the following argument as the value, so both names would be
    // lost.
    QTest::newRow("debugger option and a name") << "-e" << QByteArrayList{"-qmljsdebugger", "x"};
    // Only the first argument is the mode; a later "-e" or "-o" is a name.
    QTest::newRow("name like the mode") << "-e" << QByteArrayList{"-e", "-o"};
    QTest::newRow("leading dash") << "-o" << QByteArrayList{"-rf", "--help"};
    QTest::newRow("blanks") << "-e" << QByteArrayList{" two  blanks "};
    QTest::newRow("newline") << "-e" << QByteArrayList{"line\nbreak"};
    // Paths are not URLs: decoding "%41" would turn it into "A" and miss the file.
    QTest::newRow("percent") << "-e" << QByteArrayList{"100%", "%41%E4"};
    // These bytes are not valid UTF-8, so they survive only if no step converts them through it.
    QTest::newRow("Latin-1 bytes") << "-e" << QByteArrayList{"caf\xe9", "\xe4\xf6\xfc"};
    QTest::newRow("UTF-8") << "-e" << QByteArrayList{"caf\xc3\xa9"};
    // 254 bytes and one more make 255, the longest name Linux file systems commonly take. Had the
    // last byte grown to two in UTF-8, the name would be too long.
    QTest::newRow("near NAME_MAX") << "-e" << QByteArrayList{QByteArray(254, 'n') + "\xe9"};
}

void TestWrenOpen::everyNameArrives()
{
    QFETCH(QString, mode);
    QFETCH(QByteArrayList, names);
    QStringList arguments{mode};
    QList<QStringList> expected;
    for (const QByteArray& name : qAsConst(names)) {
        // Joined as bytes, so the name on disk is exactly that of the row, whatever text form it
        // has.
        const QByteArray path = QFile::encodeName(m_files.path()) + '/' + name;
        QFile file(QFile::decodeName(path));
        QVERIFY2(file.open(QIODevice::WriteOnly), path.constData());
        file.close();
        // The byte path as the tool was given it, in the codec's text form.
        QCOMPARE(QFile::encodeName(file.fileName()), path);
        // The tool gets the bare name and has to make the full path itself.
        arguments.append(QFile::decodeName(name));
        expected.append({file.fileName(), file.fileName(), QStringLiteral("10000")});
    }

    QCOMPARE(run(arguments), 0);
    const QList<RecordedCall> calls = m_fake.calls(QStringLiteral("open"));
    QCOMPARE(calls.size(), 1);
    QCOMPARE(openedEntries(calls.at(0).arguments.value(0)), expected);
}

void TestWrenOpen::canOpen_data()
{
    QTest::addColumn<QVariantList>("reply");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("yes") << QVariantList{true} << 0;
    QTest::newRow("no") << QVariantList{false} << 1;
    // An empty list stands for an error reply. The tool treats it like a no, so a script sees 1 in
    // both cases.
    QTest::newRow("error") << QVariantList() << 1;
}

void TestWrenOpen::canOpen()
{
    QFETCH(QVariantList, reply);
    QFETCH(int, exitCode);
    if (reply.isEmpty())
        QVERIFY(m_fake.setError(QStringLiteral("canOpen"), QStringLiteral("org.marlin.test.Failed"),
                                QStringLiteral("no")));
    else
        QVERIFY(m_fake.setReply(QStringLiteral("canOpen"), reply));

    QCOMPARE(run({QStringLiteral("--canOpen"), QStringLiteral("mailto:a@b.c")}), exitCode);
    const QList<RecordedCall> calls = m_fake.calls();
    QCOMPARE(calls.size(), 1);
    // A single structure and not a list, and with a reply expected, as the exit code depends on
    // the answer.
    QCOMPARE(calls.at(0).message(), QStringLiteral("/Open kavolinux.FileManager.Open.canOpen((ssi))"));
    QCOMPARE(dbusText(calls.at(0).arguments.value(0)), QStringLiteral("(mailto:a@b.c, , 30000)"));
}

void TestWrenOpen::wrongArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList();
    QTest::newRow("no paths") << QStringList{QStringLiteral("-e")};
    QTest::newRow("unknown mode") << QStringList{QStringLiteral("-x"), QStringLiteral("a")};
    QTest::newRow("two paths to ask about")
        << QStringList{QStringLiteral("--canOpen"), QStringLiteral("a"), QStringLiteral("b")};
}

void TestWrenOpen::wrongArguments()
{
    QFETCH(QStringList, arguments);
    QCOMPARE(run(arguments), 2);
    // Bad arguments must be caught before anything is sent.
    QVERIFY(m_fake.calls().isEmpty());
}

void TestWrenOpen::busOfTheRuntimeFolder()
{
    // As when started through runuser: no bus address, the runtime folder's
    // "bus" socket instead.
    QTemporaryDir runtime;
    QVERIFY(MarlinTest::linkSessionBus(runtime.filePath(QStringLiteral("bus"))));

    // A copy for the tool alone: the test keeps its own bus address, which it needs to reach the
    // fake service.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QCOMPARE(run({QStringLiteral("-e"), QStringLiteral("notes.txt")}, environment), 0);
    QCOMPARE(m_fake.calls(QStringLiteral("open")).size(), 1);
}

void TestWrenOpen::noBus()
{
    // An empty folder, so the fallback socket is missing as well as the address. Both modes must
    // then report 1, including open, which waits for no reply and could otherwise pass over the
    // failure.
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QCOMPARE(run({QStringLiteral("-e"), QStringLiteral("notes.txt")}, environment), 1);
    QCOMPARE(run({QStringLiteral("--canOpen"), QStringLiteral("notes.txt")}, environment), 1);
}

QTEST_GUILESS_MAIN(TestWrenOpen)

#include "tst_wrenopen.moc"

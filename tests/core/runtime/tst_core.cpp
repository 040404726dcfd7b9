/*
 * Checks the runtime's general helpers: text formatting, comparison, plugin filtering, process
 * starting, group listing and window placement. Most take their rows from a matching _data slot.
 * The process tests start a small recorder script, wait for the file it leaves behind, and compare
 * its lines with what the child should have been given. The recorder is also installed as the root
 * display wrapper during setup, so the same record shows how a wrapped command is called. Cleanup
 * removes the record and the environment variables between rows, and the process tests depend on
 * that clean start.
 */
#include "runtime/core.h"
#include "runtime/core_p.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <grp.h>
#include <signal.h>
#include <unistd.h>

using namespace Marlin;

namespace {

// Writes an executable shell script.
bool writeScript(const QString& path, const QByteArray& body)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The body runs under /bin/sh, so it has to keep to plain POSIX shell.
    file.write("#!/bin/sh\n" + body);
    file.close();
    // Closing comes first because it flushes the buffered text. The execute bit lets the script be
    // started by its path alone.
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                               | QFileDevice::ExeOwner);
}

// Inside single quotes the shell treats nothing but the quote itself as special. Each quote
// therefore closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
QByteArray shellQuoted(const QString& text)
{
    QByteArray quoted = text.toLocal8Bit();
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

// A script that records what it was started with, then renames the record
// into place so that a reader never sees half of it.
QByteArray recorderBody(const QString& outPath)
{
    // The quoted path can have .tmp put right after it, as the shell joins quoted and bare text
    // into one word.
    const QByteArray out = shellQuoted(outPath);
    // The line order is a contract with the tests: DISPLAY, EXTRA, PWD, then one ARG line per
    // argument. The ${NAME-<unset>} form without a colon tells an unset variable from an empty
    // one, which prints as nothing.
    return "{\n"
           "  printf 'DISPLAY=%s\\n' \"${DISPLAY-<unset>}\"\n"
           "  printf 'EXTRA=%s\\n' \"${MARLIN_TEST_EXTRA-<unset>}\"\n"
           "  printf 'PWD=%s\\n' \"$(pwd)\"\n"
           "  for a in \"$@\"; do printf 'ARG=%s\\n' \"$a\"; done\n"
           "} > "
        + out + ".tmp && mv " + out + ".tmp " + out + "\n";
}

// A file that can't be opened gives an empty list, just like an empty file, so callers may poll
// with this before the writer has started.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
    // The final line feed leaves an empty last element: "a\nb\n" splits into a, b and "", and the
    // last one is dropped.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Builds an object of the shape QPluginLoader::metaData() returns, with the plugin's own keys
// nested under MetaData. An undefined value leaves the modes key out altogether, which differs
// from an empty list.
QJsonObject pluginMetaData(const QJsonValue& modes)
{
    QJsonObject own;
    if (!modes.isUndefined())
        own.insert(QStringLiteral("KavoModes"), modes);
    QJsonObject metaData;
    metaData.insert(QStringLiteral("IID"), QStringLiteral("kavolinux.marlin.PropsPlugin/1.0"));
    metaData.insert(QStringLiteral("MetaData"), own);
    return metaData;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and takes initTestCase, cleanup
// and the _data names as special. A new test that sets other environment variables has to have
// them cleared in cleanup too.
class TestCore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void dataSizeAsString_data();
    void dataSizeAsString();
    void md5HashForString_data();
    void md5HashForString();
    void compareVariants_data();
    void compareVariants();

    void shouldLoadPlugin_data();
    void shouldLoadPlugin();
    void modeToolRunsOnce();

    void startProcessDirect();
    void startProcessCommandLine();
    void startProcessOnRootDisplay_data();
    void startProcessOnRootDisplay();
    void startProcessFailure();
    void startProcessDetaches();

    void currentProcessGroups();
    void moveForCenter();
    void moveForPresentation();

private:
    // Holds every script and output file of this class and is deleted along with the test object.
    QTemporaryDir dir;
    QString recorder;
    // The file's existence is the signal that a started recorder has finished writing.
    QString recordPath;
};

// A failed check here makes Qt Test skip the remaining slots, so they can count on a working
// recorder.
void TestCore::initTestCase()
{
    QVERIFY(dir.isValid());
    recorder = dir.filePath(QStringLiteral("recorder"));
    recordPath = dir.filePath(QStringLiteral("record"));
    QVERIFY(writeScript(recorder, recorderBody(recordPath)));
    Core::setRootDisplayWrapper(recorder);
}

// Runs after every data row as well as after every plain test. A record left over would satisfy
// the next wait at once with old contents, and a ROOT_DISPLAY left set would send the next direct
// start through the wrapper.
void TestCore::cleanup()
{
    QFile::remove(recordPath);
    qunsetenv("ROOT_DISPLAY");
    qunsetenv("DISPLAY");
    qunsetenv("MARLIN_TEST_EXTRA");
}

void TestCore::dataSizeAsString_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << qint64(0) << "0 B";
    QTest::newRow("just below a kilobyte") << qint64(1023) << "1023 B";
    QTest::newRow("one kilobyte") << qint64(1024) << "1.00 KB";
    QTest::newRow("one and a half kilobytes") << qint64(1536) << "1.50 KB";
    // 2047 / 1024 is 1.999, which rounds up to 2.00.
    QTest::newRow("rounded to two decimals") << qint64(1024 + 1023) << "2.00 KB";
    // The one is widened before shifting, since a shift by 40 or 50 in the rows below would not
    // fit an int.
    QTest::newRow("one megabyte") << (qint64(1) << 20) << "1.00 MB";
    QTest::newRow("gigabytes") << qint64(5) * (qint64(1) << 30) / 2 << "2.50 GB";
    QTest::newRow("one terabyte") << (qint64(1) << 40) << "1.00 TB";
    // TB is the last unit: 2^50 / 2^40 gives 1024 and no larger unit takes over.
    QTest::newRow("terabytes do not go further") << (qint64(1) << 50) << "1024.00 TB";
    QTest::newRow("negative") << qint64(-5) << "-5 B";
    // The magnitude would be 4 KB, but a value below zero is not scaled.
    QTest::newRow("large negative stays bytes") << qint64(-4096) << "-4096 B";
}

void TestCore::dataSizeAsString()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(Core::dataSizeAsString(bytes), text);
}

// The digests are lower-case hex and are compared as text, so upper-case output would fail.
void TestCore::md5HashForString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hash");

    QTest::newRow("empty") << QString() << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("abc") << "abc" << "900150983cd24fb0d6963f7d28e17f72";
    // The test runner's locale is UTF-8.
    QTest::newRow("non-ASCII") << QString::fromUtf8("\xc3\xa9")
                               << "66ddcd97cfdeabb2f6fb8a999b4bc76f";
}

void TestCore::md5HashForString()
{
    QFETCH(QString, text);
    QFETCH(QString, hash);
    QCOMPARE(Core::md5HashForString(text), hash);
}

// The sign column holds a direction, not an exact result. A zero stands both for equal values and
// for pairs that are not compared.
void TestCore::compareVariants_data()
{
    QTest::addColumn<QVariant>("a");
    QTest::addColumn<QVariant>("b");
    QTest::addColumn<int>("sign");

    const QDateTime early(QDate(2020, 1, 1), QTime(12, 0), Qt::UTC);
    QTest::newRow("ints") << QVariant(2) << QVariant(10) << -1;
    QTest::newRow("ints reversed") << QVariant(10) << QVariant(2) << 1;
    QTest::newRow("equal ints") << QVariant(7) << QVariant(7) << 0;
    QTest::newRow("doubles") << QVariant(2.5) << QVariant(1.5) << 1;
    // 4000000000 is beyond the int range. Read as a 32-bit int it would be -294967296 and the
    // order would turn round.
    QTest::newRow("unsigned") << QVariant(4000000000u) << QVariant(1u) << 1;
    QTest::newRow("long long") << QVariant(qlonglong(-1)) << QVariant(qlonglong(1)) << -1;
    // 2^63 does not fit a signed 64-bit integer, so this row fails if unsigned values are compared
    // as signed ones.
    QTest::newRow("unsigned long long")
        << QVariant(qulonglong(1)) << QVariant(qulonglong(1) << 63) << -1;
    QTest::newRow("date-times") << QVariant(early) << QVariant(early.addSecs(1)) << -1;
    QTest::newRow("int and double are not compared") << QVariant(2) << QVariant(10.0) << 0;
    QTest::newRow("other types") << QVariant(true) << QVariant(false) << 0;
    // As numbers 2 comes before 10, but text order depends on the locale, so the expected value
    // comes from the same kind of comparison.
    QTest::newRow("texts compare as texts")
        << QVariant(QStringLiteral("2")) << QVariant(QStringLiteral("10"))
        << QStringLiteral("2").localeAwareCompare(QStringLiteral("10"));
    QTest::newRow("text against number")
        << QVariant(QStringLiteral("b")) << QVariant(1) << QStringLiteral("b").localeAwareCompare(QStringLiteral("1"));
}

void TestCore::compareVariants()
{
    QFETCH(QVariant, a);
    QFETCH(QVariant, b);
    QFETCH(int, sign);
    // The qualifier is needed: a bare name would find this class's slot instead of the function
    // under test.
    const int result = Marlin::compareVariants(a, b);
    // Both sides are cut down to -1, 0 or 1 because localeAwareCompare promises a sign and no
    // particular magnitude.
    QCOMPARE(result < 0 ? -1 : (result > 0 ? 1 : 0), sign < 0 ? -1 : (sign > 0 ? 1 : 0));
}

// The tool column is the body of a fake mode tool, and a null one means that no tool exists. A
// plugin is refused in a single case here: the tool succeeds, prints a usable mode, and a valid
// list lacks that mode. Any doubt about the tool or the list lets the plugin load.
void TestCore::shouldLoadPlugin_data()
{
    QTest::addColumn<QByteArray>("tool");
    QTest::addColumn<QJsonValue>("modes");
    QTest::addColumn<bool>("allowed");

    const QJsonArray zeroTwo{0, 2};
    const QByteArray mode0 = "echo 0\n";
    const QByteArray mode1 = "echo 1\n";
    const QByteArray mode2 = "printf 2\n";

    QTest::newRow("listed mode 0") << mode0 << QJsonValue(zeroTwo) << true;
    QTest::newRow("unlisted mode 1") << mode1 << QJsonValue(zeroTwo) << false;
    QTest::newRow("listed mode 2 without line feed") << mode2 << QJsonValue(zeroTwo) << true;
    QTest::newRow("a non-number voids the list")
        << mode1 << QJsonValue(QJsonArray{1, QStringLiteral("x")}) << true;
    QTest::newRow("a fraction voids the list")
        << mode1 << QJsonValue(QJsonArray{0, 2.5}) << true;
    // Merely skipping the -1 would leave 0 and 2, which refuses mode 1. The expected true shows
    // that the whole list is dropped.
    QTest::newRow("-1 voids the list") << mode1 << QJsonValue(QJsonArray{0, -1, 2}) << true;
    QTest::newRow("empty list") << mode1 << QJsonValue(QJsonArray()) << true;
    QTest::newRow("not a list") << mode1 << QJsonValue(0) << true;
    QTest::newRow("no modes key") << mode1 << QJsonValue(QJsonValue::Undefined) << true;
    QTest::newRow("no tool") << QByteArray() << QJsonValue(QJsonArray{5}) << true;
    // The printed 1 is not in the list, yet exit status 3 makes the output count for nothing.
    QTest::newRow("tool fails") << QByteArray("echo 1; exit 3\n") << QJsonValue(QJsonArray{0})
                                << true;
    QTest::newRow("mode out of range") << QByteArray("echo 3\n") << QJsonValue(QJsonArray{0})
                                       << true;
    QTest::newRow("garbage output") << QByteArray("echo one\n") << QJsonValue(QJsonArray{0})
                                    << true;
    QTest::newRow("silent tool") << QByteArray("true\n") << QJsonValue(QJsonArray{0}) << true;
}

void TestCore::shouldLoadPlugin()
{
    QFETCH(QByteArray, tool);
    QFETCH(QJsonValue, modes);
    QFETCH(bool, allowed);

    const QString path = dir.filePath(QStringLiteral("modeswitch"));
    // Rows share one path, so the script of the row before has to go or the row without a tool
    // would find it.
    QFile::remove(path);
    // The first script line exits with 9 unless the arguments are exactly "get". A wrong call then
    // looks like a failing tool and breaks the row that expects a refusal.
    if (!tool.isNull())
        QVERIFY(writeScript(path, "[ \"$*\" = get ] || exit 9\n" + tool));
    // The path stays the same from row to row while the answers differ, so setting it has to
    // discard an answer already remembered.
    Core::setModeSwitchProgram(path);
    QCOMPARE(Core::shouldLoadPlugin(pluginMetaData(modes)), allowed);
}

// The tool appends a line per run and then fails. Three queries that leave one line show that a
// failure is remembered as well as a success.
void TestCore::modeToolRunsOnce()
{
    const QString path = dir.filePath(QStringLiteral("countingswitch"));
    const QString log = dir.filePath(QStringLiteral("runs"));
    QVERIFY(writeScript(path, "echo run >> " + shellQuoted(log) + "\nexit 1\n"));
    Core::setModeSwitchProgram(path);

    for (int i = 0; i < 3; ++i)
        QVERIFY(Core::shouldLoadPlugin(pluginMetaData(QJsonArray{0})));
    QCOMPARE(readLines(log), QStringList{QStringLiteral("run")});
}

void TestCore::startProcessDirect()
{
    qputenv("DISPLAY", ":7");
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("MARLIN_TEST_EXTRA"), QStringLiteral("given"));

    QVERIFY(Core::startProcess(recorder, {QStringLiteral("one"), QStringLiteral("two words")},
                               dir.path(), extra));
    // The start does not wait for the program to end, so the record is polled for.
    QTRY_VERIFY(QFile::exists(recordPath));
    // The shell reports its folder with links resolved, hence canonicalPath for a temporary folder
    // that may lie behind one.
    QCOMPARE(readLines(recordPath),
             (QStringList{QStringLiteral("DISPLAY=:7"), QStringLiteral("EXTRA=given"),
                          QStringLiteral("PWD=") + QDir(dir.path()).canonicalPath(),
                          QStringLiteral("ARG=one"), QStringLiteral("ARG=two words")}));
    QVERIFY(!qEnvironmentVariableIsSet("MARLIN_TEST_EXTRA"));
    QCOMPARE(qgetenv("DISPLAY"), QByteArray(":7"));
}

// Covers the form that takes a single command line: spaces separate arguments and double quotes
// hold one together.
void TestCore::startProcessCommandLine()
{
    QVERIFY(Core::startProcess(recorder + QStringLiteral(" plain \"quoted words\"")));
    QTRY_VERIFY(QFile::exists(recordPath));
    const QStringList lines = readLines(recordPath);
    // Relies on cleanup having removed DISPLAY after an earlier test.
    QCOMPARE(lines.first(), QStringLiteral("DISPLAY=<unset>"));
    // Skips the DISPLAY, EXTRA and PWD lines.
    QCOMPARE(lines.mid(3),
             (QStringList{QStringLiteral("ARG=plain"), QStringLiteral("ARG=quoted words")}));
}

void TestCore::startProcessOnRootDisplay_data()
{
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<bool>("extraSetsDisplay");

    QTest::newRow("caller has a display") << QByteArray(":0") << false;
    QTest::newRow("caller has no display") << QByteArray() << false;
    QTest::newRow("extra environment names a display") << QByteArray(":0") << true;
}

void TestCore::startProcessOnRootDisplay()
{
    QFETCH(QByteArray, display);
    QFETCH(bool, extraSetsDisplay);

    qputenv("ROOT_DISPLAY", ":42");
    // A null value leaves the variable unset, which is not the same as setting it to an empty
    // string.
    if (!display.isNull())
        qputenv("DISPLAY", display);
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("MARLIN_TEST_EXTRA"), QStringLiteral("given"));
    // The child is still expected to see :42, so ROOT_DISPLAY outranks even a display named in the
    // extra environment.
    if (extraSetsDisplay)
        extra.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9"));

    // A space, an empty string and shell syntax have to arrive unchanged, which fails if the
    // command is pasted into a shell line unquoted.
    const QStringList arguments{QStringLiteral("--flag"), QStringLiteral("two words"),
                                QString(), QStringLiteral("$HOME; rm -rf x")};
    QVERIFY(Core::startProcess(QStringLiteral("/usr/bin/some-program"), arguments, dir.path(),
                               extra));
    QTRY_VERIFY(QFile::exists(recordPath));

    // The wrapper gets the program's path first and its arguments after it. The program itself is
    // not run, so it need not exist.
    QStringList expected{QStringLiteral("DISPLAY=:42"), QStringLiteral("EXTRA=given"),
                         QStringLiteral("PWD=") + QDir(dir.path()).canonicalPath(),
                         QStringLiteral("ARG=/usr/bin/some-program")};
    for (const QString& argument : arguments)
        expected << QStringLiteral("ARG=") + argument;
    QCOMPARE(readLines(recordPath), expected);

    // The caller's own environment is as it was.
    QCOMPARE(qEnvironmentVariableIsSet("DISPLAY"), !display.isNull());
    // qgetenv gives a null array for an unset variable, and that equals an empty one. The check
    // above tells the two apart.
    QCOMPARE(qgetenv("DISPLAY"), display);
    QVERIFY(!qEnvironmentVariableIsSet("MARLIN_TEST_EXTRA"));
    QCOMPARE(qgetenv("ROOT_DISPLAY"), QByteArray(":42"));
}

void TestCore::startProcessFailure()
{
    qputenv("DISPLAY", ":3");
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("MARLIN_TEST_EXTRA"), QStringLiteral("given"));
    QVERIFY(!Core::startProcess(dir.filePath(QStringLiteral("missing")), {}, QString(), extra));
    QVERIFY(!Core::startProcess(QString()));
    QCOMPARE(qgetenv("DISPLAY"), QByteArray(":3"));
    QVERIFY(!qEnvironmentVariableIsSet("MARLIN_TEST_EXTRA"));

    // A missing wrapper is a failed start too.
    qputenv("ROOT_DISPLAY", ":42");
    Core::setRootDisplayWrapper(dir.filePath(QStringLiteral("no-wrapper")));
    // The result is kept until the wrapper is put back, since a failing QVERIFY returns at once
    // and would leave the missing wrapper in place. The recorder exists, so the failure can come
    // from the wrapper alone.
    const bool started = Core::startProcess(recorder, {}, QString(), extra);
    Core::setRootDisplayWrapper(recorder);
    QVERIFY(!started);
}

void TestCore::startProcessDetaches()
{
    // Started with SIGPIPE ignored and blocked here: the program gets
    // neither, leads a session of its own, and leaves no zombie behind.
    struct sigaction ignore = {};
    // An ignored signal stays ignored across exec and so does the blocked mask, so the child would
    // inherit both unless the start resets them.
    ignore.sa_handler = SIG_IGN;
    struct sigaction before = {};
    QCOMPARE(sigaction(SIGPIPE, &ignore, &before), 0);
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t mask;
    QCOMPARE(pthread_sigmask(SIG_BLOCK, &pipeOnly, &mask), 0);
    // The script gets this path as $1, the second "sh" being its $0. It writes four lines: its
    // process ID, field 6 of its stat file, which is the session ID, then the SigBlk and SigIgn
    // lines.
    const QString out = dir.filePath(QStringLiteral("detached"));
    // The masks are read by the program itself (grep, exec'd in the shell's
    // place): a shell waiting for a child blocks every signal, so reading the
    // waiting shell's own status would show its wait, not what it was given.
    const bool started = Core::startProcess(
        QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("exec > \"$1\"; echo $$; cut -d' ' -f6 /proc/$$/stat; "
                        "exec grep -E '^Sig(Blk|Ign)' /proc/self/status"),
         QStringLiteral("sh"), out},
        QString(), QProcessEnvironment());
    // Both settings are restored before the first check that could leave the function early.
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    sigaction(SIGPIPE, &before, nullptr);
    QVERIFY(started);
    QTRY_VERIFY(!readLines(out).isEmpty());
    const QString pid = readLines(out).at(0);
    // Reaped once it ends: a zombie would keep its folder in /proc. Its
    // output is whole once it has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/") + pid), 20000);
    const QStringList lines = readLines(out);
    QCOMPARE(lines.size(), 4);
    // A session leader's session ID equals its process ID.
    QCOMPARE(lines.at(1), pid);
    QCOMPARE(lines.at(2), QStringLiteral("SigBlk:\t0000000000000000"));
    QVERIFY2(lines.at(3).startsWith(QStringLiteral("SigIgn:\t")), qPrintable(lines.at(3)));
    // The label "SigIgn:" and the tab take 8 characters, and a hex mask follows.
    const quint64 ignored = lines.at(3).mid(8).toULongLong(nullptr, 16);
    // Signal n is bit n - 1 of the mask. SIGPIPE is 13 on Linux, so bit 12, or 0x1000, has to be
    // clear.
    QCOMPARE(ignored & (quint64(1) << (SIGPIPE - 1)), quint64(0));
}

// When run as root this drops the supplementary groups for the rest of the process, so later tests
// run without them.
void TestCore::currentProcessGroups()
{
    // Root can leave every supplementary group, which shows that the
    // effective group is listed on its own.
    if (geteuid() == 0)
        QCOMPARE(setgroups(0, nullptr), 0);

    const QMap<uint, QString> groups = Core::currentProcessGroups();
    // getgrgid returns storage that a later lookup may overwrite, so it is called after the
    // function under test and read straight away.
    const group* effective = getgrgid(getegid());
    QVERIFY(effective);
    QCOMPARE(groups.value(getegid()), QString::fromLocal8Bit(effective->gr_name));
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        QVERIFY(!it.value().isEmpty());
}

void TestCore::moveForCenter()
{
    Core::moveForCenter(nullptr);

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget widget;
    widget.resize(200, 100);
    // Starts away from the centre, so that a call that moves nothing is noticed.
    widget.move(area.x() + 31, area.y() + 17);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));

    Core::moveForCenter(&widget);
    // Half of the space left over goes on each side: in an 800 by 600 area at 0,0 the widget lands
    // at 300,250.
    QCOMPARE(widget.pos(), QPoint(area.x() + (area.width() - 200) / 2,
                                  area.y() + (area.height() - 100) / 2));
}

void TestCore::moveForPresentation()
{
    Core::moveForPresentation(nullptr);

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget widget;
    widget.resize(50, 50);
    widget.move(area.x() + 5, area.y() + 9);
    Core::moveForPresentation(&widget);
    const int w = area.width();
    const int h = area.height();
    // The place is that of a window half as wide and half as high as the area, whatever the
    // widget's own 50 by 50. With a width of 1366, half is 683 and the offset is 683 / 2 = 341.
    QCOMPARE(widget.pos(), QPoint(area.x() + (w - w / 2) / 2, area.y() + (h - h / 2) / 2));
}

// Builds a QApplication before the slots run, which the widget and screen tests need.
QTEST_MAIN(TestCore)
#include "tst_core.moc"

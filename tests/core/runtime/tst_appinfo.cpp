/*
 * Checks the AppInfo record: how its setters fill in missing values, how desktop files become
 * records, and how records travel over D-Bus. Small helpers write desktop files into a user folder
 * and a system folder, and the lookups are then expected to find them in that order.
 * initTestCase() has to succeed first, because it registers the meta types and installs the icon
 * theme on which full() and the icon rows depend. The test functions share the files on disk and
 * keep no state in the class, so the file names they choose must not collide.
 */
#include "runtime/appinfo.h"
#include "dbusecho.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QStandardPaths>
#include <QtTest>

using namespace Marlin;

namespace {

// A failed QVERIFY returns from this helper alone; the calling test is marked as failed but still
// runs on. An existing file is replaced, and the contents reach the disk when f is destroyed at
// the end.
void writeFile(const QString& path, const QByteArray& contents)
{
    // Opening a file for writing creates no folders, and callers pass paths such as
    // "/a/b/twice.desktop" whose folders are not there yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(contents);
}

QString userApps()
{
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
}

// The first system application folder, private to the test run.
QString systemApps()
{
    return qEnvironmentVariable("MARLIN_TEST_ROOT") + QStringLiteral("/share/applications");
}

// Gives every field that the tests compare a value unlike the default, so that a change to one
// field shows. It needs the test theme: without "test-editor" in it, setIcon() would store
// "system-run".
AppInfo full()
{
    AppInfo info;
    // Set before the command, since setExec() fills in a name where there is none.
    info.setName(QStringLiteral("Editor"));
    info.setComment(QStringLiteral("Edits"));
    info.setExec(QStringLiteral("/usr/bin/editor %F"));
    info.setIcon(QStringLiteral("test-editor"));
    info.setSource(AppInfo::DesktopFileSource, QStringLiteral("/x/editor.desktop"));
    info.setTerminal(true);
    return info;
}

} // namespace

class TestAppInfo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void nullRecord();
    void nameByExec_data();
    void nameByExec();
    void setExecFillsName_data();
    void setExecFillsName();
    void setIconFallsBack_data();
    void setIconFallsBack();
    void equality_data();
    void equality();
    void appInfoFromPath();
    void appInfoFromNameFollowsFolderOrder();
    void appInfoFallbacks();
    void appInfoOfInvalidFile();
    void originFile_data();
    void originFile();
    void fromStandardDirs_data();
    void fromStandardDirs();
    void registeredNames();
    void dbusDefault();
    void dbusRoundTrip();
    void debugOutput();
};

void TestAppInfo::initTestCase()
{
    // Needed before the tests that look the types up by name or send records over D-Bus.
    AppInfo::registerMetaTypes();
    // A private icon theme with one icon.
    const QString icons = qEnvironmentVariable("MARLIN_TEST_ROOT") + QStringLiteral("/icons");
    writeFile(icons + QStringLiteral("/testtheme/index.theme"),
              "[Icon Theme]\nName=Test\nDirectories=apps/48\n\n[apps/48]\nSize=48\nType=Fixed\n");
    // QImage::save() creates no folders, so the one named in index.theme must exist first.
    QVERIFY(QDir().mkpath(icons + QStringLiteral("/testtheme/apps/48")));
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(icons + QStringLiteral("/testtheme/apps/48/test-editor.png")));
    QIcon::setThemeSearchPaths({ icons });
    QIcon::setThemeName(QStringLiteral("testtheme"));
    // Tests the fixture itself: with a theme that does not load, later icon comparisons would fail
    // far from the cause.
    QVERIFY(!QIcon::fromTheme(QStringLiteral("test-editor")).isNull());
}

void TestAppInfo::nullRecord()
{
    AppInfo info;
    QVERIFY(info.isNull());
    QCOMPARE(info.source(), AppInfo::CommandSource);
    QVERIFY(!info.terminal());
    // The source type alone is enough to make a record count as not null, even with all its texts
    // empty.
    info.setSourceType(AppInfo::DesktopFileSource);
    QVERIFY(!info.isNull());
}

void TestAppInfo::nameByExec_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QString>("name");
    QTest::newRow("path and arguments") << "/usr/bin/editor --new %F" << "editor";
    QTest::newRow("bare command") << "editor" << "editor";
    // The last slash of the whole line counts, not the one in the program's path: after it stands
    // "a b", and the cut at the blank leaves "a". In the first row the same steps give "editor
    // --new %F" and then "editor".
    QTest::newRow("slash in an argument") << "editor --file=/tmp/a b" << "a";
    QTest::newRow("empty") << "" << "";
}

void TestAppInfo::nameByExec()
{
    QFETCH(QString, exec);
    QFETCH(QString, name);
    QCOMPARE(AppInfo::nameByExec(exec), name);
}

void TestAppInfo::setExecFillsName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no name") << "" << "/usr/bin/editor --new %F" << "editor";
    QTest::newRow("name kept") << "My Editor" << "/usr/bin/editor --new %F" << "My Editor";
    QTest::newRow("empty command") << "" << "" << "";
}

void TestAppInfo::setExecFillsName()
{
    QFETCH(QString, name);
    QFETCH(QString, exec);
    QFETCH(QString, expected);
    AppInfo info;
    info.setName(name);
    // Called after setName(), so that the rows show both cases: an empty name is taken from the
    // command, a given one stays.
    info.setExec(exec);
    QCOMPARE(info.exec(), exec);
    QCOMPARE(info.name(), expected);
}

void TestAppInfo::setIconFallsBack_data()
{
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("stored");
    QTest::newRow("theme has it") << "test-editor" << "test-editor";
    // The stored name itself changes, so the original "no-such-icon" cannot be read back from the
    // record.
    QTest::newRow("theme lacks it") << "no-such-icon" << "system-run";
    QTest::newRow("empty") << "" << "system-run";
}

void TestAppInfo::setIconFallsBack()
{
    QFETCH(QString, icon);
    QFETCH(QString, stored);
    AppInfo info;
    info.setIcon(icon);
    QCOMPARE(info.icon(), stored);
}

// Each row starts again from full() and changes one field, so a comparison that forgets a field
// fails in the row named after it.
void TestAppInfo::equality_data()
{
    QTest::addColumn<AppInfo>("other");
    AppInfo a = full();
    a.setName(QStringLiteral("Other"));
    QTest::newRow("name") << a;
    a = full();
    a.setComment(QString());
    QTest::newRow("comment") << a;
    a = full();
    // The name is already set and stays "Editor", so this row differs in the command alone.
    a.setExec(QStringLiteral("/usr/bin/other"));
    QTest::newRow("exec") << a;
    a = full();
    // An empty icon is stored as "system-run", so that is what gets compared with "test-editor"
    // here.
    a.setIcon(QString());
    QTest::newRow("icon") << a;
    a = full();
    a.setSource(AppInfo::DesktopFileSource, QStringLiteral("/y/editor.desktop"));
    QTest::newRow("desktop file") << a;
    a = full();
    a.setSourceType(AppInfo::CommandSource);
    QTest::newRow("source") << a;
    a = full();
    a.setTerminal(false);
    QTest::newRow("terminal") << a;
}

void TestAppInfo::equality()
{
    QFETCH(AppInfo, other);
    // Two records built separately must be equal by value. Both operators are then tried on the
    // changed record, as one could be wrong without the other.
    QVERIFY(full() == full());
    QVERIFY(other != full());
    QVERIFY(!(other == full()));
}

void TestAppInfo::appInfoFromPath()
{
    const QString path = userApps() + QStringLiteral("/editor.desktop");
    // Holds both Comment and GenericName: the comment must win. appInfoFallbacks() covers the file
    // without a Comment.
    writeFile(path, "[Desktop Entry]\nType=Application\nName=Editor\nComment=Edits text\n"
                    "GenericName=Text editor\nExec=/usr/bin/editor %F\nIcon=test-editor\n"
                    "Terminal=true\n");
    const AppInfo info = AppInfo::appInfo(path);
    QCOMPARE(info.name(), QStringLiteral("Editor"));
    QCOMPARE(info.comment(), QStringLiteral("Edits text"));
    QCOMPARE(info.exec(), QStringLiteral("/usr/bin/editor %F"));
    QCOMPARE(info.icon(), QStringLiteral("test-editor"));
    QCOMPARE(info.source(), AppInfo::DesktopFileSource);
    QCOMPARE(info.desktopSourceFilePath(), path);
    QCOMPARE(info.desktopSourceFileName(), QStringLiteral("editor.desktop"));
    QVERIFY(info.terminal());
}

void TestAppInfo::appInfoFromNameFollowsFolderOrder()
{
    // The user's folder comes before the system ones, also when the file
    // lies two levels down there.
    const QString user = userApps() + QStringLiteral("/a/b/twice.desktop");
    const QString system = systemApps() + QStringLiteral("/twice.desktop");
    writeFile(user, "[Desktop Entry]\nType=Application\nName=User\nExec=user-prog\n");
    // Both files have the same file name, so the Name key tells which of them was found.
    writeFile(system, "[Desktop Entry]\nType=Application\nName=System\nExec=system-prog\n");
    const AppInfo info = AppInfo::appInfo(QStringLiteral("twice.desktop"));
    QCOMPARE(info.name(), QStringLiteral("User"));
    QCOMPARE(info.desktopSourceFilePath(), user);

    // Three levels down is beyond the search; the system one is found.
    QVERIFY(QDir().mkpath(userApps() + QStringLiteral("/x")));
    // Moves the file to /x/a/b/twice.desktop. The new parent has to exist, as rename() does not
    // create it.
    QVERIFY(QDir().rename(userApps() + QStringLiteral("/a"), userApps() + QStringLiteral("/x/a")));
    QCOMPARE(AppInfo::appInfo(QStringLiteral("twice.desktop")).name(), QStringLiteral("System"));
}

void TestAppInfo::appInfoFallbacks()
{
    // No name, no comment: the name comes from the command, the comment from
    // the generic name, and a missing icon becomes "system-run".
    const QString path = systemApps() + QStringLiteral("/bare.desktop");
    writeFile(path, "[Desktop Entry]\nType=Application\nGenericName=Viewer\n"
                    "Exec=/opt/view/bin/viewer --x\nIcon=not-in-theme\n");
    const AppInfo info = AppInfo::appInfo(QStringLiteral("bare.desktop"));
    QCOMPARE(info.name(), QStringLiteral("viewer"));
    QCOMPARE(info.comment(), QStringLiteral("Viewer"));
    QCOMPARE(info.icon(), QStringLiteral("system-run"));
    // The file has no Terminal key, which must read as false.
    QVERIFY(!info.terminal());
}

void TestAppInfo::appInfoOfInvalidFile()
{
    // Three ways to fail, each giving a null record: a name found in no folder, an absolute path
    // without a file, and a file that has no desktop entry group.
    QVERIFY(AppInfo::appInfo(QStringLiteral("missing.desktop")).isNull());
    QVERIFY(AppInfo::appInfo(QStringLiteral("/nowhere/missing.desktop")).isNull());
    const QString path = userApps() + QStringLiteral("/notadesktop.desktop");
    writeFile(path, "just text\n");
    QVERIFY(AppInfo::appInfo(path).isNull());
}

void TestAppInfo::originFile_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("expectedName");
    const QString sys = systemApps();
    QTest::newRow("directly in an application folder") << sys + "/origin.desktop" << "Origin";
    QTest::newRow("in a subfolder") << sys + "/sub/origin.desktop" << "Copy";
    QTest::newRow("outside the folders") << "/elsewhere/origin.desktop" << "Copy";
    QTest::newRow("no key") << QString() << "Copy";
}

void TestAppInfo::originFile()
{
    QFETCH(QString, origin);
    QFETCH(QString, expectedName);
    // Written for every row, so the rows expecting "Copy" show that a matching file in the folder
    // has no effect unless the key names it.
    writeFile(systemApps() + QStringLiteral("/origin.desktop"),
              "[Desktop Entry]\nType=Application\nName=Origin\nExec=origin\n");
    // Lies beside the "share" folder, outside the application folders, so a search by name would
    // not come upon it.
    const QString copy = qEnvironmentVariable("MARLIN_TEST_ROOT") + QStringLiteral("/copy.desktop");
    QByteArray contents = "[Desktop Entry]\nType=Application\nName=Copy\nExec=copy\n";
    // The row without an origin leaves the key out altogether instead of writing it with an empty
    // value.
    if (!origin.isEmpty())
        contents += "X-Wren-OriginFile=" + origin.toUtf8() + '\n';
    writeFile(copy, contents);
    QCOMPARE(AppInfo::appInfoForOriginFile(copy).name(), expectedName);
}

void TestAppInfo::fromStandardDirs_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("expected");
    QTest::newRow("user folder") << userApps() + "/x.desktop" << true;
    QTest::newRow("system folder, deeper") << systemApps() + "/k/x.desktop" << true;
    QTest::newRow("elsewhere") << "/tmp/x.desktop" << false;
    // Shares its leading characters with the user folder but is another folder: "applications2"
    // must not pass for "applications". A prefix comparison has to include the slash.
    QTest::newRow("sibling folder") << userApps() + "2/x.desktop" << false;
    QTest::newRow("empty") << QString() << false;
}

void TestAppInfo::fromStandardDirs()
{
    QFETCH(QString, path);
    QFETCH(bool, expected);
    AppInfo info;
    info.setSource(AppInfo::DesktopFileSource, path);
    QCOMPARE(info.isFromStandardDirs(), expected);
}

void TestAppInfo::registeredNames()
{
    // The lookup by name works at run time and finds registered names only; it must lead to the
    // same id as the C++ type.
    QCOMPARE(QMetaType::type("Marlin::AppInfo"), qMetaTypeId<AppInfo>());
    QCOMPARE(QMetaType::type("Marlin::AppInfoList"), qMetaTypeId<AppInfoList>());
    QVERIFY(QVariant::fromValue(AppInfoList{ full() }).canConvert<QVariantList>());
}

void TestAppInfo::dbusDefault()
{
    MarlinTest::DBusEcho echo;
    QVERIFY(echo.isConnected());
    // Five strings, an integer and a boolean. Programs at the other end read by this signature, so
    // a new or moved field breaks them.
    QCOMPARE(echo.wireSignature(AppInfo()), QStringLiteral("(sssssib)"));
    const QDBusMessage reply = echo.callWithVariant(QStringLiteral("echo"), QVariant::fromValue(AppInfo()));
    // Reads the raw argument field by field instead of through AppInfo's own operator, which could
    // hide a writing error behind a matching reading error.
    const QDBusArgument arg =
        reply.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusArgument>();
    QString s[5];
    // Both start values differ from the expected ones, so fields that were not read cannot pass.
    int source = -1;
    bool terminal = true;
    arg.beginStructure();
    arg >> s[0] >> s[1] >> s[2] >> s[3] >> s[4] >> source >> terminal;
    arg.endStructure();
    for (const QString& text : s)
        QVERIFY(text.isEmpty());
    // Stands for CommandSource, the source of a new record as nullRecord() checks.
    QCOMPARE(source, 1);
    QVERIFY(!terminal);
}

void TestAppInfo::dbusRoundTrip()
{
    MarlinTest::DBusEcho echo;
    QCOMPARE(echo.roundTrip(full()), full());
    AppInfo command;
    command.setExec(QStringLiteral("ls -l"));
    // Mixes a full record, one whose name "ls" came from its command, and a null one, so empty
    // fields inside a list are covered too.
    const AppInfoList list{ full(), command, AppInfo() };
    QCOMPARE(echo.wireSignature(list), QStringLiteral("a(sssssib)"));
    QCOMPARE(echo.roundTrip(list), list);
    QCOMPARE(echo.roundTrip(AppInfoList()), AppInfoList());
}

void TestAppInfo::debugOutput()
{
    QString text;
    // The temporary QDebug ends with this statement, so the text is complete before it is
    // compared, including the blank that QDebug puts after a value.
    QDebug(&text) << full();
    QCOMPARE(text, QStringLiteral("Marlin::AppInfo(0,\"/x/editor.desktop\") "));
}

QTEST_MAIN(TestAppInfo)

#include "tst_appinfo.moc"

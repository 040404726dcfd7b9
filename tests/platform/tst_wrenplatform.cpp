/*
 * Checks the desktop's platform helpers without a window: folders by kind, the session number, the
 * mandatory access query and the reading of desktop entries. The entry tests write a small file
 * with write(), build a WrenUIDesktopEntry from its path and compare what the getters return.
 * Tests that change the environment, the default locale or the user-dirs file undo this
 * themselves. A failing check leaves its function at once, so a change not yet undone can upset
 * the tests after it.
 */
#include "macdetect.h"
#include "wrencore.h"
#include "wrenuidesktopentry.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestWrenPlatform : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void organization();
    void folderKinds_data();
    void folderKinds();
    void folderKindsFollowUserDirs();
    void sessionKind();
    void mandatoryAccess();
    void desktopEntryValues();
    void desktopEntryLocalised();
    void desktopEntryRejected_data();
    void desktopEntryRejected();
    void desktopEntrySuitability_data();
    void desktopEntrySuitability();
    void desktopEntryReload();
    void searchPaths();

private:
    QString write(const QString& name, const QByteArray& content);
    QTemporaryDir m_dir;
};

// Replaces a file of the same name, which desktopEntryReload() needs. The file is closed on
// return, so its content is on disk before an entry reads it. When it cannot be opened the path is
// empty, and an entry built from that is not valid.
QString TestWrenPlatform::write(const QString& name, const QByteArray& content)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(content);
    return path;
}

void TestWrenPlatform::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestWrenPlatform::organization()
{
    QCOMPARE(QByteArray(GetOrganization()), QByteArray("norvale"));
}

void TestWrenPlatform::folderKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");

    const QString home = QDir::homePath();
    // These two must be set by whatever starts the test. Unset, they are empty and the rows would
    // expect paths such as "/applications".
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QTest::newRow("temp") << int(WrenTempDir) << QDir::tempPath();
    QTest::newRow("start menu") << int(WrenStartMenuDir) << data + "/applications";
    // The desktop and documents rows hold only while no user-dirs file gives these folders other
    // names.
    QTest::newRow("desktop") << int(WrenDesktopDir) << home + "/Desktop";
    QTest::newRow("documents") << int(WrenDocumentsDir) << home + "/Documents";
    QTest::newRow("trash") << int(WrenTrashDir) << data + "/Trash/files";
    QTest::newRow("toolbar") << int(WrenToolBarDir) << data + "/wren/toolbar";
    QTest::newRow("autostart") << int(WrenAutostartDir) << config + "/autostart";
    // A number outside the known kinds gives an empty path, not some default folder.
    QTest::newRow("unknown") << 999 << QString();
}

void TestWrenPlatform::folderKinds()
{
    QFETCH(int, kind);
    QTEST(QString::fromStdString(GetWrenDir(kind)), "expected");
}

void TestWrenPlatform::folderKindsFollowUserDirs()
{
    // Nothing is cached: a changed user-dirs file is seen by the next call.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Opening a file does not make its folder, so the config folder has to exist already.
    QFile dirs(config + "/user-dirs.dirs");
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    // The value is stored with $HOME in it and must come back expanded.
    dirs.write("XDG_DESKTOP_DIR=\"$HOME/Arbeitsfläche\"\n");
    dirs.close();
    QCOMPARE(QString::fromStdString(GetWrenDir(WrenDesktopDir)),
             QDir::homePath() + QStringLiteral("/Arbeitsfläche"));
    // Left in place, the file would rename the desktop folder for later lookups.
    QVERIFY(dirs.remove());
}

void TestWrenPlatform::sessionKind()
{
    // The session running the test may have set the variable, so the default is checked only after
    // removing it.
    qunsetenv("WREN_SESSION_KIND");
    QCOMPARE(whatWrenSession(), int(WrenOrdinarySession));
    qputenv("WREN_SESSION_KIND", "7");
    // The number is passed on as it stands.
    QCOMPARE(whatWrenSession(), 7);
    qunsetenv("WREN_SESSION_KIND");
}

void TestWrenPlatform::mandatoryAccess()
{
    QVERIFY(MACDetect::isCurrentProcessHasEmptyMAC());
}

void TestWrenPlatform::desktopEntryValues()
{
    // The second group has a Name of its own at the end of the file. Reading keys without regard
    // to groups could give "Other group" instead of "Viewer".
    const QString path = write("app.desktop",
                               "[Desktop Entry]\n"
                               "Type=Application\n"
                               "Name=Viewer\n"
                               "GenericName=Image viewer\n"
                               "Comment=Shows images\n"
                               "Icon=viewer\n"
                               "Exec=viewer %F\n"
                               "TryExec=sh\n"
                               "Terminal=true\n"
                               "X-Wren-OriginFile=/usr/share/applications/viewer.desktop\n"
                               "[Desktop Action New]\n"
                               "Name=Other group\n");
    const WrenUIDesktopEntry entry(path);
    QVERIFY(entry.isValid());
    QCOMPARE(entry.getType(), QStringLiteral("Application"));
    QCOMPARE(entry.getBestAvailableName(), QStringLiteral("Viewer"));
    QCOMPARE(entry.getBestAvailableGenericName(), QStringLiteral("Image viewer"));
    QCOMPARE(entry.getBestAvailableComment(), QStringLiteral("Shows images"));
    QCOMPARE(entry.getBestAvailableIcon(), QStringLiteral("viewer"));
    // The field code stays in the command; filling in files is not the getter's work.
    QCOMPARE(entry.getExec(), QStringLiteral("viewer %F"));
    QCOMPARE(entry.getTryExec(), QStringLiteral("sh"));
    QVERIFY(entry.getTerminal());
    QCOMPARE(entry.getFilePath(), path);
    // Keys without a getter of their own are read by name, and a missing key gives an empty
    // string.
    QCOMPARE(entry.getEntry("X-Wren-OriginFile"),
             QStringLiteral("/usr/share/applications/viewer.desktop"));
    QVERIFY(entry.getEntry("Missing").isEmpty());

    // Copies share the parsed data.
    const WrenUIDesktopEntry copy = entry;
    QCOMPARE(copy.getBestAvailableName(), QStringLiteral("Viewer"));
}

void TestWrenPlatform::desktopEntryLocalised()
{
    // Name has a form for de and one for de_AT, Comment only one for de. The Austrian entry must
    // thus take "Dateien (AT)" as its name but fall back to the German comment.
    const QString path = write("loc.desktop",
                               "[Desktop Entry]\n"
                               "Type=Application\n"
                               "Name=Files\n"
                               "Name[de]=Dateien\n"
                               "Name[de_AT]=Dateien (AT)\n"
                               "Comment=Browse files\n"
                               "Comment[de]=Dateien durchsuchen\n"
                               "Exec=files\n");
    // A default-built QLocale is a copy of the current default, kept here to be put back.
    const QLocale saved;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    // Each entry is built under another default locale. The default is put back before the getters
    // are called, so the right language must have been chosen while reading the file, not on
    // request.
    const WrenUIDesktopEntry german(path);
    QLocale::setDefault(QLocale(QStringLiteral("de_AT")));
    const WrenUIDesktopEntry austrian(path);
    // The C locale matches no translation, so the plain Name is used.
    QLocale::setDefault(QLocale::c());
    const WrenUIDesktopEntry plain(path);
    QLocale::setDefault(saved);

    QCOMPARE(german.getBestAvailableName(), QStringLiteral("Dateien"));
    QCOMPARE(german.getBestAvailableComment(), QStringLiteral("Dateien durchsuchen"));
    QCOMPARE(austrian.getBestAvailableName(), QStringLiteral("Dateien (AT)"));
    QCOMPARE(austrian.getBestAvailableComment(), QStringLiteral("Dateien durchsuchen"));
    QCOMPARE(plain.getBestAvailableName(), QStringLiteral("Files"));
}

void TestWrenPlatform::desktopEntryRejected_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");

    // Three files that can be read but have no [Desktop Entry] group.
    QTest::newRow("plain text") << "text.desktop" << QByteArray("just some text\n");
    QTest::newRow("other group") << "other.desktop" << QByteArray("[Something]\nName=x\n");
    QTest::newRow("empty") << "empty.desktop" << QByteArray();
}

void TestWrenPlatform::desktopEntryRejected()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const WrenUIDesktopEntry entry(write(name, content));
    // An entry that is not valid must not count as suitable either, as callers may ask only the
    // second question.
    QVERIFY(!entry.isValid());
    QVERIFY(!entry.isSuitable());
    // An empty path and a missing file end the same way as bad content: an entry that is not
    // valid, with no other sign of failure.
    QVERIFY(!WrenUIDesktopEntry(QString()).isValid());
    QVERIFY(!WrenUIDesktopEntry(m_dir.filePath("missing.desktop")).isValid());
}

void TestWrenPlatform::desktopEntrySuitability_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<bool>("suitable");
    QTest::addColumn<int>("error");

    QTest::newRow("plain") << QByteArray() << true << int(WrenUIDesktopEntry::NoError);
    // Each row adds one key to an otherwise good entry, so the error can come only from that key.
    QTest::newRow("hidden") << QByteArray("Hidden=true\n") << false << int(WrenUIDesktopEntry::Hidden);
    QTest::newRow("only other desktop") << QByteArray("OnlyShowIn=Other;\n") << false
                                        << int(WrenUIDesktopEntry::NotShownInDesktop);
    // One matching name in the list is enough, wherever it stands.
    QTest::newRow("only this desktop") << QByteArray("OnlyShowIn=Other;Wren;\n") << true
                                       << int(WrenUIDesktopEntry::NoError);
    QTest::newRow("not this desktop") << QByteArray("NotShowIn=Wren;\n") << false
                                      << int(WrenUIDesktopEntry::NotShownInDesktop);
    QTest::newRow("try exec missing") << QByteArray("TryExec=/nonexistent/program\n") << false
                                      << int(WrenUIDesktopEntry::TryExecMissing);
}

void TestWrenPlatform::desktopEntrySuitability()
{
    QFETCH(QByteArray, extra);
    // The desktop's name is what OnlyShowIn and NotShowIn are compared with, so it is set before
    // the entry is built and asked.
    qputenv("XDG_CURRENT_DESKTOP", "Wren");
    const WrenUIDesktopEntry entry(
        write("s.desktop", "[Desktop Entry]\nType=Application\nName=S\nExec=s\n" + extra));
    // Starts at a value no row expects. This shows that isSuitable() writes the error in each
    // case, with NoError on success too.
    WrenUIDesktopEntry::SuitableError error = WrenUIDesktopEntry::NotValid;
    QTEST(entry.isSuitable(&error), "suitable");
    QTEST(int(error), "error");
    qunsetenv("XDG_CURRENT_DESKTOP");
}

void TestWrenPlatform::desktopEntryReload()
{
    const QString path = write("r.desktop", "[Desktop Entry]\nType=Link\nName=Before\n");
    WrenUIDesktopEntry entry(path);
    QCOMPARE(entry.getBestAvailableName(), QStringLiteral("Before"));
    // Same path, new content: load() has to read the file again and replace the value the entry
    // already holds.
    write("r.desktop", "[Desktop Entry]\nType=Link\nName=After\n");
    entry.load();
    QCOMPARE(entry.getBestAvailableName(), QStringLiteral("After"));
}

void TestWrenPlatform::searchPaths()
{
    const QStringList paths = WrenUIDesktopEntry::getAllAppDesktopEntrySearchPaths();
    QVERIFY(!paths.isEmpty());
    // The user's folder has to come first, so that a user's entry is found before a system entry
    // of the same name.
    QCOMPARE(paths.constFirst(), qEnvironmentVariable("XDG_DATA_HOME") + "/applications");
    QVERIFY(paths.contains(QStringLiteral("/usr/share/applications")));
}

QTEST_GUILESS_MAIN(TestWrenPlatform)
#include "tst_wrenplatform.moc"

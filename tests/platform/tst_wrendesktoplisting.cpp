// The application folders as the desktop lists them: the user's entries
// hide the system's of the same id, ids of subfolders, hidden entries,
// MIME aliases, the order, and folders changed after a lookup.

#include "fixturefile.h"
#include "wrenuidesktopentry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Builds a temporary tree of data folders with small desktop entries and compares what
// WrenUIDesktopEntry lists from it with fixed expectations. initTestCase() points the XDG
// variables at the tree and fills it, paths() and forMime() only read it, and changedFolders()
// alters it. Qt Test runs the slots in the order of their declaration, so the test that alters the
// tree has to stay last. The tests share this tree and the process environment.
class TestWrenDesktopListing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void paths();
    void forMime_data();
    void forMime();
    void changedFolders();

private:
    QString write(const QString& relative, const QByteArray& keys);
    static QStringList pathsOf(const QList<WrenUIDesktopEntry>& entries);
    QTemporaryDir m_dir;
};

// Puts the required keys first and appends the caller's, so these still belong to the [Desktop
// Entry] group; each line in them needs its own line end. The name is the bare file name:
// "sys1/applications/kde/viewer.desktop" gets Name=viewer.desktop. The returned path is what
// changedFolders() looks for in the listings.
QString TestWrenDesktopListing::write(const QString& relative, const QByteArray& keys)
{
    const QByteArray name = QFileInfo(relative).fileName().toUtf8();
    return MarlinTest::writeFixtureFile(QDir(m_dir.path()), relative,
                                        "[Desktop Entry]\nName=" + name + "\nExec=true\n" + keys);
}

// Keeps the order of the entries, so a comparison with the result checks the sorting as well as
// the contents.
QStringList TestWrenDesktopListing::pathsOf(const QList<WrenUIDesktopEntry>& entries)
{
    QStringList paths;
    for (const WrenUIDesktopEntry& entry : entries)
        paths << entry.getFilePath();
    return paths;
}

void TestWrenDesktopListing::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Set before the first lookup, so that no listing sees the real folders of the machine. The
    // user's folder ranks before sys1, and sys1 before sys2.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("user"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(m_dir.filePath(QStringLiteral("sys1")) + QLatin1Char(':')
                                               + m_dir.filePath(QStringLiteral("sys2"))));
    // The system's MIME data, which the fixture folders replace.
    QDir().mkpath(m_dir.filePath(QStringLiteral("sys2/mime/packages")));
    QVERIFY(QFile::link(QStringLiteral("/usr/share/mime/packages/freedesktop.org.xml"),
                        m_dir.filePath(QStringLiteral("sys2/mime/packages/freedesktop.org.xml"))));
    const QByteArray app = "Type=Application\n";
    // Lacks the image/png of its sys1 namesake. That type must not find either zed, since the
    // user's entry replaces the other as a whole.
    write("user/applications/zed.desktop", app + "MimeType=text/plain;\n");
    // A subfolder becomes part of the id with a dash, so kde/viewer.desktop in sys1 has the id
    // kde-viewer.desktop too and is hidden by this one.
    write("user/applications/kde-viewer.desktop", app + "MimeType=image/png;\n");
    write("sys1/applications/zed.desktop", app + "MimeType=text/plain;image/png;\n");
    write("sys1/applications/kde/viewer.desktop", app + "MimeType=text/plain;\n");
    write("sys1/applications/kde/editor.desktop", app + "MimeType=text/plain;\n");
    write("sys1/applications/alpha.desktop", app + "MimeType=text/plain;\nHidden=true\n");
    write("sys1/applications/link.desktop", "Type=Link\nURL=/\nMimeType=text/plain;\n");
    // Has the keys of an application but not the .desktop suffix, so no listing may show it.
    write("sys1/applications/readme.txt", app + "MimeType=text/plain;\n");
    // Declares the alias, while archiver declares the canonical name; a lookup by either name has
    // to find both.
    write("sys2/applications/beta.desktop", app + "MimeType=application/x-gzip;\n");
    write("sys2/applications/archiver.desktop", app + "MimeType=application/gzip;text/plain\n");
    write("sys2/applications/alpha.desktop", app + "MimeType=text/plain;\n");
}

void TestWrenDesktopListing::paths()
{
    const QString base = m_dir.path();
    // Folders come in order of rank, and entries are sorted within each. Missing are the ids
    // already taken: zed and kde/viewer of sys1, alpha of sys2. The hidden alpha and the link
    // stay, because this list goes by file and id, not by what an entry says.
    QCOMPARE(WrenUIDesktopEntry::getAllAppDesktopEntryPaths(),
             (QStringList{base + "/user/applications/kde-viewer.desktop",
                          base + "/user/applications/zed.desktop",
                          base + "/sys1/applications/alpha.desktop",
                          base + "/sys1/applications/kde/editor.desktop",
                          base + "/sys1/applications/link.desktop",
                          base + "/sys2/applications/archiver.desktop",
                          base + "/sys2/applications/beta.desktop"}));
}

void TestWrenDesktopListing::forMime_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("relative");
    // The hidden alpha hides the one of its id in a later folder too; a
    // link is no application.
    QTest::newRow("text") << QStringLiteral("text/plain")
                          << QStringList{"user/applications/zed.desktop", "sys1/applications/kde/editor.desktop",
                                         "sys2/applications/archiver.desktop"};
    // Only kde-viewer is left: the zed that names image/png is the hidden one in sys1.
    QTest::newRow("image") << QStringLiteral("image/png")
                           << QStringList{"user/applications/kde-viewer.desktop"};
    QTest::newRow("canonical name") << QStringLiteral("application/gzip")
                                    << QStringList{"sys2/applications/archiver.desktop",
                                                   "sys2/applications/beta.desktop"};
    QTest::newRow("alias") << QStringLiteral("application/x-gzip")
                           << QStringList{"sys2/applications/archiver.desktop",
                                          "sys2/applications/beta.desktop"};
    // A type without applications gives an empty list, so the loop over entries in forMime() has
    // nothing to check here.
    QTest::newRow("unknown type") << QStringLiteral("x-none/x-none") << QStringList();
}

void TestWrenDesktopListing::forMime()
{
    QFETCH(QString, type);
    QFETCH(QStringList, relative);
    QStringList expected;
    for (const QString& r : relative)
        expected << m_dir.filePath(r);
    // The second answer comes from the cache and must not differ.
    QCOMPARE(pathsOf(WrenUIDesktopEntry::getApplicationDesktopEntriesForMime(type)), expected);
    QCOMPARE(pathsOf(WrenUIDesktopEntry::getApplicationDesktopEntriesForMime(type)), expected);
    for (const WrenUIDesktopEntry& entry : WrenUIDesktopEntry::getApplicationDesktopEntriesForMime(type))
        QCOMPARE(entry.getType(), QStringLiteral("Application"));
}

// Entries added, removed or edited by replacement after a lookup show at
// the next one, in the top folder and in a subfolder.
void TestWrenDesktopListing::changedFolders()
{
    const QString text = QStringLiteral("text/plain");
    // Fills the cache first; otherwise the lookups below would read the folders afresh and prove
    // nothing about noticing changes.
    QVERIFY(!WrenUIDesktopEntry::getApplicationDesktopEntriesForMime(text).isEmpty());
    const QString added = write("sys2/applications/gamma.desktop", "Type=Application\nMimeType=text/plain;\n");
    QVERIFY(pathsOf(WrenUIDesktopEntry::getApplicationDesktopEntriesForMime(text)).contains(added));
    QVERIFY(WrenUIDesktopEntry::getAllAppDesktopEntryPaths().contains(added));

    // Creates the folder "deep" as well. That touches kde but not the applications folder above
    // it, so watching the top folder alone would miss this entry.
    const QString deep = write("sys1/applications/kde/deep/new.desktop", "Type=Application\nMimeType=text/plain;\n");
    QVERIFY(pathsOf(WrenUIDesktopEntry::getApplicationDesktopEntriesForMime(text)).contains(deep));
    const QString sub = m_dir.filePath(QStringLiteral("sys1/applications/kde/editor.desktop"));
    QVERIFY(QFile::remove(sub));
    QVERIFY(!pathsOf(WrenUIDesktopEntry::getApplicationDesktopEntriesForMime(text)).contains(sub));

    // Replaced by rename, as editors and save() do: now hidden.
    const QString zed = m_dir.filePath(QStringLiteral("user/applications/zed.desktop"));
    // The .tmp suffix keeps the new version out of the listings until it is renamed.
    const QString temp = write("user/applications/zed.tmp", "Type=Application\nHidden=true\nMimeType=text/plain;\n");
    // QFile::rename() does not overwrite an existing file, so the old entry has to go first.
    QVERIFY(QFile::remove(zed));
    QVERIFY(QFile::rename(temp, zed));
    QVERIFY(!pathsOf(WrenUIDesktopEntry::getApplicationDesktopEntriesForMime(text)).contains(zed));

    // A folder that comes into being later.
    qputenv("XDG_DATA_DIRS", qgetenv("XDG_DATA_DIRS") + ':' + QFile::encodeName(m_dir.filePath("sys3")));
    // Looks up while sys3 is named in the variable but does not exist yet, so the next lookup has
    // to notice the folder's creation and not just a changed variable.
    QVERIFY(WrenUIDesktopEntry::getAllAppDesktopEntryPaths().size() > 0);
    const QString late = write("sys3/applications/late.desktop", "Type=Application\nMimeType=text/plain;\n");
    QVERIFY(pathsOf(WrenUIDesktopEntry::getApplicationDesktopEntriesForMime(text)).contains(late));
}

// Needs no display: the listing is tested with a plain QCoreApplication.
QTEST_GUILESS_MAIN(TestWrenDesktopListing)
#include "tst_wrendesktoplisting.moc"

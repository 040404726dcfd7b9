// What a file manager asks of a desktop entry: whether it is listed, where a
// link entry points, whether a command can start; and entries written by
// save() as other desktops read them (GLib's key file, the validator).

#include "fixturefile.h"
#include "scratchmounts.h"
#include "unprivileged.h"
#include "wrenuidesktopentry.h"

#include <glib.h>
#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Reads and writes entries through GLib, as an independent check on the class under test. It owns
// its GKeyFile from construction to destruction, so the tests keep it as a local and do not copy
// it.
struct KeyFile
{
    GKeyFile* file = g_key_file_new();
    ~KeyFile() { g_key_file_free(file); }
    bool load(const QString& path)
    {
        // Without G_KEY_FILE_KEEP_TRANSLATIONS GLib drops the translations of other languages
        // while loading, and the checks for "de_DE" and "fr" would then depend on the locale of
        // the test run.
        return g_key_file_load_from_file(file, QFile::encodeName(path).constData(), G_KEY_FILE_KEEP_TRANSLATIONS,
                                         nullptr);
    }
    // GLib resolves the escapes and returns a copy that must be freed. A missing key gives a null
    // QString, which compares equal to an empty one, so a check against "" cannot tell the two
    // apart.
    QString string(const char* group, const char* key) const
    {
        gchar* value = g_key_file_get_string(file, group, key, nullptr);
        const QString result = value ? QString::fromUtf8(value) : QString();
        g_free(value);
        return result;
    }
    // GLib falls back to the untranslated value when the locale has none. A check for a
    // translation therefore needs a text that differs from the plain key, such as the "lokal "
    // prefix used below.
    QString localeString(const char* key, const char* locale) const
    {
        gchar* value = g_key_file_get_locale_string(file, "Desktop Entry", key, locale, nullptr);
        const QString result = value ? QString::fromUtf8(value) : QString();
        g_free(value);
        return result;
    }
};

} // namespace

// Qt Test pairs each slot with the "_data" slot of the same name and runs it once per row, so both
// must be renamed together. The rows share one temporary folder, where a later row overwrites or
// removes the file of an earlier one.
class TestWrenDesktopEntry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void displayable_data();
    void displayable();
    void urls_data();
    void urls();
    void mimeTypes_data();
    void mimeTypes();
    void saveRoundTrip_data();
    void saveRoundTrip();
    void readGLibEntry();
    void saveValidates_data();
    void saveValidates();
    void saveKeepsOtherKeys();
    void saveReadsBack_data();
    void saveReadsBack();
    void saveReadOnlyFolder();
    void saveNewOnDisks_data();
    void saveNewOnDisks();
    void loadRemoved();
    void execSuitable_data();
    void execSuitable();

private:
    // Takes a name relative to m_dir, which may contain folders such as "links/". Writing the same
    // name again truncates the old file, so a row starts from its own content.
    QString write(const QString& name, const QByteArray& content);
    QTemporaryDir m_dir;
};

QString TestWrenDesktopEntry::write(const QString& name, const QByteArray& content)
{
    return MarlinTest::writeFixtureFile(QDir(m_dir.path()), name, content);
}

void TestWrenDesktopEntry::initTestCase()
{
    // The fixture paths lie below this folder. When this check fails, Qt Test skips the test
    // functions instead of letting each fail on its own.
    QVERIFY(m_dir.isValid());
}

void TestWrenDesktopEntry::displayable_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QByteArray>("desktop");
    QTest::addColumn<int>("error");
    const QByteArray app = "Type=Application\nName=App\nExec=true\n";
    QTest::newRow("plain") << app << QByteArray("KDE") << int(WrenUIDesktopEntry::Displayable);
    QTest::newRow("hidden") << QByteArray(app + "Hidden=true\n") << QByteArray()
                            << int(WrenUIDesktopEntry::NotDisplayableHidden);
    QTest::newRow("no display") << QByteArray(app + "NoDisplay=true\n") << QByteArray()
                                << int(WrenUIDesktopEntry::NotDisplayableNoDisplay);
    QTest::newRow("no display false") << QByteArray(app + "NoDisplay=false\n") << QByteArray()
                                      << int(WrenUIDesktopEntry::Displayable);
    QTest::newRow("only elsewhere") << QByteArray(app + "OnlyShowIn=GNOME;\n") << QByteArray("KDE")
                                    << int(WrenUIDesktopEntry::NotDisplayableInDesktop);
    QTest::newRow("only here") << QByteArray(app + "OnlyShowIn=GNOME;Wren;\n") << QByteArray("Wren")
                               << int(WrenUIDesktopEntry::Displayable);
    // XDG_CURRENT_DESKTOP is a list separated by colons: "X:Wren" names two desktops, and a match
    // with the second is enough to hide the entry.
    QTest::newRow("not here") << QByteArray(app + "NotShowIn=Wren;\n") << QByteArray("X:Wren")
                              << int(WrenUIDesktopEntry::NotDisplayableInDesktop);
    // Unlike suitability, a missing TryExec program does not hide an entry.
    QTest::newRow("missing try-exec") << QByteArray(app + "TryExec=/no/such/program\n") << QByteArray()
                                      << int(WrenUIDesktopEntry::Displayable);
}

void TestWrenDesktopEntry::displayable()
{
    QFETCH(QByteArray, keys);
    QFETCH(QByteArray, desktop);
    QFETCH(int, error);
    // Set before the entry is built and asked. The variable outlives the row, so each row sets it,
    // even if to an empty value.
    qputenv("XDG_CURRENT_DESKTOP", desktop);
    const WrenUIDesktopEntry entry(write(QStringLiteral("d.desktop"), "[Desktop Entry]\n" + keys));
    QVERIFY(entry.isValid());
    // Starts with a value that no row expects, so a call that leaves the argument untouched fails
    // the comparison below.
    WrenUIDesktopEntry::DisplayableError got = WrenUIDesktopEntry::NotDisplayableInvalid;
    QCOMPARE(entry.isDisplayable(&got), error == WrenUIDesktopEntry::Displayable);
    QCOMPARE(int(got), error);
    // The error argument is optional; the answer must be the same without it.
    QCOMPARE(entry.isDisplayable(), error == WrenUIDesktopEntry::Displayable);

    const WrenUIDesktopEntry invalid(write(QStringLiteral("bad.desktop"), "no group\n"));
    // got still holds the row's result here, so the invalid file must overwrite it with its own
    // error.
    QVERIFY(!invalid.isDisplayable(&got));
    QCOMPARE(got, WrenUIDesktopEntry::NotDisplayableInvalid);
}

void TestWrenDesktopEntry::urls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("absolute");
    // Must name the folder in which urls() writes l.desktop, because relative targets are resolved
    // against the folder of the entry: "../other" seen from "links" becomes "other" directly below
    // m_dir.
    const QString folder = m_dir.path() + QStringLiteral("/links");
    QTest::newRow("absolute path") << "/srv/data/../music" << "/srv/music";
    QTest::newRow("relative path") << "docs/a b.txt" << folder + "/docs/a b.txt";
    QTest::newRow("parent folder") << "../other" << m_dir.path() + "/other";
    // Percent codes are decoded in a file URL, so "%20" becomes a blank. A plain path such as
    // "100% done" further down is taken literally.
    QTest::newRow("file URL") << "file:///srv/a%20b" << "/srv/a b";
    QTest::newRow("home") << "~/Music" << QDir::homePath() + "/Music";
    QTest::newRow("web URL") << "https://example.org/x?y=1" << "https://example.org/x?y=1";
    QTest::newRow("place URL") << "marlin:Trash" << "marlin:Trash";
    QTest::newRow("colon after slash") << "dir/a:b" << folder + "/dir/a:b";
    QTest::newRow("percent and blanks kept") << "100% done" << folder + "/100% done";
    QTest::newRow("empty") << "" << "";
}

void TestWrenDesktopEntry::urls()
{
    QFETCH(QString, url);
    QFETCH(QString, absolute);
    const QString path = write(QStringLiteral("links/l.desktop"),
                               "[Desktop Entry]\nType=Link\nName=L\nURL=" + url.toUtf8() + '\n');
    const WrenUIDesktopEntry entry(path);
    QVERIFY(entry.isValid());
    // getURL() returns the text as the file has it, while getAbsoluteURL() gives the resolved
    // form; an unresolved "docs/a b.txt" must still be available from the first.
    QCOMPARE(entry.getURL(), url);
    QCOMPARE(entry.getAbsoluteURL(), absolute);
}

void TestWrenDesktopEntry::mimeTypes_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("types");
    QTest::newRow("list") << QByteArray("MimeType=text/plain;application/x-c++src;\n")
                          << QStringList{"text/plain", "application/x-c++src"};
    QTest::newRow("no final separator") << QByteArray("MimeType=image/png\n") << QStringList{"image/png"};
    // Splitting at the semicolons gives two empty items, "a/b", a single blank and an empty rest;
    // items that are empty or blank are dropped, which leaves one type.
    QTest::newRow("empty items") << QByteArray("MimeType=;;a/b; ;\n") << QStringList{"a/b"};
    QTest::newRow("none") << QByteArray() << QStringList();
}

void TestWrenDesktopEntry::mimeTypes()
{
    QFETCH(QByteArray, value);
    QFETCH(QStringList, types);
    const WrenUIDesktopEntry entry(write(QStringLiteral("m.desktop"),
                                         "[Desktop Entry]\nType=Application\nName=M\n" + value));
    QVERIFY(entry.isValid());
    QCOMPARE(entry.getMimeType(), types);
}

void TestWrenDesktopEntry::saveRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    // A key file reader skips blanks after the "=", so the leading ones survive only if they are
    // written as escapes.
    QTest::newRow("blanks at both ends") << QStringLiteral("  two blanks  ");
    QTest::newRow("newline") << QStringLiteral("line\nbreak");
    QTest::newRow("tab") << QStringLiteral("a\tb");
    QTest::newRow("separators") << QStringLiteral("a;b=c;");
    QTest::newRow("percent") << QStringLiteral("100% %f %%");
    // The backslash is the escape sign of the file format. Written as it is, "\x" and the final
    // "\" would not read back as themselves.
    QTest::newRow("backslash") << QStringLiteral("C:\\x\\");
    QTest::newRow("UTF-8") << QString::fromUtf8("Dateien \xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac");
    QTest::newRow("shell") << QStringLiteral("$(id) `id` it's \"q\"");
}

// Saved values read the same through GLib and through a new load.
void TestWrenDesktopEntry::saveRoundTrip()
{
    QFETCH(QString, value);
    const QString path = m_dir.filePath(QStringLiteral("saved.desktop"));
    // save() keeps keys it did not set, so the file of the previous row must go first or its
    // content could mix into this one.
    QFile::remove(path);
    const QLocale saved;
    // The entry is built and saved under a German default locale, so that the local name must land
    // where GLib finds it for "de_DE".
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    WrenUIDesktopEntry entry;
    entry.setFilePath(path);
    entry.setType(QStringLiteral("Application"));
    entry.setName(value);
    entry.setLocalName(QStringLiteral("lokal ") + value);
    entry.setComment(value);
    entry.setExec(QStringLiteral("true"));
    entry.setIcon(value);
    // The result is kept and checked after the old default locale is back: a failing QVERIFY
    // returns at once and would leave German set for the tests that follow.
    const bool ok = entry.save();
    QLocale::setDefault(saved);
    QVERIFY(ok);

    KeyFile glib;
    QVERIFY(glib.load(path));
    QCOMPARE(glib.string("Desktop Entry", "Name"), value);
    QCOMPARE(glib.string("Desktop Entry", "Comment"), value);
    QCOMPARE(glib.string("Desktop Entry", "Icon"), value);
    QCOMPARE(glib.localeString("Name", "de_DE"), QStringLiteral("lokal ") + value);

    // One file is loaded under two locales. The getters run after the old default is restored, so
    // each object must have settled on its language while it was loaded, not when it is asked.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const WrenUIDesktopEntry german(path);
    QLocale::setDefault(QLocale::c());
    const WrenUIDesktopEntry plain(path);
    QLocale::setDefault(saved);
    QVERIFY(plain.isValid());
    QCOMPARE(plain.getBestAvailableName(), value);
    QCOMPARE(plain.getBestAvailableComment(), value);
    QCOMPARE(german.getBestAvailableName(), QStringLiteral("lokal ") + value);
}

// An entry written by GLib reads as GLib wrote it.
void TestWrenDesktopEntry::readGLibEntry()
{
    const QString value = QString::fromUtf8("  a;b=c %% \xc3\xbc\\x  ");
    KeyFile glib;
    // The newline and tab are added so that GLib has to write escapes for them, as it does for the
    // leading blanks and the backslash; the reader must undo each of these.
    const QByteArray utf8 = value.toUtf8() + "\n\tnext";
    g_key_file_set_string(glib.file, "Desktop Entry", "Type", "Application");
    g_key_file_set_string(glib.file, "Desktop Entry", "Name", utf8.constData());
    g_key_file_set_locale_string(glib.file, "Desktop Entry", "Name", "de_DE", "lokal");
    g_key_file_set_string(glib.file, "Desktop Entry", "Exec", "prog %f");
    const QString path = m_dir.filePath(QStringLiteral("glib.desktop"));
    QVERIFY(g_key_file_save_to_file(glib.file, QFile::encodeName(path).constData(), nullptr));
    const QLocale saved;
    QLocale::setDefault(QLocale::c());
    const WrenUIDesktopEntry plain(path);
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const WrenUIDesktopEntry german(path);
    QLocale::setDefault(saved);
    QCOMPARE(plain.getBestAvailableName(), QString::fromUtf8(utf8));
    QCOMPARE(plain.getExec(), QStringLiteral("prog %f"));
    QCOMPARE(german.getBestAvailableName(), QStringLiteral("lokal"));
}

void TestWrenDesktopEntry::saveValidates_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("link") << QStringLiteral("Link");
    QTest::newRow("application") << QStringLiteral("Application");
}

// What save() writes passes the desktop's validator.
void TestWrenDesktopEntry::saveValidates()
{
    QFETCH(QString, type);
    const QString path = m_dir.filePath(type + QStringLiteral(".desktop"));
    QFile::remove(path);
    // The braces matter: with "QString()" the line would declare a function named entry instead of
    // an object.
    WrenUIDesktopEntry entry(QString{});
    entry.setFilePath(path);
    entry.setType(type);
    entry.setName(QStringLiteral(" Name; with = signs "));
    entry.setLocalName(QStringLiteral("Local"));
    entry.setComment(QStringLiteral("Line\nbreak"));
    entry.setIcon(QStringLiteral("text-plain"));
    // The keys depend on the type: a link needs a URL, while Exec and MimeType belong to
    // applications. Mixing them would make the validator judge an entry of the wrong shape.
    if (type == QLatin1String("Link")) {
        entry.setURL(QStringLiteral("file:///srv/a%20b"));
    } else {
        entry.setExec(QStringLiteral("prog --name=%f"));
        entry.setMimeType({QStringLiteral("text/plain"), QStringLiteral("image/png")});
    }
    QVERIFY(entry.save());
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {path});
    // Also false when the program could not be started, so a system without desktop-file-validate
    // fails this test and does not skip it.
    QVERIFY(validate.waitForFinished(60000));
    const QByteArray output = validate.readAll();
    // Warnings and hints are tolerated as long as the exit code is 0 and the output does not
    // contain the word "error".
    QVERIFY2(validate.exitCode() == 0 && !output.contains("error"), output.constData());
    const WrenUIDesktopEntry read(path);
    QCOMPARE(read.getType(), type);
    if (type == QLatin1String("Application"))
        QCOMPARE(read.getMimeType(), (QStringList{"text/plain", "image/png"}));
}

// Groups and keys that save() did not set stay as they were.
void TestWrenDesktopEntry::saveKeepsOtherKeys()
{
    const QString path = write(QStringLiteral("keep.desktop"),
                               "[Desktop Entry]\n"
                               "Type=Application\n"
                               "Name=Old\n"
                               "Name[fr]=Vieux\n"
                               "Exec=old %U\n"
                               "X-Custom=kept value\n"
                               "Actions=new;\n"
                               "\n"
                               "[Desktop Action new]\n"
                               "Name=New window\n"
                               "Exec=old --new\n");
    WrenUIDesktopEntry entry(path);
    entry.setName(QStringLiteral("New"));
    QVERIFY(entry.save());
    KeyFile glib;
    QVERIFY(glib.load(path));
    QCOMPARE(glib.string("Desktop Entry", "Name"), QStringLiteral("New"));
    // If save() had dropped the French name, GLib would fall back to the plain key and return
    // "New", so this check does notice the loss.
    QCOMPARE(glib.localeString("Name", "fr"), QStringLiteral("Vieux"));
    QCOMPARE(glib.string("Desktop Entry", "Exec"), QStringLiteral("old %U"));
    QCOMPARE(glib.string("Desktop Entry", "X-Custom"), QStringLiteral("kept value"));
    QCOMPARE(glib.string("Desktop Entry", "Actions"), QStringLiteral("new;"));
    QCOMPARE(glib.string("Desktop Action new", "Name"), QStringLiteral("New window"));
    QCOMPARE(glib.string("Desktop Action new", "Exec"), QStringLiteral("old --new"));
    // The Desktop Entry specification wants the main group first, so a rewritten file must not put
    // the action group before it. GLib returns a copy, which is freed before the comparison
    // because a failing QCOMPARE leaves the function.
    gchar* start = g_key_file_get_start_group(glib.file);
    const QByteArray first(start);
    g_free(start);
    QCOMPARE(first, QByteArray("Desktop Entry"));
}

// The type and exec columns hold what the reader must find both before and after save(), which
// changes nothing but the name. Where they are empty, the odd content must not supply a value.
void TestWrenDesktopEntry::saveReadsBack_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("exec");
    // A group nested in the main one leaves the main group empty; lines
    // before any group must not become its keys.
    QTest::newRow("nested group, keys before any group")
        << QByteArray("Type=Link\nExec=before\n[Desktop Entry][Desktop Action new]\nExec=x\n") << QString()
        << QString();
    static const char withNul[] = "1Desktop En\0ty]\nType=Lin\0\0\0t[R$e]=fxm\n\n"
                                  "[Desktop Entry][Desktop!Action new]\nExec=xm\nHidden=true\n\n[Desktop E\n";
    // The length is passed because the content holds NUL bytes: taken as a C string it would end
    // after "1Desktop En". One is subtracted for the NUL that closes the literal.
    QTest::newRow("NUL bytes, nested group") << QByteArray(withNul, sizeof withNul - 1) << QString() << QString();
    // The mark after the group name must neither hide the keys below it nor keep save() from
    // changing the name.
    QTest::newRow("immutable mark") << QByteArray("[Desktop Entry][$i]\nType=Link\nName=Old\n")
                                    << QStringLiteral("Link") << QString();
    // "\s" and "\x20" both stand for the blank in the group name, so the keys below the first line
    // must count as those of the main group.
    QTest::newRow("escaped group name")
        << QByteArray("[Desktop\\sEntry]\nType=Application\nExec=a\nName=Old\n[Desktop\\x20Entry]\nName=Older\n"
                      "[Desktop Entry\\]\nName=Oldest\n")
        << QStringLiteral("Application") << QStringLiteral("a");
    // The line without a closing bracket starts no group: Exec=b after it still belongs to the
    // main group, as the expected value shows.
    QTest::newRow("unclosed group line")
        << QByteArray("[Desktop Entry]\nType=Application\n[Broken\nExec=b\nName=Old\n") << QStringLiteral("Application")
        << QStringLiteral("b");
    QTest::newRow("key options") << QByteArray("[Desktop Entry]\nType=Link\nName=Old\nName[$e]=Older\n")
                                 << QStringLiteral("Link") << QString();
    // "\x65" is the letter "e", so "Nam\x65" spells Name a second time. After save() the new name
    // must win although the file held this later spelling as well.
    QTest::newRow("escaped keys")
        << QByteArray("[Desktop Entry]\nType=Link\nName=Old\nNam\\x65=Older\nName\\\\=Oldest\nNa\\sme=Other\n")
        << QStringLiteral("Link") << QString();
}

// Whatever the file held, what save() set reads back through the reader and
// the rest reads as before.
void TestWrenDesktopEntry::saveReadsBack()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, type);
    QFETCH(QString, exec);
    const QString path = write(QStringLiteral("odd.desktop"), content);
    WrenUIDesktopEntry entry(path);
    QVERIFY(entry.isValid());
    // Checked before saving too, so that a failure after save() points to the writing and not to
    // the first read.
    QCOMPARE(entry.getType(), type);
    QCOMPARE(entry.getExec(), exec);
    entry.setName(QStringLiteral("New"));
    QVERIFY(entry.save());
    const WrenUIDesktopEntry read(path);
    QVERIFY(read.isValid());
    QCOMPARE(read.getBestAvailableName(), QStringLiteral("New"));
    QCOMPARE(read.getType(), type);
    QCOMPARE(read.getExec(), exec);
}

// A folder that does not take a new file: save() fails and the file stays,
// even where the file itself could be written over.
void TestWrenDesktopEntry::saveReadOnlyFolder()
{
    // Permission bits do not stop root, so the test has two passes: this branch prepares a
    // read-only folder and has the same test function run unprivileged, with the folder's path in
    // MARLIN_TEST_FOLDER. The steps after the branch do the actual checks, and their result must
    // come back as 0.
    if (MarlinTest::mustDropPrivileges()) {
        QTemporaryDir top;
        QVERIFY(top.isValid());
        // QTemporaryDir creates its folder for the owner alone, so it is opened for the other
        // user. These values are hexadecimal, one digit each for owner, user, group and others:
        // 0x7777 gives all of them read, write and execute.
        QVERIFY(QFile::setPermissions(top.path(), QFileDevice::Permissions(0x7777)));
        const QString folder = top.path() + QStringLiteral("/ro");
        QVERIFY(QDir().mkdir(folder));
        QFile file(folder + QStringLiteral("/e.desktop"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Old\nExec=old\n");
        file.close();
        // Everyone may write the file itself, so a save() that fell back to overwriting it in
        // place would succeed and be noticed.
        QVERIFY(file.setPermissions(QFileDevice::Permissions(0x6666)));
        // Comes after the file was made, because 0x5555 leaves read and execute but takes away the
        // right to create entries in the folder.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x5555)));
        QCOMPARE(MarlinTest::runUnprivileged(QStringLiteral("saveReadOnlyFolder"),
                                             {QStringLiteral("MARLIN_TEST_FOLDER=") + folder,
                                              QStringLiteral("TMPDIR=") + top.path()}),
                 0);
        // Gives the write bits back before top goes out of scope and removes the tree.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
        return;
    }
    QString folder = qEnvironmentVariable("MARLIN_TEST_FOLDER");
    // Without the variable this is a direct run by an ordinary user, who can build the read-only
    // folder alone.
    if (folder.isEmpty()) {
        folder = m_dir.filePath(QStringLiteral("ro"));
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/e.desktop"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Old\nExec=old\n");
        file.close();
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x5555)));
    }
    const QString path = folder + QStringLiteral("/e.desktop");
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray content = before.readAll();
    before.close();
    WrenUIDesktopEntry entry(path);
    QVERIFY(entry.isValid());
    entry.setName(QStringLiteral("New"));
    // The entry was read correctly, so the failure comes from writing; the file's bytes are
    // compared with the earlier copy further down.
    QVERIFY(!entry.save());
    WrenUIDesktopEntry fresh;
    fresh.setFilePath(folder + QStringLiteral("/new.desktop"));
    fresh.setType(QStringLiteral("Link"));
    QVERIFY(!fresh.save());
    QVERIFY(!QFile::exists(folder + QStringLiteral("/new.desktop")));
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), content);
    // Hidden files are listed too, so a temporary file left behind by either failed save() would
    // show up here.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("e.desktop")});
}

void TestWrenDesktopEntry::saveNewOnDisks_data()
{
    QTest::addColumn<QString>("type");
    for (const char* type : {"ext4", "vfat", "exfat"})
        QTest::newRow(type) << QString::fromLatin1(type);
}

// A new entry is written whole under a name of its own and then given its
// name, never replacing anything there: also on the disks people carry,
// whose FUSE drivers have neither a rename that refuses to replace nor
// links, and which find a name in any case of its letters.
void TestWrenDesktopEntry::saveNewOnDisks()
{
    QFETCH(QString, type);
    if (::geteuid() != 0)
        QSKIP("needs root, to mount disk images");
    const QString disk = m_dir.filePath(QStringLiteral("disk-") + type);
    // 64 << 20 is 67108864, or 64 MiB. Image and mount point carry the type in their names, so the
    // rows do not collide in the shared folder.
    QVERIFY(MarlinTest::mountImage(disk + QStringLiteral(".img"), disk, type, 64 << 20));
    // Lists hidden files as well, so that a leftover from writing under another name is seen.
    const auto names = [&disk] {
        return QDir(disk).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    };
    // Goes through saveNew(), which refuses a name that is taken, whereas save() updates an
    // existing entry. The result tells whether the name was free.
    const auto newEntry = [&disk](const QString& name, const QString& url) {
        WrenUIDesktopEntry entry;
        entry.setFilePath(disk + QLatin1Char('/') + name);
        entry.setType(QStringLiteral("Link"));
        entry.setName(QStringLiteral("Disk"));
        entry.setURL(url);
        return entry.saveNew();
    };
    // ext4 has its folder for lost data there; FAT and exFAT nothing.
    QStringList after = names() << QStringLiteral("Link.desktop");
    // names() returns a sorted list, so the appended name has to move to its place: on ext4
    // "Link.desktop" comes before "lost+found", as capitals sort first.
    after.sort();

    QVERIFY(newEntry(QStringLiteral("Link.desktop"), QStringLiteral("file:///first")));
    QCOMPARE(names(), after);
    WrenUIDesktopEntry written(disk + QStringLiteral("/Link.desktop"));
    QVERIFY(written.load());
    QCOMPARE(written.getURL(), QStringLiteral("file:///first"));

    // Taken, under the same name or, where names have no case, another
    // spelling of it: the entry there stays as it was.
    QVERIFY(!newEntry(QStringLiteral("Link.desktop"), QStringLiteral("file:///second")));
    // ext4 tells the letter cases apart, so there "link.DESKTOP" would be a free name and the call
    // would rightly succeed.
    if (type != QLatin1String("ext4"))
        QVERIFY(!newEntry(QStringLiteral("link.DESKTOP"), QStringLiteral("file:///third")));
    // The refused calls must not leave anything behind, so the list is the same as after the first
    // entry.
    QCOMPARE(names(), after);
    WrenUIDesktopEntry kept(disk + QStringLiteral("/Link.desktop"));
    QVERIFY(kept.load());
    // Each attempt used a URL of its own, so a replaced entry would show "second" or "third" here.
    QCOMPARE(kept.getURL(), QStringLiteral("file:///first"));
    ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
}

void TestWrenDesktopEntry::loadRemoved()
{
    const QString path = write(QStringLiteral("gone.desktop"), "[Desktop Entry]\nType=Link\nName=G\nURL=/\n");
    WrenUIDesktopEntry entry(path);
    QVERIFY(entry.isValid());
    // Loading again is allowed while the file exists. Once it is gone, load() must fail and also
    // make the entry invalid, so that the old values do not pass as current.
    QVERIFY(entry.load());
    QVERIFY(QFile::remove(path));
    QVERIFY(!entry.load());
    QVERIFY(!entry.isValid());
}

void TestWrenDesktopEntry::execSuitable_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("error");
    const QString plain = m_dir.filePath(QStringLiteral("not-executable"));
    QFile file(plain);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n");
    file.close();
    // Leaves out the execute bit on purpose: the file exists but cannot be started, and the row
    // below expects the same error as for a missing path.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A program whose path holds "%", "$" and "`", as Exec text writes it
    // in double quotes: "%" doubled, the others behind a backslash.
    const QString odd = m_dir.filePath(QStringLiteral("it's $5 `100%` sure"));
    QFile program(odd);
    program.open(QIODevice::WriteOnly);
    program.write("#!/bin/sh\n");
    program.close();
    program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Turns the path's "$5 `100%`" into "\$5 \`100%%\`". No replacement inserts a character that a
    // later one looks for, so their order does not matter; the apostrophe needs no escape inside
    // double quotes.
    QString doubled = odd;
    doubled.replace(QLatin1Char('%'), QStringLiteral("%%"))
        .replace(QLatin1Char('$'), QStringLiteral("\\$"))
        .replace(QLatin1Char('`'), QStringLiteral("\\`"));
    QTest::newRow("empty") << QString() << int(WrenUIDesktopEntry::ExecEmpty);
    QTest::newRow("blanks") << QStringLiteral("  ") << int(WrenUIDesktopEntry::ExecEmpty);
    QTest::newRow("open quote") << QStringLiteral("\"open") << int(WrenUIDesktopEntry::ExecMalformed);
    // The quotes give a first word that is empty. The command has words, so this counts as
    // malformed and not as empty.
    QTest::newRow("empty program") << QStringLiteral("'' x") << int(WrenUIDesktopEntry::ExecMalformed);
    QTest::newRow("no such path") << QStringLiteral("/nonexistent/x") << int(WrenUIDesktopEntry::ExecNotExist);
    QTest::newRow("no execute bit") << plain + QStringLiteral(" %f") << int(WrenUIDesktopEntry::ExecNotExist);
    // Folders normally have execute bits too, so testing that bit alone would wrongly accept this
    // path.
    QTest::newRow("a folder") << QStringLiteral("/usr/bin") << int(WrenUIDesktopEntry::ExecNotExist);
    // A name without a slash is searched in PATH and gives ExecNotFound; a path that leads to no
    // runnable file gives ExecNotExist.
    QTest::newRow("not in PATH") << QStringLiteral("no-such-program-x") << int(WrenUIDesktopEntry::ExecNotFound);
    QTest::newRow("in PATH") << QStringLiteral("sh -c x") << int(WrenUIDesktopEntry::NoError);
    QTest::newRow("path with code") << QStringLiteral("/bin/sh %U") << int(WrenUIDesktopEntry::NoError);
    QTest::newRow("program path with escapes")
        << QLatin1Char('"') + doubled + QStringLiteral("\" %f") << int(WrenUIDesktopEntry::NoError);
    // The added "%%" decodes to one "%", so the path looked for ends in "sure%", which was not
    // created. Accepting it would mean that the name was not compared in full.
    QTest::newRow("program path with escapes, no such file")
        << QLatin1Char('"') + doubled + QStringLiteral("%%\"") << int(WrenUIDesktopEntry::ExecNotExist);
}

void TestWrenDesktopEntry::execSuitable()
{
    QFETCH(QString, command);
    QFETCH(int, error);
    // No row expects TryExecMissing, so the comparison fails if the call does not write its error.
    WrenUIDesktopEntry::SuitableError got = WrenUIDesktopEntry::TryExecMissing;
    QCOMPARE(WrenUIDesktopEntry::isExecSuitable(command, &got), error == WrenUIDesktopEntry::NoError);
    QCOMPARE(int(got), error);
    QCOMPARE(WrenUIDesktopEntry::isExecSuitable(command), error == WrenUIDesktopEntry::NoError);
}

QTEST_GUILESS_MAIN(TestWrenDesktopEntry)
#include "tst_wrendesktopentry.moc"

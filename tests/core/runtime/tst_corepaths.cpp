/*
 * Checks the path helpers: MIME types, free file names, copy names, file search, variable
 * expansion, shortened display paths and new-file templates. The tests lay out real files and
 * links in temporary folders and compare the answers with expected names. The templates folder is
 * settled once per process, so the program has a second mode: started with --templates it prints
 * the template list and exits. One test starts this same program that way, with a fresh home
 * folder for every row, and looks for its own file in the output.
 */
#include "runtime/corepaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;

namespace {

// Creates the parent folders first, so tests can name nested files directly. Empty contents count
// as success, as writing nothing returns 0, which equals the size.
bool writeFile(const QString& path, const QByteArray& contents = QByteArray())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(contents) == contents.size();
}

// Sets the access and modification times to a whole second since the epoch, so that ordering does
// not hang on how fast files are made. A link has its own times changed, not its target's.
bool setModified(const QString& path, qint64 seconds)
{
    const struct timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

// Several slots share their names with the functions they test, which hides those functions inside
// the class. That is why such calls are written with Marlin:: in front.
class TestCorePaths : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mimeTypeSpecialPrefixes_data();
    void mimeTypeSpecialPrefixes();
    void mimeTypeByNameOrContents();
    void mimeTypeThroughLinkChain();
    void namesWithNul_data();
    void namesWithNul();
    void uniqueFileName_data();
    void uniqueFileName();
    void pathForCopy_data();
    void pathForCopy();
    void pathForCopyCounts();
    void locateFile_data();
    void locateFile();
    void resolveEnvironmentVariables_data();
    void resolveEnvironmentVariables();
    void shortedPathView_data();
    void shortedPathView();
    void newFileTemplates();
    void userTemplatesFolder_data();
    void userTemplatesFolder();

private:
    // Shared by the MIME and NUL tests, so their file names must not clash. Tests that need an
    // empty folder make their own.
    QTemporaryDir dir;
};

void TestCorePaths::mimeTypeSpecialPrefixes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("full");
    QTest::newRow("proc, name") << "/proc/self/status" << false;
    QTest::newRow("proc, contents") << "/proc/self/status" << true;
    QTest::newRow("proc, looks like text") << "/proc/x.txt" << false;
    QTest::newRow("log, name") << "/lumetfs/log-1.html" << false;
    QTest::newRow("log, contents") << "/lumetfs/log-1.html" << true;
}

void TestCorePaths::mimeTypeSpecialPrefixes()
{
    QFETCH(QString, path);
    QFETCH(bool, full);
    QCOMPARE(mimeTypeForFile(path, full), QStringLiteral("application/octet-stream"));
}

void TestCorePaths::mimeTypeByNameOrContents()
{
    // A PNG file without a suffix, reached through a link.
    const QString png = dir.filePath(QStringLiteral("picture"));
    // The length is given because the data has NULs in it. Without it the array would end after
    // the first 8 bytes.
    QVERIFY(writeFile(png, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)));
    const QString link = dir.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(png, link));
    QCOMPARE(mimeTypeForFile(link, true), QStringLiteral("image/png"));
    // The name "link" has no suffix to go by, so a lookup by name falls back to the generic type.
    QCOMPARE(mimeTypeForFile(link, false), QStringLiteral("application/octet-stream"));
    // By name alone the file is not read.
    QCOMPARE(mimeTypeForFile(dir.filePath(QStringLiteral("missing.txt")), false),
             QStringLiteral("text/plain"));
}

void TestCorePaths::mimeTypeThroughLinkChain()
{
    // first -> middle.png -> notes.txt, a text file: the contents come from
    // the text file, and so does the name that goes with them.
    const QString target = dir.filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(target, "plain words\n"));
    const QString middle = dir.filePath(QStringLiteral("middle.png"));
    QVERIFY(QFile::link(target, middle));
    const QString first = dir.filePath(QStringLiteral("first"));
    QVERIFY(QFile::link(middle, first));
    // The suffix of the link says PNG, but the type has to match the text file it leads to.
    QCOMPARE(mimeTypeForFile(middle, true), QStringLiteral("text/plain"));
    QCOMPARE(mimeTypeForFile(first, true), QStringLiteral("text/plain"));

    // A cycle ends the walk.
    const QString loop = dir.filePath(QStringLiteral("loop.txt"));
    // The link points to itself. Which type comes back is left open; the call has to return, and
    // with a non-empty one.
    QVERIFY(QFile::link(loop, loop));
    QVERIFY(!mimeTypeForFile(loop, true).isEmpty());
}

void TestCorePaths::namesWithNul_data()
{
    // As a file URL with "%00" in it decodes.
    const QString nul = QUrl(QStringLiteral("file:///tmp/%00%00%00.e")).toLocalFile();
    // Makes sure that decoding kept the NULs, as the first row would test nothing without them.
    QVERIFY(nul.contains(QChar(0)));
    QTest::addColumn<QString>("path");
    QTest::newRow("three NULs") << nul;
    QTest::newRow("NUL inside a name") << dir.filePath(QStringLiteral("a")) + QChar(0) + QStringLiteral("b.txt");
    // This is a string of length one, neither empty nor null.
    QTest::newRow("only NUL") << QString(QChar(0));
}

void TestCorePaths::namesWithNul()
{
    QFETCH(QString, path);
    // "a" exists: with the name cut at the NUL it would count as taken, and
    // a name that cut elsewhere would count as free.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a"))));
    const QString octetStream = QStringLiteral("application/octet-stream");
    QCOMPARE(mimeTypeForFile(path, false), octetStream);
    QCOMPARE(mimeTypeForFile(path, true), octetStream);
    // Null in both halves is the refusal, which keeps a shortened name from being handed back as
    // usable.
    const QPair<QString, QString> copy = Marlin::pathForCopy(path);
    QVERIFY(copy.first.isNull());
    QVERIFY(copy.second.isNull());
    // The three calls below put a NUL into each input in turn: the base name, the suffix and the
    // folder.
    const QString name = QFileInfo(path).fileName();
    QVERIFY(Marlin::uniqueFileName(dir.path(), name, QString()).isNull());
    QVERIFY(Marlin::uniqueFileName(dir.path(), QStringLiteral("b"), QStringLiteral("t") + QChar(0)).isNull());
    QVERIFY(Marlin::uniqueFileName(path, QStringLiteral("b"), QString()).isNull());
}

void TestCorePaths::uniqueFileName_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free") << QStringList() << "a" << "txt" << "a.txt";
    QTest::newRow("no suffix") << QStringList{ "a", "a (2)" } << "a" << "" << "a (3)";
    QTest::newRow("with suffix") << QStringList{ "a.txt" } << "a" << "txt" << "a (2).txt";
    QTest::newRow("gap is used") << QStringList{ "a.txt", "a (3).txt" } << "a" << "txt" << "a (2).txt";
    QTest::newRow("other suffix free") << QStringList{ "a.txt" } << "a" << "md" << "a.md";
    // An ordinary existence check follows the link and finds nothing, yet the name is taken all
    // the same.
    QTest::newRow("dangling link counts") << QStringList{ "@a.txt" } << "a" << "txt" << "a (2).txt";
}

void TestCorePaths::uniqueFileName()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, base);
    QFETCH(QString, suffix);
    QFETCH(QString, expected);
    // A new folder for every row, so names left by one row can't count as taken in the next.
    QTemporaryDir folder;
    for (const QString& name : existing) {
        if (name.startsWith(QLatin1Char('@')))
            QVERIFY(QFile::link(QStringLiteral("/nonexistent/target"), folder.filePath(name.mid(1))));
        else
            QVERIFY(writeFile(folder.filePath(name)));
    }
    QCOMPARE(Marlin::uniqueFileName(folder.path(), base, suffix), expected);
}

void TestCorePaths::pathForCopy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isDir");
    QTest::addColumn<QString>("expected");
    QTest::newRow("file") << "report.txt" << false << "report - copy.txt";
    // A known double suffix stays whole, so the mark goes before .tar.gz rather than before .gz.
    QTest::newRow("double suffix") << "backup.tar.gz" << false << "backup - copy.tar.gz";
    // A suffix that isn't recognised is treated as part of the name, and the mark goes at the very
    // end.
    QTest::newRow("unknown suffix") << "data.qqzz" << false << "data.qqzz - copy";
    QTest::newRow("no suffix") << "README" << false << "README - copy";
    // A folder's name is not split at its dots, whatever they look like.
    QTest::newRow("folder with a dot") << "a.txt.d" << true << "a.txt.d - copy";
    QTest::newRow("folder") << "a" << true << "a - copy";
}

void TestCorePaths::pathForCopy()
{
    QFETCH(QString, name);
    QFETCH(bool, isDir);
    QFETCH(QString, expected);
    QTemporaryDir folder;
    const QString path = folder.filePath(name);
    QVERIFY(isDir ? QDir().mkpath(path) : writeFile(path));
    const QPair<QString, QString> copy = Marlin::pathForCopy(path);
    // The pair holds the parent folder first and the proposed name second, without joining them.
    QCOMPARE(copy.first, folder.path());
    QCOMPARE(copy.second, expected);
}

void TestCorePaths::pathForCopyCounts()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("report.txt"));
    QVERIFY(writeFile(path));
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        const QString name = Marlin::pathForCopy(path).second;
        names << name;
        // Creating the file is what moves the next call on. Without it the same name would come
        // back three times.
        QVERIFY(writeFile(folder.filePath(name)));
    }
    QCOMPARE(names, QStringList({ "report - copy.txt", "report - copy (2).txt",
                                  "report - copy (3).txt" }));
}

// Depth counts the levels searched below each start folder: 0 means the folder itself, and a
// negative value finds nothing. An empty expected path means no match.
void TestCorePaths::locateFile_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("expected");
    const QStringList two{ "one", "two" };
    QTest::newRow("negative depth") << QStringList{ "one/f" } << two << -1 << "";
    QTest::newRow("in the folder") << QStringList{ "one/f" } << two << 0 << "one/f";
    QTest::newRow("below depth 0") << QStringList{ "one/a/f" } << two << 0 << "";
    QTest::newRow("two levels down") << QStringList{ "one/a/b/f" } << two << 2 << "one/a/b/f";
    QTest::newRow("three levels down") << QStringList{ "one/a/b/c/f" } << two << 2 << "";
    // Nearer levels win within a start folder: one/z/f is one level down and beats one/a/b/f at
    // two, although a sorts before z.
    QTest::newRow("shallower first") << QStringList{ "one/a/b/f", "one/z/f" } << two << 2 << "one/z/f";
    // The order of the start folders outranks depth. The first one is searched to its full depth
    // before two/f is considered.
    QTest::newRow("first folder first") << QStringList{ "one/a/b/f", "two/f" } << two << 2 << "one/a/b/f";
    QTest::newRow("hidden file") << QStringList{ "two/.h/f" } << two << 1 << "two/.h/f";
    // The trailing slash makes the setup create a folder, and a folder with the right name is no
    // match.
    QTest::newRow("folder of that name") << QStringList{ "one/f/" } << two << 1 << "";
    QTest::newRow("case matters") << QStringList{ "one/F" } << two << 0 << "";
}

void TestCorePaths::locateFile()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(int, depth);
    QFETCH(QString, expected);
    QTemporaryDir root;
    for (const QString& f : files) {
        if (f.endsWith(QLatin1Char('/')))
            QVERIFY(QDir().mkpath(root.filePath(f)));
        else
            QVERIFY(writeFile(root.filePath(f)));
    }
    QStringList absolute;
    for (const QString& f : folders)
        absolute << root.filePath(f);
    const QString found = Marlin::locateFile(QStringLiteral("f"), absolute, depth);
    // Checked apart because joining an empty path to the root would not give the null string that
    // stands for "not found".
    if (expected.isEmpty())
        QVERIFY(found.isNull());
    else
        QCOMPARE(found, root.filePath(expected));
}

void TestCorePaths::resolveEnvironmentVariables_data()
{
    // Set in the data slot, which runs before the rows. The variables stay in the process
    // afterwards.
    qputenv("MARLIN_TEST_VAR", "value");
    qunsetenv("MARLIN_TEST_UNSET");
    qputenv("MARLIN_TEST_EMPTY", "");
    const QString home = QDir::homePath();
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("file url") << "file:///x/$MARLIN_TEST_UNSET" << "file:///x/$MARLIN_TEST_UNSET";
    // A single unset variable voids the whole path instead of leaving a gap in it.
    QTest::newRow("unset variable") << "/a/$MARLIN_TEST_UNSET/b" << QString();
    // A variable set to nothing is treated like an unset one.
    QTest::newRow("empty variable") << "$MARLIN_TEST_EMPTY" << QString();
    QTest::newRow("empty parts dropped") << "a//b/" << "a/b";
    // The value goes in as it stands, so its own leading slash follows the one already there and
    // the result starts with two.
    QTest::newRow("absolute value") << "/$HOME/x" << "/" + home + "/x";
    QTest::newRow("relative") << "$MARLIN_TEST_VAR/sub" << "value/sub";
    QTest::newRow("inner part") << "/a/$MARLIN_TEST_VAR" << "/a/value";
    // The part starts with a dollar, so all its dollars are removed and MARLIN_TEST_VAR is looked
    // up.
    QTest::newRow("every dollar dropped") << "/$MARLIN_TEST_$VAR" << "/value";
    // A dollar further inside a part is ordinary text, as the part has to begin with one to be a
    // variable.
    QTest::newRow("dollar inside kept") << "/a$MARLIN_TEST_VAR" << "/a$MARLIN_TEST_VAR";
    QTest::newRow("root") << "/" << "/";
    QTest::newRow("empty") << "" << QString();
}

void TestCorePaths::resolveEnvironmentVariables()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString result = Marlin::resolveEnvironmentVariables(text);
    QCOMPARE(result, expected);
    // QCOMPARE treats a null and an empty string as equal, so the difference is checked here.
    QCOMPARE(result.isNull(), expected.isNull());
}

// Up to 50 characters a path is shown unchanged. Beyond that the first two names and the last
// remain with dots between, and a long name keeps its first 7 and last 8 characters.
void TestCorePaths::shortedPathView_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // "/home/user/" is 11 characters, and 39 more make exactly 50. The next row is 20 + 31 = 51,
    // the first length that is shortened.
    const QString fifty = "/home/user/" + QString(39, QLatin1Char('a'));
    QCOMPARE(fifty.size(), 50);
    QTest::newRow("50 characters") << fifty << fifty;
    QTest::newRow("51 characters") << "/home/user/projects/" + QString(31, QLatin1Char('b'))
                                   << "/home/user/.../bbbbbbb ... bbbbbbbb";
    QTest::newRow("deep path") << "/home/user/Documents/projects/alpha/beta/report.txt"
                               << "/home/user/.../report.txt";
    QTest::newRow("long parts cut")
        << "/home/abcdefghijklmnopqrstuvwxyz/x/y/0123456789012345678901234"
        << "/home/abcdefg ... stuvwxyz/.../0123456 ... 78901234";
    // With no further name after the leading ones, the dots end the path.
    QTest::newRow("few parts") << "/" + QString(60, QLatin1Char('c'))
                               << "/ccccccc ... cccccccc/...";
    QTest::newRow("relative") << QString(30, QLatin1Char('d')) + "/" + QString(30, QLatin1Char('e'))
                              << "ddddddd ... dddddddd/eeeeeee ... eeeeeeee/...";
    // The codec's form of the Latin-1 byte 0xE9, a surrogate pair, where the
    // head and the tail of a long name are cut: the pair stays whole or goes.
    const uint latin1Byte = 0x10FEE9;
    const QString pair = QString::fromUcs4(&latin1Byte, 1);
    QCOMPARE(pair.size(), 2);
    // The 7th unit from the start is the first half of the pair, and the 8th from the end is the
    // second half of the other. Both halves are dropped, which leaves "abcdef" and "1234567", one
    // unit short of the usual cut.
    QTest::newRow("pair at the head's cut")
        << "/abcdef" + pair + "ghijklmnopqrstu/ABCDEFGHIJKLMNOPQ" + pair + "1234567"
        << "/abcdef ... nopqrstu/ABCDEFG ... 1234567/...";
    // Here "abcde" and the pair make exactly 7 units, so the pair stays whole. The other pair ends
    // just before the last 8 units and is left out entirely.
    QTest::newRow("pair before the cuts")
        << "/abcde" + pair + "fghijklmnopqrstu/ABCDEFGHIJKLMNOP" + pair + "12345678"
        << "/abcde" + pair + " ... nopqrstu/ABCDEFG ... 12345678/...";
}

void TestCorePaths::shortedPathView()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(Marlin::shortedPathView(path), expected);
}

// Works in the real HOME and XDG_CONFIG_HOME of the process, and the latter has to be set since
// the path is built from it. This has to be the first use of newFileTemplates in the process, or
// the folder would already be settled.
void TestCorePaths::newFileTemplates()
{
    // The user's templates folder is chosen once, at the first call.
    const QString folder = QDir::homePath() + QStringLiteral("/Templates");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"),
                      "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                      "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n"));

    QVERIFY(writeFile(folder + QStringLiteral("/newer.txt")));
    QVERIFY(writeFile(folder + QStringLiteral("/older.odt")));
    QVERIFY(writeFile(folder + QStringLiteral("/usable.desktop"),
                      "[Desktop Entry]\nType=Link\nName=Usable\nTryExec=sh\nURL=x\n"));
    // A well-formed entry that is left out because the program its TryExec names can't be found.
    QVERIFY(writeFile(folder + QStringLiteral("/missing.desktop"),
                      "[Desktop Entry]\nType=Link\nName=Missing\nTryExec=no-such-program-xyz\n"));
    QVERIFY(writeFile(folder + QStringLiteral("/broken.desktop"), "not a desktop entry\n"));
    QVERIFY(setModified(folder + QStringLiteral("/older.odt"), 1000));
    QVERIFY(setModified(folder + QStringLiteral("/usable.desktop"), 2000));
    QVERIFY(setModified(folder + QStringLiteral("/newer.txt"), 3000));
    // Done last, because creating files in the folder changes the folder's own time.
    QVERIFY(setModified(folder, 5000));

    // Keeps just the names from this folder, as the full list may hold templates from elsewhere on
    // the system.
    auto mine = [&folder] {
        QStringList names;
        const QStringList all = Marlin::newFileTemplates();
        for (const QString& path : all) {
            if (path.startsWith(folder + QLatin1Char('/')))
                names << QFileInfo(path).fileName();
        }
        return names;
    };
    // Oldest first; desktop entries only when usable.
    QCOMPARE(mine(), QStringList({ "older.odt", "usable.desktop", "newer.txt" }));

    // A file added while the folder's time stays the same is not seen...
    QVERIFY(writeFile(folder + QStringLiteral("/added.txt")));
    QVERIFY(setModified(folder + QStringLiteral("/added.txt"), 4000));
    // Adding the file moved the folder's time, so it is put back to 5000 to make the folder look
    // unchanged.
    QVERIFY(setModified(folder, 5000));
    QCOMPARE(mine(), QStringList({ "older.odt", "usable.desktop", "newer.txt" }));

    // ...until the folder changes.
    QVERIFY(setModified(folder, 6000));
    // The new file's time of 4000 puts it after newer.txt at 3000.
    QCOMPARE(mine(), QStringList({ "older.odt", "usable.desktop", "newer.txt", "added.txt" }));
}

void TestCorePaths::userTemplatesFolder_data()
{
    // The folder's name below the home folder, as bytes; how user-dirs.dirs
    // gets it: written by xdg-user-dirs-update, or the line given here.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("plain") << QByteArray("Templates") << QByteArray();
    // Both dollars belong to the name. If $HOME were expanded when the line is read back, another
    // folder would result.
    QTest::newRow("dollar") << QByteArray("Vor $lagen $HOME") << QByteArray();
    QTest::newRow("backquotes") << QByteArray("a `b` c") << QByteArray();
    QTest::newRow("backslash") << QByteArray("back\\slash") << QByteArray();
    QTest::newRow("percent and dash") << QByteArray("-100%") << QByteArray();
    // These bytes are not valid UTF-8, so the name has to survive decoding and encoding without
    // loss.
    QTest::newRow("Latin-1") << QByteArray("Vorlagen f\xfcr caf\xe9") << QByteArray();
    QTest::newRow("UTF-8") << QByteArray("Mod\xc3\xa8les") << QByteArray();
    QTest::newRow("escaped quote by hand")
        << QByteArray("say \"hi\"") << QByteArray("XDG_TEMPLATES_DIR=\"$HOME/say \\\"hi\\\"\"");
    // The name is four characters, a double quote, a dollar, a backquote and a backslash, and the
    // line escapes each with a backslash of its own.
    QTest::newRow("every escape by hand")
        << QByteArray("\"$`\\") << QByteArray("XDG_TEMPLATES_DIR=\"$HOME/\\\"\\$\\`\\\\\"");
}

// The templates folder as xdg-user-dir tells it and as newFileTemplates
// takes it, which a process decides once: a child process each time.
void TestCorePaths::userTemplatesFolder()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, line);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // Paths are built and compared as bytes, since some of the names are not valid text in the
    // locale.
    const QByteArray homeBytes = QFile::encodeName(home.path());
    const QByteArray folder = homeBytes + '/' + name;
    QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
    QVERIFY(writeFile(QFile::decodeName(folder + "/t")));

    // The changed variables go to the child processes alone, so this process keeps its own home
    // and configuration.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("config"))));
    // Returns what the program printed, or "failed" after a timeout, a crash or a non-zero exit.
    // That word matches none of the expected outputs, so a failed run can't pass for a good one.
    const auto run = [&environment](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0)
            return QByteArray("failed");
        return process.readAllStandardOutput();
    };

    if (line.isEmpty()) {
        // The tool prints nothing on success, so empty output is the expected result.
        QCOMPARE(run(QStringLiteral("xdg-user-dirs-update"),
                     {QStringLiteral("--set"), QStringLiteral("TEMPLATES"), QFile::decodeName(folder)}),
                 QByteArray());
    } else {
        QVERIFY(writeFile(home.filePath(QStringLiteral("config/user-dirs.dirs")), line + '\n'));
    }
    // Confirms first that the system's own tool reads the setting as intended, which gives the
    // answer newFileTemplates has to agree with.
    QCOMPARE(run(QStringLiteral("xdg-user-dir"), {QStringLiteral("TEMPLATES")}), folder + '\n');

    // Runs this same program in its listing mode. The last line feed leaves an empty element,
    // which does no harm to a search by exact path.
    const QByteArrayList templates =
        run(QCoreApplication::applicationFilePath(), {QStringLiteral("--templates")}).split('\n');
    QVERIFY2(templates.contains(folder + "/t"), templates.join(' ').constData());
}

// "--templates" prints the template files, one path a line, as bytes.
int main(int argc, char** argv)
{
    // Handled before the arguments reach Qt Test, which would not know this option.
    if (argc == 2 && qstrcmp(argv[1], "--templates") == 0) {
        QCoreApplication app(argc, argv);
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly))
            return 1;
        const QStringList templates = Marlin::newFileTemplates();
        // encodeName turns each path back into the bytes used on disk, which is what the parent
        // process compares.
        for (const QString& path : templates)
            out.write(QFile::encodeName(path) + '\n');
        // Leaving the block closes the QFile, which flushes the paths to standard output.
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestCorePaths test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_corepaths.moc"
